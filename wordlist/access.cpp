#include "wordlist/access.h"

#include "wordlist/opening.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace profile {
namespace {

bool isMember(gid_t group) {
    if (group == ::getegid()) {
        return true;
    }
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    const int got = ::getgroups(count, groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(got, 0), group) !=
           groups.begin() + std::max(got, 0);
}

// Whether the mode bits that apply to this user grant the access bit (R_OK or W_OK). Root is
// granted everything but a write where no one may write, as on Windows.
bool modeGrants(const struct stat& status, int access, uid_t user) {
    if (user == 0) {
        return access != W_OK || (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    }
    const int shift = status.st_uid == user ? 6 : isMember(status.st_gid) ? 3 : 0;
    return ((status.st_mode >> shift) & static_cast<mode_t>(access)) != 0;
}

// Whether a symbolic link may be followed for saving: by the kernel's rule for sticky
// folders, extended to every folder others may write. A link that another user put in a
// folder this user shares could otherwise make the save write the list into any file this
// user may write.
bool isTrustedLink(const QString& link, const struct stat& status) {
    if (status.st_uid == ::geteuid() || status.st_uid == 0) {
        return true;
    }
    struct stat folder {};
    return ::stat(nativePath(QFileInfo(link).absolutePath()).constData(), &folder) == 0 &&
           (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 && folder.st_uid == status.st_uid;
}

// What this computer has cached of the file at path, asking a share's server nothing: taken
// only where it is a regular file that somebody may write, as a list nearly always is. A save
// asks again in turn (opening the list without following a link) and before its rename, so a
// file replaced meanwhile on another computer is found there.
bool cachedWritableFile(const QString& path, struct stat& status) {
    struct statx cached {};
    if (::statx(AT_FDCWD, nativePath(path).constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
                STATX_BASIC_STATS, &cached) != 0 ||
        (cached.stx_mask & (STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID)) !=
            (STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID) ||
        !S_ISREG(cached.stx_mode) || (cached.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return false;
    }
    status = {};
    status.st_mode = cached.stx_mode;
    status.st_uid = cached.stx_uid;
    status.st_gid = cached.stx_gid;
    status.st_nlink = cached.stx_nlink;
    status.st_ino = cached.stx_ino;
    status.st_size = static_cast<off_t>(cached.stx_size);
    status.st_dev = makedev(cached.stx_dev_major, cached.stx_dev_minor);
    return true;
}

} // namespace

bool modeSaysReadOnly(const struct stat& status, uid_t user) {
    return !modeGrants(status, W_OK, user);
}

bool noOneMayWrite(const struct stat& status) {
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool refusalIsThePermissions(const QString& path) {
    struct stat status {};
    if (::stat(nativePath(path).constData(), &status) != 0) {
        return errno == EACCES; // the folder's own
    }
    return !modeGrants(status, R_OK, ::geteuid());
}

// QFileInfo::isWritable() asks access(), which checks the real user, not the effective one.
int writeRefusal(const QString& path, int mode) {
    return ::faccessat(AT_FDCWD, nativePath(path).constData(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

int openingForWriting(const QString& path, QDeadlineTimer deadline) {
    const int fd = openBreakingLeases(nativePath(path), O_WRONLY | O_NOFOLLOW, deadline);
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    return 0;
}

mode_t creationMode(const struct stat* old) {
    return old != nullptr ? old->st_mode & 0777 : 0666;
}

// The new file gets the old one's group and mode, so that the other users of a shared folder
// can go on saving; it was made with the old mode already (creationMode), so only what the
// umask took is set again. A first list in a folder its group may write is for that group: it
// gets the folder's group and the group may write it, whatever the umask. Setting the group is
// allowed only where this user belongs to it; elsewhere the file keeps this user's group.
bool adoptPermissions(int fd, const struct stat* old, const QString& folder,
                      const struct stat* made) {
    struct stat mine {};
    if (made != nullptr) {
        mine = *made;
    } else if (::fstat(fd, &mine) != 0) {
        return old == nullptr;
    }
    mode_t mode = old != nullptr ? old->st_mode & 07777 : mine.st_mode & 07777;
    gid_t group = old != nullptr ? old->st_gid : mine.st_gid;
    if (old == nullptr) {
        struct stat folderStatus {};
        if (::stat(nativePath(folder).constData(), &folderStatus) == 0 &&
            (folderStatus.st_mode & S_IWGRP) != 0) {
            mode |= S_IRGRP | S_IWGRP;
            group = folderStatus.st_gid;
        }
    }
    mode_t now = mine.st_mode & 07777;
    // The group first: changing it clears the set-user-ID and set-group-ID bits.
    if (group != mine.st_gid) {
        if (::fchown(fd, static_cast<uid_t>(-1), group) == 0) {
            now &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        } else {
            mode &= ~static_cast<mode_t>(S_ISGID);
        }
    }
    return now == mode || ::fchmod(fd, mode) == 0 || old == nullptr;
}

SaveProblem resolveTarget(const QString& path, QString& target, struct stat& status, bool& exists) {
    constexpr int kMaxLinks = 8;
    QString current = QFileInfo(path).absoluteFilePath();
    exists = false;
    if (cachedWritableFile(current, status)) {
        target = current;
        exists = true;
        return {};
    }
    for (int links = 0; links <= kMaxLinks; ++links) {
        if (::lstat(nativePath(current).constData(), &status) != 0) {
            const int error = errno;
            if (error != ENOENT) {
                return {statusOfSystemError(error), error, current};
            }
            if (links > 0 && !QFileInfo(QFileInfo(current).absolutePath()).isDir()) {
                return {WriteStatus::MissingBehindLink, ENOENT, current};
            }
            target = current;
            return {};
        }
        if (!S_ISLNK(status.st_mode)) {
            target = current;
            exists = true;
            return {};
        }
        if (!isTrustedLink(current, status)) {
            return {WriteStatus::UntrustedLink, 0, current};
        }
        current = QFileInfo(current).symLinkTarget();
    }
    return {WriteStatus::NotAFile, ELOOP, path};
}

} // namespace profile
