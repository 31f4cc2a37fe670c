#pragma once
// The box "プロパティの名前" of the Obsidian settings page and the sheet it
// opens: which front-matter properties go into a note and under which names.
// The box shows a summary of what obsidian.json holds; the sheet edits a
// working copy, one row per property, and writes it only on "保存" (after the
// checks); however the sheet closes, the box reads the file again.

#include "archive/property_names.h"
#include "conversion/views/settings_page_parts.h"

#include <QDialog>
#include <QHash>

#include <functional>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace PropertyNamesTexts {
inline const QString title = QStringLiteral("プロパティの名前");
inline const QString boxCaption = QStringLiteral(
    "ノートのプロパティ（ノートのいちばん上の欄）の名前を、項目ごとに変えられます。入れない項目も選べます。"
    "例：「取込日」を「created」にする。");
inline const QString unusable = QStringLiteral(
    "今の設定には使えない名前があるので、今までどおりの名前で入れています。「変える…」を押して直してください。");
inline const QString unchanged = QStringLiteral("今は、今までどおりの名前で入れています。");
// "今は、3個の項目を変えています。"
QString changed(int count);
inline const QString change = QStringLiteral("変える…");

inline const QString sheetIntro = QStringLiteral(
    "項目ごとに、プロパティの名前を決められます。「入れる」を外すと、その項目は書きません。"
    "何も変えなければ、今までどおりの名前で入れます。");
inline const QString offByDefault =
    QStringLiteral("「説明」と「取込日時」は、はじめは入れない設定です。使うときは「入れる」に印を付けてください。");
inline const QString sampleButton = QStringLiteral("見本の名前を入れる（created・updated・description・tags）");
inline const QString sampleCaption =
    QStringLiteral("取込日を created、取込日時を updated、説明を description にします。ほかの項目は今の名前のままです。");
inline const QString headerInclude = QStringLiteral("入れる");
inline const QString headerWhat = QStringLiteral("何が入るか");
inline const QString headerName = QStringLiteral("名前");
inline const QString aliases =
    QStringLiteral("aliases は、オリスカは何も書きません（ご自分で入れる欄として使えます）。");
inline const QString description = QStringLiteral(
    "「説明」は、PDFから読み取った題・発行元・発行日で作ります。例：「〇〇のご案内（△△株式会社・2026-10-01）」。"
    "要約は入れません。要約はこのパソコンの中のAIが書く下書きで、紙と違うことを書くことがあるからです。");
inline const QString dates = QStringLiteral("日付は「2026-10-01」、日時は「2026-10-01T09:30:00」の形で入ります。");
inline const QString needsCheck =
    QStringLiteral("「要確認」を入れなくても、うまく読めなかった紙には、ノートの本文に断り書きが出ます。");
inline const QString fromNowOn =
    QStringLiteral("★すでにObsidian書庫に入っているノートは書き換えません。これから入れるPDFから変わります。");
inline const QString reset = QStringLiteral("今までどおりに戻す");
inline const QString cancel = QStringLiteral("やめる");
inline const QString save = QStringLiteral("保存");
inline const QString saveFailed = QStringLiteral("プロパティの名前を保存できませんでした。もう一度お試しください。");
} // namespace PropertyNamesTexts

// The sheet: a working copy of the choices, edited row by row.
class PropertyNamesSheet : public QDialog {
    Q_OBJECT
public:
    PropertyNamesSheet(const ObsidianArchive::PropertyChoices& choices, QWidget* parent = nullptr);

    bool isIncluded(const QString& id) const;
    void setIncluded(bool included, const QString& id);
    QString propertyName(const QString& id) const;
    void setPropertyName(const QString& name, const QString& id);
    void applySampleNames();
    void resetToDefaults();
    // Checks and stores the working copy; closes the sheet when stored.
    void save();

    const ObsidianArchive::PropertyChoices& choices() const { return choices_; }
    const std::optional<QString>& problem() const { return problem_; }
    QCheckBox* includeBox(const QString& id) const { return rows_.value(id).include; }
    QLineEdit* nameField(const QString& id) const { return rows_.value(id).name; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* resetButton() const { return reset_; }
    QPushButton* sampleButton() const { return sample_; }

private:
    void refresh();

    struct Row {
        QCheckBox* include = nullptr;
        QLineEdit* name = nullptr;
    };
    ObsidianArchive::PropertyChoices choices_;
    std::optional<QString> problem_;
    QHash<QString, Row> rows_;
    QLabel* problemLabel_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* reset_ = nullptr;
    QPushButton* sample_ = nullptr;
};

class PropertyNamesSettingsView : public SettingsBox {
    Q_OBJECT
public:
    explicit PropertyNamesSettingsView(QWidget* parent = nullptr);

    // "変える…": opens the sheet with the current choices.
    void openSheet();
    // After the sheet closed, however it closed.
    void reloadFromFile();

    const ObsidianArchive::PropertyChoices& choices() const { return choices_; }
    bool unusable() const { return unusable_; }
    bool editing() const { return sheet_ != nullptr; }
    PropertyNamesSheet* sheet() const { return sheet_; }
    QLabel* summary() const { return summary_; }
    QPushButton* changeButton() const { return change_; }

private:
    void refresh();

    ObsidianArchive::PropertyChoices choices_;
    bool unusable_ = false;
    PropertyNamesSheet* sheet_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* change_ = nullptr;
};
