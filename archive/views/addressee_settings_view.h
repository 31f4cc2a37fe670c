#pragma once
// The box "宛名として残す名前" of the Obsidian settings page: the names of the
// people (shops, companies) whose papers are archived; a listed name printed
// on a paper goes into the note's property 宛名. Adding and deleting save at
// once into obsidian.json; the list always shows what the file holds.

#include "conversion/views/settings_page_parts.h"

#include <QStringList>

#include <optional>

class QLineEdit;
class QPushButton;

namespace AddresseeTexts {
inline const QString title = QStringLiteral("宛名として残す名前");
inline const QString whatFor = QStringLiteral(
    "ここに並べた名前がPDFに載っていたら、ノートの「宛名」にその名前が入ります。"
    "Obsidianでその名前を検索すると、その人のPDFが出てきます。");
inline const QString howToWrite = QStringLiteral(
    "人の名前は、姓と名を続けて入れてください（例：山田花子）。家族の名前や、お店・会社の名前も並べられます。");
inline const QString remove = QStringLiteral("消す");
inline const QString placeholder = QStringLiteral("名前");
inline const QString add = QStringLiteral("追加");
inline const QString refused = QStringLiteral(
    "この名前は使えません。2〜20文字で、[ ] | # / : などの記号を入れずに書いてください。");
inline const QString saveFailed = QStringLiteral("名前を保存できませんでした。");
inline const QString fromNowOn =
    QStringLiteral("★すでにObsidian書庫に入っているPDFには付きません。これから入れるPDFから付きます。");
} // namespace AddresseeTexts

class AddresseeSettingsView : public SettingsBox {
    Q_OBJECT
public:
    // Drops the refusal or failure on show (the settings window opens anew).
    Q_INVOKABLE void forgetNotice();
    explicit AddresseeSettingsView(QWidget* parent = nullptr);

    // The name field's text as a new name (the button and Return).
    void add();
    // Deletes every entry equal to `name`.
    void remove(const QString& name);
    // Stores `names`; on success the list is read back from the file.
    void save(const QStringList& names);

    const QStringList& names() const { return names_; }
    const std::optional<QString>& notice() const { return notice_; }
    QLineEdit* field() const { return field_; }
    QPushButton* addButton() const { return addButton_; }
    // The "消す" button of a listed name, or null.
    QPushButton* removeButton(const QString& name) const;

private:
    void refresh();
    void rebuildRows();

    QStringList names_;
    std::optional<QString> notice_;
    QWidget* rows_ = nullptr;
    QList<QWidget*> rowWidgets_;
    QLineEdit* field_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QLabel* noticeLabel_ = nullptr;
};
