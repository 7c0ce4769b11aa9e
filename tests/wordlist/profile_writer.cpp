// Saves keys 1 to 20 of section "Ord" over and over, for the tests that kill a save midway or
// run two at once.
//
// usage: profile_writer FILE SETS ROUNDS [FIRST LAST]
//   SETS: "a", "b", or "ab" to alternate between the two each round; ROUNDS: 0 for ever;
//   FIRST and LAST: the keys to write, 1 and 20 unless given; with them each word ends in its
//   round's number, so that a lost save shows.
#include "wordlist/profile.h"
#include "writer_values.h"

#include <QString>

#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc != 4 && argc != 6) {
        return 2;
    }
    const int first = argc == 6 ? std::atoi(argv[4]) : 1;
    const int last = argc == 6 ? std::atoi(argv[5]) : 20;
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QByteArray sets(argv[2]);
    const int rounds = std::atoi(argv[3]);
    for (int round = 0; rounds == 0 || round < rounds; ++round) {
        const char set = sets[round % sets.size()];
        for (int key = first; key <= last; ++key) {
            const QString word = argc == 6 ? writerValue(set, key) + u' ' + QString::number(round)
                                           : writerValue(set, key);
            if (profile::writeEntry(file, u"Ord", QString::number(key), word) !=
                profile::WriteStatus::Written) {
                return 1;
            }
        }
    }
    return 0;
}
