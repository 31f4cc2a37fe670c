#pragma once
// The thread pool for blocking file work (probing PDFs, searching folders,
// copying, hashing). It is our own, never Qt's global pool: that one also
// serves painting, and a file that blocks (a FIFO, a hung network mount) must
// never freeze the window.

class QThreadPool;

QThreadPool* fileWorkPool();
