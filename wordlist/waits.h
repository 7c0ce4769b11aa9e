#pragma once

// Every wait of the word list in one place, with its reason. A reading and a save each run on
// a thread of their own, and the window waits for them only a moment past these bounds.

#include <chrono>

namespace profile::waits {

using std::chrono::milliseconds;

// One whole save: the turn, the read, the write and the rename. A save takes milliseconds
// on a local disk and a fraction of a second on a share; a share that keeps refusing past
// this is reported as one that did not answer in time. Past it a save changes nothing more
// on the share: only a call the share had already taken may still land.
constexpr milliseconds kSaveBound{5000};

// One read of the list at start. On a share the list is briefly missing (SMB, NFS's ESTALE)
// while another computer replaces it; a read looks again for this long at most. SMB under
// load was seen to lose the list for over 200 ms during another computer's rename.
constexpr milliseconds kReadBound{500};

// Between two looks at something another process is about to change: a lock, a list being
// replaced, a rename that SMB refuses while another computer reads.
constexpr milliseconds kPause{10};

// A rename over the list that SMB refuses this long is refused for good: the folder is
// sticky and the list another user's. A reader on another computer holds the list open for
// a few milliseconds at a time.
constexpr milliseconds kRenameRefusedFor{1000};

// A lock file this old by the server's clock was left by a save that cannot act any more: a
// holder stops at its bound, so this is the bound with a margin of as much again, for a
// call the share took just before the bound and answers late. A lock that names this
// computer and a process that has ended is left behind at once, whatever its age.
constexpr milliseconds kStaleLockAfter = 2 * kSaveBound;

// A lock file without its holder's name: a holder writes it at once after making the lock, so
// one that stays empty this long was killed in between. A holder on a loaded computer and a
// slow share may take a second or more between the two; well within a save's bound.
constexpr milliseconds kNamelessLockAfter{2000};

// The kernel lets go of a POSIX lock when its holder ends, so one held longer than this is
// held by a save that hangs (in place, where the folder takes no lock file).
constexpr milliseconds kHungPosixLockAfter{1000};

// Removing a save's own lock once it is done, when the save's own bound may be spent.
constexpr milliseconds kCleanUpBound{1000};

} // namespace profile::waits
