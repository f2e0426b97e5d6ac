// A backend without a window: the frame buffer is written as an indexed PNG
// when graphics are closed. The picture goes to a temporary file beside the
// target and is renamed over it only when complete, so a failed write never
// leaves a partial file.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/graphics.hpp"

namespace platform {

namespace {

std::string Reason(int error)
{
    return std::strerror(error);
}

// libpng's own handlers print to standard error; the program reports a
// failure in one line of its own, so these keep libpng's words for that line
// and print nothing.
void OnPngError(png_structp png, png_const_charp message)
{
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// The part of the writing that libpng may leave by a long jump: it owns
// nothing that needs destroying, for a long jump runs no destructors.
bool WriteImage(png_structp png, png_infop info, std::FILE* file, const FrameBuffer& frame, png_text* chunks,
                int chunkCount)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, frame.width, frame.height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[kColours];
    for (int i = 0; i < kColours; ++i)
        palette[i] = png_color{kPalette[i].r, kPalette[i].g, kPalette[i].b};
    png_set_PLTE(png, info, palette, kColours);
    if (chunkCount > 0)
        png_set_text(png, info, chunks, chunkCount);
    png_write_info(png, info);
    png_set_packing(png);  // one colour number a byte in memory, two a byte in the file
    for (int y = 0; y < frame.height; ++y)
        png_write_row(png, &frame.pixels[static_cast<std::size_t>(y) * frame.width]);
    png_write_end(png, info);
    return true;
}

// Writes the frame as a 4-bit indexed PNG with the default palette; returns
// an empty string or the reason for a failure.
std::string WritePng(std::FILE* file, const FrameBuffer& frame,
                     const std::vector<std::pair<std::string, std::string>>& text)
{
    std::vector<png_text> chunks;
    for (const auto& [key, value] : text) {
        png_text chunk{};
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        chunk.key = const_cast<char*>(key.c_str());
        chunk.text = const_cast<char*>(value.c_str());
        chunks.push_back(chunk);
    }
    std::string pngError;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &pngError, OnPngError, OnPngWarning);
    if (png == nullptr)
        return "out of memory";
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return "out of memory";
    }
    const bool written = WriteImage(png, info, file, frame, chunks.data(), static_cast<int>(chunks.size()));
    png_destroy_write_struct(&png, &info);
    if (written)
        return {};
    return errno != 0 ? Reason(errno) : "libpng: " + pngError;
}

class PngBackend final : public Backend {
public:
    bool Open(const GraphicsOptions& options, std::string& error) override
    {
        path_ = options.output;
        text_ = options.pngText;
        struct stat target {};
        if (stat(path_.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
            error = "cannot write " + path_ + ": " + Reason(EISDIR);
            return false;
        }
        // Creating the temporary file now reports an unwritable place before
        // a long picture is drawn, not after.
        std::string pattern = path_ + ".XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            error = "cannot write " + path_ + ": " + Reason(errno);
            return false;
        }
        fd_ = fd;
        temp_ = pattern;
        return true;
    }

    void Present(const FrameBuffer&) override {}

    void SetTitle(const std::string& title) override { title_ = title; }

    void PumpEvents(int waitMs) override
    {
        if (waitMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    }

    bool Close(const FrameBuffer& frame, bool keep, std::string& error) override
    {
        if (!keep) {
            Discard();
            return true;
        }
        std::FILE* file = fdopen(fd_, "wb");
        if (file == nullptr) {
            error = "cannot write " + path_ + ": " + Reason(errno);
            Discard();
            return false;
        }
        fd_ = -1;
        errno = 0;
        auto text = text_;
        if (!title_.empty())
            text.insert(text.begin(), {"Title", title_});
        std::string failure = WritePng(file, frame, text);
        if (failure.empty() && std::fflush(file) != 0)
            failure = Reason(errno);
        if (failure.empty() && fsync(fileno(file)) != 0)
            failure = Reason(errno);
        // A temporary file is private; the picture gets the usual permissions.
        const mode_t mask = umask(0);
        umask(mask);
        if (failure.empty() && fchmod(fileno(file), 0666 & ~mask) != 0)
            failure = Reason(errno);
        if (std::fclose(file) != 0 && failure.empty())
            failure = Reason(errno);
        if (failure.empty() && std::rename(temp_.c_str(), path_.c_str()) != 0)
            failure = Reason(errno);
        if (!failure.empty()) {
            error = "cannot write " + path_ + ": " + failure;
            Discard();
            return false;
        }
        temp_.clear();
        return true;
    }

    ~PngBackend() override { Discard(); }

private:
    void Discard()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        if (!temp_.empty())
            unlink(temp_.c_str());
        temp_.clear();
    }

    std::string path_;
    std::string temp_;
    std::string title_;
    int fd_ = -1;
    std::vector<std::pair<std::string, std::string>> text_;
};

std::unique_ptr<Backend> CreatePngBackend()
{
    return std::make_unique<PngBackend>();
}

}  // namespace

const Driver kFileDriver = {"file", CreatePngBackend};

}  // namespace platform
