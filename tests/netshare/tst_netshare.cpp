// The word list on a network share, with two mounts of one export standing in for two
// computers. The share is set up by the script that runs this (sshfs.sh, smbnetfs.sh), which
// names the folders in the environment:
//   NETSHARE_A, NETSHARE_B  one folder of the export, through two mounts
//   NETSHARE_C, NETSHARE_D  a group folder, mounted as two teachers of one group
//   NETSHARE_A_ON_SERVER  the folder of A and B as the server sees it, where lost words count
//   NETSHARE_GROUP_ON_SERVER  that group folder as the server sees it, to check group and mode
//   NETSHARE_C_USER, NETSHARE_D_USER  where the mount does not decide the user (NFS), the
//                                     teachers that the writers on C and D run as
//   NETSHARE_PLAIN_C, NETSHARE_PLAIN_D, NETSHARE_PLAIN_ON_SERVER  a group folder like C and D
//                                     whose share has the server's default settings (SMB)
//   NETSHARE_STICKY, NETSHARE_STICKY_ON_SERVER  a sticky folder through a teacher's mount, and
//                                     on the server; NETSHARE_STICKY_LOCK_OWNER the uid of
//                                     another user, whose lock lies there
// Each case prints its figures: words lost, short lists, "-" reads, saves' times.
#include "common/files.h"
#include "wordlist/format.h"
#include "wordlist/profile.h"
#include "wordlist/reading.h"
#include "wordlist/waits.h"
#include "writer_values.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

enum class Case {
    TwoWriters,
    ReaderWhileOtherSaves,
    KillDuringSaves,
    SaveThroughShare,
    ReadOnlyOnServer,
    Group,
    FirstListOfAnother,
    OthersLockInStickyFolder,
    OneSave
};

QString folderFromEnvironment(const char* name) {
    return qEnvironmentVariable(name);
}

// The folders the suite's script mounted under these names, in order; empty when any is
// missing, as on a share that has no such folder.
QStringList foldersFromEnvironment(std::initializer_list<const char*> names) {
    QStringList folders;
    for (const char* name : names) {
        folders.append(folderFromEnvironment(name));
        if (folders.back().isEmpty()) {
            return {};
        }
    }
    return folders;
}

// The list as a school keeps it: other sections around "Ord", which every save must keep.
QByteArray listWith(const QStringList& words) {
    QByteArray bytes = "; L\xE4rarens lista\r\n[Vecka]\r\nnummer=51\r\n[Ord]\r\n";
    for (int k = 1; k <= words.size(); ++k) {
        bytes += QByteArray::number(k) + '=' + words[k - 1].toLatin1() + "\r\n";
    }
    return bytes + "\r\n[Annat]\r\nx=y\r\n";
}

QStringList wordsOf(char set, const QString& suffix = {}) {
    QStringList words;
    for (int k = 1; k <= 20; ++k) {
        words << writerValue(set, k) + suffix;
    }
    return words;
}

// The bytes of a file on the share as the server has them: like the program, this asks the
// server for the size first, which a FUSE mount would otherwise take from its cache, and asks
// about the folder again when the name still led to a file that another computer replaced (an
// NFS client's cached name; the file then has no links left).
QByteArray readShared(const QString& path) {
    int fd = -1;
    for (int attempt = 0; attempt < 50; ++attempt) {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return {};
        }
        struct stat links {};
        if (::fstat(fd, &links) != 0 || links.st_nlink > 0) {
            break;
        }
        ::close(fd);
        fd = -1;
        const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::close(folder);
        }
        QTest::qSleep(10);
    }
    if (fd < 0) {
        return {};
    }
    struct statx status {};
    (void)::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &status);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    return file.readAll();
}

QString writerProgram() {
    return qEnvironmentVariable("NETSHARE_PROFILE_WRITER");
}

QStringList leftoversIn(const QString& folder) {
    return QDir(folder).entryList({u"Ord.txt.*"_s}, QDir::Files | QDir::Hidden | QDir::System);
}

// What a case found; the test function checks it.
struct Found {
    QString failure; // empty when every step went as it should
    int wordsLost = 0;
    int shortLists = 0;
    int dashes = 0;
    int missingAfterKill = 0;
    int missingOnServer = 0; // of those, the ones the server has no list for either
    int kills = 0;
    int leftovers = 0;
    int saves = 0;
    qint64 milliseconds = 0;
};

// How many words of one reading of the list are not of the same writer's save as its first
// word: 0 for one save's whole list, more for a mix of two saves or a damaged list.
int wordsNotOfOneSave(const profile::ListReading& list) {
    int wrong = 20;
    for (const char set : {'a', 'b'}) {
        int notOfSet = 0;
        for (int k = 1; k <= 20; ++k) {
            notOfSet += list.entry(u"Ord", QString::number(k)) != writerValue(set, k) ? 1 : 0;
        }
        wrong = std::min(wrong, notOfSet);
    }
    return wrong;
}

// wordsNotOfOneSave() of the list read through `folder`; -1 when there is no list.
int wrongWords(const QString& folder) {
    const QString path = folder + u"/Ord.txt"_s;
    if (!QFileInfo::exists(path)) {
        return -1;
    }
    return wordsNotOfOneSave(profile::ListReading(path));
}

Found twoWriters(const QString& first, const QString& second) {
    Found found;
    constexpr int kRounds = 30;
    if (!testfiles::write(first + u"/Ord.txt"_s, listWith(wordsOf('b')))) {
        return {u"cannot write the list"_s};
    }
    QElapsedTimer timer;
    timer.start();
    QProcess one;
    QProcess two;
    // Each writer checks after every save that none of its words was lost, in the list as the
    // server holds it where the script names it.
    const QString onServer = qEnvironmentVariable("NETSHARE_A_ON_SERVER");
    QStringList check = {u"check"_s};
    if (!onServer.isEmpty()) {
        check << onServer + u"/Ord.txt"_s;
    }
    const QString rounds = QString::number(kRounds);
    one.start(writerProgram(),
              QStringList{first + u"/Ord.txt"_s, u"a"_s, rounds, u"1"_s, u"10"_s} + check);
    two.start(writerProgram(),
              QStringList{second + u"/Ord.txt"_s, u"b"_s, rounds, u"11"_s, u"20"_s} + check);
    for (QProcess* writer : {&one, &two}) {
        if (!writer->waitForFinished(300'000) || writer->exitCode() != 0) {
            return {u"a writer failed: exit %1, %2"_s.arg(writer->exitCode())
                        .arg(QString::fromLocal8Bit(writer->readAllStandardError()))};
        }
        found.wordsLost +=
            QString::fromLatin1(writer->readAllStandardOutput()).section(u' ', 1).trimmed().toInt();
    }
    found.milliseconds = timer.elapsed();
    found.saves = 2 * kRounds;
    const QString last = u" %1"_s.arg(kRounds - 1);
    const QStringList expected = wordsOf('a', last).mid(0, 10) + wordsOf('b', last).mid(10);
    // What a start on each computer reads. Where it is not the last round's, the words that
    // differ, as read and as the server has them: the server's list wrong is a lost save, the
    // reading's alone a reading that missed a save.
    const auto differences = [&expected](const QByteArray& bytes) {
        const profile::ProfileText text{QByteArray(bytes)};
        QStringList wrong;
        for (int k = 1; k <= 20; ++k) {
            const auto word = text.entry(u"Ord", QString::number(k));
            if (word != expected[k - 1]) {
                wrong << u"%1=%2"_s.arg(k).arg(word.value_or(u"(none)"_s));
            }
        }
        return wrong.isEmpty() ? u"(none)"_s : wrong.join(u", "_s);
    };
    for (const QString& folder : {first, second}) {
        const QByteArray read =
            profile::readList(folder + u"/Ord.txt"_s, QDeadlineTimer(profile::waits::kReadBound),
                              profile::ReadFor::Reading)
                .bytes;
        if (read != listWith(expected)) {
            ++found.shortLists;
            found.failure = u"the list read through %1 is not the last round's: %2"_s.arg(
                folder, differences(read));
            if (!onServer.isEmpty()) {
                found.failure +=
                    u"; on the server: %1"_s.arg(differences(readShared(onServer + u"/Ord.txt"_s)));
            }
        }
    }
    return found;
}

Found readerWhileOtherSaves(const QString& writing, const QString& reading) {
    Found found;
    if (!testfiles::write(writing + u"/Ord.txt"_s, listWith(wordsOf('a')))) {
        return {u"cannot write the list"_s};
    }
    QProcess writer;
    QElapsedTimer timer;
    timer.start();
    writer.start(writerProgram(), {writing + u"/Ord.txt"_s, u"ba"_s, u"20"_s});
    if (!writer.waitForStarted()) {
        return {u"the writer did not start"_s};
    }
    int passes = 0;
    while (writer.state() == QProcess::Running || passes == 0) {
        ++passes;
        // One reading, as a start makes it: one save's whole list, never a mix.
        const profile::ListReading list(reading + u"/Ord.txt"_s);
        for (int k = 1; k <= 20; ++k) {
            found.dashes += list.entry(u"Ord", QString::number(k)) ? 0 : 1;
        }
        if (list.entry(u"Ord", u"1") && wordsNotOfOneSave(list) != 0) {
            ++found.shortLists;
        }
        writer.waitForFinished(0);
    }
    writer.waitForFinished(300'000);
    found.milliseconds = timer.elapsed();
    found.saves = 20;
    if (writer.exitCode() != 0) {
        found.failure = u"the writer failed"_s;
    } else if (wrongWords(reading) != 0) {
        found.failure = u"the list read after the saves is not whole"_s;
    }
    qInfo("%d readings during the saves", passes);
    return found;
}

Found killDuringSaves(const QString& writing, const QString& other) {
    Found found;
    constexpr int kKills = 20;
    const QString path = writing + u"/Ord.txt"_s;
    if (!testfiles::write(path, listWith(wordsOf('a')))) {
        return {u"cannot write the list"_s};
    }
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("kill moments from seed %u", seed);
    QRandomGenerator random(seed);
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < kKills; ++round) {
        const QByteArray before = readShared(path);
        QProcess writer;
        writer.start(writerProgram(), {path, u"ba"_s, u"0"_s});
        if (!writer.waitForStarted()) {
            return {u"the writer did not start"_s};
        }
        // Once it is saving, however slow the share: then at a random moment.
        QElapsedTimer waiting;
        waiting.start();
        while (readShared(path) == before) {
            if (writer.state() != QProcess::Running) {
                writer.waitForFinished();
                return {u"the writer ended before it saved: exit %1, %2"_s.arg(writer.exitCode())
                            .arg(QString::fromLocal8Bit(writer.readAllStandardError()).trimmed())};
            }
            if (waiting.elapsed() > 60'000) {
                return {u"the writer never saved"_s};
            }
            QTest::qWait(5);
        }
        QTest::qSleep(static_cast<int>(random.bounded(0, 40)));
        writer.kill();
        writer.waitForFinished();
        ++found.kills;
        for (const QString& folder : {writing, other}) {
            const int wrong = wrongWords(folder);
            if (wrong < 0) {
                ++found.missingAfterKill;
                // Lost, or only not seen through this mount: the server's own view tells.
                const QString onServer = qEnvironmentVariable("NETSHARE_A_ON_SERVER");
                if (!onServer.isEmpty() && wrongWords(onServer) < 0) {
                    ++found.missingOnServer;
                }
            } else if (wrong > 0) {
                ++found.shortLists;
                found.wordsLost += wrong;
            }
        }
    }
    found.milliseconds = timer.elapsed();
    if (found.missingAfterKill > 0 || found.shortLists > 0) {
        found.failure = u"a kill left no list, or a short one (of %1 lists missing on a mount, "
                        u"%2 missing on the server too)"_s.arg(found.missingAfterKill)
                            .arg(found.missingOnServer);
        return found;
    }
    // What a killed save left is swept by the next save, which takes over the lock it left.
    found.leftovers = static_cast<int>(leftoversIn(writing).size());
    if (profile::writeEntry(path, u"Ord", u"1", writerValue('a', 1)) !=
        profile::WriteStatus::Written) {
        found.failure = u"the save after the kills failed"_s;
    } else if (!leftoversIn(writing).isEmpty()) {
        found.failure = u"not swept: %1"_s.arg(leftoversIn(writing).join(u' '));
    }
    return found;
}

// One "Spara ord" of set's twenty words into the list at path.
profile::SaveProblem saveWords(const QString& path, char set) {
    profile::ListSave save(path);
    for (int k = 1; k <= 20; ++k) {
        save.write(u"Ord", QString::number(k), writerValue(set, k));
    }
    return save.commit();
}

Found saveThroughShare(const QString& writing, const QString& reading) {
    Found found;
    const QString path = writing + u"/Ord.txt"_s;
    if (!testfiles::write(path, listWith(wordsOf('a')))) {
        return {u"cannot write the list"_s};
    }
    QElapsedTimer timer;
    timer.start();
    constexpr int kSaves = 5;
    for (int round = 0; round < kSaves; ++round) {
        // One "Spara ord": twenty words, one replace of the list.
        const profile::SaveProblem problem = saveWords(path, round % 2 == 0 ? 'b' : 'a');
        if (problem.status != profile::WriteStatus::Written) {
            return {u"save %1 failed: %2, errno %3"_s.arg(round)
                        .arg(static_cast<int>(problem.status))
                        .arg(problem.error)};
        }
    }
    found.milliseconds = timer.elapsed();
    found.saves = kSaves;
    if (readShared(reading + u"/Ord.txt"_s) != listWith(wordsOf('b'))) {
        found.failure = u"the other mount does not read the saved list"_s;
    }
    if (!leftoversIn(writing).isEmpty()) {
        found.failure = u"files left: %1"_s.arg(leftoversIn(writing).join(u' '));
    }
    return found;
}

// One save as the first thing on the share, of whatever list is there: after a server
// restart, say. Its time is printed.
Found oneSave(const QString& writing) {
    Found found;
    QElapsedTimer timer;
    timer.start();
    const profile::SaveProblem problem = saveWords(writing + u"/Ord.txt"_s, 'a');
    found.milliseconds = timer.elapsed();
    found.saves = 1;
    if (problem.status != profile::WriteStatus::Written) {
        found.failure = u"the save failed: %1, errno %2"_s.arg(static_cast<int>(problem.status))
                            .arg(problem.error);
    }
    return found;
}

// A list the server holds read-only is never replaced through the share, whatever modes the
// mount shows (smbnetfs shows every file 0644).
Found readOnlyOnServer(const QString& writing, const QString& onServer) {
    Found found;
    const QString serverList = onServer + u"/Ord.txt"_s;
    const QByteArray before = listWith(wordsOf('a'));
    if (!testfiles::write(serverList, before) ||
        ::chmod(QFile::encodeName(serverList).constData(), 0444) != 0) {
        return {u"cannot make the read-only list on the server"_s};
    }
    QElapsedTimer timer;
    timer.start();
    const profile::SaveProblem problem = saveWords(writing + u"/Ord.txt"_s, 'b');
    found.milliseconds = timer.elapsed();
    found.saves = 1;
    qInfo("a save of the read-only list: status %d, errno %d", static_cast<int>(problem.status),
          problem.error);
    if (problem.status == profile::WriteStatus::Written) {
        found.failure = u"the read-only list was saved"_s;
    } else if (testfiles::read(serverList) != before) {
        found.failure = u"the read-only list changed on the server"_s;
    }
    (void)::chmod(QFile::encodeName(serverList).constData(), 0644);
    return found;
}

// Teachers take turns saving a list in their group's folder; each must be able to save after
// the other, and the list must stay the group's.
Found groupFolder(const QString& teacher1, const QString& teacher2, const QString& onServer) {
    Found found;
    QFile::remove(onServer + u"/Ord.txt"_s);
    QElapsedTimer timer;
    timer.start();
    const QString user1 = qEnvironmentVariable("NETSHARE_C_USER");
    const QString user2 = qEnvironmentVariable("NETSHARE_D_USER");
    const QList<std::tuple<QString, QString, QString>> turns = {{teacher1, user1, u"a"_s},
                                                                {teacher2, user2, u"b"_s},
                                                                {teacher1, user1, u"a"_s},
                                                                {teacher2, user2, u"b"_s}};
    for (const auto& [folder, user, set] : turns) {
        const QStringList arguments = {folder + u"/Ord.txt"_s, set, u"1"_s};
        QProcess writer;
        if (user.isEmpty()) {
            writer.start(writerProgram(), arguments);
        } else {
            writer.start(u"runuser"_s,
                         QStringList{u"-u"_s, user, u"--"_s, writerProgram()} + arguments);
        }
        if (!writer.waitForFinished(120'000) || writer.exitCode() != 0) {
            return {u"a teacher could not save through %1: exit %2, %3 %4"_s.arg(
                folder, QString::number(writer.exitCode()), writer.errorString(),
                QString::fromLocal8Bit(writer.readAllStandardError()))};
        }
        ++found.saves;
    }
    found.milliseconds = timer.elapsed();
    struct stat server {};
    struct stat folder {};
    if (::stat(QFile::encodeName(onServer + u"/Ord.txt"_s).constData(), &server) != 0 ||
        ::stat(QFile::encodeName(onServer).constData(), &folder) != 0) {
        return {u"no list on the server"_s};
    }
    qInfo("on the server: group %u, mode %o (the folder's group %u)", server.st_gid,
          server.st_mode & 07777, folder.st_gid);
    if (server.st_gid != folder.st_gid || (server.st_mode & 0060) != 0060) {
        found.failure = u"the list is no longer the group's"_s;
    }
    for (int k = 1; k <= 20; ++k) {
        if (profile::readEntry(onServer + u"/Ord.txt"_s, u"Ord", QString::number(k)) !=
            writerValue('b', k)) {
            found.failure = u"the list does not hold the last teacher's words"_s;
        }
    }
    return found;
}

QString modeOf(const struct stat& status) {
    return u"%1 %2:%3"_s.arg(QString::number(status.st_mode & 07777, 8))
        .arg(status.st_uid)
        .arg(status.st_gid);
}

// A teacher's first list in a group folder, then the other teacher's save over it. Where the
// share lets the group write what a teacher makes, the other's save replaces it; where it does
// not, that save is refused and leaves the list, and the folder, as they were. The list keeps
// the mode it has on the server, the one the share gives a new file, whatever mode the mount
// shows and a save copies to the new file (smbnetfs shows 0744 or 0644, root's).
QString firstListOfAnother(const QString& teacher1, const QString& teacher2,
                           const QString& onServer, bool groupMayWrite, int& saves) {
    const QString serverList = onServer + u"/Ord.txt"_s;
    QFile::remove(serverList);
    saves += groupMayWrite ? 2 : 3;
    if (saveWords(teacher1 + u"/Ord.txt"_s, 'a').status != profile::WriteStatus::Written) {
        return u"the first teacher could not make the list"_s;
    }
    struct stat first {};
    (void)::stat(QFile::encodeName(serverList).constData(), &first);
    const QByteArray before = testfiles::read(serverList);
    const profile::SaveProblem problem = saveWords(teacher2 + u"/Ord.txt"_s, 'b');
    struct stat second {};
    (void)::stat(QFile::encodeName(serverList).constData(), &second);
    qInfo("%s: the first list %s on the server, the other teacher's save: status %d, errno %d, "
          "then %s",
          qPrintable(onServer), qPrintable(modeOf(first)), static_cast<int>(problem.status),
          problem.error, qPrintable(modeOf(second)));
    QStringList others = QDir(onServer).entryList(QDir::Files | QDir::Hidden | QDir::System);
    others.removeAll(u"Ord.txt"_s);
    if (!others.isEmpty()) {
        return u"files left beside the list: %1"_s.arg(others.join(u' '));
    }
    if ((second.st_mode & 07777) != (first.st_mode & 07777)) {
        return u"the save changed the list's mode on the server"_s;
    }
    if (groupMayWrite) {
        if (problem.status != profile::WriteStatus::Written) {
            return u"the other teacher could not save"_s;
        }
        for (int k = 1; k <= 20; ++k) {
            if (profile::readEntry(serverList, u"Ord", QString::number(k)) != writerValue('b', k)) {
                return u"the list does not hold the other teacher's words"_s;
            }
        }
        return {};
    }
    if (problem.status != profile::WriteStatus::NoPermission || problem.error != EACCES) {
        return u"the other teacher's save was not refused"_s;
    }
    if (testfiles::read(serverList) != before) {
        return u"the refused save changed the list"_s;
    }
    // The list is still its maker's to save.
    if (saveWords(teacher1 + u"/Ord.txt"_s, 'b').status != profile::WriteStatus::Written) {
        return u"the first teacher could not save again"_s;
    }
    struct stat third {};
    (void)::stat(QFile::encodeName(serverList).constData(), &third);
    if ((third.st_mode & 07777) != (first.st_mode & 07777)) {
        return u"the first teacher's save changed the list's mode on the server"_s;
    }
    return {};
}

// Another user's lock in a sticky folder, which this user may not remove: the save answers
// within its bound that the list is busy, naming the computer the lock names, and writes
// nothing without a turn.
Found othersLockInStickyFolder(const QString& folder, const QString& onServer, uid_t owner) {
    Found found;
    const QString serverList = onServer + u"/Ord.txt"_s;
    const QString serverLock = serverList + u".lock"_s;
    const QByteArray before = listWith(wordsOf('a'));
    const QByteArray lock = "annan-dator 17 abc";
    if (!testfiles::write(serverList, before) ||
        ::chmod(QFile::encodeName(serverList).constData(), 0666) != 0 ||
        !testfiles::write(serverLock, lock) ||
        ::chown(QFile::encodeName(serverLock).constData(), owner, static_cast<gid_t>(-1)) != 0) {
        return {u"cannot lay out the sticky folder on the server"_s};
    }
    QElapsedTimer timer;
    timer.start();
    const profile::SaveProblem problem = saveWords(folder + u"/Ord.txt"_s, 'b');
    found.milliseconds = timer.elapsed();
    found.saves = 1;
    qInfo("a save past another user's lock in a sticky folder: status %d, errno %d, holder "
          "\"%s\", after %lld ms",
          static_cast<int>(problem.status), problem.error, qPrintable(problem.holder),
          static_cast<long long>(found.milliseconds));
    // The save's bound, and a little for the steps after the last wait.
    constexpr qint64 kMargin = 500;
    QStringList others = QDir(onServer).entryList(QDir::Files | QDir::Hidden | QDir::System);
    others.removeAll(u"Ord.txt"_s);
    if (problem.status != profile::WriteStatus::ListBusy) {
        found.failure = u"the save did not say the list is busy"_s;
    } else if (problem.holder != u"annan-dator"_s) {
        found.failure = u"the save did not name the lock's computer"_s;
    } else if (found.milliseconds > profile::waits::kSaveBound.count() + kMargin) {
        found.failure = u"the save took longer than its bound"_s;
    } else if (testfiles::read(serverList) != before) {
        found.failure = u"the list changed without a turn"_s;
    } else if (others != QStringList{u"Ord.txt.lock"_s} || testfiles::read(serverLock) != lock) {
        found.failure =
            u"the other user's lock changed, or files were left: %1"_s.arg(others.join(u' '));
    }
    QFile::remove(serverLock);
    QFile::remove(serverList);
    return found;
}

} // namespace

class TestNetshare : public QObject {
    Q_OBJECT

    QString share_ = qEnvironmentVariable("NETSHARE_NAME");
    QString a_ = folderFromEnvironment("NETSHARE_A");
    QString b_ = folderFromEnvironment("NETSHARE_B");

private Q_SLOTS:
    void initTestCase() {
        if (a_.isEmpty() || b_.isEmpty() || writerProgram().isEmpty()) {
            QSKIP("run through sshfs.sh or smbnetfs.sh, which set up the share");
        }
    }
    void init() {
        for (const QString& name : QDir(a_).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            QFile::remove(a_ + u'/' + name);
        }
    }

    void shares_data() {
        QTest::addColumn<Case>("kind");
        QTest::newRow("two writers on two mounts") << Case::TwoWriters;
        QTest::newRow("a reader on one mount while the other saves") << Case::ReaderWhileOtherSaves;
        QTest::newRow("kill -9 during saves") << Case::KillDuringSaves;
        QTest::newRow("a save through the share") << Case::SaveThroughShare;
        QTest::newRow("two users in a group folder") << Case::Group;
        QTest::newRow("a teacher's first list, saved by the other") << Case::FirstListOfAnother;
        QTest::newRow("another user's lock in a sticky folder") << Case::OthersLockInStickyFolder;
        // Last: what the server then holds stays in a mount's cache for a while.
        QTest::newRow("a list read-only on the server") << Case::ReadOnlyOnServer;
        QTest::newRow("one save") << Case::OneSave;
    }
    void shares() {
        QFETCH(Case, kind);
        Found found;
        switch (kind) {
        case Case::TwoWriters:
            found = twoWriters(a_, b_);
            break;
        case Case::ReaderWhileOtherSaves:
            found = readerWhileOtherSaves(a_, b_);
            break;
        case Case::KillDuringSaves:
            found = killDuringSaves(a_, b_);
            break;
        case Case::SaveThroughShare:
            found = saveThroughShare(a_, b_);
            break;
        case Case::OneSave:
            found = oneSave(a_);
            break;
        case Case::ReadOnlyOnServer: {
            // Through the group folder, where the share acts as a teacher: for root a
            // read-only list would be writable on the server too.
            const QStringList f =
                foldersFromEnvironment({"NETSHARE_C", "NETSHARE_GROUP_ON_SERVER"});
            if (f.isEmpty()) {
                QSKIP("this share has no group folder mounted as a teacher");
            }
            found = readOnlyOnServer(f[0], f[1]);
            break;
        }
        case Case::Group: {
            const QStringList f =
                foldersFromEnvironment({"NETSHARE_C", "NETSHARE_D", "NETSHARE_GROUP_ON_SERVER"});
            if (f.isEmpty()) {
                QSKIP("this share has no group folder mounted as two teachers");
            }
            found = groupFolder(f[0], f[1], f[2]);
            break;
        }
        case Case::FirstListOfAnother: {
            const QStringList plain = foldersFromEnvironment(
                {"NETSHARE_PLAIN_C", "NETSHARE_PLAIN_D", "NETSHARE_PLAIN_ON_SERVER"});
            if (plain.isEmpty()) {
                QSKIP("this share has no group folder with the server's default settings");
            }
            // With the server's defaults, and as the group folder is set up for a school.
            QElapsedTimer timer;
            timer.start();
            found.failure = firstListOfAnother(plain[0], plain[1], plain[2], false, found.saves);
            if (found.failure.isEmpty()) {
                found.failure = firstListOfAnother(
                    folderFromEnvironment("NETSHARE_C"), folderFromEnvironment("NETSHARE_D"),
                    folderFromEnvironment("NETSHARE_GROUP_ON_SERVER"), true, found.saves);
            }
            found.milliseconds = timer.elapsed();
            break;
        }
        case Case::OthersLockInStickyFolder: {
            const QStringList f =
                foldersFromEnvironment({"NETSHARE_STICKY", "NETSHARE_STICKY_ON_SERVER"});
            if (f.isEmpty()) {
                QSKIP("this share has no sticky folder mounted as a teacher");
            }
            found = othersLockInStickyFolder(
                f[0], f[1],
                static_cast<uid_t>(qEnvironmentVariableIntValue("NETSHARE_STICKY_LOCK_OWNER")));
            break;
        }
        }
        qInfo("%s: %d words lost, %d short lists, %d \"-\" reads, %d of %d kills left no list, "
              "%d temporary files left (then swept), %d saves in %lld ms (%.1f ms each)",
              qPrintable(share_), found.wordsLost, found.shortLists, found.dashes,
              found.missingAfterKill, found.kills, found.leftovers, found.saves,
              static_cast<long long>(found.milliseconds),
              found.saves > 0 ? static_cast<double>(found.milliseconds) / found.saves : 0.0);
        QVERIFY2(found.failure.isEmpty(), qPrintable(found.failure));
        QCOMPARE(found.wordsLost, 0);
        // A FUSE mount's caches (smbnetfs, sshfs) may give one mount a reading of the list,
        // during the other mount's saves, that mixes two saves or finds none: counted above,
        // not held against it. What is written is still whole (the kills and the other cases).
        const bool readingsMayTear = qEnvironmentVariableIsSet("NETSHARE_READINGS_MAY_TEAR") &&
                                     kind == Case::ReaderWhileOtherSaves;
        if (!readingsMayTear) {
            QCOMPARE(found.shortLists, 0);
            QCOMPARE(found.dashes, 0);
        }
        QCOMPARE(found.missingAfterKill, 0);
    }
};

QTEST_GUILESS_MAIN(TestNetshare)
#include "tst_netshare.moc"
