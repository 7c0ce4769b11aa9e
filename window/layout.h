#pragma once

// The layout of the main window as data: every control's name, role, text, place and size
// in twips (1/1440 inch), font and tooltip. The window creates its controls from this table
// and from nothing else.
//
// The layout was drawn at 96 dots per inch, where the 1440 twips of an inch are 96 pixels: so
// 15 twips make a pixel (a logical pixel; Qt's high-DPI scaling does the rest).
//
// The names are the window's own object names, kept as they are.
// The check buttons' numbers do not follow the rows: Command2 is Avsluta, so row 1 has Command1
// and rows 2 to 20 have Command3 ... Command21 (row + 1). The tab order visits the buttons in
// number order, and so reaches Avsluta between row 1's "Rätta" and row 2's.

#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

namespace layout {

enum class Kind { Label, TextBox, Button };

// Which part a control plays, for the window to wire it; row is 1..20 for the row controls.
enum class Role {
    Heading,
    WordBox,
    ShowAgainButton,
    AnswerBox,
    CheckButton,
    Mark,
    StartOverButton,
    NewWordsButton,
    SaveWordsButton,
    CounterCaption,
    CorrectCounter,
    ErrorCounter,
    QuitButton,
};

// What kind of control plays a role; the table gives only the role, so the two cannot
// disagree.
constexpr Kind kindOf(Role role) {
    switch (role) {
    case Role::Heading:
    case Role::Mark:
    case Role::CounterCaption:
        return Kind::Label;
    case Role::WordBox:
    case Role::AnswerBox:
    case Role::CorrectCounter:
    case Role::ErrorCounter:
        return Kind::TextBox;
    case Role::ShowAgainButton:
    case Role::CheckButton:
    case Role::StartOverButton:
    case Role::NewWordsButton:
    case Role::SaveWordsButton:
    case Role::QuitButton:
        return Kind::Button;
    }
    return Kind::Label;
}

// Every member has a default, so that a line of the table names only what it sets.
struct Control {
    QString name{};
    Role role = Role::Heading;
    int row = 0;
    QString text{};
    int left = 0; // twips, from the client area's top-left corner
    int top = 0;
    int width = 0;
    int height = 0;
    double fontSize = 0; // points; 0 for the window's font
    bool bold = false;
    QString toolTip{};
    QString accessibleName{};
};

constexpr int kTwipsPerPixel = 15; // see above
constexpr int kClientWidth = 9930; // twips
constexpr int kClientHeight = 8160;
constexpr int kRowCount = 20;

// Twips to pixels at a scale (1 for the layout's own size), the one conversion between the
// table and the widgets. A control's edges are rounded, not its size, so that the grid stays
// even when the window is scaled down to fit a small screen.
int toPixels(int twips, double scale = 1);
QRect pixels(const Control& control, double scale = 1);
QSize clientSizeInPixels(double scale = 1);

inline const QString kFontFamily = QStringLiteral("MS Sans Serif");
constexpr double kWindowFontSize = 8.25; // the default font of windows of that era

// All 110 controls, in creation order: the headings, the twenty rows, the bottom bar.
const std::vector<Control>& Controls();

// The controls that take the focus, as indices into Controls(), in the order the Tab key
// visits them: Text1 to Text40, Command1 to Command22, Cmdvisa1 to Cmdvisa20, Command23,
// Command24, txtratt and txtfel.
const std::vector<std::size_t>& TabOrder();

} // namespace layout
