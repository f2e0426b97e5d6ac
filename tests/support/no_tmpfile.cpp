// Preloaded into the program by the tests (LD_PRELOAD), this makes every
// open with O_TMPFILE fail as it does on a file system that makes no file
// without a name, so that the hidden temporary file the program falls back
// on, and its removal on a signal, are tried too.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdarg>

namespace {

using OpenAt = int (*)(int, const char*, int, ...);
using Open = int (*)(const char*, int, ...);

bool Unnamed(int flags)
{
    return (flags & O_TMPFILE) == O_TMPFILE;
}

// The mode that follows the flags when they create a file.
mode_t ModeOf(int flags, va_list arguments)
{
    return (flags & O_CREAT) != 0 || Unnamed(flags) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

int RefuseOrOpenAt(const char* real, int folder, const char* path, int flags, mode_t mode)
{
    if (Unnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return reinterpret_cast<OpenAt>(dlsym(RTLD_NEXT, real))(folder, path, flags, mode);
}

int RefuseOrOpen(const char* real, const char* path, int flags, mode_t mode)
{
    if (Unnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return reinterpret_cast<Open>(dlsym(RTLD_NEXT, real))(path, flags, mode);
}

}  // namespace

extern "C" {

int openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return RefuseOrOpenAt("openat", folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return RefuseOrOpenAt("openat64", folder, path, flags, mode);
}

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return RefuseOrOpen("open", path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return RefuseOrOpen("open64", path, flags, mode);
}

}  // extern "C"
