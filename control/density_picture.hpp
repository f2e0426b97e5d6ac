// The command line's picture drawn as a density picture (--render density):
// every point adds a hit to its pixel, and the hits become light.
#pragma once

namespace control {

struct CommandLine;

// Draws the picture the engine is set up for, its sweeps 1 to
// iterationLimit: for a file on the threads asked for, with the progress
// line, then the counts' file when asked for; in the window with its light
// growing as it draws, until it is done or a key waits. The picture is left
// in the frame's place for the backend.
void DrawDensityPicture(const CommandLine& line);

}  // namespace control
