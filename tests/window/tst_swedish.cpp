#include "window/frmstava.h"
#include "window/swedish.h"
#include "windowtest.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QStringList menuTexts(QLineEdit& box) {
    const std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            texts << action->text().section(u'\t', 0, 0);
        }
    }
    return texts;
}

} // namespace

// Qt's own texts in the program's window, with an English locale: without the Swedish
// catalogue they would read "&Undo", "Cu&t" and so on.
class TestSwedish : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        installSwedishTranslations();
    }

    void contextMenuOfABox_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("texts");
        const QStringList editable{u"&Ångra"_s,      u"&Gör om"_s, u"Klipp &ut"_s,   u"&Kopiera"_s,
                                   u"Klistra &in"_s, u"Ta bort"_s, u"Markera alla"_s};
        QTest::newRow("answer box") << u"Text21"_s << editable;
        QTest::newRow("counter") << u"txtfel"_s << editable;
        QTest::newRow("word box, read-only")
            << u"Text1"_s << QStringList{u"&Kopiera"_s, u"Markera alla"_s};
    }
    void contextMenuOfABox() {
        QFETCH(QString, name);
        QFETCH(QStringList, texts);
        frmstava window(dir_.filePath(u"Ord.txt"_s));
        auto* box = window.findChild<QLineEdit*>(name);
        QVERIFY(box != nullptr);
        QCOMPARE(menuTexts(*box), texts);
    }

    // The failed save's message box has the one button "OK", which Swedish shares with
    // English. A folder in place of the word list makes every row fail.
    void failedSaveBoxButton() {
        frmstava window(dir_.path());
        auto* save = window.findChild<QPushButton*>(u"Command24"_s);
        QVERIFY(save != nullptr);
        QStringList buttons;
        const windowtest::ModalWatch watch([&buttons](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                for (const QAbstractButton* button : box->buttons()) {
                    buttons << button->text();
                }
                box->accept();
            }
        });
        save->click();
        QCOMPARE(buttons, QStringList{u"OK"_s});
    }
};

QTEST_MAIN(TestSwedish)
#include "tst_swedish.moc"
