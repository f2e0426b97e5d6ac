// How many processors the program's work may spread over.
#pragma once

namespace platform {

// The processors this process may run on: its CPU affinity mask where the
// system has one (so `taskset -c 0` gives 1), otherwise the machine's
// count; at least 1.
int ProcessorsAvailable();

// Threads a picture for a file may use: the user's --threads, or 0 for
// ProcessorsAvailable(). Written by the program before it draws a picture
// for a file; read by the file backend, which compresses the PNG on as many.
extern int workThreads;

}  // namespace platform
