#pragma once

// The word list read and saved on a thread of its own, so that a share that stops answering
// (a restarted NFS server, a network gone) cannot freeze the window, nor keep it from opening.

#include "sheet/practicesheet.h"

#include <vector>

struct SaveOutcome {
    enum class End {
        Finished,   // failed holds what the save could not store
        TimedOut,   // the save did not end within its bound; failed has every row, TimedOut
        Interrupted // the program is quitting
    };
    End end = End::Finished;
    std::vector<FailedSave> failed;
};

// Saves the words into the list on a thread of its own and waits for it, with the window
// drawn and answering a screen reader but taking no input meanwhile, for the save's bound
// and a second at most. A save given up that way goes on where the share held it: it may still
// replace the list once the share answers, with these very words, but never over a list that
// another save changed meanwhile (its last looks before the rename). Until it has ended, a new
// save is refused in the same way.
SaveOutcome saveOffThread(const QString& file, const PracticeSheet::Words& words);

// Reads the list's words on a thread of its own and waits for them, for the reading's bound and
// a second at most; every word "-" when the share did not answer by then, as where there is no
// list to read.
PracticeSheet::Words readOffThread(const QString& file);
