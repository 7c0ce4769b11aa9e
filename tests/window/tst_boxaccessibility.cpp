/*
 * Gives line edits different texts and checks what their accessible interface answers about them
 * against the text itself. The interface is asked of Qt for each box through textOf, so
 * installAccessibility has to run before the first test. The calls at, before and after put one
 * answer, its text and its two offsets, into a Piece that the tests can compare. One test sweeps
 * units and offsets for rules that hold everywhere, and a table of rows then pins down exact
 * words, lines and characters. The remaining tests cover attributes, passwords, state and editing.
 */
#include "window/accessibility.h"

#include <QAccessible>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The units everyUnitAtEveryOffset walks through; a failure there names the unit by its enum
// number.
const QList<QAccessible::TextBoundaryType> kBoundaries = {
    QAccessible::CharBoundary,      QAccessible::WordBoundary, QAccessible::SentenceBoundary,
    QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary};

// One answer of the text interface. The range is half open: start is the first character, end is
// one past the last, so "två" in "två ord" is 0 to 3. Both are -1 when the offset asked about lies
// outside the text.
struct Piece {
    QString text;
    int start;
    int end;
};

} // namespace

// What a screen reader reads of a box through the program's own accessible interface for line
// edits: every question about the text answers at once, at every offset and for every kind of
// unit, and the text is one run.
class TestBoxAccessibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before any box exists, so each query in the tests comes after the installation.
    void initTestCase() { installAccessibility(); }

    void everyUnitAtEveryOffset_data() {
        QTest::addColumn<QString>("text");
        // The quotes in the row name keep the row for the empty text from having an empty name.
        for (const QString& text : {u""_s, u"0"_s, u"sjuk"_s, u"stjärna"_s, u"två ord, "_s}) {
            QTest::newRow(qPrintable(u"'"_s + text + u"'"_s)) << text;
        }
    }

    void everyUnitAtEveryOffset() {
        QFETCH(QString, text);
        QLineEdit box(text);
        QAccessibleTextInterface* iface = textOf(box);
        QVERIFY(iface != nullptr);
        const auto size = static_cast<int>(text.size());
        QCOMPARE(iface->characterCount(), size);
        for (QAccessible::TextBoundaryType type : kBoundaries) {
            // Goes one step past both ends. For "sjuk" that is -1 to 5: -1 and 5 are outside,
            // while 4, the end of the text, is still a valid offset.
            for (int offset = -1; offset <= size + 1; ++offset) {
                const QString where =
                    u"type %1, offset %2"_s.arg(static_cast<int>(type)).arg(offset);
                const Piece pieces[] = {at(iface, offset, type), before(iface, offset, type),
                                        after(iface, offset, type)};
                for (const Piece& piece : pieces) {
                    // Outside the text there is no range to cut out, so the checks below are
                    // skipped for this piece.
                    if (offset < 0 || offset > size) {
                        QVERIFY2(piece.text.isEmpty() && piece.start == -1 && piece.end == -1,
                                 qPrintable(where));
                        continue;
                    }
                    QVERIFY2(0 <= piece.start && piece.start <= piece.end && piece.end <= size,
                             qPrintable(where));
                    // Text and offsets must agree: a piece from 4 to 7 in "två ord, " has to read
                    // "ord".
                    QCOMPARE(piece.text, text.mid(piece.start, piece.end - piece.start));
                }
                // The end offset is left out because no piece ends beyond size, so none can hold
                // it. With an empty text this never runs.
                if (offset >= 0 && offset < size) { // the unit holds its offset
                    QVERIFY2(pieces[0].start <= offset && offset < pieces[0].end,
                             qPrintable(where));
                }
            }
        }
    }

    void wordsAndLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("atOffset");
        QTest::addColumn<QString>("beforeOffset");
        QTest::addColumn<QString>("afterOffset");
        // The units travel through the table as int and are cast back in wordsAndLines.
        const auto word = static_cast<int>(QAccessible::WordBoundary);
        const auto line = static_cast<int>(QAccessible::LineBoundary);
        const auto character = static_cast<int>(QAccessible::CharBoundary);
        // The end of the text is where Ctrl+Right leaves the cursor.
        QTest::newRow("word at the end") << u"sjuk"_s << 4 << word << u"sjuk"_s << u""_s << u""_s;
        QTest::newRow("word inside") << u"sjuk"_s << 2 << word << u"sjuk"_s << u""_s << u""_s;
        // The space between words is a unit of its own, so what follows "två" is " " and not
        // "ord".
        QTest::newRow("two words, first")
            << u"två ord"_s << 0 << word << u"två"_s << u""_s << u" "_s;
        // Before means the unit ahead of the one found at the offset: "ord" is found at 7, so the
        // answer is the space at 3, not the letters leading up to 7.
        QTest::newRow("two words, at the end")
            << u"två ord"_s << 7 << word << u"ord"_s << u" "_s << u""_s;
        QTest::newRow("punctuation") << u"a,b"_s << 1 << word << u","_s << u"a"_s << u"b"_s;
        QTest::newRow("line") << u"stjärna"_s << 3 << line << u"stjärna"_s << u""_s << u""_s;
        // Unlike a word, a character is not looked for backwards from the end: offset 1 holds
        // none, and "ö" is the one before it.
        QTest::newRow("character at the end")
            << u"ö"_s << 1 << character << u""_s << u"ö"_s << u""_s;
        QTest::newRow("empty, word") << u""_s << 0 << word << u""_s << u""_s << u""_s;
    }

    void wordsAndLines() {
        QFETCH(QString, text);
        QFETCH(int, offset);
        QFETCH(int, type);
        QFETCH(QString, atOffset);
        QFETCH(QString, beforeOffset);
        QFETCH(QString, afterOffset);
        QLineEdit box(text);
        QAccessibleTextInterface* iface = textOf(box);
        const auto boundary = static_cast<QAccessible::TextBoundaryType>(type);
        QCOMPARE(at(iface, offset, boundary).text, atOffset);
        QCOMPARE(before(iface, offset, boundary).text, beforeOffset);
        QCOMPARE(after(iface, offset, boundary).text, afterOffset);
    }

    // One run of attributes covers the whole text at every offset, so that a screen reader
    // that reads a text run by run reads every letter ("sjuk", not "sju"; the counter's "0").
    void oneRunOfAttributes() {
        for (const QString& text : {u""_s, u"0"_s, u"sjuk"_s, u"stjärna"_s}) {
            QLineEdit box(text);
            QAccessibleTextInterface* iface = textOf(box);
            for (int offset = 0; offset <= text.size(); ++offset) {
                // Neither a real offset nor -1, so a call that leaves the variable unwritten fails
                // the comparison.
                int start = -2;
                int end = -2;
                QCOMPARE(iface->attributes(offset, &start, &end), QString());
                QCOMPARE(start, 0);
                QCOMPARE(end, static_cast<int>(text.size()));
            }
        }
    }

    void aPasswordIsNotRead() {
        QLineEdit box(u"hemligt"_s);
        box.setEchoMode(QLineEdit::Password);
        QAccessibleTextInterface* iface = textOf(box);
        // Not even the length is given away: seven letters count as none.
        QCOMPARE(iface->characterCount(), 0);
        QCOMPARE(at(iface, 0, QAccessible::NoBoundary).text, QString());
        // The box still says that it is a password field, so a screen reader can tell it from an
        // empty one.
        QVERIFY(QAccessible::queryAccessibleInterface(&box)->state().passwordEdit);
    }

    void stateAndValueAsQtsOwn() {
        QLineEdit box(u"sjuk"_s);
        box.setReadOnly(true);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&box);
        QCOMPARE(iface->role(), QAccessible::EditableText);
        QCOMPARE(iface->text(QAccessible::Value), u"sjuk"_s);
        QVERIFY(iface->state().readOnly);
        // The two flags are independent: a read-only box still counts as editable text.
        QVERIFY(iface->state().editable);
        QVERIFY(iface->editableTextInterface() != nullptr);
        box.setReadOnly(false);
        // The range 0 to 4 is the whole of "sjuk", and the new text may be longer. The change must
        // reach the box itself.
        iface->editableTextInterface()->replaceText(0, 4, u"frisk"_s);
        QCOMPARE(box.text(), u"frisk"_s);
    }

private:
    // Qt owns the interface and drops it with the box, so the pointer must not be deleted or kept
    // longer than the box.
    static QAccessibleTextInterface* textOf(QLineEdit& box) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&box);
        return iface != nullptr ? iface->textInterface() : nullptr;
    }

    // Start and end begin at -2, so an answer that does not set them shows up as neither a range
    // nor the -1 of an outside offset.
    static Piece at(QAccessibleTextInterface* iface, int offset,
                    QAccessible::TextBoundaryType type) {
        Piece piece{{}, -2, -2};
        piece.text = iface->textAtOffset(offset, type, &piece.start, &piece.end);
        return piece;
    }

    static Piece before(QAccessibleTextInterface* iface, int offset,
                        QAccessible::TextBoundaryType type) {
        Piece piece{{}, -2, -2};
        piece.text = iface->textBeforeOffset(offset, type, &piece.start, &piece.end);
        return piece;
    }

    static Piece after(QAccessibleTextInterface* iface, int offset,
                       QAccessible::TextBoundaryType type) {
        Piece piece{{}, -2, -2};
        piece.text = iface->textAfterOffset(offset, type, &piece.start, &piece.end);
        return piece;
    }
};

// Supplies a main with a QApplication, which must exist before a QLineEdit can be made.
QTEST_MAIN(TestBoxAccessibility)
#include "tst_boxaccessibility.moc"
