// The word list in a folder that several users, and several computers, share: what a network
// filesystem does to a save or a read, played on a local disk by failing the system calls the
// way NFS and SMB fail them; turns between saves; and permissions in a group folder.
#include "common/files.h"
#include "common/interpose.h"
#include "wordlist/profile.h"
#include "wordlist/waits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
    int accessError = 0;                   // what faccessat() says of the list and its folder
    bool chmodRefused = false;             // as an sshfs server may refuse it
    int renameOntoListError = 0;           // every rename onto the list fails so
    int lockExistsError = 0;       // what an exclusive create of a lock that exists fails with
    int lockGoesAfterRefusals = 0; // then the lock's holder ends its save after so many
    int lockRefusals = 0;
    std::function<void()> onClosingList;     // once
    std::function<void()> onClosedTemporary; // once, when a save has written its temporary file

    int opens = 0;
    int firstHandle = -1;
    std::set<int> listHandles;
};
Faults faults;
// A save may run on a second thread beside the test's own calls on the list: the interposed
// calls below keep faults under this lock (never while they run a hook).
std::mutex faultsLock;

// One step of a save where a child process is killed, or where the step fails: the nth call
// (from 1) of a system call while the save runs.
struct StepFault {
    enum class Action { None, KillBefore, KillAfter, Fail };
    QByteArray call;
    int nth = 0;
    Action action = Action::None;
    int error = 0;
    int lockFileRefusal = 0; // the folder refuses the lock file so: the save goes in place
    int calls = 0;
};
StepFault step;

// Whether the call fails; a kill ends the process here.
bool failsAt(const char* call) {
    if (step.action == StepFault::Action::None || step.call != call || ++step.calls != step.nth) {
        return false;
    }
    if (step.action == StepFault::Action::KillBefore) {
        ::_exit(99);
    }
    if (step.action == StepFault::Action::Fail) {
        errno = step.error;
        return true;
    }
    return false;
}

void killedAfter(const char* call) {
    if (step.action == StepFault::Action::KillAfter && step.call == call &&
        step.calls == step.nth) {
        ::_exit(99);
    }
}

bool isList(const char* path) {
    return path != nullptr && QByteArrayView(path).endsWith("/Ord.txt");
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

// Whether fd is a save's temporary file beside the list.
bool isTemporaryOfList(int fd) {
    std::array<char, 4096> name{};
    const QByteArray handle = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t size = ::readlink(handle.constData(), name.data(), name.size());
    return size > 0 && QByteArrayView(name.data(), size).contains("/Ord.txt.stavlunda-sparar-");
}

} // namespace

// These replace the C library's for the whole program (the test is linked with its symbols
// exported, so Qt's calls come here too) and pass everything else on.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name): glibc's names are reserved
extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = interpose::openMode(flags, arguments);
    va_end(arguments);
    const bool makesLock =
        path != nullptr && QByteArrayView(path).endsWith(".lock") && (flags & O_CREAT) != 0;
    if (makesLock && step.lockFileRefusal != 0) {
        errno = step.lockFileRefusal;
        return -1;
    }
    if (makesLock && failsAt("lock")) {
        return -1;
    }
    if (makesLock && (flags & O_EXCL) != 0 &&
        interpose::real<int (*)(const char*, int)>("access")(path, F_OK) == 0) {
        const std::scoped_lock lock(faultsLock);
        if (faults.lockExistsError != 0) {
            if (++faults.lockRefusals == faults.lockGoesAfterRefusals) {
                interpose::real<int (*)(const char*)>("unlink")(path);
            }
            errno = faults.lockExistsError;
            return -1;
        }
    }
    if (isList(path)) {
        const std::scoped_lock lock(faultsLock);
        ++faults.opens;
        if (faults.openFailures > 0) {
            --faults.openFailures;
            errno = faults.openError;
            return -1;
        }
    }
    const int fd = interpose::real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
    if (makesLock) {
        killedAfter("lock");
    }
    if (fd >= 0 && isList(path)) {
        const std::scoped_lock lock(faultsLock);
        faults.listHandles.insert(fd);
        if (faults.firstHandle == -1) {
            faults.firstHandle = fd;
        }
    }
    return fd;
}

// With _FORTIFY_SOURCE (as Debian's package builds), a call of open() is a call of this.
int __open_2(const char* path, int flags) { // NOLINT(bugprone-reserved-identifier): glibc's
    return open(path, flags);
}

int fstat(int fd, struct stat* status) {
    const std::scoped_lock lock(faultsLock);
    if (faults.listHandles.contains(fd) && faults.fstatFailures > 0) {
        --faults.fstatFailures;
        errno = ESTALE;
        return -1;
    }
    const int result = interpose::real<int (*)(int, struct stat*)>("fstat")(fd, status);
    if (result == 0 && faults.listHandles.contains(fd) && faults.unlinkedOpens > 0) {
        --faults.unlinkedOpens;
        status->st_nlink = 0; // what NFS shows of a file another computer replaced
    }
    return result;
}

ssize_t read(int fd, void* buffer, size_t size) {
    std::unique_lock lock(faultsLock);
    if (faults.failReadsOfFirstHandle && fd == faults.firstHandle) {
        if (faults.readsBeforeFailing == 0) {
            errno = ESTALE;
            return -1;
        }
        --faults.readsBeforeFailing;
    }
    lock.unlock();
    return interpose::real<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, size);
}

int close(int fd) {
    std::function<void()> closingList;
    bool temporary = false;
    {
        const std::scoped_lock lock(faultsLock);
        if (faults.listHandles.erase(fd) != 0) {
            if (fd == faults.firstHandle) {
                faults.firstHandle = -2; // a later handle may get the same number
            }
            closingList = std::exchange(faults.onClosingList, nullptr);
        }
        temporary = faults.onClosedTemporary && isTemporaryOfList(fd);
    }
    if (closingList) {
        closingList();
    }
    const int result = interpose::real<int (*)(int)>("close")(fd);
    if (temporary) {
        const int error = errno;
        std::function<void()> hook;
        {
            const std::scoped_lock lock(faultsLock);
            hook = std::exchange(faults.onClosedTemporary, nullptr);
        }
        if (hook) {
            hook();
        }
        errno = error;
    }
    return result;
}

int faccessat(int dirfd, const char* path, int mode, int flags) {
    if (faults.accessError != 0) {
        errno = faults.accessError;
        return -1;
    }
    return interpose::real<int (*)(int, const char*, int, int)>("faccessat")(dirfd, path, mode,
                                                                             flags);
}

int fchmod(int fd, mode_t mode) {
    if (faults.chmodRefused) {
        errno = EPERM;
        return -1;
    }
    return interpose::real<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int rename(const char* from, const char* to) {
    if (faults.renameOntoListError != 0 && isList(to)) {
        errno = faults.renameOntoListError;
        return -1;
    }
    if (faults.renameOverOpenFileIsBusy && someHandleIsOn(to)) {
        errno = EBUSY;
        return -1;
    }
    if (failsAt("rename")) {
        return -1;
    }
    const int result = interpose::real<int (*)(const char*, const char*)>("rename")(from, to);
    killedAfter("rename");
    return result;
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
    if (failsAt("pwrite")) {
        return -1;
    }
    const ssize_t result = interpose::real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(
        fd, buffer, size, offset);
    killedAfter("pwrite");
    return result;
}

int fsync(int fd) {
    if (failsAt("fsync")) {
        return -1;
    }
    const int result = interpose::real<int (*)(int)>("fsync")(fd);
    killedAfter("fsync");
    return result;
}

int ftruncate(int fd, off_t length) {
    if (failsAt("ftruncate")) {
        return -1;
    }
    const int result = interpose::real<int (*)(int, off_t)>("ftruncate")(fd, length);
    killedAfter("ftruncate");
    return result;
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
    Q_DISABLE_COPY_MOVE(AsUser)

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

// A lock as a save of this computer makes it (host, process, random, boot), naming a process
// that has ended.
ino_t inodeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

QByteArray lockOfEndedProcess() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return QSysInfo::machineHostName().toUtf8() + ' ' + QByteArray::number(child) + " 1f " +
           QSysInfo::bootUniqueId();
}

// A list of twenty words of one set around other sections, as a school keeps it; the sets
// differ in length, so that a save moves every byte after the first word.
QByteArray twentyWords(const QByteArray& word) {
    QByteArray bytes = "; lista\r\n[Vecka]\r\nnummer=51\r\n[Ord]\r\n";
    for (int k = 1; k <= 20; ++k) {
        bytes += QByteArray::number(k) + '=' + word + QByteArray::number(k) + "\r\n";
    }
    return bytes + "[Annat]\r\nx=y\r\n";
}

// Another process that holds a lease on a file, as a file server on this computer does for
// every delegation (kernel NFS) or oplock (Samba) it has given a client: asked to let go, it
// does so after a while, or not at all with a negative while.
class LeaseHolder {
public:
    LeaseHolder(const QString& path, int lease, int letGoAfterMs) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            sigset_t breaking;
            ::sigemptyset(&breaking);
            ::sigaddset(&breaking, SIGIO);
            ::sigprocmask(SIG_BLOCK, &breaking, nullptr);
            const int fd =
                ::open(QFile::encodeName(path).constData(), lease == F_WRLCK ? O_RDWR : O_RDONLY);
            const bool held = fd >= 0 && ::fcntl(fd, F_SETLEASE, lease) == 0;
            const char answer = held ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            if (!held) {
                ::_exit(1);
            }
            const timespec longest{60, 0};
            if (::sigtimedwait(&breaking, nullptr, &longest) == SIGIO && letGoAfterMs >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(letGoAfterMs));
                ::fcntl(fd, F_SETLEASE, F_UNLCK);
                ::_exit(0);
            }
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char answer = 'n';
        holding_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~LeaseHolder() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Q_DISABLE_COPY_MOVE(LeaseHolder)

    [[nodiscard]] bool holding() const { return holding_; }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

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

    // One "Spara ord" stopped at each of its steps, by a kill or by the step failing: the list
    // is the whole old one or the whole new one, and a failure is reported. In place too,
    // where the folder refuses the lock file (and so any new file).
    void stoppedAtEachStep_data() {
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<QByteArray>("oldWord");
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<int>("nth");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("error");
        using A = StepFault::Action;
        const auto row = [](const char* name, bool inPlace, const QByteArray& oldWord,
                            const char* call, int nth, A action, int error = 0) {
            QTest::newRow(name) << inPlace << oldWord << QByteArray(call) << nth
                                << static_cast<int>(action) << error;
        };
        const QByteArray shorter = "ord";          // the new list is longer
        const QByteArray longer = "ett langt ord"; // the new list is shorter
        row("killed before the turn", false, shorter, "lock", 1, A::KillBefore);
        row("killed holding the turn", false, shorter, "lock", 1, A::KillAfter);
        row("killed writing", false, shorter, "pwrite", 1, A::KillBefore);
        row("killed after writing", false, shorter, "pwrite", 1, A::KillAfter);
        row("disk full writing", false, shorter, "pwrite", 1, A::Fail, ENOSPC);
        row("killed before the flush", false, shorter, "fsync", 1, A::KillBefore);
        row("flush fails", false, shorter, "fsync", 1, A::Fail, EIO);
        row("killed after the flush", false, shorter, "fsync", 1, A::KillAfter);
        row("killed before the rename", false, shorter, "rename", 1, A::KillBefore);
        row("rename fails", false, shorter, "rename", 1, A::Fail, EIO);
        row("killed after the rename", false, shorter, "rename", 1, A::KillAfter);
        row("killed syncing the folder", false, shorter, "fsync", 2, A::KillBefore);
        row("in place, killed writing", true, shorter, "pwrite", 1, A::KillBefore);
        row("in place, write fails", true, shorter, "pwrite", 1, A::Fail, EIO);
        row("in place, killed after writing", true, shorter, "pwrite", 1, A::KillAfter);
        row("in place, shorter, killed after writing", true, longer, "pwrite", 1, A::KillAfter);
        row("in place, shorter, killed before the cut", true, longer, "ftruncate", 1,
            A::KillBefore);
        row("in place, shorter, cut fails", true, longer, "ftruncate", 1, A::Fail, EIO);
        row("in place, killed after the cut", true, longer, "ftruncate", 1, A::KillAfter);
        row("in place, killed at the last flush", true, longer, "fsync", 2, A::KillBefore);
    }
    void stoppedAtEachStep() {
        QFETCH(bool, inPlace);
        QFETCH(QByteArray, oldWord);
        QFETCH(QByteArray, call);
        QFETCH(int, nth);
        QFETCH(int, action);
        QFETCH(int, error);
        const QByteArray newWord = "nytt";
        const QByteArray before = twentyWords(oldWord);
        const QByteArray after = twentyWords(newWord);
        QVERIFY(testfiles::write(path_, before));
        const pid_t child = ::fork();
        if (child == 0) {
            step = {call, nth, static_cast<StepFault::Action>(action), error, inPlace, 0};
            profile::ListSave save(path_);
            for (int k = 1; k <= 20; ++k) {
                save.write(kOrd, QString::number(k),
                           QString::fromLatin1(newWord) + QString::number(k));
            }
            ::_exit(save.commit().status == WriteStatus::Written ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        const QByteArray onDisk = testfiles::read(path_);
        const int exit = WEXITSTATUS(status);
        if (static_cast<StepFault::Action>(action) == StepFault::Action::Fail) {
            QCOMPARE(exit, 1); // reported, not taken for a save
            QCOMPARE(onDisk, before);
        } else if (exit == 0) {
            QCOMPARE(onDisk, after);
        } else {
            QCOMPARE(exit, 99);
            // In place, a kill between the write and the cut leaves the new list followed by
            // the empty lines that padded it to the old length.
            const QByteArray rest = onDisk.startsWith(after) ? onDisk.sliced(after.size()) : "x";
            QVERIFY2(onDisk == before || onDisk == after ||
                         (inPlace && rest.count('\n') == rest.size()),
                     onDisk.constData());
        }
        if (!inPlace) {
            // A killed save may leave its temporary file or its lock; the next save goes on.
            QCOMPARE(profile::writeEntry(path_, kOrd, u"1", u"sist"), WriteStatus::Written);
        }
    }

    // A UTF-8 list without a byte-order mark whose save removes its first word beyond ASCII:
    // the save goes on writing UTF-8, so a later word beyond Windows-1252 is stored.
    void encodingIsDecidedOncePerSave() {
        const QByteArray before = "[Ord]\r\n1=b\xC3\xA5t\r\n2=x\r\n";
        QVERIFY(testfiles::write(path_, before));
        profile::ListSave save(path_);
        QCOMPARE(save.write(kOrd, u"1", u"bat"), WriteStatus::Written);
        QCOMPARE(save.write(kOrd, u"2", u"łyżka"), WriteStatus::Written);
        QCOMPARE(save.commit().status, WriteStatus::Written);
        QCOMPARE(testfiles::read(path_), QByteArray("[Ord]\r\n1=bat\r\n2=\xC5\x82y\xC5\xBCka\r\n"));
        QCOMPARE(profile::readEntry(path_, kOrd, u"2"), std::optional<QString>(u"łyżka"_s));
    }

    // A writer that takes no turn (an older program) rewrites the list during a save: the
    // save sees it before its rename and builds on the list as it is now.
    void listChangedBehindTheTurnIsReadAgain() {
        QVERIFY(testfiles::write(path_, kList));
        const QByteArray othersList = "[Ord]\r\n1=annan\r\n9=nio\r\n";
        faults.onClosingList = [&] {
            (void)testfiles::write(path_, othersList);
        };
        profile::ListSave save(path_);
        QCOMPARE(save.write(kOrd, u"1", u"ny"), WriteStatus::Written);
        QCOMPARE(save.commit().status, WriteStatus::Written);
        QCOMPARE(testfiles::read(path_), QByteArray("[Ord]\r\n1=ny\r\n9=nio\r\n"));
    }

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
        // SMB refuses to open a file that another computer's save is removing, or had open a
        // moment ago: a refusal is looked at again for a moment, lock or not.
        QTest::newRow("refused while a save runs") << EACCES << 2 << 0 << -1 << true << u"båt"_s;
        QTest::newRow("refused a moment, no save running")
            << EACCES << 2 << 0 << -1 << false << u"båt"_s;
        QTest::newRow("refused for good") << EACCES << 1000 << 0 << -1 << false << QString();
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
        if (openFailures > 0 && openError == ENOENT && !saveRunning) {
            QCOMPARE(opens, 1); // a list that is missing is reported at once
        }
    }

    // A list whose own mode refuses this user is refused for good: a start says so at once,
    // where a refusal a share gives for a moment is looked at again.
    void unreadableByItsModeIsReportedAtOnce() {
        QVERIFY(testfiles::write(path_, kList));
        QVERIFY(setMode(path_, 0200));
        std::optional<QString> word;
        {
            const testfiles::Unprivileged nobody;
            word = profile::readEntry(path_, kOrd, u"2");
        }
        QVERIFY(!word.has_value());
        QCOMPARE(faults.opens, 1);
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

    // A start that opened the list just as another computer's save replaced it, and then
    // finds its name gone for the whole bound (a FUSE mount's view), reads the whole list it
    // had open. (A save never builds on it: openedAReplacedList.)
    void replacedListWhoseNameIsGoneIsReadAsItWas_data() {
        QTest::addColumn<int>("openError"); // of every open after the first
        QTest::newRow("missing after") << ENOENT;
        QTest::newRow("refused after") << EACCES;
    }
    void replacedListWhoseNameIsGoneIsReadAsItWas() {
        QFETCH(int, openError);
        QVERIFY(testfiles::write(path_, kList));
        faults.unlinkedOpens = 1;
        faults.onClosingList = [openError] {
            faults.openError = openError;
            faults.openFailures = 1000;
        };
        QCOMPARE(profile::readEntry(path_, kOrd, u"2"), std::optional<QString>(u"båt"_s));
        QVERIFY(faults.opens >= 2); // its name was asked again first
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

    // A save whose lock another save took over meanwhile (as it may from a holder it took for
    // one that hung, or a teacher's hand) starts again in its turn: it neither replaces the
    // list while the other saves it nor removes the other's lock.
    void lockTakenOverDuringSave() {
        QVERIFY(testfiles::write(path_, twentyWords("gammal")));
        std::thread other;
        faults.onClosedTemporary = [&] {
            QFile::remove(lock_);
            (void)testfiles::write(lock_, "annan dator 17 abc");
            other = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                (void)testfiles::write(path_, kList);
                QFile::remove(lock_);
            });
        };
        const WriteStatus status = profile::writeEntry(path_, kOrd, u"5", u"fem");
        if (other.joinable()) {
            other.join();
        }
        QCOMPARE(status, WriteStatus::Written);
        QCOMPARE(testfiles::read(path_), kList + "5=fem\r\n");
        QCOMPARE(otherFilesIn(folder_), QStringList());
    }

    // A lock is taken over only from a holder that can no longer act: one of this computer
    // whose process has ended, at once; any other once it is older than the stale time.
    void lockLeftBehind_data() {
        QTest::addColumn<QByteArray>("lock");
        QTest::addColumn<bool>("old");
        QTest::addColumn<WriteStatus>("expected");
        QTest::newRow("this computer's, its process ended")
            << lockOfEndedProcess() << false << WriteStatus::Written;
        QTest::newRow("another computer's, old")
            << QByteArray("annan 17 abc x") << true << WriteStatus::Written;
        QTest::newRow("an older version's, old")
            << QByteArray("annan dator 17 abc") << true << WriteStatus::Written;
        QTest::newRow("empty (killed as it made it), old")
            << QByteArray() << true << WriteStatus::Written;
        QTest::newRow("empty (killed as it made it), just made")
            << QByteArray() << false << WriteStatus::Written;
        QTest::newRow("another computer's, just made")
            << QByteArray("annan 17 abc x") << false << WriteStatus::ListBusy;
        QTest::newRow("this computer's, its process alive")
            << QSysInfo::machineHostName().toUtf8() + ' ' + QByteArray::number(::getppid()) +
                   " 1f " + QSysInfo::bootUniqueId()
            << false << WriteStatus::ListBusy;
    }
    void lockLeftBehind() {
        QFETCH(QByteArray, lock);
        QFETCH(bool, old);
        QFETCH(WriteStatus, expected);
        QVERIFY(testfiles::write(path_, kList));
        QVERIFY(testfiles::write(lock_, lock));
        if (old) {
            QVERIFY(testfiles::makeOld(lock_));
        }
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(profile::writeEntry(path_, kOrd, u"3", u"ny"), expected);
        if (expected == WriteStatus::Written) {
            QCOMPARE(testfiles::read(path_), kList + "3=ny\r\n");
            QCOMPARE(otherFilesIn(folder_), QStringList());
            QVERIFY2(timer.elapsed() < profile::waits::kSaveBound.count() / 2,
                     qPrintable(QString::number(timer.elapsed())));
        } else {
            QCOMPARE(testfiles::read(path_), kList);
            QCOMPARE(testfiles::read(lock_), lock); // still the holder's
            QCOMPARE(otherFilesIn(folder_), QStringList{u"Ord.txt.lock"_s});
        }
    }

    // Over sshfs an exclusive create that another save's lock beat fails with EPERM (SFTP has
    // no "exists"): the save waits its turn through the lock file as for EEXIST, and never
    // goes on in place, without a turn, beside the other.
    void lockBeatenAsSshfsReportsIt() {
        QVERIFY(testfiles::write(path_, kList));
        QVERIFY(testfiles::write(lock_, QSysInfo::machineHostName().toUtf8() + ' ' +
                                            QByteArray::number(::getppid()) + " 1f " +
                                            QSysInfo::bootUniqueId()));
        const ino_t before = inodeOf(path_);
        {
            const std::scoped_lock lock(faultsLock);
            faults.lockExistsError = EPERM;
            faults.lockGoesAfterRefusals = 3;
        }
        QCOMPARE(profile::writeEntry(path_, kOrd, u"3", u"ny"), WriteStatus::Written);
        QCOMPARE(testfiles::read(path_), kList + "3=ny\r\n");
        QVERIFY2(inodeOf(path_) != before, "saved in place, without the lock file's turn");
        QCOMPARE(otherFilesIn(folder_), QStringList());
    }

    // A save so slow that another took its lock for a stale one must not then replace the
    // list that the other save wrote.
    void saveWhoseLockWasTakenStartsAgain() {
        QVERIFY(testfiles::write(path_, kList));
        const QByteArray othersList = kList + "[Annan]\r\nx=y\r\n";
        const QByteArray othersLock = lockOfEndedProcess();
        faults.onClosingList = [&] {
            // The other save takes the lock over (removes it and makes its own), writes the
            // list, and is killed holding the lock.
            QFile::remove(lock_);
            (void)testfiles::write(lock_, othersLock);
            (void)testfiles::write(path_, othersList);
        };
        QCOMPARE(profile::writeEntry(path_, kOrd, u"1", u"ny"), WriteStatus::Written);
        QCOMPARE(testfiles::read(path_), QByteArray(othersList).replace("1=hus", "1=ny"));
        QCOMPARE(otherFilesIn(folder_), QStringList());
    }

    // A save paused after writing its temporary file, before it looks whether its lock is
    // still its own (as a share that holds one call pauses it): another save meanwhile is told
    // that the list is busy, and once the paused one is past the stale time, takes the turn
    // over and saves. The paused one is past its bound by then, and changes nothing more: it
    // never puts back the list it had read, nor its own words over the other's.
    void pausedHolder_data() {
        QTest::addColumn<int>("otherAfter"); // ms into the pause
        QTest::addColumn<WriteStatus>("otherGets");
        QTest::newRow("another saves at once") << 0 << WriteStatus::ListBusy;
        QTest::newRow("another saves past the stale time")
            << static_cast<int>(profile::waits::kStaleLockAfter.count()) + 300
            << WriteStatus::Written;
    }
    void pausedHolder() {
        QFETCH(int, otherAfter);
        QFETCH(WriteStatus, otherGets);
        const auto word = [](char set, int key) {
            return QString(QChar::fromLatin1(set)) + u"ord"_s + QString::number(key);
        };
        QVERIFY(testfiles::write(path_, twentyWords("gammal")));
        profile::SaveProblem other{WriteStatus::CannotWrite, 0, {}};
        qint64 otherTook = 0;
        faults.onClosedTemporary = [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(otherAfter));
            QElapsedTimer timer;
            timer.start();
            profile::ListSave save(path_);
            for (int k = 11; k <= 20; ++k) {
                save.write(kOrd, QString::number(k), word('b', k));
            }
            other = save.commit();
            otherTook = timer.elapsed();
            // Past this one's bound whatever the other did.
            std::this_thread::sleep_for(profile::waits::kSaveBound);
        };
        profile::SaveProblem problem;
        {
            profile::ListSave save(path_);
            for (int k = 1; k <= 10; ++k) {
                save.write(kOrd, QString::number(k), word('a', k));
            }
            problem = save.commit();
        }
        qInfo("the other save answered status %d after %lld ms", static_cast<int>(other.status),
              static_cast<long long>(otherTook));
        QVERIFY2(!faults.onClosedTemporary, "the save wrote no temporary file");
        QCOMPARE(other.status, otherGets);
        QCOMPARE(problem.status, WriteStatus::TimedOut);
        for (int k = 1; k <= 20; ++k) {
            const QString key = QString::number(k);
            const QString expectedWord =
                k > 10 && otherGets == WriteStatus::Written ? word('b', k) : u"gammal"_s + key;
            QCOMPARE(profile::readEntry(path_, kOrd, key), std::optional<QString>(expectedWord));
        }
        QCOMPARE(profile::readEntry(path_, u"Annat", u"x"), std::optional<QString>(u"y"_s));
        QCOMPARE(otherFilesIn(folder_), QStringList());
    }

    // The list on the file server's own disk, with a client's delegation or oplock on it:
    // an open that must not block is refused until the client gives it back.
    void leasedByAFileServer_data() {
        QTest::addColumn<int>("lease");
        QTest::addColumn<int>("letGoAfterMs");
        QTest::addColumn<bool>("saving");
        QTest::addColumn<WriteStatus>("expected");
        QTest::newRow("a start, a write delegation given back")
            << F_WRLCK << 50 << false << WriteStatus::Written;
        QTest::newRow("a save, a write delegation given back")
            << F_WRLCK << 50 << true << WriteStatus::Written;
        QTest::newRow("a save, a read delegation given back")
            << F_RDLCK << 50 << true << WriteStatus::Written;
        QTest::newRow("a save, a delegation never given back")
            << F_WRLCK << -1 << true << WriteStatus::TimedOut;
    }
    void leasedByAFileServer() {
        QFETCH(int, lease);
        QFETCH(int, letGoAfterMs);
        QFETCH(bool, saving);
        QFETCH(WriteStatus, expected);
        QVERIFY(testfiles::write(path_, kList));
        auto holder = std::make_unique<LeaseHolder>(path_, lease, letGoAfterMs);
        if (!holder->holding()) {
            QSKIP("leases cannot be taken here (fs.leases-enable is 0, or the filesystem "
                  "has none)");
        }
        if (!saving) {
            QCOMPARE(profile::readEntry(path_, kOrd, u"1"), std::optional<QString>(u"hus"_s));
            return;
        }
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(profile::writeEntry(path_, kOrd, u"1", u"ny"), expected);
        QCOMPARE_LE(timer.elapsed(), profile::waits::kSaveBound.count() + 500);
        holder.reset(); // the list is looked at without waiting for the kernel to break the lease
        if (expected == WriteStatus::Written) {
            QCOMPARE(profile::readEntry(path_, kOrd, u"1"), std::optional<QString>(u"ny"_s));
            QCOMPARE(profile::readEntry(path_, kOrd, u"2"), std::optional<QString>(u"b\u00e5t"_s));
        } else {
            QCOMPARE(testfiles::read(path_), kList);
        }
        QCOMPARE(otherFilesIn(folder_), QStringList());
    }

    // A save that takes over the lock a killed save left removes that save's temporary
    // files, whatever their age, and nothing else: never a teacher's own copy, whatever its
    // name. A save that meets no such lock lists no folder and removes nothing.
    void sweep_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("lockLeft");
        QTest::addColumn<bool>("removed");
        QTest::newRow("a killed save's") << u"Ord.txt.stavlunda-sparar-aB3dE9"_s << true << true;
        QTest::newRow("a killed save's, capitals")
            << u"Ord.txt.stavlunda-sparar-ZZZZZZ"_s << true << true;
        QTest::newRow("one without a lock left: no sweep")
            << u"Ord.txt.stavlunda-sparar-q1W2e3"_s << false << false;
        QTest::newRow("a teacher's backup") << u"Ord.txt.backup"_s << true << false;
        QTest::newRow("a teacher's gammal") << u"Ord.txt.gammal"_s << true << false;
        QTest::newRow("a teacher's 2024ht") << u"Ord.txt.2024ht"_s << true << false;
        QTest::newRow("a teacher's kopia1") << u"Ord.txt.kopia1"_s << true << false;
        QTest::newRow("an older version's leftover, like a copy")
            << u"Ord.txt.aB3dE9"_s << true << false;
        QTest::newRow("too short") << u"Ord.txt.stavlunda-sparar-aB3dE"_s << true << false;
        QTest::newRow("not a letter") << u"Ord.txt.stavlunda-sparar-aB3d-9"_s << true << false;
        QTest::newRow("of another list") << u"Lista.txt.stavlunda-sparar-aB3dE9"_s << true << false;
    }
    void sweep() {
        QFETCH(QString, name);
        QFETCH(bool, lockLeft);
        QFETCH(bool, removed);
        QVERIFY(testfiles::write(path_, kList));
        const QString path = folder_ + u'/' + name;
        QVERIFY(testfiles::write(path, "x"));
        if (lockLeft) {
            QVERIFY(testfiles::write(lock_, lockOfEndedProcess()));
        }
        QCOMPARE(profile::writeEntry(path_, kOrd, u"3", u"ny"), WriteStatus::Written);
        QCOMPARE(QFileInfo::exists(path), !removed);
        QCOMPARE(otherFilesIn(folder_), removed ? QStringList() : QStringList{name});
    }

    void replacedListKeepsGroupAndMode_data() {
        QTest::addColumn<mode_t>("mode");
        QTest::addColumn<uid_t>("saver");
        QTest::addColumn<mode_t>("umask");
        QTest::addColumn<bool>("chmodRefused"); // then made with the mode, or rewritten in place
        QTest::newRow("0640, by root") << mode_t{0640} << uid_t{0} << mode_t{022} << false;
        // Made with the lock's mode, so known without asking from what the umask left the lock.
        QTest::newRow("0644, by root, umask 077")
            << mode_t{0644} << uid_t{0} << mode_t{077} << false;
        QTest::newRow("02664, by root") << mode_t{02664} << uid_t{0} << mode_t{077} << false;
        QTest::newRow("0664, by a teacher of the group")
            << mode_t{0664} << kTeacher << mode_t{022} << false;
        QTest::newRow("0460, by a teacher of the group")
            << mode_t{0460} << kTeacher << mode_t{077} << false;
        QTest::newRow("0644, chmod refused") << mode_t{0644} << uid_t{0} << mode_t{022} << true;
        QTest::newRow("0664, chmod refused, umask 022")
            << mode_t{0664} << uid_t{0} << mode_t{022} << true;
    }
    void replacedListKeepsGroupAndMode() {
        QFETCH(mode_t, mode);
        QFETCH(uid_t, saver);
        QFETCH(mode_t, umask);
        QFETCH(bool, chmodRefused);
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
            faults.chmodRefused = chmodRefused;
            status = profile::writeEntry(path_, kOrd, u"3", u"ny");
            faults.chmodRefused = false;
        }
        ::umask(oldMask);
        QCOMPARE(status, WriteStatus::Written);
        QCOMPARE(testfiles::read(path_), kList + "3=ny\r\n");
        const struct stat after = statusOf(path_);
        QCOMPARE(after.st_gid, kTeachersGroup);
        QCOMPARE(after.st_mode & 07777, mode);
    }

    // Other users' saves watch the lock: it is readable by all whatever the umask.
    void lockIsReadableByAll() {
        QVERIFY(testfiles::write(path_, kList));
        mode_t lockMode = 0;
        faults.onClosedTemporary = [this, &lockMode] {
            lockMode = statusOf(lock_).st_mode;
        };
        const mode_t oldMask = ::umask(077);
        const WriteStatus status = profile::writeEntry(path_, kOrd, u"3", u"ny");
        ::umask(oldMask);
        QCOMPARE(status, WriteStatus::Written);
        QCOMPARE(lockMode & 0644, mode_t{0644});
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
    // Another user's list in a sticky folder: the kernel refuses the rename (EPERM), SMB
    // through smbnetfs as if the name were busy (EEXIST), for good. The list is rewritten in
    // place, or the save says it may not be written, within the bound.
    void stickyFolder_data() {
        QTest::addColumn<int>("renameError"); // 0: the kernel's own answer
        QTest::addColumn<mode_t>("listMode");
        QTest::addColumn<WriteStatus>("expected");
        QTest::newRow("the kernel's refusal") << 0 << mode_t{0666} << WriteStatus::Written;
        QTest::newRow("SMB's refusal") << EEXIST << mode_t{0666} << WriteStatus::Written;
        QTest::newRow("SMB's refusal, a list the teacher may not write")
            << EEXIST << mode_t{0644} << WriteStatus::NoPermission;
    }
    void stickyFolder() {
        QFETCH(int, renameError);
        QFETCH(mode_t, listMode);
        QFETCH(WriteStatus, expected);
        if (::geteuid() != 0) {
            QSKIP("needs root, to play two users");
        }
        QVERIFY(setMode(folder_, 01777));
        QVERIFY(testfiles::write(path_, kList));
        QVERIFY(setMode(path_, listMode));
        {
            const AsUser teacher(kTeacher, kTeacher);
            QVERIFY(teacher.ok());
            faults.renameOntoListError = renameError;
            QCOMPARE(profile::writeEntry(path_, kOrd, u"3", u"ny"), expected);
            faults.renameOntoListError = 0;
        }
        QCOMPARE(testfiles::read(path_),
                 expected == WriteStatus::Written ? kList + "3=ny\r\n" : kList);
        const struct stat after = statusOf(path_);
        QCOMPARE(after.st_uid, uid_t{0});
        QCOMPARE(after.st_mode & 07777, listMode);
        QCOMPARE(otherFilesIn(folder_), QStringList());
    }

    // What any member of a group that may write the folder can put where the list or its
    // lock goes: each answered at once (within the save's bound), nothing written through a
    // link that another user could have planted.
    void whatLiesInTheFolder_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<WriteStatus>("expected");
        QTest::newRow("a FIFO as the lock") << u"fifo lock"_s << WriteStatus::LockNotAFile;
        QTest::newRow("a link as the lock") << u"link lock"_s << WriteStatus::LockNotAFile;
        QTest::newRow("a folder as the lock") << u"folder lock"_s << WriteStatus::LockNotAFile;
        QTest::newRow("another user's link, group folder")
            << u"untrusted link"_s << WriteStatus::UntrustedLink;
        QTest::newRow("another user's link, sticky folder")
            << u"untrusted link, sticky"_s << WriteStatus::UntrustedLink;
        QTest::newRow("the package's link, root's folder")
            << u"package link"_s << WriteStatus::Written;
        QTest::newRow("a pupil, a lock left behind") << u"pupil"_s << WriteStatus::NoPermission;
        QTest::newRow("another user's lock left in a sticky folder")
            << u"sticky lock"_s << WriteStatus::ListBusy;
    }
    void whatLiesInTheFolder() {
        QFETCH(QString, setup);
        QFETCH(WriteStatus, expected);
        if (::geteuid() != 0) {
            QSKIP("needs root, to play the users of a group folder");
        }
        constexpr uid_t kOtherTeacher = 4244;
        // The saver's own file that a planted link would have the save overwrite.
        const QString victim = dir_.filePath(u"offer%1"_s.arg(serial_));
        QVERIFY(testfiles::write(victim, "mitt eget\n"));
        QVERIFY(setOwner(victim, kTeacher, kTeacher));
        QVERIFY(setOwner(folder_, 0, kTeachersGroup));
        QVERIFY(setMode(folder_, setup.contains(u"sticky") ? 01777 : 0775));
        QVERIFY(testfiles::write(path_, kList));
        QVERIFY(setOwner(path_, 0, kTeachersGroup));
        QVERIFY(setMode(path_, 0664));
        const QByteArray lock = QFile::encodeName(lock_);
        const auto plantAs = [](uid_t user, const std::function<bool()>& make) {
            const AsUser planter(user, kTeachersGroup, {kTeachersGroup});
            return planter.ok() && make();
        };
        uid_t saver = kTeacher;
        QString written = path_;
        if (setup == u"fifo lock") {
            QCOMPARE(::mkfifo(lock.constData(), 0664), 0);
        } else if (setup == u"link lock") {
            QVERIFY(QFile::link(victim, lock_));
        } else if (setup == u"folder lock") {
            QVERIFY(QDir().mkdir(lock_));
        } else if (setup.startsWith(u"untrusted link")) {
            QVERIFY(QFile::remove(path_));
            QVERIFY(plantAs(kOtherTeacher, [&] { return QFile::link(victim, path_); }));
        } else if (setup == u"package link") {
            // /usr/lib/stavlunda/Ord.txt, root's link in root's folder, to the group's list.
            const QString program = dir_.filePath(u"program%1"_s.arg(serial_));
            QVERIFY(QDir().mkdir(program));
            QVERIFY(setMode(program, 0755));
            const QString link = program + u"/Ord.txt"_s;
            QVERIFY(QFile::link(path_, link));
            written = link;
        } else if (setup == u"pupil") {
            QVERIFY(setMode(folder_, 0775));
            QVERIFY(testfiles::write(lock_, "annan dator 17 abc"));
            saver = 4245; // in no group
        } else if (setup == u"sticky lock") {
            QVERIFY(plantAs(kOtherTeacher, [&] { return testfiles::write(lock_, "annan 1 a"); }));
            QVERIFY(testfiles::makeOld(lock_)); // left behind, by its age
        }
        WriteStatus status = WriteStatus::Written;
        qint64 took = 0;
        {
            const AsUser teacher(saver, saver,
                                 saver == kTeacher ? std::vector<gid_t>{kTeachersGroup}
                                                   : std::vector<gid_t>{});
            QVERIFY(teacher.ok());
            QElapsedTimer timer;
            timer.start();
            profile::ListSave save(written);
            save.write(kOrd, u"3", u"ny");
            const profile::SaveProblem problem = save.commit();
            status = problem.status;
            took = timer.elapsed();
            if (setup == u"sticky lock") {
                QCOMPARE(problem.holder, u"annan"_s); // the computer its lock names
            }
        }
        QCOMPARE(status, expected);
        QVERIFY2(took < profile::waits::kSaveBound.count(), qPrintable(QString::number(took)));
        QCOMPARE(testfiles::read(victim), QByteArray("mitt eget\n"));
        if (!setup.startsWith(u"untrusted")) {
            QCOMPARE(testfiles::read(path_) == kList + "3=ny\r\n",
                     expected == WriteStatus::Written);
            QCOMPARE(testfiles::read(path_) == kList, expected != WriteStatus::Written);
        }
        if (setup == u"folder lock") {
            QVERIFY(QDir().rmdir(lock_));
        }
    }

    // A failed save names the error the failing call returned, and a reason chosen from it.
    void errorCodesAreTheSystems_data() {
        QTest::addColumn<int>("accessError"); // faccessat() of the list and its folder
        QTest::addColumn<int>("lockRefusal"); // the lock's create
        QTest::addColumn<bool>("listThere");
        QTest::addColumn<int>("expectedError");
        QTest::addColumn<WriteStatus>("expected");
        QTest::newRow("a read-only share")
            << EROFS << EROFS << true << EROFS << WriteStatus::NoPermission;
        QTest::newRow("a folder refused, no list")
            << EACCES << EACCES << false << EACCES << WriteStatus::NoPermission;
        // As through sshfs, where faccessat() says yes whatever the server allows.
        QTest::newRow("the lock refused, no list")
            << 0 << EACCES << false << EACCES << WriteStatus::NoPermission;
    }
    void errorCodesAreTheSystems() {
        QFETCH(int, accessError);
        QFETCH(int, lockRefusal);
        QFETCH(bool, listThere);
        QFETCH(int, expectedError);
        QFETCH(WriteStatus, expected);
        if (listThere) {
            QVERIFY(testfiles::write(path_, kList));
        }
        faults.accessError = accessError;
        step.lockFileRefusal = lockRefusal;
        profile::ListSave save(path_);
        save.write(kOrd, u"3", u"ny");
        const profile::SaveProblem problem = save.commit();
        faults = Faults{};
        step = StepFault{};
        QCOMPARE(problem.status, expected);
        QCOMPARE(problem.error, expectedError);
        QCOMPARE(testfiles::read(path_), listThere ? kList : QByteArray());
    }

    // A start where a killed first save left only its lock: one short look, then no list.
    void noListAndALeftoverLock() {
        QVERIFY(testfiles::write(lock_, "annan dator 17 abc"));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(profile::ListReading(path_).entry(kOrd, u"1"), std::nullopt);
        QVERIFY(timer.elapsed() < 2 * profile::waits::kReadBound.count());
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
