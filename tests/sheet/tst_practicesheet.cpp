#include "common/files.h"
#include "sheet/practicesheet.h"
#include "wordlist/modtext.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kWords = "[Ord]\r\n1=hus\r\n2=B\xE5t\r\n3=\xF6ga\r\n4=\r\n"; // Windows-1252

QString fieldName(SheetField field) {
    switch (field) {
    case SheetField::Word:
        return u"word"_s;
    case SheetField::WordShown:
        return u"shown"_s;
    case SheetField::WordLocked:
        return u"locked"_s;
    case SheetField::Answer:
        return u"answer"_s;
    case SheetField::CheckEnabled:
        return u"enabled"_s;
    case SheetField::Mark:
        return u"mark"_s;
    case SheetField::CorrectCount:
        return u"right"_s;
    case SheetField::ErrorCount:
        return u"wrong"_s;
    }
    return {};
}

QString boolText(bool value) {
    return value ? u"true"_s : u"false"_s;
}

// "name k" or "name" for the counters, as the scenarios below write them.
QString fieldValue(const PracticeSheet& sheet, const QString& name, int k) {
    if (name == u"right") {
        return sheet.correctCount();
    }
    if (name == u"wrong") {
        return sheet.errorCount();
    }
    const PracticeRow& row = sheet.Row(k);
    if (name == u"word") {
        return row.word;
    }
    if (name == u"shown") {
        return boolText(row.wordShown);
    }
    if (name == u"locked") {
        return boolText(row.wordLocked);
    }
    if (name == u"answer") {
        return row.answer;
    }
    if (name == u"enabled") {
        return boolText(row.checkEnabled);
    }
    if (name == u"mark") {
        return row.mark;
    }
    return u"?"_s;
}

} // namespace

class TestPracticeSheet : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString path_;
    PracticeSheet sheet_;
    QStringList changes_;

    // One step: "focus 3", "type 3 text", "check 3", "show 3", "startover", "unlock",
    // "save", "word 3 text", "right text", "wrong text". Text runs to the end of the step.
    void run(const QString& step) {
        const QStringList parts = step.split(u' ');
        const QString& op = parts[0];
        const int k = parts.size() > 1 ? parts[1].toInt() : 0;
        const QString text = parts.size() > 2 ? parts.mid(2).join(u' ') : QString();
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
            QCOMPARE(sheet_.SaveWords(path_).size(), std::size_t{0});
        } else if (op == u"reload") {
            sheet_ = PracticeSheet();
            sheet_.LoadWords(path_);
        } else if (op == u"word") {
            sheet_.EditWord(k, text);
        } else if (op == u"right") {
            sheet_.EditCorrectCount(parts.mid(1).join(u' '));
        } else if (op == u"wrong") {
            sheet_.EditErrorCount(parts.mid(1).join(u' '));
        } else {
            QFAIL(qPrintable(u"unknown step "_s + step));
        }
    }

    void load(const QByteArray& file) {
        QFile::remove(path_);
        if (!file.isNull()) {
            QVERIFY(testfiles::write(path_, file));
        }
        sheet_ = PracticeSheet();
        sheet_.LoadWords(path_);
        changes_.clear();
        sheet_.SetChangeCallback([this](int k, SheetField field) {
            changes_ << (k == 0 ? fieldName(field) : fieldName(field) + u' ' + QString::number(k));
        });
    }

private Q_SLOTS:
    void init() { path_ = dir_.filePath(u"Ord.txt"_s); }

    void startsAsLoaded() {
        load(kWords);
        QCOMPARE(sheet_.Row(1).word, u"hus"_s);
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
            << kWords << QStringList{u"type 1 hus "_s, u"check 1"_s}
            << QStringList{u"mark 1=FEL"_s};
        QTest::newRow("no file: every word is a dash")
            << QByteArray() << QStringList{u"type 7 -"_s, u"check 7"_s}
            << QStringList{u"word 7=-"_s, u"mark 7=RÄTT"_s, u"right=1"_s};
        QTest::newRow("typed and deleted: Rätta stays enabled")
            << kWords << QStringList{u"type 1 h"_s, u"type 1"_s, u"check 1"_s}
            << QStringList{u"enabled 1=true"_s, u"answer 1="_s, u"mark 1=FEL"_s, u"wrong=1"_s};
        QTest::newRow("empty answer to empty word is right")
            << kWords << QStringList{u"type 4 x"_s, u"type 4"_s, u"check 4"_s}
            << QStringList{u"mark 4=RÄTT"_s, u"right=1"_s};
        QTest::newRow("show again after right")
            << kWords << QStringList{u"focus 1"_s, u"type 1 hus"_s, u"check 1"_s, u"show 1"_s}
            << QStringList{u"mark 1="_s, u"answer 1="_s, u"shown 1=true"_s,
                           u"right=1"_s, u"wrong=1"_s,   u"enabled 1=true"_s};
        QTest::newRow("show again on a row without mark counts nothing")
            << kWords << QStringList{u"focus 2"_s, u"show 2"_s}
            << QStringList{u"wrong=0"_s, u"shown 2=true"_s, u"enabled 2=false"_s};
        QTest::newRow("wrong, then corrected")
            << kWords << QStringList{u"type 1 hu"_s, u"check 1"_s, u"type 1 hus"_s, u"check 1"_s}
            << QStringList{u"mark 1=RÄTT"_s, u"right=1"_s, u"wrong=1"_s};
        QTest::newRow("checking twice counts once")
            << kWords << QStringList{u"type 1 hus"_s, u"check 1"_s, u"check 1"_s}
            << QStringList{u"right=1"_s, u"wrong=0"_s};
        QTest::newRow("start over after activity")
            << kWords
            << QStringList{u"focus 1"_s, u"type 1 hus"_s, u"check 1"_s,     u"type 2 x"_s,
                           u"check 2"_s, u"unlock"_s,     u"word 3 nytt"_s, u"startover"_s}
            << QStringList{u"right=0"_s,         u"wrong=0"_s,         u"mark 1="_s,
                           u"mark 2="_s,         u"answer 1="_s,       u"answer 2="_s,
                           u"enabled 1=false"_s, u"enabled 2=false"_s, u"shown 1=true"_s,
                           u"locked 3=true"_s,   u"word 3=nytt"_s,     u"word 1=hus"_s};
        QTest::newRow("typed counter")
            << kWords << QStringList{u"right 7"_s, u"type 1 hus"_s, u"check 1"_s}
            << QStringList{u"right=8"_s};
        QTest::newRow("counter that is not a number")
            << kWords << QStringList{u"wrong många"_s, u"type 1 x"_s, u"check 1"_s}
            << QStringList{u"wrong=1"_s};
        QTest::newRow("word box ignored while locked")
            << kWords << QStringList{u"word 1 katt"_s} << QStringList{u"word 1=hus"_s};
        QTest::newRow("edited word is what is compared")
            << kWords << QStringList{u"unlock"_s, u"word 1 katt"_s, u"type 1 katt"_s, u"check 1"_s}
            << QStringList{u"word 1=katt"_s, u"mark 1=RÄTT"_s, u"locked 1=false"_s};
        QTest::newRow("unlock keeps hidden words hidden")
            << kWords << QStringList{u"focus 2"_s, u"unlock"_s, u"word 2 ny"_s}
            << QStringList{u"shown 2=false"_s, u"locked 2=false"_s, u"word 2=Båt"_s};
        QTest::newRow("shown again, a hidden word can be edited")
            << kWords << QStringList{u"focus 2"_s, u"unlock"_s, u"show 2"_s, u"word 2 ny"_s}
            << QStringList{u"shown 2=true"_s, u"word 2=ny"_s};
        QTest::newRow("save locks and keeps words as typed")
            << kWords << QStringList{u"unlock"_s, u"word 1  katt  "_s, u"save"_s}
            << QStringList{u"locked 1=true"_s, u"word 1= katt  "_s};
        QTest::newRow("saved spaces are gone after the next start")
            << kWords << QStringList{u"unlock"_s, u"word 1  katt  "_s, u"save"_s, u"reload"_s}
            << QStringList{u"word 1=katt"_s, u"word 5=-"_s};
        QTest::newRow("emptied word reads back empty")
            << kWords << QStringList{u"unlock"_s, u"word 1"_s, u"save"_s, u"reload"_s}
            << QStringList{u"word 1="_s};
    }
    void scenarios() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        load(file);
        for (const QString& step : steps) {
            run(step);
        }
        for (const QString& expectation : expected) {
            const qsizetype equals = expectation.indexOf(u'=');
            const QStringList field = expectation.first(equals).split(u' ');
            const int k = field.size() > 1 ? field[1].toInt() : 0;
            QCOMPARE(fieldValue(sheet_, field[0], k), expectation.sliced(equals + 1));
        }
    }

    void showAgainReportsItsStepsInOrder() {
        load(kWords);
        run(u"focus 1"_s);
        run(u"type 1 hus"_s);
        run(u"check 1"_s);
        changes_.clear();
        run(u"show 1"_s);
        QCOMPARE(changes_, (QStringList{u"answer 1"_s, u"mark 1"_s, u"wrong"_s, u"shown 1"_s}));
    }

    void startOverResetsTheCountersLast() {
        load(kWords);
        for (const QString& step : {u"focus 2"_s, u"type 2 båt"_s, u"check 2"_s, u"type 3 öga"_s,
                                    u"check 3"_s, u"unlock"_s}) {
            run(step);
        }
        QCOMPARE(sheet_.errorCount(), u"1"_s);
        QCOMPARE(sheet_.correctCount(), u"1"_s);
        changes_.clear();
        run(u"startover"_s);
        QStringList expected{u"shown 2"_s, u"answer 2"_s, u"answer 3"_s,  u"mark 2"_s,   u"wrong"_s,
                             u"mark 3"_s,  u"wrong"_s,    u"enabled 2"_s, u"enabled 3"_s};
        for (int k = 1; k <= PracticeSheet::kRowCount; ++k) {
            expected << u"locked "_s + QString::number(k);
        }
        expected << u"wrong"_s << u"right"_s;
        QCOMPARE(changes_, expected);
        QCOMPARE(sheet_.errorCount(), u"0"_s);
        QCOMPARE(sheet_.correctCount(), u"0"_s);
    }

    void savesEveryRowInOrder() {
        load(QByteArray());
        run(u"unlock"_s);
        run(u"word 2 båt"_s);
        QVERIFY(sheet_.SaveWords(path_).empty());
        QByteArray expected = "[Ord]\r\n1=-\r\n2=b\xE5t\r\n";
        for (int k = 3; k <= 20; ++k) {
            expected += QByteArray::number(k) + "=-\r\n";
        }
        QCOMPARE(testfiles::read(path_), expected);
    }

    void failedSaveKeepsTheWordsUnlocked() {
        load(kWords);
        run(u"unlock"_s);
        run(u"word 2 två\nrader"_s);
        run(u"word 3 Ωmega"_s);
        const std::vector<FailedSave> failed = sheet_.SaveWords(path_);
        QCOMPARE(failed, (std::vector<FailedSave>{{2, profile::WriteStatus::ValueNotStorable},
                                                  {3, profile::WriteStatus::ValueNotStorable}}));
        for (int k = 1; k <= PracticeSheet::kRowCount; ++k) {
            QVERIFY(!sheet_.Row(k).wordLocked);
        }
        QCOMPARE(sheet_.Row(2).word, u"två\nrader"_s);
        // The rows that could be stored were.
        QCOMPARE(Modtext::ReadWordEntry(u"Ord"_s, u"20"_s, u"saknas"_s, path_), u"-"_s);
        QCOMPARE(Modtext::ReadWordEntry(u"Ord"_s, u"2"_s, u"saknas"_s, path_), u"Båt"_s);
    }

    void saveIntoAFolderThatCannotBeWritten() {
        QTemporaryDir closed;
        QVERIFY(QFile::setPermissions(closed.path(), QFile::ReadOwner | QFile::ExeOwner |
                                                         QFile::ReadOther | QFile::ExeOther));
        load(kWords);
        std::vector<FailedSave> failed;
        {
            const testfiles::Unprivileged nobody;
            failed = sheet_.SaveWords(closed.filePath(u"Ord.txt"_s));
        }
        QCOMPARE(failed.size(), std::size_t{20});
        QCOMPARE(failed.front(), (FailedSave{1, profile::WriteStatus::CannotWrite}));
        QVERIFY(sheet_.Row(1).wordLocked); // it was locked and stays so
        QVERIFY(QFile::setPermissions(closed.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void rowsOutOfRangeAreIgnored() {
        load(kWords);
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

QTEST_GUILESS_MAIN(TestPracticeSheet)
#include "tst_practicesheet.moc"
