// The flux solver's notices on standard output (clamped Fresnel arguments, singular boundary
// systems). They come from worker threads of parallel fits, so each line goes out in one write of
// its own and lines of two threads never interleave.
#pragma once

#include <string_view>

// Writes `line` (which carries its own line feed) to standard output as one write.
void writeConsoleLine(std::string_view line);
