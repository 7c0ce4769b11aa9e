/*
 * Refuses input through an event filter that each hold installs on its controls when made and
 * removes when destroyed. Each hold also enters itself in a list shared by the live holds, from
 * which the static holds() answers without the caller having a hold at hand.
 */
#include "window/inputhold.h"

#include <QEvent>

#include <algorithm>

namespace {

// The holds alive now, all on the window's thread.
std::vector<const InputHold*>& liveHolds() {
    static std::vector<const InputHold*> holds;
    return holds;
}

bool isInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        // Painting, focus changes, timers and the like pass, so a held control still draws itself.
        return false;
    }
}

} // namespace

InputHold::InputHold(const std::vector<QWidget*>& controls, const QWidget* exempt) {
    for (QWidget* control : controls) {
        if (control != exempt) {
            held_.emplace_back(control);
            control->installEventFilter(this);
        }
    }
    liveHolds().push_back(this);
}

InputHold::~InputHold() {
    std::vector<const InputHold*>& holds = liveHolds();
    // Where two holds cover one control, it stays refused until both are gone.
    holds.erase(std::remove(holds.begin(), holds.end(), this), holds.end());
    for (const QPointer<QWidget>& control : held_) {
        // A control deleted during the hold has left its QPointer null.
        if (control != nullptr) {
            control->removeEventFilter(this);
        }
    }
}

bool InputHold::holds(const QWidget* control) {
    return std::any_of(liveHolds().begin(), liveHolds().end(), [control](const InputHold* hold) {
        return std::find(hold->held_.begin(), hold->held_.end(), control) != hold->held_.end();
    });
}

bool InputHold::eventFilter(QObject* watched, QEvent* event) {
    if (isInput(event->type())) {
        // Accepted as well as filtered: Qt would otherwise offer an ignored key or click to the
        // parent widget.
        event->accept(); // a shortcut override taken here starts no shortcut either
        return true;
    }
    return QObject::eventFilter(watched, event);
}
