#pragma once

// What this computer's cache of a shared folder may hide, and what kind of share a file is on.

#include <sys/types.h>

namespace profile {

enum class FileSystem {
    Disk,  // a disk of this computer's own that no other computer writes: ext2/3/4, XFS,
           // Btrfs, F2FS, tmpfs
    Other, // any other, a kernel SMB mount among them, taken as one another computer may write
    Nfs,
    Fuse,
    Fat, // a USB stick
};

// The kind of filesystem fd is on. Asked of the server once per filesystem of the process
// (statfs is a round trip on a share), then known by the file's device.
FileSystem fileSystemOf(int fd);
// The same for a file whose device (st_dev) the caller has from a stat of its own.
FileSystem fileSystemOf(int fd, dev_t device);

// Makes the next reads of fd come from the server. A FUSE mount keeps a file's pages, and
// its size, across opens while the size and modification time look the same, and over sshfs
// (SFTP) the time has whole seconds: another computer's change of the same size within the
// second would go unseen. Elsewhere (NFS checks on every open) it does nothing.
// False when the file cannot be asked about.
// `kind`: fd's filesystem, as fileSystemOf says.
bool askServer(int fd, FileSystem kind);

} // namespace profile
