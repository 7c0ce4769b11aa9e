#pragma once

// Who may do what with the list: its mode bits as this user meets them, the links a save may
// follow, and the group and mode a replaced list keeps. A share's own answers count over what
// its mode bits seem to say wherever the two differ.

#include "wordlist/status.h"

#include <QDeadlineTimer>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

namespace profile {

// Read-only by its mode bits for this user. Through sshfs faccessat() says yes whatever the
// server would allow, and for root it always does; a list made read-only stays as it is, as
// on Windows. Root may write all but a file no one may write. `user`: the effective user.
bool modeSaysReadOnly(const struct stat& status, uid_t user);

// Read-only for every user, root too: no write bit set. Needs no user, so no system call.
bool noOneMayWrite(const struct stat& status);

// A refusal to open the list that its own mode bits (or the folder's) explain is the
// permissions, and final. One they do not explain is a share's for a moment: SMB refuses to
// open a file being removed, and one that another computer's save had open a moment ago.
bool refusalIsThePermissions(const QString& path);

// Whether this (effective) user may access path so (W_OK, W_OK | X_OK …): 0, or the errno
// (EACCES, EROFS …).
int writeRefusal(const QString& path, int mode = W_OK);

// Whether the file opens for writing, the one answer a share gives truly: 0, or the errno.
// Through SMB the mode bits and access() are the mount's fiction (smbnetfs shows every file
// 0644, root's).
int openingForWriting(const QString& path, QDeadlineTimer deadline);

// The mode a save's new file is made with: the old list's, or for a first list what any new
// file gets (the umask takes its part).
mode_t creationMode(const struct stat* old);

// Gives the new file at fd the old list's group and mode (old, or nullptr for a first list in
// folder). False where the file cannot be given the old list's mode (a share that refuses
// chmod). `made`, where known, is what the new file got as it was made (its mode and group),
// so that it need not be asked.
bool adoptPermissions(int fd, const struct stat* old, const QString& folder,
                      const struct stat* made = nullptr);

// Where the list really is: `path`, or the end of the chain of trusted links it starts, and
// what is there (status, when exists; of a regular file that somebody may write, perhaps only
// what this computer has cached of it: the save looks again in turn). A link whose target is gone
// leads to where the save makes the list. A link another user may have put there is refused
// (UntrustedLink).
SaveProblem resolveTarget(const QString& path, QString& target, struct stat& status, bool& exists);

} // namespace profile
