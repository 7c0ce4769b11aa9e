#include "wordlist/temporary.h"

#include <QFile>

#include <algorithm>

namespace profile {
namespace {

constexpr QStringView kInfix = u".stavlunda-sparar-";
constexpr qsizetype kRandomLength = 6; // what mkstemp(3) puts in place of its XXXXXX

} // namespace

QByteArray temporaryTemplate(const QString& target) {
    return QFile::encodeName(target + kInfix.toString()) + QByteArray(kRandomLength, 'X');
}

bool isTemporaryName(QStringView listName, QStringView name) {
    const qsizetype prefixLength = listName.size() + kInfix.size();
    if (name.size() != prefixLength + kRandomLength || !name.startsWith(listName) ||
        name.sliced(listName.size(), kInfix.size()) != kInfix) {
        return false;
    }
    const QStringView random = name.sliced(prefixLength);
    return std::all_of(random.begin(), random.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    });
}

} // namespace profile
