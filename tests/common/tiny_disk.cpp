/*
 * Mounts a size-limited tmpfs over the temporary folder and fills it until writes are refused.
 * mounted_ is set only after a successful mount, so the destructor leaves a plain folder alone.
 */
#include "common/tiny_disk.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

TinyDisk::TinyDisk() = default;

TinyDisk::~TinyDisk()
{
    // Detaching works even while files on the disk are open, and it comes before dir_ removes the
    // folder itself.
    if (mounted_)
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

bool TinyDisk::mount(int kib, QString* why)
{
    if (::geteuid() != 0) {
        *why = QStringLiteral("not running as root");
        return false;
    }
    const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0755";
    if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData())
        != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    mounted_ = true;
    return true;
}

void TinyDisk::fill()
{
    const QByteArray filler = QFile::encodeName(dir_.path() + QStringLiteral("/filler"));
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::vector<char> block(4096, 'x');
    // Smaller and smaller writes use up room that a larger block no longer fits into.
    for (std::size_t size : {std::size_t(4096), std::size_t(512), std::size_t(1)}) {
        while (::write(fd, block.data(), size) > 0) {
        }
    }
    ::close(fd);
}
