#include "window/windowicon.h"

#include <QImageReader>
#include <QPixmap>

QIcon loadWindowIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128}) {
        QImageReader reader(QStringLiteral(":/stavlunda/se.stavlunda.Stavlunda-%1.png").arg(size),
                            "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}
