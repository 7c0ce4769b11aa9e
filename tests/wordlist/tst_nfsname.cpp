// The word list on NFS, where a client can open a file through a name it has cached after
// another computer's save put a new file under that name, while the old one still has a link
// (the server has not let it go yet). Played on a local disk: every filesystem reports itself
// as NFS, and the next opens of the list open the old file, which a second name keeps.
// And a save's turn there, whose lock stays open and is asked of the server by its links.
// A process of its own, since the program remembers each filesystem's kind for good.
#include "common/files.h"
#include "common/interpose.h"
#include "wordlist/profile.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <fcntl.h>
#include <functional>
#include <sys/statfs.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

std::atomic<int> staleOpens = 0;
QByteArray stalePath;
// Run once, as a save makes its temporary file.
std::function<void()> onMakingTemporary;

bool isList(const char* path) {
    return path != nullptr && QByteArrayView(path).endsWith("/Ord.txt");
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
    const bool readsList = isList(path) && (flags & O_ACCMODE) == O_RDONLY;
    if (readsList && staleOpens.fetch_sub(1) > 0) {
        path = stalePath.constData();
    }
    if (path != nullptr && QByteArrayView(path).contains("stavlunda-sparar") && onMakingTemporary) {
        std::exchange(onMakingTemporary, nullptr)();
    }
    return interpose::real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

// With _FORTIFY_SOURCE (as Debian's package builds), a call of open() is a call of this.
int __open_2(const char* path, int flags) { // NOLINT(bugprone-reserved-identifier): glibc's
    return open(path, flags);
}

int fstatfs(int fd, struct statfs* filesystem) {
    const int result = interpose::real<int (*)(int, struct statfs*)>("fstatfs")(fd, filesystem);
    if (result == 0) {
        constexpr decltype(statfs::f_type) kNfsMagic = 0x6969;
        filesystem->f_type = kNfsMagic;
    }
    return result;
}

} // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)

namespace {

QByteArray listOf(const QString& word) {
    QByteArray bytes = "[Ord]\r\n";
    for (int k = 1; k <= 20; ++k) {
        bytes += QByteArray::number(k) + '=' + word.toLatin1() + QByteArray::number(k) + "\r\n";
    }
    return bytes;
}

} // namespace

class TestNfsName : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    QString list_;

private Q_SLOTS:
    // The other computer's save has replaced "gammal" by "ny"; this computer's cached name
    // still opens the "gammal" file, for one open or for several.
    void init() {
        QVERIFY(folder_.isValid());
        list_ = folder_.filePath(u"Ord.txt"_s);
        const QString old = folder_.filePath(u"gammal"_s);
        stalePath = QFile::encodeName(old);
        QVERIFY(testfiles::write(old, listOf(u"gammal"_s)));
        const QString replacement = folder_.filePath(u"ny"_s);
        QVERIFY(testfiles::write(replacement, listOf(u"ny"_s)));
        QVERIFY(::rename(QFile::encodeName(replacement).constData(),
                         QFile::encodeName(list_).constData()) == 0);
    }
    void cleanup() { staleOpens = 0; }

    void startReadsTheNewList_data() {
        QTest::addColumn<int>("opens");
        QTest::newRow("one open") << 1;
        QTest::newRow("three opens") << 3;
    }
    void startReadsTheNewList() {
        QFETCH(int, opens);
        staleOpens = opens;
        const profile::ListReading reading(list_);
        QCOMPARE(reading.outcome(), profile::ListReading::Outcome::Read);
        for (int k = 1; k <= 20; ++k) {
            QCOMPARE(reading.entry(u"Ord", QString::number(k)), u"ny%1"_s.arg(k));
        }
    }

    // A save whose lock another computer's save took over meanwhile (from a holder it took
    // for one that hung) starts again in its turn: it neither replaces the list while the
    // other saves it nor removes the other's lock.
    void saveWhoseLockWasTakenOverStartsAgain() {
        const QString lock = list_ + u".lock"_s;
        std::thread other;
        onMakingTemporary = [&] {
            QFile::remove(lock);
            (void)testfiles::write(lock, "annan-dator 17 abc");
            other = std::thread([this, lock] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                (void)testfiles::write(list_, listOf(u"annan"_s));
                QFile::remove(lock);
            });
        };
        profile::WriteStatus status = profile::WriteStatus::CannotWrite;
        {
            profile::ListSave save(list_);
            save.write(u"Ord", u"1", u"mitt");
            status = save.commit().status;
        }
        if (other.joinable()) {
            other.join();
        }
        QCOMPARE(status, profile::WriteStatus::Written);
        const profile::ListReading saved(list_);
        QCOMPARE(saved.entry(u"Ord", u"1"), u"mitt"_s);
        QCOMPARE(saved.entry(u"Ord", u"2"), u"annan2"_s);
        QVERIFY(!QFile::exists(lock));
    }

    // A save builds on the other computer's list: the words it did not change stay that
    // computer's.
    void saveKeepsTheOtherComputersWords() {
        staleOpens = 1;
        profile::ListSave save(list_);
        save.write(u"Ord", u"1", u"mitt");
        QCOMPARE(save.commit().status, profile::WriteStatus::Written);
        const profile::ListReading saved(list_);
        QCOMPARE(saved.entry(u"Ord", u"1"), u"mitt"_s);
        for (int k = 2; k <= 20; ++k) {
            QCOMPARE(saved.entry(u"Ord", QString::number(k)), u"ny%1"_s.arg(k));
        }
    }
};

QTEST_GUILESS_MAIN(TestNfsName)
#include "tst_nfsname.moc"
