#pragma once
// The dictionary editor's list: one row per entry, each with its wrong and
// right forms in text fields, a delete button and the row's warning. Only the
// rows on screen (and one beyond each edge, so Tab can reach them) exist as
// widgets; scrolling hands the same widgets other entries. A row stays the
// same widget while its entry is on screen, so an edit that changes the
// entries keeps the field's focus and cursor.

#include "review/dictionary_store.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;

class DictRow : public QWidget {
    Q_OBJECT
public:
    explicit DictRow(QWidget* parent = nullptr);

    // Shows `entry`; a field's text is replaced only when it differs, so a
    // field being typed in keeps its cursor.
    void bind(const DictEntry& entry, const std::optional<QString>& warning);
    const QUuid& id() const { return id_; }
    std::optional<QString> warning() const;

    QLineEdit* wrongField() const { return wrong_; }
    QLineEdit* rightField() const { return right_; }
    QToolButton* deleteButton() const { return delete_; }
    QLabel* warningLabel() const { return warning_; }

    // The row's height with and without its warning line.
    int heightFor(bool withWarning) const;

    // An edit typed into one of the fields: the entry's id, which side, the text.
    std::function<void(const QUuid&, bool wrongSide, const QString&)> onEdit;
    std::function<void(const QUuid&)> onDelete;
    // One of the row's controls received the keyboard focus.
    std::function<void(const QUuid&)> onFocus;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restyle();

    QUuid id_;
    QLineEdit* wrong_ = nullptr;
    QLineEdit* right_ = nullptr;
    QLabel* arrow_ = nullptr;
    QToolButton* delete_ = nullptr;
    QLabel* warning_ = nullptr;
};

class DictionaryRowList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit DictionaryRowList(QWidget* parent = nullptr);

    // The entries in order; recomputes warnings and row heights and puts
    // the visible entries on screen.
    void setEntries(const QList<DictEntry>& entries);

    // Handed to every row (see DictRow).
    std::function<void(const QUuid&, bool wrongSide, const QString&)> onEdit;
    std::function<void(const QUuid&)> onDelete;

    // The row widgets on screen, top to bottom.
    QList<DictRow*> visibleRows() const;
    // The row widget showing the entry with that id, when it is built.
    DictRow* rowFor(const QUuid& id) const;
    // Every row widget made so far (shown or kept for reuse).
    qsizetype madeRowCount() const { return made_.size(); }
    // Scrolls so that the entry at `index` is fully on screen.
    void ensureVisible(qsizetype index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateScrollRange();
    void layoutRows();
    int rowHeight(qsizetype index) const;
    DictRow* makeRow();

    QList<DictEntry> entries_;
    QList<std::optional<QString>> warnings_;
    QHash<QUuid, qsizetype> indexOf_;
    QList<int> offsets_; // top of each row, and the total height last
    int plainHeight_ = 0;
    int warnedHeight_ = 0;
    QList<DictRow*> made_;
    QHash<QUuid, DictRow*> bound_;
    qsizetype firstShown_ = 0;
    qsizetype endShown_ = 0;
};
