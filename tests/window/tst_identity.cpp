// The names by which a dock matches the window to the program's desktop entry.

#include "window/identity.h"

#include <QFile>
#include <QGuiApplication>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A key of the entry's [Desktop Entry] group; Qt reads no desktop entries.
QString desktopEntryValue(const QString& path, const QString& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == u"[Desktop Entry]";
        } else if (inGroup && line.startsWith(key + u'=')) {
            return line.mid(key.size() + 1);
        }
    }
    return {};
}

} // namespace

class TestIdentity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matchesTheDesktopEntry() {
        SetDesktopIdentity();
        // Wayland's app_id is the desktop file name, which must name the entry.
        QCOMPARE(QGuiApplication::desktopFileName(), u"se.stavlunda.Stavlunda"_s);
        const QString entry = QStringLiteral(STAVLUNDA_PACKAGING "/") +
                              QGuiApplication::desktopFileName() + u".desktop"_s;
        QVERIFY2(QFile::exists(entry), qPrintable(entry));
        // X11's WM_CLASS is (executable name, application name); docks match the class, the
        // second, with the entry's StartupWMClass.
        QCOMPARE(QCoreApplication::applicationName(), u"Stavlunda"_s);
        QCOMPARE(desktopEntryValue(entry, u"StartupWMClass"_s),
                 QCoreApplication::applicationName());
    }
};

QTEST_MAIN(TestIdentity)
#include "tst_identity.moc"
