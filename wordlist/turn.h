#pragma once

// Writers of one list take turns, also from different computers sharing its folder over NFS,
// SMB or sshfs.
//
// The turn is a lock file beside the list, `Ord.txt.lock`, created with O_EXCL and removed when
// the save is done. An exclusive create is the one step that all those filesystems carry to the
// server: flock() only excludes processes on the same mount, and a POSIX lock does not cross
// sshfs or smbnetfs. Nothing in the lock can notice that its holder was killed, so a lock whose
// content stays the same for a second is taken to be left behind and is removed; a save takes
// milliseconds. Before it replaces the list, a holder checks that the lock is still its own, so
// a holder that was only slow starts its save again instead of overwriting another's.
//
// A folder that cannot take the lock file cannot take a temporary file either, and the list
// is then rewritten in place: the turn is a POSIX lock (open file description) on the list
// itself, which the rewrite does not replace. Saves that replace the list hold a read lock on
// it while they read it, and in-place saves wait for a lock file to go, so the two kinds also
// take turns with each other.

#include <QString>

#include <ctime>

namespace profile {

class Turn {
public:
    enum class Kind {
        LockFile, // the lock file beside the list is ours
        OnList,   // the folder refused the lock file; we hold a write lock on the list itself
        Alone,    // no turn could be had (a lock that cannot be removed); the save goes ahead
    };

    // Waits for the turn on the list at `target` (a path that is not a symbolic link).
    explicit Turn(const QString& target);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn(Turn&&) = delete;
    Turn& operator=(Turn&&) = delete;

    [[nodiscard]] Kind kind() const { return kind_; }

    // With Kind::OnList: the list, opened for reading and writing, that carries the lock.
    [[nodiscard]] int listHandle() const { return listFd_; }

    // The server's time when the lock file was made, for judging the age of other files in
    // the folder without trusting this computer's clock. Zero without a lock file.
    [[nodiscard]] std::timespec lockTime() const { return lockTime_; }

    // Whether the lock file is still ours: false when another save took it for a stale one.
    [[nodiscard]] bool stillOurs() const;

    // A save that holds its turn longer than a moment changes its lock now and then, so that
    // other saves do not take it for one that was left behind.
    void showAlive();

    // A save that replaces the list waits (a second at most) for an in-place save that holds
    // the list, by taking a read lock on `fd`, its open list. Closing fd releases it.
    static void waitForInPlaceSaves(int fd);

    // Whether another save is running, judged by its lock file: a reader that finds no list
    // then tries again instead of reporting it missing.
    static bool saveInProgress(const QString& target);

private:
    bool lockList();

    QString target_;
    QString lockPath_;
    QByteArray token_;
    Kind kind_ = Kind::Alone;
    int listFd_ = -1;
    std::timespec lockTime_{};
};

} // namespace profile
