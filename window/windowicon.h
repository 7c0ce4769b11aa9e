#pragma once

// The window's icon: the desktop's PNG icons in every size the program carries.

#include <QIcon>

#include <array>

// The icon's images, decoded from the desktop's PNG files while the program is built (by
// window/iconpixels.cpp), as premultiplied ARGB32 pixels, row by row: the program reads no
// PNG when it starts, so it looks up no image plugin and pages in neither libpng nor zlib.
struct IconImage {
    int width = 0;
    int height = 0;
    const quint32* pixels = nullptr;
};
extern const std::array<IconImage, 5> kIconImages; // 16, 32, 48, 64 and 128 pixels

// The icon of those images. Its pixmaps use the pixels where the program holds them, unchanged
// and uncopied.
QIcon loadWindowIcon();
