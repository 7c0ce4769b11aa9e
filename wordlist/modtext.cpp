#include "wordlist/modtext.h"

#include <QCoreApplication>

namespace Modtext {
namespace {

// Windows hands back at most this many characters: a 512-character buffer less its NUL.
constexpr qsizetype kMaxValueLength = 511;

QString cutToMaxLength(QString value) {
    if (value.size() <= kMaxValueLength) {
        return value;
    }
    // Never leave half of a surrogate pair at the end.
    const bool splitsPair = value[kMaxValueLength - 1].isHighSurrogate();
    // 600 units become 511, or 510 when unit 510, counted from 0, is a high surrogate whose other
    // half would be cut.
    value.truncate(splitsPair ? kMaxValueLength - 1 : kMaxValueLength);
    return value;
}

QStringView trimSpaces(QStringView text) {
    while (!text.isEmpty() && text.front() == u' ') {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && text.back() == u' ') {
        text.chop(1);
    }
    return text;
}

const QString kSection = QStringLiteral("Ord");
const QString kMissingWord = QStringLiteral("-");

QString keyFor(int k) {
    return QString::number(k);
}

const QString& wordOf(const Words& words, int k) {
    return words[static_cast<std::size_t>(k - 1)];
}

} // namespace

QString WordListFile() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Ord.txt");
}

QString ReadWordEntry(const QString& section, const QString& key, const QString& defaultText,
                      const profile::ListReading& list) {
    // An entry present but empty gives empty text, not the default; the default is cut too.
    return cutToMaxLength(list.entry(section, key).value_or(defaultText));
}

QString ReadWordEntry(const QString& section, const QString& key, const QString& defaultText,
                      const QString& file) {
    return ReadWordEntry(section, key, defaultText, profile::ListReading(file));
}

profile::WriteStatus WriteWordEntry(const QString& section, const QString& key,
                                    const QString& value, profile::ListSave& save) {
    const QStringView word = trimSpaces(value);
    // Pasted text may spell "é" as "e" and a combining accent, which Windows-1252 has no
    // byte for; composed, it is the letter the teacher typed.
    if (save.unstorable(word).isEmpty()) {
        return save.write(section, key, word);
    }
    return save.write(section, key, StoredForm(word.toString()));
}

QString StoredForm(const QString& word) {
    return word.normalized(QString::NormalizationForm_C);
}

profile::WriteStatus WriteWordEntry(const QString& section, const QString& key,
                                    const QString& value, const QString& file) {
    profile::ListSave save(file);
    const profile::WriteStatus status = WriteWordEntry(section, key, value, save);
    return status != profile::WriteStatus::Written ? status : save.commit().status;
}

ListWords ReadWords(const QString& file) {
    const profile::ListReading list(file);
    ListWords read{{}, list.outcome(), list.error()};
    // ReadWordEntry for each word, in one pass over the list.
    QStringList keys;
    keys.reserve(kWordCount);
    for (int k = 1; k <= kWordCount; ++k) {
        keys.append(keyFor(k));
    }
    const std::vector<std::optional<QString>> values = list.entries(kSection, keys);
    for (std::size_t i = 0; i < values.size(); ++i) {
        read.words[i] = cutToMaxLength(values[i].value_or(kMissingWord));
    }
    return read;
}

Words MissingWords() {
    Words words;
    words.fill(kMissingWord);
    return words;
}

std::vector<FailedSave> SaveWords(const QString& file, const Words& words) {
    std::vector<FailedSave> outcome;
    SaveWords(file, words,
              [&outcome](std::vector<FailedSave> failed) { outcome = std::move(failed); });
    return outcome;
}

void SaveWords(const QString& file, const Words& words,
               const std::function<void(std::vector<FailedSave>)>& told) {
    profile::ListSave save(file);
    for (int k = 1; k <= kWordCount; ++k) {
        (void)WriteWordEntry(kSection, keyFor(k), wordOf(words, k), save);
    }
    const profile::SaveProblem problem = save.commit();
    std::vector<FailedSave> failed;
    for (int k = 1; k <= kWordCount; ++k) {
        const profile::WriteStatus status = save.results()[static_cast<std::size_t>(k - 1)];
        if (status == profile::WriteStatus::Written) {
            continue;
        }
        const bool wholeSave = status == problem.status;
        // Spaces, all the file loses of a word, can always be stored: the word as it was
        // stored has the same characters that cannot.
        failed.push_back({k, status, wholeSave ? problem.error : 0,
                          wholeSave ? problem.file : QString(),
                          wholeSave ? problem.holder : QString(),
                          status == profile::WriteStatus::ValueNotStorable
                              ? save.unstorable(StoredForm(wordOf(words, k)))
                              : QStringList()});
    }
    told(std::move(failed));
    // The turn ends with the save, once the user has been told.
}

} // namespace Modtext
