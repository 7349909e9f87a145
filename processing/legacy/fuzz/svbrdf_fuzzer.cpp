// The legacy SVBRDF reader on in-memory bytes, then evaluation, sampling and density at a few
// texels.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "processing/legacy/svbrdf_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace KORVELT::legacy::btfdecode;
    // A fresh decoder for each input, so no state passes from one run to the next.
    svbrdf decoder;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        decoder.read(in);
    } catch (const std::exception&) {
        return 0;
    }
    // Both have unit length: 0.09 + 0.01 + 0.9 and 0.16 + 0.04 + 0.8.
    const Vector3f view{0.3f, 0.1f, 0.9486833f}, light{-0.4f, 0.2f, 0.8944272f};
    // The last pair lies outside 0..1 on both sides.
    for (const Vector2f uv : {Vector2f{0.0f, 0.0f}, Vector2f{0.37f, 0.81f}, Vector2f{-2.5f, 7.25f}}) {
        // Caught per texel, so an exception at one doesn't skip the others.
        try {
            Vector3f rgb, wi;
            float alpha;
            decoder.evaluate(rgb, &alpha, view, light, uv, false);
            decoder.sampleDirection({0.1f, 0.5f, 0.7f}, view, uv, wi);
            decoder.sampleDirection({0.9f, 0.3f, 0.2f}, view, uv, wi);
            decoder.samplePdf(view, light, uv);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
