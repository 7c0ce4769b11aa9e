// What each operation costs, through the window as a user sets it off, and the word list's
// reading and writing. Run with -callgrind under valgrind for instruction counts.
#include "common/files.h"
#include "sheet/practicesheet.h"
#include "window/frmstava.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QByteArray twentyWords() {
    QByteArray bytes = "[Ord]\r\n";
    for (int k = 1; k <= 20; ++k) {
        bytes += QByteArray::number(k) + "=ord" + QByteArray::number(k) + "\r\n";
    }
    return bytes;
}

// Other sections first, so that every read streams through all of them to reach "Ord".
QByteArray listOfSize(qsizetype size, const QByteArray& lineEnd = "\r\n") {
    QByteArray bytes;
    bytes.reserve(size + 512);
    const QByteArray filler(200, 'f');
    for (int section = 0; bytes.size() < size; ++section) {
        bytes += "[Avsnitt" + QByteArray::number(section) + "]" + lineEnd + "1=inte" + lineEnd +
                 "fyllnad=" + filler + lineEnd;
    }
    return bytes + twentyWords();
}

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
        QTest::newRow("10 MB") << qsizetype{10 << 20} << QByteArray("\r\n");
        QTest::newRow("100 MB") << qsizetype{100 << 20} << QByteArray("\r\n");
        QTest::newRow("10 MB, CR line ends") << qsizetype{10 << 20} << QByteArray("\r");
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

    void saveWords() {
        QVERIFY(testfiles::write(path_, twentyWords()));
        PracticeSheet sheet;
        sheet.LoadWords(path_);
        QBENCHMARK {
            QVERIFY(sheet.SaveWords(path_).empty());
        }
    }
};

QTEST_MAIN(BenchOperations)
#include "bench_operations.moc"
