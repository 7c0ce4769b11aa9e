// Saves twenty words of a list a few times over, as "Spara ord" does, for bench/syscalls.sh to
// count the system calls of one save under strace. Between two saves it makes one getppid()
// call, which nothing in a save makes, so that the count can tell the saves apart.
//
// usage: bench_save_calls FILE SAVES
#include "wordlist/profile.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
    if (argc != 3) {
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int saves = std::atoi(argv[2]);
    for (int round = 0; round < saves; ++round) {
        (void)::getppid();
        profile::ListSave save(file);
        for (int key = 1; key <= 20; ++key) {
            save.write(u"Ord", QString::number(key),
                       u"ord%1 %2"_s.arg(key).arg(round)); // a new word each round
        }
        if (save.commit().status != profile::WriteStatus::Written) {
            std::fprintf(stderr, "save %d failed\n", round);
            return 1;
        }
    }
    (void)::getppid();
    return 0;
}
