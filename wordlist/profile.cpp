#include "wordlist/profile.h"

#include "wordlist/askserver.h"
#include "wordlist/temporary.h"
#include "wordlist/turn.h"
#include "wordlist/waits.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace profile {
namespace {

// A list of twenty words is a few hundred bytes; a file this large is not read into memory.
constexpr qint64 kMaxListSize = qint64{256} * 1024 * 1024;

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// What tells one version of a file from another: a replace gives a new inode, a rewrite in
// place a new size or change time.
struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::timespec changed{};

    static Identity of(const struct stat& status) {
        return {true, status.st_dev, status.st_ino, status.st_size, status.st_ctim};
    }
    [[nodiscard]] bool sameAs(const Identity& other) const {
        return exists == other.exists &&
               (!exists || (device == other.device && inode == other.inode && size == other.size &&
                            changed.tv_sec == other.changed.tv_sec &&
                            changed.tv_nsec == other.changed.tv_nsec));
    }
};

struct ReadList {
    enum class State { Present, Missing, NotRegular, TooLarge, Failed } state = State::Failed;
    QByteArray bytes;
    Identity identity;
    struct stat status {};
    int error = 0;
};

// An NFS client may go on opening the file that a name stood for before another computer
// replaced it (then reading it fails with ESTALE, or it has no links left), until it asks the
// server about the folder again, as opening the folder makes it do.
void askFolderAgain(const QString& path) {
    const int fd = ::open(native(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
    }
}

// The rest of an open file, from where it stands; false with errno set when a read fails.
bool readAll(int fd, qint64 expectedSize, QByteArray& bytes) {
    // One byte more than the file held when it was opened, to see that it ends there.
    bytes.resize(std::min(expectedSize, kMaxListSize) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > kMaxListSize) {
                errno = EFBIG;
                return false;
            }
            bytes.resize(std::min(2 * bytes.size(), kMaxListSize + 1)); // it grew meanwhile
        }
        const ssize_t got =
            ::read(fd, bytes.data() + filled, static_cast<std::size_t>(bytes.size() - filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            bytes.truncate(filled);
            return true;
        }
        filled += got;
    }
}

// Whether the folder of path is on a FUSE mount, where this mount's view of it (the list,
// its lock) may lag behind the server's for a moment.
bool folderIsFuse(const QString& path) {
    const int fd = ::open(native(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool fuse = fileSystemOf(fd) == FileSystem::Fuse;
    ::close(fd);
    return fuse;
}

bool isMember(gid_t group) {
    if (group == ::getegid()) {
        return true;
    }
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    const int got = ::getgroups(count, groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(got, 0), group) !=
           groups.begin() + std::max(got, 0);
}

// Whether the mode bits that apply to this user grant the access bit (R_OK or W_OK). Root is
// granted everything but a write where no one may write, as on Windows.
bool modeGrants(const struct stat& status, int access) {
    const uid_t user = ::geteuid();
    if (user == 0) {
        return access != W_OK || (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    }
    const int shift = status.st_uid == user ? 6 : isMember(status.st_gid) ? 3 : 0;
    return ((status.st_mode >> shift) & static_cast<mode_t>(access)) != 0;
}

// Read-only by its mode bits for this user. Through sshfs faccessat() says yes whatever the
// server would allow, and for root it always does; a list made read-only stays as it is, as
// on Windows.
bool modeSaysReadOnly(const struct stat& status) {
    return !modeGrants(status, W_OK);
}

// A refusal to open the list that its own mode bits (or the folder's) explain is the
// permissions, and final. One they do not explain is a share's for a moment: SMB refuses to open a
// file being removed, and one that another computer's save had open a moment ago.
bool refusalIsThePermissions(const QString& path) {
    struct stat status {};
    if (::stat(native(path).constData(), &status) != 0) {
        return errno == EACCES; // the folder's own
    }
    return !modeGrants(status, R_OK);
}

enum class ReadFor {
    Reading,       // a start: a missing list or a refused open may be another computer's save
    Saving,        // in turn: a missing list is missing; the path is no link; in-place saves
                   // waited for
    SavingInPlace, // as Saving, where the turn is this save's own lock on the list
};

// The whole file, from one open to one close. Tries again on what a network share shows for
// a moment around another computer's save, until the deadline. A start that opened the list
// just as another computer's save replaced it keeps what that open held, in replaced.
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
        const int fd = openBreakingLeases(native(path), O_RDONLY | noFollow, deadline);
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
        if (result.status.st_nlink == 0 || !askServer(fd)) {
            // Replaced as it was opened: on NFS a cached name can lead to the old file for a
            // while after another computer's save. Its name is asked again.
            result.error = result.status.st_nlink == 0 ? ESTALE : errno;
            if (purpose == ReadFor::Reading && result.status.st_nlink == 0 && !replaced &&
                result.status.st_size <= kMaxListSize) {
                ReadList held = result;
                if (readAll(fd, held.status.st_size, held.bytes)) {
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
            Turn::waitForInPlaceSaves(fd, deadline);
        }
        const bool read = readAll(fd, result.status.st_size, result.bytes);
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

// QFileInfo::isWritable() asks access(), which checks the real user, not the effective one.
// 0, or the errno (EACCES, EROFS …).
int writeRefusal(const QString& path, int mode = W_OK) {
    return ::faccessat(AT_FDCWD, native(path).constData(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

// Whether the file opens for writing, the one answer a share gives truly: 0, or the errno. Through
// SMB the mode bits and access() are the mount's fiction (smbnetfs shows every file 0644, root's).
int openingForWriting(const QString& path, QDeadlineTimer deadline) {
    const int fd = openBreakingLeases(native(path), O_WRONLY | O_NOFOLLOW, deadline);
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    return 0;
}

// The mode a save's new file is made with: the old list's, or for a first list what any new
// file gets (the umask takes its part).
mode_t creationMode(const struct stat* old) {
    return old != nullptr ? old->st_mode & 0777 : 0666;
}

// The new file gets the old one's group and mode, so that the other users of a shared folder
// can go on saving; it was made with the old mode already (creationMode), so only what the
// umask took is set again. A first list in a folder its group may write is for that group: it
// gets the folder's group and the group may write it, whatever the umask. Setting the group is
// allowed only where this user belongs to it; elsewhere the file keeps this user's group.
// False where the file cannot be given the old list's mode (a share that refuses chmod).
bool adoptPermissions(int fd, const struct stat* old, const QString& folder) {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) {
        return old == nullptr;
    }
    mode_t mode = old != nullptr ? old->st_mode & 07777 : mine.st_mode & 07777;
    gid_t group = old != nullptr ? old->st_gid : mine.st_gid;
    if (old == nullptr) {
        struct stat folderStatus {};
        if (::stat(native(folder).constData(), &folderStatus) == 0 &&
            (folderStatus.st_mode & S_IWGRP) != 0) {
            mode |= S_IRGRP | S_IWGRP;
            group = folderStatus.st_gid;
        }
    }
    mode_t now = mine.st_mode & 07777;
    // The group first: changing it clears the set-user-ID and set-group-ID bits.
    if (group != mine.st_gid) {
        if (::fchown(fd, static_cast<uid_t>(-1), group) == 0) {
            now &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        } else {
            mode &= ~static_cast<mode_t>(S_ISGID);
        }
    }
    return now == mode || ::fchmod(fd, mode) == 0 || old == nullptr;
}

// Whether a symbolic link may be followed for saving: by the kernel's rule for sticky
// folders, extended to every folder others may write. A link that another user put in a
// folder this user shares could otherwise make the save write the list into any file this
// user may write.
bool isTrustedLink(const QString& link, const struct stat& status) {
    if (status.st_uid == ::geteuid() || status.st_uid == 0) {
        return true;
    }
    struct stat folder {};
    return ::stat(native(QFileInfo(link).absolutePath()).constData(), &folder) == 0 &&
           (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 && folder.st_uid == status.st_uid;
}

// Where the list really is: `path`, or the end of the chain of trusted links it starts, and
// what is there (status, when exists). A link whose target is gone leads to where the save
// makes the list.
SaveProblem resolveTarget(const QString& path, QString& target, struct stat& status, bool& exists) {
    constexpr int kMaxLinks = 8;
    QString current = QFileInfo(path).absoluteFilePath();
    exists = false;
    for (int links = 0; links <= kMaxLinks; ++links) {
        if (::lstat(native(current).constData(), &status) != 0) {
            const int error = errno;
            if (error != ENOENT) {
                return {statusOfSystemError(error), error, current};
            }
            if (links > 0 && !QFileInfo(QFileInfo(current).absolutePath()).isDir()) {
                return {WriteStatus::MissingBehindLink, ENOENT, current};
            }
            target = current;
            return {};
        }
        if (!S_ISLNK(status.st_mode)) {
            target = current;
            exists = true;
            return {};
        }
        if (!isTrustedLink(current, status)) {
            return {WriteStatus::UntrustedLink, 0, current};
        }
        current = QFileInfo(current).symLinkTarget();
    }
    return {WriteStatus::NotAFile, ELOOP, path};
}

// Temporary files that a killed save left beside the list (temporary.h) are removed by the
// next save once they are a minute old by the server's clock. A save still running has made
// its own within the last seconds, so it is never touched; no other file is. The folder is
// listed without a name filter: QDir's would compile a regular expression.
void sweepLeftovers(const QString& target, const Turn& turn) {
    const std::timespec now = turn.lockTime();
    if (now.tv_sec == 0) {
        return;
    }
    constexpr std::time_t kMinute = 60;
    const QFileInfo list(target);
    const QString listName = list.fileName();
    QDirIterator names(list.absolutePath(), QDir::Files | QDir::Hidden | QDir::System);
    while (names.hasNext()) {
        const QString path = names.next();
        if (!isTemporaryName(listName, names.fileName())) {
            continue;
        }
        struct stat status {};
        if (::lstat(native(path).constData(), &status) == 0 && S_ISREG(status.st_mode) &&
            now.tv_sec - status.st_mtim.tv_sec > kMinute) {
            ::unlink(native(path).constData());
        }
    }
}

bool writeAllAt(int fd, QByteArrayView bytes, off_t offset) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::pwrite(fd, bytes.data() + done,
                                     static_cast<std::size_t>(bytes.size() - done), offset + done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            if (put == 0) {
                errno = EIO;
            }
            return false;
        }
        done += put;
    }
    return true;
}

// Empty lines of the file's encoding, at least `size` bytes of them.
QByteArray emptyLines(qsizetype size, Format format) {
    const QByteArrayView unit = format.encoding == Encoding::Utf16LE   ? QByteArrayView("\n\0", 2)
                                : format.encoding == Encoding::Utf16BE ? QByteArrayView("\0\n", 2)
                                                                       : QByteArrayView("\n");
    QByteArray lines;
    while (lines.size() < size) {
        lines += unit;
    }
    return lines;
}

// Flushes a folder, so that the rename outlives a power cut, or a file. Filesystems that
// cannot flush a folder say so; only an I/O error counts.
int syncPath(const QString& path, int flags) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
    if (fd < 0) {
        return 0;
    }
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error == EIO ? EIO : 0;
}

int syncFolder(const QString& folder) {
    return syncPath(folder, O_DIRECTORY);
}

// A file held open for as long as it lives.
class HeldFile {
public:
    explicit HeldFile(int fd)
        : fd_(fd) {}
    ~HeldFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Q_DISABLE_COPY_MOVE(HeldFile)

private:
    int fd_;
};

} // namespace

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

struct ListSave::State {
    struct Edit {
        QString section;
        QString key;
        QString value;
    };
    enum class Attempt { Done, Changed, Failed };

    QDeadlineTimer deadline{waits::kSaveBound};
    QString target; // where the list really is: a trusted link followed
    QString folder;
    std::unique_ptr<Turn> turn;
    SaveProblem problem;
    ProfileText original;
    ProfileText text;
    Identity identity;
    struct stat oldStatus {};
    std::vector<Edit> edits;
    std::vector<WriteStatus> results;

    [[nodiscard]] bool failed() const { return problem.status != WriteStatus::Written; }
    void fail(WriteStatus status, int error, const QString& file) {
        problem = {status, error, file};
    }
    // Past its bound a save changes nothing more on the share: the window has told the user
    // by then that it did not answer in time.
    bool givenUp() {
        if (!deadline.hasExpired()) {
            return false;
        }
        fail(WriteStatus::TimedOut, 0, target);
        return true;
    }
    void failWithErrno(const QString& file) {
        const int error = errno;
        fail(deadline.hasExpired() ? WriteStatus::TimedOut : statusOfSystemError(error), error,
             file);
    }

    void begin(const QString& path) {
        struct stat status {};
        bool exists = false;
        problem = resolveTarget(path, target, status, exists);
        if (failed()) {
            return;
        }
        folder = QFileInfo(target).absolutePath();
        // One that may write neither the list nor its folder, a pupil, is told at once, without
        // waiting for a turn it could not use.
        if (exists && !S_ISREG(status.st_mode)) {
            fail(WriteStatus::NotAFile, 0, target);
            return;
        }
        // No call failed for a list read-only by its mode bits, so no error code is shown.
        if (exists && modeSaysReadOnly(status)) {
            fail(WriteStatus::NoPermission, 0, target);
            return;
        }
        if (const int folderRefusal = writeRefusal(folder, W_OK | X_OK); folderRefusal != 0) {
            const int listRefusal = exists ? writeRefusal(target) : folderRefusal;
            if (listRefusal != 0) {
                fail(statusOfSystemError(listRefusal), listRefusal, exists ? target : folder);
                return;
            }
        }
        takeTurn();
        if (!failed() && turn->kind() == Turn::Kind::LockFile) {
            sweepLeftovers(target, *turn);
        }
        load();
    }

    void takeTurn() {
        turn.reset();
        turn = std::make_unique<Turn>(target, deadline);
        if (turn->kind() == Turn::Kind::None) {
            problem = turn->problem();
        }
    }

    // Only now, in turn, is the list looked at: another save may have just made or replaced it.
    void load() {
        if (failed()) {
            return;
        }
        ReadList list =
            readList(target, deadline,
                     turn->kind() == Turn::Kind::OnList ? ReadFor::SavingInPlace : ReadFor::Saving);
        switch (list.state) {
        case ReadList::State::Present:
            // A list made read-only stays as it is, as on Windows, even where the folder would
            // let a rename replace it.
            if (modeSaysReadOnly(list.status)) {
                fail(WriteStatus::NoPermission, EACCES, target);
                return;
            }
            if (const int error = openingForWriting(target, deadline); error != 0) {
                // A lease still held at the deadline is a share that did not answer in time.
                fail(error == EWOULDBLOCK ? WriteStatus::TimedOut : statusOfSystemError(error),
                     error, target);
                return;
            }
            identity = list.identity;
            oldStatus = list.status;
            original = text = ProfileText(std::move(list.bytes));
            return;
        case ReadList::State::Missing:
            identity = Identity{};
            original = text = ProfileText();
            return;
        case ReadList::State::NotRegular:
            fail(WriteStatus::NotAFile, 0, target);
            return;
        case ReadList::State::TooLarge:
            fail(WriteStatus::TooLarge, EFBIG, target);
            return;
        case ReadList::State::Failed:
            // Unreadable, so its other entries could not be kept.
            errno = list.error;
            failWithErrno(target);
            return;
        }
    }

    WriteStatus apply(const Edit& edit) {
        switch (text.setEntry(edit.section, edit.key, edit.value)) {
        case EditStatus::Done:
            return WriteStatus::Written;
        case EditStatus::ValueNotStorable:
            return WriteStatus::ValueNotStorable;
        case EditStatus::InvalidName:
            return WriteStatus::InvalidName;
        }
        return WriteStatus::InvalidName;
    }

    // The list on disk is still the one that was read.
    [[nodiscard]] bool unchanged() const {
        struct stat status {};
        if (::lstat(native(target).constData(), &status) != 0) {
            return errno == ENOENT && !identity.exists;
        }
        return Identity::of(status).sameAs(identity);
    }

    Attempt replaceOnce() {
        if (turn->kind() == Turn::Kind::OnList) {
            return rewriteInPlace();
        }
        if (givenUp()) {
            return Attempt::Failed;
        }
        const struct stat* old = identity.exists ? &oldStatus : nullptr;
        QByteArray name;
        const int fd = makeTemporary(target, creationMode(old), name);
        if (fd < 0) {
            const int error = errno;
            // The folder cannot take a temporary file. An administrator may still have made
            // the file itself writable, in which case it is rewritten in place.
            if ((error == EACCES || error == EPERM || error == EROFS) && identity.exists) {
                return rewriteInPlace();
            }
            errno = error;
            failWithErrno(folder);
            return Attempt::Failed;
        }
        if (!adoptPermissions(fd, old, folder)) {
            // A replaced list would lose its mode, and with it perhaps the other users who
            // read or write it; rewritten in place it keeps both.
            ::close(fd);
            ::unlink(name.constData());
            return rewriteInPlace();
        }
        const bool onFat = fileSystemOf(fd) == FileSystem::Fat;
        const bool written = writeAllAt(fd, text.bytes(), 0) && ::fsync(fd) == 0;
        const int error = errno;
        // A share reports some write errors only when the file is closed.
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlink(name.constData());
            errno = written ? errno : error;
            failWithErrno(target);
            return Attempt::Failed;
        }
        QElapsedTimer refusedSince;
        for (;;) {
            // The last looks before the rename: the window in which a stale holder or a
            // writer that takes no turn can still be overwritten is this one.
            if (!turn->stillOurs() || !unchanged()) {
                ::unlink(name.constData());
                return Attempt::Changed;
            }
            if (givenUp()) {
                ::unlink(name.constData());
                return Attempt::Failed;
            }
            // FAT (a USB stick) writes a renamed file's directory entry, with its first cluster
            // and size, only when it writes the file itself, and frees the replaced file's
            // clusters as soon as nothing holds it: flushed in that order, a power cut leaves
            // the list's entry on freed clusters, which a disk check cuts to nothing. There the
            // old list is held until the new entry is out, and that is written after the
            // folder: until then the entry is the old list's, whole.
            const HeldFile oldList(onFat && identity.exists
                                       ? ::open(native(target).constData(),
                                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                                       : -1);
            if (::rename(name.constData(), native(target).constData()) == 0) {
                int syncError = syncFolder(folder);
                if (syncError == 0 && onFat) {
                    syncError = syncPath(target, O_NOFOLLOW);
                }
                if (syncError != 0) {
                    fail(WriteStatus::CannotWrite, syncError, folder);
                    return Attempt::Failed;
                }
                return Attempt::Done;
            }
            const int renameError = errno;
            // A sticky folder lets only the list's owner replace it; others that may write the
            // list rewrite it in place.
            if ((renameError == EPERM || renameError == EACCES) && identity.exists) {
                ::unlink(name.constData());
                return rewriteInPlace();
            }
            // On SMB a reader on another computer that has the list open for a moment keeps
            // it from being replaced (EBUSY, or EEXIST through smbnetfs).
            if (renameError != EBUSY && renameError != EEXIST) {
                ::unlink(name.constData());
                errno = renameError;
                failWithErrno(target);
                return Attempt::Failed;
            }
            // The same answer for good is a folder that lets only the list's owner replace it
            // (sticky), which smbnetfs gives as EEXIST too: there, as above, the list is
            // rewritten in place, or the save says why it may not be.
            if (!refusedSince.isValid()) {
                refusedSince.start();
            } else if (identity.exists &&
                       refusedSince.elapsed() >= waits::kRenameRefusedFor.count()) {
                ::unlink(name.constData());
                return rewriteInPlace();
            }
            std::this_thread::sleep_for(waits::kPause);
        }
    }

    // Where the folder refuses new files. Not a replace, but whole all the same: the new
    // content, padded with empty lines to the old one's length, goes in one write over the
    // old; then the file is cut to the new length. A kill leaves the old list, or the new one
    // perhaps followed by empty lines. Room for a longer list is reserved first, so that a full
    // disk cannot stop the write half-way.
    Attempt rewriteInPlace() {
        const int fd = openBreakingLeases(native(target), O_WRONLY | O_NOFOLLOW, deadline);
        if (fd < 0) {
            failWithErrno(target);
            return Attempt::Failed;
        }
        const auto closeFile = qScopeGuard([fd] { ::close(fd); });
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            failWithErrno(target);
            return Attempt::Failed;
        }
        if (!S_ISREG(status.st_mode) || !Identity::of(status).sameAs(identity)) {
            return Attempt::Changed;
        }
        if (givenUp()) {
            return Attempt::Failed;
        }
        const QByteArray& bytes = text.bytes();
        const off_t oldSize = status.st_size;
        const off_t newSize = bytes.size();
        // Reserved without changing the size, so that a kill leaves no trace of it. Where the
        // filesystem cannot reserve (NFS 3, FUSE), a full disk may still stop the write.
        if (newSize > oldSize && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, newSize) != 0 &&
            errno != EOPNOTSUPP && errno != ENOSYS) {
            failWithErrno(target);
            return Attempt::Failed;
        }
        const QByteArray padded =
            newSize >= oldSize ? bytes : bytes + emptyLines(oldSize - newSize, text.format());
        if (!writeAllAt(fd, padded, 0) || ::fsync(fd) != 0 || ::ftruncate(fd, newSize) != 0 ||
            ::fsync(fd) != 0) {
            const int error = errno;
            if (writeAllAt(fd, original.bytes(), 0)) {
                (void)::ftruncate(fd, oldSize);
            }
            errno = error;
            failWithErrno(target);
            return Attempt::Failed;
        }
        return Attempt::Done;
    }
};

ListSave::ListSave(const QString& path)
    : state_(std::make_unique<State>()) {
    state_->begin(path);
}

ListSave::~ListSave() = default;

WriteStatus ListSave::write(QStringView section, QStringView key, QStringView value) {
    State& s = *state_;
    State::Edit edit{section.toString(), key.toString(), value.toString()};
    const WriteStatus status = s.failed() ? s.problem.status : s.apply(edit);
    s.edits.push_back(std::move(edit));
    s.results.push_back(status);
    return status;
}

QStringList ListSave::unstorable(QStringView value) const {
    return state_->text.unstorable(value);
}

SaveProblem ListSave::commit() {
    State& s = *state_;
    while (!s.failed()) {
        if (s.text.bytes() == s.original.bytes()) {
            return {}; // nothing to change
        }
        switch (s.replaceOnce()) {
        case State::Attempt::Done:
            return {};
        case State::Attempt::Failed:
            break;
        case State::Attempt::Changed:
            // Another save took the turn for a stale one, or a writer that takes no turn
            // changed the list: start again from the list as it is now.
            if (s.givenUp()) {
                break;
            }
            if (!s.turn->stillOurs()) {
                s.takeTurn();
            }
            s.load();
            for (std::size_t i = 0; i < s.edits.size() && !s.failed(); ++i) {
                s.results[i] = s.apply(s.edits[i]);
            }
            break;
        }
    }
    // A word the list could not hold keeps its own reason.
    std::replace(s.results.begin(), s.results.end(), WriteStatus::Written, s.problem.status);
    return s.problem;
}

const std::vector<WriteStatus>& ListSave::results() const {
    return state_->results;
}

std::optional<QString> readEntry(const QString& path, QStringView section, QStringView key) {
    return ListReading(path).entry(section, key);
}

WriteStatus writeEntry(const QString& path, QStringView section, QStringView key,
                       QStringView value) {
    ListSave save(path);
    const WriteStatus status = save.write(section, key, value);
    if (status != WriteStatus::Written) {
        return status;
    }
    return save.commit().status;
}

} // namespace profile
