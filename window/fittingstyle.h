#pragma once

#include <QProxyStyle>

// The application's style, but with room for the whole height of a control's font. The
// layout's controls are small (22-pixel boxes, 17-pixel buttons); a style with a wide frame
// and inner margins, such as Adwaita, leaves less than the font's height inside them and cuts
// off the bottoms of g, j and p. This one grows the text's rect, computed from the base
// style's own metrics and the font, just as far as the font needs and no further.
class FittingStyle : public QProxyStyle {
    Q_OBJECT

public:
    // Takes ownership of base.
    explicit FittingStyle(QStyle* base);

    // Whether style, left to itself, would cut the text of this box or button, with its font,
    // size and text margins as they are, in any state the control can be drawn in: where it
    // would not, this style would draw the control just as style does.
    static bool cutsText(const QStyle& style, const QWidget& control);

    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};
