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

} // namespace

QString WordListFile() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Ord.txt");
}

QString ReadWordEntry(const QString& section, const QString& key, const QString& defaultText,
                      const profile::ListReading& list) {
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

} // namespace Modtext
