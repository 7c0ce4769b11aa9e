/*
 * Pins down, mostly byte for byte, how entries are read from and written to a sectioned text list,
 * through readEntry and writeEntry and through ListReading and ListSave. Most tests are tables:
 * the method ending in _data gives the rows, and the one without it runs once for each. Write
 * tests put a file in place, save one key, compare the whole file and often read the key back. All
 * share one temporary folder, from which init removes only the list, so tests that make other
 * files, folders or modes clean up after themselves.
 */
#include "common/files.h"
#include "wordlist/codepage.h"
#include "wordlist/profile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using profile::WriteStatus;

namespace {

const QString kOrd = QStringLiteral("Ord");

// STAVLUNDA_FIXTURES has to be a string literal, since it is joined with "/" at compile time.
QString fixture(const char* name) {
    return QStringLiteral(STAVLUNDA_FIXTURES "/") + QLatin1StringView(name);
}

// Gives 253 bytes: 1 to 255 without CR and LF, which would end the line. NUL is left out because a
// value ends there when read. The run is not valid UTF-8 (\x80 comes straight after \x7F), so a
// file holding it without a mark stays Windows-1252.
QByteArray allWindows1252Text() {
    QByteArray bytes;
    for (int b = 1; b < 256; ++b) {
        if (b != '\r' && b != '\n') {
            bytes.append(static_cast<char>(b));
        }
    }
    return bytes;
}

} // namespace

class TestProfile : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Set by init. Some tests put a directory, a FIFO or a link under this name instead of a file.
    QString path_;

    // Reads the entry from a list holding file; a null expected means absent.
    void compareRead(const QByteArray& file, QStringView section, QStringView key,
                     const QString& expected) {
        QVERIFY(testfiles::write(path_, file));
        const auto value = profile::readEntry(path_, section, key);
        // Null and empty differ here: a null expected string means no such entry, an empty one
        // means an entry without a value.
        QCOMPARE(value.has_value(), !expected.isNull());
        if (value) {
            QCOMPARE(*value, expected);
        }
        // Read in one pass among other keys, as the whole list is, it reads the same.
        QStringList others{u"2"_s, u"a"_s, u"3"_s};
        // The key asked for must not be among the others, or it would be requested twice. Three
        // candidates less at most one leave the two needed: for key 2 they are a and 3, for key 1
        // they are 2 and a.
        others.removeAll(key);
        const QStringList keys{others[0], key.toString(), others[1]};
        const auto values = profile::ListReading(path_).entries(section, keys);
        QCOMPARE(values.size(), std::size_t{3});
        // Results come in the order of the keys asked for, so index 1 is the tested key; an absent
        // one must be absent here too.
        QCOMPARE(values[1], value);
    }

private Q_SLOTS:
    // Runs before every test and every data row. QFile::remove takes away a file, a FIFO or a link
    // but not a directory, so notAFileReadsAsAbsent removes its own.
    void init() {
        QVERIFY(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("Ord.txt"));
        QFile::remove(path_);
    }

    void reads_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected"); // a null string: absent

        QTest::newRow("plain") << QByteArray("[Ord]\r\n1=hus\r\n") << "1"
                               << "hus";
        QTest::newRow("no section") << QByteArray("[Annat]\r\n1=hus\r\n") << "1" << QString();
        QTest::newRow("no key") << QByteArray("[Ord]\r\n1=hus\r\n") << "2" << QString();
        QTest::newRow("empty value") << QByteArray("[Ord]\r\n5=\r\n") << "5"
                                     << "";
        // The blanks are trimmed away, tab included, and what is left is an empty value, not a
        // missing one.
        QTest::newRow("blank value") << QByteArray("[Ord]\r\n5=  \t \r\n") << "5"
                                     << "";
        QTest::newRow("empty file") << QByteArray() << "1" << QString();
        QTest::newRow("section case") << QByteArray("[oRD]\r\n1=hus\r\n") << "1"
                                      << "hus";
        QTest::newRow("non-ASCII case differs")
            << QByteArray("[\xC5r]\r\n1=hus\r\n[\xE5r]\r\n1=b\xE5t\r\n") << "1" << QString();
        // Blanks are dropped around the section name, the key and the value, and text after the
        // closing bracket is ignored.
        QTest::newRow("spaces around names")
            << QByteArray("  [  Ord \t]  ; kommentar\r\n \t 1 \t=  hus \t\r\n") << "1"
            << "hus";
        // A header does not need its closing bracket: the name then runs to the end of the line.
        QTest::newRow("header without bracket") << QByteArray("[Ord\r\n1=hus\r\n") << "1"
                                                << "hus";
        QTest::newRow("equals in value") << QByteArray("[Ord]\r\n1=a=b\r\n") << "1"
                                         << "a=b";
        QTest::newRow("inner spaces kept") << QByteArray("[Ord]\r\n1=glass  bil\r\n") << "1"
                                           << "glass  bil";
        QTest::newRow("comment is no entry")
            << QByteArray("[Ord]\r\n;1=hus\r\n") << "1" << QString();
        QTest::newRow("indented comment")
            << QByteArray("[Ord]\r\n  ; 1=hus\r\n") << "1" << QString();
        // Entries above the first header belong to no section.
        QTest::newRow("entry before any header")
            << QByteArray("1=hus\r\n[Ord]\r\n") << "1" << QString();
        QTest::newRow("first key wins") << QByteArray("[Ord]\r\n1=a\r\n1=b\r\n") << "1"
                                        << "a";
        // Only the first section of that name is searched, even when the key stands in a later
        // one. Writing follows the same rule, or a saved key could not be read back.
        QTest::newRow("first section only")
            << QByteArray("[Ord]\r\n2=a\r\n[Annat]\r\n[ord]\r\n1=b\r\n") << "1" << QString();
        // Keys are compared as text, not as numbers: 01 is not 1, and 10 does not match by its
        // first digit.
        QTest::newRow("key must match whole")
            << QByteArray("[Ord]\r\n01=a\r\n10=b\r\n") << "1" << QString();
        QTest::newRow("double quotes") << QByteArray("[Ord]\r\n1=\"  hus \"\r\n") << "1"
                                       << "  hus ";
        QTest::newRow("single quotes") << QByteArray("[Ord]\r\n1='hus'\r\n") << "1"
                                       << "hus";
        QTest::newRow("unmatched quotes") << QByteArray("[Ord]\r\n1=\"hus'\r\n") << "1"
                                          << "\"hus'";
        // One character cannot be both the opening and the closing quote, so it stays in the
        // value.
        QTest::newRow("lone quote") << QByteArray("[Ord]\r\n1=\"\r\n") << "1"
                                    << "\"";
        // Only the outermost pair goes, which is what lets a save protect a value that has quotes
        // of its own by adding one more pair.
        QTest::newRow("only one pair removed") << QByteArray("[Ord]\r\n1=\"\"hus\"\"\r\n") << "1"
                                               << "\"hus\"";
        QTest::newRow("LF") << QByteArray("[Ord]\n1=a\n2=b\n") << "2"
                            << "b";
        // A lone CR ends a line as CRLF and LF do.
        QTest::newRow("CR only") << QByteArray("[Ord]\r1=a\r2=b\r") << "2"
                                 << "b";
        QTest::newRow("mixed line ends") << QByteArray("[Ord]\r\n1=a\n2=b\r3=c") << "3"
                                         << "c";
        QTest::newRow("no final line end") << QByteArray("[Ord]\r\n1=hus") << "1"
                                           << "hus";
        // In Windows-1252 \xC5 is Å and \x80 is the euro sign.
        QTest::newRow("windows-1252") << QByteArray("[Ord]\r\n1=\xC5sa \x80\r\n") << "1"
                                      << "Åsa €";
        QTest::newRow("nul inside line") << testfiles::bytes("[Ord]\r\n1=a\0b\r\n2=c\r\n") << "2"
                                         << "c";
        QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBF[Ord]\r\n1=\xC3\x85sa\r\n") << "1"
                                   << "Åsa";
        QTest::newRow("invalid utf-8 after bom")
            << QByteArray("\xEF\xBB\xBF[Ord]\r\n1=\xFF\xFE\r\n2=ok\r\n") << "2"
            << "ok";
        // The last byte has no partner and belongs to no character; the entry before it must still
        // be read.
        QTest::newRow("utf-16 odd length")
            << testfiles::bytes("\xFF\xFE[\0O\0r\0d\0]\0\n\0001\0=\0a\0\n\0x") << "1"
            << "a";
    }
    void reads() {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        compareRead(file, kOrd, key, expected);
    }

    // Names beyond ASCII are decoded to be compared; ASCII names are compared in the file's
    // own units, which must come to the same.
    void readsNamesBeyondAscii_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected"); // a null string: absent

        // The same name År in two encodings: one byte \xC5 here, the pair \xC3\x85 in the next
        // row. The second file is valid UTF-8 with a character beyond ASCII, so it is read as
        // UTF-8 without a mark.
        QTest::newRow("windows-1252 section")
            << QByteArray("[\xC5r]\r\n1=hus\r\n") << u"År"_s << u"1"_s << u"hus"_s;
        QTest::newRow("utf-8 section")
            << QByteArray("[\xC3\x85r]\r\n1=hus\r\n") << u"År"_s << u"1"_s << u"hus"_s;
        // R and r are the same letter in a name, but as the next row shows, Å and å are not: only
        // ASCII letters fold.
        QTest::newRow("ASCII case folds beside")
            << QByteArray("[\xC5R]\r\n1=hus\r\n") << u"År"_s << u"1"_s << u"hus"_s;
        QTest::newRow("case beyond ASCII does not fold")
            << QByteArray("[\xE5r]\r\n1=hus\r\n") << u"År"_s << u"1"_s << QString();
        QTest::newRow("key beyond ASCII")
            << QByteArray("[Ord]\r\n\xE5=b\r\n") << u"Ord"_s << u"å"_s << u"b"_s;
        // \xB9 is a superscript one. It must not be taken for the digit 1, \x31, as it would be if
        // names were compared by numeric value.
        QTest::newRow("superscript one is not one")
            << QByteArray("[Ord]\r\n\xB9=x\r\n") << u"Ord"_s << u"1"_s << QString();
        QTest::newRow("utf-16 names")
            << testfiles::bytes("\xFF\xFE[\0\xC5\0r\0]\0\n\0\xE5\0=\0a\0\n\0") << u"År"_s << u"å"_s
            << u"a"_s;
        // Big-endian, with the high byte first. The case of R and the blanks around the names must
        // be handled in two-byte units just as in single bytes.
        QTest::newRow("utf-16 ASCII names, blanks around")
            << testfiles::bytes("\xFE\xFF\0[\0 \0O\0R\0d\0]\0\n\0\t\0001\0 \0=\0a") << u"Ord"_s
            << u"1"_s << u"a"_s;
    }
    void readsNamesBeyondAscii() {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        compareRead(file, section, key, expected);
    }

    void readsFixtures_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QString windows = fixture("windows-1252.txt");
        QTest::newRow("windows 1") << windows << "1"
                                   << "björn";
        // The fixture holds its words in Windows-1252; the rows for the other files expect their
        // words whatever encoding each is saved in.
        QTest::newRow("windows 3") << windows << "3"
                                   << "öga";
        QTest::newRow("windows 4 trimmed") << windows << "4"
                                           << "skog";
        QTest::newRow("windows 5 empty") << windows << "5"
                                         << "";
        QTest::newRow("windows 6 quoted") << windows << "6"
                                          << "  citat  ";
        QTest::newRow("windows 7 absent") << windows << "7" << QString();
        // As gedit, Mousepad or Notepad save it: UTF-8 without a byte-order mark, LF.
        const QString linux = fixture("utf8-no-bom.txt");
        QTest::newRow("utf-8 without mark 1") << linux << "1"
                                              << "stjärna";
        QTest::newRow("utf-8 without mark 2") << linux << "2"
                                              << "tåg";
        // The three files must give the same words although their bytes differ. Ω has no place in
        // Windows-1252, so the third key shows that the mark was followed.
        for (const char* name : {"utf8-bom.txt", "utf16le-bom.txt", "utf16be-bom.txt"}) {
            QTest::addRow("%s 1", name) << fixture(name) << "1"
                                        << "björn";
            QTest::addRow("%s 2", name) << fixture(name) << "2"
                                        << "€uro";
            QTest::addRow("%s 3", name) << fixture(name) << "3"
                                        << "Ωmega";
        }
    }
    void readsFixtures() {
        QFETCH(QString, file);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // An absent entry becomes a null string, which compares equal to an empty one; compareRead
        // is where the two are told apart.
        QCOMPARE(profile::readEntry(file, kOrd, key).value_or(QString()), expected);
    }

    // A file without a byte-order mark is UTF-8 only when it is valid UTF-8 and holds a
    // character beyond ASCII; everything else stays Windows-1252, byte for byte.
    void encodingWithoutMark_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("word1");
        QTest::addColumn<QString>("value"); // written to key 2
        QTest::addColumn<WriteStatus>("status");
        QTest::addColumn<QByteArray>("after");

        // ö is written as \xC3\xB6, in the encoding found in the file. The added line ends in CRLF
        // even though the others end in LF.
        QTest::newRow("utf-8 text")
            << QByteArray("[Ord]\n1=stj\xC3\xA4rna\n") << u"stjärna"_s << u"ö"_s
            << WriteStatus::Written << QByteArray("[Ord]\n1=stj\xC3\xA4rna\n2=\xC3\xB6\r\n");
        QTest::newRow("utf-8 text takes what windows-1252 cannot")
            << QByteArray("[Ord]\n1=\xCE\xA9\n") << u"Ω"_s << u"ł"_s << WriteStatus::Written
            << QByteArray("[Ord]\n1=\xCE\xA9\n2=\xC5\x82\r\n");
        // Plain ASCII is the same in both encodings, so nothing in the file speaks for UTF-8, and
        // ä is written as the single byte \xE4.
        QTest::newRow("ascii only stays windows-1252")
            << QByteArray("[Ord]\r\n1=hus\r\n") << u"hus"_s << u"ä"_s << WriteStatus::Written
            << QByteArray("[Ord]\r\n1=hus\r\n2=\xE4\r\n");
        QTest::newRow("windows-1252")
            << QByteArray("[Ord]\r\n1=b\xE5t\r\n") << u"båt"_s << u"ä"_s << WriteStatus::Written
            << QByteArray("[Ord]\r\n1=b\xE5t\r\n2=\xE4\r\n");
        // One invalid byte, even in a comment, decides for the whole file: \xC3\xA4 is then two
        // characters, Ã and ¤, rather than ä.
        QTest::newRow("valid utf-8, then one byte that is not")
            << QByteArray("[Ord]\r\n1=\xC3\xA4\r\n; \xE4\r\n") << u"Ã¤"_s << u"a"_s
            << WriteStatus::Written << QByteArray("[Ord]\r\n1=\xC3\xA4\r\n2=a\r\n; \xE4\r\n");
        // \xC1\x81 would spell the letter A, 0x41, in two bytes. UTF-8 forbids such long forms, so
        // the file is Windows-1252.
        QTest::newRow("overlong form")
            << QByteArray("[Ord]\r\n1=\xC1\x81\r\n") << u"Á\u0081"_s << u"a"_s
            << WriteStatus::Written << QByteArray("[Ord]\r\n1=\xC1\x81\r\n2=a\r\n");
        // \xED\xA0\x80 would be U+D800, half of a surrogate pair, which UTF-8 may not hold.
        QTest::newRow("surrogate")
            << QByteArray("[Ord]\r\n1=\xED\xA0\x80\r\n") << u"í\u00A0€"_s << u"a"_s
            << WriteStatus::Written << QByteArray("[Ord]\r\n1=\xED\xA0\x80\r\n2=a\r\n");
        // \xC3 opens a two-byte character that never comes. The line also lacks its end, so the
        // save adds one before the new entry.
        QTest::newRow("cut at the end")
            << QByteArray("[Ord]\r\n1=\xC3") << u"Ã"_s << u"a"_s << WriteStatus::Written
            << QByteArray("[Ord]\r\n1=\xC3\r\n2=a\r\n");
        // Written in Windows-1252 these would make the file UTF-8 text, and it would no longer
        // read back as written.
        QTest::newRow("windows-1252 word that reads as utf-8")
            << QByteArray("[Ord]\r\n1=hus\r\n") << u"hus"_s << u"Ã¤"_s
            << WriteStatus::ValueNotStorable << QByteArray("[Ord]\r\n1=hus\r\n");
        // \xE4 followed by CR is the only invalid UTF-8 here. With it gone, the \xC3\xA4 under key
        // 3 would make the file UTF-8, and that word would turn from Ã¤ into ä although nobody
        // changed it, so the save is refused.
        QTest::newRow("replacing the one byte that kept it windows-1252")
            << QByteArray("[Ord]\r\n2=\xE4\r\n3=\xC3\xA4\r\n") << QString() << u"a"_s
            << WriteStatus::ValueNotStorable << QByteArray("[Ord]\r\n2=\xE4\r\n3=\xC3\xA4\r\n");
    }
    void encodingWithoutMark() {
        QFETCH(QByteArray, before);
        QFETCH(QString, word1);
        QFETCH(QString, value);
        QFETCH(WriteStatus, status);
        QFETCH(QByteArray, after);
        QVERIFY(testfiles::write(path_, before));
        QCOMPARE(profile::readEntry(path_, kOrd, u"1").value_or(QString()), word1);
        QCOMPARE(profile::writeEntry(path_, kOrd, u"2", value), status);
        QCOMPARE(testfiles::read(path_), after);
        // Both keys are read again after a save: key 2 as written, and key 1 unchanged, which
        // shows that the file is still taken for the same encoding.
        if (status == WriteStatus::Written) {
            QCOMPARE(profile::readEntry(path_, kOrd, u"2").value_or(QString()), value);
            QCOMPARE(profile::readEntry(path_, kOrd, u"1").value_or(QString()), word1);
        }
    }

    void readsLongLinesAcrossChunks() {
        // Lines far longer than one read, and a CRLF split between two reads.
        const QByteArray longWord(qsizetype{200} * 1024, 'x');
        QByteArray file = "[Annat]\r\nlang=" + QByteArray(64 * 1024 - 16, 'y') + "\r\n";
        file += "[Ord]\r\n1=" + longWord + "\r\n2=kort\r\n";
        QVERIFY(testfiles::write(path_, file));
        // readEntry gives all 204,800 characters; the cut at 511 belongs to Modtext.
        QCOMPARE(profile::readEntry(path_, kOrd, u"1").value_or(QString()).size(), longWord.size());
        QCOMPARE(profile::readEntry(path_, kOrd, u"2"), std::optional<QString>(u"kort"_s));
    }

    // Tries a directory, a FIFO and a device under the list's name. Each must read as absent and
    // be refused by a save, and each must go before the next is made, since the name has to be
    // free; the last link is left for init to remove.
    void notAFileReadsAsAbsent() {
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("Ord.txt")));
        QCOMPARE(profile::readEntry(path_, kOrd, u"1"), std::nullopt);
        QCOMPARE(profile::writeEntry(path_, kOrd, u"1", u"hus"), WriteStatus::NotAFile);
        QVERIFY(QDir(dir_.path()).rmdir(QStringLiteral("Ord.txt")));

        QCOMPARE(::mkfifo(QFile::encodeName(path_).constData(), 0644), 0);
        QCOMPARE(profile::readEntry(path_, kOrd, u"1"), std::nullopt); // must not block
        QCOMPARE(profile::writeEntry(path_, kOrd, u"1", u"hus"), WriteStatus::NotAFile);
        // The FIFO must not have been replaced by a regular file.
        QVERIFY(QFileInfo(path_).isSymLink() || !QFileInfo(path_).isFile());
        QFile::remove(path_);

        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path_));
        QCOMPARE(profile::readEntry(path_, kOrd, u"1"), std::nullopt);
        QCOMPARE(profile::writeEntry(path_, kOrd, u"1", u"hus"), WriteStatus::NotAFile);
    }

    // A teacher deleted the list that the link leads to: the save makes it again there, and
    // the link stays a link. A link into a folder that is gone names its target.
    void danglingLinkIsWrittenThrough_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<WriteStatus>("status");
        QTest::newRow("target gone") << u"delad/Ord.txt"_s << WriteStatus::Written;
        QTest::newRow("its folder gone") << u"saknas/Ord.txt"_s << WriteStatus::MissingBehindLink;
    }
    void danglingLinkIsWrittenThrough() {
        QFETCH(QString, target);
        QFETCH(WriteStatus, status);
        // Only this folder is made; the one in the second row's target stays missing.
        QVERIFY(QDir(dir_.path()).mkpath(u"delad"_s));
        const QString targetPath = dir_.filePath(target);
        QVERIFY(QFile::link(targetPath, path_));
        QCOMPARE(profile::readEntry(path_, kOrd, u"1"), std::nullopt);
        // ListSave is used instead of writeEntry because commit also tells which file the problem
        // concerns.
        profile::ListSave save(path_);
        save.write(kOrd, u"1", u"hus");
        const profile::SaveProblem problem = save.commit();
        QCOMPARE(problem.status, status);
        QVERIFY(QFileInfo(path_).isSymLink());
        if (status == WriteStatus::Written) {
            QCOMPARE(testfiles::read(targetPath), QByteArray("[Ord]\r\n1=hus\r\n"));
        } else {
            // The problem names the file the link leads to, since that is the place where
            // something is missing.
            QCOMPARE(problem.file, targetPath);
        }
        QFile::remove(path_);
        // The target lies in a subfolder that init does not clean.
        QFile::remove(targetPath);
    }

    // Makes twenty separate saves. The first creates the file and its header, and each later one
    // adds its key after the last entry, so the keys stand in the order they were written.
    void newFileBytes() {
        for (int k = 1; k <= 20; ++k) {
            QCOMPARE(
                profile::writeEntry(path_, kOrd, QString::number(k), u"ord"_s + QString::number(k)),
                WriteStatus::Written);
        }
        QByteArray expected = "[Ord]\r\n";
        for (int k = 1; k <= 20; ++k) {
            expected += QByteArray::number(k) + "=ord" + QByteArray::number(k) + "\r\n";
        }
        QCOMPARE(testfiles::read(path_), expected);
    }

    void writesInPlace_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        // Only the entry's own line is rewritten, to key=value without its old blanks but with its
        // old line end. The header keeps its lower case and the next line its LF.
        QTest::newRow("replace keeps the rest")
            << QByteArray("; lista\r\n[ord]\r\n  1 = gammal \r\n2=kvar\n") << "Ord"
            << "1"
            << "ny" << QByteArray("; lista\r\n[ord]\r\n1=ny\r\n2=kvar\n");
        QTest::newRow("replace keeps LF") << QByteArray("[Ord]\n1=a\n2=b\n") << "Ord"
                                          << "2"
                                          << "c" << QByteArray("[Ord]\n1=a\n2=c\n");
        // A replaced line gets no line end that it did not have.
        QTest::newRow("replace last line without line end") << QByteArray("[Ord]\r\n1=a") << "Ord"
                                                            << "1"
                                                            << "b" << QByteArray("[Ord]\r\n1=b");
        // The first match is the one that reading finds, so that one is replaced.
        QTest::newRow("replace first match only") << QByteArray("[Ord]\r\n1=a\r\n1=b\r\n") << "Ord"
                                                  << "1"
                                                  << "c" << QByteArray("[Ord]\r\n1=c\r\n1=b\r\n");
        // The new key goes right after the last entry, before the blank line and the comment that
        // stand between it and the next section.
        QTest::newRow("new key after last entry")
            << QByteArray("[Ord]\r\n1=a\r\n2=b\r\n\r\n; slut\r\n[Annat]\r\nx=y\r\n") << "Ord"
            << "3"
            << "c" << QByteArray("[Ord]\r\n1=a\r\n2=b\r\n3=c\r\n\r\n; slut\r\n[Annat]\r\nx=y\r\n");
        // With no entry to follow, the key goes directly under the header. A new line gets CRLF
        // even in a file of LF lines; only replaced lines keep their own.
        QTest::newRow("new key in empty section") << QByteArray("[Ord]\n\n[Annat]\n") << "Ord"
                                                  << "1"
                                                  << "a" << QByteArray("[Ord]\n1=a\r\n\n[Annat]\n");
        // The last line gets its missing end first, or the new entry would run on from the old
        // value.
        QTest::newRow("new key, section at end without line end")
            << QByteArray("[Ord]\r\n1=a") << "Ord"
            << "2"
            << "b" << QByteArray("[Ord]\r\n1=a\r\n2=b\r\n");
        QTest::newRow("new key in first of two sections")
            << QByteArray("[Ord]\r\n1=a\r\n[Ord]\r\n2=b\r\n") << "Ord"
            << "2"
            << "c" << QByteArray("[Ord]\r\n1=a\r\n2=c\r\n[Ord]\r\n2=b\r\n");
        QTest::newRow("new section at end")
            << QByteArray("[Annat]\r\nx=y\r\n") << "Ord"
            << "1"
            << "a" << QByteArray("[Annat]\r\nx=y\r\n[Ord]\r\n1=a\r\n");
        QTest::newRow("new section after last line without line end")
            << QByteArray("; bara en kommentar") << "Ord"
            << "1"
            << "a" << QByteArray("; bara en kommentar\r\n[Ord]\r\n1=a\r\n");
        QTest::newRow("empty file") << QByteArray() << "Ord"
                                    << "1"
                                    << "a" << QByteArray("[Ord]\r\n1=a\r\n");
        QTest::newRow("quoted when tab at an end")
            << QByteArray("[Ord]\r\n") << "Ord"
            << "1"
            << "\thus" << QByteArray("[Ord]\r\n1=\"\thus\"\r\n");
        // Reading strips one pair of quotes, so a value already in quotes is stored inside another
        // pair.
        QTest::newRow("quoted when quotes around")
            << QByteArray("[Ord]\r\n") << "Ord"
            << "1"
            << "'hus'" << QByteArray("[Ord]\r\n1=\"'hus'\"\r\n");
        QTest::newRow("utf-8 bom kept") << QByteArray("\xEF\xBB\xBF[Ord]\r\n1=a\r\n") << "Ord"
                                        << "1"
                                        << "Ω" << QByteArray("\xEF\xBB\xBF[Ord]\r\n1=\xCE\xA9\r\n");
        // The header's missing line end and the new entry are all written in two-byte units, low
        // byte first: Ω, U+03A9, becomes \xA9\x03.
        QTest::newRow("utf-16 bom kept")
            << testfiles::bytes("\xFF\xFE[\0O\0r\0d\0]\0") << "Ord"
            << "1"
            << "Ω" << testfiles::bytes("\xFF\xFE[\0O\0r\0d\0]\0\r\0\n\0001\0=\0\xA9\x03\r\0\n\0");
        // Guards against a save that decodes the whole file and encodes it again: bytes in another
        // section must come through exactly, whatever they are.
        QTest::newRow("other bytes untouched")
            << QByteArray("[x]\r\ny=" + allWindows1252Text() + "\r\n[Ord]\r\n1=a\r\n") << "Ord"
            << "1"
            << "b" << QByteArray("[x]\r\ny=" + allWindows1252Text() + "\r\n[Ord]\r\n1=b\r\n");
    }
    void writesInPlace() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        QVERIFY(testfiles::write(path_, before));
        QCOMPARE(profile::writeEntry(path_, section, key, value), WriteStatus::Written);
        QCOMPARE(testfiles::read(path_), after);
        // Matching bytes are not enough; the value must also come back without the quotes that the
        // save may have added.
        QCOMPARE(profile::readEntry(path_, section, key), std::optional<QString>(value));
    }

    void windowsFileKeepsEverythingElse() {
        const QByteArray before = testfiles::read(fixture("windows-1252.txt"));
        QVERIFY(testfiles::write(path_, before));
        QCOMPARE(profile::writeEntry(path_, kOrd, u"3", u"ögon"), WriteStatus::Written);
        QCOMPARE(profile::writeEntry(path_, kOrd, u"7", u"lönn"), WriteStatus::Written);
        QByteArray expected = before;
        expected.replace("3=\xF6ga\r\n", "3=\xF6gon\r\n");
        // Key 6 is the section's last entry, so the new key 7 follows it. replace changes nothing
        // when the text is not found, so an edit of these lines in the fixture makes the
        // comparison below fail.
        expected.replace("6=\"  citat  \"\r\n", "6=\"  citat  \"\r\n7=l\xF6nn\r\n");
        QCOMPARE(testfiles::read(path_), expected);
    }

    // Values that would change on the way if stored as they are: blanks at the ends are trimmed
    // and a pair of quotes is stripped. Others merely look like a comment, a header or a
    // separator, which mean nothing after the key's equals sign.
    void valuesReadBackExactly_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("value");
        const QByteArray plain = "[Ord]\r\n1=x\r\n";
        const QByteArray utf8 = "\xEF\xBB\xBF[Ord]\r\n1=x\r\n";
        QTest::newRow("leading tab") << plain << "\tord";
        QTest::newRow("trailing tab") << plain << "ord\t";
        QTest::newRow("leading space") << plain << " ord";
        QTest::newRow("double-quoted") << plain << "\"ord\"";
        QTest::newRow("single-quoted") << plain << "'ord'";
        QTest::newRow("two quotes") << plain << "\"\"";
        QTest::newRow("lone quote") << plain << "\"";
        QTest::newRow("quote and space") << plain << "\" ";
        QTest::newRow("comment-like") << plain << "; inte en kommentar";
        QTest::newRow("header-like") << plain << "[Ord]";
        QTest::newRow("equals") << plain << "=";
        QTest::newRow("empty") << plain << "";
        // An x at each end keeps the ends plain, so no quotes are needed and the bytes between are
        // what is tested.
        QTest::newRow("all of windows-1252")
            << plain << u'x' + codepage::decodeWindows1252(allWindows1252Text()) + u'x';
        // Windows-1252 gives these five bytes no character; they are taken as the code points of
        // the same number, so they survive both ways.
        QTest::newRow("undefined bytes") << plain << "\u0081\u008D\u008F\u0090\u009D";
        QTest::newRow("utf-8 greek") << utf8 << "Ωmega";
        QTest::newRow("utf-8 emoji") << utf8 << "ord \U0001F600";
    }
    void valuesReadBackExactly() {
        QFETCH(QByteArray, file);
        QFETCH(QString, value);
        QVERIFY(testfiles::write(path_, file));
        QCOMPARE(profile::writeEntry(path_, kOrd, u"1", value), WriteStatus::Written);
        QCOMPARE(profile::readEntry(path_, kOrd, u"1"), std::optional<QString>(value));
    }

    void refusesWhatItCannotStore_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<WriteStatus>("status");
        const QByteArray plain = "[Ord]\r\n1=gammal\r\n";
        const QByteArray utf8 = "\xEF\xBB\xBF[Ord]\r\n1=gammal\r\n";
        const auto refused = WriteStatus::ValueNotStorable;
        QTest::newRow("LF") << plain << "Ord"
                            << "1"
                            << "a\nb" << refused;
        QTest::newRow("CR") << plain << "Ord"
                            << "1"
                            << "a\rb" << refused;
        // The _s literal keeps its whole length; a plain C string would end at the NUL and test
        // only "a".
        QTest::newRow("NUL") << plain << "Ord"
                             << "1" << QString(u"a\0b"_s) << refused;
        QTest::newRow("greek in windows-1252") << plain << "Ord"
                                               << "1"
                                               << "Ωmega" << refused;
        // A null file means that none exists. A new list is Windows-1252, which has no Ω.
        QTest::newRow("greek in new file") << QByteArray() << "Ord"
                                           << "1"
                                           << "Ωmega" << refused;
        // Even UTF-8 has no form for half a surrogate pair.
        QTest::newRow("lone surrogate in utf-8") << utf8 << "Ord"
                                                 << "1" << QString(QChar(0xD800)) << refused;
        // A line is split at its first equals sign, so 1=2=a would read back as key 1 with the
        // value 2=a.
        QTest::newRow("key with equals") << plain << "Ord"
                                         << "1=2"
                                         << "a" << WriteStatus::InvalidName;
        // The bracket would end the name early, and the section would read back as O.
        QTest::newRow("section with bracket") << plain << "O]rd"
                                              << "1"
                                              << "a" << WriteStatus::InvalidName;
        QTest::newRow("empty key") << plain << "Ord"
                                   << ""
                                   << "a" << WriteStatus::InvalidName;
    }
    void refusesWhatItCannotStore() {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(WriteStatus, status);
        if (!file.isNull()) {
            QVERIFY(testfiles::write(path_, file));
        }
        QCOMPARE(profile::writeEntry(path_, section, key, value), status);
        QCOMPARE(testfiles::read(path_), file);
        // A refused save neither changes the list nor creates one.
        QCOMPARE(QFileInfo::exists(path_), !file.isNull());
    }

    void keepsPermissionsAndLinks() {
        const QString real = dir_.filePath(QStringLiteral("lista.txt"));
        QVERIFY(testfiles::write(real, "[Ord]\r\n1=a\r\n"));
        QVERIFY(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::WriteGroup));
        // The link's target is relative and is resolved from the link's own folder.
        QVERIFY(QFile::link(QStringLiteral("lista.txt"), path_));
        QCOMPARE(profile::writeEntry(path_, kOrd, u"1", u"b"), WriteStatus::Written);
        // The save must go to the file behind the link; renaming a new file over path_ would leave
        // a regular file here and the old words in the real list.
        QVERIFY(QFileInfo(path_).isSymLink());
        QCOMPARE(testfiles::read(real), QByteArray("[Ord]\r\n1=b\r\n"));
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(real).constData(), &status), 0);
        // The mode set above, 0660, with the special bits included in the comparison. A file made
        // anew would get its mode from the umask instead, and the group could lose its access.
        QCOMPARE(status.st_mode & 07777, mode_t{0660});
        QFile::remove(real);
    }

    void newFileIsReadableByEveryone() {
        // The umask applies to the whole process, so it is put back before the first check, which
        // returns from the test if it fails.
        const mode_t oldMask = ::umask(022);
        const WriteStatus status = profile::writeEntry(path_, kOrd, u"1", u"a");
        ::umask(oldMask);
        QCOMPARE(status, WriteStatus::Written);
        QVERIFY(QFileInfo(path_).permissions().testFlag(QFile::ReadOther));
    }

    // Plays a folder that others can enter but not write to, first with a list closed to them as
    // well, then with one open to all.
    void folderThatCannotBeWritten() {
        const QString folder = dir_.filePath(QStringLiteral("skrivskyddad"));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + u"/Ord.txt"_s;
        const QByteArray before = "[Ord]\r\n1=gammal\r\n[Annat]\r\nx=y\r\n";
        QVERIFY(testfiles::write(file, before));
        // QTemporaryDir gives its folder to the owner alone. Others must be able to pass through
        // it, or NoPermission would come from here instead of from the folder under test.
        QVERIFY(QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ExeOwner | QFile::ReadOther |
                                                       QFile::ExeOther));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther));
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadOther));
        {
            const testfiles::Unprivileged nobody;
            QCOMPARE(profile::writeEntry(file, kOrd, u"1", u"ny"), WriteStatus::NoPermission);
            // Making a new list there must fail with the same reason as changing the old one.
            QCOMPARE(profile::writeEntry(folder + u"/Ny.txt"_s, kOrd, u"1", u"ny"),
                     WriteStatus::NoPermission);
        }
        QCOMPARE(testfiles::read(file), before);
        // Nothing may have been added to the folder, not even a hidden temporary file.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{u"Ord.txt"_s});

        // An administrator's shared list: the folder is closed, the file is open to all.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadOther | QFile::WriteOther));
        {
            const testfiles::Unprivileged nobody;
            // No new file can be made here or renamed over the old one, so the save has to write
            // into the existing file itself.
            QCOMPARE(profile::writeEntry(file, kOrd, u"1", u"ny"), WriteStatus::Written);
        }
        QCOMPARE(testfiles::read(file), QByteArray("[Ord]\r\n1=ny\r\n[Annat]\r\nx=y\r\n"));
        // Write access is given back so that the temporary folder can be emptied and removed at
        // the end.
        QVERIFY(
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
};

// Nothing here starts a process or waits on an event loop, so no application object is made.
QTEST_APPLESS_MAIN(TestProfile)
#include "tst_profile.moc"
