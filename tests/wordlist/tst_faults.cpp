// A word list must survive whatever happens to the program, the disk or the file: a save
// killed midway, a full disk, two saves at once, files that are not files, and files that are
// huge or damaged.
#include "common/files.h"
#include "sheet/practicesheet.h"
#include "wordlist/codepage.h"
#include "wordlist/modtext.h"
#include "wordlist/profile.h"
#include "wordlist/reading.h"
#include "writer_values.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using profile::WriteStatus;

namespace {

// The list as a school keeps it: other sections around "Ord", which every save must keep.
QByteArray listWith(const QStringList& words) {
    // The byte \xE4 is followed by an ASCII r, which valid UTF-8 does not allow, so without a
    // byte-order mark the list counts as Windows-1252; the words below are encoded to match.
    QByteArray bytes = "; L\xE4rarens lista\r\n[Vecka]\r\nnummer=51\r\n[Ord]\r\n";
    for (int k = 1; k <= words.size(); ++k) {
        // Key k holds words[k - 1], so key 1 has the first word. The encoder's result is
        // dereferenced at once: the words passed in must all fit Windows-1252.
        bytes += QByteArray::number(k) + '=' + *codepage::encodeWindows1252(words[k - 1]) + "\r\n";
    }
    return bytes + "\r\n[Annat]\r\nx=y\r\n";
}

// Calls the same writerValue as profile_writer, so the words expected here are those the child
// process saves.
QStringList wordsOf(char set) {
    QStringList words;
    for (int k = 1; k <= 20; ++k) {
        words << writerValue(set, k);
    }
    return words;
}

// Hidden and system entries are listed too, so a leftover with a leading dot or one that is no
// regular file shows as well. An empty result means that a save left neither temporary file nor
// lock.
QStringList otherFilesIn(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.removeAll(u"Ord.txt"_s);
    return names;
}

} // namespace

// Plays each mishap on one list in a temporary folder that all the tests share. Some tests run
// profile_writer as a separate process, one forks, and the rest save from the test process itself;
// what decides is mostly the bytes of the whole file and what else is left in the folder.
class TestFaults : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Set by init before every test. The name must stay Ord.txt, the one that otherFilesIn leaves
    // out.
    QString path_;

    // The list is one save's whole list: every key holds a word of the same set, and every
    // other byte is as it was.
    void verifyWholeList(bool* sawSetB = nullptr) {
        const profile::ListReading list(path_);
        const char set = setOf(list);
        QVERIFY2(set != 0, testfiles::read(path_).constData());
        // Set to true but never back to false, so one flag passed through many rounds tells
        // whether b was seen in any of them.
        if (sawSetB != nullptr && set == 'b') {
            *sawSetB = true;
        }
        // The keys alone would not show damage elsewhere; comparing all bytes also covers the
        // comment, the other sections and the line ends.
        QCOMPARE(testfiles::read(path_), listWith(wordsOf(set)));
    }

    // 'a' or 'b' when every key holds that set's word, 0 for a mix.
    static char setOf(const profile::ListReading& list) {
        // Each set is tried from key 1 and given up at its first key that differs. With b's words
        // under 1 to 10 and a's under 11 to 20, a fails at key 1 and b at key 11, which gives 0.
        for (const char set : {'a', 'b'}) {
            bool whole = true;
            for (int k = 1; k <= 20 && whole; ++k) {
                whole = list.entry(u"Ord", QString::number(k)) == writerValue(set, k);
            }
            if (whole) {
                return set;
            }
        }
        return 0;
    }

private Q_SLOTS:
    void init() {
        path_ = dir_.filePath(u"Ord.txt"_s);
        // Directories and FIFOs are not listed by these filters, so a test that makes one under
        // this name has to remove it itself, as notAFile does.
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden)) {
            QFile::remove(dir_.filePath(name));
        }
    }

    void killedInTheMiddleOfSaving() {
        QVERIFY(testfiles::write(path_, listWith(wordsOf('a'))));
        // Logged so that a failing run's delays can be used again.
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("kill moments from seed %u", seed);
        QRandomGenerator random(seed);
        bool sawSetB = false;
        int leftovers = 0;
        for (int round = 0; round < 40; ++round) {
            const QByteArray before = testfiles::read(path_);
            QProcess writer;
            // With 0 rounds the writer never ends by itself. It alternates b and a, so whichever
            // set the list holds from the round before, one of its first two saves changes the
            // file and ends the wait below.
            writer.start(QStringLiteral(STAVLUNDA_PROFILE_WRITER), {path_, u"ba"_s, u"0"_s});
            QVERIFY(writer.waitForStarted());
            // Once it is saving, however slow the disk: then at a random moment. (The file is
            // read once per check: it may turn back to what it was as the writer goes on.)
            QElapsedTimer waiting;
            waiting.start();
            while (testfiles::read(path_) == before) {
                QVERIFY2(writer.state() == QProcess::Running && waiting.elapsed() < 30'000,
                         "the writer never saved");
                // qWait runs the event loop, through which QProcess learns that the writer has
                // ended; with a plain sleep the state checked above would stay at Running.
                QTest::qWait(2);
            }
            QTest::qSleep(static_cast<int>(random.bounded(0, 40)));
            writer.kill(); // SIGKILL
            QVERIFY(writer.waitForFinished());
            // A process ended by a signal is reported as CrashExit. A writer that had given up on
            // an error would show NormalExit, and the kill would have tested nothing.
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            verifyWholeList(&sawSetB);
            // A killed save may leave its temporary file behind; it never replaces the list.
            for (const QString& name : otherFilesIn(dir_.path())) {
                ++leftovers;
                // Removed so that the next round counts only its own leftovers.
                QFile::remove(dir_.filePath(name));
            }
        }
        QVERIFY2(sawSetB, "the writer was killed before it ever saved");
        qInfo("%d temporary files left by killed saves", leftovers);
    }

    // Neither writer gets FIRST and LAST, so their words carry no round number and setOf can
    // recognise them. Each save writes all 20 keys, so at any moment the list must be wholly a or
    // wholly b.
    void twoSavesAtOnce() {
        QVERIFY(testfiles::write(path_, listWith(wordsOf('a'))));
        QProcess first;
        QProcess second;
        first.start(QStringLiteral(STAVLUNDA_PROFILE_WRITER), {path_, u"a"_s, u"25"_s});
        second.start(QStringLiteral(STAVLUNDA_PROFILE_WRITER), {path_, u"b"_s, u"25"_s});
        // Meanwhile a third reads the list as a start does: always one save's whole list.
        int reads = 0;
        while (first.state() != QProcess::NotRunning || second.state() != QProcess::NotRunning) {
            const char set = setOf(profile::ListReading(path_));
            QVERIFY2(set != 0, "a read met a mix of two saves");
            ++reads;
            // A wait of 0 ms does not block but lets QProcess notice that its program has ended;
            // without it the loop's condition would never change.
            first.waitForFinished(0);
            second.waitForFinished(0);
        }
        qInfo("%d whole lists read during the saves", reads);
        for (QProcess* writer : {&first, &second}) {
            QCOMPARE(writer->exitStatus(), QProcess::NormalExit);
            // The writer returns 1 at the first save that is not Written, so 0 means that all 25
            // went through despite the other writer.
            QCOMPARE(writer->exitCode(), 0);
        }
        // Either set may have saved last; only a mix is wrong.
        verifyWholeList();
        QCOMPARE(otherFilesIn(dir_.path()), QStringList());
    }

    void noSaveIsLost() {
        // Two teachers' saves of different rows at once: each must find the other's rows.
        QStringList before = wordsOf('b').mid(0, 10) + wordsOf('a').mid(10);
        // Each half starts with the other set's words, so both writers change every row they own.
        QVERIFY(testfiles::write(path_, listWith(before)));
        QProcess first;
        QProcess second;
        first.start(QStringLiteral(STAVLUNDA_PROFILE_WRITER),
                    {path_, u"a"_s, u"60"_s, u"1"_s, u"10"_s});
        second.start(QStringLiteral(STAVLUNDA_PROFILE_WRITER),
                     {path_, u"b"_s, u"60"_s, u"11"_s, u"20"_s});
        for (QProcess* writer : {&first, &second}) {
            QVERIFY(writer->waitForFinished(120'000));
            QCOMPARE(writer->exitCode(), 0);
        }
        // Given FIRST and LAST, the writer ends each word in its round's number, and 60 rounds
        // count from 0 to 59. A last save built on an outdated list would leave an older number,
        // or the starting word, in the other writer's rows.
        QStringList lastRound = wordsOf('a').mid(0, 10) + wordsOf('b').mid(10);
        for (QString& word : lastRound) {
            word += u" 59"_s;
        }
        QCOMPARE(testfiles::read(path_), listWith(lastRound));
    }

    // Saves in a forked child, because the size limit and the ignored signal last as long as the
    // process and would hit the later tests. The child reports only through its exit code and
    // leaves by _exit, so it never returns into the test run.
    void fullDisk() {
        const QByteArray before = listWith(wordsOf('a'));
        QVERIFY(testfiles::write(path_, before));
        const pid_t child = ::fork();
        if (child == 0) {
            // A file-size limit stands in for a full disk: writes past it fail.
            std::signal(SIGXFSZ, SIG_IGN);
            // The old list fits with 10 bytes to spare, while twenty words of 40 letters need 800
            // bytes for the letters alone. With SIGXFSZ ignored, a write past the limit fails with
            // an error instead of killing the child.
            const auto limit = static_cast<rlim_t>(before.size() + 10);
            const rlimit fileSize{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
            PracticeSheet sheet;
            sheet.LoadWords(path_);
            sheet.UnlockWords();
            for (int k = 1; k <= 20; ++k) {
                sheet.EditWord(k, QString(40, u'x'));
            }
            const std::vector<FailedSave> failed = sheet.SaveWords(path_);
            // The words go out in one save, yet every row must be reported, and row 1 must still
            // be unlocked afterwards.
            const bool allReported = failed.size() == 20 &&
                                     std::all_of(failed.begin(), failed.end(),
                                                 [](const FailedSave& f) {
                                                     return f.reason == WriteStatus::DiskFull;
                                                 }) &&
                                     !sheet.Row(1).wordLocked;
            ::_exit(allReported ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // Checked first, since WEXITSTATUS means something only for a child that exited by itself.
        QVERIFY2(WIFEXITED(status), "the save was killed instead of failing");
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(testfiles::read(path_), before);
        QCOMPARE(otherFilesIn(dir_.path()), QStringList());
    }

    void readOnlyListIsNotReplaced() {
        const QByteArray before = listWith(wordsOf('a'));
        QVERIFY(testfiles::write(path_, before));
        QVERIFY(QFile::setPermissions(path_, QFile::ReadOwner | QFile::ReadOther));
        // The folder is opened to everyone so that only the file's own mode stands in the way:
        // putting a new file in its place needs rights to the folder, not to the file.
        QVERIFY(QFile::setPermissions(dir_.path(), QFileDevice::Permissions(0x7777)));
        {
            const testfiles::Unprivileged nobody;
            QCOMPARE(profile::writeEntry(path_, u"Ord", u"1", u"ny"), WriteStatus::NoPermission);
        }
        // The folder is shared with the later tests, so its mode is put back.
        QVERIFY(QFile::setPermissions(dir_.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(testfiles::read(path_), before);
        QCOMPARE(otherFilesIn(dir_.path()), QStringList());
        QVERIFY(QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner));
    }

    void notAFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("directory") << u"directory"_s;
        QTest::newRow("fifo") << u"fifo"_s;
        QTest::newRow("device") << u"device"_s;
    }
    void notAFile() {
        QFETCH(QString, kind);
        const QByteArray native = QFile::encodeName(path_);
        if (kind == u"directory") {
            QVERIFY(QDir().mkdir(path_));
        } else if (kind == u"fifo") {
            // Opening a FIFO for reading normally blocks until someone opens it for writing, and
            // nobody does here.
            QCOMPARE(::mkfifo(native.constData(), 0666), 0);
        } else if (kind == u"device") {
            QVERIFY(QFile::link(u"/dev/zero"_s, path_)); // endless if read as a file
        }
        const QFileInfo before(path_);

        PracticeSheet sheet;
        sheet.LoadWords(path_); // must neither block nor read for ever
        for (int k = 1; k <= 20; ++k) {
            QCOMPARE(sheet.Row(k).word, u"-"_s);
        }
        sheet.UnlockWords();
        const std::vector<FailedSave> failed = sheet.SaveWords(path_);
        QCOMPARE(failed.size(), std::size_t{20});
        // The failure names the file behind the link, not the link.
        const QString target = kind == u"device" ? u"/dev/zero"_s : path_;
        QCOMPARE(failed.back(), (FailedSave{20, WriteStatus::NotAFile, 0, target, {}, {}}));

        const QFileInfo after(path_);
        QCOMPARE(after.isSymLink(), before.isSymLink());
        QCOMPARE(after.isDir(), before.isDir());
        QCOMPARE(QFileInfo::exists(dir_.filePath(u"saknas"_s)), false);
        if (kind == u"directory") {
            // No temporary file may be left inside the directory either.
            QVERIFY(QDir(path_).isEmpty());
            QVERIFY(QDir(path_).removeRecursively());
        } else {
            QVERIFY(QFile::remove(path_));
        }
        QCOMPARE(otherFilesIn(dir_.path()), QStringList());
    }

    // Other sections before the words, to the size given: up to the largest file taken for a
    // list it reads and saves as any other; one byte more and it is no list, which a save
    // leaves as it is.
    void largeFiles_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("isAList");
        QTest::newRow("the largest list") << profile::kMaxListSize << true;
        QTest::newRow("one byte more") << profile::kMaxListSize + 1 << false;
        // Holds only while kMaxListSize is below 104,857,600 bytes; raising the limit past that
        // means changing this row.
        QTest::newRow("a hundred megabytes") << qint64{100} * 1024 * 1024 << false;
    }
    void largeFiles() {
        QFETCH(qint64, size);
        QFETCH(bool, isAList);
        const QByteArray words = "[Ord]\r\n1=hus\r\n5=b\xE5t\r\n20=sist\r\n";
        const QByteArray filler(10'000, 'f');
        QByteArray file;
        file.reserve(size);
        // Stops once filler and words together reach the size, so the truncate below always has at
        // least two bytes to cut. The words take 30 bytes: cut to size - 32, then 2 for the line
        // end and 30 for the words give the exact size.
        for (int section = 0; file.size() + words.size() < size; ++section) {
            file += "[Avsnitt" + QByteArray::number(section) + "]\r\n1=inte\r\nfyllnad=" + filler +
                    "\r\n";
        }
        // The last filler cut to make the size exact, a line of its own.
        file.truncate(size - words.size() - 2);
        file += "\r\n" + words;
        QCOMPARE(file.size(), size);
        QVERIFY(testfiles::write(path_, file));

        PracticeSheet sheet;
        sheet.LoadWords(path_);
        // Every filler section has a key 1 too, with the word "inte"; "hus" shows that the right
        // section was read.
        QCOMPARE(sheet.Row(1).word, isAList ? u"hus"_s : u"-"_s);
        QCOMPARE(sheet.Row(5).word, isAList ? u"båt"_s : u"-"_s);
        QCOMPARE(sheet.Row(20).word, isAList ? u"sist"_s : u"-"_s);
        QCOMPARE(sheet.Row(2).word, u"-"_s);

        QCOMPARE(Modtext::WriteWordEntry(u"Ord"_s, u"5"_s, u"ö"_s, path_),
                 isAList ? WriteStatus::Written : WriteStatus::TooLarge);
        QByteArray saved = file;
        if (isAList) {
            // The new word is two bytes shorter than the old, so the largest list stays within the
            // limit when saved.
            saved.replace("5=b\xE5t", "5=\xF6");
        }
        QCOMPARE(testfiles::read(path_), saved);
        QCOMPARE(otherFilesIn(dir_.path()), QStringList());
    }

    void lineOfManyMegabytes() {
        const QByteArray comment = "; " + QByteArray(qsizetype{2} * 1024 * 1024, 'k') + "\r\n";
        const QByteArray longWord(qsizetype{1} * 1024 * 1024, 'o');
        QVERIFY(testfiles::write(path_, comment + "[Ord]\r\n1=" + longWord + "\r\n"));
        // Reading cuts the word to 511 characters, but the save below must keep all of its
        // megabyte in the file.
        QCOMPARE(Modtext::ReadWordEntry(u"Ord"_s, u"1"_s, u"-"_s, path_), QString(511, u'o'));
        QCOMPARE(Modtext::WriteWordEntry(u"Ord"_s, u"2"_s, u"kort"_s, path_), WriteStatus::Written);
        QCOMPARE(testfiles::read(path_), comment + "[Ord]\r\n1=" + longWord + "\r\n2=kort\r\n");
    }

    void damagedFiles_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("word1");
        QTest::addColumn<QByteArray>("after"); // after writing "ny" to key 2

        // The first line begins with NULs and is no header, so the second [Ord] is the section
        // found. The value ends at its NUL, and the new key goes after the last entry, before the
        // line of NULs.
        QTest::newRow("NUL bytes")
            << testfiles::bytes("\0\0[Ord]\r\n[Ord]\0\r\n1=a\0b\r\n\0\0\0\r\n") << u"a"_s
            << testfiles::bytes("\0\0[Ord]\r\n[Ord]\0\r\n1=a\0b\r\n2=ny\r\n\0\0\0\r\n");
        // \xC3 needs a continuation byte and \x28 is "(", so the word reads as a replacement
        // character, "(", and another for \xFF. The save must keep these bytes rather than write
        // back what was decoded.
        QTest::newRow("invalid utf-8 after a byte-order mark")
            << QByteArray("\xEF\xBB\xBF[Ord]\r\n1=\xC3\x28\xFF\r\n; \xE0\x80\r\n")
            << u"\uFFFD(\uFFFD"_s
            << QByteArray("\xEF\xBB\xBF[Ord]\r\n1=\xC3\x28\xFF\r\n2=ny\r\n; \xE0\x80\r\n");
        // An octal escape takes up to three digits, so \0001 is a NUL followed by the digit 1. The
        // odd last byte belongs to no character and must stay last, after the new entry.
        QTest::newRow("utf-16 of odd length")
            << testfiles::bytes("\xFF\xFE[\0O\0r\0d\0]\0\r\0\n\0001\0=\0a\0x") << u"a"_s
            << testfiles::bytes(
                   "\xFF\xFE[\0O\0r\0d\0]\0\r\0\n\0001\0=\0a\0\r\0\n\0002\0=\0n\0y\0\r\0\n\0x");
        QTest::newRow("utf-16 byte-order mark and one byte")
            << QByteArray("\xFF\xFEx") << u"-"_s
            << testfiles::bytes("\xFF\xFE[\0O\0r\0d\0]\0\r\0\n\0002\0=\0n\0y\0\r\0\n\0x");
        // Three line ends: CR, CRLF and LF. The file already ends in one, so the new section adds
        // none before its header.
        QTest::newRow("only line ends")
            << QByteArray("\r\r\n\n") << u"-"_s << QByteArray("\r\r\n\n[Ord]\r\n2=ny\r\n");
    }
    void damagedFiles() {
        QFETCH(QByteArray, before);
        QFETCH(QString, word1);
        QFETCH(QByteArray, after);
        QVERIFY(testfiles::write(path_, before));
        QCOMPARE(Modtext::ReadWordEntry(u"Ord"_s, u"1"_s, u"-"_s, path_), word1);
        QCOMPARE(Modtext::WriteWordEntry(u"Ord"_s, u"2"_s, u"ny"_s, path_), WriteStatus::Written);
        QCOMPARE(testfiles::read(path_), after);
        QCOMPARE(Modtext::ReadWordEntry(u"Ord"_s, u"2"_s, u"-"_s, path_), u"ny"_s);
    }
};

// QProcess and qWait need an application object, but no window.
QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
