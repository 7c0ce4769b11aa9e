#pragma once

// How the desktop knows the window for the program's launcher, se.stavlunda.Stavlunda.desktop:
// Wayland matches the app_id, which Qt takes from the desktop file name, and X11 matches the
// class in WM_CLASS, which Qt takes from the application name, with the entry's
// StartupWMClass. Set before the window is created.
void SetDesktopIdentity();
