#include "window/swedish.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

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

class TestSwedish : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        InstallSwedishTranslations();
    }

    void contextMenuOfATextBox() {
        QLineEdit box(u"ord"_s);
        QCOMPARE(menuTexts(box),
                 (QStringList{u"&Ångra"_s, u"&Gör om"_s, u"Klipp &ut"_s, u"&Kopiera"_s,
                              u"Klistra &in"_s, u"Ta bort"_s, u"Markera alla"_s}));
        box.setReadOnly(true);
        QCOMPARE(menuTexts(box), (QStringList{u"&Kopiera"_s, u"Markera alla"_s}));
    }

    // The program's only message box, the failed save, has the one button "OK", which Swedish
    // shares with English.
    void messageBoxButton() {
        QMessageBox box(QMessageBox::Warning, u"Stavlunda"_s, u"text"_s, QMessageBox::Ok);
        QCOMPARE(box.buttons().size(), 1);
        QCOMPARE(box.buttons().front()->text().remove(u'&'), u"OK"_s);
    }
};

QTEST_MAIN(TestSwedish)
#include "tst_swedish.moc"
