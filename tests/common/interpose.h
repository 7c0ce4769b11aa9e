#pragma once

// What the suites' stand-ins for C library calls share: the real call behind each, and the
// mode that open(2) is given.

#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

namespace interpose {

// The C library's own function of that name, which a stand-in passes its call on to.
template <typename Function> Function real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// open(2)'s third argument, there only with O_CREAT or O_TMPFILE; `arguments` started after
// flags.
inline mode_t openMode(int flags, va_list arguments) {
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): started by the caller
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, mode_t) : 0;
}

} // namespace interpose
