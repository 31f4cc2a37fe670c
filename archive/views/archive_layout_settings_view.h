#pragma once
// The box "名前と置き場所" of the Obsidian settings page: how archived notes and
// PDFs are named (the paper's title, or the file's own name) and where in the
// vault they go (year folders, or a chosen note folder and PDF folder). The
// outside archive script reads both from obsidian.json; every change is
// written at once and read back, so the box shows what the file holds.

#include "archive/obsidian_settings.h"
#include "conversion/views/settings_page_parts.h"

#include <functional>
#include <optional>

class QButtonGroup;
class QPushButton;

namespace ArchiveLayoutTexts {
inline const QString title = QStringLiteral("名前と置き場所");
inline const QString namingTitle = QStringLiteral("ファイルの名前");
inline const QString renameFromTitle = QStringLiteral("読み取った題で名前を付け直す");
inline const QString keepNames = QStringLiteral("元のファイル名のまま");
inline const QString keepCaption = QStringLiteral(
    "PDFのファイル名を変えずに入れます。例：「012_読書メモ.pdf」なら、「012_読書メモ.md」と「012_読書メモ.pdf」ができます。"
    "スキャナーが付けた名前（日時の数字など）も、そのまま残ります。ただし、Obsidianのリンクを壊す字（[ ] # ^ |）だけは省きます。");
inline const QString renameCaption = QStringLiteral(
    "PDFから読み取った題・発行元・日付で、名前を付け直します。例：「請求書_〇〇株式会社_2026-10-01.md」。"
    "元の名前は、ノートのプロパティ「元のファイル名」に残ります。");
inline const QString relayLine = QStringLiteral(
    "★ScanSnap のボタン（ミルテ）から入る紙は、いつも題で名前を付けます。置き場所は、下で選んだとおりになります。");
inline const QString placeTitle = QStringLiteral("置き場所");
inline const QString yearFolders = QStringLiteral("年ごとのフォルダに分ける");
inline const QString chosenFolder = QStringLiteral("選んだフォルダに置く");
inline const QString noteFolder = QStringLiteral("ノートのフォルダ：");
inline const QString pdfFolder = QStringLiteral("PDFのフォルダ：");
inline const QString vaultTop = QStringLiteral("保管庫のいちばん上");
inline const QString choose = QStringLiteral("選ぶ…");
inline const QString missingFolder =
    QStringLiteral("このフォルダが見つかりません。名前を変えたか、消した可能性があります。選び直してください。");
inline const QString chosenCaption = QStringLiteral(
    "年のフォルダは作りません。「_添付」「発行元」「宛名」のフォルダも作りません。"
    "PDFをGitから外している人は、PDFのフォルダを外している場所にしてください。");
inline const QString yearCaption = QStringLiteral(
    "ノートを「<年>/名前.md」、PDFを「_添付/<年>/名前.pdf」に置きます。年は、PDFに書かれた発行日から決めます。"
    "紙を出した会社ごとのノートを「発行元」フォルダに作ります。");
inline const QString fromNowOn =
    QStringLiteral("★すでにObsidian書庫に入っているノートとPDFは動かしません。これから入れるPDFから変わります。");
inline const QString chooserMessage = QStringLiteral("Obsidianの保管庫の中のフォルダを選びます。");
inline const QString chooserPrompt = QStringLiteral("このフォルダにする");
inline const QString refusedFolder = QStringLiteral(
    "このフォルダは選べません。保管庫の中のフォルダを選んでください。"
    "名前が「.」で始まるフォルダと、[ ] # ^ | の入ったフォルダは選べません。");
inline const QString namingFailed = QStringLiteral("名前の付け方を保存できませんでした。");
inline const QString placementFailed = QStringLiteral("置き場所を保存できませんでした。");
} // namespace ArchiveLayoutTexts

class ArchiveLayoutSettingsView : public SettingsBox {
    Q_OBJECT
public:
    // Drops the refusal or failure on show (the settings window opens anew).
    Q_INVOKABLE void forgetNotice();
    // A folder dialog: the start folder to the chosen folder's path, or none.
    using FolderChooser = std::function<std::optional<QString>(const QString& start, QWidget*)>;

    explicit ArchiveLayoutSettingsView(const QString& vault, QWidget* parent = nullptr);

    // The vault the folders are relative to.
    void setVault(const QString& vault);

    void setKeepOriginalNames(bool keep);
    // true: asks for one folder for notes and PDFs; false: year folders.
    void setUseChosenFolder(bool chosen);
    void chooseNoteFolder();
    void choosePDFFolder();
    // The chooser inside the vault: a vault-relative path ("" = the vault
    // itself), or none (cancelled, or refused with the notice set).
    std::optional<QString> chooseFolderInVault(const std::optional<QString>& start);
    void savePlacement(const std::optional<ObsidianArchive::Placement>& placement);
    bool folderExists(const QString& relative) const;

    void setFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }

    bool keep() const { return keep_; }
    const std::optional<ObsidianArchive::Placement>& placement() const { return placement_; }
    const std::optional<QString>& notice() const { return notice_; }
    QButtonGroup* namingPicker() const { return naming_; }
    QButtonGroup* placePicker() const { return place_; }
    struct FolderLine {
        QWidget* block = nullptr;
        ElidedLabel* path = nullptr;
        QPushButton* choose = nullptr;
        QLabel* missing = nullptr;
    };
    const FolderLine& noteLine() const { return note_; }
    const FolderLine& pdfLine() const { return pdf_; }
    QLabel* relayLine() const { return relay_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    FolderLine makeFolderLine(const QString& label, std::function<void()> choose);
    void refresh();

    QString vault_;
    FolderChooser chooser_;
    bool keep_ = false;
    std::optional<ObsidianArchive::Placement> placement_;
    std::optional<QString> notice_;
    QButtonGroup* naming_ = nullptr;
    QButtonGroup* place_ = nullptr;
    QLabel* namingCaption_ = nullptr;
    QLabel* relay_ = nullptr;
    FolderLine note_;
    FolderLine pdf_;
    QLabel* chosenCaption_ = nullptr;
    QLabel* yearCaption_ = nullptr;
    QLabel* noticeLabel_ = nullptr;
};
