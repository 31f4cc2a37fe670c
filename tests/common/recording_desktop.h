#pragma once
// A desktop that does nothing but note which files it was asked to show in
// the file manager. Install it with DesktopServices::setCurrent.

#include "platform/desktop_services.h"

#include <QList>
#include <QUrl>

class RecordingDesktop : public DesktopServices {
public:
    QList<QUrl> revealed;
    ActivityToken beginKeepAwake(const QString&) override { return 1; }
    void endKeepAwake(ActivityToken) override {}
    void setLauncherCount(int) override {}
    void requestAttention() override {}
    void revealInFileManager(const QUrl& file, RevealDone) override { revealed << file; }
};
