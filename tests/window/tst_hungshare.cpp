// A share that holds one call and answers it late (an automounted share's first access, a NAS
// disk spinning up, a server gone for a while). What the window tells is what happens to the
// list: a reading the share holds still brings its words, and until then no save writes over
// words it never read; a save the share holds past its bound is told as still waiting, and
// its end is told when it comes; a save that another computer confirmed meanwhile is never
// undone; and while a save waits, every input to the window waits alike.

#include "common/interpose.h"
#include "windowtest.h"
#include "wordlist/profile.h"
#include "wordlist/waits.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using windowtest::click;
using windowtest::type;

namespace {

enum class Call { None, Read, LockCreation, Rename, LockRemoval };

// The next call of one kind on the list waits, as a call to a share that does not answer does,
// until the share answers again. Only that one call: the share is slow, not gone.
struct Share {
    std::mutex lock;
    std::condition_variable answered;
    std::atomic<Call> next{Call::None};
    bool holding = false;
    int waiting = 0;
} share;

void holdNext(Call call) {
    const std::scoped_lock lock(share.lock);
    share.holding = true;
    share.next = call;
}

void answerAgain() {
    {
        const std::scoped_lock lock(share.lock);
        share.holding = false;
        share.next = Call::None;
    }
    share.answered.notify_all();
}

int waitingCalls() {
    const std::scoped_lock lock(share.lock);
    return share.waiting;
}

void passThe(Call call) {
    Call expected = call;
    if (share.next.load() != call || !share.next.compare_exchange_strong(expected, Call::None)) {
        return;
    }
    std::unique_lock lock(share.lock);
    ++share.waiting;
    share.answered.wait_for(lock, std::chrono::seconds(30), [] { return !share.holding; });
    --share.waiting;
}

QByteArray pathOf(int fd) {
    std::array<char, 4096> name{};
    const QByteArray handle = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t size = ::readlink(handle.constData(), name.data(), name.size());
    return size > 0 ? QByteArray(name.data(), size) : QByteArray();
}

} // namespace

// These replace the C library's for the whole program (the test is linked with its symbols
// exported) and pass everything else on.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name): glibc's names are reserved
extern "C" {

ssize_t read(int fd, void* buffer, size_t size) {
    if (share.next.load() == Call::Read && pathOf(fd).endsWith("/Ord.txt")) {
        passThe(Call::Read);
    }
    return interpose::real<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, size);
}

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = interpose::openMode(flags, arguments);
    va_end(arguments);
    if (share.next.load() == Call::LockCreation && (flags & O_CREAT) != 0 &&
        QByteArrayView(path).endsWith("/Ord.txt.lock")) {
        passThe(Call::LockCreation);
    }
    return interpose::real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

// With _FORTIFY_SOURCE (as Debian's package builds), a call of open() is a call of this.
int __open_2(const char* path, int flags) { // NOLINT(bugprone-reserved-identifier): glibc's
    return open(path, flags);
}

int rename(const char* from, const char* to) {
    if (share.next.load() == Call::Rename && QByteArrayView(to).endsWith("/Ord.txt")) {
        passThe(Call::Rename);
    }
    return interpose::real<int (*)(const char*, const char*)>("rename")(from, to);
}

int unlink(const char* path) {
    if (share.next.load() == Call::LockRemoval && QByteArrayView(path).endsWith("/Ord.txt.lock")) {
        passThe(Call::LockRemoval);
    }
    return interpose::real<int (*)(const char*)>("unlink")(path);
}

} // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)

namespace {

// What the list holds after the window's save of "älg" as word 1 over windowtest::kWords.
QByteArray savedByTheWindow() {
    QByteArray saved = QByteArray(windowtest::kWords).replace("1=hus", "1=\xE4lg");
    for (int k = 4; k <= 20; ++k) {
        saved += QByteArray::number(k) + "=-\r\n";
    }
    return saved;
}

// Every message the window shows while this lives, accepted as a user would.
class Messages {
public:
    Messages() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown_ << box->text();
                box->accept();
            }
        });
        timer_.start(5);
    }
    [[nodiscard]] const QStringList& shown() const { return shown_; }
    [[nodiscard]] QString all() const { return shown_.join(u"\n---\n"); }

private:
    QTimer timer_;
    QStringList shown_;
};

// Every file in the list's folder. (QTRY_COMPARE narrows its timeout to int on Qt 6.8.)
QStringList filesBeside(const QString& list) {
    return QDir(QFileInfo(list).path()).entryList(QDir::Files | QDir::Hidden);
}
const QStringList kOnlyTheList{u"Ord.txt"_s};

const QString kNewWords = u"Command23"_s;  // "Nya ord"
const QString kSaveWords = u"Command24"_s; // "Spara ord"

} // namespace

class TestHungShare : public QObject {
    Q_OBJECT

    windowtest::Window window_;

    // "Nya ord", then "älg" typed over word 1.
    void typeNewFirstWord() {
        click(window_.button(kNewWords));
        click(window_.box(1));
        window_.box(1)->selectAll();
        type(window_.box(1), u"älg"_s);
    }

    // Starts the window while the share holds its reading: it opens with every word "-".
    bool startWithReadingHeld() {
        holdNext(Call::Read);
        if (!window_.start()) {
            return false;
        }
        return waitingCalls() == 1 && window_.box(1)->text() == u"-"_s &&
               window_->cursor().shape() == Qt::BusyCursor;
    }

private Q_SLOTS:
    void cleanup() {
        answerAgain();
        window_.stop();
        // The held threads end before the next case holds anything.
        QVERIFY(QTest::qWaitFor([] { return waitingCalls() == 0; }));
        QTest::qWait(200);
    }

    // The reading ends after the window has opened: its words come then, and a word the pupil
    // has hidden meanwhile stays hidden.
    void aReadingThatEndsLateBringsItsWords() {
        QVERIFY(startWithReadingHeld());
        click(window_.box(22)); // row 2's answer box: word 2 hides
        QVERIFY(!window_.box(2)->isVisible());
        answerAgain();
        QVERIFY(QTest::qWaitFor([this] { return window_.box(1)->text() == u"hus"_s; }));
        QCOMPARE(window_.box(2)->text(), u"B\u00e5t"_s);
        QCOMPARE(window_.box(3)->text(), u"\u00f6ga"_s);
        QCOMPARE(window_.box(4)->text(), u"-"_s);
        QVERIFY(!window_.box(2)->isVisible());
        QVERIFY(window_->cursor().shape() != Qt::BusyCursor);
    }

    // A save before the list has been read waits for the reading within its bound: the words
    // the teacher typed are saved, every other word stays the list's own. Where the reading
    // does not end in time, the save is refused and says why.
    void aSaveBeforeTheListIsRead_data() {
        QTest::addColumn<int>("answeredAfter"); // ms after "Spara ord"; -1: not in time
        QTest::newRow("the reading ends while the save waits") << 1000;
        QTest::newRow("the reading does not end in time") << -1;
    }
    void aSaveBeforeTheListIsRead() {
        QFETCH(int, answeredAfter);
        QVERIFY(startWithReadingHeld());
        typeNewFirstWord();
        if (answeredAfter >= 0) {
            QTimer::singleShot(answeredAfter, [] { answerAgain(); });
        }
        const Messages messages;
        click(window_.button(kSaveWords));
        if (answeredAfter >= 0) {
            QVERIFY2(messages.shown().isEmpty(), qPrintable(messages.all()));
            QCOMPARE(testfiles::read(window_.path()), savedByTheWindow());
            QVERIFY(window_.box(1)->isReadOnly());
            QCOMPARE(window_.box(2)->text(), u"B\u00e5t"_s);
        } else {
            QVERIFY(QTest::qWaitFor([&messages] { return !messages.shown().isEmpty(); }));
            QVERIFY2(messages.shown().first().contains(u"har inte lästs in"),
                     qPrintable(messages.all()));
            QCOMPARE(testfiles::read(window_.path()), windowtest::kWords);
            QVERIFY(!window_.box(1)->isReadOnly());
            // The reading still brings the list's words, the typed one kept.
            answerAgain();
            QVERIFY(QTest::qWaitFor([this] { return window_.box(2)->text() == u"B\u00e5t"_s; }));
            QCOMPARE(window_.box(1)->text(), u"\u00e4lg"_s);
        }
    }

    // One call of a save held by the share past the window's wait, with and without another
    // computer saving meanwhile (a save of its own on this process's thread, which the share
    // does not hold): what the list holds, and what the window said and when.
    void aSaveTheShareHoldsUp_data() {
        QTest::addColumn<int>("held");
        QTest::addColumn<bool>("otherSaves");
        QTest::addColumn<int>("otherGets");      // WriteStatus
        QTest::addColumn<bool>("windowSaved");   // as the window tells it in the end
        QTest::addColumn<QByteArray>("wordOne"); // in the list in the end
        using W = profile::WriteStatus;
        QTest::newRow("the rename, alone")
            << static_cast<int>(Call::Rename) << false << 0 << true << QByteArray("1=\xE4lg");
        QTest::newRow("the rename, another saves meanwhile")
            << static_cast<int>(Call::Rename) << true << static_cast<int>(W::ListBusy) << true
            << QByteArray("1=\xE4lg");
        QTest::newRow("the lock's creation, alone")
            << static_cast<int>(Call::LockCreation) << false << 0 << false << QByteArray("1=hus");
        QTest::newRow("the lock's creation, another saves meanwhile")
            << static_cast<int>(Call::LockCreation) << true << static_cast<int>(W::Written) << false
            << QByteArray("1=annan");
    }
    void aSaveTheShareHoldsUp() {
        QFETCH(int, held);
        QFETCH(bool, otherSaves);
        QFETCH(int, otherGets);
        QFETCH(bool, windowSaved);
        QFETCH(QByteArray, wordOne);
        QVERIFY(window_.start());
        typeNewFirstWord();
        // Row 2 answered, so that its "Rätta" may be pressed.
        click(window_.box(22));
        type(window_.box(22), u"x"_s);
        QVERIFY(window_.checkButton(2)->isEnabled());

        holdNext(static_cast<Call>(held));
        std::atomic<int> other{-1};
        std::thread otherComputer;
        if (otherSaves) {
            otherComputer = std::thread([this, &other] {
                std::this_thread::sleep_for(std::chrono::seconds(2));
                other =
                    static_cast<int>(profile::writeEntry(window_.path(), u"Ord", u"1", u"annan"));
            });
        }
        // Meanwhile every input to the window waits alike: a key, a click and a screen
        // reader's press on row 2, which would mark it.
        QTimer::singleShot(500, [this] {
            type(window_.box(22), u"y"_s);
            click(window_.checkButton(2));
            QAccessibleInterface* check =
                QAccessible::queryAccessibleInterface(window_.checkButton(2));
            if (check != nullptr && check->actionInterface() != nullptr) {
                check->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            }
        });
        Messages messages;
        QElapsedTimer clock;
        clock.start();
        click(window_.button(kSaveWords));
        const qint64 waited = clock.elapsed();
        QVERIFY(QTest::qWaitFor([&messages] { return !messages.shown().isEmpty(); }));
        QVERIFY2(messages.shown().first().contains(u"Orden är inte sparade än"),
                 qPrintable(messages.all()));
        QVERIFY2(waited < profile::waits::kSaveBound.count() + 2500,
                 qPrintable(QString::number(waited)));
        QCOMPARE(waitingCalls(), 1); // the save is still held by the share
        QCOMPARE(window_.box(22)->text(), u"x"_s);
        QCOMPARE(window_->sheet().Row(2).mark, QString());

        // A second "Spara ord" says that the first still waits.
        click(window_.button(kSaveWords));
        QVERIFY(QTest::qWaitFor([&messages] { return messages.shown().size() == 2; }));
        QVERIFY2(messages.shown().at(1).contains(u"väntar fortfarande"),
                 qPrintable(messages.all()));

        if (otherComputer.joinable()) {
            otherComputer.join();
            QCOMPARE(other.load(), otherGets);
        }
        answerAgain();
        QVERIFY(QTest::qWaitFor([&messages] { return messages.shown().size() == 3; }, 10'000));
        const QString end = messages.shown().at(2);
        QVERIFY2(windowSaved ? end.contains(u"sparade nu") : end.contains(u"svarade inte i tid"),
                 qPrintable(end));
        QCOMPARE(window_.box(1)->isReadOnly(), windowSaved);
        const QByteArray onDisk = testfiles::read(window_.path());
        QVERIFY2(onDisk.contains("\r\n" + wordOne + "\r\n"), onDisk.constData());
        QVERIFY2(onDisk.contains("2=B\xE5t\r\n"), onDisk.constData());
        // The save lets its turn go once it has told its end.
        QVERIFY2(QTest::qWaitFor([this] { return filesBeside(window_.path()) == kOnlyTheList; }),
                 qPrintable(filesBeside(window_.path()).join(u' ')));
    }

    // The window tells of a save as soon as the list is replaced: the lock file's removal,
    // which the share holds here, comes after and is no part of what the teacher waits for.
    // The next "Spara ord" waits for it as for any turn, and where it does not come within
    // the save's bound, says so and changes nothing.
    void aSaveLetsItsTurnGoAfterItIsTold_data() {
        QTest::addColumn<int>("answeredAfter"); // ms after the second "Spara ord"; -1: never
        QTest::newRow("the share answers while the next save waits") << 500;
        QTest::newRow("the share does not answer in time") << -1;
    }
    void aSaveLetsItsTurnGoAfterItIsTold() {
        QFETCH(int, answeredAfter);
        QVERIFY(window_.start());
        typeNewFirstWord();
        holdNext(Call::LockRemoval);
        Messages messages;
        click(window_.button(kSaveWords));
        QVERIFY2(messages.shown().isEmpty(), qPrintable(messages.all()));
        QCOMPARE(testfiles::read(window_.path()), savedByTheWindow());
        QVERIFY(window_.box(1)->isReadOnly()); // saved, as the window tells it
        QCOMPARE(waitingCalls(), 1);           // the lock's removal, still held
        QVERIFY(QFileInfo::exists(window_.path() + u".lock"_s));

        click(window_.button(kNewWords));
        window_.box(1)->selectAll();
        type(window_.box(1), u"ek"_s);
        if (answeredAfter >= 0) {
            QTimer::singleShot(answeredAfter, [] { answerAgain(); });
        }
        click(window_.button(kSaveWords));
        const QByteArray onDisk = testfiles::read(window_.path());
        if (answeredAfter >= 0) {
            QVERIFY2(messages.shown().isEmpty(), qPrintable(messages.all()));
            QVERIFY2(onDisk.contains("\r\n1=ek\r\n"), onDisk.constData());
            QVERIFY(window_.box(1)->isReadOnly());
        } else {
            QVERIFY(QTest::qWaitFor([&messages] { return !messages.shown().isEmpty(); }));
            QVERIFY2(messages.shown().first().contains(u"har inte svarat på det förra sparandet"),
                     qPrintable(messages.all()));
            QCOMPARE(onDisk, savedByTheWindow());
            QVERIFY(!window_.box(1)->isReadOnly());
            answerAgain();
        }
        QVERIFY2(QTest::qWaitFor([this] { return filesBeside(window_.path()) == kOnlyTheList; }),
                 qPrintable(filesBeside(window_.path()).join(u' ')));
    }

    // The window's close box and "Avsluta" during a held save end the program once the window
    // stops waiting, at its bound; nothing more is said.
    void aCloseDuringASaveEndsTheProgram() {
        QVERIFY(window_.start());
        typeNewFirstWord();
        holdNext(Call::Rename);
        QTimer::singleShot(500, [this] { window_->close(); });
        QTimer::singleShot(1000, [this] { click(window_.button(u"Command2"_s)); });
        const Messages messages;
        QElapsedTimer clock;
        clock.start();
        click(window_.button(kSaveWords));
        QVERIFY2(clock.elapsed() < profile::waits::kSaveBound.count() + 2500,
                 qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(200);
        QVERIFY(!window_->isVisible());
        QVERIFY2(messages.shown().isEmpty(), qPrintable(messages.all()));
    }
};

QTEST_MAIN(TestHungShare)
#include "tst_hungshare.moc"
