// The texture decoders of transmissive layered materials: "SVBSDF", one clear-coat layer (its
// model description, and its parameter textures off desktop GLSL), and "TransmissiveLayered",
// which publishes the transparency and displacement filters and hands out one sub-decoder per
// layer and one for the base. Neither assembles a shader: the renderer combines the layers'.
#pragma once

#include <memory>
#include <string>

#include "processing/brdf/layered_representation.h"
#include "processing/decode/texture_decoder.h"

namespace KORVELT::brdf {
class BSDFLayer;
}

namespace KORVELT::decode {

// The key shared by the CPU and texture registries.
const std::string& transmissiveLayeredKey();
const std::string& svbsdfKey();

class SvbsdfTextures : public TextureDecoder {
public:
    SvbsdfTextures();
    ~SvbsdfTextures() override;

    std::string getFragmentShaderSource() const override { return fragmentShaderSource; }
    axf::RepresentationClass getRepresentationClass() const override;
    ov::SmartEnum<brdf::EBrdfModelTypeBase> getSpecularModel() const override { return reflectionModel; }
    ov::SmartEnum<brdf::EBrdfModelVariantBase> getSpecularVariant() const override { return reflectionVariant; }
    bool hasFresnel() const override { return true; }
    ov::SmartEnum<brdf::EFresnelVariantBase> getFresnelVariant() const override { return fresnelVariant; }
    ov::SmartEnum<brdf::ETransmissionModelBase> getClearcoatModel() const override { return transmissionModel; }
    ov::SmartEnum<brdf::ETransmissionVariantBase> getClearcoatVariant() const override { return transmissionVariant; }
    bool loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, int platform,
                      utils::ProgressListener* progress) override;
    // A layer is never a root representation: always refused.
    bool loadFromItem(const RepresentationItemPtr& item, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, int platform,
                      utils::ProgressListener* progress) override;

    // False for a null layer, an unset origin or a layer that is not a coating.
    bool initialize(const std::shared_ptr<brdf::BSDFLayer>& layer, const DecoderColorSpecPtr& targetColorSpec,
                    const axf::ImageOrigin& textureOrigin, int platform, utils::ProgressListener* progress);

private:
    std::shared_ptr<brdf::BSDFLayer> layer;
    ov::SmartEnum<brdf::ETransmissionModelBase> transmissionModel;
    ov::SmartEnum<brdf::ETransmissionVariantBase> transmissionVariant;
    ov::SmartEnum<brdf::EBrdfModelTypeBase> reflectionModel;
    ov::SmartEnum<brdf::EBrdfModelVariantBase> reflectionVariant;
    ov::SmartEnum<brdf::EFresnelVariantBase> fresnelVariant;
    std::string fragmentShaderSource;
};

class TransmissiveLayeredTextures : public TextureDecoder {
public:
    TransmissiveLayeredTextures();
    ~TransmissiveLayeredTextures() override;

    std::string getFragmentShaderSource() const override { return {}; }
    axf::RepresentationClass getRepresentationClass() const override;
    bool hasAlpha() const override { return representation.transparency != nullptr; }
    bool hasHeight() const override { return representation.displacement != nullptr; }
    std::size_t getSubDecoderCount() const override;
    // A new decoder the caller owns: an SVBSDF decoder per layer, then the base's; null beyond.
    std::unique_ptr<TextureDecoderInterface> getSubDecoder(std::size_t index,
                                                           utils::ProgressListener* progress) override;
    bool getClassFlag() const override { return true; }
    bool loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, int platform,
                      utils::ProgressListener* progress) override;
    bool loadFromItem(const RepresentationItemPtr& item, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, int platform,
                      utils::ProgressListener* progress) override;

    const brdf::LayeredRepresentation& getRepresentation() const { return representation; }

private:
    void setRepresentation(const brdf::LayeredRepresentation& value);

    brdf::LayeredRepresentation representation;
};

}  // namespace KORVELT::decode
