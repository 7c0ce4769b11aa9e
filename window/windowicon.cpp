#include "window/windowicon.h"

#include <QImage>
#include <QPixmap>

QIcon loadWindowIcon() {
    QIcon icon;
    for (const IconImage& image : kIconImages) {
        // A pixmap keeps an image that has transparent pixels in this format, so it takes the
        // image as it is, sharing its read-only pixels.
        icon.addPixmap(QPixmap::fromImage(
            QImage(reinterpret_cast<const uchar*>(image.pixels), image.width, image.height,
                   image.width * qsizetype{4}, QImage::Format_ARGB32_Premultiplied)));
    }
    return icon;
}
