// Reads the input as a legacy car-paint chunk file with each flag setting, then prepares the
// fully read one for decoding, builds its textures small and evaluates its flakes at directions
// seeded from the input. Refusals are exceptions; anything else (a crash, a sanitizer report, a
// hang, a large allocation) is a fault.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "processing/carpaint/fuzz/legacy_flakes_fuzz.h"
#include "processing/carpaint/legacy_carpaint_data.h"
#include "processing/carpaint/legacy_carpaint_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace KORVELT;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const bool flags[3][2] = {{true, false}, {false, true}, {false, false}};
    for (const auto& flag : flags) {
        std::istringstream in(bytes);
        carpaint::CarPaintData paint;
        try {
            legacy::readCarPaintFile(in, paint, flag[0], flag[1], nullptr);
            if (flag[0] || flag[1]) continue;
            // A grid the file did not bring is built smaller than in use, to keep runs short.
            if (paint.btf.lightLut.lines.empty()) paint.btf.lightLut.resolution = 32;
            paint.btf.prepareDecoding(true, nullptr);
            carpaint::fuzz::exerciseFlakes(paint.btf, data, size);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
