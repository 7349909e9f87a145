// Where the parts of a per-texel parameter block start, from the counts of its layout. Inline,
// so that an evaluation locates only the parts it reads.
#pragma once

#include <cstddef>

#include "processing/brdf/clear_coat_models.h"
#include "processing/brdf/detail/svbrdf_layout_cache.h"
#include "processing/brdf/svbrdf.h"

namespace KORVELT::brdf {

// The header: alpha, normal, rotation, specular amount, coat normal, coat IOR, internal reflection.
constexpr std::size_t kSvbrdfBlockHeaderFloats = 11;

// Whether the coating models add a transmission colour and a roughness to the block.
inline bool hasCoatingColor(const ClearCoatTransmissionModel* transmission) {
    return transmission != nullptr && transmission->usesTransmissionColor();
}

inline bool hasCoatingRoughness(const ClearCoatReflectionModel* reflection) {
    return reflection != nullptr && reflection->hasLobe();
}

[[gnu::always_inline]] inline SvbrdfParameterLayout layoutFromCounts(float* block, const SvbrdfLayoutCounts& counts,
                                                                    bool coatingColor, bool coatingRoughness) {
    SvbrdfParameterLayout out;
    out.L = counts.L;
    out.G = counts.G;
    out.F = counts.F;
    out.S = counts.sheen ? counts.S : 0;
    const std::size_t channels = counts.channels;
    float* p = block;
    out.alpha = p++;
    out.normal = p;
    p += 3;
    out.anisotropyRotation = p++;
    out.specularAmount = p++;
    out.clearCoatNormal = p;
    p += 3;
    out.clearCoatIOR = p++;
    out.internalReflectionAmount = p++;
    out.specularLobe = p;
    p += out.L;
    out.gaussianLobe = p;
    p += out.G;
    out.fresnel = p;
    p += out.F;
    out.diffuseColor = p;
    p += channels;
    out.specularColor = p;
    p += channels;
    if (counts.sheen) {
        out.sheenLobe = p;
        p += out.S;
        out.sheenColor = p;
        p += channels;
    }
    out.transmissionColor = p;
    p += channels;
    if (coatingColor) {
        out.coatingTransmissionColor = p;
        p += channels;
    }
    if (coatingRoughness) out.coatingRoughness = p;
    return out;
}

inline SvbrdfLayoutCounts svbrdf::getLayoutCounts() const {
    SvbrdfLayoutCounts counts;
    if (layoutCache.find(brdfModel.get(), targetColorSpec.get(), counts)) return counts;
    return computeLayoutCounts();
}

}  // namespace KORVELT::brdf
