/*
 * Runs Qt's folder dialog modally and returns the picked path to the caller. The vault and backup
 * choosers go through the same function and differ in start folder, texts and whether folders can
 * be created.
 */
#include "conversion/views/folder_choosers.h"

#include "foundation/folders.h"

#include <QDir>
#include <QFileDialog>

std::optional<QString> chooseFolder(const QString& start, const QString& message, const QString& prompt,
                                    bool canCreateFolders, QWidget* parent)
{
    QFileDialog dialog(parent, message, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // The non-native dialog honours the prompt text and the read-only switch.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // ReadOnly takes away creating, renaming and deleting in the dialog, so the flag is inverted:
    // false from the vault chooser sets it.
    dialog.setOption(QFileDialog::ReadOnly, !canCreateFolders);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    // Puts the path in one spelling: "/home/a/../b/" becomes "/home/b".
    return QDir::cleanPath(chosen.first());
}

std::optional<QString> chooseVaultFolder(const std::optional<QString>& start, QWidget* parent)
{
    return chooseFolder(start.value_or(QDir::homePath()), QStringLiteral("Obsidianの保管庫（ヴォールト）のフォルダを選びます。"),
                        QStringLiteral("この保管庫にする"), false, parent);
}

std::optional<QString> chooseBackupFolder(const std::optional<QString>& start, QWidget* parent)
{
    // The default folder is created only when no start is given.
    const QString from = start ? *start : ensureFolder(defaultBackupFolder());
    return chooseFolder(from, QStringLiteral("置き換える前の原本を移しておくフォルダを選びます。"),
                        QStringLiteral("このフォルダにする"), true, parent);
}
