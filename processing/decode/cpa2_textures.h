// The texture decoder of the second-generation car paint ("DodAzuze2"): the colour table, all
// flake slices as one array texture with its mip chain, the clear coat's normal map and, on
// request, its transmission roughness, with the uniforms and the material shader "cpa2_axf.fsh".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "processing/carpaint/carpaint_base.h"
#include "processing/carpaint/carpaint_data.h"
#include "processing/decode/texture_decoder.h"

namespace KORVELT::decode {

// Entries of "thetaFI_sliceLUT"; more patch images do not fit.
constexpr int kThetaFISliceLutSize = 64;

// floor(log2(min(width, height))), at least 1.
int flakeMipLevelCount(std::uint64_t width, std::uint64_t height);
// The normalised 3 x 3 kernel exp(-2 (x² + y²)) for x, y in {-1, 0, 1}, row by row.
std::array<float, 9> flakeMipKernel();
// One level down: half width and height, pixel (x, y) weighting the source pixels
// (2x - 1 + a, 2y - 1 + b), a, b in {0, 1, 2}, with mirrored borders; every layer.
ov::Image<float> reduceFlakeLevel(const ov::Image<float>& source, const std::array<float, 9>& kernel);

class Cpa2Textures : public TextureDecoder, public cpa2::CarPaintBase {
public:
    Cpa2Textures();
    ~Cpa2Textures() override;

    // For "BTFflakes" only: the matrix the shader applies when the slices stay in the flakes'
    // channels (a spectral target); otherwise null.
    std::shared_ptr<const ov::MatrixColorTransform> getColorTransform(int textureIndex) const override;
    std::string getFragmentShaderSource() const override { return shaderText; }
    axf::RepresentationClass getRepresentationClass() const override;
    bool hasSpatialVariation() const override { return spatialVariation; }
    bool hasClearcoat() const override { return transmissionModel.isSet(); }
    bool hasFresnel() const override { return true; }
    bool getClassFlag() const override { return true; }
    ov::SmartEnum<brdf::EDiffuseModelBase> getDiffuseModel() const override;
    ov::SmartEnum<brdf::EBrdfModelTypeBase> getSpecularModel() const override { return specularModel; }
    ov::SmartEnum<brdf::EBrdfModelVariantBase> getSpecularVariant() const override { return specularVariant; }
    ov::SmartEnum<brdf::EFresnelVariantBase> getFresnelVariant() const override;
    ov::SmartEnum<brdf::ETransmissionModelBase> getClearcoatModel() const override { return transmissionModel; }
    ov::SmartEnum<brdf::ETransmissionVariantBase> getClearcoatVariant() const override { return transmissionVariant; }
    bool loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, int platform,
                      utils::ProgressListener* progress) override;
    bool loadFromItem(const RepresentationItemPtr& item, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, int platform,
                      utils::ProgressListener* progress) override;

    using TextureDecoder::getTexture;
    // Texture `index` of the table of the textures into `texture`; parameters the textures add go
    // to `parameters`.
    void getTexture(int index, const cpa2::CarPaintData& data, utils::TextureStruct& texture,
                    ShaderParameterMap& parameters, utils::ProgressListener* progress) const;

protected:
    // Everything after reading: sizes, model description, parameters, textures and shader.
    virtual void setupFromData(const cpa2::CarPaintData& data, const float sizeMM[2],
                               utils::ProgressListener* progress);

private:
    // Logs the line, reads the record from the node or item (progress [0, 0.4]) and sets up from it
    // ([0.4, 1]); failures are logged and give false.
    template <class Source>
    bool readAndSetUp(const Source& source, const std::wstring& line, const float sizeMM[2],
                      utils::ProgressListener* progress);
    void retrieveParameters(const cpa2::CarPaintData& data);
    bool usesNormalMap(const cpa2::CarPaintData& data) const;
    void buildFlakes(const cpa2::CarPaintData& data, utils::TextureStruct& texture,
                     utils::ProgressListener* progress) const;
    void buildCoatTexture(const boost::shared_ptr<axf::resource::Resource>& resource, utils::TextureStruct& texture) const;
    void assembleShader(const cpa2::CarPaintData& data, bool withNormalMap);

    bool spatialVariation = false;
    ov::SmartEnum<brdf::EBrdfModelTypeBase> specularModel;
    ov::SmartEnum<brdf::EBrdfModelVariantBase> specularVariant;
    ov::SmartEnum<brdf::ETransmissionModelBase> transmissionModel;
    ov::SmartEnum<brdf::ETransmissionVariantBase> transmissionVariant;
    std::string shaderText;
};

}  // namespace KORVELT::decode
