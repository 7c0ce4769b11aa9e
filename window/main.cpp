#include "window/frmstava.h"
#include "window/identity.h"
#include "window/sharewait.h"
#include "window/swedish.h"
#include "window/windowfont.h"
#include "wordlist/modtext.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    // A file-size limit must make a save fail, not kill the program.
    std::signal(SIGXFSZ, SIG_IGN);

    const QApplication app(argc, argv);
    SetDesktopIdentity();
    installSwedishTranslations();
    setUpWindowFont();
    frmstava window(Modtext::WordListFile());
    window.show();
    const int status = QApplication::exec();
    // A reading or a save that a share still holds: the program ends without it, as if killed,
    // and a save of this computer takes over its lock at once.
    if (listWorkRunning()) {
        (void)std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
