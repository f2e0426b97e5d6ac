// Saved pictures in the web page: downloads named as the desktop names its
// files, whorlmap-NNN.png, numbered by the page, which remembers the last
// number between visits, since it cannot see the download folder.
#include "platform/save_name.hpp"

#include <emscripten.h>

#include "platform/picture_file.hpp"

namespace platform {

namespace {

// The page's next number, counted on from the last it remembers (web/worker.js).
EM_JS(int, PageNextSave, (), { return Module.page.nextSave(); });

}  // namespace

const char* const kSavingDone = "download a PNG";

std::string SavedPictureName(const std::string&)
{
    return PictureName(PageNextSave());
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
