#pragma once
// The dictionary a conversion hands to the engine. The caller names the
// dictionary file; the run copies it into its run folder first, so that the
// engine and the correction materials see the same file even when the user
// edits the dictionary during the run.

#include <QString>

#include <optional>

namespace EngineRunner {

// The name of the dictionary copy in a run folder.
inline const QString dictionaryCopyName = QStringLiteral("変換したときの辞書.json");

// Copies `dictionary` into the work folder as "変換したときの辞書.json" and
// returns the copy, which follows "--dict". When the copy fails, writes a
// diagnostic and returns the dictionary itself; returns none without a
// dictionary. Never raises.
std::optional<QString> 辞書を作業場所へ写す(const QString& workFolder, const std::optional<QString>& dictionary);

// <work folder>/"変換したときの辞書.json" when that file exists. Never raises.
std::optional<QString> 写した辞書(const QString& workFolder);

} // namespace EngineRunner
