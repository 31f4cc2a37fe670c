/*
 * Lets the user choose which properties go into a note and under what names, through a summary box
 * and an editing sheet. The sheet works on its own copy of the choices: each edit changes the
 * copy, clears any message and calls refresh() to bring the rows in line. Only save() writes the
 * copy to the settings, after checking it, and closes the sheet on success. However the sheet
 * ends, the box reloads from the file, so its summary shows what is stored and not what was typed.
 */
#include "archive/views/property_names_settings_view.h"

#include "archive/obsidian_settings.h"
#include "engine_bridge/engine_errors.h"
#include "widgets/view_parts.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace PropertyNamesTexts {
// A count of 3 puts "3個" into the sentence; the caller uses another text for zero.
QString changed(int count)
{
    return QStringLiteral("今は、") + QString::number(count) + QStringLiteral("個の項目を変えています。");
}
} // namespace PropertyNamesTexts

namespace {

// A settings button with a larger font and a minimum height, for the sheet's actions; the sample
// button replaces the font afterwards.
QPushButton* largeButton(const QString& text, QWidget* parent)
{
    QPushButton* button = settingsButton(text, parent);
    button->setFont(SettingsLook::controlFont());
    button->setMinimumHeight(32);
    return button;
}

} // namespace

// The sheet -----------------------------------------------------------------------------------

PropertyNamesSheet::PropertyNamesSheet(const ObsidianArchive::PropertyChoices& choices, QWidget* parent)
    : QDialog(parent), choices_(choices)
{
    using namespace PropertyNamesTexts;
    setObjectName(QStringLiteral("propertyNamesSheet"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(540, 500);
    resize(540, 500);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* headingRow = new QHBoxLayout;
    headingRow->setContentsMargins(20, 20, 20, 20);
    headingRow->addWidget(settingsText(title, SettingsLook::pageTitleFont(), Tone::primary, this));
    column->addLayout(headingRow);
    column->addWidget(dividerLine(this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* fill = new QVBoxLayout(content);
    fill->setContentsMargins(20, 20, 20, 20);
    fill->setSpacing(14);
    fill->addWidget(settingsCaption(sheetIntro, content));
    fill->addWidget(settingsCaption(offByDefault, content));
    sample_ = largeButton(PropertyNamesTexts::sampleButton, content);
    sample_->setFont(SettingsLook::bodyFont()); // its long text fits the sheet at its narrowest
    auto* sampleRow = new QHBoxLayout;
    sampleRow->addWidget(sample_);
    sampleRow->addStretch(1);
    fill->addLayout(sampleRow);
    fill->addWidget(settingsCaption(sampleCaption, content));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    // Counts columns 0 to 2 while the headings fill row 0, then is set to 1 and counts rows for
    // the items below.
    int line = 0;
    for (const QString& head : {headerInclude, headerWhat, headerName})
        grid->addWidget(settingsText(head, SettingsLook::subTitleFont(), Tone::primary, content), 0, line++);
    line = 1;
    for (const ObsidianArchive::PropertyItem& item : ObsidianArchive::propertyItems()) {
        Row row;
        row.include = new QCheckBox(content);
        row.include->setAccessibleName(item.説明 + QStringLiteral("を入れる"));
        auto* what = settingsParagraph(item.説明, SettingsLook::bodyFont(), Tone::primary, content);
        row.name = new QLineEdit(content);
        row.name->setFont(SettingsLook::controlFont());
        row.name->setFixedWidth(170);
        // Shows the item's id in grey while the field is empty, which is also the name used when
        // an item has no entry.
        row.name->setPlaceholderText(item.id);
        row.name->setAccessibleName(item.説明 + QStringLiteral("の名前"));
        grid->addWidget(row.include, line, 0, Qt::AlignCenter);
        grid->addWidget(what, line, 1);
        grid->addWidget(row.name, line, 2);
        // The handlers outlive this loop pass, so they capture a copy of the id.
        const QString id = item.id;
        // clicked and textEdited are emitted for user actions but not for setChecked() or
        // setText(). This is what keeps refresh(), which calls both, from feeding back into the
        // choices.
        connect(row.include, &QCheckBox::clicked, this, [this, id](bool on) { setIncluded(on, id); });
        connect(row.name, &QLineEdit::textEdited, this, [this, id](const QString& text) { setPropertyName(text, id); });
        rows_.insert(id, row);
        ++line;
    }
    // The description column takes the spare width; the name fields are fixed at 170.
    grid->setColumnStretch(1, 1);
    fill->addLayout(grid);
    for (const QString& text : {aliases, description, dates, needsCheck, fromNowOn})
        fill->addWidget(settingsCaption(text, content));
    fill->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    column->addWidget(dividerLine(this));

    problemLabel_ = settingsWarning({}, this);
    auto* problemRow = new QHBoxLayout;
    problemRow->setContentsMargins(16, 12, 16, 0);
    problemRow->addWidget(problemLabel_);
    column->addLayout(problemRow);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 16, 16, 16);
    buttons->setSpacing(12);
    reset_ = largeButton(PropertyNamesTexts::reset, this);
    cancel_ = largeButton(PropertyNamesTexts::cancel, this);
    save_ = largeButton(PropertyNamesTexts::save, this);
    buttons->addWidget(reset_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    connect(sample_, &QPushButton::clicked, this, [this] { applySampleNames(); });
    connect(reset_, &QPushButton::clicked, this, [this] { resetToDefaults(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject); // Escape does the same
    // Goes through save() rather than straight to accept(), so the sheet can stay open when a
    // check or the write fails.
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    refresh();
}

bool PropertyNamesSheet::isIncluded(const QString& id) const
{
    // An id without an entry counts as not included.
    const auto it = choices_.constFind(id);
    return it != choices_.cend() && it->入れる;
}

void PropertyNamesSheet::setIncluded(bool included, const QString& id)
{
    // The name is kept when an item is unticked, so ticking it again brings it back. If the name
    // is blank at that point, the id takes its place: ticking an item whose name is "  " stores
    // the id as its name.
    QString name = propertyName(id);
    if (included && name.trimmed().isEmpty())
        name = id;
    choices_[id] = ObsidianArchive::PropertyChoice{included, name};
    problem_.reset();
    refresh();
}

QString PropertyNamesSheet::propertyName(const QString& id) const
{
    const auto it = choices_.constFind(id);
    // An item without an entry goes by its id.
    return it != choices_.cend() ? it->名前 : id;
}

void PropertyNamesSheet::setPropertyName(const QString& name, const QString& id)
{
    const auto it = choices_.constFind(id);
    const bool included = it == choices_.cend() || it->入れる;
    // Stored even when blank or surrounded by spaces, because trimming here would change the text
    // under the cursor; the check waits until save().
    choices_[id] = ObsidianArchive::PropertyChoice{included, name}; // as typed
    problem_.reset();
    refresh();
}

// Overwrites the name and ticks the item for each id in the sample map. Items outside the map keep
// their current choice, and nothing is written until saving.
void PropertyNamesSheet::applySampleNames()
{
    const QMap<QString, QString>& samples = ObsidianArchive::samplePropertyNames();
    for (auto it = samples.cbegin(); it != samples.cend(); ++it)
        choices_[it.key()] = ObsidianArchive::PropertyChoice{true, it.value()};
    problem_.reset();
    refresh();
}

void PropertyNamesSheet::resetToDefaults()
{
    // Replaces the whole working copy, including names typed by hand; cancelling afterwards still
    // keeps what is stored.
    choices_ = ObsidianArchive::defaultPropertyChoices();
    problem_.reset();
    refresh();
}

// Checks first, then writes, and accepts only when both succeed. A problem found or an exception
// caught ends in a message with the sheet still open, so the user's edits are not lost.
void PropertyNamesSheet::save()
{
    if (const std::optional<QString> found = ObsidianArchive::propertyNamesProblem(choices_)) {
        problem_ = found;
        refresh();
        return;
    }
    try {
        ObsidianArchive::setPropertyChoices(choices_);
    } catch (const std::exception& error) {
        problem_ = userMessage(error, PropertyNamesTexts::saveFailed);
        refresh();
        return;
    }
    accept();
}

// Copies the choices into the rows after every change, which lets edits touch only the data and
// leave the widgets to this method.
void PropertyNamesSheet::refresh()
{
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it) {
        const bool included = isIncluded(it.key());
        it->include->setChecked(included);
        if (it->name->text() != propertyName(it.key()))
            it->name->setText(propertyName(it.key())); // keeps the cursor while typing
        // The name of an unticked item stays visible but cannot be edited.
        it->name->setEnabled(included);
    }
    problemLabel_->setText(problem_.value_or(QString()));
    problemLabel_->setVisible(problem_.has_value());
}

// The box --------------------------------------------------------------------------------------

PropertyNamesSettingsView::PropertyNamesSettingsView(QWidget* parent) : SettingsBox(parent)
{
    using namespace PropertyNamesTexts;
    setObjectName(QStringLiteral("propertyNamesSettings"));
    column()->addWidget(settingsText(title, SettingsLook::boxTitleFont(), Tone::primary, this));
    column()->addWidget(settingsCaption(boxCaption, this));
    summary_ = settingsCaption({}, this);
    column()->addWidget(summary_);
    auto* row = new QHBoxLayout;
    change_ = settingsButton(PropertyNamesTexts::change, this);
    change_->setObjectName(QStringLiteral("changePropertyNames"));
    row->addWidget(change_);
    row->addStretch(1);
    column()->addLayout(row);
    connect(change_, &QPushButton::clicked, this, [this] { openSheet(); });
    // Comes last because it ends in refresh(), which writes to the summary label created above.
    reloadFromFile();
}

void PropertyNamesSettingsView::openSheet()
{
    // A second press while the sheet is open does nothing, so two working copies never compete.
    if (sheet_)
        return;
    sheet_ = new PropertyNamesSheet(choices_, window());
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // finished is emitted after saving as well as after cancelling, so one handler covers both. It
    // clears sheet_, which allows the next opening, and rereads the file to pick up what was
    // saved.
    connect(sheet_, &QDialog::finished, this, [this] {
        sheet_ = nullptr;
        reloadFromFile();
    });
    sheet_->open();
}

// Takes both the choices and the unusable flag from the stored settings, so the summary and the
// next sheet start from the same state.
void PropertyNamesSettingsView::reloadFromFile()
{
    choices_ = ObsidianArchive::propertyChoices(ObsidianArchive::loadSettings());
    unusable_ = ObsidianArchive::propertyNamesUnusable(ObsidianArchive::loadSettings());
    refresh();
}

void PropertyNamesSettingsView::refresh()
{
    using namespace PropertyNamesTexts;
    // Checked before counting: when the stored names cannot be used, the warning replaces the
    // number of changes.
    if (unusable_) {
        summary_->setText(PropertyNamesTexts::unusable);
        setTone(summary_, Tone::warning);
        return;
    }
    // Zero changes selects the fixed text, and a higher count goes into the sentence. The tone is
    // set again here because an earlier pass may have left the label in the warning tone.
    const int count = ObsidianArchive::changedPropertyCount(choices_);
    summary_->setText(count > 0 ? changed(count) : unchanged);
    setTone(summary_, Tone::secondary);
}
