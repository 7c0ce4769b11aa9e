// Replays a log made by the kernel's dm-log-writes target onto a copy of the logged device,
// so that the copy holds what the disk held at any one point of the run: a power cut there.
//
// usage: powercut_replay list LOG
//          one line per entry: its number, its flags (flush, fua, discard, mark, metadata),
//          the first sector, the sector count, and a mark's name
//        powercut_replay apply LOG DEVICE FIRST LAST
//          writes entries FIRST to LAST (inclusive, counted from 0) onto DEVICE, in order: a
//          write's data where it went, a discard as zeros
//
// The log's format, as the kernel's Documentation/admin-guide/device-mapper/log-writes.rst
// and drivers/md/dm-log-writes.c give it, all little-endian: sector 0 holds the super block
// (magic, version, number of entries, sector size); then each entry takes one sector (its
// header, and a mark's name after it), followed by the data it wrote. Sectors are of the
// super block's size, which is the logged device's logical block size.
//
// Written here because Debian packages no replay tool for this log (xfstests' replay-log is
// not in the archive).

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::uint64_t kMagic = 0x6a736677736872ULL;
constexpr std::uint64_t kVersion = 1;

constexpr std::uint64_t kFlush = 1U << 0U;
constexpr std::uint64_t kFua = 1U << 1U;
constexpr std::uint64_t kDiscard = 1U << 2U;
constexpr std::uint64_t kMark = 1U << 3U;
constexpr std::uint64_t kMetadata = 1U << 4U;

std::uint64_t little64(const unsigned char* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8U) | bytes[i];
    }
    return value;
}

std::uint32_t little32(const unsigned char* bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8U) | bytes[i];
    }
    return value;
}

struct Entry {
    std::uint64_t sector = 0;
    std::uint64_t sectors = 0;
    std::uint64_t flags = 0;
    std::string mark;
    off_t dataAt = 0; // in the log, in bytes
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "powercut_replay: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

[[noreturn]] void failFormat(const char* what) {
    std::fprintf(stderr, "powercut_replay: not a log-writes log: %s\n", what);
    std::exit(1);
}

void readAt(int fd, void* buffer, std::size_t size, off_t at) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                errno = EIO;
            }
            fail("reading the log");
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
        at += got;
    }
}

void writeAt(int fd, const void* buffer, std::size_t size, off_t at) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t put = ::pwrite(fd, bytes, size, at);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            fail("writing the device");
        }
        bytes += put;
        size -= static_cast<std::size_t>(put);
        at += put;
    }
}

struct Log {
    std::uint32_t sectorSize = 0;
    std::vector<Entry> entries;
};

Log readLog(int fd) {
    unsigned char super[28];
    readAt(fd, super, sizeof super, 0);
    if (little64(super) != kMagic) {
        failFormat("wrong magic number");
    }
    if (little64(super + 8) != kVersion) {
        failFormat("unknown version");
    }
    Log log;
    const std::uint64_t count = little64(super + 16);
    log.sectorSize = little32(super + 24);
    if (log.sectorSize < 512 || (log.sectorSize & (log.sectorSize - 1)) != 0) {
        failFormat("odd sector size");
    }
    std::vector<unsigned char> header(log.sectorSize);
    off_t at = log.sectorSize;
    for (std::uint64_t i = 0; i < count; ++i) {
        readAt(fd, header.data(), header.size(), at);
        Entry entry;
        entry.sector = little64(header.data());
        entry.sectors = little64(header.data() + 8);
        entry.flags = little64(header.data() + 16);
        const std::uint64_t markLength = little64(header.data() + 24);
        if ((entry.flags & kMark) != 0) {
            if (markLength > log.sectorSize - 32) {
                failFormat("a mark longer than its sector");
            }
            entry.mark.assign(reinterpret_cast<const char*>(header.data() + 32), markLength);
        } else if (markLength != 0) {
            failFormat("inline data, which only a DAX device logs");
        }
        at += log.sectorSize;
        entry.dataAt = at;
        if ((entry.flags & kDiscard) == 0) {
            at += static_cast<off_t>(entry.sectors * log.sectorSize);
        }
        log.entries.push_back(std::move(entry));
    }
    return log;
}

void list(const Log& log) {
    for (std::size_t i = 0; i < log.entries.size(); ++i) {
        const Entry& entry = log.entries[i];
        std::string flags;
        for (const auto& [flag, name] :
             {std::pair{kFlush, "flush"}, std::pair{kFua, "fua"}, std::pair{kDiscard, "discard"},
              std::pair{kMark, "mark"}, std::pair{kMetadata, "metadata"}}) {
            if ((entry.flags & flag) != 0) {
                flags += flags.empty() ? name : std::string(",") + name;
            }
        }
        std::printf("%zu %s %llu %llu %s\n", i, flags.empty() ? "write" : flags.c_str(),
                    static_cast<unsigned long long>(entry.sector),
                    static_cast<unsigned long long>(entry.sectors), entry.mark.c_str());
    }
}

void apply(const Log& log, int logFd, int deviceFd, std::size_t first, std::size_t last) {
    std::vector<unsigned char> data;
    for (std::size_t i = first; i <= last && i < log.entries.size(); ++i) {
        const Entry& entry = log.entries[i];
        if (entry.sectors == 0) {
            continue; // a flush or a mark: nothing reaches the disk by itself
        }
        data.resize(entry.sectors * log.sectorSize);
        if ((entry.flags & kDiscard) != 0) {
            std::fill(data.begin(), data.end(), 0); // what a discarded range may read as
        } else {
            readAt(logFd, data.data(), data.size(), entry.dataAt);
        }
        writeAt(deviceFd, data.data(), data.size(),
                static_cast<off_t>(entry.sector * log.sectorSize));
    }
}

} // namespace

int main(int argc, char* argv[]) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (!((command == "list" && argc == 3) || (command == "apply" && argc == 6))) {
        std::fprintf(stderr, "usage: powercut_replay list LOG | apply LOG DEVICE FIRST LAST\n");
        return 2;
    }
    const int logFd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    if (logFd < 0) {
        fail(argv[2]);
    }
    const Log log = readLog(logFd);
    if (command == "list") {
        list(log);
        return 0;
    }
    const int deviceFd = ::open(argv[3], O_WRONLY | O_CLOEXEC);
    if (deviceFd < 0) {
        fail(argv[3]);
    }
    apply(log, logFd, deviceFd, std::strtoull(argv[4], nullptr, 10),
          std::strtoull(argv[5], nullptr, 10));
    if (::fsync(deviceFd) != 0 || ::close(deviceFd) != 0) {
        fail("writing the device");
    }
    return 0;
}
