#pragma once
// The desktop around the application: keeping the computer awake during a
// run, the count on the launcher, asking for the user's attention and showing
// a file in the file manager. Models reach them through
// DesktopServices::current(); tests put a double there.
//
// Every service is quiet where the desktop lacks it: with no session bus, or
// no program on it that answers, nothing happens.

#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <functional>
#include <memory>

// What a window says when a file could not be shown in the file manager.
namespace FileManagerTexts {
inline const QString cannotOpenTitle = QStringLiteral("ファイルマネージャを開けません");
inline QString cannotOpen(const QString& file)
{
    return QStringLiteral("ファイルマネージャを開けませんでした。このパソコンでは、フォルダを開くアプリが入っていないか、"
                          "設定されていないようです。\n\nファイルの場所：\n%1")
        .arg(file);
}
} // namespace FileManagerTexts

class ScreenSaverInhibitor;
class LauncherBadge;
class FileManagerReveal;

class DesktopServices {
public:
    // A held keep-awake activity. Never 0, so a model may keep 0 for "none".
    using ActivityToken = quint64;

    virtual ~DesktopServices() = default;

    // Keeps the computer from idling into the screen saver or sleep until
    // endKeepAwake() with the token given here; `reason` is shown by the
    // desktop where it lists what keeps the computer awake.
    virtual ActivityToken beginKeepAwake(const QString& reason) = 0;
    virtual void endKeepAwake(ActivityToken token) = 0;

    // Puts `count` on the application's launcher entry; 0 removes it.
    virtual void setLauncherCount(int count) = 0;

    // Asks for the user's attention when the application is not the active
    // one; does nothing while it is.
    virtual void requestAttention() = 0;

    // Shows a local file selected in the file manager, or at least opens its
    // folder; `done`, when given, is told afterwards whether anything took the
    // request. Other URLs are ignored.
    using RevealDone = std::function<void(bool opened)>;
    virtual void revealInFileManager(const QUrl& file, RevealDone done = {}) = 0;

    // The services in use: the one set last, else a LinuxDesktopServices on
    // the session bus made on first use. Main thread only.
    static DesktopServices& current();
    // Not owned; nullptr returns to the default.
    static void setCurrent(DesktopServices* services);
};

// The freedesktop services over the session bus. Asking for attention needs
// the widget layer: ApplicationDesktopServices (platform/views/) adds it.
class LinuxDesktopServices : public DesktopServices {
public:
    LinuxDesktopServices(); // on the session bus
    ~LinuxDesktopServices() override;

    ActivityToken beginKeepAwake(const QString& reason) override;
    void endKeepAwake(ActivityToken token) override;
    void setLauncherCount(int count) override;
    void requestAttention() override {}
    void revealInFileManager(const QUrl& file, RevealDone done = {}) override;

private:
    std::unique_ptr<ScreenSaverInhibitor> inhibitor_;
    std::unique_ptr<LauncherBadge> badge_;
    std::unique_ptr<FileManagerReveal> reveal_;
};
