// What assistive technology learns from the window: the marks as a screen reader reads them,
// the events that tell it of a change, and how well the marks can be read on screen.

#include "windowtest.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <private/qguiapplication_p.h>
#include <vector>

using namespace Qt::StringLiterals;
using windowtest::click;
using windowtest::type;

namespace {

// An accessibility event as the platform bridge would have passed it on, with what the
// object's interface said at that moment.
struct Recorded {
    QAccessible::Event type;
    QObject* object;
    QString name;
    QString description;
};

std::vector<Recorded>& recording() {
    static std::vector<Recorded> events;
    return events;
}

void record(QAccessibleEvent* event) {
    QAccessibleInterface* iface = event->accessibleInterface();
    recording().push_back({event->type(), event->object(),
                           iface != nullptr ? iface->text(QAccessible::Name) : QString(),
                           iface != nullptr ? iface->text(QAccessible::Description) : QString()});
}

bool recorded(QAccessible::Event type, const QObject* object, const QString& name,
              const QString& description) {
    return std::ranges::any_of(recording(), [&](const Recorded& event) {
        return event.type == type && event.object == object && event.name == name &&
               event.description == description;
    });
}

// WCAG 2 relative luminance and contrast ratio; Qt has neither.
double luminance(const QColor& color) {
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette darkPalette() {
    QPalette dark(QColor(0x2d, 0x2d, 0x2d), QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x7f, 0x7f, 0x7f));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x7f, 0x7f, 0x7f));
    return dark;
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

    windowtest::Window window_;
    QPalette startPalette_;

    QLabel* markLabel(int k) { return window_.control<QLabel>(u"Label"_s + QString::number(k)); }

private Q_SLOTS:
    void initTestCase() {
        // The platform's bridge passes events on only while it is active, as when a screen
        // reader runs; here they go to the recording instead.
        QPlatformAccessibility* bridge =
            QGuiApplicationPrivate::platformIntegration()->accessibility();
        if (bridge == nullptr) {
            QSKIP("this platform has no accessibility");
        }
        QAccessible::installUpdateHandler(record);
        bridge->setActive(true);
        startPalette_ = QApplication::palette();
    }
    void cleanupTestCase() {
        if (QPlatformAccessibility* bridge =
                QGuiApplicationPrivate::platformIntegration()->accessibility()) {
            bridge->setActive(false);
        }
        QAccessible::installUpdateHandler(nullptr);
    }
    // First of all, while the program's interfaces have not been asked for yet: a screen
    // reader that runs before the window opens finds a frame with its title, which it reads
    // out, not a bare pane (Qt keeps the interface it first made for the window).
    void windowIsAFrameFromTheStart() {
        QVERIFY(window_.start());
        QAccessibleInterface* windowIface = QAccessible::queryAccessibleInterface(window_.get());
        QCOMPARE(windowIface->role(), QAccessible::Window);
        QCOMPARE(windowIface->text(QAccessible::Name), u"Stavlunda"_s);
    }

    void cleanup() {
        window_.stop();
        QApplication::setPalette(startPalette_);
        recording().clear();
    }

    // After each change of a mark a screen reader can read it with its row, is told of the
    // change, and, on the "Rätta" that has the focus, hears the new mark.
    void markReachesScreenReader_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("then"); // the button pressed after "Rätta", if any
        QTest::addColumn<QString>("mark");
        QTest::newRow("Rätta, right") << u"öga"_s << QString() << u"RÄTT"_s;
        QTest::newRow("Rätta, wrong") << u"Öga"_s << QString() << u"FEL"_s;
        QTest::newRow("Visa igen") << u"öga"_s << u"Cmdvisa3"_s << QString();
        QTest::newRow("Börja Om") << u"Öga"_s << u"Command22"_s << QString();
    }
    void markReachesScreenReader() {
        QFETCH(QString, answer);
        QFETCH(QString, then);
        QFETCH(QString, mark);
        QVERIFY(window_.start());
        QLabel* label = markLabel(3);
        QPushButton* check = window_.checkButton(3);
        click(window_.box(23));
        type(window_.box(23), answer);
        recording().clear();
        click(check);
        if (!then.isEmpty()) {
            recording().clear();
            click(window_.button(then));
        }
        QCOMPARE(label->text(), mark);

        const QString name = mark.isEmpty() ? u"Resultat, rad 3"_s : u"Resultat, rad 3: "_s + mark;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
        QVERIFY(iface != nullptr);
        QCOMPARE(iface->role(), QAccessible::StaticText);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QVERIFY2(recorded(QAccessible::NameChanged, label, name, QString()),
                 "the mark's change was not sent");

        // "Rätta", which has the focus after a check, carries the mark in its name: a screen
        // reader says a focused control's new name, and a braille display shows names, never
        // descriptions.
        QAccessibleInterface* checkIface = QAccessible::queryAccessibleInterface(check);
        const QString checkName = mark.isEmpty() ? u"Rätta, rad 3"_s : u"Rätta, rad 3: "_s + mark;
        QCOMPARE(checkIface->text(QAccessible::Name), checkName);
        QCOMPARE(checkIface->text(QAccessible::Description), QString());
        QVERIFY2(recorded(QAccessible::NameChanged, check, checkName, QString()),
                 "the check button's new name was not sent");

        // The other names stay, and the other rows are not touched.
        QCOMPARE(QAccessible::queryAccessibleInterface(window_.button(u"Cmdvisa3"_s))
                     ->text(QAccessible::Name),
                 u"Visa igen, rad 3"_s);
        QCOMPARE(QAccessible::queryAccessibleInterface(markLabel(2))->text(QAccessible::Name),
                 u"Resultat, rad 2"_s);
    }

    // What changes the whole sheet is told once, in words; a screen reader reads out the
    // window's title, which it finds only on a frame.
    void sheetWideChangesAreAnnounced_data() {
        QTest::addColumn<QStringList>("buttons"); // pressed in turn; the last one is told
        QTest::addColumn<QString>("said");
        QTest::newRow("Nya ord") << QStringList{u"Command23"_s} << u"Orden kan skrivas om nu."_s;
        QTest::newRow("Spara ord")
            << QStringList{u"Command23"_s, u"Command24"_s} << u"Orden är sparade."_s;
        QTest::newRow("Börja Om") << QStringList{u"Command22"_s} << u"Bladet är tömt:"_s;
    }
    void sheetWideChangesAreAnnounced() {
        QFETCH(QStringList, buttons);
        QFETCH(QString, said);
        QVERIFY(window_.start());
        QAccessibleInterface* windowIface = QAccessible::queryAccessibleInterface(window_.get());
        QCOMPARE(windowIface->role(), QAccessible::Window);
        QCOMPARE(windowIface->text(QAccessible::Name), u"Stavlunda"_s);
        for (const QString& button : buttons) {
            recording().clear();
            click(window_.button(button));
        }
        const auto announcements = std::ranges::count_if(recording(), [](const Recorded& event) {
            return event.type == QAccessible::ObjectShow && event.object != nullptr &&
                   QAccessible::queryAccessibleInterface(event.object)->role() ==
                       QAccessible::Notification;
        });
        QCOMPARE(announcements, 1);
        QVERIFY2(std::ranges::any_of(recording(),
                                     [&said](const Recorded& event) {
                                         return event.type == QAccessible::ObjectShow &&
                                                event.name.startsWith(said);
                                     }),
                 qPrintable(said));
    }

    // The marks stay disabled and grey, in a grey that can be read on their pale yellow
    // whatever the palette, also when it changes while the window is open.
    void marksCanBeRead_data() {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<bool>("changedWhileOpen");
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create(u"Fusion"_s));
        QTest::newRow("light") << fusion->standardPalette() << false;
        QTest::newRow("dark") << darkPalette() << false;
        QTest::newRow("dark, switched to") << darkPalette() << true;
        if (const std::unique_ptr<QStyle> adwaitaDark(QStyleFactory::create(u"Adwaita-Dark"_s));
            adwaitaDark) {
            QTest::newRow("Adwaita-Dark") << adwaitaDark->standardPalette() << false;
        }
    }
    void marksCanBeRead() {
        QFETCH(QPalette, palette);
        QFETCH(bool, changedWhileOpen);
        if (!changedWhileOpen) {
            QApplication::setPalette(palette);
        }
        QVERIFY(window_.start());
        if (changedWhileOpen) {
            QApplication::setPalette(palette);
        }
        for (int k = 1; k <= 20; ++k) {
            const QLabel* label = markLabel(k);
            QVERIFY(!label->isEnabled());
            const QColor text = label->palette().color(QPalette::Disabled, label->foregroundRole());
            const QColor background =
                label->palette().color(QPalette::Disabled, label->backgroundRole());
            QCOMPARE(background, QColor(0xff, 0xff, 0xc0));
            QVERIFY2(text.red() == text.green() && text.green() == text.blue(),
                     qPrintable(text.name()));
            const double ratio = contrast(text, background);
            QVERIFY2(
                ratio >= 4.5,
                qPrintable(
                    u"%1 on %2: %3:1"_s.arg(text.name(), background.name()).arg(ratio, 0, 'f', 2)));
        }
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
