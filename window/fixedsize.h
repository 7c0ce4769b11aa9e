#pragma once

// A window of one size that stays that size when a title bar offers to maximise it.

class QWidget;

// Has a fixed-size window refuse every maximise, without harm. Qt's own title bar on Wayland
// (where the compositor draws none, as weston) offers to maximise any window; the compositor
// then configures it to fill its output, and ends the program when it keeps its own size.
void refuseMaximize(QWidget* window);
