// The CPU decoders of the matrix-factorised BTFs: "com.orvane.Dfmf" (one factorisation per
// channel over all view and light pairs, optionally shown through a tile synthesis map) and
// "com.orvane.Dpvf" (one per view and channel over the lights). A texel's colour interpolates the
// three nearest sampled views and lights, nine factor products in all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "processing/decode/decoder_base.h"
#include "processing/decode/matfac.h"
#include "processing/utils/texture.h"

namespace KORVELT::decode {

std::string dfmfTypeKey();
std::string dpvfTypeKey();

class DfmfCPU : public CPUDecoder, public MatFac {
public:
    ~DfmfCPU() override;
    void eval(float* colorOut, float* alphaOut, const float lightDir[3], const float viewDir[3], const float uv[2],
              void* texelParameters) const override;
    // False for a CameraID or LampID outside 1 .. the number of views or lights.
    bool evalMeasurementGeometry(float* imageOut, float* alphaOut,
                                 const std::map<std::string, double>& properties) const override;
    bool supportsRepresentation(axf::AxFRepresentationNode* node) const override;
    bool loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, utils::ProgressListener* progress) override;

    // The spatial row of a texture coordinate.
    std::uint64_t spatialRow(const float uv[2]) const;

    std::vector<ComponentMatrices> records;
    std::uint64_t patchWidth = 0;
    std::uint64_t patchHeight = 0;
    std::uint64_t tileWidth = 0;
    std::uint64_t tileHeight = 0;
    std::uint64_t tilesX = 0;
    std::uint64_t tilesY = 0;
    utils::Texture<int> synthMap;

private:
    bool loadSynthesis(axf::AxFRepresentationNode* node);
};

class DpvfCPU : public CPUDecoder, public MatFac {
public:
    ~DpvfCPU() override;
    void eval(float* colorOut, float* alphaOut, const float lightDir[3], const float viewDir[3], const float uv[2],
              void* texelParameters) const override;
    bool evalMeasurementGeometry(float* imageOut, float* alphaOut,
                                 const std::map<std::string, double>& properties) const override;
    bool supportsRepresentation(axf::AxFRepresentationNode* node) const override;
    bool loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, utils::ProgressListener* progress) override;

    std::uint64_t spatialRow(const float uv[2]) const;

    std::vector<ComponentMatrices> records;  // view * 3 + channel
};

}  // namespace KORVELT::decode
