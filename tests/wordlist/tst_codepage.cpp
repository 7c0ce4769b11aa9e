/*
 * Checks that bytes and text convert both ways between Windows-1252 and QString without loss, and
 * that text the code page cannot hold is refused. Each data table feeds the test of the same name,
 * one call per row. A decoding row is also encoded back, so it pins both directions at once.
 */
#include "wordlist/codepage.h"

#include <QTest>

class TestCodepage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyByteRoundTrips() {
        QByteArray all;
        for (int b = 0; b < 256; ++b) {
            all.append(static_cast<char>(b));
        }
        const QString text = codepage::decodeWindows1252(all);
        // One character per byte: a decoder that dropped or merged the unassigned bytes would fail
        // here.
        QCOMPARE(text.size(), 256);
        QCOMPARE(codepage::encodeWindows1252(text), std::optional<QByteArray>(all));
    }

    void decodes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("ord") << QStringLiteral("ord");
        QTest::newRow("swedish") << QByteArray("\xE5\xE4\xF6\xC5\xC4\xD6")
                                 << QStringLiteral("åäöÅÄÖ");
        QTest::newRow("euro") << QByteArray("\x80") << QStringLiteral("€");
        QTest::newRow("quotes") << QByteArray("\x93\x94\x91\x92")
                                << QStringLiteral("\u201C\u201D\u2018\u2019");
        QTest::newRow("undefined bytes") << QByteArray("\x81\x8D\x8F\x90\x9D")
                                         << QStringLiteral("\u0081\u008D\u008F\u0090\u009D");
        QTest::newRow("y diaeresis") << QByteArray("\x9F\xFF") << QStringLiteral("Ÿÿ");
    }
    void decodes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(codepage::decodeWindows1252(bytes), text);
        QCOMPARE(codepage::encodeWindows1252(text), std::optional<QByteArray>(bytes));
    }

    void refusesWhatItCannotHold_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("greek") << QStringLiteral("Ωmega");
        // Byte 0x80 is the euro sign, so U+0080 has no byte of its own, unlike U+0081 above.
        QTest::newRow("C1 control 0x80") << QStringLiteral("a\u0080");
        QTest::newRow("emoji") << QStringLiteral("ord\U0001F600");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800));
    }
    void refusesWhatItCannotHold() {
        QFETCH(QString, text);
        // Refusal means no bytes at all, not a substitute such as a question mark.
        QCOMPARE(codepage::encodeWindows1252(text), std::nullopt);
    }
};

QTEST_APPLESS_MAIN(TestCodepage)
#include "tst_codepage.moc"
