#pragma once

// The layout of the main window as data: every control's name, kind, text, place and size
// in twips (1/1440 inch), font and tooltip. The window creates its controls from this table
// and from nothing else.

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

struct Control {
    QString name;
    Kind kind = Kind::Label;
    Role role = Role::Heading;
    int row = 0;
    QString text;
    int left = 0; // twips, from the client area's top-left corner
    int top = 0;
    int width = 0;
    int height = 0;
    double fontSize = 0; // points; 0 for the window's font
    bool bold = false;
    QString toolTip;
    QString accessibleName;
};

constexpr int kTwipsPerPixel = 15;
constexpr int kClientWidth = 9930; // twips
constexpr int kClientHeight = 8160;
constexpr int kRowCount = 20;

inline const QString kFontFamily = QStringLiteral("MS Sans Serif");
constexpr double kWindowFontSize = 8.25; // the default font of windows of that era

// All 110 controls, in creation order: the headings, the twenty rows, the bottom bar.
const std::vector<Control>& Controls();

// The names of the controls that take the focus, in the order the Tab key visits them.
const std::vector<QString>& TabOrder();

} // namespace layout
