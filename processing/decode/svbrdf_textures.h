// The texture decoders of "SVBRDF" and "EnergyPreservingSVBRDF": the record's rendering
// textures, its shader parameters and, for desktop GLSL, the assembled shading and shadow
// fragment shaders.
#pragma once

#include <memory>
#include <string>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/decode/texture_decoder.h"

namespace KORVELT::brdf {
class svbrdf;
struct BrdfModelInfo;
}  // namespace KORVELT::brdf

namespace KORVELT::decode {

// The registry keys, shared with the CPU decoders of the same classes.
const std::string& svbrdfKey();
const std::string& energyPreservingSvbrdfKey();

// The "PARAM_" channel defines and the readBrdfParams macro of a parameter map; every line
// ends with a newline.
std::string writeParameterDefines(const ShaderParameterMap& parameters);
// The shading and shadow sources of a loaded record for desktop GLSL. The first throws
// std::runtime_error when the record's model has no shader code.
std::string assembleSvbrdfFragmentShader(const brdf::svbrdf& record, const ShaderParameterMap& parameters);
std::string assembleSvbrdfShadowShader(const brdf::svbrdf& record, const ShaderParameterMap& parameters);

class SvbrdfTextures : public TextureDecoder {
public:
    SvbrdfTextures();
    ~SvbrdfTextures() override;

    std::string getFragmentShaderSource() const override { return fragmentShaderSource; }
    std::string getShadowShaderSource() const override { return shadowShaderSource; }
    axf::RepresentationClass getRepresentationClass() const override;
    bool hasAlpha() const override { return alphaTexture; }
    bool hasTransmission() const override { return transmissionTexture; }
    bool hasHeight() const override { return heightTexture; }
    bool hasClearcoat() const override { return coating != nullptr; }
    bool hasSheen() const override;
    ov::SmartEnum<brdf::EDiffuseModelBase> getDiffuseModel() const override;
    ov::SmartEnum<brdf::EBrdfModelTypeBase> getSpecularModel() const override;
    ov::SmartEnum<brdf::EBrdfModelVariantBase> getSpecularVariant() const override;
    bool isAnisotropic() const override;
    bool hasFresnel() const override;
    ov::SmartEnum<brdf::EFresnelVariantBase> getFresnelVariant() const override;
    ov::SmartEnum<brdf::ESheenModelBase> getSheenModel() const override;
    ov::SmartEnum<brdf::ESheenVariantBase> getSheenVariant() const override;
    ov::SmartEnum<brdf::ETransmissionModelBase> getClearcoatModel() const override;
    ov::SmartEnum<brdf::ETransmissionVariantBase> getClearcoatVariant() const override;
    bool getClassFlag() const override { return true; }
    // Through loadFromItem with a material item made for the node.
    bool loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, int platform,
                      utils::ProgressListener* progress) override;
    // Only an SvbrdfCPU (or EPSvbrdfCPU); any other decoder is refused without a message.
    bool loadFromCPUDecoder(axf::AxFRepresentationNode* node, const CPUDecoderInterface& cpuDecoder, int platform,
                            utils::ProgressListener* progress) override;
    bool loadFromItem(const RepresentationItemPtr& item, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, int platform,
                      utils::ProgressListener* progress) override;

protected:
    const brdf::BrdfModelInfo& description() const;

private:
    struct Coating {
        ov::SmartEnum<brdf::ETransmissionModelBase> transmissionModel;
        ov::SmartEnum<brdf::ETransmissionVariantBase> transmissionVariant;
    };

    bool initializeFromSvbrdf(const brdf::svbrdf& record, const DecoderColorSpecPtr& colorSpec,
                              const axf::ImageOrigin& origin, int platform, utils::ProgressListener* progress);

    std::unique_ptr<brdf::BrdfModelInfo> model;
    std::shared_ptr<const Coating> coating;
    bool alphaTexture = false;
    bool transmissionTexture = false;
    bool heightTexture = false;
    std::string fragmentShaderSource;
    std::string shadowShaderSource;
};

class EPSvbrdfTextures : public SvbrdfTextures {
public:
    axf::RepresentationClass getRepresentationClass() const override;
    ov::SmartEnum<brdf::EEnergyCompensationVariantBase> getEnergyCompensationVariant() const override;
};

}  // namespace KORVELT::decode
