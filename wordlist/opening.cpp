/*
 * Opens files and folders with open(2) itself, leaving the caller a descriptor to close or an
 * errno to judge by.
 */
#include "wordlist/opening.h"

#include "wordlist/waits.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <thread>

namespace profile {

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

int openFolderOf(const QString& path, int flags) {
    return ::open(nativePath(QFileInfo(path).absolutePath()).constData(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
}

int openBreakingLeases(const QByteArray& path, int flags, QDeadlineTimer deadline) {
    for (;;) {
        const int fd = ::open(path.constData(), flags | O_NONBLOCK | O_CLOEXEC);
        // The deadline is checked after the open, so an expired one still gets one try;
        // EWOULDBLOCK left at the end becomes TimedOut in a save.
        if (fd >= 0 || errno != EWOULDBLOCK || deadline.hasExpired()) {
            return fd;
        }
        std::this_thread::sleep_for(waits::kPause);
    }
}

} // namespace profile
