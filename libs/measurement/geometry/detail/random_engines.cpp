/*
 * Seeds two process-wide engines, each from 624 device words, as many as the Mersenne Twister's
 * state holds, and hands them out by reference, so every caller's draws advance the same shared
 * sequence.
 */
#include "libs/measurement/geometry/detail/random_engines.h"

#include <array>

namespace ov::measurement::geometry::detail {
namespace {

std::mt19937 makeSeededEngine() {
    std::random_device device;
    std::array<std::uint32_t, 624> words;
    for (auto& w : words) w = device();
    std::seed_seq seeds(words.begin(), words.end());
    return std::mt19937(seeds);
}

std::mt19937 g_apertureEngine = makeSeededEngine();
std::mt19937 g_sampleSourceEngine = makeSeededEngine();

}  // namespace

std::mt19937& apertureEngine() { return g_apertureEngine; }
std::mt19937& sampleSourceEngine() { return g_sampleSourceEngine; }

}  // namespace ov::measurement::geometry::detail
