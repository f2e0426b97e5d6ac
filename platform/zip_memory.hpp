// A zip archive built in memory with zlib's minizip, for the web page,
// which downloads a film's frames as one file: the files are stored as they
// are (PNG files are deflated already).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class ZipMemory {
public:
    // Throws std::runtime_error when minizip cannot start.
    ZipMemory();
    ~ZipMemory();
    ZipMemory(const ZipMemory&) = delete;
    ZipMemory& operator=(const ZipMemory&) = delete;

    // Adds a file under this name (a path with '/' between its folders);
    // "" or why it could not.
    std::string Add(const std::string& name, const std::string& bytes);
    // The archive, with its central directory; nothing more may be added.
    std::vector<std::uint8_t> Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
