#include "window/fixedsize.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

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

// A positive number in `text`, or 0: what Qt takes of a scale factor in its environment.
double positiveNumber(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && value > 0 ? value : 0;
}

// A factor taken from a screen's DPI, rounded as Qt rounds it, and never below 1.
double roundedAsQtDoes(double factor) {
    switch (QGuiApplication::highDpiScaleFactorRoundingPolicy()) {
    case Qt::HighDpiScaleFactorRoundingPolicy::Round:
        factor = std::round(factor);
        break;
    case Qt::HighDpiScaleFactorRoundingPolicy::Ceil:
        factor = std::ceil(factor);
        break;
    case Qt::HighDpiScaleFactorRoundingPolicy::Floor:
        factor = std::floor(factor);
        break;
    case Qt::HighDpiScaleFactorRoundingPolicy::RoundPreferFloor:
        factor = factor - std::floor(factor) < 0.75 ? std::floor(factor) : std::ceil(factor);
        break;
    case Qt::HighDpiScaleFactorRoundingPolicy::PassThrough:
    case Qt::HighDpiScaleFactorRoundingPolicy::Unset:
        break;
    }
    return std::max(factor, 1.0);
}

// The factor by which Qt itself scales its units on `screen` on Wayland, on top of the
// compositor's scale: the compositor's pixels per Qt unit. Qt's public API tells it only
// multiplied by the compositor's scale (devicePixelRatio()), so it is read from the
// environment by Qt's own rules.
double qtOwnScaleFactor(const QScreen& screen) {
    const double global = positiveNumber(qEnvironmentVariable("QT_SCALE_FACTOR"));
    const double factor = global > 0 ? global : 1;
    // A screen's own factor, by its name or by its place among the screens, the last that
    // names it; it stands instead of the one Qt takes from the screen's DPI.
    double own = 0;
    const QList<QScreen*> screens = QGuiApplication::screens();
    qsizetype place = 0;
    for (const QString& entry : qEnvironmentVariable("QT_SCREEN_SCALE_FACTORS").split(u';')) {
        const qsizetype equals = entry.lastIndexOf(u'=');
        const double value = positiveNumber(equals < 0 ? entry : entry.mid(equals + 1));
        if (value == 0) {
            continue; // Qt passes it over, and counts no place for it
        }
        if (equals < 0 ? place < screens.size() && screens[place] == &screen
                       : entry.left(equals) == screen.name()) {
            own = value;
        }
        ++place;
    }
    if (own > 0) {
        return factor * own;
    }
    bool parsed = false;
    const int fromDpi = qEnvironmentVariableIntValue("QT_ENABLE_HIGHDPI_SCALING", &parsed);
    if (parsed && fromDpi <= 0) {
        return factor; // no factor taken from a screen's DPI
    }
    // Qt's Wayland platform gives every screen 96 dpi, Qt's base, unless told another.
    int dpi = qEnvironmentVariableIntValue("QT_WAYLAND_FORCE_DPI");
    if (const int fontDpi = qEnvironmentVariableIntValue("QT_FONT_DPI"); fontDpi > 0) {
        dpi = fontDpi;
    }
    return factor * (dpi != 0 ? roundedAsQtDoes(dpi / 96.0) : 1.0);
}

} // namespace

QSize roomForWindow(const QScreen& screen, const QWindow* window) {
    const QMargins frame = window != nullptr ? window->frameMargins() : QMargins();
    QSize room = screen.availableGeometry().size().shrunkBy(frame);
    const bool roomUnknown = screen.availableGeometry() == screen.geometry() &&
                             QGuiApplication::platformName().startsWith(u"wayland");
    if (roomUnknown) {
        // In the compositor's pixels, as its panel and the title bar it draws are, and Qt's own
        // title bar too, which Qt's Wayland platform draws on the window's surface (33 of them
        // whatever Qt's own factor). The compositor's scale changes none of this (Qt's units
        // grow with it as its panel does), but Qt's own factor shrinks all of it in Qt's units.
        constexpr double kPanel = 48;
        // At least Qt's own title bar, so that the room stays the same once Qt has made it,
        // some time after the window is first shown.
        constexpr double kTitleBar = 36;
        const double qtFactor = qtOwnScaleFactor(screen);
        const auto inQtUnits = [qtFactor](double pixels) {
            return static_cast<int>(std::ceil(pixels / qtFactor - 1e-9));
        };
        const int frameHeight = frame.top() + frame.bottom();
        room.rheight() -= inQtUnits(kPanel) + std::max(inQtUnits(kTitleBar) - frameHeight, 0);
    }
    return room;
}

void refuseMaximize(QWidget* window) {
    new MaximizeRefusal(window); // the window's child
}
