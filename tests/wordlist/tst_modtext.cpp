/*
 * Checks the Modtext functions that read and write single words: the default for a missing entry,
 * the cut at 511 characters, the trimming of spaces, and the composing of letters that the list's
 * encoding lacks in parts. Words go through WriteWordEntry and are judged by the file's bytes or
 * by reading them back with ReadWordEntry. Before each data row init deletes the list, so a test
 * that needs one writes it first.
 */
#include "common/files.h"
#include "wordlist/modtext.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using profile::WriteStatus;

class TestModtext : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString path_;

private Q_SLOTS:
    void init() {
        path_ = dir_.filePath(u"Ord.txt"_s);
        QFile::remove(path_);
    }

    // applicationDirPath needs an application object, hence the GUILESS main below.
    void wordListFileIsBesideTheProgram() {
        QCOMPARE(Modtext::WordListFile(), QCoreApplication::applicationDirPath() + u"/Ord.txt"_s);
    }

    void missingEntriesGiveTheDefault() {
        QCOMPARE(Modtext::ReadWordEntry(u"Ord"_s, u"1"_s, u"-"_s, path_), u"-"_s);
        QVERIFY(testfiles::write(path_, "[Ord]\r\n5=\r\n"));
        // A key that is present but empty gives an empty word; the default is only for a key that
        // is missing.
        QCOMPARE(Modtext::ReadWordEntry(u"Ord"_s, u"5"_s, u"-"_s, path_), QString());
        QCOMPARE(Modtext::ReadWordEntry(u"Ord"_s, u"6"_s, u"-"_s, path_), u"-"_s);
    }

    void cutsTo511Characters_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("read");
        const QString a511(511, u'a');
        QTest::newRow("510") << QString(510, u'a') << QString(510, u'a');
        QTest::newRow("511") << a511 << a511;
        QTest::newRow("512") << a511 + u'b' << a511;
        QTest::newRow("2000") << QString(2000, u'ö') << QString(511, u'ö');
        // The emoji takes two UTF-16 units, so the stored word has 512. A cut at 511 would leave
        // half of the pair, so the whole pair goes and 510 remain.
        QTest::newRow("surrogate pair at the cut")
            << QString(510, u'a') + u"\U0001F600"_s << QString(510, u'a');
    }
    void cutsTo511Characters() {
        QFETCH(QString, stored);
        QFETCH(QString, read);
        // The byte-order mark makes the list UTF-8, since Windows-1252 has no byte for the emoji.
        QVERIFY(testfiles::write(path_, "\xEF\xBB\xBF[Ord]\r\n"));
        QCOMPARE(Modtext::WriteWordEntry(u"Ord"_s, u"1"_s, stored, path_), WriteStatus::Written);
        QCOMPARE(Modtext::ReadWordEntry(u"Ord"_s, u"1"_s, u"-"_s, path_), read);
    }

    void trimsSpacesOnly_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("two spaces each side") << u"  hus  "_s << QByteArray("1=hus");
        // The space goes, the tab stays. The quotes are needed because reading drops blanks, tabs
        // included, at the ends of an unquoted value.
        QTest::newRow("tab kept") << u"\thus "_s << QByteArray("1=\"\thus\"");
        QTest::newRow("no-break space kept") << u"hus\u00A0"_s << QByteArray("1=hus\xA0");
        QTest::newRow("only spaces") << u"   "_s << QByteArray("1=");
    }
    void trimsSpacesOnly() {
        QFETCH(QString, typed);
        QFETCH(QByteArray, line);
        QCOMPARE(Modtext::WriteWordEntry(u"Ord"_s, u"1"_s, typed, path_),
                 profile::WriteStatus::Written);
        QCOMPARE(testfiles::read(path_), "[Ord]\r\n" + line + "\r\n");
    }

    // A word is stored as typed where the list can hold it; a decomposed letter that the
    // list's encoding has only composed is stored composed.
    void storesComposedWhereOnlyThatFits_data() {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("line"); // null: refused, the file untouched
        // The letter e followed by a combining acute accent, which Windows-1252 lacks, though it
        // has the composed é as \xE9.
        const QString decomposed = u"cafe\u0301"_s;
        QTest::newRow("Windows-1252, decomposed é")
            << QByteArray("[Ord]\r\n") << decomposed << QByteArray("1=caf\xE9");
        QTest::newRow("Windows-1252, composed é")
            << QByteArray("[Ord]\r\n") << u"café"_s << QByteArray("1=caf\xE9");
        QTest::newRow("UTF-8, decomposed é kept as typed")
            << QByteArray("\xEF\xBB\xBF[Ord]\r\n") << decomposed << QByteArray("1=cafe\xCC\x81");
        QTest::newRow("Windows-1252, decomposed ź has no byte")
            << QByteArray("[Ord]\r\n") << u"z\u0301"_s << QByteArray();
    }
    void storesComposedWhereOnlyThatFits() {
        QFETCH(QByteArray, list);
        QFETCH(QString, typed);
        QFETCH(QByteArray, line);
        QVERIFY(testfiles::write(path_, list));
        // A null line means refused, and the list must then be unchanged.
        QCOMPARE(Modtext::WriteWordEntry(u"Ord"_s, u"1"_s, typed, path_),
                 line.isNull() ? WriteStatus::ValueNotStorable : WriteStatus::Written);
        QCOMPARE(testfiles::read(path_), line.isNull() ? list : list + line + "\r\n");
    }

    void reportsWhyAWriteFailed() {
        QCOMPARE(Modtext::WriteWordEntry(u"Ord"_s, u"1"_s, u"två\nrader"_s, path_),
                 profile::WriteStatus::ValueNotStorable);
        // A refused word must not even create the list.
        QVERIFY(!QFile::exists(path_));
    }
};

QTEST_GUILESS_MAIN(TestModtext)
#include "tst_modtext.moc"
