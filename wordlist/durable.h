#pragma once

// The writes a save's outcome rests on: every byte written or an error, and a flush that
// says whether the disk has it.

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <sys/types.h>

namespace profile {

// All of bytes at offset, or false with errno set.
bool writeAllAt(int fd, QByteArrayView bytes, off_t offset);

// Flushes a file (flags: open(2)'s, O_NOFOLLOW …): 0, or EIO. Filesystems that cannot flush
// it say so; only an I/O error counts.
int syncPath(const QString& path, int flags);

// Flushes the folder that holds the file at path, so that a rename in it outlives a power
// cut: 0, or EIO.
int syncFolderOf(const QString& path);

// A file held open for as long as it lives.
class HeldFile {
public:
    explicit HeldFile(int fd)
        : fd_(fd) {}
    ~HeldFile();
    Q_DISABLE_COPY_MOVE(HeldFile)

private:
    int fd_;
};

} // namespace profile
