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

Q_DECLARE_METATYPE(std::vector<FailedSave>)

namespace {

constexpr auto kNotStorable = profile::WriteStatus::ValueNotStorable;
constexpr auto kCannotWrite = profile::WriteStatus::CannotWrite;

std::vector<FailedSave> rows(std::initializer_list<int> numbers, profile::WriteStatus reason) {
    std::vector<FailedSave> failed;
    for (const int k : numbers) {
        failed.push_back({k, reason});
    }
    return failed;
}

std::vector<FailedSave> allRows(profile::WriteStatus reason) {
    std::vector<FailedSave> failed;
    for (int k = 1; k <= 20; ++k) {
        failed.push_back({k, reason});
    }
    return failed;
}

} // namespace

class TestSaveReport : public QObject {
    Q_OBJECT

    windowtest::Window window_;

private Q_SLOTS:
    void cleanup() { window_.stop(); }

    void message_data() {
        QTest::addColumn<std::vector<FailedSave>>("failed");
        QTest::addColumn<QString>("message");
        const QString notStorable = u"ordet innehåller ett tecken som ordlistan inte kan lagra"_s;
        const QString cannotWrite =
            u"ordlistan eller dess mapp får inte skrivas, eller disken är full"_s;
        QTest::newRow("one row") << rows({2}, kNotStorable)
                                 << u"Ordet på rad 2 kunde inte sparas.\n\n"
                                    "Rad 2: "_s +
                                        notStorable +
                                        u".\n\n"
                                        "Orden på rad 1 och 3–20 sparades.\n\n"
                                        "Ordlistan: /skola/Ord.txt"_s;
        QTest::newRow("two rows, two reasons") <<
            [] {
                std::vector<FailedSave> failed = rows({5}, kCannotWrite);
                failed.insert(failed.begin(), {2, kNotStorable});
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
                failed.erase(failed.begin() + 19);
                return failed;
            }()
                                     << u"Orden på rad 1–19 kunde inte sparas.\n\n"
                                        "Rad 1–19: "_s +
                                            notStorable +
                                            u".\n\n"
                                            "Ordet på rad 20 sparades.\n\n"
                                            "Ordlistan: /skola/Ord.txt"_s;
        QTest::newRow("none, one reason") << allRows(kCannotWrite)
                                          << u"Inget av orden kunde sparas: "_s + cannotWrite +
                                                 u".\n\n"
                                                 "Orden är fortfarande osparade.\n\n"
                                                 "Ordlistan: /skola/Ord.txt"_s;
        QTest::newRow("none, two reasons") <<
            [] {
                std::vector<FailedSave> failed = allRows(kCannotWrite);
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

    // Through the window: a name that Windows-1252 cannot hold, the other nineteen saved.
    void partialSaveIsReported() {
        QVERIFY(window_.start());
        click(window_.button(u"Command23"_s));
        click(window_.box(2));
        window_.box(2)->selectAll();
        type(window_.box(2), u"Łódź"_s);

        QString shown;
        QTimer::singleShot(0, this, [&shown] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->accept();
            }
        });
        click(window_.button(u"Command24"_s));
        QCOMPARE(shown, u"Ordet på rad 2 kunde inte sparas.\n\n"
                        "Rad 2: ordet innehåller ett tecken som ordlistan inte kan lagra.\n\n"
                        "Orden på rad 1 och 3–20 sparades.\n\n"
                        "Ordlistan: "_s +
                            window_.path());
        QVERIFY(!window_.box(1)->isReadOnly()); // the words stay open, to mend row 2
    }
};

QTEST_MAIN(TestSaveReport)
#include "tst_savereport.moc"
