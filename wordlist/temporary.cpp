/*
 * Makes temporary files beside the list and clears away those that killed saves left.
 * makeTemporary and isTemporaryName share one pattern, the list's name, kInfix and kRandomLength
 * letters or digits, so a change to one must reach the other. removeLeftTemporaries unlinks only
 * regular files that pass that test.
 */
#include "wordlist/temporary.h"

#include "wordlist/opening.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace profile {
namespace {

constexpr QStringView kInfix = u".stavlunda-sparar-";
constexpr qsizetype kRandomLength = 6; // as mkstemp(3) has it

} // namespace

int makeTemporary(const QString& target, mode_t mode, QByteArray& name) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int kTries = 100; // glibc's mkstemp tries many more, over a far larger space
    const QByteArray prefix = nativePath(target + kInfix.toString());
    for (int attempt = 0; attempt < kTries; ++attempt) {
        name = prefix;
        for (qsizetype i = 0; i < kRandomLength; ++i) {
            // sizeof counts the closing NUL and bounded() leaves out its limit: 63 - 1 gives
            // indexes 0 to 61.
            name += kLetters[QRandomGenerator::global()->bounded(
                static_cast<quint32>(sizeof kLetters - 1))];
        }
        const int fd =
            ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // Only a taken name is worth another draw; any other error goes back at once with its
        // errno.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1; // errno is EEXIST
}

bool isTemporaryName(QStringView listName, QStringView name) {
    const qsizetype prefixLength = listName.size() + kInfix.size();
    // The length is compared first, so that sliced() stays in range: for Ord.txt, 7 + 18 + 6 = 31
    // characters.
    if (name.size() != prefixLength + kRandomLength || !name.startsWith(listName) ||
        name.sliced(listName.size(), kInfix.size()) != kInfix) {
        return false;
    }
    const QStringView random = name.sliced(prefixLength);
    return std::all_of(random.begin(), random.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    });
}

// The folder is listed without a name filter: QDir's would compile a regular expression.
void removeLeftTemporaries(const QString& target) {
    const QFileInfo list(target);
    const QString listName = list.fileName();
    // Hidden is needed for a list whose own name starts with a dot.
    QDirIterator names(list.absolutePath(), QDir::Files | QDir::Hidden | QDir::System);
    while (names.hasNext()) {
        const QString path = names.next();
        if (!isTemporaryName(listName, names.fileName())) {
            continue;
        }
        const QByteArray name = nativePath(path);
        struct stat status {};
        // lstat does not follow links, so a link with such a name stays.
        if (::lstat(name.constData(), &status) == 0 && S_ISREG(status.st_mode)) {
            ::unlink(name.constData());
        }
    }
}

} // namespace profile
