#pragma once
// Reading files that could be anything: only a regular file is read. The file
// is opened without blocking (a FIFO or a device named like a data file would
// otherwise hang the reader for good) and checked with fstat before a byte is
// read.

#include <QByteArray>
#include <QString>

#include <optional>

// Opens `path` for reading when it is a regular file. Returns the open
// descriptor (close-on-exec, blocking again for the reads that follow), or -1
// with errno set: EINVAL for something that is not a regular file, ELOOP for
// a link when `followLinks` is false.
int openRegularFile(const QString& path, bool followLinks = true);

// The whole content of the regular file at `path`, at most `maxBytes`
// (EFBIG beyond). Nothing on failure, with the errno in `error` when given.
// With `followLinks` false a link at `path` is refused (ELOOP), as the
// application's own files in the data and config folders are read.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes = 64 * 1024 * 1024,
                                          int* error = nullptr, bool followLinks = true);

// The application's own file at `path` in the data or config folders: never
// through a link, never blocking on a FIFO (at most 64 MiB).
std::optional<QByteArray> readOwnFile(const QString& path, int* error = nullptr);

// Opens the application's own file at `path` for appending, made with mode
// 0600 when missing: O_APPEND|O_CREAT|O_NOFOLLOW|O_NONBLOCK, then checked to be
// a regular file (a FIFO without a reader gives ENXIO, one with a reader or
// anything else EINVAL, a link ELOOP). Returns the descriptor (blocking again)
// or -1 with errno set.
int openOwnFileForAppend(const QString& path);

// A path that opens the very file behind the open descriptor `fd` again
// (/proc/self/fd/N), for libraries that take only a path: whatever happens
// to the name meanwhile, they read the file that was checked.
QString descriptorPath(int fd);

// Whether `path` names a regular file (a link counts as the file it names).
bool isRegularFile(const QString& path);
