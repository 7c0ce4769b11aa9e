#pragma once

// The word list file: the twenty practice words in section "Ord", keys "1" to "20", of the
// profile file Ord.txt beside the program. A start reads the file once and takes every word
// from that reading; a save writes every word into one copy and replaces the file once.
// Neither touches the sheet, so that either may run on a thread of its own.

#include "wordlist/profile.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

namespace Modtext {

constexpr int kWordCount = 20;
using Words = std::array<QString, kWordCount>;

// The twenty words of one reading of the list, "-" where a word, or the whole list, is
// missing; and whether there was a list to read.
struct ListWords {
    Words words;
    profile::ListReading::Outcome outcome = profile::ListReading::Outcome::Unreadable;
    int error = 0; // with Unreadable: the system's errno, where one caused it
};
ListWords ReadWords(const QString& file);

// Every word "-", as for no list.
Words MissingWords();

// A word (row 1..20) that SaveWords could not store, and why: its own word, or the whole save
// (then error and file say what the system refused, and about which file).
struct FailedSave {
    int row = 0;
    profile::WriteStatus reason = profile::WriteStatus::CannotWrite;
    int error = 0;
    QString file;
    // With ListBusy, the computer whose save holds the list.
    QString detail;
    // With ValueNotStorable, every character of the word that the list cannot hold, composed
    // as it was stored.
    QStringList characters;

    friend bool operator==(const FailedSave&, const FailedSave&) = default;
};

// All twenty words in order, written into one save of the list, which replaces the file
// once; the words that could not be stored.
std::vector<FailedSave> SaveWords(const QString& file, const Words& words);

// The same, handing the outcome to `told` as soon as it is known (the list replaced, or the
// save failed), while the save still holds its turn: letting the turn go, its lock file asked
// about and removed (three round trips on NFS), comes after, and changes nothing the user is
// told. The next save, of this process or another's, waits for it as for any turn.
void SaveWords(const QString& file, const Words& words,
               const std::function<void(std::vector<FailedSave>)>& told);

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
