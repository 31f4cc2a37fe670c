// The main window's rows: the engine banner, the destination and paper-kind
// pickers with their notes, the options, the progress row and the buttons.

#include "app/drop_area.h"
#include "app/main_window.h"
#include "app/main_window_widgets.h"
#include "archive/git_vault.h"
#include "archive/obsidian_settings.h"
#include "conversion/app_settings.h"
#include "conversion/conversion_view_model.h"
#include "conversion/views/folder_choosers.h"
#include "engine_bridge/engine_errors.h"
#include "widgets/flow_layout.h"
#include "widgets/icons.h"
#include "widgets/or_segmented.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Plain text format makes a path, phase name or message with angle brackets appear literally,
// since QLabel by default guesses whether its text is rich text.
QLabel* captionLabel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setFont(Theme::caption());
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Changes one role in a copy of the widget's palette and sets the copy back, so the other roles
// survive. The colour is then fixed on the widget and does not follow a later theme change;
// restyle has to apply it again.
void colour(QWidget* w, const QColor& c, QPalette::ColorRole role = QPalette::WindowText)
{
    QPalette p = w->palette();
    p.setColor(role, c);
    w->setPalette(p);
}

// Resolves the symbolic colour against the palette passed in, at the moment of the call. This lets
// the functions that choose a hint or a save-mode line stay free of palettes.
QColor colourOf(ColouredText::Colour c, const QPalette& palette)
{
    return c == ColouredText::Colour::brown ? attentionBrown(palette) : secondaryGrey(palette);
}

// The label of the two picker rows: a symbol and a title, 120 wide, trailing.
QWidget* sectionLabel(const QString& symbol, const QString& title, QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setFixedWidth(120);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    h->addStretch(1);
    auto* icon = new QLabel(w);
    // The label holds no pixmap yet. restyle finds it through this property and draws the symbol
    // in the current grey and pixel ratio, so the icon stays blank until restyle has run.
    icon->setProperty("symbol", symbol);
    h->addWidget(icon);
    auto* text = captionLabel(w);
    text->setText(title);
    // Marks the title for restyle, which greys the labels that carry this property.
    text->setProperty("sectionTitle", true);
    h->addWidget(text);
    return w;
}

QPushButton* symbolButton(const QString& symbol, const QString& title, QWidget* parent)
{
    // The title is set here but the icon is not: restyle reads the symbol property and tints the
    // icon with the palette's button text colour.
    auto* b = new QPushButton(title, parent);
    b->setProperty("symbol", symbol);
    b->setAutoDefault(false);
    return b;
}

} // namespace

// Builds the warning strip with fixed orange colours. Its labels carry neither of the properties
// restyle looks for, so a theme change leaves them as they are. The widget is returned without a
// parent, and the caller has to place it in a layout or own it.
QWidget* MainWindow::buildBanner()
{
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("engineBanner"));
    // Without this a plain child widget does not paint its Window colour, and the tint set below
    // would not show.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    // The alpha comes to int(30.6) = 30 of 255, a faint wash that lets the window's background
    // through.
    p.setColor(QPalette::Window, QColor(255, 149, 0, int(0.12 * 255)));
    w->setPalette(p);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(10, 10, 10, 10);
    h->setSpacing(8);
    auto* icon = new QLabel(w);
    icon->setPixmap(Icons::tinted(QStringLiteral("exclamationmark.triangle.fill"), 20, QColor(255, 149, 0)));
    h->addWidget(icon);
    auto* text = captionLabel(w);
    text->setText(MainWindowTexts::engineMissing);
    text->setWordWrap(true);
    h->addWidget(text, 1);
    return w;
}

// Builds the picker row and the vault note below it, and returns them without a parent. The note
// gets no text here; refreshPickers fills it and shows or hides it, so that has to run after
// building.
QWidget* MainWindow::buildDestinationArea()
{
    auto* area = new QWidget;
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(16, 0, 16, 10);
    v->setSpacing(4);
    auto* row = new QWidget(area);
    row->setToolTip(MainWindowTexts::destinationTip);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addWidget(sectionLabel(QStringLiteral("tray.and.arrow.down.fill"), MainWindowTexts::destinationTitle, row));
    // The picker keeps to the model: it reads the destination through the first function and hands
    // a click to chooseDestination through the second. That method may settle on save although
    // archive was clicked, so the shown choice must come from the model and not from the click.
    auto* picker = new OrSegmented<Destination>(
        {Destination::save, Destination::archive},
        {[this] { return model_.destination.get(); }, [this](const Destination& d) { chooseDestination(d); }},
        [](const Destination& d) { return label(d); }, true, row);
    picker->setObjectName(QStringLiteral("destinationPicker"));
    picker->setMaximumWidth(420);
    destinationPicker_ = picker;
    // The closure remembers the picker's full template type, so refreshPickers can refresh it
    // without naming that type. It holds a plain pointer and must not be called once the picker is
    // destroyed.
    refreshDestinationPicker_ = [picker] { picker->refresh(); };
    h->addStretch(1);
    // Stretches of 1, 4 and 1 centre the picker in the space beside the title. Once it reaches its
    // maximum of 420, further width goes to the two sides.
    h->addWidget(picker, 4);
    h->addStretch(1);
    v->addWidget(row);
    vaultNote_ = captionLabel(area);
    vaultNote_->setObjectName(QStringLiteral("vaultNote"));
    vaultNote_->setAlignment(Qt::AlignCenter);
    vaultNote_->setWordWrap(true);
    v->addWidget(vaultNote_);
    return area;
}

// Writing the destination: the vault is asked for when none is set, and a
// Git working tree with unconfirmed push destinations goes to the Git check.
void MainWindow::chooseDestination(Destination value)
{
    // Going back to save needs no vault and no Git check, so it is written at once. Past this
    // point the value is treated as archive.
    if (value == Destination::save) {
        model_.destination = Destination::save;
        return;
    }
    // With a vault already set, the chooser and the Git check are both skipped and the last line
    // switches to archive directly.
    if (!settings_.obsidianVault->has_value()) {
        // If the chooser returns no folder, nothing is stored; the last line then finds no vault
        // and settles on save.
        if (const std::optional<QString> folder = chooseVaultFolder(std::nullopt, this)) {
            const std::optional<QString> root = Git保管庫::findRepositoryRoot(*folder);
            QStringList remotes;
            // Remotes that cannot be read are replaced by a one-entry list holding the marker. The
            // list is then not empty, so a failed read leads to the acknowledgement test below
            // instead of passing for a repository without remotes.
            if (root)
                remotes = Git保管庫::readRemotes(*root).value_or(QStringList{Git保管庫::unreadableMark});
            // A folder outside a repository, a repository without remotes, or one whose remotes
            // are already acknowledged goes straight on to being stored.
            if (root && !remotes.isEmpty() && !Git保管庫::isAcknowledged(*root, remotes, ObsidianArchive::loadSettings())) {
                // The request carries the repository, its remotes and the chosen folder, so the
                // work can continue after the answer. The vault is not stored here, and the
                // destination stays on save in the meantime.
                model_.git確かめ = Git確かめの依頼{Git保管庫::様子{*root, remotes},
                                                  Git確かめの続き{Git確かめの依頼::保管庫にする{
                                                      QUrl::fromLocalFile(*folder), true}}};
                model_.destination = Destination::save;
                return;
            }
            try {
                // setVault comes first because it may throw. The setting is assigned after it
                // succeeds, so a failure leaves the setting without a vault, shows the alert and
                // ends on save.
                ObsidianArchive::setVault(*folder);
                settings_.obsidianVault = *folder;
            } catch (const std::exception& error) {
                model_.alertMessage = userMessage(error, MainWindowTexts::vaultNotSaved);
            }
        }
    }
    // Decided from the setting as it now stands, not from the requested value. This one line
    // covers a vault set earlier, one stored just now, a cancelled chooser and a failed store.
    model_.destination = settings_.obsidianVault->has_value() ? Destination::archive : Destination::save;
}

// Laid out like the destination area, but a click writes the paper kind straight to the model, as
// no choice here needs a check. The hint stays empty until refreshPickers runs.
QWidget* MainWindow::buildPaperArea()
{
    auto* area = new QWidget;
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(16, 0, 16, 10);
    v->setSpacing(4);
    auto* row = new QWidget(area);
    row->setToolTip(MainWindowTexts::paperTip);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addWidget(sectionLabel(QStringLiteral("doc.text.fill"), MainWindowTexts::paperTitle, row));
    auto* picker = new OrSegmented<PaperMode>(
        {PaperMode::doc, PaperMode::receipt, PaperMode::card, PaperMode::book},
        {[this] { return model_.paperMode.get(); }, [this](const PaperMode& m) { model_.paperMode = m; }},
        [](const PaperMode& m) { return label(m); }, true, row);
    picker->setObjectName(QStringLiteral("paperPicker"));
    picker->setMaximumWidth(420);
    paperPicker_ = picker;
    refreshPaperPicker_ = [picker] { picker->refresh(); };
    // Lets refreshPickers hide the marked segment while the paper kind has no effect. The
    // comparison skips the setter when nothing changes, as refreshes may come often.
    paperShowsSelection_ = [picker](bool shows) {
        if (picker->showsSelection() != shows)
            picker->setShowsSelection(shows);
    };
    h->addStretch(1);
    h->addWidget(picker, 4);
    h->addStretch(1);
    v->addWidget(row);
    paperHint_ = captionLabel(area);
    paperHint_->setObjectName(QStringLiteral("paperHint"));
    paperHint_->setAlignment(Qt::AlignCenter);
    paperHint_->setWordWrap(true);
    v->addWidget(paperHint_);
    return area;
}

QWidget* MainWindow::buildBottomArea()
{
    auto* area = new QWidget;
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(16, 12, 16, 12);
    v->setSpacing(10);

    // The options wrap onto a second line when the window is narrow.
    auto* optionsBlock = new QWidget(area);
    optionsBlock->setObjectName(QStringLiteral("options"));
    auto* options = new 折り返す並び(optionsBlock, 12, 6);
    txtBox_ = new QCheckBox(MainWindowTexts::writeTxt, area);
    txtBox_->setObjectName(QStringLiteral("writeTxt"));
    // Writes to the model when the value really differs, so a toggle that merely mirrors the model
    // does not set it again.
    connect(txtBox_, &QCheckBox::toggled, this, [this](bool on) {
        if (model_.writeTxt.get() != on)
            model_.writeTxt = on;
    });
    redactionBox_ = new QCheckBox(MainWindowTexts::redaction, area);
    redactionBox_->setObjectName(QStringLiteral("redactionMode"));
    connect(redactionBox_, &QCheckBox::toggled, this, [this](bool on) {
        if (model_.redactionMode.get() != on)
            model_.redactionMode = on;
    });
    saveModeLine_ = captionLabel(area);
    saveModeLine_->setObjectName(QStringLiteral("saveModeLine"));
    options->addWidget(txtBox_);
    options->addWidget(redactionBox_);
    options->addWidget(saveModeLine_);
    v->addWidget(optionsBlock);

    progressRow_ = new QWidget(area);
    progressRow_->setObjectName(QStringLiteral("progressRow"));
    auto* p = new QHBoxLayout(progressRow_);
    p->setContentsMargins(0, 0, 0, 0);
    p->setSpacing(12);
    phaseText_ = captionLabel(progressRow_);
    phaseText_->setObjectName(QStringLiteral("phaseLabel"));
    // The Ignored policy drops the text's width from the layout's demands. A long phase name is
    // cut off instead of widening the window, and the stretch of 1 gives it the space left over.
    phaseText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    p->addWidget(phaseText_, 1);
    progressBar_ = new QProgressBar(progressRow_);
    progressBar_->setFixedWidth(120);
    progressBar_->setTextVisible(false);
    p->addWidget(progressBar_);
    progressText_ = captionLabel(progressRow_);
    progressText_->setObjectName(QStringLiteral("progressText"));
    // Fixed keeps the counter at the width of its text, so the phase label beside it gives way
    // first.
    progressText_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    p->addWidget(progressText_);
    v->addWidget(progressRow_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    historyButton_ = symbolButton(QStringLiteral("chart.line.uptrend.xyaxis"), MainWindowTexts::history, area);
    historyButton_->setObjectName(QStringLiteral("historyButton"));
    // The click just raises a flag in the model. refreshButtons enables the button when presents
    // reports true for that same flag.
    connect(historyButton_, &QPushButton::clicked, this, [this] { model_.showHistory = true; });
    dictionaryButton_ = symbolButton(QStringLiteral("book.closed"), MainWindowTexts::dictionary, area);
    dictionaryButton_->setObjectName(QStringLiteral("dictionaryButton"));
    connect(dictionaryButton_, &QPushButton::clicked, this, [this] { model_.showDictionary = true; });
    cancelOrClear_ = new QPushButton(area);
    cancelOrClear_->setObjectName(QStringLiteral("cancelOrClear"));
    cancelOrClear_->setAutoDefault(false);
    cancelOrClear_->setMinimumHeight(36);
    // The run state is read at the time of the click, by the same test refreshButtons uses for the
    // caption: cancel during a run, clear otherwise.
    connect(cancelOrClear_, &QPushButton::clicked, this, [this] {
        if (model_.isRunning.get())
            model_.cancelRun();
        else
            model_.clearJobs();
    });
    startButton_ = new QPushButton(area);
    startButton_->setObjectName(QStringLiteral("startButton"));
    startButton_->setAutoDefault(false);
    // Its own font: a style sheet (set in restyle) takes the application's
    // font instead of the window's once the palette changes.
    startButton_->setFont(Theme::body());
    startButton_->setMinimumHeight(36);
    startButton_->setMinimumWidth(110);
    startButton_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // No condition is tested here; refreshButtons decides when the button can be clicked.
    connect(startButton_, &QPushButton::clicked, this, [this] { model_.startRun(); });
    buttons->addWidget(historyButton_);
    buttons->addWidget(dictionaryButton_);
    buttons->addStretch(1);
    buttons->addWidget(cancelOrClear_);
    buttons->addWidget(startButton_);
    v->addLayout(buttons);
    return area;
}

// Brings both picker rows in line with the model and settings. Both areas must have been built,
// because their widgets and closures are used without a null check.
void MainWindow::refreshPickers()
{
    const bool running = model_.isRunning.get();
    const bool redaction = model_.redactionMode.get();
    const Destination destination = model_.destination.get();
    if (refreshDestinationPicker_)
        refreshDestinationPicker_();
    // The destination is locked during a run and also in redaction mode.
    destinationPicker_->setEnabled(!running && !redaction);
    if (destination == Destination::archive) {
        const std::optional<QString> vault = settings_.obsidianVault.get();
        vaultNote_->setText(MainWindowTexts::vaultNote + (vault ? abbreviatedPath(*vault) : MainWindowTexts::vaultUnset));
        vaultNote_->show();
    } else {
        vaultNote_->hide();
    }

    const bool matters = paperModeMatters(model_);
    // The paper kind stays stored in the model while its selection is hidden, so the earlier
    // choice reappears when it matters again.
    paperShowsSelection_(matters);
    refreshPaperPicker_();
    paperPicker_->setEnabled(!running && !redaction && matters);
    const auto hint = ::paperHint(matters, destination, model_.paperMode.get(), settings_.saveMode.get());
    // Without a hint the label is hidden and keeps its old text, which is replaced before it is
    // next shown.
    paperHint_->setVisible(hint.has_value());
    if (hint) {
        paperHint_->setText(hint->text);
        colour(paperHint_, colourOf(hint->colour, palette()));
    }
}

void MainWindow::refreshOptions()
{
    const bool running = model_.isRunning.get();
    const bool archive = model_.destination.get() == Destination::archive;
    {
        // setChecked would emit toggled and run the handler that writes to the model. The blocker
        // silences that, and the braces end it before the next widget is touched.
        const QSignalBlocker block(txtBox_);
        txtBox_->setChecked(model_.writeTxt.get());
    }
    // A disabled box still shows the stored choice; switching to archive or redaction greys it out
    // without clearing it.
    txtBox_->setEnabled(!running && !model_.redactionMode.get() && !archive);
    {
        const QSignalBlocker block(redactionBox_);
        redactionBox_->setChecked(model_.redactionMode.get());
    }
    // Redaction runs need the review window; without one the switch stays off.
    const bool reviewable = presents(&model_.redactionSession) || bool(redactionSessionChanged);
    redactionBox_->setEnabled(!running && reviewable);
    redactionBox_->setToolTip(archive ? MainWindowTexts::redactionTipArchive : MainWindowTexts::redactionTipSave);
    // The text, tooltip and colour below are set even while the line is hidden, so it is current
    // when the destination returns to save.
    saveModeLine_->setVisible(!archive);
    const SaveModeLine line = ::saveModeLine(settings_.saveMode.get());
    saveModeLine_->setText(line.text.text);
    saveModeLine_->setToolTip(line.tooltip);
    colour(saveModeLine_, colourOf(line.text.colour, palette()));
}

void MainWindow::refreshProgress()
{
    progressRow_->setVisible(model_.isRunning.get());
    const QString phase = model_.phaseLabel.get();
    phaseText_->setText(phase);
    const ProgressDisplay d =
        progressDisplay(model_.completed.get(), model_.total.get(), model_.fraction.get(), model_.etaText.get());
    // The range has to be set before the value, because QProgressBar ignores a value outside its
    // current range. Going from a maximum of 1 to 1000, a value of 420 set first would be lost.
    progressBar_->setRange(0, d.maximum);
    progressBar_->setValue(d.value);
    progressText_->setText(d.text);
}

// Derives captions, visibility and enabled states from the model. The cancel or clear button has
// three cases: cancel during a run, clear when idle with jobs in the list, and hidden when idle
// with an empty list.
void MainWindow::refreshButtons()
{
    const bool running = model_.isRunning.get();
    if (running) {
        cancelOrClear_->setText(MainWindowTexts::cancel);
        cancelOrClear_->show();
    } else if (!model_.jobs->isEmpty()) {
        cancelOrClear_->setText(MainWindowTexts::clear);
        cancelOrClear_->show();
    } else {
        cancelOrClear_->hide();
    }
    historyButton_->setEnabled(presents(&model_.showHistory));
    dictionaryButton_->setEnabled(presents(&model_.showDictionary));
    startButton_->setText(model_.runButtonTitle());
    const bool untitled = model_.hasUntitledPhotoJob();
    // Starting takes all four: no run in progress, a runnable job, an available engine and no
    // photo job lacking its name. The tooltip below explains the last of these alone.
    startButton_->setEnabled(!running && model_.hasRunnableJobs() && model_.engineAvailable && !untitled);
    startButton_->setToolTip(untitled ? MainWindowTexts::untitledPhotoTip : QString());
    // While a name field has the focus, Return belongs to it.
    const bool returnStarts = !model_.focusedRenameJobID->has_value();
    returnShortcut_->setEnabled(returnStarts);
    enterShortcut_->setEnabled(returnStarts);
}

// Applies again what was fixed from an earlier palette or pixel ratio: tinted icons, label colours
// and the start button's style sheet. It has to run after the widgets are built and after the
// theme changes.
void MainWindow::restyle()
{
    const QPalette pal = palette();
    for (QLabel* l : findChildren<QLabel*>()) {
        // An unset property reads as null, so labels without a symbol, the banner's among them,
        // keep their pixmap.
        if (!l->property("symbol").isNull())
            l->setPixmap(Icons::tinted(l->property("symbol").toString(), 20, secondaryGrey(pal), devicePixelRatioF()));
        if (l->property("sectionTitle").toBool())
            colour(l, secondaryGrey(pal));
    }
    for (QPushButton* b : findChildren<QPushButton*>())
        if (!b->property("symbol").isNull())
            b->setIcon(QIcon(Icons::tinted(b->property("symbol").toString(), 20, pal.color(QPalette::ButtonText),
                                           devicePixelRatioF())));
    // This check and those below let restyle run before the rows exist. progressText_ needs no
    // check of its own, as buildBottomArea creates both labels.
    if (phaseText_) {
        colour(phaseText_, secondaryGrey(pal));
        colour(progressText_, secondaryGrey(pal));
    }
    if (startButton_) {
        // The prominent button: filled with the accent colour; disabled
        // ("変換しました", "実行中…"), grey and dimmed.
        startButton_->setStyleSheet(
            QStringLiteral("QPushButton#startButton { background: %1; color: %2; border-radius: 6px; padding: 6px 18px; }"
                           "QPushButton#startButton:disabled { background: %3; color: %4; }")
                .arg(Theme::accent(pal).name(), pal.color(QPalette::HighlightedText).name(),
                     Theme::disabledProminentFill(pal).name(), Theme::disabledProminentText(pal).name()));
    }
    // The hint's colour depends on the palette too, and refreshPickers sets it. The destination
    // area must exist by the time the hint does, since that method uses both.
    if (paperHint_)
        refreshPickers();
    if (saveModeLine_)
        refreshOptions();
}
