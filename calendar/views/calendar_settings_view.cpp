/*
 * Builds the calendar page once and afterwards redraws it from the two settings objects. The
 * widgets hold no state of their own: a click changes AppSettings or CalendarStoreSettings, and
 * their notifications lead to refresh(), which reads everything again. The page also refreshes
 * when it is shown, since folders on disk can change without a notification.
 */
#include "calendar/views/calendar_settings_view.h"

#include "calendar/calendar_store.h"
#include "calendar/calendar_store_settings.h"
#include "conversion/app_settings.h"
#include "conversion/views/folder_choosers.h"
#include "watch/watch_settings.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace CalendarSettingsTexts {

QString targetTitle(入れる先 先)
{
    return rawValue(先);
}

QString folderLabel(入れる先 先)
{
    return 先 == 入れる先::カレンダー ? QStringLiteral("予定のフォルダ：") : QStringLiteral("リマインダーのフォルダ：");
}

QString chooserMessage(入れる先 先)
{
    return 先 == 入れる先::カレンダー ? QStringLiteral("カレンダーの予定を入れるフォルダを選びます。")
                                      : QStringLiteral("リマインダーを入れるフォルダを選びます。");
}

} // namespace CalendarSettingsTexts

namespace {

// Both forms of access count as granted here, so the button offers withdrawal for either and the
// page shows the same text.
bool isGranted(許可の様子 access)
{
    return access == 許可の様子::全部 || access == 許可の様子::書き込みだけ;
}

// The folder itself when it exists, else its nearest existing parent.
QString existingStart(QString folder)
{
    // Climbs one level at a time: with only /data present, /data/papers/2025 gives /data. The root
    // test ends the loop even if the root is not reported as a folder, because its parent is
    // itself.
    while (!folder.isEmpty() && !QFileInfo(folder).isDir() && folder != QDir::rootPath())
        folder = QFileInfo(folder).absolutePath();
    return folder.isEmpty() ? QDir::homePath() : folder;
}

} // namespace

CalendarSettingsView::CalendarSettingsView(AppSettings& settings, CalendarStoreSettings& store, QWidget* parent)
    : SettingsPage(parent), settings_(settings), store_(store),
      chooser_([](入れる先 先, const QString& start, QWidget* owner) {
          // The stored folder may not exist yet, so the dialog opens at the nearest place that
          // does.
          return ::chooseFolder(existingStart(start), CalendarSettingsTexts::chooserMessage(先),
                                CalendarSettingsTexts::chooserPrompt, true, owner);
      })
{
    using namespace CalendarSettingsTexts;
    setObjectName(QStringLiteral("calendarSettings"));
    // The boxes are parented to the widget that carries the page's column, the one they are laid
    // out in.
    QWidget* content = column()->parentWidget();

    auto* box = new SettingsBox(content);
    box->column()->addWidget(settingsParagraph(title, SettingsLook::boxTitleFont(), Tone::primary, box));
    auto* ask = new SettingsSwitch(CalendarSettingsTexts::askSwitch, box);
    ask_ = ask->box();
    ask_->setObjectName(QStringLiteral("askToAddSchedules"));
    connect(ask_, &QCheckBox::toggled, this, [this](bool on) {
        // Writing only a real difference keeps a switch that merely follows the setting from
        // storing it again.
        if (settings_.予定を聞く.get() != on)
            settings_.予定を聞く = on;
    });
    box->column()->addWidget(ask);
    for (const QString& text : {explainWhat, explainCalendar, explainReminders, explainConsent, explainCheck})
        box->column()->addWidget(settingsCaption(text, box));
    column()->addWidget(box);

    auto* targets = new SettingsBox(content);
    targets->column()->addWidget(settingsText(destinationsTitle, SettingsLook::boxTitleFont(), Tone::primary, targets));
    for (入れる先 先 : 入れる先の全部) {
        // The enum value is the array index: カレンダー is 0 and リマインダー is 1. A further target needs a
        // larger rows_ as well.
        TargetRow& r = rows_[int(先)];
        targets->column()->addWidget(settingsText(targetTitle(先), SettingsLook::subTitleFont(), Tone::primary, targets));
        FolderRow folder = makeFolderRow(folderLabel(先), SettingsLook::monoFont(), targets);
        r.path = folder.path;
        r.change = settingsButton(change, targets);
        r.useDefault = settingsButton(useDefault, targets);
        folder.layout->addWidget(r.change);
        targets->column()->addLayout(folder.layout);
        auto* defaultRow = new QHBoxLayout;
        defaultRow->addStretch(1);
        defaultRow->addWidget(r.useDefault);
        targets->column()->addLayout(defaultRow);
        r.missing = settingsWarning(missingFolder, targets);
        targets->column()->addWidget(r.missing);
        auto* accessRow = new QHBoxLayout;
        accessRow->setSpacing(SettingsLook::rowSpacing);
        // The access text and its button start empty; refresh() fills them in for the current
        // state.
        r.access = settingsParagraph({}, SettingsLook::bodyFont(), Tone::primary, targets);
        r.accessButton = settingsButton({}, targets);
        accessRow->addWidget(r.access, 1);
        accessRow->addWidget(r.accessButton);
        targets->column()->addLayout(accessRow);
        connect(r.change, &QPushButton::clicked, this, [this, 先] { chooseFolder(先); });
        connect(r.useDefault, &QPushButton::clicked, this, [this, 先] { useDefaultFolder(先); });
        connect(r.accessButton, &QPushButton::clicked, this, [this, 先] { toggleAccess(先); });
    }
    column()->addWidget(targets);

    settings_.予定を聞く.subscribe(this, [this](bool) { refresh(); });
    connect(&store_, &CalendarStoreSettings::changed, this, [this] { refresh(); });
    // Runs last because refresh() touches the widgets of both rows, which must all exist by then.
    refresh();
}

void CalendarSettingsView::chooseFolder(入れる先 先)
{
    // Cancelling gives none, which must not reach setFolder(): there it means a return to the
    // default folder.
    if (const std::optional<QString> chosen = chooser_(先, store_.folder(先), this))
        store_.setFolder(先, chosen);
}

void CalendarSettingsView::useDefaultFolder(入れる先 先)
{
    store_.setFolder(先, std::nullopt);
}

void CalendarSettingsView::toggleAccess(入れる先 先)
{
    // The state is read again at the click, so the decision does not depend on what the button
    // last showed. A restriction can be neither lifted nor changed from here.
    const 許可の様子 access = store_.access(先);
    if (access == 許可の様子::制限)
        return;
    if (isGranted(access))
        store_.withdrawAccess(先);
    else
        store_.grantAccess(先);
}

void CalendarSettingsView::showEvent(QShowEvent* event)
{
    SettingsPage::showEvent(event);
    refresh(); // the administrator's policy and the folders may have changed
}

void CalendarSettingsView::refresh()
{
    using namespace CalendarSettingsTexts;
    {
        // Without the blocker, setting the box from the stored value would fire toggled as if the
        // user had clicked.
        const QSignalBlocker quiet(ask_);
        ask_->setChecked(settings_.予定を聞く.get());
    }
    for (入れる先 先 : 入れる先の全部) {
        TargetRow& r = rows_[int(先)];
        const std::optional<QString> chosen = store_.chosenFolder(先);
        r.path->setFullText(abbreviatedPath(store_.folder(先)));
        // A folder the user chose is drawn in the primary tone, the default one in the secondary
        // tone.
        setTone(r.path, chosen ? Tone::primary : Tone::secondary);
        r.useDefault->setVisible(chosen.has_value());
        // Only a chosen folder can be reported missing. The default one may well not exist yet,
        // since defaultCollection() makes it when it is needed.
        r.missing->setVisible(chosen && !QFileInfo(*chosen).isDir());
        const 許可の様子 access = store_.access(先);
        switch (access) {
        case 許可の様子::未定: r.access->setText(accessUndecided); break;
        case 許可の様子::制限: r.access->setText(accessRestricted); break;
        case 許可の様子::拒否: r.access->setText(accessDenied); break;
        case 許可の様子::全部:
        case 許可の様子::書き込みだけ: r.access->setText(accessGranted); break;
        }
        // Under a restriction the button would do nothing, so it is hidden.
        r.accessButton->setVisible(access != 許可の様子::制限);
        r.accessButton->setText(isGranted(access) ? withdraw : grant);
    }
}
