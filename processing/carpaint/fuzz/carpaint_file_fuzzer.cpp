// Reads the input as a legacy car-paint chunk file with each flag setting, then prepares the
// fully read one for decoding, builds its textures small and evaluates its flakes. Refusals are exceptions; anything else (a crash, a sanitizer
// report, a hang, a large allocation) is a fault.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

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
            std::vector<carpaint::HalfTexture> textures;
            utils::Texture<unsigned char> synth;
            ShaderParameterMap parameters;
            paint.btf.createPatchTextures(textures, 0.01f, true, false, true, true, 256, parameters);
            paint.btf.createSynthTexture(synth, 0.01f, false, true, parameters);
            if (paint.btf.channels > 64) continue;
            float out[64];
            const utils::Direction3f directions[] = {{0.0f, 0.0f, 1.0f}, {0.6f, 0.0f, 0.8f}, {-0.3f, 0.4f, 0.8660254f}};
            const float uv[2] = {0.37f, -1.25f};
            for (const auto& view : directions)
                for (const auto& light : directions) paint.btf.evalFlakes(out, view, light, uv, nullptr, 1.5f);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
