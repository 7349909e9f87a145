// The C run-time's rand() of the original platform: one process-wide linear congruential
// sequence (214013, 2531011) whose values 0 ... 32767 are bits 16 ... 30 of the state. glibc's
// rand() is another generator; code that relies on this sequence draws from here.
#pragma once

#include <cstdint>

namespace ov {

// The next value 0 ... 32767; safe to call from any thread (each call takes one step).
int runtimeRand();

// Restarts the sequence, as srand() does; the process starts as after seed 1.
void seedRuntimeRand(std::uint32_t seed);

}  // namespace ov
