/*
 * Writes bytes in full at an offset and flushes files and folders, reporting only EIO from a
 * flush.
 */
#include "wordlist/durable.h"

#include "wordlist/opening.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace profile {
namespace {

// Takes over fd and closes it. A failed open (negative fd) counts as 0, and errno is saved before
// close() can change it.
int syncOpened(int fd) {
    if (fd < 0) {
        return 0;
    }
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error == EIO ? EIO : 0;
}

} // namespace

bool writeAllAt(int fd, QByteArrayView bytes, off_t offset) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::pwrite(fd, bytes.data() + done,
                                     static_cast<std::size_t>(bytes.size() - done), offset + done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            // A return of 0 sets no errno, so the caller is given one.
            if (put == 0) {
                errno = EIO;
            }
            return false;
        }
        // After a short write of 4 of 10 bytes, the next round writes 6 at offset + 4.
        done += put;
    }
    return true;
}

int syncPath(const QString& path, int flags) {
    return syncOpened(
        ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags));
}

int syncFolderOf(const QString& path) {
    return syncOpened(openFolderOf(path, O_NONBLOCK));
}

HeldFile::~HeldFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace profile
