#include "window/frmstava.h"
#include "window/identity.h"
#include "window/swedish.h"
#include "window/windowfont.h"
#include "wordlist/modtext.h"

#include <QApplication>

#include <csignal>

int main(int argc, char* argv[]) {
    // A file-size limit must make a save fail, not kill the program.
    std::signal(SIGXFSZ, SIG_IGN);

    const QApplication app(argc, argv);
    SetDesktopIdentity();
    installSwedishTranslations();
    setUpWindowFont();
    frmstava window(Modtext::WordListFile());
    window.show();
    return QApplication::exec();
}
