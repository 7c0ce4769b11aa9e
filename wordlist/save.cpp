#include "wordlist/access.h"
#include "wordlist/askserver.h"
#include "wordlist/durable.h"
#include "wordlist/opening.h"
#include "wordlist/profile.h"
#include "wordlist/reading.h"
#include "wordlist/temporary.h"
#include "wordlist/turn.h"
#include "wordlist/waits.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace profile {
namespace {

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

} // namespace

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
    std::optional<uid_t> knownUser; // whose mode bits apply: asked only where they are needed
    bool listWasThere = false;      // before the turn, by the list's name
    struct stat listBeforeTurn {};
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

    uid_t user() {
        if (!knownUser) {
            knownUser = ::geteuid();
        }
        return *knownUser;
    }

    void begin(const QString& path) {
        problem = resolveTarget(path, target, listBeforeTurn, listWasThere);
        if (failed()) {
            return;
        }
        folder = QFileInfo(target).absolutePath();
        if (listWasThere && !S_ISREG(listBeforeTurn.st_mode)) {
            fail(WriteStatus::NotAFile, 0, target);
            return;
        }
        // No call failed for a list read-only by its mode bits, so no error code is shown.
        if (listWasThere && noOneMayWrite(listBeforeTurn)) {
            fail(WriteStatus::NoPermission, 0, target);
            return;
        }
        takeTurn([this] { return refusalOfThisUser(); });
        // A normal save lists no folder: a share answers that with round trips.
        if (!failed() && turn->kind() == Turn::Kind::LockFile && turn->tookOverALeftLock()) {
            removeLeftTemporaries(target);
        }
        load();
    }

    // One that may write neither the list nor its folder, a pupil, is told at once, without
    // waiting for a turn it could not use. Asked only where the turn is not had at once (a
    // save that makes its lock file in one call finds that the folder may be written, and
    // looks at the list's mode in turn).
    SaveProblem refusalOfThisUser() {
        // Asked of the server: what begin() saw of a list may be only this computer's cache.
        if (listWasThere && ::lstat(nativePath(target).constData(), &listBeforeTurn) != 0) {
            listWasThere = false;
        }
        if (listWasThere && modeSaysReadOnly(listBeforeTurn, user())) {
            return {WriteStatus::NoPermission, 0, target};
        }
        if (const int folderRefusal = writeRefusal(folder, W_OK | X_OK); folderRefusal != 0) {
            const int listRefusal = listWasThere ? writeRefusal(target) : folderRefusal;
            if (listRefusal != 0) {
                return {statusOfSystemError(listRefusal), listRefusal,
                        listWasThere ? target : folder};
            }
        }
        return {};
    }

    void takeTurn(const std::function<SaveProblem()>& refusal = {}) {
        turn.reset();
        turn = std::make_unique<Turn>(target, deadline, refusal);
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
        case ReadList::State::Present: {
            // A list made read-only stays as it is, as on Windows, even where the folder would
            // let a rename replace it. Where a disk of this computer's own let it open for
            // writing, its kernel has judged this user's mode bits (and any access list), and
            // only a list no one may write is read-only still; on a share the mode bits a
            // mount shows are judged here.
            const bool readOnly = list.openedForWriting && list.on == FileSystem::Disk
                                      ? noOneMayWrite(list.status)
                                      : modeSaysReadOnly(list.status, user());
            if (readOnly) {
                fail(WriteStatus::NoPermission, EACCES, target);
                return;
            }
            // The turn on the list itself is held through a handle open for writing.
            if (const int error = list.openedForWriting || turn->kind() == Turn::Kind::OnList
                                      ? 0
                                      : openingForWriting(target, deadline);
                error != 0) {
                // A lease still held at the deadline is a share that did not answer in time.
                fail(error == EWOULDBLOCK ? WriteStatus::TimedOut : statusOfSystemError(error),
                     error, target);
                return;
            }
            identity = list.identity;
            oldStatus = list.status;
            original = text = ProfileText(std::move(list.bytes));
            return;
        }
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
        if (::lstat(nativePath(target).constData(), &status) != 0) {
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
        const mode_t mode = creationMode(old);
        QByteArray name;
        const int fd = makeTemporary(target, mode, name);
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
        // Made beside the lock, by this process, with the lock's mode: the umask, the folder's
        // default access list and its group gave it what they gave the lock.
        if (!adoptPermissions(fd, old, folder,
                              mode == Turn::kLockMode ? turn->madeLock() : nullptr)) {
            // A replaced list would lose its mode, and with it perhaps the other users who
            // read or write it; rewritten in place it keeps both.
            ::close(fd);
            ::unlink(name.constData());
            return rewriteInPlace();
        }
        // Beside the list, so on the old list's filesystem.
        const FileSystem listOn =
            identity.exists ? fileSystemOf(fd, oldStatus.st_dev) : fileSystemOf(fd);
        const bool onFat = listOn == FileSystem::Fat;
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
                                       ? ::open(nativePath(target).constData(),
                                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                                       : -1);
            if (::rename(name.constData(), nativePath(target).constData()) == 0) {
                // An NFS server makes a rename stable before it answers, and a flush of a
                // folder there sends nothing: opening the folder would be a round trip for
                // nothing.
                int syncError = listOn == FileSystem::Nfs ? 0 : syncFolderOf(target);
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
        const int fd = openBreakingLeases(nativePath(target), O_WRONLY | O_NOFOLLOW, deadline);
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
