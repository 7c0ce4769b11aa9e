#include "common/files.h"
#include "window/frmstava.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kWords = "[Ord]\r\n1=hus\r\n2=B\xE5t\r\n3=\xF6ga\r\n"; // Windows-1252

struct Expected {
    QString name;
    QString kind; // "label", "box", "button"
    QString text;
    int left, top, width, height; // twips
    double fontSize;              // 0: the window's own
    bool bold;
    QString toolTip;
};

// The window's controls as a user sees them at start, in twips.
std::vector<Expected> expectedControls() {
    std::vector<Expected> all = {
        {u"Label21"_s, u"label"_s, u"Rättstavningsord"_s, 120, 0, 3135, 255, 9.75, false, {}},
        {u"Label22"_s, u"label"_s, u"Skriv kolumn"_s, 4440, 0, 2775, 255, 9.75, false, {}},
        {u"Command22"_s, u"button"_s, u"Börja Om"_s, 120, 7680, 1455, 375, 13.5, false,
         u"Tryck här för att skriva orden igen LYCKA TILL"_s},
        {u"Command23"_s, u"button"_s, u"Nya ord"_s, 1680, 7680, 1215, 375, 12, false,
         u"Tryck här för att kunna skriva in nya rättstavningsord"_s},
        {u"Command24"_s, u"button"_s, u"Spara ord"_s, 3000, 7680, 1215, 375, 12, false,
         u"Tryck här för att spara inskrivna ord"_s},
        {u"Label23"_s, u"label"_s, u"ANTAL RÄTT"_s, 4320, 7680, 1455, 255, 9.75, true, {}},
        {u"txtratt"_s, u"box"_s, u"0"_s, 5880, 7620, 495, 360, 9.75, false, {}},
        {u"Label24"_s, u"label"_s, u"ANTAL FEL"_s, 6480, 7680, 1335, 255, 9.75, true, {}},
        {u"txtfel"_s, u"box"_s, u"0"_s, 7800, 7620, 495, 360, 9.75, false, {}},
        {u"Command2"_s, u"button"_s, u"Avsluta"_s, 8400, 7680, 1215, 375, 0, false, {}},
    };
    const QStringList words = {u"hus"_s, u"Båt"_s, u"öga"_s};
    for (int k = 1; k <= 20; ++k) {
        const int boxTop = 315 + 360 * (k - 1);
        const QString n = QString::number(k);
        const QString check = k == 1 ? u"Command1"_s : u"Command"_s + QString::number(k + 1);
        const QString word = k <= 3 ? words[k - 1] : u"-"_s;
        all.push_back({u"Text"_s + n, u"box"_s, word, 120, boxTop, 3135, 330, 9.75, false, {}});
        all.push_back(
            {u"Cmdvisa"_s + n, u"button"_s, u"Visa igen"_s, 3360, 360 * k, 975, 255, 0, false, {}});
        all.push_back({u"Text"_s + QString::number(k + 20),
                       u"box"_s,
                       {},
                       4440,
                       boxTop,
                       2775,
                       330,
                       9.75,
                       false,
                       {}});
        all.push_back({check, u"button"_s, u"Rätta"_s, 7440, 360 * k, 735, 255, 0, false, {}});
        all.push_back({u"Label"_s + n, u"label"_s, {}, 8400, 360 * k, 1215, 330, 12, true, {}});
    }
    return all;
}

} // namespace

class TestFrmstava : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<frmstava> window_;

    template <typename T = QWidget> T* control(const QString& name) {
        T* widget = window_->findChild<T*>(name);
        if (widget == nullptr) {
            qFatal("no control %s", qPrintable(name));
        }
        return widget;
    }
    QLineEdit* box(int number) { return control<QLineEdit>(u"Text"_s + QString::number(number)); }
    QPushButton* button(const QString& name) { return control<QPushButton>(name); }
    QPushButton* checkButton(int k) {
        return button(k == 1 ? u"Command1"_s : u"Command"_s + QString::number(k + 1));
    }
    QString mark(int k) { return control<QLabel>(u"Label"_s + QString::number(k))->text(); }

    // Real key events for every character, Swedish and Greek letters included, which
    // type() cannot type.
    static void type(QWidget* widget, const QString& text) {
        for (const QChar c : text) {
            const auto key = static_cast<Qt::Key>(c.toUpper().unicode());
            QTest::sendKeyEvent(QTest::Click, widget, key, QString(c), Qt::NoModifier);
        }
    }

    void click(QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    void start(const QByteArray& words) {
        window_.reset();
        QFile::remove(path_);
        if (!words.isNull()) {
            QVERIFY(testfiles::write(path_, words));
        }
        window_ = std::make_unique<frmstava>(path_);
        window_->show();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }

    QStringList tabChain(int presses) {
        QStringList visited;
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        return visited;
    }

private Q_SLOTS:
    void init() { path_ = dir_.filePath(u"Ord.txt"_s); }
    void cleanup() { window_.reset(); }

    void window() {
        start(kWords);
        QCOMPARE(window_->objectName(), u"frmstava"_s);
        QCOMPARE(window_->windowTitle(), u"Stavlunda"_s);
        QCOMPARE(window_->minimumSize(), QSize(662, 544));
        QCOMPARE(window_->maximumSize(), QSize(662, 544));
        const Qt::WindowFlags flags = window_->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QTRY_VERIFY(!window_->windowIcon().pixmap(32).isNull()); // set once the window is painted
        QCOMPARE(window_->findChildren<QLineEdit*>().size(), 42);
        QCOMPARE(window_->findChildren<QPushButton*>().size(), 44);
        QCOMPARE(window_->findChildren<QLabel*>().size(), 24);
        for (const QPushButton* b : window_->findChildren<QPushButton*>()) {
            QVERIFY2(!b->isDefault() && !b->autoDefault(), qPrintable(b->objectName()));
            QVERIFY2(!b->text().contains(u'&'), qPrintable(b->objectName()));
        }
    }

    void controls_data() {
        QTest::addColumn<int>("index");
        const std::vector<Expected> all = expectedControls();
        for (std::size_t i = 0; i < all.size(); ++i) {
            QTest::newRow(qPrintable(all[i].name)) << static_cast<int>(i);
        }
    }
    void controls() {
        QFETCH(int, index);
        if (!window_) {
            start(kWords);
        }
        const Expected e = expectedControls()[static_cast<std::size_t>(index)];
        QWidget* widget = control(e.name);
        QCOMPARE(widget->geometry(), QRect(e.left / 15, e.top / 15, e.width / 15, e.height / 15));
        // What is drawn: Liberation Sans, which has the metrics of the "MS Sans Serif" this
        // machine lacks (tst_windowfont checks a machine that has it).
        QCOMPARE(QFontInfo(widget->font()).family(), u"Liberation Sans"_s);
        QCOMPARE(widget->font().pointSizeF(), e.fontSize > 0 ? e.fontSize : 8.25);
        QCOMPARE(widget->font().bold(), e.bold);
        QCOMPARE(widget->toolTip(), e.toolTip);
        QVERIFY(!widget->accessibleName().isEmpty());
        if (e.kind == u"label") {
            QCOMPARE(qobject_cast<QLabel*>(widget)->text(), e.text);
        } else if (e.kind == u"box") {
            auto* lineEdit = qobject_cast<QLineEdit*>(widget);
            QVERIFY(lineEdit != nullptr);
            QCOMPARE(lineEdit->text(), e.text);
            QCOMPARE(lineEdit->isReadOnly(), e.name.startsWith(u"Text") && e.left == 120);
        } else {
            auto* pushButton = qobject_cast<QPushButton*>(widget);
            QVERIFY(pushButton != nullptr);
            QCOMPARE(pushButton->text(), e.text);
            QCOMPARE(pushButton->isEnabled(), e.text != u"Rätta");
        }
        // The marks: pale yellow, drawn disabled, 12 pt bold.
        if (e.left == 8400 && e.kind == u"label") {
            QVERIFY(!widget->isEnabled());
            QVERIFY(widget->autoFillBackground());
            QCOMPARE(widget->palette().color(QPalette::Disabled, QPalette::Window),
                     QColor(255, 255, 192));
        }
    }

    void captionsFit() {
        start(kWords);
        for (QPushButton* b : window_->findChildren<QPushButton*>()) {
            QVERIFY2(QFontMetrics(b->font()).horizontalAdvance(b->text()) < b->width(),
                     qPrintable(b->objectName()));
        }
        for (QLabel* l : window_->findChildren<QLabel*>()) {
            QVERIFY2(QFontMetrics(l->font()).horizontalAdvance(l->text()) <= l->width(),
                     qPrintable(l->objectName()));
        }
    }

    void accessibleNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("accessible");
        QTest::newRow("word") << u"Text3"_s << u"Ord 3"_s;
        QTest::newRow("answer") << u"Text23"_s << u"Svar 3"_s;
        QTest::newRow("check") << u"Command4"_s << u"Rätta, rad 3"_s;
        QTest::newRow("show again") << u"Cmdvisa3"_s << u"Visa igen, rad 3"_s;
        QTest::newRow("mark") << u"Label3"_s << u"Resultat, rad 3"_s;
        QTest::newRow("right counter") << u"txtratt"_s << u"Antal rätt"_s;
    }
    void accessibleNames() {
        QFETCH(QString, name);
        QFETCH(QString, accessible);
        if (!window_) {
            start(kWords);
        }
        QCOMPARE(control(name)->accessibleName(), accessible);
    }

    void startsWithFocusInTheFirstWord() {
        start(kWords);
        QCOMPARE(QApplication::focusWidget(), box(1));
        for (int k = 1; k <= 20; ++k) {
            QVERIFY(box(k)->isVisible());
            QVERIFY(!checkButton(k)->isEnabled());
        }
        QCOMPARE(box(41 - 1)->text(), QString());
        QCOMPARE(control<QLineEdit>(u"txtratt"_s)->text(), u"0"_s);
        QCOMPARE(control<QLineEdit>(u"txtfel"_s)->text(), u"0"_s);
    }

    void tabOrder() {
        start(kWords);
        QStringList expected;
        for (int i = 2; i <= 40; ++i) {
            expected << u"Text"_s + QString::number(i);
        }
        // Every "Rätta" is disabled and passed over.
        expected << u"Command2"_s << u"Command22"_s;
        for (int k = 1; k <= 20; ++k) {
            expected << u"Cmdvisa"_s + QString::number(k);
        }
        expected << u"Command23"_s << u"Command24"_s << u"txtratt"_s << u"txtfel"_s;
        // The answer boxes hid every word on the way, so the next round passes the words over.
        expected << u"Text21"_s;
        QCOMPARE(tabChain(static_cast<int>(expected.size())), expected);
        for (int k = 1; k <= 20; ++k) {
            QVERIFY(!box(k)->isVisible());
        }

        // With the "Rätta" buttons enabled the full chain shows.
        start(kWords);
        for (int k = 1; k <= 20; ++k) {
            box(k + 20)->setFocus();
            QTest::keyClick(box(k + 20), Qt::Key_A);
        }
        QCOMPARE(QApplication::focusWidget(), box(40));
        QStringList full{u"Command1"_s, u"Command2"_s};
        for (int i = 3; i <= 22; ++i) {
            full << u"Command"_s + QString::number(i);
        }
        full << u"Cmdvisa1"_s;
        QCOMPARE(tabChain(static_cast<int>(full.size())), full);
    }

    void typicalExercise() {
        start(kWords);
        click(box(23));
        QVERIFY(!box(3)->isVisible());
        QVERIFY(box(2)->isVisible());
        QVERIFY(!checkButton(3)->isEnabled());
        type(box(23), u"öga"_s);
        QVERIFY(checkButton(3)->isEnabled());
        click(checkButton(3));
        QCOMPARE(mark(3), u"RÄTT"_s);
        QCOMPARE(control<QLineEdit>(u"txtratt"_s)->text(), u"1"_s);
        QCOMPARE(control<QLineEdit>(u"txtfel"_s)->text(), u"0"_s);

        // "Visa igen" takes the focus, shows the word and clears the row.
        click(button(u"Cmdvisa3"_s));
        QCOMPARE(QApplication::focusWidget(), button(u"Cmdvisa3"_s));
        QVERIFY(box(3)->isVisible());
        QCOMPARE(box(23)->text(), QString());
        QCOMPARE(mark(3), QString());
        QCOMPARE(control<QLineEdit>(u"txtfel"_s)->text(), u"1"_s);
        click(box(23));
        QVERIFY(!box(3)->isVisible());

        // Wrong, then "Börja Om".
        type(box(23), u"Öga"_s);
        click(checkButton(3));
        QCOMPARE(mark(3), u"FEL"_s);
        QCOMPARE(control<QLineEdit>(u"txtfel"_s)->text(), u"2"_s);
        click(button(u"Command22"_s));
        QVERIFY(box(3)->isVisible());
        QVERIFY(!checkButton(3)->isEnabled());
        QCOMPARE(mark(3), QString());
        QCOMPARE(control<QLineEdit>(u"txtratt"_s)->text(), u"0"_s);
        QCOMPARE(control<QLineEdit>(u"txtfel"_s)->text(), u"0"_s);
    }

    void typedCounter() {
        start(kWords);
        auto* right = control<QLineEdit>(u"txtratt"_s);
        click(right);
        right->selectAll();
        type(right, u"7"_s);
        QCOMPARE(window_->sheet().correctCount(), u"7"_s);
        click(box(21));
        type(box(21), u"hus"_s);
        click(checkButton(1));
        QCOMPARE(right->text(), u"8"_s);
    }

    void editAndSaveWords() {
        start(kWords);
        click(box(1));
        type(box(1), u"x"_s);
        QCOMPARE(box(1)->text(), u"hus"_s); // locked before "Nya ord"

        click(box(22)); // hides word 2
        click(button(u"Command23"_s));
        QVERIFY(!box(1)->isReadOnly());
        QVERIFY(!box(2)->isVisible()); // hidden words stay hidden, so they cannot be edited
        click(box(1));
        box(1)->selectAll();
        type(box(1), u"  Älg "_s);
        QCOMPARE(window_->sheet().Row(1).word, u"  Älg "_s);
        click(button(u"Command24"_s));
        QVERIFY(box(1)->isReadOnly());
        QByteArray expected = "[Ord]\r\n1=\xC4lg\r\n2=B\xE5t\r\n3=\xF6ga\r\n";
        for (int k = 4; k <= 20; ++k) {
            expected += QByteArray::number(k) + "=-\r\n";
        }
        QCOMPARE(testfiles::read(path_), expected);

        // For the rest of the run the word is compared as typed.
        click(box(21));
        type(box(21), u"Älg"_s);
        click(checkButton(1));
        QCOMPARE(mark(1), u"FEL"_s);
    }

    void pastedLineBreakBecomesASpace() {
        start(kWords);
        QApplication::clipboard()->setText(u"hu\ns"_s);
        click(box(21));
        QTest::keyClick(box(21), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(box(21)->text(), u"hu s"_s);
        QCOMPARE(window_->sheet().Row(1).answer, u"hu s"_s);
    }

    void failedSaveIsReported() {
        start(kWords);
        click(button(u"Command23"_s));
        click(box(2));
        box(2)->selectAll();
        type(box(2), u"Ωmega"_s);

        QString shown;
        QTimer::singleShot(0, this, [&shown] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr) {
                shown = box->text();
                box->accept();
            }
        });
        click(button(u"Command24"_s));
        QVERIFY2(shown.contains(u"Rad 2: ordet innehåller ett tecken som ordlistan inte kan lagra"),
                 qPrintable(shown));
        QVERIFY(shown.contains(u"fortfarande osparade"));
        QVERIFY(!box(1)->isReadOnly()); // still editable
        QByteArray expected = kWords;   // every row but row 2 saved
        for (int k = 4; k <= 20; ++k) {
            expected += QByteArray::number(k) + "=-\r\n";
        }
        QCOMPARE(testfiles::read(path_), expected);
    }

    void successfulSaveShowsNothing() {
        start(kWords);
        bool shown = false;
        QTimer::singleShot(0, this, [&shown] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                shown = true;
                modal->close();
            }
        });
        click(button(u"Command24"_s));
        QTest::qWait(10);
        QVERIFY(!shown);
    }

    void quitEndsTheProgramWithoutSaving_data() {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Avsluta") << false;
        QTest::newRow("close box") << true;
    }
    void quitEndsTheProgramWithoutSaving() {
        QFETCH(bool, closeBox);
        start(kWords);
        click(button(u"Command23"_s));
        click(box(1));
        type(box(1), u"osparat"_s);
        // The event loop runs until the program ends; a second timer fails the test if not.
        QTimer::singleShot(0, this, [this, closeBox] {
            if (closeBox) {
                window_->close();
            } else {
                click(button(u"Command2"_s));
            }
        });
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, this, [] { QCoreApplication::exit(1); });
        giveUp.start(5000);
        QCOMPARE(QCoreApplication::exec(), 0); // 1: the program did not end
        QCOMPARE(testfiles::read(path_), kWords);
    }

    void answerBoxesAskForNoHelp() {
        start(kWords);
        const Qt::InputMethodHints hints = box(25)->inputMethodHints();
        QVERIFY(hints.testFlag(Qt::ImhNoPredictiveText));
        QVERIFY(hints.testFlag(Qt::ImhNoAutoUppercase));
        QVERIFY(hints.testFlag(Qt::ImhSensitiveData));
    }
};

QTEST_MAIN(TestFrmstava)
#include "tst_frmstava.moc"
