#pragma once

// How the file layer opens what it works on: a path in the file system's encoding, the folder
// that holds a file, and an open that waits while a file server breaks a lease.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

namespace profile {

// The path as the system calls take it.
QByteArray nativePath(const QString& path);

// The folder that holds the file at path, opened for reading and closed on exec, with `flags`
// added. -1 with errno set.
int openFolderOf(const QString& path, int flags = 0);

// open(2) of an existing file, never blocking (O_NONBLOCK: a FIFO put in the list's place does
// not hang the save) and closed on exec, waiting until deadline while a lease on the file is
// being broken. A file server running on this computer holds one for each delegation
// (kernel NFS) or oplock (Samba) that it has given a client, and an open that must not block
// then fails with EWOULDBLOCK until the client has given it back: milliseconds, where the
// client answers. -1 with errno set when it cannot be opened.
int openBreakingLeases(const QByteArray& path, int flags, QDeadlineTimer deadline);

} // namespace profile
