#include "wordlist/askserver.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace profile {

FileSystem fileSystemOf(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? fileSystemOf(fd, status.st_dev) : FileSystem::Other;
}

FileSystem fileSystemOf(int fd, dev_t device) {
    constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;
    constexpr decltype(statfs::f_type) kNfsMagic = 0x6969;
    constexpr decltype(statfs::f_type) kFatMagic = 0x4d44; // vfat and msdos
    constexpr std::array<decltype(statfs::f_type), 6> kDiskMagics = {
        0xEF53,     // ext2, ext3, ext4
        0x58465342, // XFS
        0x9123683E, // Btrfs
        0xF2F52010, // F2FS
        0x01021994, // tmpfs
        0x858458F6, // ramfs
    };
    // The filesystems of the program's files are few. A save may run on a thread of its own,
    // which a share may hold past the program's end: never destroyed, so that it finds them
    // whatever the exit has done.
    static auto& known = *new std::map<dev_t, FileSystem>;
    static auto& knownLock = *new std::mutex;
    {
        const std::scoped_lock lock(knownLock);
        if (const auto found = known.find(device); found != known.end()) {
            return found->second;
        }
    }
    struct statfs filesystem {};
    if (::fstatfs(fd, &filesystem) != 0) {
        return FileSystem::Other; // not remembered: asked again next time
    }
    const FileSystem kind =
        filesystem.f_type == kFuseMagic  ? FileSystem::Fuse
        : filesystem.f_type == kNfsMagic ? FileSystem::Nfs
        : filesystem.f_type == kFatMagic ? FileSystem::Fat
        : std::find(kDiskMagics.begin(), kDiskMagics.end(), filesystem.f_type) != kDiskMagics.end()
            ? FileSystem::Disk
            : FileSystem::Other;
    const std::scoped_lock lock(knownLock);
    known.emplace(device, kind);
    return kind;
}

bool askServer(int fd, FileSystem kind) {
    if (kind != FileSystem::Fuse) {
        return true;
    }
    struct statx status {};
    return ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &status) == 0 &&
           ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
}

} // namespace profile
