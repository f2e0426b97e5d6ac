/*
 * Lets minizip build an archive in a byte vector instead of a file, by giving it file functions
 * that read, write and seek there. Add runs each file through minizip's open, write and close
 * steps in turn; Finish has the central directory written and moves the vector out, after which
 * the object can only be destroyed.
 */
#include "platform/zip_memory.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "zip.h"

namespace platform {

namespace {

// The archive's bytes and minizip's place in them: it writes the files in
// order and goes back to each one's local header to put in its size.
struct Memory {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
};

Memory& Of(voidpf opaque)
{
    return *static_cast<Memory*>(opaque);
}

voidpf ZCALLBACK Open(voidpf opaque, const void*, int)
{
    // Minizip takes a null stream for a failed open, so the Memory itself serves as the stream.
    return opaque;
}

uLong ZCALLBACK Read(voidpf opaque, voidpf, void* buffer, uLong size)
{
    Memory& memory = Of(opaque);
    // Shortens a read at the end: with 100 bytes and the place at 90, asking for 30 gives 10. The
    // inner min keeps the unsigned subtraction from wrapping.
    const std::size_t length = std::min<std::size_t>(size, memory.bytes.size() - std::min(memory.at, memory.bytes.size()));
    std::memcpy(buffer, memory.bytes.data() + memory.at, length);
    memory.at += length;
    return static_cast<uLong>(length);
}

uLong ZCALLBACK Write(voidpf opaque, voidpf, const void* buffer, uLong size)
{
    Memory& memory = Of(opaque);
    // Grows only for what passes the end: 10 bytes written at 95 of 100 make 105, while a local
    // header filled in later is overwritten in place.
    if (memory.bytes.size() < memory.at + size)
        memory.bytes.resize(memory.at + size);
    std::memcpy(memory.bytes.data() + memory.at, buffer, size);
    memory.at += size;
    return size;
}

ZPOS64_T ZCALLBACK Tell(voidpf opaque, voidpf)
{
    return Of(opaque).at;
}

long ZCALLBACK Seek(voidpf opaque, voidpf, ZPOS64_T offset, int origin)
{
    Memory& memory = Of(opaque);
    const ZPOS64_T base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? memory.at
                          : origin == ZLIB_FILEFUNC_SEEK_END ? memory.bytes.size()
                                                             : 0;
    // A backward offset arrives as a huge unsigned number, and the sum wraps to the right place:
    // 100 plus -10 gives 90.
    memory.at = static_cast<std::size_t>(base + offset);
    return 0;
}

int ZCALLBACK Close(voidpf, voidpf)
{
    // The bytes stay, for Finish to take after minizip has closed.
    return 0;
}

int ZCALLBACK Error(voidpf, voidpf)
{
    return 0;
}

}  // namespace

struct ZipMemory::State {
    Memory memory;
    zipFile zip = nullptr;
};

ZipMemory::ZipMemory() : state_(std::make_unique<State>())
{
    // The address of memory is kept by minizip for every later call, so it must not move; State on
    // the heap sees to that.
    zlib_filefunc64_def functions{Open, Read, Write, Tell, Seek, Close, Error, &state_->memory};
    state_->zip = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &functions);
    if (state_->zip == nullptr)
        throw std::runtime_error("cannot start a zip archive");
}

ZipMemory::~ZipMemory()
{
    // Without Finish minizip's handle is still open; closing it writes into memory, which outlives
    // this body.
    if (state_->zip != nullptr)
        zipClose(state_->zip, nullptr);
}

std::string ZipMemory::Add(const std::string& name, const std::string& bytes)
{
    // Each file is dated now, as a file written on the desktop would be.
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    zip_fileinfo info{};
    // Both structures count months from 0, but minizip wants the full year: 125 becomes 2025.
    if (local != nullptr)
        info.tmz_date = {local->tm_sec, local->tm_min, local->tm_hour, local->tm_mday, local->tm_mon,
                         local->tm_year + 1900};
    // Method 0 and level 0 store the bytes uncompressed. The first step that fails skips the rest.
    if (zipOpenNewFileInZip64(state_->zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0) != ZIP_OK ||
        zipWriteInFileInZip(state_->zip, bytes.data(), static_cast<unsigned>(bytes.size())) != ZIP_OK ||
        zipCloseFileInZip(state_->zip) != ZIP_OK)
        return "cannot add " + name + " to the zip archive";
    return {};
}

std::vector<std::uint8_t> ZipMemory::Finish()
{
    zipClose(state_->zip, nullptr);
    // Keeps the destructor from closing the archive a second time.
    state_->zip = nullptr;
    return std::move(state_->memory.bytes);
}

}  // namespace platform
