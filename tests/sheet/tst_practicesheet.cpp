/*
 * Drives a PracticeSheet through short text steps, then compares its fields, the changes it
 * reported and the word file it wrote. load() writes the file, loads a new sheet and starts the
 * change list; run() passes steps to runStep(), which calls the sheet. The kFields table gives
 * fields their names, both for reading a value back (fieldValue) and for listing a reported change
 * (changeName). Qt Test runs the tests on one object, so the sheet and change list carry over from
 * test to test: each test calls load() before it uses them.
 */
#include "common/files.h"
#include "sheet/practicesheet.h"
#include "wordlist/modtext.h"

#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Three kinds of row in one file: rows 1 to 3 have a word, row 4 is present but empty, and rows 5
// to 20 are absent, which load as "-". The bytes E5 and F6 are å and ö.
const QByteArray kWords = "[Ord]\r\n1=hus\r\n2=B\xE5t\r\n3=\xF6ga\r\n4=\r\n"; // Windows-1252

// Gives flags the spelling that expectations use, as in "shown 3=false".
QString boolText(bool value) {
    return value ? u"true"_s : u"false"_s;
}

// Every field once: its name in the steps, expectations and change lists below, whether it
// belongs to a row ("name k") or to the sheet ("name"), and how to read it.
struct Field {
    // The first word of a key, so it must be unique in the table and hold no space: fieldValue()
    // splits keys at spaces.
    QString name;
    SheetField field;
    bool ofRow;
    // A plain function pointer, so the lambdas in the table may capture nothing. Counters ignore
    // k.
    QString (*value)(const PracticeSheet& sheet, int k);
};

// clang-format off
const std::array<Field, 8> kFields = {{
    {u"word"_s,    SheetField::Word,         true,  [](const PracticeSheet& s, int k) { return s.Row(k).word; }},
    {u"shown"_s,   SheetField::WordShown,    true,  [](const PracticeSheet& s, int k) { return boolText(s.Row(k).wordShown); }},
    {u"locked"_s,  SheetField::WordLocked,   true,  [](const PracticeSheet& s, int k) { return boolText(s.Row(k).wordLocked); }},
    {u"answer"_s,  SheetField::Answer,       true,  [](const PracticeSheet& s, int k) { return s.Row(k).answer; }},
    {u"enabled"_s, SheetField::CheckEnabled, true,  [](const PracticeSheet& s, int k) { return boolText(s.Row(k).checkEnabled); }},
    {u"mark"_s,    SheetField::Mark,         true,  [](const PracticeSheet& s, int k) { return s.Row(k).mark; }},
    {u"right"_s,   SheetField::CorrectCount, false, [](const PracticeSheet& s, int) { return s.correctCount(); }},
    {u"wrong"_s,   SheetField::ErrorCount,   false, [](const PracticeSheet& s, int) { return s.errorCount(); }},
}};
// clang-format on

// "name k" for a row's field, "name" for a counter, as a change is listed.
QString changeName(int k, SheetField changed) {
    // Row 0 stands for the sheet itself: a change of the error count arrives with k 0 and is
    // listed as "wrong", while a mark in row 2 is listed as "mark 2".
    for (const Field& f : kFields) {
        if (f.field == changed) {
            return k == 0 ? f.name : f.name + u' ' + QString::number(k);
        }
    }
    // A field that the table lacks still leaves an entry in the change list, so a test comparing
    // that list fails instead of missing the change.
    return u"?"_s;
}

// The value of the field that "name k" or "name" names; nothing when it names none.
std::optional<QString> fieldValue(const PracticeSheet& sheet, const QString& key) {
    // Splitting an empty key still gives one empty word, so words[0] exists for whatever key comes
    // in.
    const QStringList words = key.split(u' ');
    for (const Field& f : kFields) {
        if (f.name != words[0]) {
            continue;
        }
        // A counter takes no row number: "right" gives its value, "right 1" gives nothing.
        if (!f.ofRow) {
            return words.size() == 1 ? std::optional(f.value(sheet, 0)) : std::nullopt;
        }
        bool isNumber = false;
        // isNumber stays false unless there are exactly two words and the second is a number, so
        // "word", "word x" and "word 1 2" all end in nothing, as do "word 0" and "word 21".
        const int k = words.size() == 2 ? words[1].toInt(&isNumber) : 0;
        if (!isNumber || k < 1 || k > PracticeSheet::kRowCount) {
            return std::nullopt;
        }
        return f.value(sheet, k);
    }
    return std::nullopt;
}

// Steps and expectations write each space of a text as "␣", so that it can be seen.
const QChar kSpace = u'␣';

// Takes its text by value, so the caller's own stays unmarked.
QString markSpaces(QString text) {
    return text.replace(u' ', kSpace);
}

} // namespace

// Holds the sheet under test with its file and its change list. The helpers return a text or a
// bool instead of using QVERIFY themselves, because that macro returns only from the function it
// stands in: the test that called the helper would run on.
class TestPracticeSheet : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Set by init() before each test and each scenario; load(), "save" and "reload" all use this
    // one file.
    QString path_;
    PracticeSheet sheet_;
    // Changes in the order the sheet reported them, named by changeName(). Tests clear it after
    // their preparing steps, so that it holds just the call they look at.
    QStringList changes_;

    // One step: "focus 3", "type 3 text", "check 3", "show 3", "startover", "unlock", "save",
    // "reload", "word 3 text", "right text", "wrong text". The text runs to the end of the step,
    // each of its spaces written "␣" ("word 1 ␣katt␣␣"). Returns what went wrong, or nothing.
    QString runStep(const QString& step) {
        QString rest = step;
        // Cuts the first word off rest, or takes all of it when no space is left. "type 3 öga"
        // gives "type", then "3", and leaves "öga"; "type 1" leaves an empty text, which is how a
        // step deletes an answer.
        const auto take = [&rest] {
            const qsizetype space = rest.indexOf(u' ');
            QString word = space < 0 ? rest : rest.first(space);
            rest = space < 0 ? QString() : rest.sliced(space + 1);
            return word;
        };
        const QString op = take();
        int k = 0;
        // These steps name a row before their text. For the others what is left is already the
        // text, so the 7 in "right 7" is typed into the counter and not read as a row.
        if (QStringList{u"focus"_s, u"type"_s, u"check"_s, u"show"_s, u"word"_s}.contains(op)) {
            bool isNumber = false;
            k = take().toInt(&isNumber);
            if (!isNumber) {
                return u"no row number"_s;
            }
        }
        // Must come before the marks are turned into spaces, since afterwards a plain space could
        // not be told from a marked one.
        if (rest.contains(u' ')) {
            return u"a space in a text is written "_s + kSpace;
        }
        const QString text = rest.replace(kSpace, u' ');
        if (op == u"focus") {
            sheet_.FocusAnswer(k);
        } else if (op == u"type") {
            sheet_.EditAnswer(k, text);
        } else if (op == u"check") {
            sheet_.CheckRow(k);
        } else if (op == u"show") {
            sheet_.ShowAgain(k);
        } else if (op == u"startover") {
            sheet_.StartOver();
        } else if (op == u"unlock") {
            sheet_.UnlockWords();
        } else if (op == u"save") {
            // A row that could not be saved makes the step go wrong, so a scenario with "save"
            // also checks that the whole save succeeded.
            const std::vector<FailedSave> failed = sheet_.SaveWords(path_);
            if (!failed.empty()) {
                return u"%1 rows not saved, the first row %2"_s.arg(failed.size())
                    .arg(failed.front().row);
            }
        } else if (op == u"reload") {
            // Stands for closing and starting again: what was not saved is lost. No change
            // callback is set here, so this step suits tests that compare values and not change
            // lists.
            sheet_ = PracticeSheet();
            sheet_.LoadWords(path_);
        } else if (op == u"word") {
            sheet_.EditWord(k, text);
        } else if (op == u"right") {
            sheet_.EditCorrectCount(text);
        } else if (op == u"wrong") {
            sheet_.EditErrorCount(text);
        } else {
            return u"unknown step"_s;
        }
        return {};
    }

    // Runs the steps in order up to the first that goes wrong; returns what went wrong there,
    // or nothing.
    QString run(const QStringList& steps) {
        for (const QString& step : steps) {
            const QString problem = runStep(step);
            if (!problem.isEmpty()) {
                // Names the step along with its problem, since the caller sees just this text.
                return step + u": "_s + problem;
            }
        }
        return {};
    }

    // A fresh sheet loaded from the file (none for a null file) that lists its changes; false
    // when the file could not be written.
    bool load(const QByteArray& file) {
        // Removed first, or a null file would leave the words of the test before in place. Null
        // and empty differ here: QByteArray() means no file, while QByteArray("") would write an
        // empty one.
        QFile::remove(path_);
        if (!file.isNull() && !testfiles::write(path_, file)) {
            return false;
        }
        sheet_ = PracticeSheet();
        sheet_.LoadWords(path_);
        changes_.clear();
        // Set after LoadWords, so nothing that loading does gets into the list.
        sheet_.SetChangeCallback(
            [this](int k, SheetField field) { changes_ << changeName(k, field); });
        return true;
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and again before every row of scenarios().
    void init() { path_ = dir_.filePath(u"Ord.txt"_s); }

    void startsAsLoaded() {
        QVERIFY(load(kWords));
        QCOMPARE(sheet_.Row(1).word, u"hus"_s);
        // An empty entry stays an empty word; the dash is for rows the file does not have, as 5
        // and 20 below.
        QCOMPARE(sheet_.Row(4).word, QString());
        QCOMPARE(sheet_.Row(5).word, u"-"_s);
        QCOMPARE(sheet_.Row(20).word, u"-"_s);
        for (int k = 1; k <= PracticeSheet::kRowCount; ++k) {
            QVERIFY(sheet_.Row(k).wordShown);
            QVERIFY(sheet_.Row(k).wordLocked);
            QVERIFY(!sheet_.Row(k).checkEnabled);
            QVERIFY(sheet_.Row(k).answer.isEmpty());
            QVERIFY(sheet_.Row(k).mark.isEmpty());
        }
        QCOMPARE(sheet_.correctCount(), u"0"_s);
        QCOMPARE(sheet_.errorCount(), u"0"_s);
    }

    // Qt Test pairs this with scenarios() by its name and runs that once for each row here.
    // Expectations need to name just the fields a scenario is about; the others go unchecked.
    void scenarios_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected"); // "field k=value" or "right=…" / "wrong=…"

        QTest::newRow("typical exercise")
            << kWords << QStringList{u"focus 3"_s, u"type 3 ö"_s, u"type 3 öga"_s, u"check 3"_s}
            << QStringList{u"shown 3=false"_s, u"enabled 3=true"_s, u"mark 3=RÄTT"_s,
                           u"right=1"_s,       u"wrong=0"_s,        u"shown 2=true"_s};
        QTest::newRow("letter case differs")
            << kWords << QStringList{u"type 2 båt"_s, u"check 2"_s}
            << QStringList{u"mark 2=FEL"_s, u"right=0"_s, u"wrong=1"_s};
        QTest::newRow("trailing space differs")
            << kWords << QStringList{u"type 1 hus␣"_s, u"check 1"_s}
            << QStringList{u"mark 1=FEL"_s};
        QTest::newRow("no file: every word is a dash")
            << QByteArray() << QStringList{u"type 7 -"_s, u"check 7"_s}
            << QStringList{u"word 7=-"_s, u"mark 7=RÄTT"_s, u"right=1"_s};
        QTest::newRow("typed and deleted: Rätta stays enabled")
            << kWords << QStringList{u"type 1 h"_s, u"type 1"_s, u"check 1"_s}
            << QStringList{u"enabled 1=true"_s, u"answer 1="_s, u"mark 1=FEL"_s, u"wrong=1"_s};
        // Typing x and deleting it enables the check while the answer ends up empty, like the word
        // in row 4.
        QTest::newRow("empty answer to empty word is right")
            << kWords << QStringList{u"type 4 x"_s, u"type 4"_s, u"check 4"_s}
            << QStringList{u"mark 4=RÄTT"_s, u"right=1"_s};
        // Asking to see a word again after a mark costs an error: the check makes right 1, then
        // the show clears answer and mark and makes wrong 1. The right answer already counted
        // stays.
        QTest::newRow("show again after right")
            << kWords << QStringList{u"focus 1"_s, u"type 1 hus"_s, u"check 1"_s, u"show 1"_s}
            << QStringList{u"mark 1="_s, u"answer 1="_s, u"shown 1=true"_s,
                           u"right=1"_s, u"wrong=1"_s,   u"enabled 1=true"_s};
        QTest::newRow("show again on a row without mark counts nothing")
            << kWords << QStringList{u"focus 2"_s, u"show 2"_s}
            << QStringList{u"wrong=0"_s, u"shown 2=true"_s, u"enabled 2=false"_s};
        // A correction adds to the right count and takes nothing back: "hu" makes wrong 1, then
        // "hus" makes right 1.
        QTest::newRow("wrong, then corrected")
            << kWords << QStringList{u"type 1 hu"_s, u"check 1"_s, u"type 1 hus"_s, u"check 1"_s}
            << QStringList{u"mark 1=RÄTT"_s, u"right=1"_s, u"wrong=1"_s};
        QTest::newRow("checking twice counts once")
            << kWords << QStringList{u"type 1 hus"_s, u"check 1"_s, u"check 1"_s}
            << QStringList{u"right=1"_s, u"wrong=0"_s};
        // Starting over locks the words again but does not reload them: "nytt" was never saved and
        // still stays in row 3.
        QTest::newRow("start over after activity")
            << kWords
            << QStringList{u"focus 1"_s, u"type 1 hus"_s, u"check 1"_s,     u"type 2 x"_s,
                           u"check 2"_s, u"unlock"_s,     u"word 3 nytt"_s, u"startover"_s}
            << QStringList{u"right=0"_s,         u"wrong=0"_s,         u"mark 1="_s,
                           u"mark 2="_s,         u"answer 1="_s,       u"answer 2="_s,
                           u"enabled 1=false"_s, u"enabled 2=false"_s, u"shown 1=true"_s,
                           u"locked 3=true"_s,   u"word 3=nytt"_s,     u"word 1=hus"_s};
        // Counting goes on from what was typed: 7 and one right answer make 8.
        QTest::newRow("typed counter")
            << kWords << QStringList{u"right 7"_s, u"type 1 hus"_s, u"check 1"_s}
            << QStringList{u"right=8"_s};
        // A text that is no number counts as 0, so one wrong answer makes it 1.
        QTest::newRow("counter that is not a number")
            << kWords << QStringList{u"wrong många"_s, u"type 1 x"_s, u"check 1"_s}
            << QStringList{u"wrong=1"_s};
        QTest::newRow("word box ignored while locked")
            << kWords << QStringList{u"word 1 katt"_s} << QStringList{u"word 1=hus"_s};
        QTest::newRow("edited word is what is compared")
            << kWords << QStringList{u"unlock"_s, u"word 1 katt"_s, u"type 1 katt"_s, u"check 1"_s}
            << QStringList{u"word 1=katt"_s, u"mark 1=RÄTT"_s, u"locked 1=false"_s};
        // Two conditions guard a word box: it must be unlocked and its word shown. Here the word
        // is hidden, so "ny" is dropped and Båt stays; the next scenario shows the word first and
        // the same edit takes.
        QTest::newRow("unlock keeps hidden words hidden")
            << kWords << QStringList{u"focus 2"_s, u"unlock"_s, u"word 2 ny"_s}
            << QStringList{u"shown 2=false"_s, u"locked 2=false"_s, u"word 2=Båt"_s};
        QTest::newRow("shown again, a hidden word can be edited")
            << kWords << QStringList{u"focus 2"_s, u"unlock"_s, u"show 2"_s, u"word 2 ny"_s}
            << QStringList{u"shown 2=true"_s, u"word 2=ny"_s};
        QTest::newRow("save locks and keeps words as typed")
            << kWords << QStringList{u"unlock"_s, u"word 1 ␣katt␣␣"_s, u"save"_s}
            << QStringList{u"locked 1=true"_s, u"word 1=␣katt␣␣"_s};
        // The sheet keeps the outer spaces after a save, as the scenario above shows; they are
        // lost on the way through the file.
        QTest::newRow("saved spaces are gone after the next start")
            << kWords << QStringList{u"unlock"_s, u"word 1 ␣katt␣␣"_s, u"save"_s, u"reload"_s}
            << QStringList{u"word 1=katt"_s, u"word 5=-"_s};
        // The row is saved as an empty entry and not left out, or it would come back as "-".
        QTest::newRow("emptied word reads back empty")
            << kWords << QStringList{u"unlock"_s, u"word 1"_s, u"save"_s, u"reload"_s}
            << QStringList{u"word 1="_s};
    }
    void scenarios() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        QVERIFY(load(file));
        // Compared with an empty text rather than tested for being empty, so that a failure prints
        // the step and its problem.
        QCOMPARE(run(steps), QString());
        for (const QString& expectation : expected) {
            const qsizetype equals = expectation.indexOf(u'=');
            // Refuses an expectation without "=" (-1) or without a field name (0) before first()
            // cuts at that place.
            QVERIFY2(equals > 0, qPrintable(expectation));
            const std::optional<QString> value = fieldValue(sheet_, expectation.first(equals));
            QVERIFY2(value.has_value(), qPrintable(u"no such field: "_s + expectation));
            // Compared as written, spaces marked, so that a failure shows them.
            QCOMPARE(expectation.first(equals + 1) + markSpaces(*value), expectation);
        }
    }

    void showAgainReportsItsStepsInOrder() {
        QVERIFY(load(kWords));
        QCOMPARE(run({u"focus 1"_s, u"type 1 hus"_s, u"check 1"_s}), QString());
        changes_.clear();
        QCOMPARE(run({u"show 1"_s}), QString());
        // The answer and mark go before the word is shown. "wrong" has no row number, being a
        // counter; it is there because the row had a mark.
        QCOMPARE(changes_, (QStringList{u"answer 1"_s, u"mark 1"_s, u"wrong"_s, u"shown 1"_s}));
    }

    void startOverResetsTheCountersLast() {
        QVERIFY(load(kWords));
        QCOMPARE(run({u"focus 2"_s, u"type 2 båt"_s, u"check 2"_s, u"type 3 öga"_s, u"check 3"_s,
                      u"unlock"_s}),
                 QString());
        QCOMPARE(sheet_.errorCount(), u"1"_s);
        QCOMPARE(sheet_.correctCount(), u"1"_s);
        changes_.clear();
        QCOMPARE(run({u"startover"_s}), QString());
        // Clearing a mark counts an error here too, so wrong goes from 1 to 2 for row 2 and to 3
        // for row 3. That is why the counters must be reset last: reset first, wrong would end at
        // 2. Row 3 was never focused, so its word was not hidden and no "shown 3" is listed.
        QStringList expected{u"shown 2"_s, u"answer 2"_s, u"answer 3"_s,  u"mark 2"_s,   u"wrong"_s,
                             u"mark 3"_s,  u"wrong"_s,    u"enabled 2"_s, u"enabled 3"_s};
        // "unlock" opened all the rows, so each of them reports being locked again.
        for (int k = 1; k <= PracticeSheet::kRowCount; ++k) {
            expected << u"locked "_s + QString::number(k);
        }
        expected << u"wrong"_s << u"right"_s;
        QCOMPARE(changes_, expected);
        QCOMPARE(sheet_.errorCount(), u"0"_s);
        QCOMPARE(sheet_.correctCount(), u"0"_s);
    }

    void savesEveryRowInOrder() {
        QVERIFY(load(QByteArray()));
        QCOMPARE(run({u"unlock"_s, u"word 2 båt"_s}), QString());
        QVERIFY(sheet_.SaveWords(path_).empty());
        // Compared byte for byte: the section line, CRLF line ends, å as the single byte E5, and
        // the dash of an untouched row written out like a word.
        QByteArray expected = "[Ord]\r\n1=-\r\n2=b\xE5t\r\n";
        for (int k = 3; k <= 20; ++k) {
            expected += QByteArray::number(k) + "=-\r\n";
        }
        QCOMPARE(testfiles::read(path_), expected);
    }

    void failedSaveKeepsTheWordsUnlocked() {
        QVERIFY(load(kWords));
        // Three words that cannot be stored: a line break, which would split the entry, and
        // letters that Windows-1252 lacks. In row 4 z and a combining accent make one letter,
        // reported as the composed U+017A, and ł, typed twice, is reported once.
        QCOMPARE(
            run({u"unlock"_s, u"word 2 två\nrader"_s, u"word 3 Ωmega"_s, u"word 4 łodz\u0301ł"_s}),
            QString());
        const std::vector<FailedSave> failed = sheet_.SaveWords(path_);
        // Each with every character the list cannot hold, once, composed.
        using profile::WriteStatus;
        QCOMPARE(failed,
                 (std::vector<FailedSave>{
                     {2, WriteStatus::ValueNotStorable, 0, {}, {}, {u"\n"_s}},
                     {3, WriteStatus::ValueNotStorable, 0, {}, {}, {u"Ω"_s}},
                     {4, WriteStatus::ValueNotStorable, 0, {}, {}, {u"ł"_s, u"\u017A"_s}}}));
        // One failed row keeps all of them unlocked, also those that were stored, so that the
        // words can be corrected and saved again.
        for (int k = 1; k <= PracticeSheet::kRowCount; ++k) {
            QVERIFY(!sheet_.Row(k).wordLocked);
        }
        QCOMPARE(sheet_.Row(2).word, u"två\nrader"_s);
        // The rows that could be stored were.
        QCOMPARE(Modtext::ReadWordEntry(u"Ord"_s, u"20"_s, u"saknas"_s, path_), u"-"_s);
        // The loaded file had no row 20, so the dash found there shows that saving went on past
        // the rows that failed. Row 2 keeps its old entry in the file while the sheet holds the
        // new text.
        QCOMPARE(Modtext::ReadWordEntry(u"Ord"_s, u"2"_s, u"saknas"_s, path_), u"Båt"_s);
    }

    void saveIntoAFolderThatCannotBeWritten() {
        QTemporaryDir closed;
        // Reading and entering stay allowed, also for users who do not own the folder; just
        // writing is taken away.
        QVERIFY(QFile::setPermissions(closed.path(), QFile::ReadOwner | QFile::ExeOwner |
                                                         QFile::ReadOther | QFile::ExeOther));
        QVERIFY(load(kWords));
        std::vector<FailedSave> failed;
        {
            // The block ends this object's life right after the save, so the comparisons and the
            // change of permissions below run without it.
            const testfiles::Unprivileged nobody;
            failed = sheet_.SaveWords(closed.filePath(u"Ord.txt"_s));
        }
        QCOMPARE(failed.size(), std::size_t{20});
        // Told at once that the folder may not be written, naming it.
        QCOMPARE(
            failed.front(),
            (FailedSave{1, profile::WriteStatus::NoPermission, EACCES, closed.path(), {}, {}}));
        QVERIFY(sheet_.Row(1).wordLocked); // it was locked and stays so
        QVERIFY(QFile::setPermissions(closed.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void rowsOutOfRangeAreIgnored() {
        QVERIFY(load(kWords));
        // The first numbers outside 1 to 20 at both ends, and a negative one. A call that had an
        // effect would show as a reported change.
        for (const int k : {0, 21, -1}) {
            sheet_.FocusAnswer(k);
            sheet_.EditAnswer(k, u"x"_s);
            sheet_.CheckRow(k);
            sheet_.ShowAgain(k);
            sheet_.EditWord(k, u"x"_s);
        }
        QVERIFY(changes_.isEmpty());
    }
};

// Makes a main() with a QCoreApplication, so the test needs no display. The include after it is
// needed because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPracticeSheet)
#include "tst_practicesheet.moc"
