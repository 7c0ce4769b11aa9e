// The window on a Wayland compositor (run by wayland.sh under weston or sway): a maximise, as
// Qt's own title bar asks for one, is refused without harm, and the window with its title bar
// fits the screen, less what the compositor keeps for itself: weston's panel, which its
// maximised size shows, and sway's own title bar, which sway tells through its IPC. Shrunk to
// fit, it takes all of that room but what its guess at the room keeps spare, also where Qt
// scales on its own on top of the compositor's scale.

#include "windowtest.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <functional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Qt's own scale factor, on top of the compositor's: what the row running this suite says it
// is, or else what wayland.sh sets (it clears every other setting of Qt's scale).
double qtFactor() {
    for (const char* name : {"STAVLUNDA_TEST_QT_FACTOR", "QT_SCALE_FACTOR"}) {
        bool ok = false;
        const double factor = qEnvironmentVariable(name).toDouble(&ok);
        if (ok && factor > 0) {
            return factor;
        }
    }
    return 1;
}

// The room a compositor gives the window, and what the window takes of it, title bar and all,
// in the compositor's pixels.
struct Room {
    QSize screen;
    QSize room;   // the screen less the compositor's panel
    QSize framed; // the window with its title bar
    int client;   // the window's height without it
};

// Why a window shrunk to fit leaves more of the room the compositor gives it unused than its
// guess at that room keeps spare, or nothing. Where a compositor tells no room, the window
// guesses a panel of 48 px and a title bar of at least 36, in the compositor's pixels: what
// these take beyond the compositor's real panel and title bar stays unused, and a pixel or so
// at each rounding, no more.
QString roomLeft(const Room& r) {
    constexpr int kRounding = 3;
    const int panel = r.screen.height() - r.room.height();
    const int titleBar = r.framed.height() - r.client;
    const int spare = 48 - panel + std::max(36 - titleBar, 0);
    const int unusedHeight = r.room.height() - r.framed.height();
    const int unusedWidth = r.room.width() - r.framed.width();
    if (unusedHeight <= spare + kRounding || unusedWidth <= kRounding) {
        return {};
    }
    return u"%1 × %2 with its title bar of %3 in %4 × %5 that the compositor leaves (a panel "
           u"of %6 on %7 × %8): %9 px unused, where the guess keeps %10 spare"_s
               .arg(r.framed.width())
               .arg(r.framed.height())
               .arg(titleBar)
               .arg(r.room.width())
               .arg(r.room.height())
               .arg(panel)
               .arg(r.screen.width())
               .arg(r.screen.height())
               .arg(unusedHeight)
               .arg(spare);
}

QSize inCompositorPixels(const QSize& size, double factor) {
    return {static_cast<int>(std::lround(size.width() * factor)),
            static_cast<int>(std::lround(size.height() * factor))};
}

} // namespace

class TestWayland : public QObject {
    Q_OBJECT

    windowtest::Window window_;
    QSize maximizedFrame_; // what the compositor made the window, frame and all, when maximised

    // Smaller than the layout, to fit: the room binds it.
    bool shrunk() { return window_->size() != layout::clientSizeInPixels(); }

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), u"wayland"_s);
        // Exposed, since a compositor may not activate a window nobody clicked.
        QVERIFY(window_.start());
    }

    void fitsTheScreenWithItsTitleBar() {
        const QRect room = window_->screen()->availableGeometry();
        // Fitted again once Qt's own title bar, where it draws one, is made.
        const auto fits = [this, &room] {
            return window_->frameGeometry().height() <= room.height() &&
                   window_->frameGeometry().width() <= room.width();
        };
        // Within qWaitFor's 5 s, for the compositor to answer.
        QVERIFY2(QTest::qWaitFor(fits), qPrintable(u"%1 × %2 with its frame, on %3 × %4"_s
                                                       .arg(window_->frameGeometry().width())
                                                       .arg(window_->frameGeometry().height())
                                                       .arg(room.width())
                                                       .arg(room.height())));
        qInfo("the window is %d × %d, %d × %d with its title bar, on %d × %d at %.2f",
              window_->width(), window_->height(), window_->frameGeometry().width(),
              window_->frameGeometry().height(), room.width(), room.height(),
              window_->devicePixelRatioF());
    }

    // After the fitting above, which may change the window's size once more.
    void refusesAMaximise() {
        const QSize fixed = window_->size();
        QCOMPARE(window_->minimumSize(), fixed);
        QCOMPARE(window_->maximumSize(), fixed);
        bool maximized = false;
        QWindow* handle = window_->windowHandle();
        connect(handle, &QWindow::windowStateChanged, this,
                [&maximized](Qt::WindowState state) { maximized |= state == Qt::WindowMaximized; });
        const auto sized = connect(handle, &QWindow::heightChanged, this, [this, handle] {
            if (window_->isMaximized()) {
                maximizedFrame_ = handle->frameGeometry().size();
            }
        });
        // What Qt's title bar does when its maximise button is clicked. A compositor that
        // maximises the window ends the program where the window keeps its size.
        handle->setWindowStates(handle->windowStates() ^ Qt::WindowMaximized);
        QVERIFY(QTest::qWaitFor([&] {
            return !window_->isMaximized() && handle->windowStates() == Qt::WindowNoState &&
                   window_->minimumSize() == fixed && window_->maximumSize() == fixed &&
                   window_->size() == fixed;
        }));
        // Asked for, whether or not the compositor maximised it (sway does not).
        QVERIFY(maximized);
        disconnect(sized);
        // Still connected: the window is drawn again.
        window_->update();
        QTest::qWait(500);
        QVERIFY(handle->isExposed());
    }

    // No Wayland compositor tells a client what room it leaves, so the window guesses; here
    // the guess is held against what each compositor shows of it.
    void fitsTheRoomTheCompositorLeaves() {
        const QSize frame = window_->frameGeometry().size();
        if (!maximizedFrame_.isEmpty()) {
            // weston: its maximised size is its output less its panel.
            qInfo("the window is %d × %d with its title bar, in %d × %d that the compositor "
                  "leaves",
                  frame.width(), frame.height(), maximizedFrame_.width(), maximizedFrame_.height());
            QVERIFY2(frame.width() <= maximizedFrame_.width() &&
                         frame.height() <= maximizedFrame_.height(),
                     qPrintable(u"%1 × %2 with its title bar, in %3 × %4 that the compositor "
                                u"leaves"_s.arg(frame.width())
                                    .arg(frame.height())
                                    .arg(maximizedFrame_.width())
                                    .arg(maximizedFrame_.height())));
            if (shrunk()) {
                const double factor = qtFactor();
                const QString left = roomLeft(
                    {inCompositorPixels(window_->screen()->geometry().size(), factor),
                     inCompositorPixels(maximizedFrame_, factor), inCompositorPixels(frame, factor),
                     static_cast<int>(std::lround(window_->height() * factor))});
                QVERIFY2(left.isEmpty(), qPrintable(left));
            }
            return;
        }
        if (qEnvironmentVariableIsEmpty("SWAYSOCK")) {
            QSKIP("this compositor shows no room of its own");
        }
        // sway: the window's container with the title bar sway draws above it, on its
        // workspace (the output less any bar), in sway's own pixels.
        QProcess swaymsg;
        swaymsg.start(u"swaymsg"_s, {u"-r"_s, u"-t"_s, u"get_tree"_s});
        QVERIFY(swaymsg.waitForFinished(5000));
        const QJsonObject tree = QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object();
        QJsonObject workspace;
        QJsonObject container;
        const std::function<void(const QJsonObject&, const QJsonObject&)> find =
            [&](const QJsonObject& node, const QJsonObject& inWorkspace) {
                const QJsonObject here =
                    node[u"type"_s].toString() == u"workspace"_s ? node : inWorkspace;
                if (node[u"pid"_s].toInt() == ::getpid()) {
                    workspace = here;
                    container = node;
                }
                for (const char* children : {"nodes", "floating_nodes"}) {
                    for (const QJsonValue child : node[QLatin1String(children)].toArray()) {
                        find(child.toObject(), here);
                    }
                }
            };
        find(tree, {});
        QVERIFY2(!container.isEmpty(), "sway does not show the window");
        const auto rectOf = [](const QJsonObject& node, const char* name) {
            const QJsonObject r = node[QLatin1String(name)].toObject();
            return QRect(r[u"x"_s].toInt(), r[u"y"_s].toInt(), r[u"width"_s].toInt(),
                         r[u"height"_s].toInt());
        };
        const QRect room = rectOf(workspace, "rect");
        const QRect inside = rectOf(container, "rect");
        const QRect framed = inside.adjusted(0, -rectOf(container, "deco_rect").height(), 0, 0);
        qInfo("sway frames the window %d × %d at %d,%d with its title bar, in %d × %d",
              framed.width(), framed.height(), framed.x(), framed.y(), room.width(), room.height());
        QVERIFY(room.contains(framed));
        if (shrunk()) {
            const double factor = qtFactor();
            const QString left =
                roomLeft({rectOf(tree, "rect").size(), room.size(), framed.size(),
                          static_cast<int>(std::lround(window_->height() * factor))});
            QVERIFY2(left.isEmpty(), qPrintable(left));
        }
    }

    // The same on the same compositor where Qt scales on its own, by each of its settings:
    // its units are larger than the compositor's pixels, in which the compositor's panel and
    // the title bars stay. The suite runs again for each, on its own.
    void takesTheRoomWhereQtScalesOnItsOwn_data() {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<double>("factor"); // Qt's own, that these make
        // On the output's own scale, which the compositor sets (wayland.sh runs it at 2 too).
        const double output = window_->devicePixelRatio() / qtFactor();
        const auto row = [output](const char* name, const QStringList& settings, double factor) {
            QTest::addRow("%s on the output's %g", name, output) << settings << factor;
        };
        row("Qt's 100 %", {u"QT_SCALE_FACTOR=1"_s}, 1);
        row("Qt's 150 %", {u"QT_SCALE_FACTOR=1.5"_s}, 1.5);
        row("Qt's 200 %", {u"QT_SCALE_FACTOR=2"_s}, 2);
        row("the first screen's 150 %", {u"QT_SCREEN_SCALE_FACTORS=1.5"_s}, 1.5);
        row("Qt's 125 % of the screen's 160 %, by its name",
            {u"QT_SCALE_FACTOR=1.25"_s,
             u"QT_SCREEN_SCALE_FACTORS=%1=1.6"_s.arg(window_->screen()->name())},
            2);
        row("144 dpi", {u"QT_FONT_DPI=144"_s}, 1.5);
        row("144 dpi rounded", {u"QT_FONT_DPI=144"_s, u"QT_SCALE_FACTOR_ROUNDING_POLICY=Round"_s},
            2);
        row("144 dpi unscaled", {u"QT_FONT_DPI=144"_s, u"QT_ENABLE_HIGHDPI_SCALING=0"_s}, 1);
    }
    void takesTheRoomWhereQtScalesOnItsOwn() {
        QFETCH(QStringList, settings);
        QFETCH(double, factor);
        window_.stop(); // the suite's own window would stand in the way of the next one's
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"QT_SCALE_FACTOR"_s);
        for (const QString& setting : settings) {
            const qsizetype equals = setting.indexOf(u'=');
            environment.insert(setting.left(equals), setting.mid(equals + 1));
        }
        environment.insert(u"STAVLUNDA_TEST_QT_FACTOR"_s, QString::number(factor));
        QProcess suite;
        suite.setProcessEnvironment(environment);
        suite.setProcessChannelMode(QProcess::MergedChannels);
        suite.start(QCoreApplication::applicationFilePath(),
                    {u"fitsTheScreenWithItsTitleBar"_s, u"refusesAMaximise"_s,
                     u"fitsTheRoomTheCompositorLeaves"_s});
        QVERIFY(suite.waitForFinished(60000));
        // The suite's own account of the window, and of what failed.
        QByteArray failures;
        for (const QByteArray& line : suite.readAll().split('\n')) {
            if (line.startsWith("QINFO")) {
                qInfo("%s", line.mid(line.indexOf(')') + 2).constData());
            } else if (line.startsWith("FAIL!") || line.startsWith("QWARN")) {
                failures += line + '\n';
            }
        }
        QVERIFY2(suite.exitStatus() == QProcess::NormalExit && suite.exitCode() == 0,
                 failures.constData());
    }
};

QTEST_MAIN(TestWayland)
#include "tst_wayland.moc"
