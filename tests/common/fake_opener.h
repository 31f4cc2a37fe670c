#pragma once
// A desktop with no file manager on the bus, so that showing a file falls to
// the folder handler: xdg-open as found on PATH. While one lives, PATH holds
// only a folder of its own, with no xdg-open, one that fails or one that
// notes the folder it was given and succeeds.

#include "common/recording_desktop.h"

#include "platform/file_manager_reveal.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class OpenerDesktop : public RecordingDesktop {
public:
    enum class Opener { none, failing, working };

    explicit OpenerDesktop(Opener opener);
    ~OpenerDesktop() override;

    void revealInFileManager(const QUrl& file, RevealDone done) override;

    // The folders the working opener was given, in order.
    QStringList openedFolders() const;

private:
    QTemporaryDir dir_;
    QByteArray savedPath_;
    std::unique_ptr<FileManagerReveal> reveal_;
};
