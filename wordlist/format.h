#pragma once

// The profile (INI) text format, on bytes in memory: which encoding a file is in, what its
// entries read, and the edit of one entry that keeps every other byte. Nothing here touches a
// file; profile.h reads and replaces them.
//
// - A header line `[name]` opens a section; an entry is `key=value`; a line whose first
//   non-blank character is `;` is a comment; any other line is kept and means nothing.
// - Names match without regard to ASCII case; the first matching section is the only one
//   searched, and the first matching key in it wins.
// - Values lose surrounding spaces and tabs, then one pair of matching surrounding quotes.
// - UTF-8 and UTF-16 (LE/BE) files with a byte-order mark are read and written in their own
//   encoding. A file without a mark is UTF-8 when it is valid UTF-8 holding at least one
//   character beyond ASCII (as lists saved on Linux are), and Windows-1252 otherwise.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace profile {

enum class Encoding { Windows1252, Utf8, Utf16LE, Utf16BE };

struct Format {
    Encoding encoding = Encoding::Windows1252;
    qsizetype bomSize = 0;

    [[nodiscard]] qsizetype unitSize() const {
        return encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE ? 2 : 1;
    }
    friend bool operator==(const Format&, const Format&) = default;
};

// The encoding a byte-order mark gives; without one, UTF-8 for UTF-8 text, else Windows-1252.
Format formatOf(QByteArrayView whole);

enum class EditStatus {
    Done,
    ValueNotStorable, // a line break, a NUL, or a character the file's encoding cannot hold
    InvalidName,      // a section or key name that cannot stand in a profile line
};

// A whole profile file held in memory. Its format is decided once, from the bytes it was made
// with, and every edit writes in that format: an edit never changes how the file reads, beyond
// the one entry.
class ProfileText {
public:
    ProfileText() = default; // a file that does not exist yet
    explicit ProfileText(QByteArray bytes);

    [[nodiscard]] const QByteArray& bytes() const { return bytes_; }
    [[nodiscard]] Format format() const { return format_; }

    // nullopt when the section or the key is absent.
    [[nodiscard]] std::optional<QString> entry(QStringView section, QStringView key) const;

    // What entry() gives for each of keys (all different), read in one pass over the file.
    [[nodiscard]] std::vector<std::optional<QString>> entries(QStringView section,
                                                              const QStringList& keys) const;

    // Sets the entry so that entry() returns exactly `value`, adding the section where needed.
    // On any failure the text stays as it was.
    EditStatus setEntry(QStringView section, QStringView key, QStringView value);

    // Every character of value that this file cannot hold (a line break, a NUL, or one beyond
    // its encoding), each once, in the order they come, for telling the user which. A
    // character is what the user sees as one: a letter with its combining marks, a pair of
    // surrogates. Empty when it can hold them all.
    [[nodiscard]] QStringList unstorable(QStringView value) const;

private:
    QByteArray bytes_;
    Format format_;
};

} // namespace profile
