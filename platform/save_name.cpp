// Saved pictures on the desktop: the first free whorlmap-NNN.png here.
#include "platform/save_name.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/picture_file.hpp"

namespace platform {

const char* const kSavingDone = "save a PNG here";

namespace {

constexpr int kLastPicture = 99999;

}  // namespace

std::string SavedPictureName(const std::string&)
{
    // lstat, so that a dangling link counts as taken: the picture could
    // not be written as a new file under its name either.
    for (int n = 1; n <= kLastPicture; ++n) {
        const std::string candidate = PictureName(n);
        struct stat existing {};
        if (lstat(candidate.c_str(), &existing) != 0)
            return candidate;
    }
    return {};
}

namespace {

std::string SaveUnderAFreeName(const std::string& recipe, std::string& name,
                               const std::function<std::string(const std::string& path)>& write)
{
    // WritePictureFile refuses a name that is taken: taken since it was
    // found free, by another program saving here, the next free one serves.
    const std::string taken = std::strerror(EEXIST);
    std::string failure;
    for (int attempt = 0; attempt <= kLastPicture; ++attempt) {
        name = SavedPictureName(recipe);
        if (name.empty())
            return {};
        failure = write(name);
        if (failure != taken)
            break;
    }
    return failure;
}

}  // namespace

std::string SavePicture(const std::string& recipe, const FrameBuffer& frame,
                        const std::vector<std::pair<std::string, std::string>>& text, std::string& name)
{
    return SaveUnderAFreeName(recipe, name, [&](const std::string& path) { return WritePictureFile(path, frame, text); });
}

std::string SavePicture(const std::string& recipe, const RgbFrame& picture,
                        const std::vector<std::pair<std::string, std::string>>& text, std::string& name)
{
    return SaveUnderAFreeName(recipe, name,
                              [&](const std::string& path) { return WritePictureFile(path, picture, text); });
}

}  // namespace platform
