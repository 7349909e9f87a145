// The CPU decoder of the first-generation car paint ("CarPaint"): a clear coat over Cook-Torrance
// lobes coloured by a half-vector table, plus flakes, converted into the target colour space by
// the colour matrix that reading the representation sets.
#pragma once

#include <string>

#include "processing/carpaint/legacy_carpaint_base.h"
#include "processing/carpaint/legacy_carpaint_data.h"
#include "processing/decode/decoder_base.h"

namespace KORVELT::decode {

// The registries' key: the representation class "CarPaint".
const std::string& carPaintKey();

class CarPaintCPU : public CPUDecoder, public carpaint::CarPaintBase {
public:
    CarPaintCPU();
    ~CarPaintCPU() override;

    // Three channels of the target colour space; black (with alpha 1) until loaded.
    void eval(float* colorOut, float* alphaOut, const float lightDir[3], const float viewDir[3], const float uv[2],
              void* texelParameters) const override;
    // The clear coat's Fresnel reflectance in every channel and the mirrored view.
    void evalClearcoatReflection(float* out, const float viewDir[3], float reflection[4], const float uv[2],
                                 void* texelParameters) const override;
    bool hasClearcoat() const override { return data.binderIOR != 1.0f; }
    void getBrdfTableResolution(int& nThetaView, int& nPhiView, int& nThetaHalf, int& nPhiHalf,
                                int& samples) const override;
    bool supportsRepresentation(axf::AxFRepresentationNode* node) const override;
    // A trichromatic target only; errors of reading the representation reach the caller.
    bool loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, utils::ProgressListener* progress) override;

    carpaint::CarPaintData data;
};

}  // namespace KORVELT::decode
