/*
 * Builds the error texts; what() keeps its UTF-8 copy in the object, so the returned pointer lasts
 * until the next what() call or the object's end.
 */
#include "foundation/errors.h"

#include <cstring>

const char* OriscaError::what() const noexcept
{
    try {
        whatCache_ = description().toStdString();
    } catch (...) {
        return "OriscaError";
    }
    return whatCache_.c_str();
}

QString CancellationError::description() const
{
    return QStringLiteral("cancelled");
}

QString FileSystemError::description() const
{
    QString text = code_ == damagedFileCode       ? QStringLiteral("damaged file")
        : code_ == unsafeWorkPlaceCode                ? QStringLiteral("unsafe work place")
                                                      : QString::fromLocal8Bit(std::strerror(code_));
    // In an English locale, code 2 with path "/a" and detail "x" gives "No such file or directory
    // (code 2): /a — x".
    text += QStringLiteral(" (code %1)").arg(code_);
    if (!path_.isEmpty())
        text += QStringLiteral(": ") + path_;
    if (!detail_.isEmpty())
        text += QStringLiteral(" — ") + detail_;
    return text;
}
