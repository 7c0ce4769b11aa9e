// Peak memory of one reading and of one save of a word list, for bench/listmemory.sh: how
// much the process's peak resident memory (VmHWM) grows over what it held before the one
// operation, which runs alone in its process.
//
// usage: bench_list_memory make FILE SIZE   writes a list of SIZE bytes: other sections
//                                           first, then the twenty words
//        bench_list_memory read FILE        prints the growth of one reading, in kB
//        bench_list_memory save FILE ROUND  the same for one save of twenty words of that
//                                           round's own (a save that changes nothing
//                                           copies nothing)
#include "bench/lists.h"
#include "wordlist/modtext.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + std::strlen("VmHWM:"), nullptr, 10);
        }
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[2]);
    if (std::strcmp(argv[1], "make") == 0 && argc == 4) {
        QFile out(file);
        const QByteArray list = benchlists::listOfSize(std::atoll(argv[3]));
        return out.open(QIODevice::WriteOnly) && out.write(list) == list.size() ? 0 : 1;
    }
    const bool save = std::strcmp(argv[1], "save") == 0;
    if (!save && std::strcmp(argv[1], "read") != 0) {
        return 2;
    }
    // What either needs in any case, before the count starts: the words themselves.
    Modtext::Words words = Modtext::MissingWords();
    for (int k = 1; k <= Modtext::kWordCount; ++k) {
        words[static_cast<std::size_t>(k - 1)] =
            QStringLiteral("nytt%1-%2").arg(k).arg(QString::fromLocal8Bit(argc > 3 ? argv[3] : ""));
    }
    const long before = peakKilobytes();
    if (save) {
        if (!Modtext::SaveWords(file, words).empty()) {
            std::fputs("the save failed\n", stderr);
            return 1;
        }
    } else if (Modtext::ReadWords(file).outcome != profile::ListReading::Outcome::Read) {
        std::fputs("no list was read\n", stderr);
        return 1;
    }
    std::printf("%ld\n", peakKilobytes() - before);
    return 0;
}
