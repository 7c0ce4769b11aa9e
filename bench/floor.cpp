// The floor for start-up: the program's window as it looks at start, written in plain Qt from
// the layout table, so that program/floor measures only what the program adds to its pixels.
// Every control at its place with its caption and font, the twenty starter words, the
// pale-yellow marks, the read-only word boxes and the disabled "Rätta" buttons; no behaviour,
// word list file, icon, tooltips, accessible names or translations. bench/startup.sh checks
// that the two windows draw the same pixels.
#include "window/layout.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <array>

namespace {

// packaging/Ord.txt, the list the program starts with; the floor reads no file.
const std::array<QString, layout::kRowCount> kStarterWords = {
    QStringLiteral("sjuk"),    QStringLiteral("stjärna"), QStringLiteral("kjol"),
    QStringLiteral("tjugo"),   QStringLiteral("choklad"), QStringLiteral("skjorta"),
    QStringLiteral("hjälp"),   QStringLiteral("ljus"),    QStringLiteral("djur"),
    QStringLiteral("själv"),   QStringLiteral("kväll"),   QStringLiteral("tåg"),
    QStringLiteral("fönster"), QStringLiteral("vatten"),  QStringLiteral("sommar"),
    QStringLiteral("jul"),     QStringLiteral("gärna"),   QStringLiteral("dörr"),
    QStringLiteral("ägg"),     QStringLiteral("hjärta"),
};

} // namespace

int main(int argc, char* argv[]) {
    const QApplication app(argc, argv);

    // The family that draws the layout's "MS Sans Serif" on a machine without it, named
    // directly, and without shaping, as the program draws its texts.
    QFont windowFont(QStringLiteral("Liberation Sans"));
    windowFont.setPointSizeF(layout::kWindowFontSize);
    windowFont.setStyleStrategy(QFont::PreferNoShaping);
    // Every control inherits it; made the application's font before the first line edit,
    // which lays its text out in that font before its own, it is the only one loaded.
    QApplication::setFont(windowFont);

    QWidget window(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    window.setWindowTitle(QStringLiteral("Stavlunda"));
    window.setFixedSize(layout::clientSizeInPixels());

    for (const layout::Control& control : layout::Controls()) {
        QWidget* widget = nullptr;
        QLineEdit* box = nullptr;
        switch (layout::kindOf(control.role)) {
        case layout::Kind::Label:
            widget = new QLabel(control.text, &window);
            break;
        case layout::Kind::TextBox:
            box = new QLineEdit(&window);
            widget = box;
            break;
        case layout::Kind::Button: {
            auto* button = new QPushButton(control.text, &window);
            button->setEnabled(control.role != layout::Role::CheckButton);
            widget = button;
            break;
        }
        }
        widget->setGeometry(layout::pixels(control));
        if (control.fontSize > 0 || control.bold) {
            QFont font = windowFont;
            if (control.fontSize > 0) {
                font.setPointSizeF(control.fontSize);
            }
            font.setBold(control.bold);
            widget->setFont(font);
        }
        // A line edit lays its text out at once, so its text comes after its font.
        if (box != nullptr) {
            const bool word = control.role == layout::Role::WordBox;
            box->setText(word ? kStarterWords.at(static_cast<std::size_t>(control.row - 1))
                              : control.text);
            box->setReadOnly(word);
            if (word && control.row == 1) {
                box->setFocus(Qt::OtherFocusReason); // the window opens with it
            }
        }
        if (control.role == layout::Role::Mark) {
            widget->setAutoFillBackground(true);
            QPalette palette = widget->palette();
            palette.setColor(QPalette::All, QPalette::Window, QColor(255, 255, 192));
            widget->setPalette(palette);
            widget->setEnabled(false);
        }
    }
    window.show();
    return QApplication::exec();
}
