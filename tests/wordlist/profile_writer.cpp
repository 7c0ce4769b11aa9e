// Saves keys 1 to 20 of section "Ord" over and over, each round in one save as "Spara ord"
// makes it, for the tests that kill a save midway or run two at once, on one computer or on
// two mounts of a network share.
//
// usage: profile_writer FILE SETS ROUNDS [FIRST LAST [check [SERVER_FILE]]]
//   SETS: "a", "b", or "ab" to alternate between the two each round; ROUNDS: 0 for ever;
//   FIRST and LAST: the keys to write, 1 and 20 unless given; with them each word ends in its
//   round's number, so that a lost save shows. With "check", after every save the keys it has
//   saved are read back, and each that does not hold its word (another writer's save
//   overwrote it with an older list) counts as lost; it prints "lost N" at the end.
//   SERVER_FILE: on a share, the list as the server holds it, read for that check instead,
//   so that what counts is the server's list, not this mount's view of it.
//   With "check" (two writers at once), each save is followed by a pause, as a teacher's next
//   "Spara ord" is: saves back to back take the turn again within a moment of letting it go,
//   and on a slow share the other writer's tries may miss every such moment for longer than
//   a save waits.
#include "wordlist/profile.h"
#include "writer_values.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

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
        // One save of all the keys, as "Spara ord" makes it.
        {
            profile::ListSave save(file);
            for (int key = first; key <= last; ++key) {
                save.write(u"Ord", QString::number(key), word(key));
            }
            const profile::SaveProblem problem = save.commit();
            if (problem.status != profile::WriteStatus::Written) {
                std::fprintf(stderr, "round %d: status %d, errno %d\n", round,
                             static_cast<int>(problem.status), problem.error);
                return 1;
            }
        }
        if (check) {
            const profile::ListReading saved(checked);
            for (int key = first; key <= last; ++key) {
                if (saved.entry(u"Ord", QString::number(key)) != word(key)) {
                    lostThisRound.insert(key);
                }
            }
        }
        lost += lostThisRound.size();
        if (check) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }
    if (check) {
        std::printf("lost %lld\n", static_cast<long long>(lost));
    }
    return 0;
}
