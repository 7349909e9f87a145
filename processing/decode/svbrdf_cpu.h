// The CPU decoders of the spatially varying analytic BRDFs: "SVBRDF", "EnergyPreservingSVBRDF"
// and "TransmissiveLayered" (a layer stack read into one SVBRDF record with clear coat and
// transmission). All three hold an SVBRDF record and forward every evaluation to it; they differ
// in how they fill it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/decode/decoder_base.h"

namespace ov {
struct ImageDimensions;
}

namespace KORVELT::brdf {
class svbrdf;
}

namespace KORVELT::utils {
template <class T>
class Texture;
}

namespace KORVELT::decode {

class SvbrdfCPUBase : public CPUDecoder {
public:
    SvbrdfCPUBase();
    ~SvbrdfCPUBase() override;

    // Positions reach the record in millimetres: (widthMM u, heightMM v). A null direction is
    // the zero vector.
    void eval(float* colorOut, float* alphaOut, const float lightDir[3], const float viewDir[3], const float uv[2],
              void* texelParameters) const override;
    void evalTransmission(float* out, const float direction[3], const float uv[2],
                          void* texelParameters) const override;
    void evalClearcoatReflection(float* out, const float viewDir[3], float reflection[4], const float uv[2],
                                 void* texelParameters) const override;
    void fetchTexelParameters(const float uv[2], void* buffer) const override;
    std::size_t getTexelParameterSize() const override;
    void getBrdfTableResolution(int& nThetaView, int& nPhiView, int& nThetaHalf, int& nPhiHalf,
                                int& samples) const override;
    bool hasAlpha() const override;
    bool hasTransmission() const override;
    bool hasClearcoat() const override;
    // The class (inherited) is "SVBRDF" or "EnergyPreservingSVBRDF".
    bool supportsRepresentation(axf::AxFRepresentationNode* node) const override;

    // Sizes from the record's resources; false, keeping nothing, when initialize refuses.
    bool adoptModel(const boost::shared_ptr<brdf::svbrdf>& model, const axf::ImageOrigin& origin);
    // The record's texture of the type at the given size (else its own), or a constant default
    // texture (1 x 1 without a size; (0, 0, 1) for normals).
    void getParameterTexture(std::shared_ptr<utils::Texture<float>>& out, std::int32_t textureType,
                             const axf::ImageOrigin& origin, const ov::ImageDimensions* size) const;
    const boost::shared_ptr<brdf::svbrdf>& getModel() const { return model; }

protected:
    // A new record filled by fill, then adopted; an exception on the way is logged and false.
    bool fillAndAdopt(const std::function<void(brdf::svbrdf&)>& fill, const axf::ImageOrigin& origin);

    boost::shared_ptr<brdf::svbrdf> model;
    bool layeredFeatures = false;

private:
    void positionMM(const float uv[2], double out[2]) const {
        out[0] = static_cast<double>(widthMM * uv[0]);
        out[1] = static_cast<double>(heightMM * uv[1]);
    }
};

class SvbrdfCPU : public SvbrdfCPUBase {
public:
    bool supportsItems() const override { return true; }
    bool loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, utils::ProgressListener* progress) override;
    bool loadFromItem(const RepresentationItemPtr& item, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, utils::ProgressListener* progress) override;
};

// Its own class for its own registry key; it behaves as SvbrdfCPU.
class EPSvbrdfCPU : public SvbrdfCPU {};

class TransmissiveLayeredCPU : public SvbrdfCPUBase {
public:
    bool supportsItems() const override { return true; }
    // The class is "TransmissiveLayered" and the last operand of the layering operator (the node
    // itself or the first one below it) is a representation SvbrdfCPUBase supports.
    bool supportsRepresentation(axf::AxFRepresentationNode* node) const override;
    bool loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, utils::ProgressListener* progress) override;
    bool loadFromItem(const RepresentationItemPtr& item, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, utils::ProgressListener* progress) override;
};

}  // namespace KORVELT::decode
