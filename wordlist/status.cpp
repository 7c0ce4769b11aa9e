/*
 * Sorts an errno into the few statuses a save reports; one with no case of its own, even 0,
 * becomes CannotWrite.
 */
#include "wordlist/status.h"

#include <cerrno>

namespace profile {

WriteStatus statusOfSystemError(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return WriteStatus::NoPermission;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return WriteStatus::DiskFull;
    case ETIMEDOUT:
        return WriteStatus::TimedOut;
    default:
        return WriteStatus::CannotWrite;
    }
}

} // namespace profile
