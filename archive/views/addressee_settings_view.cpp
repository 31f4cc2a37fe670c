/*
 * Shows a list of names that can be added to and deleted from, with both actions ending in save().
 * That method writes the whole list, reads it back into names_ and rebuilds the rows from there. A
 * refused name or a failed write leaves names_ and the rows alone and only puts a text in notice_.
 * refresh() is the lighter step, bringing the add button and the notice label in line with the
 * field, names_ and notice_.
 */
#include "archive/views/addressee_settings_view.h"

#include "archive/obsidian_settings.h"
#include "engine_bridge/engine_errors.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AddresseeSettingsView::AddresseeSettingsView(QWidget* parent) : SettingsBox(parent)
{
    using namespace AddresseeTexts;
    setObjectName(QStringLiteral("addresseeSettings"));
    names_ = ObsidianArchive::addressees(ObsidianArchive::loadSettings());

    column()->addWidget(settingsText(title, SettingsLook::boxTitleFont(), Tone::primary, this));
    column()->addWidget(settingsCaption(whatFor, this));
    column()->addWidget(settingsCaption(howToWrite, this));
    rows_ = new QWidget(this);
    auto* rowsColumn = new QVBoxLayout(rows_);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(SettingsLook::boxSpacing);
    column()->addWidget(rows_);

    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(SettingsLook::rowSpacing);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(placeholder);
    field_->setFont(SettingsLook::controlFont());
    field_->setObjectName(QStringLiteral("addresseeField"));
    addButton_ = settingsButton(AddresseeTexts::add, this);
    addButton_->setFont(SettingsLook::controlFont());
    addButton_->setObjectName(QStringLiteral("addAddressee"));
    addRow->addWidget(field_, 1);
    addRow->addWidget(addButton_);
    column()->addLayout(addRow);
    connect(field_, &QLineEdit::returnPressed, this, [this] { add(); });
    // Typing only brings the add button up to date; a notice stays until a save succeeds, a listed
    // name is entered again or forgetNotice() is called.
    connect(field_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(addButton_, &QPushButton::clicked, this, [this] { add(); });

    noticeLabel_ = settingsWarning({}, this);
    column()->addWidget(noticeLabel_);
    column()->addWidget(settingsCaption(fromNowOn, this));
    // Both calls need the widgets above: rebuildRows() fills the layout of rows_, and refresh()
    // writes to noticeLabel_.
    rebuildRows();
    refresh();
}

void AddresseeSettingsView::add()
{
    const std::optional<QString> name = ObsidianArchive::normalizedAddressee(field_->text());
    if (!name) {
        notice_ = AddresseeTexts::refused;
        refresh();
        return;
    }
    if (names_.contains(*name)) { // listed already, perhaps written another way
        field_->clear();
        notice_.reset();
        refresh();
        return;
    }
    // names_ is not touched here; save() replaces it once the write has gone through, so a failure
    // keeps the typed text for another try.
    save(names_ + QStringList{*name});
}

void AddresseeSettingsView::remove(const QString& name)
{
    QStringList kept = names_;
    kept.removeAll(name);
    save(kept);
}

void AddresseeSettingsView::save(const QStringList& names)
{
    try {
        ObsidianArchive::setAddressees(names);
    } catch (const std::exception& error) {
        notice_ = userMessage(error, AddresseeTexts::saveFailed);
        refresh();
        return;
    }
    names_ = ObsidianArchive::addressees(ObsidianArchive::loadSettings());
    field_->clear();
    notice_.reset();
    rebuildRows();
    refresh();
}

QPushButton* AddresseeSettingsView::removeButton(const QString& name) const
{
    // Goes through rowWidgets_ rather than the children of rows_, where replaced rows may still be
    // waiting for deletion.
    for (QWidget* row : rowWidgets_)
        for (QPushButton* b : row->findChildren<QPushButton*>())
            if (b->property("name").toString() == name)
                return b;
    return nullptr;
}

void AddresseeSettingsView::rebuildRows()
{
    // Later: the click that got here may come from one of these rows.
    for (QWidget* old : std::as_const(rowWidgets_)) {
        // Deletion waits for the event loop, so the old row is hidden now to keep it from showing
        // beside its replacement.
        old->hide();
        old->deleteLater();
    }
    rowWidgets_.clear();
    auto* rowsColumn = static_cast<QVBoxLayout*>(rows_->layout());
    for (const QString& name : names_) {
        auto* row = new QWidget(rows_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(SettingsLook::rowSpacing);
        line->addWidget(settingsText(name, SettingsLook::controlFont(), Tone::primary, row));
        line->addStretch(1);
        line->addSpacing(SettingsLook::rowSpacing);
        QPushButton* button = settingsButton(AddresseeTexts::remove, row);
        // removeButton() finds the button by this property. The accessible name tells apart
        // buttons that all read the same, such as 山田花子を消す.
        button->setProperty("name", name);
        button->setAccessibleName(name + QStringLiteral("を") + AddresseeTexts::remove);
        line->addWidget(button);
        // The lambda holds its own copy of the name, since the loop variable refers into names_,
        // which save() replaces.
        connect(button, &QPushButton::clicked, this, [this, name] { remove(name); });
        rowsColumn->addWidget(row);
        rowWidgets_ << row;
    }
    rows_->setVisible(!names_.isEmpty());
}

void AddresseeSettingsView::refresh()
{
    // Text of spaces alone counts as empty, and a full list keeps the button off whatever is
    // typed.
    addButton_->setEnabled(!field_->text().trimmed().isEmpty()
                           && names_.size() < ObsidianArchive::maximumAddressees);
    noticeLabel_->setText(notice_.value_or(QString()));
    noticeLabel_->setVisible(notice_.has_value());
}

void AddresseeSettingsView::forgetNotice()
{
    notice_.reset();
    refresh();
}
