#include "window/swedish.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

void installSwedishTranslations() {
    // Debian ships Qt's Swedish texts as the one catalogue qt_sv.qm (package
    // qt6-translations-l10n); it covers every Qt text the program shows.
    static QTranslator qtCatalogue;
    if (qtCatalogue.load(QStringLiteral("qt_sv"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&qtCatalogue);
    }
}
