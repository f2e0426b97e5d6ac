// Saved pictures in the web page: a download under the name the page's
// Save PNG gives it, the recipe's, its signs but a few made underscores.
#include "platform/save_name.hpp"

#include "platform/picture_file.hpp"

namespace platform {

const char* const kSavingDone = "download a PNG";

std::string SavedPictureName(const std::string& recipe)
{
    std::string name;
    for (const char c : recipe) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '+' || c == '-';
        if (plain)
            name += c;
        else if (name.empty() || name.back() != '_')
            name += '_';
    }
    return name + ".png";
}

std::string SavePicture(const std::string& recipe, const FrameBuffer& frame,
                        const std::vector<std::pair<std::string, std::string>>& text, std::string& name)
{
    name = SavedPictureName(recipe);
    return WritePictureFile(name, frame, text);
}

std::string SavePicture(const std::string& recipe, const RgbFrame& picture,
                        const std::vector<std::pair<std::string, std::string>>& text, std::string& name)
{
    name = SavedPictureName(recipe);
    return WritePictureFile(name, picture, text);
}

}  // namespace platform
