#pragma once
// A look at a PDF before it is placed: does it open, and how many pages does
// it have? Reads only a regular file; blocking: call from the thread pool.

#include <QString>

#include <optional>

namespace OutputCheck {

// The page count of the PDF at `path`, read from the regular file it names
// (links followed); none when it is no regular file, cannot be opened, is
// locked with a password, or has no pages.
std::optional<int> pageCount(const QString& path);

// The same for a file already open as `fd`.
std::optional<int> pageCountOfOpened(int fd);

} // namespace OutputCheck
