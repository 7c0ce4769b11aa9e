#include "window/identity.h"

#include <QGuiApplication>

void SetDesktopIdentity() {
    QCoreApplication::setApplicationName(QStringLiteral("Stavlunda"));
    QGuiApplication::setDesktopFileName(QStringLiteral("se.stavlunda.Stavlunda"));
}
