// The CPU importance samplers: the factorised sampler (the BRDF table of any CPU decoder,
// factorised into a few products and stored in the AxF file), and the Ward and GGX samplers
// (per texel a cosine lobe plus specular lobes, from an SVBRDF decoder's parameters).
#pragma once

#include <cstdint>
#include <memory>

#include "libs/image/image.h"
#include "processing/utils/enumerations.h"
#include "processing/decode/sampler_interface.h"

namespace axf {
class AxFBaseNode;
}

namespace KORVELT::utils {
class FactorizedBRDFSampler;
}

namespace KORVELT::decode {

using axf::decoding::v1_9::detail::CPUDecoderInterface;
using axf::decoding::v1_9::detail::SamplerCache;
using axf::decoding::v1_9::detail::SamplerInterface;

class CPUSampler : public SamplerInterface {};

class FactorizedSamplerCPU : public CPUSampler {
public:
    FactorizedSamplerCPU();
    ~FactorizedSamplerCPU() override;

    void setTextureOrigin(const axf::ImageOrigin&) override {}
    float sample(float xi0, float xi1, float xi2, const float wo[3], const float uv[2], float wi[3],
                 const SamplerCache* cache) const override;
    float pdf(const float wi[3], const float wo[3], const float uv[2], const SamplerCache* cache) const override;
    // The stored factors of the node's "com.orvane.Sampler".
    bool loadFromNode(axf::AxFRepresentationNode* node, utils::ProgressListener* progress) override;
    // Tabulates and factorises the decoder's BRDF; stored in the node when its file is writable.
    bool loadFromCPUDecoder(axf::AxFRepresentationNode* node, const CPUDecoderInterface& decoder,
                            utils::ProgressListener* progress) override;

    // The component distribution for wo, for callers that draw for one direction many times.
    void prepareCache(const float wo[3], SamplerCache& cache) const;
    const utils::FactorizedBRDFSampler* getDensity() const { return density.get(); }

private:
    std::unique_ptr<utils::FactorizedBRDFSampler> density;
};

// The parameter image of the texel samplers: one record per texel, row-major, top-left first.
class TexelSamplerCPU : public CPUSampler {
public:
    // Flips v unless the origin is unset or top-left.
    void setTextureOrigin(const axf::ImageOrigin& origin) override;
    // The rank-3 float dataset (height, width, channels) of a sampler node, read whole; refused
    // when it holds fewer channels than the record of the current settings.
    bool readParameters(const axf::AxFBaseNode* sampler, const char* dataset, std::uint64_t recordSize);

    const ov::Image<float>& getParameters() const { return parameters; }
    bool isFlipped() const { return flip; }
    bool isAnisotropic() const { return anisotropic; }

protected:
    // The record at (u, v): rounding to the nearest texel, then wrapping; null for an empty
    // image or a coordinate that is not finite.
    const float* lookup(const float uv[2]) const;

    ov::Image<float> parameters;
    bool flip = true;
    bool anisotropic = false;
};

class WardSamplerCPU : public TexelSamplerCPU {
public:
    float sample(float xi0, float xi1, float xi2, const float wo[3], const float uv[2], float wi[3],
                 const SamplerCache* cache) const override;
    float pdf(const float wi[3], const float wo[3], const float uv[2], const SamplerCache* cache) const override;
    bool loadFromNode(axf::AxFRepresentationNode* node, utils::ProgressListener* progress) override;
    bool loadFromCPUDecoder(axf::AxFRepresentationNode* node, const CPUDecoderInterface& decoder,
                            utils::ProgressListener* progress) override;
};

class GGXSamplerCPU : public TexelSamplerCPU {
public:
    float sample(float xi0, float xi1, float xi2, const float wo[3], const float uv[2], float wi[3],
                 const SamplerCache* cache) const override;
    float pdf(const float wi[3], const float wo[3], const float uv[2], const SamplerCache* cache) const override;
    bool loadFromNode(axf::AxFRepresentationNode* node, utils::ProgressListener* progress) override;
    bool loadFromCPUDecoder(axf::AxFRepresentationNode* node, const CPUDecoderInterface& decoder,
                            utils::ProgressListener* progress) override;

    int getLobeCount() const { return lobeCount; }

protected:
    int lobeCount = 1;

private:
    // The rotation angle, last in an anisotropic record.
    float angleOf(const float* texel) const;
};

}  // namespace KORVELT::decode
