#pragma once

// Reading and writing single entries of a profile (INI) file, compatible with the files that
// Windows' own profile functions read and write. QSettings cannot serve: it drops comments,
// escapes keys with `%` and rewrites the whole file.
//
// - A header line `[name]` opens a section; an entry is `key=value`; a line whose first
//   non-blank character is `;` is a comment; any other line is kept and means nothing.
// - Names match without regard to ASCII case; the first matching section is the only one
//   searched, and the first matching key in it wins.
// - Values lose surrounding spaces and tabs, then one pair of matching surrounding quotes.
// - UTF-8 and UTF-16 (LE/BE) files with a byte-order mark are read and written in their own
//   encoding. A file without a mark is UTF-8 when it is valid UTF-8 holding at least one
//   character beyond ASCII (as lists saved on Linux are), and Windows-1252 otherwise.
// - Each call opens, scans and closes the file; nothing is cached. A file smaller than a chunk
//   (64 kB), as a list of words is, is read in one piece; a larger one is streamed in chunks,
//   so memory does not grow with its size (only with its longest line).
// - A write changes the one entry and keeps every other byte; it replaces the file atomically,
//   in turn with other writers, also on other computers sharing the folder (turn.h). The
//   replaced list keeps its group and mode.
// - Reads try again for a moment where a network share briefly loses the file (ESTALE), or
//   finds none while another save runs, so that another computer's save never reads as absent.

#include <QString>

#include <optional>

namespace profile {

// nullopt when the file, the section or the key is absent. Anything that is not a regular
// file reads as absent.
std::optional<QString> readEntry(const QString& path, QStringView section, QStringView key);

enum class WriteStatus {
    Written,
    ValueNotStorable, // a line break, a NUL, or a character the file's encoding cannot hold
    InvalidName,      // a section or key name that cannot stand in a profile line
    NotAFile,         // the path is a directory, a device, a FIFO or a dangling link
    CannotWrite,      // the file or its folder cannot be written, or the disk is full
};

// Sets the entry so that readEntry() returns exactly `value`, creating the file and the
// section where needed. On any failure the file is left as it was.
WriteStatus writeEntry(const QString& path, QStringView section, QStringView key,
                       QStringView value);

} // namespace profile
