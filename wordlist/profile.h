#pragma once

// Reading and writing entries of a profile (INI) file on disk, compatible with the files that
// Windows' own profile functions read and write; format.h holds the rules of the text.
// QSettings cannot serve: it drops comments, escapes keys with `%` and rewrites the whole file.
//
// - A reading (ListReading) reads the whole file once, with one open, reads and one close, and
//   answers every entry from those bytes: a start during another computer's save sees the
//   whole list before it or the whole list after it.
// - A save (ListSave) takes one turn on the file (turn.h), reads it once, applies any number
//   of entries to that copy in memory, and replaces the file once: written to a temporary
//   file beside it, flushed, renamed over it, and the folder flushed. Before the rename it
//   checks that the file is still the one it read, and starts again from the new one if not.
//   A kill, a full disk or another computer's save leaves the whole old file or the whole new
//   one. The replaced file keeps its group and mode.
// - A save never blocks past waits::kSaveBound, a reading past waits::kReadBound.
// - Reads look again for a moment where a network share briefly loses the file (ESTALE), or
//   finds none while another save runs, so that another computer's save never reads as absent.
//
// The rooms behind it: reading.* reads a whole list, access.* decides what this user may do
// with it, save.cpp and durable.* replace it, turn.* takes turns with other saves,
// temporary.* names the save's temporary file, askserver.* and opening.* deal with shares.

#include "wordlist/format.h"
#include "wordlist/status.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace profile {

// The whole file at `path`, read once; a missing file, or anything that is not a regular
// file, reads as empty.
class ListReading {
public:
    enum class Outcome {
        Read,      // the whole list
        NoList,    // none there: no file, not a regular file, or far too large for a list
        Unreadable // there may be one, but it could not be read (error says why), or not in time
    };

    explicit ListReading(const QString& path);

    // nullopt when the file, the section or the key is absent.
    [[nodiscard]] std::optional<QString> entry(QStringView section, QStringView key) const;
    // entry() for each of keys (all different), in one pass.
    [[nodiscard]] std::vector<std::optional<QString>> entries(QStringView section,
                                                              const QStringList& keys) const;

    [[nodiscard]] Outcome outcome() const { return outcome_; }
    [[nodiscard]] int error() const { return error_; }

private:
    ProfileText text_;
    Outcome outcome_ = Outcome::Unreadable;
    int error_ = 0;
};

// One save of the file at `path`: made, it has the turn and the file's content; write() sets
// entries in that copy; commit() replaces the file once. Destroyed without commit(), it
// leaves the file as it was.
class ListSave {
public:
    explicit ListSave(const QString& path);
    ~ListSave();
    Q_DISABLE_COPY_MOVE(ListSave)

    // Whether the entry went into the copy; once the save has failed, that failure.
    WriteStatus write(QStringView section, QStringView key, QStringView value);

    // Every character of value that the list cannot hold, as ProfileText says.
    [[nodiscard]] QStringList unstorable(QStringView value) const;

    // Written, or why the file was left as it was.
    SaveProblem commit();

    // The status of each write() in order, as the file was finally written: a save that had to
    // start again from a list changed meanwhile applied them again.
    [[nodiscard]] const std::vector<WriteStatus>& results() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// One entry read by a ListReading of its own; nullopt when absent.
std::optional<QString> readEntry(const QString& path, QStringView section, QStringView key);

// One entry saved by a ListSave of its own: the file changes in that entry only.
WriteStatus writeEntry(const QString& path, QStringView section, QStringView key,
                       QStringView value);

} // namespace profile
