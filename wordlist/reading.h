#pragma once

// A reading of the whole list file: one open, reads and one close, tried again on what a
// network share shows for a moment around another computer's save. A start's reading
// (ListReading, profile.h) and a save's, in turn, are both this one.

#include "wordlist/askserver.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <ctime>
#include <sys/stat.h>

namespace profile {

// A list of twenty words is a few hundred bytes, and a teacher's whole file a few kilobytes.
// The largest file taken for a list is one that a school's network at 100 Mbit/s carries in a
// third of a second: a start reads it within its bound (waits::kReadBound), and a save, which
// reads it, writes it and holds it twice, within a fraction of its own. A larger file reads as
// no list, and a save refuses it (TooLarge).
constexpr qint64 kMaxListSize = qint64{4} * 1024 * 1024;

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

// One reading's outcome: the bytes, and which version of the file they are.
struct ReadList {
    enum class State { Present, Missing, NotRegular, TooLarge, Failed } state = State::Failed;
    QByteArray bytes;
    Identity identity;
    struct stat status {};
    int error = 0;
    // A save's reading opens the list for writing where it may (ReadFor::Saving): then the
    // list is known to be one this user may write, without an open of its own to ask.
    bool openedForWriting = false;
    FileSystem on = FileSystem::Other; // where it was read
};

enum class ReadFor {
    Reading,       // a start: a missing list or a refused open may be another computer's save
    Saving,        // in turn: a missing list is missing; the path is no link; in-place saves
                   // waited for
    SavingInPlace, // as Saving, where the turn is this save's own lock on the list
};

// The whole file, from one open to one close. Tries again on what a network share shows for
// a moment around another computer's save, until the deadline. A start that opened the list
// just as another computer's save replaced it, and then lost its name for the whole bound (a
// FUSE mount that lost the name during that save), gets the list that open held: one whole
// list, the one before that save.
ReadList readList(const QString& path, QDeadlineTimer deadline, ReadFor purpose);

} // namespace profile
