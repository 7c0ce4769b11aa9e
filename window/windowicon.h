#pragma once

// The window's icon: the desktop's PNG icons in every size the program carries.

#include <QIcon>

// Decodes the images with Qt's own PNG reader. QIcon::addFile would ask every image plugin
// whether it reads the file, loading the SVG, JPEG, GIF and ICO plugins with their libraries.
QIcon loadWindowIcon();
