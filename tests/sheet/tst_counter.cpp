/*
 * Pairs texts with the text counter::stepped must return for them: one more for a whole number,
 * and 1 for text that is not one, as if the counter had stood at 0.
 */
#include "sheet/counter.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestCounter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void steps_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("zero") << u"0"_s << u"1"_s;
        QTest::newRow("typed seven") << u"7"_s << u"8"_s;
        QTest::newRow("carry") << u"199"_s << u"200"_s;
        QTest::newRow("leading zeros") << u"007"_s << u"8"_s;
        QTest::newRow("all nines") << u"999"_s << u"1000"_s;
        // Twenty nines do not fit a 64-bit integer, so the step has to carry through the text's
        // digits whatever their number.
        QTest::newRow("beyond 64 bits") << u"99999999999999999999"_s << u"100000000000000000000"_s;
        QTest::newRow("spaces around") << u"  4 "_s << u"5"_s;
        QTest::newRow("plus sign") << u"+4"_s << u"5"_s;
        QTest::newRow("negative") << u"-3"_s << u"-2"_s;
        QTest::newRow("minus one") << u"-1"_s << u"0"_s;
        QTest::newRow("minus zero") << u"-0"_s << u"1"_s;
        QTest::newRow("negative borrow") << u"-100"_s << u"-99"_s;
        QTest::newRow("empty") << QString() << u"1"_s;
        QTest::newRow("letters") << u"tio"_s << u"1"_s;
        QTest::newRow("decimal comma") << u"2,5"_s << u"1"_s;
        QTest::newRow("decimal point") << u"2.5"_s << u"1"_s;
        QTest::newRow("inner space") << u"1 2"_s << u"1"_s;
        QTest::newRow("sign only") << u"-"_s << u"1"_s;
        // U+0663 is the Arabic-Indic digit three; it does not count as a number here, so the
        // result is 1 and not 4.
        QTest::newRow("arabic-indic digits") << u"\u0663"_s << u"1"_s;
    }
    void steps() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QCOMPARE(counter::stepped(before), after);
    }
};

QTEST_APPLESS_MAIN(TestCounter)
#include "tst_counter.moc"
