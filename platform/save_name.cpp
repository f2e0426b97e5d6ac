// Saved pictures on the desktop: the first free whorlmap-NNN.png here.
#include "platform/save_name.hpp"

#include <sys/stat.h>

#include <cstdio>

namespace platform {

const char* const kSavingDone = "save a PNG here";

std::string SavedPictureName(const std::string&)
{
    // lstat, so that a dangling link counts as taken: the picture could
    // not be written as a new file under its name either.
    for (int n = 1; n <= 99999; ++n) {
        char candidate[32];
        std::snprintf(candidate, sizeof candidate, "whorlmap-%03d.png", n);
        struct stat existing {};
        if (lstat(candidate, &existing) != 0)
            return candidate;
    }
    return {};
}

}  // namespace platform
