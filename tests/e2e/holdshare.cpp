// Preloaded into the real program (LD_PRELOAD): a share that holds one call and answers it late,
// as an automounted share's first access or a NAS disk spinning up does. STAVLUNDA_HOLD names
// the calls held, "read" (of the list) and "rename" (onto the list), each the first of its
// kind only; each answers once the file STAVLUNDA_HOLD_UNTIL.<call> exists.

#include "common/interpose.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

struct Held {
    const char* name;
    std::atomic<bool> done{false};
};
Held readHeld{"read"};
Held renameHeld{"rename"};

bool armed(Held& held) {
    if (held.done.load()) {
        return false;
    }
    const char* calls = std::getenv("STAVLUNDA_HOLD");
    return calls != nullptr && std::strstr(calls, held.name) != nullptr;
}

// Once only, for the first call that comes.
void holdUntilAnswered(Held& held) {
    if (held.done.exchange(true)) {
        return;
    }
    const char* until = std::getenv("STAVLUNDA_HOLD_UNTIL");
    const std::string answered =
        std::string(until != nullptr ? until : "/nonexistent") + '.' + held.name;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct stat status {};
    while (::stat(answered.c_str(), &status) != 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool isList(int fd) {
    std::array<char, 4096> name{};
    const std::string handle = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t size = ::readlink(handle.c_str(), name.data(), name.size());
    return size > 0 &&
           endsWith(std::string_view(name.data(), static_cast<std::size_t>(size)), "/Ord.txt");
}

} // namespace

// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name): glibc's names are reserved
extern "C" {

ssize_t read(int fd, void* buffer, size_t size) {
    if (armed(readHeld) && isList(fd)) {
        holdUntilAnswered(readHeld);
    }
    return interpose::real<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, size);
}

int rename(const char* from, const char* to) {
    if (armed(renameHeld) && to != nullptr && endsWith(to, "/Ord.txt")) {
        holdUntilAnswered(renameHeld);
    }
    return interpose::real<int (*)(const char*, const char*)>("rename")(from, to);
}

} // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
