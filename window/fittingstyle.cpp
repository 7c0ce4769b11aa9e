#include "window/fittingstyle.h"

#include <QLineEdit>
#include <QStyleOption>

namespace {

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

} // namespace

FittingStyle::FittingStyle(QStyle* base)
    : QProxyStyle(base) {}

QRect FittingStyle::subElementRect(SubElement element, const QStyleOption* option,
                                   const QWidget* widget) const {
    QRect rect = QProxyStyle::subElementRect(element, option, widget);
    const int fontHeight = option->fontMetrics.height();
    if (element == SE_LineEditContents) {
        // The line edit takes its text margins (which the style may set, as Adwaita does) off
        // this rect and clips the text to what is left; that must hold the font. It may reach
        // over the frame, since the margins take it back.
        if (const auto* box = qobject_cast<const QLineEdit*>(widget)) {
            const QMargins margins = box->textMargins();
            rect = tallEnough(rect, fontHeight + margins.top() + margins.bottom(), QRect());
        }
    } else if (element == SE_PushButtonContents) {
        rect = tallEnough(rect, fontHeight, option->rect);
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
            label.rect = tallEnough(label.rect, label.fontMetrics.height(),
                                    widget != nullptr ? widget->rect() : QRect());
            QProxyStyle::drawControl(element, &label, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}
