#include "wordlist/reading.h"

#include "wordlist/access.h"
#include "wordlist/askserver.h"
#include "wordlist/opening.h"
#include "wordlist/profile.h"
#include "wordlist/turn.h"
#include "wordlist/waits.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace profile {
namespace {

// An NFS client may go on opening the file that a name stood for before another computer
// replaced it (then reading it fails with ESTALE, or it has no links left), until it asks the
// server about the folder again, as opening the folder makes it do.
void askFolderAgain(const QString& path) {
    const int fd = openFolderOf(path);
    if (fd >= 0) {
        ::close(fd);
    }
}

// Whether path, looked up again once the folder was asked about, leads to the file opened
// with `opened` as its status. An NFS client can open the file through a name it cached, after
// another computer's save replaced the file and while the old one is not yet gone on the
// server (it then has its links still); it was seen under load, two mounts saving in turn.
bool nameLeadsTo(const QString& path, const struct stat& opened, ReadFor purpose) {
    askFolderAgain(path);
    struct stat named {};
    const int followLinks = purpose == ReadFor::Reading ? 0 : AT_SYMLINK_NOFOLLOW;
    return ::fstatat(AT_FDCWD, nativePath(path).constData(), &named, followLinks) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// The rest of an open file, from where it stands; false with errno set when a read fails.
// `onDisk`: the file is on a disk of this computer's own, where a read returns less than it
// was asked for only at the file's end; elsewhere (FUSE may) only a read that returns nothing
// shows the end.
bool readAll(int fd, qint64 expectedSize, QByteArray& bytes, bool onDisk) {
    // One byte more than the file held when it was opened, to see that it ends there; made
    // at that size, as resize() would give it room to grow by half again.
    bytes = QByteArray(std::min(expectedSize, kMaxListSize) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > kMaxListSize) {
                errno = EFBIG;
                return false;
            }
            bytes.resize(std::min(2 * bytes.size(), kMaxListSize + 1)); // it grew meanwhile
        }
        const qsizetype asked = bytes.size() - filled;
        const ssize_t got = ::read(fd, bytes.data() + filled, static_cast<std::size_t>(asked));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        filled += got;
        if (got == 0 || (onDisk && got < asked)) {
            bytes.truncate(filled);
            return true;
        }
    }
}

// Whether the folder of path is on a FUSE mount, where this mount's view of it (the list,
// its lock) may lag behind the server's for a moment.
bool folderIsFuse(const QString& path) {
    const int fd = openFolderOf(path);
    if (fd < 0) {
        return false;
    }
    const bool fuse = fileSystemOf(fd) == FileSystem::Fuse;
    ::close(fd);
    return fuse;
}

// readList's attempts; a list that an open held as it was replaced is kept in replaced.
ReadList readListTrying(const QString& path, QDeadlineTimer deadline, ReadFor purpose,
                        std::optional<ReadList>& replaced) {
    const int noFollow = purpose != ReadFor::Reading ? O_NOFOLLOW : 0;
    ReadList result;
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0) {
            if (deadline.hasExpired()) {
                return result;
            }
            std::this_thread::sleep_for(waits::kPause);
            askFolderAgain(path); // the list may have been replaced on another computer
        }
        result = ReadList{};
        const QByteArray name = nativePath(path);
        int fd = -1;
        if (purpose == ReadFor::Saving) {
            fd = openBreakingLeases(name, O_RDWR | noFollow, deadline);
            result.openedForWriting = fd >= 0;
        }
        // Refused for writing (or a directory, a link), the list is read as any reading reads
        // it, and the save asks on its own whether it may write it.
        if (fd < 0 && (purpose != ReadFor::Saving || (errno != ENOENT && errno != ESTALE))) {
            fd = openBreakingLeases(name, O_RDONLY | noFollow, deadline);
        }
        if (fd < 0) {
            result.error = errno;
            if (result.error == ESTALE) {
                continue;
            }
            // Missing indeed, unless a save is running on another computer: SMB replaces a file
            // by removing it first. A refusal the mode bits do not explain is looked at again
            // whatever the lock says: smbnetfs closes the other save's file on the server only
            // later, after that save has ended.
            // Through FUSE, this mount may not see the other's lock yet either.
            const bool mayBeSaving = (result.error == EACCES && !refusalIsThePermissions(path)) ||
                                     (purpose == ReadFor::Reading && result.error == ENOENT &&
                                      (Turn::saveInProgress(path) || folderIsFuse(path)));
            if (mayBeSaving && !deadline.hasExpired()) {
                continue;
            }
            result.state = result.error == ENOENT  ? ReadList::State::Missing
                           : result.error == ELOOP ? ReadList::State::NotRegular
                                                   : ReadList::State::Failed;
            return result;
        }
        const auto closeFile = [fd] {
            ::close(fd);
        };
        if (::fstat(fd, &result.status) != 0) {
            result.error = errno;
            closeFile();
            if (result.error == ESTALE) {
                continue;
            }
            return result;
        }
        if (!S_ISREG(result.status.st_mode)) {
            closeFile();
            result.state = ReadList::State::NotRegular;
            return result;
        }
        const FileSystem listOn = fileSystemOf(fd, result.status.st_dev);
        result.on = listOn;
        const bool replacedAsOpened =
            result.status.st_nlink == 0 ||
            (listOn == FileSystem::Nfs && !nameLeadsTo(path, result.status, purpose));
        if (replacedAsOpened || !askServer(fd, listOn)) {
            // Replaced as it was opened: on NFS a cached name can lead to the old file for a
            // while after another computer's save. Its name is asked again.
            result.error = replacedAsOpened ? ESTALE : errno;
            if (purpose == ReadFor::Reading && replacedAsOpened && !replaced &&
                result.status.st_size <= kMaxListSize) {
                ReadList held = result;
                if (readAll(fd, held.status.st_size, held.bytes, listOn == FileSystem::Disk)) {
                    held.identity = Identity::of(held.status);
                    held.state = ReadList::State::Present;
                    held.error = 0;
                    replaced = std::move(held);
                }
            }
            closeFile();
            if (result.error == ESTALE) {
                continue;
            }
            return result;
        }
        if (result.status.st_size > kMaxListSize) {
            closeFile();
            result.state = ReadList::State::TooLarge;
            return result;
        }
        if (purpose == ReadFor::Saving) {
            Turn::waitForInPlaceSaves(fd, listOn, deadline);
        }
        const bool read =
            readAll(fd, result.status.st_size, result.bytes, listOn == FileSystem::Disk);
        result.error = read ? 0 : errno;
        closeFile();
        if (!read) {
            if (result.error == ESTALE) {
                continue; // on NFS, a file another computer replaced
            }
            result.state =
                result.error == EFBIG ? ReadList::State::TooLarge : ReadList::State::Failed;
            return result;
        }
        result.identity = Identity::of(result.status);
        result.state = ReadList::State::Present;
        return result;
    }
}

} // namespace

ReadList readList(const QString& path, QDeadlineTimer deadline, ReadFor purpose) {
    std::optional<ReadList> replaced;
    ReadList result = readListTrying(path, deadline, purpose, replaced);
    // Its name since gone or refused for the whole bound (a FUSE mount that lost the name
    // during that save), the list it had open is still one whole list: the one before it.
    if (replaced &&
        (result.state == ReadList::State::Missing || result.state == ReadList::State::Failed)) {
        return *std::move(replaced);
    }
    return result;
}

ListReading::ListReading(const QString& path) {
    ReadList list = readList(path, QDeadlineTimer(waits::kReadBound), ReadFor::Reading);
    switch (list.state) {
    case ReadList::State::Present:
        text_ = ProfileText(std::move(list.bytes));
        outcome_ = Outcome::Read;
        break;
    case ReadList::State::Missing:
    case ReadList::State::NotRegular:
    case ReadList::State::TooLarge:
        outcome_ = Outcome::NoList;
        break;
    case ReadList::State::Failed:
        outcome_ = Outcome::Unreadable;
        error_ = list.error;
        break;
    }
}

std::optional<QString> ListReading::entry(QStringView section, QStringView key) const {
    return text_.entry(section, key);
}

std::vector<std::optional<QString>> ListReading::entries(QStringView section,
                                                         const QStringList& keys) const {
    return text_.entries(section, keys);
}

std::optional<QString> readEntry(const QString& path, QStringView section, QStringView key) {
    return ListReading(path).entry(section, key);
}

} // namespace profile
