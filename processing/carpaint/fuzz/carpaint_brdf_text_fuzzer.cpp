// Parses the input as a first-generation car-paint BRDF text, builds its lookups and evaluates
// a few direction pairs. Refusals are exceptions; anything else (a crash, a sanitizer report,
// a hang) is a fault.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "processing/carpaint/legacy_carpaint_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace KORVELT::carpaint;
    CarPaintData paint;
    try {
        CarPaintBRDF::parse(std::string(reinterpret_cast<const char*>(data), size), paint, paint.brdf);
    } catch (const std::exception&) {
        return 0;
    }
    // Small grids: the lookups' cost, not their size, is what a fuzz run can afford.
    paint.brdf.lookupA.resolution = 32;
    paint.brdf.lookupB.resolution = 32;
    try {
        paint.brdf.buildLookups();
    } catch (const std::exception&) {
    }
    std::vector<float> values(static_cast<std::size_t>(paint.brdf.channels));
    const Vec3f directions[] = {{0.0f, 0.0f, 1.0f}, {0.6f, 0.0f, 0.8f}, {-0.3f, 0.4f, 0.8660254f}, {0.0f, -1.0f, 0.0f}};
    for (const Vec3f& a : directions)
        for (const Vec3f& b : directions) CarPaintBRDF::evalColor(values.data(), 1.0f, paint, paint.brdf, a, b);
    return 0;
}
