// The texture decoder base: everything of a texture decoder that does not depend on the
// representation kind, and the texture builders the concrete decoders share (textures from
// resources, constant colour and scalar textures, the index and weight textures of a hemisphere
// lookup grid). Filter and wrap modes are OpenGL enumerants as numbers: nothing here needs GL.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "processing/decode/decoder_base.h"
#include "processing/utils/texture_struct.h"

namespace axf::resource {
class Resource;
class UniformColor;
}  // namespace axf::resource

namespace KORVELT::utils {
struct HemisphereLerpLUT;
}

namespace KORVELT::decode {

using axf::decoding::v1_9::detail::CPUDecoderInterface;
using axf::decoding::v1_9::detail::TextureDecoderInterface;

// Target shading platforms; the 8-bit lookup textures are for the web and iOS ones.
constexpr int ID_KORVELT_GLSL = 1;
constexpr int ID_WEBGL = 2;
constexpr int ID_IOS = 3;

namespace gl {
constexpr std::uint32_t kNearest = 9728;
constexpr std::uint32_t kLinear = 9729;
constexpr std::uint32_t kNearestMipmapLinear = 9986;
constexpr std::uint32_t kLinearMipmapLinear = 9987;
constexpr std::uint32_t kRepeat = 10497;
constexpr std::uint32_t kClampToEdge = 33071;
}  // namespace gl

// The shader text of the car-paint texture decoders on target platforms other than desktop GLSL:
// a fixed text of 512 characters, GLSL comments only, that such platforms replace by their own.
const std::string& unsupportedTargetShaderText();

// Texture formats of addResourceTexture: 0 the resource's own (float when it has none).
constexpr int kFormatDefault = 0;
constexpr int kFormatFloat = 1;
constexpr int kFormatHalf = 2;

class TextureDecoder : public TextureDecoderInterface, public DecoderBase {
public:
    TextureDecoder();
    ~TextureDecoder() override;

    void getParameters(ShaderParameterMap& out) const override;
    std::size_t getTextureCount() const override { return textures.size(); }
    const utils::TextureStruct& getTexture(int index) const override;
    utils::TextureStruct& getTexture(int index) override;
    std::shared_ptr<const ov::MatrixColorTransform> getColorTransform(int textureIndex) const override;
    std::string getShadowShaderSource() const override { return {}; }
    std::size_t getWidth() const override { return width; }
    std::size_t getHeight() const override { return height; }
    float getWidthMM() const override { return widthMM; }
    float getHeightMM() const override { return heightMM; }
    bool hasAlpha() const override { return false; }
    bool hasTransmission() const override { return false; }
    bool isVolumetric() const override { return false; }
    bool hasHeight() const override { return false; }
    bool hasSpatialVariation() const override { return false; }
    bool hasClearcoat() const override { return false; }
    bool hasSheen() const override { return false; }
    DecoderColorSpecPtr getTargetColorSpec() const override { return targetColorSpec; }
    axf::ImageOrigin getTextureOrigin() const override { return textureOrigin; }
    int getPlatform() const override { return platform; }
    std::size_t getSubDecoderCount() const override { return 0; }
    std::unique_ptr<TextureDecoderInterface> getSubDecoder(std::size_t index,
                                                           utils::ProgressListener* progress) override;
    ov::SmartEnum<brdf::EDiffuseModelBase> getDiffuseModel() const override;
    ov::SmartEnum<brdf::EBrdfModelTypeBase> getSpecularModel() const override;
    ov::SmartEnum<brdf::EBrdfModelVariantBase> getSpecularVariant() const override;
    bool isAnisotropic() const override { return false; }
    bool hasFresnel() const override { return false; }
    ov::SmartEnum<brdf::EFresnelVariantBase> getFresnelVariant() const override;
    ov::SmartEnum<brdf::ESheenModelBase> getSheenModel() const override;
    ov::SmartEnum<brdf::ESheenVariantBase> getSheenVariant() const override;
    ov::SmartEnum<brdf::EEnergyCompensationVariantBase> getEnergyCompensationVariant() const override;
    std::string getRepresentationTypeName() const override { return {}; }
    axf::BtfVariant getParametrization() const override;
    ov::SmartEnum<brdf::ETransmissionModelBase> getClearcoatModel() const override;
    ov::SmartEnum<brdf::ETransmissionVariantBase> getClearcoatVariant() const override;
    bool getClassFlag() const override { return false; }
    // Stores the platform, logs and initialises the decoder base from the node's sizes.
    bool loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, int platform,
                      utils::ProgressListener* progress) override;
    bool loadFromCPUDecoder(axf::AxFRepresentationNode* node, const CPUDecoderInterface& cpuDecoder, int platform,
                            utils::ProgressListener* progress) override;
    bool loadFromItem(const RepresentationItemPtr& item, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, int platform,
                      utils::ProgressListener* progress) override;

    // The builders. Each replaces out by a fresh texture, so nothing of it survives (the lookup
    // grid's name too: the caller names it).
    // std::runtime_error "Error retrieving texture" when the resource gives no image.
    void addResourceTexture(utils::TextureStruct& out, const axf::resource::Resource& resource,
                            const std::string& name, int format) const;
    // std::runtime_error "Cannot transform uniform color to target color space".
    void setUniformColorTexture(utils::TextureStruct& out, const axf::resource::UniformColor& color,
                                const std::string& name) const;
    void setUniformScalarTexture(utils::TextureStruct& out, float value, const std::string& name) const;
    // Indices above weights in one N x 2N half image (or two layers of N x N); for the web and
    // iOS platforms one N x 3N byte image of low index bytes, high index bytes and weights.
    void addLookupGridTextures(const utils::HemisphereLerpLUT& grid, bool flipRows, utils::TextureStruct& out,
                               bool unitized, bool textureArray) const;

protected:
    int platform = 0;
    std::vector<utils::TextureStruct> textures;
    ShaderParameterMap parameters;
};

}  // namespace KORVELT::decode
