#pragma once
// The dialogs of the dictionary's CSV exchange: the file choosers, which
// start in csvPanelFolder() and remember the chosen file's folder, and the
// question asked before an import changes a dictionary that has entries.

#include "review/dictionary_editor_rules.h"

#include <QString>

#include <optional>

class QWidget;

// An open dialog for one CSV or text file. None when cancelled.
std::optional<QString> chooseCSVToImport(QWidget* parent);
// A save dialog for a CSV file, its name preset to `defaultName`. None when cancelled.
std::optional<QString> chooseCSVExportFile(QWidget* parent, const QString& defaultName);
// "追加する" (the default), "置き換える" or "キャンセル" (also Escape).
CSVImportMode askCSVImportMode(QWidget* parent, qsizetype current, qsizetype incoming);
// An alert with `message` and the one button "OK".
void showDictionaryAlert(QWidget* parent, const QString& message);
