#pragma once
// Feedback mail: a fixed questionnaire and a short description of the
// environment (versions, machine model, save settings, dictionary switch,
// whether the engine is present), addressed to the support address. It never
// holds document contents, file names, paths or dictionary entries. Nothing
// is sent by the application: the text goes either into the user's mail
// program as an unsent message (a mailto: link) or, field by field, onto the
// clipboard for a mail page in the browser.

#include "engine_bridge/save_options.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace FeedbackReport {

// Captured when the feedback window opens.
struct Environment {
    QString appVersion;  // the application's version as built (not validated)
    QString buildDetail; // the build stamp; may be empty
    QString osVersion;   // the system's name and version
    QString model;       // hardwareModel()
    SaveMode saveMode = SaveMode::newFile;
    bool hasBackupFolder = false;
    bool dictionaryEnabled = false;
    bool engineAvailable = false;

    bool operator==(const Environment&) const = default;
};

enum class Field { recipient, subject, body };
inline const QList<Field> allFields{Field::recipient, Field::subject, Field::body};
QString title(Field field); // "宛先", "件名", "本文"

// The support address (a build-time setting).
QString supportAddress();

// The environment now: the settings (AppSettings::shared()) read on the main
// thread, the system, the machine and the engine's presence looked up on the
// file work pool. Started on the main thread.
QCoro::Task<Environment> environmentLater();

// "major.minor", or "major.minor.patch" when patch is not 0.
QString osVersionText(int major, int minor, int patch);
// The running system for the report: its pretty name and the kernel version.
QString currentOsVersion();

QString mailSubject(const Environment& env);
QStringList mailBodyLines(const Environment& env);
QString mailBody(const Environment& env); // the lines joined by "\n", none after the last
QString fieldValue(Field field, const Environment& env);

// Percent-encodes every code point except Unicode letters, marks and numbers
// (kana and kanji stay as they are) and "-", ".", "_", "~"; the others become
// their UTF-8 bytes as "%XX". None for text that is not valid UTF-16.
std::optional<QString> mailEncoded(const QString& text);

// "mailto:<address>?subject=<encoded>&body=<encoded>", when it encodes and
// parses.
std::optional<QUrl> mailtoURL(const Environment& env);

// Where the desktop keeps its default applications: the mimeapps.list
// folders of the XDG base directories, most important first, and the folders
// of desktop entries.
struct MailHandlerPlaces {
    QStringList listFiles;        // mimeapps.list files, most important first
    QStringList applicationDirs;  // folders holding *.desktop files
    static MailHandlerPlaces fromEnvironment();
};

// The desktop entry that opens mailto: links, as the given places say
// (default applications first, then added associations, then any entry that
// declares the scheme); empty when there is none.
QString mailHandlerIn(const MailHandlerPlaces& places);

// Whether some program on this desktop opens mailto: links: `xdg-mime query
// default x-scheme-handler/mailto` where xdg-mime is installed, else the lists
// themselves.
bool desktopHasMailHandler();

// Hands the mailto: link to the desktop's mail program. False, without
// opening anything, when there is no link or no program for such links (a
// link nothing handles is not a message written); else whether the desktop
// accepted it. Started on the main thread; the look for the mail program
// (which may wait seconds for xdg-mime) runs on the file work pool.
QCoro::Task<bool> openInMailApp(Environment env);

} // namespace FeedbackReport
