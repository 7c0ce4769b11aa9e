#pragma once

// A window of one size that fits the room a screen leaves it, and stays that size when a title
// bar offers to maximise it.

#include <QSize>

class QScreen;
class QWidget;
class QWindow;

// The room for the inside of a fixed-size window on `screen`, less its title bar and frame
// where `window` knows them (a window manager's on X11, Qt's own on Wayland).
//
// X11 window managers tell what their panels take (the work area); a Wayland compositor tells
// no client, nor the title bar it draws itself (sway, KDE), and the compositors of Debian 12
// and 13 send no bounds for a window either. There the room is guessed: a panel as tall as the
// larger desktops' (KDE's 44 px, GNOME's and weston's 32 px) and a title bar as tall as theirs,
// where Qt draws none, both in the compositor's pixels, which Qt's units outgrow where Qt
// scales on its own (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS).
QSize roomForWindow(const QScreen& screen, const QWindow* window);

// Has a fixed-size window refuse every maximise, without harm. Qt's own title bar on Wayland
// (where the compositor draws none, as weston) offers to maximise any window; the compositor
// then configures it to fill its output, and ends the program when it keeps its own size.
void refuseMaximize(QWidget* window);
