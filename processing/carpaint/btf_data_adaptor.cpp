// The receiver through which the flake textures reach the flakes BTF of a car paint.
#include <algorithm>

#include "processing/carpaint/carpaint_btf.h"
#include "processing/carpaint/flake_texture_creator.h"

namespace KORVELT::fitting::carpaint::v2 {

// Stores the texture as a half-float slice of the BTF, then empties the caller's texture, which
// must be filled again before its next use.
void BTFDataAdaptor::setFlakeImage(std::uint64_t thetaF, std::uint64_t thetaI, utils::Texture<float>& texture) {
    btf->patches.setSlice(thetaF, thetaI, utils::convertToHalfImage(texture));
    texture.clear();
}

void BTFDataAdaptor::initialize(std::uint64_t width, std::uint64_t height, float pixelsPerMM, std::uint64_t numThetaF,
                                std::uint64_t numThetaI, const PatchLookupTable& table, const ColorSpecPtr& colorSpec) {
    // The table holds zero-based index pairs, so the slice counts are the maxima plus one: largest
    // indices 5 and 3 give 6 and 4. An empty table still gives one each.
    std::uint64_t maxThetaF = 0, maxThetaI = 0;
    for (const auto& [f, i] : table) {
        maxThetaF = std::max(maxThetaF, f);
        maxThetaI = std::max(maxThetaI, i);
    }
    btf->initialize(width, height, pixelsPerMM, numThetaF, numThetaI, maxThetaF + 1, maxThetaI + 1, colorSpec);
}

}  // namespace KORVELT::fitting::carpaint::v2
