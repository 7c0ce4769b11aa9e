// A share that stops answering (a server gone, an NFS server in its grace period after a
// restart). In the middle of "Spara ord": the window gives the save up within the save's
// bound, is drawn and runs its timers meanwhile, and says that the server did not answer in
// time; once the share answers, the list is the old one or the new one, whole. At start: the
// window opens within the reading's bound, its words "-".

#include "windowtest.h"
#include "wordlist/waits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>

#include <atomic>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

using namespace Qt::StringLiterals;
using windowtest::click;
using windowtest::type;

namespace {

// While held, flushing a save's temporary file or reading the list waits, as a call to a
// share that does not answer does, until released.
struct Share {
    std::mutex lock;
    std::condition_variable answered;
    std::atomic<bool> held = false;
    int waiting = 0;
} share;

QByteArray pathOf(int fd) {
    std::array<char, 4096> name{};
    const QByteArray handle = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t size = ::readlink(handle.constData(), name.data(), name.size());
    return size > 0 ? QByteArray(name.data(), size) : QByteArray();
}

void waitForTheShare() {
    std::unique_lock lock(share.lock);
    ++share.waiting;
    share.answered.wait_for(lock, std::chrono::seconds(30), [] { return !share.held; });
    --share.waiting;
}

void hold() {
    const std::scoped_lock lock(share.lock);
    share.held = true;
}

void answerAgain() {
    {
        const std::scoped_lock lock(share.lock);
        share.held = false;
    }
    share.answered.notify_all();
}

QStringList leftovers(const QString& folder) {
    return QDir(folder).entryList({u"Ord.txt.*"_s}, QDir::Files | QDir::Hidden);
}

} // namespace

// Replaces the C library's for the whole program (the test is linked with its symbols
// exported) and passes everything else on.
extern "C" {

int fsync(int fd) {
    if (share.held && pathOf(fd).contains("/Ord.txt.")) {
        waitForTheShare();
    }
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

ssize_t read(int fd, void* buffer, size_t size) {
    if (share.held && pathOf(fd).endsWith("/Ord.txt")) {
        waitForTheShare();
    }
    using Read = ssize_t (*)(int, void*, size_t);
    static const auto real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    return real(fd, buffer, size);
}

} // extern "C"

class TestHungShare : public QObject {
    Q_OBJECT

    windowtest::Window window_;

private Q_SLOTS:
    void cleanup() {
        answerAgain();
        window_.stop();
    }

    void aStartTheShareHoldsUpOpensTheWindow() {
        hold();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(window_.start());
        const qint64 waited = clock.elapsed();
        // The reading's bound, the second past it, and a little.
        QVERIFY2(waited < profile::waits::kReadBound.count() + 2500,
                 qPrintable(QString::number(waited)));
        for (int k = 1; k <= 20; ++k) {
            QCOMPARE(window_.box(k)->text(), u"-"_s);
        }
        {
            const std::scoped_lock lock(share.lock);
            QCOMPARE(share.waiting, 1); // the reading is still held by the share
        }
    }

    void aSaveTheShareHoldsUpIsGivenUp() {
        QVERIFY(window_.start());
        click(window_.button(u"Command23"_s)); // "Nya ord"
        click(window_.box(1));
        window_.box(1)->selectAll();
        type(window_.box(1), u"älg"_s);
        const QByteArray before = testfiles::read(window_.path());
        hold();

        QString shown;
        const windowtest::ModalWatch watch([&shown](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                shown = box->text();
                box->accept();
            }
        });
        int ticks = 0;
        QTimer ticking;
        connect(&ticking, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticking.start(100);
        QElapsedTimer clock;
        clock.start();
        click(window_.button(u"Command24"_s)); // "Spara ord"
        const qint64 waited = clock.elapsed();
        ticking.stop();

        QVERIFY2(shown.contains(u"svarade inte i tid"), qPrintable(shown));
        // The save's bound, the second past it that the window waits, and a little.
        QVERIFY2(waited < profile::waits::kSaveBound.count() + 2500,
                 qPrintable(QString::number(waited)));
        // The window lived on meanwhile: its timers ran (ten a second).
        QVERIFY2(ticks >= waited / 200, qPrintable(u"%1 ticks in %2 ms"_s.arg(ticks).arg(waited)));
        QVERIFY(!window_.box(1)->isReadOnly()); // not saved: the words stay open
        {
            const std::scoped_lock lock(share.lock);
            QCOMPARE(share.waiting, 1); // the save is still held by the share
        }

        // The share answers at last: the save goes on, and since no other save changed the list
        // meanwhile, replaces it with the words it was given; never half of them.
        answerAgain();
        QVERIFY(QTest::qWaitFor(
            [this] { return leftovers(QFileInfo(window_.path()).path()).isEmpty(); }));
        QTest::qWait(100);
        QByteArray saved = QByteArray(before).replace("1=hus", "1=\xE4lg");
        for (int k = 4; k <= 20; ++k) {
            saved += QByteArray::number(k) + "=-\r\n";
        }
        QCOMPARE(testfiles::read(window_.path()), saved);

        // And the next save goes through.
        shown.clear();
        const windowtest::ModalWatch second([&shown](QWidget* modal) {
            shown = u"a message"_s;
            modal->close();
        });
        click(window_.button(u"Command24"_s));
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        QVERIFY(testfiles::read(window_.path()).contains("1=\xE4lg\r\n"));
    }
};

QTEST_MAIN(TestHungShare)
#include "tst_hungshare.moc"
