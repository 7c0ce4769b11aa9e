#pragma once

// Every wait of the word list in one place, with its reason. A save runs on the window's
// thread, so nothing here may add up to more than the save's one bound.

#include <chrono>

namespace profile::waits {

using std::chrono::milliseconds;

// One whole save: the turn, the read, the write and the rename. A save takes milliseconds
// on a local disk and a fraction of a second on a share; a share that keeps refusing past
// this is reported as one that did not answer in time.
constexpr milliseconds kSaveBound{5000};

// One read of the list at start. On a share the list is briefly missing (SMB, NFS's ESTALE)
// while another computer replaces it; a read looks again for this long at most. SMB under
// load was seen to lose the list for over 200 ms during another computer's rename.
constexpr milliseconds kReadBound{500};

// Between two looks at something another process is about to change: a lock, a list being
// replaced, a rename that SMB refuses while another computer reads.
constexpr milliseconds kPause{10};

// A lock file whose content stays the same this long was left by a save that was killed: a
// save holds its turn for milliseconds, and one that holds it longer shows it is alive.
constexpr milliseconds kStaleLockAfter{1000};

// A save that has held its turn this long changes its lock, so that others do not take it
// for a stale one.
constexpr milliseconds kShowAliveAfter{300};

} // namespace profile::waits
