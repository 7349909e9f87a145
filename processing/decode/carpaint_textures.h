// The texture decoder of the first-generation car paint ("CarPaint"): the colour table, the flake
// patch atlas, the synthesis map and the light grid as textures, the lobes and flake settings as
// shader parameters, and for desktop GLSL the material shader "carpaint_axf.fsh" behind its
// defines. The web and iOS platforms get 8-bit textures and a reduced parameter set.
#pragma once

#include <string>

#include <Imath/half.h>

#include "libs/color/strided_range.h"
#include "processing/carpaint/legacy_carpaint_base.h"
#include "processing/decode/texture_decoder.h"

namespace KORVELT::carpaint {
struct CarPaintData;
}

namespace KORVELT::decode {

// Replaces the first three values of every pixel by the column-stored 3 x 3 matrix times them,
// rounded back to half (to nearest even). Source and target may be the same range; a stride
// below 3 in either throws std::runtime_error "Stride of given range is too small".
void transformHalfRgb(const float matrix[9], const ov::StridedRange<const Imath::half*>& source,
                      const ov::StridedOpenRange<Imath::half*>& target);

class CarPaintTextures : public TextureDecoder, public carpaint::CarPaintBase {
public:
    CarPaintTextures();
    ~CarPaintTextures() override;

    std::string getFragmentShaderSource() const override { return shaderSource; }
    axf::RepresentationClass getRepresentationClass() const override;
    bool hasSpatialVariation() const override { return spatialVariation; }
    bool hasClearcoat() const override { return transmissionModel.isSet(); }
    ov::SmartEnum<brdf::EDiffuseModelBase> getDiffuseModel() const override;
    ov::SmartEnum<brdf::EBrdfModelTypeBase> getSpecularModel() const override { return modelType; }
    ov::SmartEnum<brdf::EBrdfModelVariantBase> getSpecularVariant() const override { return modelVariant; }
    bool hasFresnel() const override { return true; }
    ov::SmartEnum<brdf::EFresnelVariantBase> getFresnelVariant() const override;
    ov::SmartEnum<brdf::ETransmissionModelBase> getClearcoatModel() const override { return transmissionModel; }
    ov::SmartEnum<brdf::ETransmissionVariantBase> getClearcoatVariant() const override { return transmissionVariant; }
    // A trichromatic target only; every failure after the base load is logged and gives false.
    bool loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, int platform,
                      utils::ProgressListener* progress) override;

    // The parameter map for the platform; std::runtime_error "Not implemented yet" above 3.
    void retrieveParameters(const carpaint::CarPaintData& data);
    // Texture `index` (0 to 3) of the data into `texture`, its parameters into `map`.
    void getTexture(int index, const carpaint::CarPaintData& data, utils::TextureStruct& texture,
                    ShaderParameterMap& map) const;
    using TextureDecoder::getTexture;
    // The model description by BRDF kind; std::runtime_error "invalid BRDF model" beyond 2.
    void describeModel(const carpaint::CarPaintData& data);

private:
    void assembleShader(const carpaint::CarPaintData& data);
    // The colour matrix by columns.
    void columnMatrix(float out[9]) const;

    std::string shaderSource;
    bool spatialVariation = false;
    ov::SmartEnum<brdf::EBrdfModelTypeBase> modelType;
    ov::SmartEnum<brdf::EBrdfModelVariantBase> modelVariant;
    ov::SmartEnum<brdf::ETransmissionModelBase> transmissionModel;
    ov::SmartEnum<brdf::ETransmissionVariantBase> transmissionVariant;
};

}  // namespace KORVELT::decode
