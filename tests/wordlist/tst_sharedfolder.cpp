// The word list in a folder that several users, and several computers, share: what a network
// filesystem does to a save or a read, played on a local disk by failing the system calls the
// way NFS and SMB fail them; turns between saves; and permissions in a group folder.
#include "common/files.h"
#include "wordlist/profile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using profile::WriteStatus;

namespace {

// What the next calls on the list (a file named Ord.txt) meet.
struct Faults {
    int openFailures = 0;
    int openError = 0;
    int fstatFailures = 0;
    int unlinkedOpens = 0; // opens that find a file already replaced
    bool failReadsOfFirstHandle = false;
    int readsBeforeFailing = 0;
    bool renameOverOpenFileIsBusy = false; // as SMB refuses it
    std::function<void()> onClosingList;   // once

    int opens = 0;
    int firstHandle = -1;
    std::set<int> listHandles;
};
Faults faults;

bool isList(const char* path) {
    return path != nullptr && QByteArrayView(path).endsWith("/Ord.txt");
}

template <typename Function> Function real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

bool someHandleIsOn(const char* path) {
    struct stat target {};
    if (::stat(path, &target) != 0) {
        return false;
    }
    const QDir handles(u"/proc/self/fd"_s);
    for (const QString& name :
         handles.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat open {};
        if (::fstat(name.toInt(), &open) == 0 && open.st_dev == target.st_dev &&
            open.st_ino == target.st_ino) {
            return true;
        }
    }
    return false;
}

} // namespace

// These replace the C library's for the whole program (the test is linked with its symbols
// exported, so Qt's calls come here too) and pass everything else on.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name): glibc's names are reserved
extern "C" {

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t); // NOLINT(clang-analyzer-valist.Uninitialized)
        va_end(arguments);
    }
    if (isList(path)) {
        ++faults.opens;
        if (faults.openFailures > 0) {
            --faults.openFailures;
            errno = faults.openError;
            return -1;
        }
    }
    const int fd = real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
    if (fd >= 0 && isList(path)) {
        faults.listHandles.insert(fd);
        if (faults.firstHandle == -1) {
            faults.firstHandle = fd;
        }
    }
    return fd;
}

int fstat(int fd, struct stat* status) {
    if (faults.listHandles.contains(fd) && faults.fstatFailures > 0) {
        --faults.fstatFailures;
        errno = ESTALE;
        return -1;
    }
    const int result = real<int (*)(int, struct stat*)>("fstat")(fd, status);
    if (result == 0 && faults.listHandles.contains(fd) && faults.unlinkedOpens > 0) {
        --faults.unlinkedOpens;
        status->st_nlink = 0; // what NFS shows of a file another computer replaced
    }
    return result;
}

ssize_t read(int fd, void* buffer, size_t size) {
    if (faults.failReadsOfFirstHandle && fd == faults.firstHandle) {
        if (faults.readsBeforeFailing == 0) {
            errno = ESTALE;
            return -1;
        }
        --faults.readsBeforeFailing;
    }
    return real<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, size);
}

int close(int fd) {
    if (faults.listHandles.erase(fd) != 0) {
        if (fd == faults.firstHandle) {
            faults.firstHandle = -2; // a later handle may get the same number
        }
        if (faults.onClosingList) {
            const std::function<void()> hook = std::exchange(faults.onClosingList, nullptr);
            hook();
        }
    }
    return real<int (*)(int)>("close")(fd);
}

int rename(const char* from, const char* to) {
    if (faults.renameOverOpenFileIsBusy && someHandleIsOn(to)) {
        errno = EBUSY;
        return -1;
    }
    return real<int (*)(const char*, const char*)>("rename")(from, to);
}

} // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)

namespace {

const QString kOrd = u"Ord"_s;

// Another user, with the given groups, while this lives (root only).
class AsUser {
public:
    AsUser(uid_t user, gid_t group, const std::vector<gid_t>& others = {}) {
        ok_ = ::setgroups(others.size(), others.data()) == 0 && ::setegid(group) == 0 &&
              ::seteuid(user) == 0;
    }
    ~AsUser() {
        (void)::seteuid(0);
        (void)::setegid(0);
        (void)::setgroups(0, nullptr);
    }
    AsUser(const AsUser&) = delete;
    AsUser& operator=(const AsUser&) = delete;
    AsUser(AsUser&&) = delete;
    AsUser& operator=(AsUser&&) = delete;

    [[nodiscard]] bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

constexpr uid_t kTeacher = 4242;       // no such user is needed
constexpr gid_t kTeachersGroup = 4343; // nor such a group

struct stat statusOf(const QString& path) {
    struct stat status {};
    (void)::stat(QFile::encodeName(path).constData(), &status);
    return status;
}

bool setMode(const QString& path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool setOwner(const QString& path, uid_t user, gid_t group) {
    return ::chown(QFile::encodeName(path).constData(), user, group) == 0;
}

QStringList otherFilesIn(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.removeAll(u"Ord.txt"_s);
    return names;
}

const QByteArray kList = "[Vecka]\r\nnummer=51\r\n[Ord]\r\n1=hus\r\n2=b\xE5t\r\n";

} // namespace

class TestSharedFolder : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString folder_; // a fresh one for every test, that other users may enter
    QString path_;
    QString lock_;
    int serial_ = 0;

private Q_SLOTS:
    void init() {
        faults = Faults{};
        QVERIFY(dir_.isValid());
        QVERIFY(setMode(dir_.path(), 0755));
        folder_ = dir_.filePath(QString::number(++serial_));
        QVERIFY(QDir().mkdir(folder_));
        QVERIFY(setMode(folder_, 0777));
        path_ = folder_ + u"/Ord.txt"_s;
        lock_ = path_ + u".lock"_s;
    }
    void cleanup() { faults = Faults{}; }

    void renameOverOpenListFailsOnSmb() {
        QVERIFY(testfiles::write(path_, kList));
        faults.renameOverOpenFileIsBusy = true;
        QCOMPARE(profile::writeEntry(path_, kOrd, u"1", u"ny"), WriteStatus::Written);
        QCOMPARE(testfiles::read(path_),
                 QByteArray("[Vecka]\r\nnummer=51\r\n[Ord]\r\n1=ny\r\n2=b\xE5t\r\n"));
        QCOMPARE(otherFilesIn(folder_), QStringList());
    }

    void readDuringAnotherComputersSave_data() {
        QTest::addColumn<int>("openError");
        QTest::addColumn<int>("openFailures");
        QTest::addColumn<int>("fstatFailures");
        QTest::addColumn<int>("readsBeforeFailing"); // on the first handle; -1: none fail
        QTest::addColumn<bool>("saveRunning");       // another save holds the lock
        QTest::addColumn<QString>("expected");       // null: absent

        QTest::newRow("open meets ESTALE") << ESTALE << 2 << 0 << -1 << false << u"båt"_s;
        QTest::newRow("fstat meets ESTALE") << 0 << 0 << 1 << -1 << false << u"båt"_s;
        QTest::newRow("the first read meets ESTALE") << 0 << 0 << 0 << 0 << false << u"båt"_s;
        QTest::newRow("the second read meets ESTALE") << 0 << 0 << 0 << 1 << false << u"båt"_s;
        QTest::newRow("the fourth read meets ESTALE") << 0 << 0 << 0 << 3 << false << u"båt"_s;
        QTest::newRow("missing while a save runs") << ENOENT << 2 << 0 << -1 << true << u"båt"_s;
        QTest::newRow("missing, no save running") << ENOENT << 2 << 0 << -1 << false << QString();
        // SMB refuses to open a file that another computer's save is removing.
        QTest::newRow("refused while a save runs") << EACCES << 2 << 0 << -1 << true << u"båt"_s;
        QTest::newRow("refused, no save running") << EACCES << 2 << 0 << -1 << false << QString();
        QTest::newRow("missing for good, a lock left behind")
            << ENOENT << 1000 << 0 << -1 << true << QString();
    }
    void readDuringAnotherComputersSave() {
        QFETCH(int, openError);
        QFETCH(int, openFailures);
        QFETCH(int, fstatFailures);
        QFETCH(int, readsBeforeFailing);
        QFETCH(bool, saveRunning);
        QFETCH(QString, expected);
        QVERIFY(testfiles::write(path_, kList));
        if (saveRunning) {
            QVERIFY(testfiles::write(lock_, "annan dator 17 abc"));
        }
        faults.openError = openError;
        faults.openFailures = openFailures;
        faults.fstatFailures = fstatFailures;
        faults.failReadsOfFirstHandle = readsBeforeFailing >= 0;
        faults.readsBeforeFailing = readsBeforeFailing;
        const std::optional<QString> word = profile::readEntry(path_, kOrd, u"2");
        const int opens = faults.opens;
        faults = Faults{};
        QCOMPARE(word.has_value(), !expected.isNull());
        QCOMPARE(word.value_or(QString()), expected);
        if (openFailures > 0 && openError != ESTALE && !saveRunning) {
            QCOMPARE(opens, 1); // a list that is missing is reported at once
        }
    }

    void openedAReplacedList() {
        QVERIFY(testfiles::write(path_, kList));
        faults.unlinkedOpens = 2;
        QCOMPARE(profile::readEntry(path_, kOrd, u"2"), std::optional<QString>(u"båt"_s));
        QCOMPARE(faults.unlinkedOpens, 0);
        faults.unlinkedOpens = 1; // a save must not build on it either
        QCOMPARE(profile::writeEntry(path_, kOrd, u"3", u"ny"), WriteStatus::Written);
        QCOMPARE(faults.unlinkedOpens, 0);
    }

    void saveMeetsEstale() {
        QVERIFY(testfiles::write(path_, kList));
        faults.openError = ESTALE;
        faults.openFailures = 1;
        QCOMPARE(profile::writeEntry(path_, kOrd, u"3", u"ny"), WriteStatus::Written);
        QCOMPARE(testfiles::read(path_), kList + "3=ny\r\n");
    }

    // A save that waits for its turn must look at the list only once it has it: meanwhile
    // another computer may have made it, with other sections.
    void listMadeWhileWaitingForTurnIsKept() {
        QVERIFY(testfiles::write(lock_, "annan dator 17 abc"));
        const int watch = ::inotify_init1(IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(lock_).constData(), IN_OPEN) >= 0);

        WriteStatus status = WriteStatus::CannotWrite;
        std::thread saving([&] { status = profile::writeEntry(path_, kOrd, u"5", u"fem"); });
        // The save has met the lock once it opens it to see whose it is.
        pollfd event{watch, POLLIN, 0};
        const int ready = ::poll(&event, 1, 30'000);
        const bool made = testfiles::write(path_, kList);
        QFile::remove(lock_);
        saving.join();
        ::close(watch);
        QVERIFY2(ready == 1, "the save did not wait for the lock");
        QVERIFY(made);
        QCOMPARE(status, WriteStatus::Written);
        QCOMPARE(testfiles::read(path_), kList + "5=fem\r\n");
        QCOMPARE(otherFilesIn(folder_), QStringList());
    }

    void lockLeftByKilledSave_data() {
        QTest::addColumn<QByteArray>("lock");
        QTest::newRow("with its owner") << QByteArray("annan dator 17 abc");
        QTest::newRow("empty (killed as it made it)") << QByteArray();
    }
    void lockLeftByKilledSave() {
        QFETCH(QByteArray, lock);
        QVERIFY(testfiles::write(path_, kList));
        QVERIFY(testfiles::write(lock_, lock));
        QCOMPARE(profile::writeEntry(path_, kOrd, u"3", u"ny"), WriteStatus::Written);
        QCOMPARE(testfiles::read(path_), kList + "3=ny\r\n");
        QCOMPARE(otherFilesIn(folder_), QStringList());
    }

    // A save so slow that another took its lock for a stale one must not then replace the
    // list that the other save wrote.
    void saveWhoseLockWasTakenStartsAgain() {
        QVERIFY(testfiles::write(path_, kList));
        const QByteArray othersList = kList + "[Annan]\r\nx=y\r\n";
        faults.onClosingList = [&] {
            // The other save takes the lock, writes the list, and is killed holding the lock.
            (void)testfiles::write(lock_, "annan dator 17 abc");
            (void)testfiles::write(path_, othersList);
        };
        QCOMPARE(profile::writeEntry(path_, kOrd, u"1", u"ny"), WriteStatus::Written);
        QCOMPARE(testfiles::read(path_), QByteArray(othersList).replace("1=hus", "1=ny"));
        QCOMPARE(otherFilesIn(folder_), QStringList());
    }

    void sweepsLeftoversOfKilledSaves() {
        QVERIFY(testfiles::write(path_, kList));
        const QStringList old = {u"Ord.txt.aB3dE9"_s, u"Ord.txt.ZZZZZZ"_s};
        const QStringList kept = {u"Ord.txt.q1W2e3"_s, // young: a save may still be writing it
                                  u"Ord.txt.bak"_s, u"Ord.txt.ab-cd1"_s, u"Ord.txt.abcdefg"_s,
                                  u"Lista.txt.aB3dE9"_s};
        for (const QString& name : old + kept) {
            QVERIFY(testfiles::write(folder_ + u'/' + name, "x"));
        }
        const std::timespec twoMinutesAgo{::time(nullptr) - 120, 0};
        const std::timespec times[2] = {twoMinutesAgo, twoMinutesAgo};
        for (const QString& name : old + kept.mid(1)) {
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(folder_ + u'/' + name).constData(),
                                 times, 0),
                     0);
        }
        QCOMPARE(profile::writeEntry(path_, kOrd, u"3", u"ny"), WriteStatus::Written);
        QStringList left = otherFilesIn(folder_);
        left.sort();
        QStringList expected = kept;
        expected.sort();
        QCOMPARE(left, expected);
    }

    void replacedListKeepsGroupAndMode_data() {
        QTest::addColumn<mode_t>("mode");
        QTest::addColumn<uid_t>("saver");
        QTest::addColumn<mode_t>("umask");
        QTest::newRow("0640, by root") << mode_t{0640} << uid_t{0} << mode_t{022};
        QTest::newRow("02664, by root") << mode_t{02664} << uid_t{0} << mode_t{077};
        QTest::newRow("0664, by a teacher of the group") << mode_t{0664} << kTeacher << mode_t{022};
        QTest::newRow("0460, by a teacher of the group") << mode_t{0460} << kTeacher << mode_t{077};
    }
    void replacedListKeepsGroupAndMode() {
        QFETCH(mode_t, mode);
        QFETCH(uid_t, saver);
        QFETCH(mode_t, umask);
        if (::geteuid() != 0) {
            QSKIP("needs root, to play the users of a group folder");
        }
        QVERIFY(testfiles::write(path_, kList));
        QVERIFY(setOwner(path_, 0, kTeachersGroup));
        QVERIFY(setMode(path_, mode));
        const mode_t oldMask = ::umask(umask);
        WriteStatus status = WriteStatus::CannotWrite;
        {
            const AsUser teacher(saver, saver == 0 ? 0 : kTeacher, {kTeachersGroup});
            QVERIFY(teacher.ok());
            status = profile::writeEntry(path_, kOrd, u"3", u"ny");
        }
        ::umask(oldMask);
        QCOMPARE(status, WriteStatus::Written);
        QCOMPARE(testfiles::read(path_), kList + "3=ny\r\n");
        const struct stat after = statusOf(path_);
        QCOMPARE(after.st_gid, kTeachersGroup);
        QCOMPARE(after.st_mode & 07777, mode);
    }

    void firstListInFolder_data() {
        QTest::addColumn<mode_t>("folderMode");
        QTest::addColumn<mode_t>("umask");
        QTest::addColumn<mode_t>("expected");
        QTest::newRow("group folder, umask 022") << mode_t{0775} << mode_t{022} << mode_t{0664};
        QTest::newRow("group folder, umask 077") << mode_t{0770} << mode_t{077} << mode_t{0660};
        QTest::newRow("own folder, umask 022") << mode_t{0755} << mode_t{022} << mode_t{0644};
    }
    void firstListInFolder() {
        QFETCH(mode_t, folderMode);
        QFETCH(mode_t, umask);
        QFETCH(mode_t, expected);
        if (::geteuid() != 0) {
            QSKIP("needs root, to play the users of a group folder");
        }
        // A group folder is root's, the teacher's own folder the teacher's.
        QVERIFY(setOwner(folder_, (folderMode & S_IWGRP) != 0 ? 0 : kTeacher, kTeachersGroup));
        QVERIFY(setMode(folder_, folderMode));
        const mode_t oldMask = ::umask(umask);
        WriteStatus status = WriteStatus::CannotWrite;
        {
            const AsUser teacher(kTeacher, kTeacher, {kTeachersGroup});
            QVERIFY(teacher.ok());
            status = profile::writeEntry(path_, kOrd, u"1", u"hus");
        }
        ::umask(oldMask);
        QCOMPARE(status, WriteStatus::Written);
        const struct stat after = statusOf(path_);
        QCOMPARE(after.st_mode & 07777, expected);
        QCOMPARE(after.st_gid, (folderMode & S_IWGRP) != 0 ? kTeachersGroup : kTeacher);
    }

    // In a sticky folder only the list's owner may replace it; another user that may write
    // the list rewrites it in place.
    void stickyFolder() {
        if (::geteuid() != 0) {
            QSKIP("needs root, to play two users");
        }
        QVERIFY(setMode(folder_, 01777));
        QVERIFY(testfiles::write(path_, kList));
        QVERIFY(setMode(path_, 0666));
        {
            const AsUser teacher(kTeacher, kTeacher);
            QVERIFY(teacher.ok());
            QCOMPARE(profile::writeEntry(path_, kOrd, u"3", u"ny"), WriteStatus::Written);
        }
        QCOMPARE(testfiles::read(path_), kList + "3=ny\r\n");
        const struct stat after = statusOf(path_);
        QCOMPARE(after.st_uid, uid_t{0});
        QCOMPARE(after.st_mode & 07777, mode_t{0666});
        QCOMPARE(otherFilesIn(folder_), QStringList());
    }

    // faccessat() says yes to root whatever the mode, and through sshfs to anybody.
    void readOnlyByItsModeBits_data() {
        QTest::addColumn<mode_t>("mode");
        QTest::addColumn<uid_t>("saver");
        QTest::newRow("0444, root") << mode_t{0444} << uid_t{0};
        QTest::newRow("0400, root") << mode_t{0400} << uid_t{0};
    }
    void readOnlyByItsModeBits() {
        QFETCH(mode_t, mode);
        QFETCH(uid_t, saver);
        if (::geteuid() != 0) {
            QSKIP("needs root, to play the users");
        }
        QVERIFY(testfiles::write(path_, kList));
        QVERIFY(setOwner(path_, kTeacher, kTeachersGroup));
        QVERIFY(setMode(path_, mode));
        {
            const AsUser user(saver, saver, {kTeachersGroup});
            QVERIFY(user.ok());
            QCOMPARE(profile::writeEntry(path_, kOrd, u"3", u"ny"), WriteStatus::NoPermission);
        }
        QCOMPARE(testfiles::read(path_), kList);
        QCOMPARE(otherFilesIn(folder_), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSharedFolder)
#include "tst_sharedfolder.moc"
