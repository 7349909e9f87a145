// The --reuse-heap option of the benchmark programs that allocate large images: freed memory
// stays in the heap instead of going back to the system, as in a renderer that has run a while,
// so that fresh pages (a fault each on some hosts) do not weigh on one side of a ratio.
#pragma once

#include <malloc.h>

#include <string>

namespace ov::bench {

// Removes the option from the arguments and applies it; true when it was given.
inline bool takeReuseHeapOption(int& argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) != "--reuse-heap") continue;
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
        --argc;
        return true;
    }
    return false;
}

}  // namespace ov::bench
