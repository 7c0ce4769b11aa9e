// libFuzzer target for the profile text format, in memory. Input: one byte choosing the key
// (1-20) that is written, one byte giving the length of the word, the word (Windows-1252),
// then the file. Every key is read, the word is written, and the file must then differ from
// before in that one entry only.
#include "wordlist/codepage.h"
#include "wordlist/format.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

bool isUtf16(const QByteArray& bytes) {
    return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
}

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const QString key = QString::number(1 + data[0] % 20);
    const size_t wordLength = std::min<size_t>(data[1], size - 2);
    const QString word = codepage::decodeWindows1252(QByteArrayView(
        reinterpret_cast<const char*>(data) + 2, static_cast<qsizetype>(wordLength)));
    const QByteArray before(reinterpret_cast<const char*>(data) + 2 + wordLength,
                            static_cast<qsizetype>(size - 2 - wordLength));

    profile::ProfileText text(before);
    std::array<std::optional<QString>, 21> read{};
    for (int k = 1; k <= 20; ++k) {
        read[static_cast<size_t>(k)] = text.entry(u"Ord", QString::number(k));
    }

    const profile::EditStatus status = text.setEntry(u"Ord", key, word);
    const QByteArray after = text.bytes();
    if (status != profile::EditStatus::Done) {
        check(after == before);
        return 0;
    }
    // Read back as the next start reads it: the format decided afresh from the new bytes.
    const profile::ProfileText reread(after);
    check(reread.entry(u"Ord", key) == std::optional<QString>(word));
    for (int k = 1; k <= 20; ++k) {
        if (QString::number(k) != key) {
            check(reread.entry(u"Ord", QString::number(k)) == read[static_cast<size_t>(k)]);
        }
    }
    // What the write took out of the file lies within one line.
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(before.size(), after.size());
    while (prefix < shorter && before[prefix] == after[prefix]) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < shorter - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
        ++suffix;
    }
    const QByteArray removed = before.mid(prefix, before.size() - prefix - suffix);
    if (!isUtf16(before)) {
        check(!removed.contains('\n') && !removed.contains('\r'));
    }
    return 0;
}
