#include "window/fixedsize.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// A maximise frees the window's size at once, so that the compositor's maximised size is taken
// as it asks (the xdg-shell protocol requires it), then asks to be normal again and fixes the
// size once the compositor has made it normal.
class MaximizeRefusal : public QObject {
public:
    explicit MaximizeRefusal(QWidget* window)
        : QObject(window)
        , window_(window) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) {
            return false;
        }
        if (event->type() == QEvent::Show && !watching_ && window_->windowHandle() != nullptr) {
            watching_ = true;
            // Qt's title bar asks the window itself, past the widget; the window tells before
            // the compositor answers.
            connect(window_->windowHandle(), &QWindow::windowStateChanged, this,
                    &MaximizeRefusal::requested);
        } else if (event->type() == QEvent::WindowStateChange) {
            applied();
        }
        return false;
    }

private:
    // What the window is asked to be, or has become without the widget (a compositor that
    // does not maximise it answers with the state it keeps).
    void requested(Qt::WindowState state) {
        if (state == Qt::WindowMaximized) {
            free();
        } else if (!window_->isMaximized()) {
            fix();
        }
    }

    // What the compositor has made the widget.
    void applied() {
        if (!window_->isMaximized()) {
            fix();
            return;
        }
        free(); // a compositor that maximised it on its own
        // Asked of the window itself: the widget would take its normal size at once, while
        // the compositor still holds it to the maximised one.
        QMetaObject::invokeMethod(
            this, [this] { window_->windowHandle()->setWindowStates(Qt::WindowNoState); },
            Qt::QueuedConnection);
    }

    void free() {
        if (!fixedSize_.isEmpty() || window_->minimumSize() != window_->maximumSize()) {
            return;
        }
        fixedSize_ = window_->minimumSize();
        window_->setMinimumSize(0, 0);
        window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }

    void fix() {
        if (!fixedSize_.isEmpty()) {
            window_->setFixedSize(fixedSize_);
            fixedSize_ = {};
        }
    }

    QWidget* window_;
    QSize fixedSize_; // while a maximise has freed it
    bool watching_ = false;
};

} // namespace

QSize roomForWindow(const QScreen& screen, const QWindow* window) {
    const QMargins frame = window != nullptr ? window->frameMargins() : QMargins();
    QSize room = screen.availableGeometry().size().shrunkBy(frame);
    const bool roomUnknown = screen.availableGeometry() == screen.geometry() &&
                             QGuiApplication::platformName().startsWith(u"wayland");
    if (roomUnknown) {
        constexpr int kPanel = 48;
        // At least Qt's own title bar (33 px at 100 %), so that the room stays the same once
        // Qt has made it, some time after the window is first shown.
        constexpr int kTitleBar = 36;
        const int frameHeight = frame.top() + frame.bottom();
        room.rheight() -= kPanel + std::max(kTitleBar - frameHeight, 0);
    }
    return room;
}

void refuseMaximize(QWidget* window) {
    new MaximizeRefusal(window); // the window's child
}
