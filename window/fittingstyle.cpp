#include "window/fittingstyle.h"

#include <QApplication>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>

#include <cmath>
#include <initializer_list>

namespace {

// The height the text of this font needs, in the control's pixels, on a screen of ratio
// device pixels to each of them. On a screen of whole pixels the glyphs are hinted to the
// font's rounded height. Scaled up, Qt draws them unhinted from the outline, on a baseline
// rounded to the screen's pixels: a g or a j reaches the outline's fraction of a pixel below
// the rounded height, and a rect of that height cuts its last row of the screen's pixels.
int textHeight(const QFontMetrics& metrics, qreal ratio) {
    if (ratio <= 1.0) {
        return metrics.height();
    }
    const QFontMetricsF outline(metrics);
    const qreal devicePixels =
        std::ceil(outline.ascent() * ratio) + std::ceil(outline.descent() * ratio) + 1;
    return std::max(metrics.height(), static_cast<int>(std::ceil(devicePixels / ratio)));
}

// The height of the rect a line edit clips its text to that holds it, margins aside: the line
// edit centres the font's rounded height in it with the extra pixel above, so whatever more the
// text needs below must be given above as well.
int boxTextHeight(const QFontMetrics& metrics, qreal ratio) {
    return 2 * textHeight(metrics, ratio) - metrics.height();
}

qreal ratioOf(const QWidget* widget) {
    return widget != nullptr ? widget->devicePixelRatioF() : qApp->devicePixelRatio();
}

// rect grown about its middle to at least the given height; kept inside bounds if they are
// valid.
QRect tallEnough(QRect rect, int height, const QRect& bounds) {
    const int missing = height - rect.height();
    if (missing > 0) {
        rect.adjust(0, -((missing + 1) / 2), 0, missing / 2);
        if (bounds.isValid()) {
            rect.setTop(std::max(rect.top(), bounds.top()));
            rect.setBottom(std::min(rect.bottom(), bounds.bottom()));
        }
    }
    return rect;
}

// The options QLineEdit and QPushButton give their style, which they build in protected
// functions only.
QStyleOptionFrame boxOption(const QStyle& style, const QLineEdit& box) {
    QStyleOptionFrame option;
    option.initFrom(&box);
    option.rect = box.contentsRect();
    option.lineWidth =
        box.hasFrame() ? style.pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &box) : 0;
    option.midLineWidth = 0;
    option.features = QStyleOptionFrame::None;
    return option;
}

QStyleOptionButton buttonOption(const QPushButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.features = button.isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
    if (button.autoDefault()) {
        option.features |= QStyleOptionButton::AutoDefaultButton;
    }
    if (button.isDefault()) {
        option.features |= QStyleOptionButton::DefaultButton;
    }
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    return option;
}

// Whether cuts holds for the option in any state its control can be drawn in: enabled or not,
// with the focus or without, under the mouse or not, and in each of the kind's own states.
template <typename Option, typename Cuts>
bool cutsInAnyState(Option option, std::initializer_list<QStyle::State> ownStates, Cuts cuts) {
    const QStyle::State varying = QStyle::State_Enabled | QStyle::State_HasFocus |
                                  QStyle::State_MouseOver | QStyle::State_Sunken |
                                  QStyle::State_Raised | QStyle::State_ReadOnly;
    const QStyle::State common = option.state & ~varying;
    for (const QStyle::State own : ownStates) {
        for (const int enabled : {0, 1}) {
            for (const int focus : {0, 1}) {
                for (const int mouseOver : {0, 1}) {
                    option.state = common | own;
                    option.state.setFlag(QStyle::State_Enabled, enabled != 0);
                    option.state.setFlag(QStyle::State_HasFocus, focus != 0);
                    option.state.setFlag(QStyle::State_MouseOver, mouseOver != 0);
                    if (cuts(option)) {
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

} // namespace

FittingStyle::FittingStyle(QStyle* base)
    : QProxyStyle(base) {}

bool FittingStyle::cutsText(const QStyle& style, const QWidget& control) {
    const QFontMetrics metrics = control.fontMetrics();
    const qreal ratio = control.devicePixelRatioF();
    if (const auto* box = qobject_cast<const QLineEdit*>(&control)) {
        // As in subElementRect below: the contents' rect less the text margins holds the font.
        const QMargins margins = box->textMargins();
        return cutsInAnyState(
            boxOption(style, *box), {State_Sunken, State_Sunken | State_ReadOnly},
            [&](const QStyleOptionFrame& option) {
                return style.subElementRect(SE_LineEditContents, &option, box).height() <
                       boxTextHeight(metrics, ratio) + margins.top() + margins.bottom();
            });
    }
    if (const auto* button = qobject_cast<const QPushButton*>(&control)) {
        // The base style draws the caption into the contents' rect, raised or pressed.
        return cutsInAnyState(
            buttonOption(*button), {State_Raised, State_Sunken},
            [&](const QStyleOptionButton& option) {
                return style.subElementRect(SE_PushButtonContents, &option, button).height() <
                       textHeight(metrics, ratio);
            });
    }
    return false;
}

QRect FittingStyle::subElementRect(SubElement element, const QStyleOption* option,
                                   const QWidget* widget) const {
    QRect rect = QProxyStyle::subElementRect(element, option, widget);
    const qreal ratio = ratioOf(widget);
    if (element == SE_LineEditContents) {
        // The line edit takes its text margins (which the style may set, as Adwaita does) off
        // this rect and clips the text to what is left; that must hold the font. It may reach
        // over the frame, since the margins take it back.
        if (const auto* box = qobject_cast<const QLineEdit*>(widget)) {
            const QMargins margins = box->textMargins();
            rect = tallEnough(
                rect, boxTextHeight(option->fontMetrics, ratio) + margins.top() + margins.bottom(),
                QRect());
        }
    } else if (element == SE_PushButtonContents) {
        rect = tallEnough(rect, textHeight(option->fontMetrics, ratio), option->rect);
    }
    return rect;
}

void FittingStyle::drawControl(ControlElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
    // The base style draws a button's caption into the contents rect it computes itself, so the
    // caption's rect is grown here as well.
    if (element == CE_PushButtonLabel) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            QStyleOptionButton label = *button;
            // The painter's device, which is the screen's or a grab's at the screen's ratio.
            const qreal ratio = painter->device() != nullptr
                                    ? painter->device()->devicePixelRatioF()
                                    : ratioOf(widget);
            label.rect = tallEnough(label.rect, textHeight(label.fontMetrics, ratio),
                                    widget != nullptr ? widget->rect() : QRect());
            QProxyStyle::drawControl(element, &label, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}
