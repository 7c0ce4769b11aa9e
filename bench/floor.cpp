// The floor for start-up: a Qt Widgets window with the program's number and kinds of controls
// (42 line edits, 44 buttons, 24 labels) at the program's places and sizes, and nothing else.
// No fonts, texts, colours, word list or connections.
#include "window/layout.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

int main(int argc, char* argv[]) {
    const QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(layout::kClientWidth / layout::kTwipsPerPixel,
                        layout::kClientHeight / layout::kTwipsPerPixel);
    for (const layout::Control& control : layout::Controls()) {
        QWidget* widget = nullptr;
        switch (control.kind) {
        case layout::Kind::Label:
            widget = new QLabel(&window);
            break;
        case layout::Kind::TextBox:
            widget = new QLineEdit(&window);
            break;
        case layout::Kind::Button:
            widget = new QPushButton(&window);
            break;
        }
        widget->setGeometry(
            control.left / layout::kTwipsPerPixel, control.top / layout::kTwipsPerPixel,
            control.width / layout::kTwipsPerPixel, control.height / layout::kTwipsPerPixel);
    }
    window.show();
    return QApplication::exec();
}
