// The window on a Wayland compositor (run by wayland.sh under weston or sway): a maximise, as
// Qt's own title bar asks for one, is refused without harm, and the window with its title bar
// fits the screen.

#include "windowtest.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

using namespace Qt::StringLiterals;

class TestWayland : public QObject {
    Q_OBJECT

    windowtest::Window window_;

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
        // Still connected: the window is drawn again.
        window_->update();
        QTest::qWait(500);
        QVERIFY(handle->isExposed());
    }
};

QTEST_MAIN(TestWayland)
#include "tst_wayland.moc"
