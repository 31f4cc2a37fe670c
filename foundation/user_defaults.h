#pragma once
// The user defaults: QSettings over a JSON file (~/.config/Orisca/defaults.json)
// so that a bool stays a bool and a text stays a text.

#include <QSettings>

#include <memory>

// The registered JSON settings format.
QSettings::Format jsonSettingsFormat();

// A settings object on the user defaults file. QSettings objects on the
// same file share one cache in this process.
std::unique_ptr<QSettings> openUserDefaults();
