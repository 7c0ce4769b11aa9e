// Saves keys 1 to 20 of section "Ord" over and over, for the tests that kill a save midway or
// run two at once, on one computer or on two mounts of a network share.
//
// usage: profile_writer FILE SETS ROUNDS [FIRST LAST [check [SERVER_FILE]]]
//   SETS: "a", "b", or "ab" to alternate between the two each round; ROUNDS: 0 for ever;
//   FIRST and LAST: the keys to write, 1 and 20 unless given; with them each word ends in its
//   round's number, so that a lost save shows. With "check", after every save the keys it has
//   saved this round are read back, and each that no longer holds its word (another writer's
//   save overwrote it with an older list) counts as lost; it prints "lost N" at the end.
//   SERVER_FILE: on a share, the list as the server holds it, read for that check instead,
//   so that what counts is the server's list, not this mount's view of it.
#include "wordlist/profile.h"
#include "writer_values.h"

#include <QSet>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc < 4 || argc == 5 || argc > 8) {
        return 2;
    }
    const int first = argc >= 6 ? std::atoi(argv[4]) : 1;
    const int last = argc >= 6 ? std::atoi(argv[5]) : 20;
    const bool check = argc >= 7 && QByteArrayView(argv[6]) == "check";
    const QString checked = QString::fromLocal8Bit(argc == 8 ? argv[7] : argv[1]);
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QByteArray sets(argv[2]);
    const int rounds = std::atoi(argv[3]);
    qsizetype lost = 0;
    for (int round = 0; rounds == 0 || round < rounds; ++round) {
        const char set = sets[round % sets.size()];
        QSet<int> lostThisRound;
        const auto word = [&](int key) {
            return argc >= 6 ? writerValue(set, key) + u' ' + QString::number(round)
                             : writerValue(set, key);
        };
        for (int key = first; key <= last; ++key) {
            const profile::WriteStatus status =
                profile::writeEntry(file, u"Ord", QString::number(key), word(key));
            if (status != profile::WriteStatus::Written) {
                std::fprintf(stderr, "round %d, key %d: status %d\n", round, key,
                             static_cast<int>(status));
                return 1;
            }
            for (int saved = first; check && saved <= key; ++saved) {
                if (!lostThisRound.contains(saved) &&
                    profile::readEntry(checked, u"Ord", QString::number(saved)) != word(saved)) {
                    lostThisRound.insert(saved);
                }
            }
        }
        lost += lostThisRound.size();
    }
    if (check) {
        std::printf("lost %lld\n", static_cast<long long>(lost));
    }
    return 0;
}
