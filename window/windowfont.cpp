#include "window/windowfont.h"

#include "window/layout.h"

#include <QApplication>
#include <QFontDatabase>

namespace {

// A machine that has "MS Sans Serif" draws with it. Elsewhere Liberation Sans, which has its
// metrics, so that every caption fits its control (fontconfig's own pick, DejaVu Sans, is too
// wide), is named directly: asking Qt for a family it does not have makes it sort every
// installed font for fallbacks first. Fontconfig's rendering and hinting settings apply to
// either. The list of families is read, not QFontDatabase::hasFamily(), which would also run
// fontconfig's substitution rules on the name at every start.
QString chooseFamily() {
    return QFontDatabase::families().contains(layout::kFontFamily, Qt::CaseInsensitive)
               ? layout::kFontFamily
               : QStringLiteral("Liberation Sans");
}

} // namespace

void setUpWindowFont() {
    QApplication::setFont(windowFont());
}

QFont windowFont() {
    static const QString family = chooseFamily();
    QFont font(family);
    font.setPointSizeF(layout::kWindowFontSize);
    // Text drawn as the program's own platform drew it, without kerning or ligatures; this
    // also spares the shaping of every caption at start-up.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}
