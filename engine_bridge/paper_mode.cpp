/*
 * Converts paper modes to their names and back; the reverse lookup compares against rawValue, so
 * the names are written in one place.
 */
#include "engine_bridge/paper_mode.h"

QString rawValue(PaperMode mode)
{
    switch (mode) {
    case PaperMode::book: return QStringLiteral("book");
    case PaperMode::receipt: return QStringLiteral("receipt");
    case PaperMode::card: return QStringLiteral("card");
    case PaperMode::doc: return QStringLiteral("doc");
    }
    // Reached for a value outside the enumerators.
    return QStringLiteral("doc");
}

std::optional<PaperMode> paperModeFromRaw(const QString& raw)
{
    for (const PaperMode m : allPaperModes)
        if (rawValue(m) == raw)
            return m;
    return std::nullopt;
}
