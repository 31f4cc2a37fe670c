/*
 * Counts the pages of a PDF with Poppler. pageCount opens the path as a regular file and lends the
 * descriptor to pageCountOfOpened, which leaves closing it to the caller.
 */
#include "engine_bridge/output_check.h"

#include "foundation/regular_file.h"

#include <poppler-qt6.h>

#include <memory>
#include <unistd.h>

namespace OutputCheck {

std::optional<int> pageCountOfOpened(int fd)
{
    try {
        const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(descriptorPath(fd));
        if (!document || document->isLocked())
            return std::nullopt;
        const int pages = document->numPages();
        if (pages <= 0)
            return std::nullopt;
        return pages;
    } catch (...) {
        // An exception counts as an unreadable PDF, so pageCount still reaches its close.
        return std::nullopt;
    }
}

std::optional<int> pageCount(const QString& path)
{
    const int fd = openRegularFile(path);
    if (fd < 0)
        return std::nullopt;
    const std::optional<int> pages = pageCountOfOpened(fd);
    ::close(fd);
    return pages;
}

} // namespace OutputCheck
