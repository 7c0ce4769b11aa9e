#include "wordlist/turn.h"

#include "wordlist/askserver.h"
#include "wordlist/opening.h"
#include "wordlist/temporary.h"
#include "wordlist/waits.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace profile {
namespace {

// This computer as a lock names it: its host name, and the boot, within which a process
// number means one process.
const QByteArray& thisHost() {
    static const QByteArray host = QSysInfo::machineHostName().toUtf8();
    return host;
}
const QByteArray& thisBoot() {
    static const QByteArray boot = QSysInfo::bootUniqueId();
    return boot;
}

// This process's number, asked of the kernel once: every save names it in its lock. A child
// that fork() makes asks again.
std::atomic<pid_t> knownProcess{0};
pid_t thisProcess() {
    static const bool forgottenInChildren =
        ::pthread_atfork(nullptr, nullptr, [] { knownProcess.store(0); }) == 0;
    pid_t process = knownProcess.load();
    if (process == 0) {
        process = ::getpid();
        if (forgottenInChildren) {
            knownProcess.store(process);
        }
    }
    return process;
}

// What a lock file holds: who made it, unique to one save: "host pid random boot". Locks of
// older versions have no boot; they are judged by their age alone.
QByteArray makeToken() {
    return thisHost() + ' ' + QByteArray::number(thisProcess()) + ' ' +
           QByteArray::number(QRandomGenerator::system()->generate64(), 16) + ' ' + thisBoot();
}

// The computer a lock names: its token starts with the host name (makeToken).
QString holderOf(const QByteArray& token) {
    const qsizetype space = token.indexOf(' ');
    return space > 0 ? QString::fromUtf8(token.first(space)) : QString();
}

// Whether the lock names a process of this computer, in this boot, that has ended.
bool holderHasEnded(const QByteArray& token) {
    const QList<QByteArray> fields = token.split(' ');
    constexpr qsizetype kFields = 4;
    if (fields.size() != kFields || fields[0] != thisHost() || thisBoot().isEmpty() ||
        fields[3] != thisBoot()) {
        return false;
    }
    bool ok = false;
    const qint64 pid = fields[1].toLongLong(&ok);
    if (!ok || pid <= 0 || pid == thisProcess() || pid > std::numeric_limits<pid_t>::max()) {
        return false;
    }
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

struct LockContent {
    enum class State { Read, Gone, NotAFile, Unreadable } state = State::Gone;
    QByteArray token;
    std::timespec made{}; // by the server's clock
};

// Read from the server: a cached copy of our own token would hide that another save took the
// lock over. Never follows a link, and waits for nothing past the deadline.
LockContent readLock(const QString& lockPath, QDeadlineTimer deadline) {
    const int fd = openBreakingLeases(nativePath(lockPath), O_RDONLY | O_NOFOLLOW, deadline);
    if (fd < 0) {
        return {errno == ENOENT  ? LockContent::State::Gone
                : errno == ELOOP ? LockContent::State::NotAFile
                                 : LockContent::State::Unreadable,
                {},
                {}};
    }
    LockContent content;
    struct stat status {};
    const bool known = ::fstat(fd, &status) == 0;
    if (known && !S_ISREG(status.st_mode)) {
        content.state = LockContent::State::NotAFile;
    } else if (!known || !askServer(fd, fileSystemOf(fd, status.st_dev))) {
        content.state = LockContent::State::Unreadable;
    } else {
        content.made = status.st_mtim;
        content.token.resize(256);
        const ssize_t got = ::read(fd, content.token.data(), 256);
        content.token.truncate(got > 0 ? got : 0);
        content.state = got >= 0 ? LockContent::State::Read : LockContent::State::Unreadable;
    }
    ::close(fd);
    return content;
}

// Whether this process has seen the lock unchanged for the stale time, by this computer's own
// clock, over all its saves: where the server's clock cannot be read, a lock that the saves of
// a lesson keep finding unchanged was left behind.
bool seenUnchangedTooLong(const QString& lockPath, const QByteArray& token) {
    struct Seen {
        QByteArray token;
        QElapsedTimer since;
    };
    // Never destroyed: a save that a share holds past the program's end may still look.
    static auto& seen = *new std::map<QString, Seen>;
    static auto& seenLock = *new std::mutex;
    const std::scoped_lock lock(seenLock);
    Seen& entry = seen[lockPath];
    if (!entry.since.isValid() || entry.token != token) {
        entry.token = token;
        entry.since.start();
        return false;
    }
    return entry.since.elapsed() >= waits::kStaleLockAfter.count();
}

// Removes the lock, or the clock's probe file. Through smbnetfs a file closed a moment ago may
// still be open on the server (FUSE sends the close later), and Samba then refuses to remove
// it; so removing is tried until the deadline. 0, or the errno that stayed.
int removeFile(const QByteArray& path, QDeadlineTimer deadline) {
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

// The server's clock now, read from the time it gives a new file beside the list; nullopt
// where the folder takes no new file.
std::optional<std::timespec> serverTime(const QString& target) {
    QByteArray name;
    const int fd = makeTemporary(target, 0600, name);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    const bool known = ::fstat(fd, &status) == 0;
    ::close(fd);
    removeFile(name, QDeadlineTimer(waits::kCleanUpBound));
    return known ? std::optional(status.st_mtim) : std::nullopt;
}

std::chrono::milliseconds between(const std::timespec& earlier, const std::timespec& later) {
    using namespace std::chrono;
    return duration_cast<milliseconds>(seconds(later.tv_sec - earlier.tv_sec) +
                                       nanoseconds(later.tv_nsec - earlier.tv_nsec));
}

// Judges the locks that one wait for the turn meets: the server's clock is read once, at the
// first lock not known to be left behind otherwise, and carried on by this computer's.
class LeftBehind {
public:
    LeftBehind(QString target, bool mayMakeFiles)
        : target_(std::move(target))
        , mayMakeFiles_(mayMakeFiles) {}

    bool operator()(const QString& lockPath, const LockContent& held) {
        if (holderHasEnded(held.token) || seenUnchangedTooLong(lockPath, held.token) ||
            emptyTooLong(held.token)) {
            return true;
        }
        if (mayMakeFiles_ && !asked_) {
            asked_ = true;
            serverTime_ = serverTime(target_);
            sinceAsked_.start();
        }
        if (!serverTime_ || held.made.tv_sec == 0) {
            return false;
        }
        const std::chrono::milliseconds age =
            between(held.made, *serverTime_) + std::chrono::milliseconds(sinceAsked_.elapsed());
        return age >= waits::kStaleLockAfter;
    }

private:
    // A holder writes its name at once after making the lock; one that stays without a name
    // was killed in between, which on a share (two round trips) a kill meets often.
    bool emptyTooLong(const QByteArray& token) {
        if (!token.isEmpty()) {
            emptySince_.invalidate();
            return false;
        }
        if (!emptySince_.isValid()) {
            emptySince_.start();
            return false;
        }
        return emptySince_.elapsed() >= waits::kNamelessLockAfter.count();
    }

    QString target_;
    bool mayMakeFiles_;
    QElapsedTimer emptySince_;
    bool asked_ = false;
    std::optional<std::timespec> serverTime_;
    QElapsedTimer sinceAsked_;
};

// A POSIX lock on NFS goes to the server, and blocks for the whole grace period after the
// server restarts (a minute by default), F_OFD_SETLK or not; there the turns rest on the lock
// file alone, and a save checks before its rename that the list is the one it read.
bool setLock(int fd, short type, FileSystem kind) {
    if (kind == FileSystem::Nfs) {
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

Turn::Turn(const QString& target, QDeadlineTimer deadline,
           const std::function<SaveProblem()>& refusal)
    : target_(target)
    , lockPath_(target + QStringLiteral(".lock"))
    , token_(makeToken())
    , deadline_(deadline) {
    const QByteArray lock = nativePath(lockPath_);
    const auto fail = [this](WriteStatus status, int error, const QString& file) {
        problem_ = {status, error, file};
    };
    LeftBehind leftBehind(target_, true);
    int refusedWithoutLock = 0;
    bool refusalAsked = false;
    for (;;) {
        const int fd =
            ::open(lock.constData(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kLockMode);
        if (fd >= 0) {
            // A share that took the create and answered past the deadline: the save has given
            // up by now, so the turn goes back at once.
            if (deadline.hasExpired()) {
                ::close(fd);
                // Still without a name, it is this save's; one with a name is another's, which
                // took it over meanwhile.
                const QDeadlineTimer cleanUp(waits::kCleanUpBound);
                const LockContent made = readLock(lockPath_, cleanUp);
                if (made.state == LockContent::State::Read && made.token.isEmpty()) {
                    removeFile(lock, cleanUp);
                }
                fail(WriteStatus::TimedOut, 0, lockPath_);
                return;
            }
            struct stat status {};
            const bool known = ::fstat(fd, &status) == 0;
            madeLock_ = status;
            madeLockKnown_ = known;
            // Readable by every user whatever the umask, so that their saves can watch it (a
            // change of mode is a round trip on a share: only where the umask took some away).
            if (!known || (status.st_mode & kLockMode) != kLockMode) {
                (void)::fchmod(fd, kLockMode);
            }
            const bool written = ::write(fd, token_.constData(),
                                         static_cast<std::size_t>(token_.size())) == token_.size();
            const int error = errno;
            if (!written) {
                ::close(fd);
                removeFile(lock, deadline);
                fail(statusOfSystemError(error), error, lockPath_);
                return;
            }
            const FileSystem lockOn = known ? fileSystemOf(fd, status.st_dev) : FileSystem::Other;
            if (lockOn == FileSystem::Nfs && ::fsync(fd) != 0) {
                // The name never reached the server (a full disk, a quota): others would take
                // the lock for a killed save's.
                const int syncError = errno;
                ::close(fd);
                removeFile(lock, deadline);
                fail(statusOfSystemError(syncError), syncError, lockPath_);
                return;
            }
            if (lockOn == FileSystem::Disk || lockOn == FileSystem::Nfs) {
                lockFd_ = fd;
            } else {
                // SMB may keep another computer from removing a file open here, and a FUSE
                // mount may not ask the server about an open file.
                ::close(fd);
            }
            kind_ = Kind::LockFile;
            return;
        }
        const int error = errno;
        const bool refused = error == EACCES || error == EPERM || error == EROFS;
        if (error != EEXIST && !refused) {
            fail(statusOfSystemError(error), error, lockPath_);
            return;
        }
        if (!std::exchange(refusalAsked, true) && refusal) {
            if (SaveProblem problem = refusal(); problem.status != WriteStatus::Written) {
                problem_ = std::move(problem);
                return;
            }
        }
        const LockContent held = readLock(lockPath_, deadline);
        // SFTP has no answer for a file that exists, so sshfs reports an exclusive create that
        // another save's lock beat as EPERM. Only a refusal with no lock there, twice, is the
        // folder's own: a save that went on in place then would take no turn with the other.
        if (refused && held.state == LockContent::State::Gone) {
            if (++refusedWithoutLock >= 2) {
                lockList(error);
                return;
            }
            continue;
        }
        if (held.state == LockContent::State::NotAFile) {
            fail(WriteStatus::LockNotAFile, 0, lockPath_);
            return;
        }
        if (held.state == LockContent::State::Read && leftBehind(lockPath_, held)) {
            const int removeError = removeFile(lock, deadline);
            if (removeError != 0) {
                // Another user's lock in a folder that lets only its owner remove it: saving
                // without a turn could lose that user's words, so the save stops here.
                fail(WriteStatus::ListBusy, removeError, lockPath_);
                problem_.holder = holderOf(held.token);
                return;
            }
            tookOver_ = true;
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

void Turn::lockList(int lockError) {
    listFd_ = openBreakingLeases(nativePath(target_), O_RDWR | O_NOFOLLOW, deadline_);
    if (listFd_ < 0) {
        // Neither the folder nor the list may be written, or there is no list to write: then
        // what stopped the save is the folder's refusal of the lock file.
        const int error = errno;
        problem_ = error == ENOENT ? SaveProblem{statusOfSystemError(lockError), lockError,
                                                 QFileInfo(target_).absolutePath()}
                                   : SaveProblem{statusOfSystemError(error), error, target_};
        return;
    }
    // No new file can be made here, so the server's clock cannot be read.
    LeftBehind leftBehind(target_, false);
    const FileSystem listOn = fileSystemOf(listFd_);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (setLock(listFd_, F_WRLCK, listOn)) {
            // A save that replaces the list (by a user who may write the folder) shows by its
            // lock file; let it finish.
            const LockContent held = readLock(lockPath_, deadline_);
            if (held.state != LockContent::State::Read || leftBehind(lockPath_, held)) {
                kind_ = Kind::OnList;
                return;
            }
            (void)setLock(listFd_, F_UNLCK, listOn);
        } else if (!isBusy(errno) || waited.elapsed() >= waits::kHungPosixLockAfter.count()) {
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
    // Its own bound: the save's may be spent.
    const QDeadlineTimer bound(waits::kCleanUpBound);
    const bool ours = kind_ == Kind::LockFile && isOurs(bound);
    // Closed first: an NFS client renames a file it has open instead of removing it.
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
    if (ours) {
        removeFile(nativePath(lockPath_), bound);
    }
    if (listFd_ >= 0) {
        ::close(listFd_);
    }
}

bool Turn::stillOurs() const {
    return isOurs(deadline_);
}

bool Turn::isOurs(QDeadlineTimer deadline) const {
    if (kind_ != Kind::LockFile) {
        return true;
    }
    if (lockFd_ >= 0) {
        // On NFS asked of the server: the file another computer removed has no links left
        // there (or is gone, ESTALE).
        struct statx status {};
        return ::statx(lockFd_, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_NLINK, &status) ==
                   0 &&
               status.stx_nlink > 0;
    }
    const LockContent held = readLock(lockPath_, deadline);
    return held.state == LockContent::State::Read && held.token == token_;
}

void Turn::waitForInPlaceSaves(int fd, FileSystem listOn, QDeadlineTimer deadline) {
    QElapsedTimer waited;
    waited.start();
    while (!setLock(fd, F_RDLCK, listOn) && isBusy(errno) &&
           waited.elapsed() < waits::kHungPosixLockAfter.count() && !deadline.hasExpired()) {
        std::this_thread::sleep_for(waits::kPause);
    }
}

bool Turn::saveInProgress(const QString& target) {
    struct stat status {};
    return ::lstat(nativePath(target + QStringLiteral(".lock")).constData(), &status) == 0;
}

} // namespace profile
