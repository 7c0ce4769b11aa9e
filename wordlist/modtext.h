#pragma once

// The word list file: the twenty practice words in section "Ord", keys "1" to "20", of the
// profile file Ord.txt beside the program. A start reads the file once and takes every word
// from that reading; a save writes every word into one copy and replaces the file once.

#include "wordlist/profile.h"

#include <QString>

namespace Modtext {

// Ord.txt in the folder that holds the executable, built afresh on every call.
QString WordListFile();

// The entry's value, at most 511 characters long; defaultText when the file, the section or
// the key is absent.
QString ReadWordEntry(const QString& section, const QString& key, const QString& defaultText,
                      const profile::ListReading& list);
// The same through a reading of its own.
QString ReadWordEntry(const QString& section, const QString& key, const QString& defaultText,
                      const QString& file);

// Stores value without its leading and trailing spaces (U+0020 only; tabs stay) in the save's
// copy of the list, as typed where the list can hold it and otherwise composed (StoredForm);
// the save's commit() writes the file.
profile::WriteStatus WriteWordEntry(const QString& section, const QString& key,
                                    const QString& value, profile::ListSave& save);
// The word's composed form (Unicode NFC): a letter and its combining marks as one character
// where Unicode has one.
QString StoredForm(const QString& word);

// The same through a save of its own, which writes the file at once.
profile::WriteStatus WriteWordEntry(const QString& section, const QString& key,
                                    const QString& value, const QString& file);

} // namespace Modtext
