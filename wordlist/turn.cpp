#include "wordlist/turn.h"

#include "wordlist/fresh.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace profile {
namespace {

constexpr std::chrono::milliseconds kPause{10};
// A save of one entry takes milliseconds, also on a share; a lock that stays the same for
// this long was left behind by a save that was killed.
constexpr qint64 kStaleAfterMs = 1000;

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

// What a lock file holds: who made it, unique to one save.
QByteArray makeToken() {
    return QSysInfo::machineHostName().toUtf8() + ' ' + QByteArray::number(::getpid()) + ' ' +
           QByteArray::number(QRandomGenerator::system()->generate64(), 16);
}

// Empty when the lock cannot be read or is gone. Read from the server: a cached copy of our
// own token would hide that another save took the lock over.
QByteArray readLock(const QString& lockPath) {
    const int fd = ::open(nativePath(lockPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    QFile lock;
    if (!askServer(fd) || !lock.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    return lock.read(256);
}

// Tells a lock that was left behind from one that is held: the same content for a second, by
// this computer's own clock, since another computer's clock may differ.
class StaleWatch {
public:
    bool isStale(const QByteArray& content) {
        if (!timer_.isValid() || content != seen_) {
            seen_ = content;
            timer_.start();
            return false;
        }
        return timer_.elapsed() >= kStaleAfterMs;
    }
    void reset() { timer_.invalidate(); }

private:
    QByteArray seen_;
    QElapsedTimer timer_;
};

// Through smbnetfs a file closed a moment ago may still be open on the server (FUSE sends
// the close later), and Samba then refuses to remove it; so removing is tried for a while.
// 0, or the errno that stayed.
int removeLock(const QByteArray& path) {
    constexpr int kAttempts = 50;
    for (int attempt = 1;; ++attempt) {
        if (::unlink(path.constData()) == 0 || errno == ENOENT) {
            return 0;
        }
        if (errno == EPERM || attempt == kAttempts) {
            return errno;
        }
        std::this_thread::sleep_for(kPause);
    }
}

bool setLock(int fd, short type) {
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

bool isBusy(int error) {
    return error == EAGAIN || error == EACCES || error == EINTR;
}

} // namespace

Turn::Turn(const QString& target)
    : target_(target)
    , lockPath_(target + QStringLiteral(".lock"))
    , token_(makeToken()) {
    const QByteArray lock = nativePath(lockPath_);
    StaleWatch watch;
    for (;;) {
        const int fd = ::open(lock.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            struct stat status {};
            if (::fstat(fd, &status) == 0) {
                lockTime_ = status.st_mtim;
            }
            // Readable by every user whatever the umask, so that their saves can watch it.
            (void)::fchmod(fd, 0644);
            const bool written = ::write(fd, token_.constData(),
                                         static_cast<std::size_t>(token_.size())) == token_.size();
            ::close(fd);
            if (!written) {
                removeLock(lock); // a full disk: the save itself will fail
                return;
            }
            kind_ = Kind::LockFile;
            return;
        }
        const int error = errno;
        if (error == EEXIST) {
            if (watch.isStale(readLock(lockPath_))) {
                if (removeLock(lock) != 0) {
                    return; // not ours to remove (a sticky folder): go ahead alone
                }
                watch.reset();
                continue;
            }
            std::this_thread::sleep_for(kPause);
            continue;
        }
        if ((error == EACCES || error == EPERM || error == EROFS) && lockList()) {
            kind_ = Kind::OnList;
        }
        return; // otherwise the save meets the same trouble and reports it
    }
}

bool Turn::lockList() {
    listFd_ = ::open(nativePath(target_).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (listFd_ < 0) {
        return false;
    }
    StaleWatch lockFileWatch;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (setLock(listFd_, F_WRLCK)) {
            // A save that replaces the list (by a user who may write the folder) shows by its
            // lock file; let it finish.
            if (!QFileInfo::exists(lockPath_) || lockFileWatch.isStale(readLock(lockPath_))) {
                return true;
            }
            (void)setLock(listFd_, F_UNLCK);
        } else if (!isBusy(errno) || waited.elapsed() >= kStaleAfterMs) {
            return true; // no such locks here, or a holder that hangs: go ahead
        }
        std::this_thread::sleep_for(kPause);
    }
}

Turn::~Turn() {
    if (kind_ == Kind::LockFile && stillOurs()) {
        removeLock(nativePath(lockPath_));
    }
    if (listFd_ >= 0) {
        ::close(listFd_);
    }
}

void Turn::showAlive() {
    if (kind_ != Kind::LockFile || !stillOurs()) {
        return;
    }
    QFile lock(lockPath_);
    const QByteArray token = makeToken();
    if (lock.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
        lock.write(token) == token.size() && lock.flush()) {
        token_ = token;
    }
}

bool Turn::stillOurs() const {
    return kind_ != Kind::LockFile || readLock(lockPath_) == token_;
}

void Turn::waitForInPlaceSaves(int fd) {
    QElapsedTimer waited;
    waited.start();
    while (!setLock(fd, F_RDLCK) && isBusy(errno) && waited.elapsed() < kStaleAfterMs) {
        std::this_thread::sleep_for(kPause);
    }
}

bool Turn::saveInProgress(const QString& target) {
    return QFileInfo::exists(target + QStringLiteral(".lock"));
}

} // namespace profile
