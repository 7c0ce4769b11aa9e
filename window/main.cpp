#include "window/frmstava.h"
#include "window/identity.h"
#include "window/sharewait.h"
#include "window/swedish.h"
#include "window/windowfont.h"
#include "wordlist/modtext.h"
#include "wordlist/waits.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

namespace {

// Qt ends the program with a fatal message, and a core dump, when it cannot reach a display.
// While the application starts, such an end is told in the pupil's language instead, with the
// exit status of any other failed start.
void startFailed(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message) {
    if (type != QtFatalMsg) {
        (void)std::fprintf(stderr, "%s\n", qPrintable(message));
        return;
    }
    (void)std::fputs("Stavlunda kan inte öppna sitt fönster: det finns ingen skärm att visa det "
                     "på (DISPLAY eller WAYLAND_DISPLAY saknas, eller svarar inte).\n",
                     stderr);
    std::_Exit(EXIT_FAILURE);
}

} // namespace

int main(int /*argc*/, char* argv[]) {
    // A file-size limit must make a save fail, not kill the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // One malloc arena for the whole program: the threads that read and save the list would
    // each reserve 64 MB of their own for a few kilobytes.
    (void)::mallopt(M_ARENA_MAX, 1);

    // The program takes no arguments, Qt's own (-platform, -style, -reverse …) neither: a
    // shortcut or a launcher cannot change how the sheet looks or where its list is.
    int argumentCount = 1;
    char* arguments[] = {argv[0], nullptr};
    const QtMessageHandler qtHandler = qInstallMessageHandler(startFailed);
    const QApplication app(argumentCount, arguments);
    qInstallMessageHandler(qtHandler);
    SetDesktopIdentity();
    installSwedishTranslations();
    setUpWindowFont();
    frmstava window(Modtext::WordListFile());
    window.show();
    const int status = QApplication::exec();
    // A save that the window has told of may still be letting its turn go: its lock file,
    // left behind, would keep other computers' saves waiting until it is old.
    (void)waitForSavesToLetGo(profile::waits::kCleanUpBound);
    // A reading or a save that a share still holds: the program ends without it, as if killed,
    // and a save of this computer takes over its lock at once.
    if (listWorkRunning()) {
        (void)std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
