/*
 * Builds the dictionary dialog from top to bottom and keeps it in step with two shared objects,
 * the store and the app settings. Data runs in a circle: a control changes the store or the
 * setting, the observable value tells its subscribers, and a refresh method copies the new value
 * back into the widgets. No handler updates the entry list or the count itself. The add row is the
 * exception to the circle, since its state depends on nothing but the text in its two fields. File
 * dialogs and alerts go through replaceable function members, so the CSV flows hold only the
 * decisions between them.
 */
#include "review/views/dictionary_editor_view.h"

#include "conversion/app_settings.h"
#include "platform/desktop_services.h"
#include "review/dictionary_store.h"
#include "review/views/dictionary_csv_panels.h"
#include "review/views/dictionary_row_list.h"
#include "widgets/icons.h"
#include "widgets/theme.h"
#include "widgets/view_parts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A push button that never takes Return from the dialog's text fields.
QPushButton* plainButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    // In a QDialog push buttons are auto-default unless told otherwise, so pressing Return in a
    // line edit would click one of them.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Installs the caller's layout on a new widget and returns it. The widget takes ownership of the
// layout, so each build method may go on adding to its layout pointer after this call.
QWidget* section(QWidget* parent, QBoxLayout* layout, const QMargins& margins, int spacing)
{
    auto* w = new QWidget(parent);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    w->setLayout(layout);
    return w;
}

} // namespace

// The order here matters. The font is set before any child exists because the add row measures
// text in the font it inherits, and every section is built before the first refresh because the
// refresh methods use the widget pointers without checking them.
DictionaryEditorView::DictionaryEditorView(DictionaryStore& store, AppSettings& settings,
                                           std::function<void()> onClose, QWidget* parent)
    : QDialog(parent), store_(store), settings_(settings), onClose_(std::move(onClose))
{
    setObjectName(QStringLiteral("dictionaryEditor"));
    setWindowTitle(DictionaryEditorTexts::title);
    setFixedSize(720, 680);
    setFont(Theme::body());

    // The four hooks get their real dialogs here, so code that wants others must assign them after
    // construction. None of them is called while the dialog is being built.
    chooseImportFile = [](QWidget* parent) { return chooseCSVToImport(parent); };
    chooseExportFile = [](QWidget* parent, const QString& name) { return chooseCSVExportFile(parent, name); };
    askImportMode = [](QWidget* parent, qsizetype current, qsizetype incoming) {
        return askCSVImportMode(parent, current, incoming);
    };
    showAlert = [](QWidget* parent, const QString& message) { showDictionaryAlert(parent, message); };

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());
    root->addWidget(dividerLine(this));
    root->addWidget(buildSwitchSection());
    root->addWidget(dividerLine(this));
    root->addWidget(buildAddSection());
    root->addWidget(dividerLine(this));
    rows_ = new DictionaryRowList(this);
    // Edits and deletions go to the store by entry id rather than by row position, because a row
    // widget shows different entries as the list scrolls.
    rows_->onEdit = [this](const QUuid& id, bool wrongSide, const QString& text) { editEntry(id, wrongSide, text); };
    rows_->onDelete = [this](const QUuid& id) { store_.remove(id); };
    root->addWidget(rows_, 1);
    // The list and the empty state both have stretch 1, but refreshEntries shows just one of them
    // at a time, so whichever is visible fills the middle of the dialog.
    root->addWidget(buildEmptyState(), 1);
    root->addWidget(dividerLine(this));
    root->addWidget(buildFooter());

    // Each subscription names this dialog as its context and ignores the value it is handed; the
    // refresh methods read the current value themselves, so the same methods also serve the direct
    // calls below.
    store_.entries.subscribe(this, [this](const QList<DictEntry>&) { refreshEntries(); });
    store_.statusMessage.subscribe(this, [this](const std::optional<QString>&) { refreshStatus(); });
    settings_.dictionaryEnabled.subscribe(this, [this](bool) { refreshSwitch(); });
    // Fills the widgets with the current state, so the dialog is right before anything changes.
    // refreshAddRow is needed too: with both fields still untouched, no textChanged signal has set
    // the button or the warning.
    refreshEntries();
    refreshStatus();
    refreshSwitch();
    refreshAddRow();
}

QWidget* DictionaryEditorView::buildHeader()
{
    auto* h = new QHBoxLayout;
    QWidget* w = section(this, h, QMargins(12, 12, 12, 12), 10);
    h->addWidget(themedLabel(DictionaryEditorTexts::title, Theme::heading(), {}, w), 0, Qt::AlignVCenter);
    // Starts empty; refreshEntries writes the number of entries and its suffix.
    count_ = themedLabel(QString(), Theme::sectionTitle(), [] { return Theme::secondaryText(); }, w);
    count_->setObjectName(QStringLiteral("count"));
    h->addWidget(count_, 0, Qt::AlignVCenter);
    h->addStretch(1);
    close_ = plainButton(DictionaryEditorTexts::close, w);
    close_->setObjectName(QStringLiteral("closeButton"));
    // Goes through the same virtual reject as Escape, so both ways of closing also run the onClose
    // callback.
    connect(close_, &QPushButton::clicked, this, &DictionaryEditorView::reject);
    h->addWidget(close_, 0, Qt::AlignVCenter);
    return w;
}

QWidget* DictionaryEditorView::buildSwitchSection()
{
    auto* v = new QVBoxLayout;
    QWidget* w = section(this, v, QMargins(14, 8, 14, 8), 6);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    enabled_ = new QCheckBox(DictionaryEditorTexts::enabled, w);
    enabled_->setObjectName(QStringLiteral("enabledSwitch"));
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
        // Stops an echo. When the setting turns on elsewhere, refreshSwitch checks the box,
        // toggled(true) arrives here, the setting is already true and nothing is written a second
        // time.
        if (settings_.dictionaryEnabled.get() != on)
            settings_.dictionaryEnabled = on;
    });
    row->addWidget(enabled_);
    row->addStretch(1);
    import_ = plainButton(DictionaryEditorTexts::importCSV, w);
    import_->setObjectName(QStringLiteral("importButton"));
    giveSymbol(import_, QStringLiteral("square.and.arrow.down"));
    connect(import_, &QPushButton::clicked, this, &DictionaryEditorView::importFromCSV);
    row->addWidget(import_);
    export_ = plainButton(DictionaryEditorTexts::exportCSV, w);
    export_->setObjectName(QStringLiteral("exportButton"));
    giveSymbol(export_, QStringLiteral("square.and.arrow.up"));
    connect(export_, &QPushButton::clicked, this, &DictionaryEditorView::exportToCSV);
    row->addWidget(export_);
    v->addLayout(row);
    // Built once and kept in the layout; refreshSwitch shows it only while the dictionary is off.
    offNote_ = themedLabel(DictionaryEditorTexts::offNote, Theme::caption(), [] { return Theme::caution(); }, w);
    offNote_->setObjectName(QStringLiteral("offNote"));
    offNote_->setWordWrap(true);
    v->addWidget(offNote_);
    return w;
}

QWidget* DictionaryEditorView::buildAddSection()
{
    auto* v = new QVBoxLayout;
    QWidget* w = section(this, v, QMargins(14, 10, 14, 10), 4);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    newWrong_ = new QLineEdit(w);
    newWrong_->setObjectName(QStringLiteral("newWrong"));
    newWrong_->setPlaceholderText(DictionaryEditorTexts::wrongPlaceholder);
    auto* arrow = new QLabel(w);
    // The colour is baked into the pixmap, so a change of appearance needs a new one. The lambda
    // draws the first pixmap and is then kept to redraw it; it captures the label pointer by value
    // because it outlives this method.
    auto paintArrow = [arrow] {
        arrow->setPixmap(Icons::tinted(QStringLiteral("arrow.right"), 16, Theme::secondaryText(), arrow->devicePixelRatioF()));
    };
    paintArrow();
    Theme::followAppearance(arrow, paintArrow);
    newRight_ = new QLineEdit(w);
    newRight_->setObjectName(QStringLiteral("newRight"));
    newRight_->setPlaceholderText(DictionaryEditorTexts::rightPlaceholder);
    add_ = plainButton(DictionaryEditorTexts::add, w);
    add_->setObjectName(QStringLiteral("addButton"));
    // The right form is usually short: its field is as wide as its
    // placeholder, and the wrong form's field (with its longer placeholder)
    // takes the rest.
    const QFontMetrics metrics(newRight_->font());
    // The width is at least 160, and otherwise the placeholder's width plus 24: a text 120 wide
    // gives 160, one 150 wide gives 174. It is worked out once, from the font the field has at
    // this moment.
    newRight_->setFixedWidth(std::max(160, metrics.horizontalAdvance(DictionaryEditorTexts::rightPlaceholder) + 24));
    row->addWidget(newWrong_, 1);
    row->addWidget(arrow);
    row->addWidget(newRight_);
    row->addWidget(add_);
    v->addLayout(row);
    auto* hint = themedLabel(DictionaryEditorTexts::addHint, Theme::caption(), [] { return Theme::secondaryText(); }, w);
    hint->setWordWrap(true);
    v->addWidget(hint);
    addWarning_ = themedLabel(QString(), Theme::caption(), [] { return Theme::caution(); }, w);
    addWarning_->setObjectName(QStringLiteral("addWarning"));
    addWarning_->setWordWrap(true);
    v->addWidget(addWarning_);

    // Either field can change whether the pair may be added, so each keystroke in either one
    // checks both again. The same signal fires when add clears the fields, which resets the button
    // and the warning.
    connect(newWrong_, &QLineEdit::textChanged, this, &DictionaryEditorView::refreshAddRow);
    connect(newRight_, &QLineEdit::textChanged, this, &DictionaryEditorView::refreshAddRow);
    // Return adds the pair only from the right form's field, the last one to be filled in.
    connect(newRight_, &QLineEdit::returnPressed, this, &DictionaryEditorView::add);
    connect(add_, &QPushButton::clicked, this, &DictionaryEditorView::add);
    return w;
}

QWidget* DictionaryEditorView::buildEmptyState()
{
    auto* v = new QVBoxLayout;
    empty_ = section(this, v, QMargins(24, 24, 24, 24), 8);
    empty_->setObjectName(QStringLiteral("emptyState"));
    // This stretch and the one at the end share the spare height equally, which centres the symbol
    // and texts vertically.
    v->addStretch(1);
    auto* symbol = new QLabel(empty_);
    symbol->setAlignment(Qt::AlignCenter);
    auto paintSymbol = [symbol] {
        // The symbol at the large-figure size, in the secondary colour.
        symbol->setPixmap(Icons::tinted(QStringLiteral("book.closed"), Theme::figure().pixelSize(),
                                        Theme::secondaryText(), symbol->devicePixelRatioF()));
    };
    paintSymbol();
    Theme::followAppearance(symbol, paintSymbol);
    v->addWidget(symbol);
    auto* title = themedLabel(DictionaryEditorTexts::emptyTitle, Theme::heading(), {}, empty_);
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    auto* note = themedLabel(DictionaryEditorTexts::emptyNote, Theme::caption(), [] { return Theme::secondaryText(); }, empty_);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    v->addWidget(note);
    v->addStretch(1);
    return empty_;
}

QWidget* DictionaryEditorView::buildFooter()
{
    auto* v = new QVBoxLayout;
    QWidget* w = section(this, v, QMargins(14, 8, 14, 8), 4);
    // Holds the store's message; refreshStatus hides the label when there is none, so it leaves no
    // gap above the note.
    status_ = themedLabel(QString(), Theme::caption(), [] { return Theme::failure(); }, w);
    status_->setObjectName(QStringLiteral("statusMessage"));
    status_->setWordWrap(true);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    v->addWidget(status_);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* note = themedLabel(DictionaryEditorTexts::footerNote, Theme::caption(), [] { return Theme::secondaryText(); }, w);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(note, 1, Qt::AlignTop);
    reveal_ = linkButton(DictionaryEditorTexts::reveal, Theme::caption(), w);
    reveal_->setObjectName(QStringLiteral("revealButton"));
    connect(reveal_, &QPushButton::clicked, this, &DictionaryEditorView::revealFile);
    row->addWidget(reveal_, 0, Qt::AlignTop);
    v->addLayout(row);
    return w;
}

void DictionaryEditorView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Loading and moving the focus are kept to shows made by the program, so a restore
    // does not pull the focus out of the field being edited.
    if (!event->spontaneous()) {
        store_.load();
        // Opened to add a word: the wrong form's field takes the keys.
        newWrong_->setFocus();
    }
}

void DictionaryEditorView::reject()
{
    // The base class hides the dialog and sends its finished signals first, so the callback runs
    // when the dialog is already off screen. The callback may be empty, hence the check.
    QDialog::reject();
    if (onClose_)
        onClose_();
}

// Runs after every change to the entries, including each letter typed into a row. It hands over
// the whole list; the row list works out which widgets can stay as they are.
void DictionaryEditorView::refreshEntries()
{
    const QList<DictEntry>& entries = store_.entries.get();
    count_->setText(QString::number(entries.size()) + DictionaryEditorTexts::countSuffix);
    export_->setEnabled(!entries.isEmpty());
    rows_->setVisible(!entries.isEmpty());
    empty_->setVisible(entries.isEmpty());
    rows_->setEntries(entries);
}

void DictionaryEditorView::refreshStatus()
{
    const std::optional<QString>& message = store_.statusMessage.get();
    status_->setText(message.value_or(QString()));
    status_->setVisible(message.has_value());
}

// Copies the setting into the checkbox. Together with the check in the toggled handler this keeps
// the two equal without a loop, whichever side changed first.
void DictionaryEditorView::refreshSwitch()
{
    const bool on = settings_.dictionaryEnabled.get();
    if (enabled_->isChecked() != on)
        enabled_->setChecked(on);
    offNote_->setVisible(!on);
}

void DictionaryEditorView::refreshAddRow()
{
    add_->setEnabled(canAdd());
    // The warning depends on the wrong form alone and does not block adding: the button follows
    // canAdd, a separate rule that looks at both fields.
    const std::optional<QString> warning = DictionaryEditorRules::addWarning(newWrong_->text());
    addWarning_->setText(warning.value_or(QString()));
    addWarning_->setVisible(warning.has_value());
}

bool DictionaryEditorView::canAdd() const
{
    return DictionaryEditorRules::canAdd(newWrong_->text(), newRight_->text());
}

void DictionaryEditorView::add()
{
    // Return in the right form's field reaches this method even while the button is disabled, so
    // the rule has to be checked again here.
    if (!canAdd())
        return;
    // The return value is the number of pairs added. With 0 the typed text stays in the fields, so
    // the user can correct it instead of typing it again.
    if (store_.addMany(newWrong_->text(), newRight_->text()) >= 1) {
        newWrong_->clear();
        newRight_->clear();
        newWrong_->setFocus(); // ready for the next pair
    }
}

// Changes one side of one entry. The text is taken as typed, even when empty, so an entry can be
// blank for a moment while the user rewrites it.
void DictionaryEditorView::editEntry(const QUuid& id, bool wrongSide, const QString& text)
{
    // Works on a copy, and the assignment at the end replaces the whole list at once. That
    // assignment is what notifies the subscribers; the entry keeps its id and position, so its row
    // keeps its widget and the cursor stays put.
    QList<DictEntry> list = store_.entries.get();
    const auto found = std::find_if(list.begin(), list.end(), [&](const DictEntry& e) { return e.id == id; });
    if (found == list.end())
        return; // the entry is gone: the edit has nothing to change
    (wrongSide ? found->wrong : found->right) = text;
    store_.entries = list;
}

void DictionaryEditorView::revealFile()
{
    store_.createFileIfMissing();
    const QString file = DictionaryStore::fileURL();
    // The answer comes through a callback that may run after this dialog is gone. The QPointer
    // turns null in that case and the alert is skipped; the path is captured by value for the same
    // reason. Success needs no message.
    DesktopServices::current().revealInFileManager(QUrl::fromLocalFile(file),
                                                   [view = QPointer<DictionaryEditorView>(this), file](bool opened) {
                                                       if (view && !opened)
                                                           view->showAlert(view, FileManagerTexts::cannotOpen(file));
                                                   });
}

void DictionaryEditorView::exportToCSV()
{
    // The button is disabled for an empty dictionary, but this method is public and can be called
    // without it.
    if (store_.entries->isEmpty())
        return;
    const std::optional<QString> path = chooseExportFile(this, DictionaryEditorTexts::exportDefaultName);
    if (!path)
        return;
    // Confirmed only when the file really was written; a failure is shown in
    // the footer by the store's message.
    if (store_.exportCSV(*path))
        showAlert(this, DictionaryEditorTexts::exported);
}

// Runs in steps that can each end the import: choose a file, read it, and, if the dictionary
// already has entries, ask how to combine them. Nothing in the dictionary is replaced or merged
// until all these steps are through.
void DictionaryEditorView::importFromCSV()
{
    const std::optional<QString> path = chooseImportFile(this);
    if (!path)
        return;
    // No value means the file could not be read, while an empty list means it was read but held no
    // pairs. The two cases get different alerts.
    const std::optional<QList<DictEntry>> pairs = store_.readCSV(*path);
    if (!pairs) {
        showAlert(this, store_.statusMessage->value_or(DictionaryTexts::csvCannotOpen));
        return;
    }
    if (pairs->isEmpty()) {
        // Said plainly even when an older message (about dictionary.json)
        // is still in the footer: that one is not about this file.
        showAlert(this, DictionaryEditorTexts::nothingToImport);
        return;
    }
    // Counts the pairs read from the file, not the entries in the dictionary afterwards. Merging 5
    // pairs into 20 entries reports 5, whatever the final total is.
    const QString count = QString::number(pairs->size());
    QString message;
    // With no entries there is nothing to keep or lose, so the question is skipped.
    if (store_.entries->isEmpty()) {
        store_.replaceAll(*pairs);
        message = count + DictionaryEditorTexts::importedIntoEmpty;
    } else {
        switch (askImportMode(this, store_.entries->size(), pairs->size())) {
        case CSVImportMode::merge:
            store_.merge(*pairs);
            message = count + DictionaryEditorTexts::importedMerged;
            break;
        case CSVImportMode::replace:
            store_.replaceAll(*pairs);
            message = count + DictionaryEditorTexts::importedReplaced;
            break;
        // Leaves without an alert, because the user's own choice needs no confirmation.
        case CSVImportMode::cancel:
            return;
        }
    }
    // The pairs are in the editor either way; when dictionary.json could not
    // be written, the alert says so instead of reporting success.
    showAlert(this, store_.statusMessage->value_or(message));
}
