#pragma once

// The font of the window's texts: "MS Sans Serif" at 8.25 pt, the default font of the windows
// the layout was drawn for, drawn without shaping.

#include <QFont>

// Makes the window's font the application's: the message box and the tooltips use it too,
// and a line edit, which lays its text out in the application's font before its own, loads no
// other. Call it once, after the QApplication and before the first widget.
void setUpWindowFont();

// The window's font. The first call, which needs the QApplication, chooses the family for
// the whole run.
QFont windowFont();
