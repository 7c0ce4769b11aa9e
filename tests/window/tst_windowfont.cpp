#include "window/windowfont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

using namespace Qt::StringLiterals;

// The window's family is chosen once for the whole run, so this suite is a machine that has
// an "MS Sans Serif" from its start; tst_frmstava checks one without it.
class TestWindowFont : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void realMsSansSerifIsUsed() {
        QVERIFY(QFontDatabase::addApplicationFont(
                    QStringLiteral(STAVLUNDA_FIXTURES "/ms-sans-serif.bdf")) >= 0);
        const QFont font = windowFont();
        QCOMPARE(QFontInfo(font).family(), u"MS Sans Serif"_s);
        QCOMPARE(font.pointSizeF(), 8.25);
        QCOMPARE(font.styleStrategy(), QFont::PreferNoShaping);
    }

    void isTheApplicationsFont() {
        setUpWindowFont();
        QCOMPARE(QApplication::font(), windowFont());
    }
};

QTEST_MAIN(TestWindowFont)
#include "tst_windowfont.moc"
