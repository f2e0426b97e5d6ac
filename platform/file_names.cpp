#include "platform/file_names.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kMaxLinks = 40;  // as many as the kernel follows in one path

// Where a name that is not there yet would be made: its links followed and
// its folder spelled as the system knows it. Empty when its folder cannot be
// found, which writing it reports in its own words later.
std::string MadeAt(const std::string& path)
{
    std::string target, folder, name;
    if (FollowLinks(path, target) != 0)
        return {};
    SplitPath(target, folder, name);
    char real[PATH_MAX];
    if (name.empty() || realpath(folder.c_str(), real) == nullptr)
        return {};
    return std::string(real) + "/" + name;
}

}  // namespace

void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = std::string(1, '.');
        name = path;
        return;
    }
    folder = path.substr(0, slash == 0 ? 1 : slash);
    name = path.substr(slash + 1);
}

int FollowLinks(std::string path, std::string& resolved)
{
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            resolved = path;
            return 0;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), target, sizeof target);
        if (length < 0)
            return errno;
        if (length == 0 || static_cast<std::size_t>(length) == sizeof target)
            return ENAMETOOLONG;
        std::string next(target, static_cast<std::size_t>(length));
        if (next.front() != '/') {
            std::string folder, name;
            SplitPath(path, folder, name);
            next = folder + "/" + next;
        }
        path = next;
    }
    return ELOOP;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat infoA {}, infoB {};
    const bool hasA = stat(a.c_str(), &infoA) == 0;
    const bool hasB = stat(b.c_str(), &infoB) == 0;
    if (hasA && hasB)
        return S_ISREG(infoA.st_mode) && infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
    // A name that is there and one that is not are two files (or one made
    // meanwhile by another program, which no check made now can tell).
    if (hasA || hasB)
        return false;
    const std::string madeA = MadeAt(a);
    return !madeA.empty() && madeA == MadeAt(b);
}

}  // namespace platform
