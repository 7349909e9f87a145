// The benchmark programs' --reuse-heap option: freed buffers stay in the heap instead of going
// back to the system, as in a program that has run a while; fresh pages cost a fault each, and
// on some hosts a fault costs more than the work being measured.
#pragma once

#include <malloc.h>

#include <string>

namespace ov::bench {

// Takes --reuse-heap out of the arguments and, when it was there, keeps freed memory in the heap.
inline void applyReuseHeapOption(int& argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--reuse-heap") {
            mallopt(M_MMAP_THRESHOLD, 1 << 30);
            mallopt(M_TRIM_THRESHOLD, 1 << 30);
            for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
            --argc;
            return;
        }
}

}  // namespace ov::bench
