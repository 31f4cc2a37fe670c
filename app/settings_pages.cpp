// The pages of the settings window, from the subsystems that own them.

#include "app/settings_window.h"
#include "archive/views/obsidian_settings_view.h"
#include "calendar/calendar_store_settings.h"
#include "calendar/views/calendar_settings_view.h"
#include "conversion/app_settings.h"
#include "conversion/views/save_settings_view.h"
#include "watch/views/watch_settings_view.h"

// Tabs appear in the order of these calls: saving, calendar, Obsidian. Each page is created
// without a parent and is taken over by the tab widget when it is added.
void addSettingsPages(SettingsWindow& window, AppSettings& settings)
{
    auto* save = new SaveSettingsView(settings);
    // The watch settings get no tab of their own; they are sections inside the saving and Obsidian
    // pages.
    save->addSection(new WatchConvertSettingsView(settings));
    window.addPage(save, QStringLiteral("folder"), SaveSettingsTexts::tabTitle);
    window.addPage(new CalendarSettingsView(settings, CalendarStoreSettings::shared()),
                   QStringLiteral("calendar"), CalendarSettingsTexts::tabTitle);
    auto* obsidian = new ObsidianSettingsView(settings);
    obsidian->setWatchSection(new WatchFolderSettingsView(settings));
    window.addPage(obsidian, QStringLiteral("books.vertical"), ObsidianSettingsTexts::tabTitle);
}
