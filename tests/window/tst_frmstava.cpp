/*
 * Drives the spelling window with simulated clicks and keys, and compares what it shows, and the
 * word list it leaves on disk, with fixed expectations. One table describes every control; it
 * feeds both the check made at each start and the test that examines the controls one by one, so a
 * change of layout is entered there once. Each test calls start() before it touches the window,
 * and the lookups by name that follow rely on its having found every control. Tests that save or
 * quit then read the list back from its path and compare it byte for byte.
 */
#include "windowtest.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <array>

using namespace Qt::StringLiterals;
using windowtest::click;
using windowtest::kWords;
using windowtest::ModalWatch;
using windowtest::type;

namespace {

// The names of the controls of row k: Text k and Text k+20 are its word and answer boxes.
QString textBoxName(int number) {
    return u"Text%1"_s.arg(number);
}
// The numbering skips Command2, which is "Avsluta" in the bottom bar. Row 1 therefore has
// Command1, row 2 Command3 and row 20 Command21.
QString checkButtonName(int k) {
    return u"Command%1"_s.arg(k == 1 ? 1 : k + 1);
}
QString markName(int k) {
    return u"Label%1"_s.arg(k);
}

// Decides which widget class start() demands and which properties controls() compares: QLabel,
// QLineEdit or QPushButton.
enum class Kind { Label, Box, Button };

// One control as it must look right after the start. The tables below fill it by position, so a
// field added or moved here has to be added or moved in every table line too. An empty tooltip
// means that the control must have none.
struct Expected {
    QString name;
    Kind kind;
    QString text;
    int left, top, width, height; // twips
    double fontSize;              // 0: the window's own
    bool bold;
    bool readOnly;
    bool enabled;
    // controls() looks up the colour in the palette's disabled group, so a line with this set
    // needs enabled to be false as well.
    bool mark; // a row's mark: pale yellow, drawn disabled
    QString toolTip;
};

// The window's controls as a user sees them at start, with the numbers of the layout tables:
// the headings, rows 1, 2 and 20, the bottom bar. The rows between lie on the line through rows
// 1 and 2, as row 20 does.
using Row = std::array<Expected, 5>; // word box, "Visa igen", answer box, "Rätta", mark

// clang-format off
//   name            kind          text                   left  top   width height font  bold   read-only enabled mark   tooltip
const std::vector<Expected> kHeadings = {
    {u"Label21"_s,   Kind::Label,  u"Rättstavningsord"_s, 120,  0,    3135, 255,   9.75, false, false,    true,   false, {}},
    {u"Label22"_s,   Kind::Label,  u"Skriv kolumn"_s,     4440, 0,    2775, 255,   9.75, false, false,    true,   false, {}},
};
// The columns of a row are addressed by index in rowBetween(), so their order here must stay the
// same in all three row tables.
const Row kRow1 = {{
    {u"Text1"_s,     Kind::Box,    u"hus"_s,              120,  315,  3135, 330,   9.75, false, true,     true,   false, {}},
    {u"Cmdvisa1"_s,  Kind::Button, u"Visa igen"_s,        3360, 360,  975,  255,   0,    false, false,    true,   false, {}},
    {u"Text21"_s,    Kind::Box,    {},                    4440, 315,  2775, 330,   9.75, false, false,    true,   false, {}},
    {u"Command1"_s,  Kind::Button, u"Rätta"_s,            7440, 360,  735,  255,   0,    false, false,    false,  false, {}},
    {u"Label1"_s,    Kind::Label,  {},                    8400, 360,  1215, 330,   12,   true,  false,    false,  true,  {}},
}};
// Serves also as the second point from which the step between rows is taken: each column lies 360
// twips, or 24 pixels, below its place in row 1.
const Row kRow2 = {{
    {u"Text2"_s,     Kind::Box,    u"Båt"_s,              120,  675,  3135, 330,   9.75, false, true,     true,   false, {}},
    {u"Cmdvisa2"_s,  Kind::Button, u"Visa igen"_s,        3360, 720,  975,  255,   0,    false, false,    true,   false, {}},
    {u"Text22"_s,    Kind::Box,    {},                    4440, 675,  2775, 330,   9.75, false, false,    true,   false, {}},
    {u"Command3"_s,  Kind::Button, u"Rätta"_s,            7440, 720,  735,  255,   0,    false, false,    false,  false, {}},
    {u"Label2"_s,    Kind::Label,  {},                    8400, 720,  1215, 330,   12,   true,  false,    false,  true,  {}},
}};
const Row kRow20 = {{
    {u"Text20"_s,    Kind::Box,    u"-"_s,                120,  7155, 3135, 330,   9.75, false, true,     true,   false, {}},
    {u"Cmdvisa20"_s, Kind::Button, u"Visa igen"_s,        3360, 7200, 975,  255,   0,    false, false,    true,   false, {}},
    {u"Text40"_s,    Kind::Box,    {},                    4440, 7155, 2775, 330,   9.75, false, false,    true,   false, {}},
    {u"Command21"_s, Kind::Button, u"Rätta"_s,            7440, 7200, 735,  255,   0,    false, false,    false,  false, {}},
    {u"Label20"_s,   Kind::Label,  {},                    8400, 7200, 1215, 330,   12,   true,  false,    false,  true,  {}},
}};
const std::vector<Expected> kBottomBar = {
    {u"Command22"_s, Kind::Button, u"Börja Om"_s,         120,  7680, 1455, 375,   13.5, false, false,    true,   false, u"Tryck här för att skriva orden igen LYCKA TILL"_s},
    {u"Command23"_s, Kind::Button, u"Nya ord"_s,          1680, 7680, 1215, 375,   12,   false, false,    true,   false, u"Tryck här för att kunna skriva in nya rättstavningsord"_s},
    {u"Command24"_s, Kind::Button, u"Spara ord"_s,        3000, 7680, 1215, 375,   12,   false, false,    true,   false, u"Tryck här för att spara inskrivna ord"_s},
    {u"Label23"_s,   Kind::Label,  u"ANTAL RÄTT"_s,       4320, 7680, 1455, 255,   9.75, true,  false,    true,   false, {}},
    {u"txtratt"_s,   Kind::Box,    u"0"_s,                5880, 7620, 495,  360,   9.75, false, false,    true,   false, {}},
    {u"Label24"_s,   Kind::Label,  u"ANTAL FEL"_s,        6480, 7680, 1335, 255,   9.75, true,  false,    true,   false, {}},
    {u"txtfel"_s,    Kind::Box,    u"0"_s,                7800, 7620, 495,  360,   9.75, false, false,    true,   false, {}},
    {u"Command2"_s,  Kind::Button, u"Avsluta"_s,          8400, 7680, 1215, 375,   0,    false, false,    true,   false, {}},
};
// clang-format on

// Row k between 2 and 20: row 1 moved down by k - 1 times the step from row 1 to row 2.
Row rowBetween(int k) {
    Row row = kRow1;
    for (std::size_t c = 0; c < row.size(); ++c) {
        // For k = 3 the word box comes to 315 + 2 * 360 = 1035 twips. The same sum for k = 20
        // gives 315 + 19 * 360 = 7155, the top written out in the table of row 20.
        row[c].top += (k - 1) * (kRow2[c].top - kRow1[c].top);
    }
    row[0].name = textBoxName(k);
    // The word list of these tests has words for rows 1 to 3; the rows after them show "-".
    row[0].text = k == 3 ? u"öga"_s : u"-"_s;
    row[1].name = u"Cmdvisa%1"_s.arg(k);
    row[2].name = textBoxName(k + 20);
    row[3].name = checkButtonName(k);
    row[4].name = markName(k);
    return row;
}

// All 110 controls.
const std::vector<Expected>& expectedControls() {
    // Built on the first call and kept until the program ends, so references to its elements stay
    // valid between calls. The count is 2 headings, 20 rows of 5 and 8 controls in the bottom bar.
    static const std::vector<Expected> all = [] {
        std::vector<Expected> controls = kHeadings;
        controls.insert(controls.end(), kRow1.begin(), kRow1.end());
        controls.insert(controls.end(), kRow2.begin(), kRow2.end());
        for (int k = 3; k <= 19; ++k) {
            const Row row = rowBetween(k);
            controls.insert(controls.end(), row.begin(), row.end());
        }
        controls.insert(controls.end(), kRow20.begin(), kRow20.end());
        controls.insert(controls.end(), kBottomBar.begin(), kBottomBar.end());
        return controls;
    }();
    return all;
}

// Twips to the window's pixels: 15 to a pixel.
QRect pixels(const Expected& e) {
    // Integer division loses nothing here, since every number in the tables is a multiple of 15.
    // One that is not would be rounded down: 100 twips would become 6 pixels.
    return {e.left / 15, e.top / 15, e.width / 15, e.height / 15};
}

} // namespace

// The slots named init and cleanup run before and after each test function, and before and after
// each data row of one. A slot whose name ends in _data supplies the rows for the slot of the same
// name without it.
class TestFrmstava : public QObject {
    Q_OBJECT

    windowtest::Window window_;
    // Where the save and quit tests read the word list back, to see what really reached the disk.
    QString path_;

    // A control by its name, found through the shared helper. Once start() has succeeded,
    // every control of the expected table is there, of its kind.
    template <typename T = QWidget> T* control(const QString& name) {
        return window_.control<T>(name);
    }
    QLineEdit* box(int number) { return control<QLineEdit>(textBoxName(number)); }
    QPushButton* button(const QString& name) { return control<QPushButton>(name); }
    QPushButton* checkButton(int k) { return button(checkButtonName(k)); }
    // Dereferences the label without a check, which holds only after start() has returned an empty
    // string.
    QString mark(int k) { return control<QLabel>(markName(k))->text(); }

    // Starts the window on a word list (no file for a null list). Returns what went wrong, or
    // nothing once the window is active with every control of the expected table, each of the
    // widget type its kind wants.
    QString start(const QByteArray& words) {
        // The answer is a text and not a bool so that QCOMPARE(start(...), QString()) prints the
        // reason when it fails. That macro also leaves the test function on failure, so no later
        // line works on a window that lacks a control.
        if (!window_.start(words)) {
            return u"the window did not start with every control, or did not become active"_s;
        }
        for (const Expected& e : expectedControls()) {
            // The lookup asks for the exact widget class, so a control with the right name but of
            // another kind counts as missing.
            const bool found = e.kind == Kind::Label ? control<QLabel>(e.name) != nullptr
                               : e.kind == Kind::Box ? control<QLineEdit>(e.name) != nullptr
                                                     : control<QPushButton>(e.name) != nullptr;
            if (!found) {
                return u"no control "_s + e.name + u" of its kind"_s;
            }
        }
        return {};
    }

    // Presses Tab the given number of times from wherever the focus is, and returns the names of
    // the controls reached, without the one it started from. Some control must have the focus
    // throughout.
    QStringList tabChain(int presses) {
        QStringList visited;
        for (int i = 0; i < presses; ++i) {
            // The focus widget is asked for anew at each press, because the press before has moved
            // it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        return visited;
    }

private Q_SLOTS:
    void init() { path_ = window_.path(); }
    // Runs after a failed test too, so the next one does not meet a window left open.
    void cleanup() { window_.stop(); }

    void window() {
        QCOMPARE(start(kWords), QString());
        QCOMPARE(window_->objectName(), u"frmstava"_s);
        QCOMPARE(window_->windowTitle(), u"Stavlunda"_s);
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        QCOMPARE(window_->minimumSize(), QSize(662, 544));
        QCOMPARE(window_->maximumSize(), QSize(662, 544));
        const Qt::WindowFlags flags = window_->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        // Set once the window is painted. (QTRY_VERIFY narrows a std::chrono count on Qt 6.8.)
        QVERIFY(QTest::qWaitFor([this] { return !window_->windowIcon().pixmap(32).isNull(); }));
        // These totals catch controls that the table does not know, which a lookup by name would
        // never notice. Edit boxes: 20 words, 20 answers and 2 counters. Buttons: 2 in each of 20
        // rows and 4 in the bar. Labels: 20 marks, 2 headings and 2 captions in the bar.
        QCOMPARE(window_->findChildren<QLineEdit*>().size(), 42);
        QCOMPARE(window_->findChildren<QPushButton*>().size(), 44);
        QCOMPARE(window_->findChildren<QLabel*>().size(), 24);
        for (const QPushButton* b : window_->findChildren<QPushButton*>()) {
            // A default button in a dialog is pressed by Enter, even while the user is typing in a
            // box.
            QVERIFY2(!b->isDefault() && !b->autoDefault(), qPrintable(b->objectName()));
            // Qt takes an ampersand in a button's text as the mark of a keyboard shortcut.
            QVERIFY2(!b->text().contains(u'&'), qPrintable(b->objectName()));
        }
    }

    void controls_data() {
        QTest::addColumn<int>("index");
        const std::vector<Expected>& all = expectedControls();
        for (std::size_t i = 0; i < all.size(); ++i) {
            // Each row carries the index into the table and bears the control's name, so a failure
            // report names the control concerned.
            QTest::newRow(qPrintable(all[i].name)) << static_cast<int>(i);
        }
    }
    void controls() {
        QFETCH(int, index);
        QCOMPARE(start(kWords), QString());
        const Expected& e = expectedControls()[static_cast<std::size_t>(index)];
        // Looked up as a plain QWidget, since the properties compared first are common to all
        // kinds. The casts further down cannot give null, because start() has already checked the
        // kind.
        QWidget* widget = control(e.name);
        QCOMPARE(widget->geometry(), pixels(e));
        // What is drawn: Liberation Sans, which has the metrics of the "MS Sans Serif" this
        // machine lacks (tst_windowfont checks a machine that has it).
        QCOMPARE(QFontInfo(widget->font()).family(), u"Liberation Sans"_s);
        // A size of 0 in the table stands for 8.25 points.
        QCOMPARE(widget->font().pointSizeF(), e.fontSize > 0 ? e.fontSize : 8.25);
        QCOMPARE(widget->font().bold(), e.bold);
        QCOMPARE(widget->toolTip(), e.toolTip);
        QCOMPARE(widget->isEnabled(), e.enabled);
        // Required of every control, labels and marks included; accessibleNames() checks the exact
        // wording for a sample.
        QVERIFY(!widget->accessibleName().isEmpty());
        switch (e.kind) {
        case Kind::Label:
            QCOMPARE(qobject_cast<QLabel*>(widget)->text(), e.text);
            break;
        case Kind::Box:
            QCOMPARE(qobject_cast<QLineEdit*>(widget)->text(), e.text);
            QCOMPARE(qobject_cast<QLineEdit*>(widget)->isReadOnly(), e.readOnly);
            break;
        case Kind::Button:
            QCOMPARE(qobject_cast<QPushButton*>(widget)->text(), e.text);
            break;
        }
        if (e.mark) {
            QVERIFY(widget->autoFillBackground());
            // The disabled group is the one that counts, as a mark is drawn in its disabled state
            // from the start.
            QCOMPARE(widget->palette().color(QPalette::Disabled, QPalette::Window),
                     QColor(255, 255, 192));
        }
    }

    // Measures the captions present at the start, in the font each control really has. A button's
    // text must be narrower than the button, while a label's may fill its whole width. The marks
    // are empty at this point and measure 0.
    void captionsFit() {
        QCOMPARE(start(kWords), QString());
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
        // Command4 belongs to row 3, because the numbering of these buttons skips Command2. The
        // spoken name adds the row, since the caption alone is the same on twenty buttons.
        QTest::newRow("check") << u"Command4"_s << u"Rätta, rad 3"_s;
        QTest::newRow("show again") << u"Cmdvisa3"_s << u"Visa igen, rad 3"_s;
        QTest::newRow("mark") << u"Label3"_s << u"Resultat, rad 3"_s;
        QTest::newRow("right counter") << u"txtratt"_s << u"Antal rätt"_s;
    }
    void accessibleNames() {
        QFETCH(QString, name);
        QFETCH(QString, accessible);
        QCOMPARE(start(kWords), QString());
        QCOMPARE(control(name)->accessibleName(), accessible);
    }

    void startsWithFocusInTheFirstWord() {
        QCOMPARE(start(kWords), QString());
        QCOMPARE(QApplication::focusWidget(), box(1));
        for (int k = 1; k <= 20; ++k) {
            QVERIFY(box(k)->isVisible());
            QVERIFY(!checkButton(k)->isEnabled());
        }
        // The answer box of the last row, Text40.
        QCOMPARE(box(41 - 1)->text(), QString());
        QCOMPARE(control<QLineEdit>(u"txtratt"_s)->text(), u"0"_s);
        QCOMPARE(control<QLineEdit>(u"txtfel"_s)->text(), u"0"_s);
    }

    void tabOrder() {
        QCOMPARE(start(kWords), QString());
        // The focus starts in Text1, so the first name that Tab reaches is Text2.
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
        QCOMPARE(start(kWords), QString());
        for (int k = 1; k <= 20; ++k) {
            // Typing one letter into an answer box is what enables the "Rätta" button of its row.
            // The loop ends with the focus in Text40, from where the second chain is counted.
            box(k + 20)->setFocus();
            QTest::keyClick(box(k + 20), Qt::Key_A);
        }
        QCOMPARE(QApplication::focusWidget(), box(40));
        // "Avsluta" is Command2 and so comes between the "Rätta" buttons of rows 1 and 2.
        // Command22, "Börja Om", closes the run before the "Visa igen" buttons begin.
        QStringList full{u"Command1"_s, u"Command2"_s};
        for (int i = 3; i <= 22; ++i) {
            full << u"Command"_s + QString::number(i);
        }
        full << u"Cmdvisa1"_s;
        QCOMPARE(tabChain(static_cast<int>(full.size())), full);
    }

    // Follows row 3, whose word is "öga", through a right answer, a second look at the word, a
    // wrong answer and a fresh start. The counters of right and wrong go from 1 and 0 to 1 and 1,
    // then to 1 and 2, and back to 0 and 0.
    void typicalExercise() {
        QCOMPARE(start(kWords), QString());
        click(box(23));
        // Entering the answer box hides the word of that row alone, and typing, not entering,
        // enables the check.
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
        // Looking at the word again costs a point: the counter of wrong answers rises although
        // nothing was checked.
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

    // The counters are editable boxes, and a number typed into one becomes the count itself: the
    // next right answer makes 8 out of the typed 7.
    void typedCounter() {
        QCOMPARE(start(kWords), QString());
        auto* right = control<QLineEdit>(u"txtratt"_s);
        click(right);
        right->selectAll();
        type(right, u"7"_s);
        // The count is compared as text, in the form in which it was typed.
        QCOMPARE(window_->sheet().correctCount(), u"7"_s);
        click(box(21));
        type(box(21), u"hus"_s);
        click(checkButton(1));
        QCOMPARE(right->text(), u"8"_s);
    }

    void editAndSaveWords() {
        QCOMPARE(start(kWords), QString());
        click(box(1));
        type(box(1), u"x"_s);
        // The typed x must leave no trace, since the box is read-only.
        QCOMPARE(box(1)->text(), u"hus"_s); // locked before "Nya ord"

        click(box(22)); // hides word 2
        click(button(u"Command23"_s));
        QVERIFY(!box(1)->isReadOnly());
        QVERIFY(!box(2)->isVisible()); // hidden words stay hidden, so they cannot be edited
        click(box(1));
        box(1)->selectAll();
        // The spaces around the word are deliberate: the sheet keeps them, while the saved line
        // has the bare word.
        type(box(1), u"  Älg "_s);
        QCOMPARE(window_->sheet().Row(1).word, u"  Älg "_s);
        click(button(u"Command24"_s));
        QVERIFY(box(1)->isReadOnly());
        // The file holds one byte for each letter, such as C4 for Ä, and ends its lines with CR
        // LF. A hex escape in C++ runs on for as long as hex digits follow; here l, t and g end
        // it, but a word with a to f after the escape would need the literal split in two.
        QByteArray expected = "[Ord]\r\n1=\xC4lg\r\n2=B\xE5t\r\n3=\xF6ga\r\n";
        // A save writes all twenty rows, so the rows that the starting list lacks appear as "-".
        for (int k = 4; k <= 20; ++k) {
            expected += QByteArray::number(k) + "=-\r\n";
        }
        QCOMPARE(testfiles::read(path_), expected);

        // For the rest of the run the word is compared as typed.
        click(box(21));
        type(box(21), u"Älg"_s);
        click(checkButton(1));
        // The sheet still has "  Älg " with its spaces, so the answer "Älg" does not match it,
        // although the file now says 1=Älg.
        QCOMPARE(mark(1), u"FEL"_s);
    }

    void pastedLineBreakBecomesASpace() {
        QCOMPARE(start(kWords), QString());
        QApplication::clipboard()->setText(u"hu\ns"_s);
        click(box(21));
        QTest::keyClick(box(21), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(box(21)->text(), u"hu s"_s);
        // The box and the sheet behind it must agree on the converted text, as it is the sheet's
        // answer that counts.
        QCOMPARE(window_->sheet().Row(1).answer, u"hu s"_s);
    }

    void failedSaveIsReported() {
        QCOMPARE(start(kWords), QString());
        click(button(u"Command23"_s));
        click(box(2));
        box(2)->selectAll();
        // The letter Ω has no place in the list's one-byte encoding, so row 2 cannot be stored.
        type(box(2), u"Ωmega"_s);

        QString shown;
        // Must exist before the click on "Spara ord", because the message box opens during that
        // click and something has to accept it. The text is declared ahead of the watch so that it
        // outlives the callback that writes to it.
        const ModalWatch watch([&shown](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                shown = box->text();
                box->accept();
            }
        });
        click(button(u"Command24"_s));
        QVERIFY2(shown.contains(u"Rad 2: ordet innehåller ett tecken som ordlistan inte kan lagra"),
                 qPrintable(shown));
        // The other nineteen were stored, and the message says so.
        QVERIFY2(shown.contains(u"Orden på rad 1 och 3–20 sparades."), qPrintable(shown));
        QVERIFY(!shown.contains(u"osparade"));
        QVERIFY(!box(1)->isReadOnly()); // still editable
        // Row 2 keeps its old word "Båt" in the file, so the expected start is the original list
        // unchanged, followed by the rows that the save adds.
        QByteArray expected = kWords;   // every row but row 2 saved
        for (int k = 4; k <= 20; ++k) {
            expected += QByteArray::number(k) + "=-\r\n";
        }
        QCOMPARE(testfiles::read(path_), expected);
    }

    void successfulSaveShowsNothing() {
        QCOMPARE(start(kWords), QString());
        bool shown = false;
        const ModalWatch watch([&shown](QWidget* modal) {
            shown = true;
            // Closes whatever appears, so that an unexpected dialog fails the test instead of
            // blocking it.
            modal->close();
        });
        click(button(u"Command24"_s));
        // Lets the event loop run for a moment, so that a dialog opened after the click would be
        // noticed too.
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
        QCOMPARE(start(kWords), QString());
        click(button(u"Command23"_s));
        click(box(1));
        // Leaves an unsaved change in the window; both ways out must drop it without writing.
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
        // Equal to the starting list to the last byte, without the rows 4 to 20 that a save would
        // have added.
        QCOMPARE(testfiles::read(path_), kWords);
    }

    void answerBoxesAskForNoHelp() {
        QCOMPARE(start(kWords), QString());
        // Text25, the answer box of row 5, stands for them all. A keyboard that completed or
        // capitalised words would give the spelling away or alter the answer, and case counts in
        // the check.
        const Qt::InputMethodHints hints = box(25)->inputMethodHints();
        QVERIFY(hints.testFlag(Qt::ImhNoPredictiveText));
        QVERIFY(hints.testFlag(Qt::ImhNoAutoUppercase));
        QVERIFY(hints.testFlag(Qt::ImhSensitiveData));
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the slots in the order of
// their declaration.
QTEST_MAIN(TestFrmstava)
#include "tst_frmstava.moc"
