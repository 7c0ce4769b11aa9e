#include "wordlist/askserver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace profile {

bool askServer(int fd) {
    constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;
    struct statfs filesystem {};
    if (::fstatfs(fd, &filesystem) != 0) {
        return false;
    }
    if (filesystem.f_type != kFuseMagic) {
        return true;
    }
    struct statx status {};
    return ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &status) == 0 &&
           ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
}

} // namespace profile
