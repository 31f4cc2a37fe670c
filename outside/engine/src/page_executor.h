#pragma once
// The page workers of a run: one function per page, on several threads.
//
// Pages are begun in increasing order, each by whichever worker is free
// first. A worker sets itself up (its own document, its own recogniser) only
// when it gets its first page, and keeps that for the pages it takes after.
// When a page throws, no worker begins another page; the pages already
// begun are finished, and once every worker has stopped, the failure of the
// lowest page is thrown again to the caller. As pages are begun in order,
// that is the failure the pages would have met one after the other.
//
// The engine's OpenMP regions run at once on the thread that opens them
// (serial_openmp.cpp), so a worker is one plain thread whatever the
// libraries do inside it.

#include <functional>

namespace PageExecutor {

// Works one page (from 0). It may throw.
using PageWork = std::function<void(int page)>;

struct Workers {
    // Threads to start (at least one). A run with more workers than pages
    // starts them all: the ones without a page go straight to `stopped`.
    int count = 1;
    // Called on a worker's thread before its first page; returns the
    // function that works that worker's pages. What it holds is released
    // when the worker stops, before `stopped` is called.
    std::function<PageWork()> start;
    // Called under one lock after each page that returned, with the number of
    // pages finished so far: the progress lines count pages, never go back.
    std::function<void(int finished)> pageFinished;
    // Called on every worker's thread when it has no page left (or stops
    // after a failure), whether or not it had a page.
    std::function<void()> stopped;
};

// Runs the pages 0 … pageCount - 1 on `workers` and returns when every
// worker has stopped. Throws the failure of the lowest failed page (or of a
// worker's set-up, counted at the page it was set up for).
void run(int pageCount, const Workers& workers);

} // namespace PageExecutor
