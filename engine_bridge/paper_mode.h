#pragma once
// The kind of paper a conversion reads, as the engine's "--mode" names it.

#include <QString>

#include <array>
#include <optional>

enum class PaperMode { book, receipt, card, doc };
inline constexpr std::array<PaperMode, 4> allPaperModes{PaperMode::book, PaperMode::receipt, PaperMode::card,
                                                        PaperMode::doc};
QString rawValue(PaperMode mode);                              // "book", "receipt", "card", "doc"
std::optional<PaperMode> paperModeFromRaw(const QString& raw); // exact, case-sensitive
