// The message after a save that could not store every word: which rows were stored, which
// were not, and why.

#include "window/savereport.h"
#include "windowtest.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

using namespace Qt::StringLiterals;
using windowtest::click;
using windowtest::type;

// Lets a vector of FailedSave be a column of test data, since addColumn and QFETCH need a type
// that Qt's meta-type system knows. It stands outside the namespaces and ahead of the first use.
Q_DECLARE_METATYPE(std::vector<FailedSave>)

namespace {

constexpr auto kNotStorable = profile::WriteStatus::ValueNotStorable;
constexpr auto kNoPermission = profile::WriteStatus::NoPermission;

// One failure for each row number, in the order given, all with the same reason, error and file.
// The last two fields stay empty, so rows({2}, kNotStorable) is a single failure with error 0 and
// no file, and the expected message then has neither a "felkod" nor a path beside the reason.
std::vector<FailedSave> rows(std::initializer_list<int> numbers, profile::WriteStatus reason,
                             int error = 0, const QString& file = {}) {
    std::vector<FailedSave> failed;
    for (const int k : numbers) {
        failed.push_back({k, reason, error, file, {}, {}});
    }
    return failed;
}

// The failure of a whole save. Row k lands at index k - 1, which the tests below count on when
// they change failed[0] for row 1 or erase begin() + 19 for row 20.
std::vector<FailedSave> allRows(profile::WriteStatus reason, int error = 0,
                                const QString& file = {}) {
    std::vector<FailedSave> failed;
    // The expected messages count 20 rows. Were one left out here, the message would report that
    // row as saved instead of saying that none were.
    for (int k = 1; k <= 20; ++k) {
        failed.push_back({k, reason, error, file, {}, {}});
    }
    return failed;
}

// Every row refused for the same characters.
std::vector<FailedSave> unstorable(const QStringList& characters) {
    // The error stays 0 and the file empty, so what these rows test is only how the characters are
    // put into words.
    std::vector<FailedSave> failed = allRows(kNotStorable);
    for (FailedSave& failure : failed) {
        failure.characters = characters;
    }
    return failed;
}

} // namespace

// The two data-driven tests hand lists of failures straight to saveFailureMessage and need no
// window: message() checks how rows are grouped and reasons() how each cause is worded. The last
// test reaches the same message through a real save.
class TestSaveReport : public QObject {
    Q_OBJECT

    windowtest::Window window_;

private Q_SLOTS:
    // Qt Test runs this after every data row and also after a check that failed and returned
    // early, so no window is left open for the next test. It therefore also runs where no window
    // was started.
    void cleanup() { window_.stop(); }

    void message_data() {
        QTest::addColumn<std::vector<FailedSave>>("failed");
        QTest::addColumn<QString>("message");
        const QString notStorable = u"ordet innehåller ett tecken som ordlistan inte kan lagra"_s;
        const QString cannotWrite =
            u"du får inte skriva i ordlistan eller i mappen där den ligger"_s;
        // A single row takes the singular "Ordet". The saved rows are what is left of 1 to 20: row
        // 1 stands alone, and 3 to 20 become one range.
        QTest::newRow("one row") << rows({2}, kNotStorable)
                                 << u"Ordet på rad 2 kunde inte sparas.\n\n"
                                    "Rad 2: "_s +
                                        notStorable +
                                        u".\n\n"
                                        "Orden på rad 1 och 3–20 sparades.\n\n"
                                        "Ordlistan: /skola/Ord.txt"_s;
        QTest::newRow("two rows, two reasons") <<
            [] {
                std::vector<FailedSave> failed = rows({5}, kNoPermission);
                // Put in front of row 5, so that the failures stay in rising row order. The rows
                // saved are then 1, 3, 4 and 6–20: the neighbours 3 and 4 are listed singly, the
                // longer run as a range.
                failed.insert(failed.begin(), {2, kNotStorable, 0, {}, {}, {}});
                return failed;
            }()
                                               << u"Orden på rad 2 och 5 kunde inte sparas.\n\n"
                                                  "Rad 2: "_s +
                                                      notStorable + u".\nRad 5: "_s + cannotWrite +
                                                      u".\n\n"
                                                      "Orden på rad 1, 3, 4 och 6–20 sparades.\n\n"
                                                      "Ordlistan: /skola/Ord.txt"_s;
        QTest::newRow("all but one") <<
            [] {
                std::vector<FailedSave> failed = allRows(kNotStorable);
                // Index 19 is row 20, which leaves it as the one saved row and turns the closing
                // sentence to the singular.
                failed.erase(failed.begin() + 19);
                return failed;
            }()
                                     << u"Orden på rad 1–19 kunde inte sparas.\n\n"
                                        "Rad 1–19: "_s +
                                            notStorable +
                                            u".\n\n"
                                            "Ordet på rad 20 sparades.\n\n"
                                            "Ordlistan: /skola/Ord.txt"_s;
        // With every row failing for one reason, the reason joins the first sentence and no row
        // numbers are given.
        QTest::newRow("none, one reason") << allRows(kNoPermission)
                                          << u"Inget av orden kunde sparas: "_s + cannotWrite +
                                                 u".\n\n"
                                                 "Orden är fortfarande osparade.\n\n"
                                                 "Ordlistan: /skola/Ord.txt"_s;
        QTest::newRow("none, two reasons") <<
            [] {
                std::vector<FailedSave> failed = allRows(kNoPermission);
                // One differing row is enough to bring back a line for each reason, here row 1
                // against rows 2–20.
                failed[0].reason = kNotStorable;
                return failed;
            }()
                                           << u"Inget av orden kunde sparas.\n\n"
                                              "Rad 1: "_s +
                                                  notStorable + u".\nRad 2–20: "_s + cannotWrite +
                                                  u".\n\n"
                                                  "Orden är fortfarande osparade.\n\n"
                                                  "Ordlistan: /skola/Ord.txt"_s;
    }
    void message() {
        QFETCH(std::vector<FailedSave>, failed);
        QFETCH(QString, message);
        QCOMPARE(saveFailureMessage(failed, u"/skola/Ord.txt"_s), message);
    }

    // Each reason a whole save can fail for, in words a teacher can act on: the file it is
    // about where that is not the list itself, and the system's code for whoever supports
    // the school.
    void reasons_data() {
        using profile::WriteStatus;
        QTest::addColumn<std::vector<FailedSave>>("failed");
        QTest::addColumn<QString>("reason");
        const QString list = u"/skola/Ord.txt"_s;
        QTest::newRow("read-only list")
            << allRows(WriteStatus::NoPermission, EACCES, list)
            << u"du får inte skriva i ordlistan eller i mappen där den ligger; felkod EACCES "
               "(Permission denied)"_s;
        // The file is the folder and not the list, so its path appears in brackets. In the row
        // above the file equals the list's path and is left out.
        QTest::newRow("folder closed")
            << allRows(WriteStatus::NoPermission, EACCES, u"/skola"_s)
            << u"du får inte skriva i ordlistan eller i mappen där den ligger (/skola); felkod "
               "EACCES (Permission denied)"_s;
        QTest::newRow("disk full") << allRows(WriteStatus::DiskFull, ENOSPC, list)
                                   << u"disken är full, eller ordlistan får inte bli större; "
                                      "felkod ENOSPC (No space left on device)"_s;
        // The status chooses the sentence and the error only adds the code: EFBIG comes here with
        // DiskFull, and further down with TooLarge, under different sentences.
        QTest::newRow("file-size limit") << allRows(WriteStatus::DiskFull, EFBIG, list)
                                         << u"disken är full, eller ordlistan får inte bli "
                                            "större; felkod EFBIG (File too large)"_s;
        // An error of 0 means there is no system code to show, so the "felkod" part is left out.
        QTest::newRow("share silent") << allRows(WriteStatus::TimedOut, 0, list)
                                      << u"servern där ordlistan ligger svarade inte i tid"_s;
        QTest::newRow("another save")
            << allRows(WriteStatus::ListBusy, 0, u"/skola/Ord.txt.lock"_s)
            << u"en annan dator eller användare håller på att spara ordlistan "
               "(/skola/Ord.txt.lock)"_s;
        // ListBusy has three wordings: a detail names the computer that is saving, an empty one
        // gives the general sentence above, and EPERM in the next row tells of a lock left behind.
        QTest::newRow("another computer's save") << [] {
            std::vector<FailedSave> failed =
                allRows(WriteStatus::ListBusy, 0, u"/skola/Ord.txt.lock"_s);
            for (FailedSave& failure : failed) {
                failure.detail = u"sal-3-dator-7"_s;
            }
            return failed;
        }() << u"datorn sal-3-dator-7 håller på att spara ordlistan (/skola/Ord.txt.lock)"_s;
        QTest::newRow("another user's lock")
            << allRows(WriteStatus::ListBusy, EPERM, u"/skola/Ord.txt.lock"_s)
            << u"en annan användare har lämnat kvar ett lås på ordlistan, som bara den "
               "användaren kan ta bort (/skola/Ord.txt.lock); felkod EPERM (Operation not "
               "permitted)"_s;
        QTest::newRow("lock not a file")
            << allRows(WriteStatus::LockNotAFile, 0, u"/skola/Ord.txt.lock"_s)
            << u"ordlistans låsfil är ingen vanlig fil (/skola/Ord.txt.lock)"_s;
        QTest::newRow("not a file")
            << allRows(WriteStatus::NotAFile, 0, list) << u"ordlistan är ingen vanlig fil"_s;
        QTest::newRow("untrusted link")
            << allRows(WriteStatus::UntrustedLink, 0, list)
            << u"ordlistan är en länk som en annan användare kan ha lagt dit, och den följs "
               "inte"_s;
        QTest::newRow("missing behind link")
            << allRows(WriteStatus::MissingBehindLink, ENOENT, u"/server/borta/Ord.txt"_s)
            << u"ordlistan är en länk till en mapp som inte finns (/server/borta/Ord.txt); "
               "felkod ENOENT (No such file or directory)"_s;
        QTest::newRow("too large") << allRows(WriteStatus::TooLarge, EFBIG, list)
                                   << u"ordlistan är för stor för att vara en ordlista; felkod "
                                      "EFBIG (File too large)"_s;
        // One character gives the singular "ett tecken", two or more the plural "tecken".
        QTest::newRow("a letter beyond the list's encoding")
            << unstorable({u"ł"_s})
            << u"ordet innehåller ett tecken som ordlistan inte kan lagra: ”ł”"_s;
        QTest::newRow("two letters")
            << unstorable({u"ł"_s, u"ź"_s})
            << u"ordet innehåller tecken som ordlistan inte kan lagra: ”ł” och ”ź”"_s;
        // A line break would be invisible between quotation marks, so it is named in words and
        // without them.
        QTest::newRow("three, a line break among them")
            << unstorable({u"ł"_s, u"\n"_s, u"ź"_s})
            << u"ordet innehåller tecken som ordlistan inte kan lagra: ”ł”, en radbrytning och "
               "”ź”"_s;
        // The accent is shown on a dotted circle, U+25CC, as it has no letter of its own to sit
        // on.
        QTest::newRow("a combining mark on no letter")
            << unstorable({u"\u0301"_s})
            << u"ordet innehåller ett tecken som ordlistan inte kan lagra: ”\u25CC\u0301”"_s;
        QTest::newRow("a line break")
            << unstorable({u"\n"_s})
            << u"ordet innehåller ett tecken som ordlistan inte kan lagra: en radbrytning"_s;
        QTest::newRow("I/O error") << allRows(WriteStatus::CannotWrite, EIO, list)
                                   << u"ett fel i systemet hindrade att ordlistan skrevs; "
                                      "felkod EIO (Input/output error)"_s;
    }
    void reasons() {
        QFETCH(std::vector<FailedSave>, failed);
        QFETCH(QString, reason);
        // The fixed text round the reason is the same for all rows, as each of them fails all 20
        // words for one cause.
        QCOMPARE(saveFailureMessage(failed, u"/skola/Ord.txt"_s),
                 u"Inget av orden kunde sparas: "_s + reason +
                     u".\n\nOrden är fortfarande osparade.\n\nOrdlistan: /skola/Ord.txt"_s);
    }

    // Through the window: a name that Windows-1252 cannot hold, the other nineteen saved.
    void partialSaveIsReported() {
        QVERIFY(window_.start());
        click(window_.button(u"Command23"_s));
        click(window_.box(2));
        // Selecting everything first makes the typed name replace the word in the box. Of its
        // letters Windows-1252 has ó but neither Ł nor ź, so the message must name exactly those
        // two.
        window_.box(2)->selectAll();
        type(window_.box(2), u"Łódź"_s);

        QString shown;
        // Set up before the click that saves, since a modal box can hold up that click until it is
        // closed. The text is copied before the box is accepted, and stays empty if no message box
        // appears, which fails the comparison below.
        const windowtest::ModalWatch watch([&shown](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                shown = box->text();
                box->accept();
            }
        });
        click(window_.button(u"Command24"_s));
        QCOMPARE(shown, u"Ordet på rad 2 kunde inte sparas.\n\n"
                        "Rad 2: ordet innehåller tecken som ordlistan inte kan lagra: ”Ł” och "
                        "”ź”.\n\n"
                        "Orden på rad 1 och 3–20 sparades.\n\n"
                        "Ordlistan: "_s +
                            window_.path());
        QVERIFY(!window_.box(1)->isReadOnly()); // the words stay open, to mend row 2
    }
};

// Supplies main() with the application object that the window test needs. The moc file is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSaveReport)
#include "tst_savereport.moc"
