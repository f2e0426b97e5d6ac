// The executable: the program entry with the window and the file drivers
// linked in, and the memory one that a film's frames are drawn in when the
// film writes them itself.
#include <string>
#include <vector>

#include "control/main.hpp"

int main(int argc, char** argv)
{
    const std::vector<std::string> words(argv + 1, argv + argc);
    return control::ProgramEntry(words, {&platform::kWindowDriver, &platform::kFileDriver, &platform::kMemoryDriver});
}
