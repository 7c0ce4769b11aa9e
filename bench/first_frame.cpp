// Preloaded into a program under measurement: at the first image the process sends to the X
// server (its window's first painted frame) it writes "WALL CPU" to the file named by
// STAVLUNDA_FRAME_FILE: the wall-clock time and the CPU time the process has used so far (all
// its threads), both in nanoseconds. Qt's xcb backing store sends frames with one of the two
// calls below. With STAVLUNDA_EXIT_AT_FIRST_FRAME set it ends the process there, so that the
// instruction count callgrind reports at the end is the count to the first frame; that needs
// no valgrind header, so the shim builds wherever the program does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <unistd.h>

namespace {

struct Cookie {
    unsigned int sequence;
};

long long nanoseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

void noteFirstFrame() {
    static bool noted = false;
    if (noted) {
        return;
    }
    noted = true;
    const long long wall = nanoseconds(CLOCK_REALTIME);
    const long long cpu = nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    const char* path = std::getenv("STAVLUNDA_FRAME_FILE");
    if (FILE* file = path != nullptr ? std::fopen(path, "w") : nullptr) {
        std::fprintf(file, "%lld %lld\n", wall, cpu);
        std::fclose(file);
    }
    if (std::getenv("STAVLUNDA_EXIT_AT_FIRST_FRAME") != nullptr) {
        _exit(0);
    }
}

// The platform plugin brings the xcb libraries in with dlopen(), out of the preloaded shim's
// RTLD_NEXT scope, so they are looked up by name once they are loaded.
template <typename Function> Function* next(const char* library, const char* name) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    return reinterpret_cast<Function*>(dlsym(handle != nullptr ? handle : RTLD_NEXT, name));
}

} // namespace

extern "C" {

Cookie xcb_shm_put_image(void* c, uint32_t drawable, uint32_t gc, uint16_t totalWidth,
                         uint16_t totalHeight, uint16_t srcX, uint16_t srcY, uint16_t srcWidth,
                         uint16_t srcHeight, int16_t dstX, int16_t dstY, uint8_t depth,
                         uint8_t format, uint8_t sendEvent, uint32_t shmseg, uint32_t offset) {
    using Real = Cookie(void*, uint32_t, uint32_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                        uint16_t, int16_t, int16_t, uint8_t, uint8_t, uint8_t, uint32_t, uint32_t);
    static Real* real = next<Real>("libxcb-shm.so.0", "xcb_shm_put_image");
    noteFirstFrame();
    return real(c, drawable, gc, totalWidth, totalHeight, srcX, srcY, srcWidth, srcHeight, dstX,
                dstY, depth, format, sendEvent, shmseg, offset);
}

Cookie xcb_put_image(void* c, uint8_t format, uint32_t drawable, uint32_t gc, uint16_t width,
                     uint16_t height, int16_t dstX, int16_t dstY, uint8_t leftPad, uint8_t depth,
                     uint32_t dataLength, const uint8_t* data) {
    using Real = Cookie(void*, uint8_t, uint32_t, uint32_t, uint16_t, uint16_t, int16_t, int16_t,
                        uint8_t, uint8_t, uint32_t, const uint8_t*);
    static Real* real = next<Real>("libxcb.so.1", "xcb_put_image");
    noteFirstFrame();
    return real(c, format, drawable, gc, width, height, dstX, dstY, leftPad, depth, dataLength,
                data);
}
}
