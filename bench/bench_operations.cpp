// What each operation costs, through the window as a user sets it off, and the word list's
// reading and writing. Run with -callgrind under valgrind for instruction counts.
#include "bench/lists.h"
#include "common/files.h"
#include "sheet/practicesheet.h"
#include "window/frmstava.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using benchlists::listOfSize;
using benchlists::twentyWords;

} // namespace

class BenchOperations : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<frmstava> window_;

    // Returns what went wrong, or nothing once the window is on screen.
    QString startWindow() {
        if (!testfiles::write(path_, twentyWords())) {
            return u"cannot write "_s + path_;
        }
        window_ = std::make_unique<frmstava>(path_);
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_.get())) {
            return u"the window was not shown"_s;
        }
        return {};
    }
    template <typename T> T* control(const QString& name) { return window_->findChild<T*>(name); }

private Q_SLOTS:
    void init() { path_ = dir_.filePath(u"Ord.txt"_s); }
    void cleanup() { window_.reset(); }

    // One letter typed and taken back: two keystrokes.
    void keystroke_data() {
        QTest::addColumn<bool>("inProgram");
        QTest::newRow("bare line edit") << false;
        QTest::newRow("answer box") << true;
    }
    void keystroke() {
        QFETCH(bool, inProgram);
        QLineEdit bare;
        QLineEdit* box = &bare;
        if (inProgram) {
            QCOMPARE(startWindow(), QString());
            box = control<QLineEdit>(u"Text23"_s);
            QVERIFY(box != nullptr);
        } else {
            bare.resize(185, 22);
            bare.show();
            QVERIFY(QTest::qWaitForWindowExposed(&bare));
        }
        box->setFocus();
        QBENCHMARK {
            QTest::keyClick(box, Qt::Key_A);
            QTest::keyClick(box, Qt::Key_Backspace);
        }
    }

    // Two keystrokes and two presses of "Rätta", the mark flipping each time.
    void checkTwice() {
        QCOMPARE(startWindow(), QString());
        auto* box = control<QLineEdit>(u"Text23"_s);
        auto* check = control<QPushButton>(u"Command4"_s);
        QVERIFY(box != nullptr && check != nullptr);
        QTest::keyClicks(box, u"ord3"_s);
        QBENCHMARK {
            QTest::keyClick(box, Qt::Key_A);
            check->click();
            QTest::keyClick(box, Qt::Key_Backspace);
            check->click();
        }
    }

    // A keystroke, "Rätta", then a button that clears the mark again: "Visa igen" (the row,
    // counting an error) or "Börja Om" (the whole sheet).
    void clearAfterCheck_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("show again") << u"Cmdvisa3"_s;
        QTest::newRow("start over") << u"Command22"_s;
    }
    void clearAfterCheck() {
        QFETCH(QString, button);
        QCOMPARE(startWindow(), QString());
        auto* box = control<QLineEdit>(u"Text23"_s);
        auto* check = control<QPushButton>(u"Command4"_s);
        auto* clear = control<QPushButton>(button);
        QVERIFY(box != nullptr && check != nullptr && clear != nullptr);
        QBENCHMARK {
            QTest::keyClick(box, Qt::Key_A);
            check->click();
            clear->click();
        }
    }

    void loadWords_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("twenty words") << qsizetype{0} << QByteArray("\r\n");
        QTest::newRow("1 MB") << qsizetype{1 << 20} << QByteArray("\r\n");
        QTest::newRow("4 MB, the largest list")
            << qsizetype{(4 << 20) - 1024} << QByteArray("\r\n");
        QTest::newRow("4 MB, CR line ends") << qsizetype{(4 << 20) - 1024} << QByteArray("\r");
        QTest::newRow("100 MB, no list") << qsizetype{100 << 20} << QByteArray("\r\n");
    }
    void loadWords() {
        QFETCH(qsizetype, size);
        QFETCH(QByteArray, lineEnd);
        QVERIFY(testfiles::write(path_, size == 0 ? twentyWords() : listOfSize(size, lineEnd)));
        QBENCHMARK {
            PracticeSheet sheet;
            sheet.LoadWords(path_);
        }
    }

    // Each "Spara ord" changes word 1, since a save that changes nothing writes nothing.
    void saveWords() {
        QVERIFY(testfiles::write(path_, twentyWords()));
        PracticeSheet sheet;
        sheet.LoadWords(path_);
        int round = 0;
        QBENCHMARK {
            changeFirstWord(sheet, ++round);
            QVERIFY(sheet.SaveWords(path_).empty());
        }
    }

    // The floor of a save: one durable atomic replace of the same list in the same folder.
    void saveFloor() {
        QVERIFY(testfiles::write(path_, twentyWords()));
        const QByteArray list = twentyWords();
        QBENCHMARK {
            QVERIFY(replaceDurably(path_, list));
        }
    }

    // The two alternately, so that both meet the same disk and the same load.
    void saveAgainstFloor() {
        QVERIFY(testfiles::write(path_, twentyWords()));
        const QByteArray list = twentyWords();
        PracticeSheet sheet;
        sheet.LoadWords(path_);
        constexpr int kRounds = 200;
        std::vector<qint64> saves;
        std::vector<qint64> floors;
        QElapsedTimer timer;
        for (int round = 0; round < kRounds; ++round) {
            changeFirstWord(sheet, round);
            timer.start();
            QVERIFY(sheet.SaveWords(path_).empty());
            saves.push_back(timer.nsecsElapsed());
            timer.start();
            QVERIFY(replaceDurably(path_, list));
            floors.push_back(timer.nsecsElapsed());
        }
        const auto median = [](std::vector<qint64> times) {
            std::nth_element(times.begin(), times.begin() + std::ssize(times) / 2, times.end());
            return static_cast<double>(times[times.size() / 2]) / 1e6;
        };
        qInfo("SaveWords %.3f ms, one durable replace %.3f ms (medians of %d): %.2f x",
              median(saves), median(floors), kRounds, median(saves) / median(floors));
    }

private:
    // A word of the round's own, never the one the floor's replace left in the file: a save
    // that finds its words already there writes nothing.
    static void changeFirstWord(PracticeSheet& sheet, int round) {
        sheet.UnlockWords();
        sheet.EditWord(1, u"ord"_s + QString::number(round + 2));
    }

    // Write, flush, rename, flush the folder: what any durable replace must do.
    static bool replaceDurably(const QString& path, const QByteArray& bytes) {
        const QByteArray target = QFile::encodeName(path);
        const QByteArray temp = target + ".tmp";
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            return false;
        }
        const bool written = ::write(fd, bytes.constData(),
                                     static_cast<std::size_t>(bytes.size())) == bytes.size() &&
                             ::fsync(fd) == 0;
        ::close(fd);
        if (!written || ::rename(temp.constData(), target.constData()) != 0) {
            return false;
        }
        const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = folder >= 0 && ::fsync(folder) == 0;
        if (folder >= 0) {
            ::close(folder);
        }
        return synced;
    }
};

QTEST_MAIN(BenchOperations)
#include "bench_operations.moc"
