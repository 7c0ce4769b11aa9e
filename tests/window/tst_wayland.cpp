// The window on a Wayland compositor (run by wayland.sh under weston or sway): a maximise, as
// Qt's own title bar asks for one, is refused without harm, and the window with its title bar
// fits the screen, less what the compositor keeps for itself: weston's panel, which its
// maximised size shows, and sway's own title bar, which sway tells through its IPC.

#include "windowtest.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include <functional>
#include <unistd.h>

using namespace Qt::StringLiterals;

class TestWayland : public QObject {
    Q_OBJECT

    windowtest::Window window_;
    QSize maximizedFrame_; // what the compositor made the window, frame and all, when maximised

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
    }
};

QTEST_MAIN(TestWayland)
#include "tst_wayland.moc"
