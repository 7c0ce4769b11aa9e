/*
 * Adds two rules to the profile code: text read from the list is cut to a length limit, and text
 * stored loses its outer spaces. The forms taking a file name read the file anew on each call.
 */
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
    // A tab left at either end makes the profile code store the value in quotes, so it reads back.
    return save.write(section, key, trimSpaces(value));
}

profile::WriteStatus WriteWordEntry(const QString& section, const QString& key,
                                    const QString& value, const QString& file) {
    return profile::writeEntry(file, section, key, trimSpaces(value));
}

} // namespace Modtext
