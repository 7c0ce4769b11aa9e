#include "wordlist/turn.h"

#include "wordlist/askserver.h"
#include "wordlist/waits.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace profile {
namespace {

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

// What a lock file holds: who made it, unique to one save.
QByteArray makeToken() {
    return QSysInfo::machineHostName().toUtf8() + ' ' + QByteArray::number(::getpid()) + ' ' +
           QByteArray::number(QRandomGenerator::system()->generate64(), 16);
}

// The computer a lock names: its token starts with the host name (makeToken).
QString holderOf(const QByteArray& token) {
    const qsizetype space = token.indexOf(' ');
    return space > 0 ? QString::fromUtf8(token.first(space)) : QString();
}

struct LockContent {
    enum class State { Read, Gone, NotAFile, Unreadable } state = State::Gone;
    QByteArray token;
};

// Read from the server: a cached copy of our own token would hide that another save took the
// lock over. Never follows a link, and waits for nothing past the deadline.
LockContent readLock(const QString& lockPath, QDeadlineTimer deadline) {
    const int fd = openBreakingLeases(nativePath(lockPath), O_RDONLY | O_NOFOLLOW, deadline);
    if (fd < 0) {
        return {errno == ENOENT  ? LockContent::State::Gone
                : errno == ELOOP ? LockContent::State::NotAFile
                                 : LockContent::State::Unreadable,
                {}};
    }
    LockContent content;
    struct stat status {};
    const bool known = ::fstat(fd, &status) == 0;
    if (known && !S_ISREG(status.st_mode)) {
        content.state = LockContent::State::NotAFile;
    } else if (!known || !askServer(fd)) {
        content.state = LockContent::State::Unreadable;
    } else {
        content.token.resize(256);
        const ssize_t got = ::read(fd, content.token.data(), 256);
        content.token.truncate(got > 0 ? got : 0);
        content.state = got >= 0 ? LockContent::State::Read : LockContent::State::Unreadable;
    }
    ::close(fd);
    return content;
}

// Tells a lock that was left behind from one that is held: the same content for a while, by
// this computer's own clock, since another computer's clock may differ.
class StaleWatch {
public:
    bool isStale(const QByteArray& content) {
        if (!timer_.isValid() || content != seen_) {
            seen_ = content;
            timer_.start();
            return false;
        }
        return timer_.elapsed() >= waits::kStaleLockAfter.count();
    }
    void reset() { timer_.invalidate(); }

private:
    QByteArray seen_;
    QElapsedTimer timer_;
};

// Through smbnetfs a file closed a moment ago may still be open on the server (FUSE sends
// the close later), and Samba then refuses to remove it; so removing is tried until the
// deadline. 0, or the errno that stayed.
int removeLock(const QByteArray& path, QDeadlineTimer deadline) {
    for (;;) {
        if (::unlink(path.constData()) == 0 || errno == ENOENT) {
            return 0;
        }
        const int error = errno;
        if (error == EPERM || deadline.hasExpired()) {
            return error;
        }
        std::this_thread::sleep_for(waits::kPause);
    }
}

// A POSIX lock on NFS goes to the server, and blocks for the whole grace period after the
// server restarts (a minute by default), F_OFD_SETLK or not; there the turns rest on the lock
// file alone, and a save checks before its rename that the list is the one it read.
bool setLock(int fd, short type) {
    if (fileSystemOf(fd) == FileSystem::Nfs) {
        errno = ENOLCK;
        return false;
    }
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

bool isBusy(int error) {
    return error == EAGAIN || error == EACCES || error == EINTR;
}

} // namespace

// Read, since asking umask() would change it for a moment.
mode_t newFileMode() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) {
                    return 0666 & ~static_cast<mode_t>(mask);
                }
            }
        }
    }
    return 0644;
}

WriteStatus statusOfSystemError(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return WriteStatus::NoPermission;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return WriteStatus::DiskFull;
    case ETIMEDOUT:
        return WriteStatus::TimedOut;
    default:
        return WriteStatus::CannotWrite;
    }
}

Turn::Turn(const QString& target, QDeadlineTimer deadline)
    : target_(target)
    , lockPath_(target + QStringLiteral(".lock"))
    , token_(makeToken())
    , deadline_(deadline) {
    const QByteArray lock = nativePath(lockPath_);
    const auto fail = [this](WriteStatus status, int error, const QString& file) {
        problem_ = {status, error, file};
    };
    StaleWatch watch;
    for (;;) {
        const int fd =
            ::open(lock.constData(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd >= 0) {
            struct stat status {};
            if (::fstat(fd, &status) == 0) {
                lockTime_ = status.st_mtim;
            }
            // Readable by every user whatever the umask, so that their saves can watch it (a
            // change of mode is a round trip on a share: only where the umask took some away).
            if ((newFileMode() & 0644) != 0644) {
                (void)::fchmod(fd, 0644);
            }
            const bool written = ::write(fd, token_.constData(),
                                         static_cast<std::size_t>(token_.size())) == token_.size();
            const int error = errno;
            ::close(fd);
            if (!written) {
                removeLock(lock, deadline);
                fail(statusOfSystemError(error), error, lockPath_);
                return;
            }
            kind_ = Kind::LockFile;
            return;
        }
        const int error = errno;
        if (error != EEXIST) {
            if (error == EACCES || error == EPERM || error == EROFS) {
                lockList();
            } else {
                fail(statusOfSystemError(error), error, lockPath_);
            }
            return;
        }
        const LockContent held = readLock(lockPath_, deadline);
        if (held.state == LockContent::State::NotAFile) {
            fail(WriteStatus::LockNotAFile, 0, lockPath_);
            return;
        }
        if (held.state == LockContent::State::Read && watch.isStale(held.token)) {
            const int removeError = removeLock(lock, deadline);
            if (removeError != 0) {
                // Another user's lock in a folder that lets only its owner remove it: saving
                // without a turn could lose that user's words, so the save stops here.
                fail(WriteStatus::ListBusy, removeError, lockPath_);
                problem_.holder = holderOf(held.token);
                return;
            }
            watch.reset();
            continue;
        }
        if (deadline.hasExpired()) {
            fail(WriteStatus::ListBusy, 0, lockPath_);
            problem_.holder = holderOf(held.token);
            return;
        }
        std::this_thread::sleep_for(waits::kPause);
    }
}

void Turn::lockList() {
    listFd_ = openBreakingLeases(nativePath(target_), O_RDWR | O_NOFOLLOW, deadline_);
    if (listFd_ < 0) {
        // Neither the folder nor the list may be written (or there is no list to write).
        const int error = errno;
        problem_ = {error == ENOENT ? WriteStatus::NoPermission : statusOfSystemError(error), error,
                    error == ENOENT ? QFileInfo(target_).absolutePath() : target_};
        return;
    }
    StaleWatch lockFileWatch;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (setLock(listFd_, F_WRLCK)) {
            // A save that replaces the list (by a user who may write the folder) shows by its
            // lock file; let it finish.
            const LockContent held = readLock(lockPath_, deadline_);
            if (held.state != LockContent::State::Read || lockFileWatch.isStale(held.token)) {
                kind_ = Kind::OnList;
                return;
            }
            (void)setLock(listFd_, F_UNLCK);
        } else if (!isBusy(errno) || waited.elapsed() >= waits::kStaleLockAfter.count()) {
            kind_ = Kind::OnList; // no such locks here, or a holder that hangs: go ahead
            return;
        }
        if (deadline_.hasExpired()) {
            problem_ = {WriteStatus::ListBusy, 0, target_};
            return;
        }
        std::this_thread::sleep_for(waits::kPause);
    }
}

Turn::~Turn() {
    // Its own bound: the save's may be spent, and a lock left behind costs the next save a
    // second.
    const QDeadlineTimer bound(waits::kStaleLockAfter);
    if (kind_ == Kind::LockFile && isOurs(bound)) {
        removeLock(nativePath(lockPath_), bound);
    }
    if (listFd_ >= 0) {
        ::close(listFd_);
    }
}

void Turn::showAlive() {
    if (kind_ != Kind::LockFile || !stillOurs()) {
        return;
    }
    const QByteArray token = makeToken();
    const int fd =
        openBreakingLeases(nativePath(lockPath_), O_WRONLY | O_TRUNC | O_NOFOLLOW, deadline_);
    if (fd < 0) {
        return;
    }
    if (::write(fd, token.constData(), static_cast<std::size_t>(token.size())) == token.size()) {
        token_ = token;
    }
    ::close(fd);
}

bool Turn::stillOurs() const {
    return isOurs(deadline_);
}

bool Turn::isOurs(QDeadlineTimer deadline) const {
    if (kind_ != Kind::LockFile) {
        return true;
    }
    const LockContent held = readLock(lockPath_, deadline);
    return held.state == LockContent::State::Read && held.token == token_;
}

void Turn::waitForInPlaceSaves(int fd, QDeadlineTimer deadline) {
    QElapsedTimer waited;
    waited.start();
    while (!setLock(fd, F_RDLCK) && isBusy(errno) &&
           waited.elapsed() < waits::kStaleLockAfter.count() && !deadline.hasExpired()) {
        std::this_thread::sleep_for(waits::kPause);
    }
}

bool Turn::saveInProgress(const QString& target) {
    struct stat status {};
    return ::lstat(nativePath(target + QStringLiteral(".lock")).constData(), &status) == 0;
}

} // namespace profile
