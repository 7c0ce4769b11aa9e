#pragma once

// What this computer's cache of a shared folder may hide, and what kind of share a file is on.

#include <QByteArray>
#include <QDeadlineTimer>

namespace profile {

enum class FileSystem { Local, Nfs, Fuse, Fat };

// The kind of filesystem fd is on. Asked of the server once per filesystem of the process
// (statfs is a round trip on a share), then known by the file's device.
FileSystem fileSystemOf(int fd);

// Makes the next reads of fd come from the server. A FUSE mount keeps a file's pages, and
// its size, across opens while the size and modification time look the same, and over sshfs
// (SFTP) the time has whole seconds: another computer's change of the same size within the
// second would go unseen. Elsewhere (NFS checks on every open) it does nothing.
// False when the file cannot be asked about.
bool askServer(int fd);

// open(2) of an existing file, never blocking (O_NONBLOCK: a FIFO put in the list's place does
// not hang the save) and closed on exec, waiting until deadline while a lease on the file is
// being broken. A file server running on this computer holds one for each delegation
// (kernel NFS) or oplock (Samba) that it has given a client, and an open that must not block
// then fails with EWOULDBLOCK until the client has given it back: milliseconds, where the
// client answers. -1 with errno set when it cannot be opened.
int openBreakingLeases(const QByteArray& path, int flags, QDeadlineTimer deadline);

} // namespace profile
