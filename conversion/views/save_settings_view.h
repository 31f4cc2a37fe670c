#pragma once
// The save page of the settings window: how results are saved (beside the
// original under a new name, or in the original's place with the original
// moved into the originals folder) and that folder. Everything shown comes
// from AppSettings and is redrawn when it changes, also from elsewhere;
// every choice is stored at once.

#include "conversion/views/settings_page_parts.h"
#include "engine_bridge/save_options.h"

#include <functional>
#include <optional>

class AppSettings;
class QButtonGroup;
class QPushButton;

namespace SaveSettingsTexts {
inline const QString tabTitle = QStringLiteral("保存");
inline const QString title = QStringLiteral("保存のしかた");
inline const QString newFile = QStringLiteral("別名で保存する（元のPDFはそのまま）");
inline const QString replace = QStringLiteral("元のPDFと置き換える");
inline const QString newFileCaption =
    QStringLiteral("元のPDFと同じフォルダに「<元の名前>_orisca.pdf」を作ります。元のPDFは書き換えません。");
inline const QString replaceCaption = QStringLiteral(
    "元のPDFと同じ名前・同じ場所に、検索できるPDFを置きます。置き換える前の原本は、下のフォルダへ移します（消しません）。");
inline const QString folderLabel = QStringLiteral("原本の退避先：");
inline const QString unset = QStringLiteral("未設定");
inline const QString change = QStringLiteral("変更…");
} // namespace SaveSettingsTexts

class SaveSettingsView : public SettingsPage {
    Q_OBJECT
public:
    // The originals-folder chooser: a start folder (none: the default
    // place) to the chosen folder, or none when cancelled.
    using FolderChooser = std::function<std::optional<QString>(const std::optional<QString>&, QWidget*)>;

    explicit SaveSettingsView(AppSettings& settings, QWidget* parent = nullptr);

    // The picker's setter: replace asks for a folder first when none is set,
    // and is taken only when a folder is set.
    void setSaveMode(SaveMode mode);
    // "変更…": a new originals folder; the save mode is not touched.
    void chooseBackupFolder();

    // The chooser used by both; tests replace it.
    void setFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }

    // Adds a section at the end of the page (the watched-folder section).
    void addSection(QWidget* section);

    QButtonGroup* modePicker() const { return picker_; }
    QWidget* folderRow() const { return folderRow_; }
    ElidedLabel* folderPath() const { return folderPath_; }
    QLabel* modeCaption() const { return caption_; }

private:
    void refresh();

    AppSettings& settings_;
    FolderChooser chooser_;
    QButtonGroup* picker_ = nullptr;
    QLabel* caption_ = nullptr;
    QWidget* folderRow_ = nullptr;
    ElidedLabel* folderPath_ = nullptr;
};
