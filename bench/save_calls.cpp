// Saves twenty words of a list a few times over, as "Spara ord" does, for bench/syscalls.sh to
// count the system calls of one save under strace and bench/roundtrips.sh its round trips on
// NFS. Between two saves it makes one getppid() call, which nothing in a save makes, so that
// the count can tell the saves apart.
//
// With "replace", each save is the floor instead: a durable replace of the list written by
// hand (make a new file, write it, flush it, close it, rename it over the list, flush the
// folder); with "replace-with-turn", that replace inside a turn (a lock file made with an
// exclusive create, written, closed, and removed after the rename).
//
// Once done, it prints for each save, one line each, its wall time and the time after which
// the user is told, in milliseconds: the program tells as soon as the list is replaced and
// lets its turn go after that, and so does the floor with a turn.
//
// usage: bench_save_calls FILE SAVES [replace | replace-with-turn]
#include "wordlist/profile.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// When the user is told, in nanoseconds of the save's clock.
QElapsedTimer saveClock;
qint64 toldAt = 0;

bool saveWithTheProgram(const QString& file, int round) {
    profile::ListSave save(file);
    for (int key = 1; key <= 20; ++key) {
        save.write(u"Ord", QString::number(key),
                   u"ord%1 %2"_s.arg(key).arg(round)); // a new word each round
    }
    const bool saved = save.commit().status == profile::WriteStatus::Written;
    toldAt = saveClock.nsecsElapsed();
    return saved;
}

bool writeWhole(int fd, const QByteArray& bytes) {
    return ::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())) == bytes.size();
}

bool replaceDurably(const QByteArray& target, const QByteArray& folder, int round) {
    QByteArray list = "[Ord]\r\n";
    for (int key = 1; key <= 20; ++key) {
        list += QByteArray::number(key) + "=ord" + QByteArray::number(key) + ' ' +
                QByteArray::number(round) + "\r\n";
    }
    const QByteArray temp = target + ".floor-" + QByteArray::number(::getpid());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool written = writeWhole(fd, list) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = folderFd >= 0 && ::fsync(folderFd) == 0;
    if (folderFd >= 0) {
        ::close(folderFd);
    }
    return synced;
}

bool replaceWithTurn(const QByteArray& target, const QByteArray& folder, int round) {
    const QByteArray lock = target + ".lock";
    const int fd =
        ::open(lock.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool named = writeWhole(fd, "floor " + QByteArray::number(::getpid()));
    if (::close(fd) != 0 || !named) {
        ::unlink(lock.constData());
        return false;
    }
    const bool replaced = replaceDurably(target, folder, round);
    toldAt = saveClock.nsecsElapsed();
    return ::unlink(lock.constData()) == 0 && replaced;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3 && argc != 4) {
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int saves = std::atoi(argv[2]);
    const char* kind = argc == 4 ? argv[3] : "";
    if (argc == 4 && std::strcmp(kind, "replace") != 0 &&
        std::strcmp(kind, "replace-with-turn") != 0) {
        return 2;
    }
    const QByteArray target = QFile::encodeName(file);
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    std::vector<std::pair<double, double>> milliseconds;
    for (int round = 0; round < saves; ++round) {
        (void)::getppid();
        saveClock.start();
        toldAt = -1;
        const bool saved = std::strcmp(kind, "replace") == 0 ? replaceDurably(target, folder, round)
                           : std::strcmp(kind, "replace-with-turn") == 0
                               ? replaceWithTurn(target, folder, round)
                               : saveWithTheProgram(file, round);
        if (!saved) {
            std::fprintf(stderr, "save %d failed\n", round);
            return 1;
        }
        const qint64 whole = saveClock.nsecsElapsed();
        milliseconds.emplace_back(static_cast<double>(whole) / 1e6,
                                  static_cast<double>(toldAt < 0 ? whole : toldAt) / 1e6);
    }
    (void)::getppid();
    // Printed after the last marker, so that strace counts none of it as a save's.
    for (const auto& [whole, told] : milliseconds) {
        std::printf("%.3f %.3f\n", whole, told);
    }
    return 0;
}
