#pragma once

// Saves of one list take turns, also from different computers sharing its folder over NFS,
// SMB or sshfs.
//
// The turn is a lock file beside the list, `Ord.txt.lock`, created with O_EXCL and removed when
// the save is done. An exclusive create is the one step that all those filesystems carry to the
// server: flock() only excludes processes on the same mount, and a POSIX lock does not cross
// sshfs or smbnetfs. The lock names its holder: the computer, the process and the computer's
// boot. Another save takes a lock over only when its holder can no longer act: at once when
// the lock names a process of this very computer (and boot) that has ended, as QLockFile
// does; otherwise once the lock is older, by the server's clock, than a holder's bound with a
// margin (waits::kStaleLockAfter), since a holder past its bound changes nothing more. Before
// it replaces the list, a holder checks that the lock is still its own, so a holder that was
// only slow starts its save again instead of overwriting another's.
//
// Only a regular file counts as a lock: it is opened without following a link and without
// blocking, so a FIFO, a directory or a link put in its place fails the save at once.
//
// A folder that cannot take the lock file cannot take a temporary file either, and the list
// is then rewritten in place: the turn is a POSIX lock (open file description) on the list
// itself, which the rewrite does not replace. Saves that replace the list hold a read lock on
// it while they read it, and in-place saves wait for a lock file to go, so the two kinds also
// take turns with each other.

#include "wordlist/askserver.h"
#include "wordlist/status.h"

#include <QDeadlineTimer>
#include <QString>

#include <functional>
#include <sys/stat.h>
#include <sys/types.h>

namespace profile {

class Turn {
public:
    enum class Kind {
        LockFile, // the lock file beside the list is ours
        OnList,   // the folder refused the lock file; we hold a write lock on the list itself
        None,     // no turn: problem() says why
    };

    // Waits, until `deadline` at most, for the turn on the list at `target` (a path that is
    // not a symbolic link). A turn that comes only past the deadline is let go at once: the
    // save has given up by then. `refusal` is asked once, at the first thing in the way of the
    // lock file (another save's lock, a folder that refuses it), before any wait and before
    // the list itself is locked: a save that could not use the turn is told so at once. A
    // problem it returns ends the wait with that problem. A save that meets nothing in the way
    // asks it nothing, so costs no system call for it.
    Turn(const QString& target, QDeadlineTimer deadline,
         const std::function<SaveProblem()>& refusal = {});
    ~Turn();
    Q_DISABLE_COPY_MOVE(Turn)

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const SaveProblem& problem() const { return problem_; }

    // With Kind::OnList: the list, opened for reading and writing, that carries the lock.
    [[nodiscard]] int listHandle() const { return listFd_; }

    // Whether this turn came after taking over a lock that a killed (or hung) save left
    // behind: only then can a killed save's temporary file lie beside the list, since a save
    // makes one only while it holds the turn.
    [[nodiscard]] bool tookOverALeftLock() const { return tookOver_; }

    // The lock file as this turn made it, before any change of its mode: what any new file
    // this process makes in the list's folder with the lock's mode (kLockMode) gets. Null where
    // the turn is no lock file, or the lock could not be asked.
    [[nodiscard]] const struct stat* madeLock() const {
        return madeLockKnown_ ? &madeLock_ : nullptr;
    }
    static constexpr mode_t kLockMode = 0644;

    // Whether the lock file is still ours: false when another save took it for a stale one.
    [[nodiscard]] bool stillOurs() const;

    // A save that replaces the list waits (until deadline) for an in-place save that holds
    // the list, by taking a read lock on `fd`, its open list, which is on a filesystem of the
    // kind listOn. Closing fd releases it.
    static void waitForInPlaceSaves(int fd, FileSystem listOn, QDeadlineTimer deadline);

    // Whether another save is running, judged by its lock file: a reader that finds no list
    // then looks again instead of reporting it missing.
    static bool saveInProgress(const QString& target);

private:
    void lockList(int lockError); // until deadline_; lockError: why the lock file was refused
    [[nodiscard]] bool isOurs(QDeadlineTimer deadline) const;

    QString target_;
    QString lockPath_;
    QByteArray token_;
    Kind kind_ = Kind::None;
    SaveProblem problem_;
    int listFd_ = -1;
    // On a disk of this computer's own and on NFS, the lock file stays open while the turn
    // lasts: a save that takes it over removes it, which its count of links then shows, with
    // no need to read it again through its name (on NFS two round trips, one to ask).
    int lockFd_ = -1;
    bool tookOver_ = false;
    struct stat madeLock_ {};
    bool madeLockKnown_ = false;
    QDeadlineTimer deadline_;
};

} // namespace profile
