#pragma once

// Small helpers for suites that work on real files in temporary folders.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstddef>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace testfiles {

// A string literal's bytes, NULs included.
template <std::size_t N> QByteArray bytes(const char (&literal)[N]) {
    return QByteArray(literal, N - 1);
}

inline QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Makes a file look as if it had not changed for two minutes, as a killed save's leftovers do.
inline bool makeOld(const QString& path) {
    const std::timespec twoMinutesAgo{::time(nullptr) - 120, 0};
    const std::timespec times[2] = {twoMinutesAgo, twoMinutesAgo};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Permission checks do not apply to root, and CI runs as root. While one of these lives, the
// process acts as the unprivileged user "nobody", so that a folder without write permission
// really cannot be written.
class Unprivileged {
public:
    Unprivileged()
        : wasRoot_(::geteuid() == 0) {
        if (wasRoot_ && ::setegid(kNobody) == 0) {
            (void)::seteuid(kNobody);
        }
    }
    ~Unprivileged() {
        if (wasRoot_) {
            (void)::seteuid(0);
            (void)::setegid(0);
        }
    }
    Q_DISABLE_COPY_MOVE(Unprivileged)

private:
    static constexpr uid_t kNobody = 65534;
    bool wasRoot_;
};

} // namespace testfiles
