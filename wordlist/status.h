#pragma once

// How a save of the list ends, and why it failed: the one vocabulary of the file layer, the
// sheet and the window's messages.

#include <QString>

namespace profile {

enum class WriteStatus {
    Written,
    ValueNotStorable,  // a line break, a NUL, or a character the file's encoding cannot hold
    InvalidName,       // a section or key name that cannot stand in a profile line
    NotAFile,          // the file is a directory, a device or a FIFO
    NoPermission,      // the file or its folder may not be written, or the file is read-only
    DiskFull,          // no room on the disk, the user's quota, or a file-size limit
    TimedOut,          // the share did not answer in time
    ListBusy,          // another save holds the file, or left a lock that cannot be removed
    LockNotAFile,      // something other than a lock file lies where the lock goes
    UntrustedLink,     // a symbolic link that another user may have put there
    MissingBehindLink, // a link to a file whose folder does not exist
    TooLarge,          // far larger than any list, so it is not read into memory
    CannotWrite,       // any other failure of the system: error says which
};

// Why a save failed, and about which file: the list, the target of its link, or its lock.
struct SaveProblem {
    SaveProblem() = default;
    SaveProblem(WriteStatus why, int systemError, QString about, QString holdingComputer = {})
        : status(why)
        , error(systemError)
        , file(std::move(about))
        , holder(std::move(holdingComputer)) {}

    WriteStatus status = WriteStatus::Written;
    int error = 0; // the system's errno, where one caused it
    QString file;
    QString holder; // with ListBusy: the computer that the lock names, where it names one

    friend bool operator==(const SaveProblem&, const SaveProblem&) = default;
};

// The status a save reports for a system call that failed with `error`.
WriteStatus statusOfSystemError(int error);

} // namespace profile
