#include "window/identity.h"

#include <QGuiApplication>

void SetDesktopIdentity() {
    QCoreApplication::setApplicationName(QStringLiteral("Stavlunda"));
    // From debian/changelog, like the manual page's, the metainfo's and the package's.
    QCoreApplication::setApplicationVersion(QStringLiteral(STAVLUNDA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("se.stavlunda.Stavlunda"));
}
