#pragma once
// A tiny tmpfs that a test mounts on a temporary folder and fills up, to see
// writers meet a full disk for real. Mounting needs root (CI runs as root);
// elsewhere the test is skipped with the reason.

#include <QString>
#include <QTemporaryDir>

class TinyDisk {
public:
    TinyDisk();
    ~TinyDisk();
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;

    // Mounts a tmpfs of `kib` KiB. False, with the reason in `why`, when it
    // cannot be mounted here.
    bool mount(int kib, QString* why);
    QString path() const { return dir_.path(); }
    // Writes a filler file until the disk refuses more.
    void fill();

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

// QSKIPs the calling test unless a tiny disk could be mounted on `disk`.
#define MOUNT_TINY_DISK_OR_SKIP(disk, kib)                                                          \
    do {                                                                                            \
        QString why_;                                                                               \
        if (!(disk).mount((kib), &why_))                                                            \
            QSKIP(qPrintable(QStringLiteral("no tiny tmpfs to fill (") + why_                       \
                             + QStringLiteral("); run as root to try a real full disk")));          \
    } while (0)
