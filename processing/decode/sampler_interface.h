// The importance samplers' interface: an incident direction for an outgoing one at a surface
// point, with a density that follows the material's BRDF, and that density for any pair.
#pragma once

#include "processing/decode/decoder_interfaces.h"

namespace KORVELT::utils {
template <int N>
struct Density1D;
}

namespace axf::decoding::v1_9::detail {

// The component distribution of the factorised sampler for one outgoing direction; a caller
// that samples one direction many times keeps it (FactorizedSamplerCPU::prepareCache).
using SamplerCache = KORVELT::utils::Density1D<8>;

class SamplerInterface {
public:
    virtual ~SamplerInterface();

    // Ward and GGX mirror v unless the origin is unset or top-left; the factorised sampler
    // ignores it.
    virtual void setTextureOrigin(const ImageOrigin& origin) = 0;
    // wi and its density from three uniform numbers; on failure wi = (0, 0, -1) and 0.
    virtual float sample(float xi0, float xi1, float xi2, const float wo[3], const float uv[2], float wi[3],
                         const SamplerCache* cache) const = 0;
    virtual float pdf(const float wi[3], const float wo[3], const float uv[2], const SamplerCache* cache) const = 0;
    virtual bool loadFromNode(axf::AxFRepresentationNode* node, KORVELT::utils::ProgressListener* progress) = 0;
    virtual bool loadFromCPUDecoder(axf::AxFRepresentationNode* node, const CPUDecoderInterface& decoder,
                                    KORVELT::utils::ProgressListener* progress) = 0;
};

}  // namespace axf::decoding::v1_9::detail
