#pragma once

// The word list file: the twenty practice words in section "Ord", keys "1" to "20", of the
// profile file Ord.txt beside the program. Every call opens and closes the file; nothing is
// kept between calls.

#include "wordlist/profile.h"

#include <QString>

namespace Modtext {

// Ord.txt in the folder that holds the executable, built afresh on every call.
QString WordListFile();

// The entry's value, at most 511 characters long; defaultText when the file, the section or
// the key is absent.
QString ReadWordEntry(const QString& section, const QString& key, const QString& defaultText,
                      const QString& file);

// Whether a WriteWordEntry stored its entry, and if not, why.
struct WriteResult {
    profile::WriteStatus status = profile::WriteStatus::Written;

    explicit operator bool() const { return status == profile::WriteStatus::Written; }
};

// Stores value without its leading and trailing spaces (U+0020 only; tabs stay).
WriteResult WriteWordEntry(const QString& section, const QString& key, const QString& value,
                           const QString& file);

} // namespace Modtext
