#include "window/windowicon.h"

#include <QApplication>
#include <QImage>
#include <QTest>

// The window's icon, read with the PNG reader alone, is the one QIcon::addFile makes of the
// desktop's files.
class TestWindowIcon : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sameAsTheFiles_data() {
        QTest::addColumn<int>("size");
        for (const int size : {16, 32, 48, 64, 128}) {
            QTest::newRow(qPrintable(QString::number(size))) << size;
        }
    }
    void sameAsTheFiles() {
        QFETCH(int, size);
        const QIcon icon = loadWindowIcon();
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));
        QIcon expected;
        expected.addFile(
            QStringLiteral(STAVLUNDA_ICONS "/se.stavlunda.Stavlunda-%1.png").arg(size));
        QVERIFY(!expected.pixmap(size).isNull());
        QCOMPARE(icon.pixmap(size).toImage(), expected.pixmap(size).toImage());
    }
};

QTEST_MAIN(TestWindowIcon)
#include "tst_windowicon.moc"
