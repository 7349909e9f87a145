// The interfaces through which renderers and the rest of the library evaluate AxF
// representations without naming their decoder classes: CPU decoders evaluate texels, texture
// decoders bake textures for a GPU renderer, samplers draw importance samples. The factories
// of decoder_registry.h hand them out already loaded.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <random>
#include <string>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "libs/color/strided_range.h"
#include "processing/utils/enumerations.h"
#include "processing/utils/texture_struct.h"

namespace axf {
class AxFRepresentationNode;
}

namespace axf::resource {
class AxFRepresentationItem;
class ColorSpec;
}  // namespace axf::resource

namespace ov {
class MatrixColorTransform;
}

namespace KORVELT::utils {
class ProgressListener;
struct FactorMatrix;
}  // namespace KORVELT::utils

namespace axf::decoding::v1_9::detail {

using DecoderColorSpecPtr = boost::shared_ptr<const axf::resource::ColorSpec>;
using RepresentationItemPtr = std::shared_ptr<axf::resource::AxFRepresentationItem>;
// Output pixels: the first float and the distance in floats between pixels; a null pointer is an
// output that is not wanted.
using PixelOutRange = ov::StridedOpenRange<float*>;

// Directions are unit vectors in the surface's tangent frame (z along the normal); uv is in
// units of one texture patch. After loading every operation only reads the decoder, so one
// decoder may be evaluated by several threads at once.
class CPUDecoderInterface {
public:
    virtual ~CPUDecoderInterface();

    // The reflected value for light arriving from lightDir and seen from viewDir (both pointing
    // away from the surface): the BRDF times the cosine of the light direction to the normal,
    // one value per channel of the target colour space the decoder was loaded with (three for
    // ColorSpec::sRgbE(), linear sRGB), into colorOut, and the opacity into alphaOut.
    // texelParameters is null or a block fetchTexelParameters filled for the same uv.
    virtual void eval(float* colorOut, float* alphaOut, const float lightDir[3], const float viewDir[3],
                      const float uv[2], void* texelParameters) const = 0;
    virtual void evalTransmission(float* out, const float direction[3], const float uv[2],
                                  void* texelParameters) const = 0;
    // reflection receives the mirrored direction (three floats and a spare one).
    virtual void evalClearcoatReflection(float* out, const float viewDir[3], float reflection[4], const float uv[2],
                                         void* texelParameters) const = 0;
    // Every texel for the camera and lamp the properties name ("CameraID", "LampID", "Rotation").
    virtual bool evalMeasurementGeometry(float* imageOut, float* alphaOut,
                                         const std::map<std::string, double>& properties) const = 0;
    virtual void fetchTexelParameters(const float uv[2], void* buffer) const = 0;
    virtual std::size_t getTexelParameterSize() const = 0;
    virtual void renderImage(PixelOutRange colorOut, PixelOutRange alphaOut, bool withBackground, const int size[2],
                             const float sizeMM[2], const ImageOrigin& outputOrigin) const = 0;
    virtual void computePreviewImage(PixelOutRange colorOut, PixelOutRange alphaOut, PixelOutRange transmissionOut,
                                     const int size[2], const float sizeMM[2],
                                     const ImageOrigin& outputOrigin) const = 0;
    virtual void getBrdfTableResolution(int& nThetaView, int& nPhiView, int& nThetaHalf, int& nPhiHalf,
                                        int& samples) const = 0;
    // Rows are half-vector bins, columns view bins.
    virtual void generateBrdfTable(KORVELT::utils::FactorMatrix& table, std::mt19937& randomEngine) const = 0;
    virtual std::size_t getWidth() const = 0;
    virtual std::size_t getHeight() const = 0;
    virtual float getWidthMM() const = 0;
    virtual float getHeightMM() const = 0;
    virtual bool hasAlpha() const = 0;
    virtual bool hasTransmission() const = 0;
    virtual bool hasClearcoat() const = 0;
    virtual DecoderColorSpecPtr getTargetColorSpec() const = 0;
    virtual ImageOrigin getTextureOrigin() const = 0;
    virtual bool supportsRepresentation(axf::AxFRepresentationNode* node) const = 0;
    virtual bool supportsItems() const = 0;
    virtual bool loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                              const ImageOrigin& textureOrigin, KORVELT::utils::ProgressListener* progress) = 0;
    virtual bool loadFromItem(const RepresentationItemPtr& item, const DecoderColorSpecPtr& targetColorSpec,
                              const ImageOrigin& textureOrigin, KORVELT::utils::ProgressListener* progress) = 0;
};

// What a GPU renderer gets of a representation: baked textures, a shader parameter map and the
// assembled fragment shader sources. Operations in slot order.
class TextureDecoderInterface {
public:
    virtual ~TextureDecoderInterface();

    // out becomes a copy of the parameter map; nothing of its previous content stays.
    virtual void getParameters(KORVELT::ShaderParameterMap& out) const = 0;
    virtual std::size_t getTextureCount() const = 0;
    // std::invalid_argument "index out of range" below 0 or at the count and beyond.
    virtual const KORVELT::utils::TextureStruct& getTexture(int index) const = 0;
    virtual KORVELT::utils::TextureStruct& getTexture(int index) = 0;
    // What the shader applies to the texture's values to reach the target colour space.
    virtual std::shared_ptr<const ov::MatrixColorTransform> getColorTransform(int textureIndex) const = 0;
    virtual std::string getFragmentShaderSource() const = 0;
    virtual std::string getShadowShaderSource() const = 0;
    virtual std::size_t getWidth() const = 0;
    virtual std::size_t getHeight() const = 0;
    virtual float getWidthMM() const = 0;
    virtual float getHeightMM() const = 0;
    virtual axf::RepresentationClass getRepresentationClass() const = 0;
    virtual bool hasAlpha() const = 0;
    virtual bool hasTransmission() const = 0;
    virtual bool isVolumetric() const = 0;
    virtual bool hasHeight() const = 0;
    virtual bool hasSpatialVariation() const = 0;
    virtual bool hasClearcoat() const = 0;
    virtual bool hasSheen() const = 0;
    virtual DecoderColorSpecPtr getTargetColorSpec() const = 0;
    virtual ImageOrigin getTextureOrigin() const = 0;
    virtual int getPlatform() const = 0;
    virtual std::size_t getSubDecoderCount() const = 0;
    // A new decoder on every call, owned by the caller.
    virtual std::unique_ptr<TextureDecoderInterface> getSubDecoder(std::size_t index,
                                                                   KORVELT::utils::ProgressListener* progress) = 0;
    virtual ov::SmartEnum<KORVELT::brdf::EDiffuseModelBase> getDiffuseModel() const = 0;
    virtual ov::SmartEnum<KORVELT::brdf::EBrdfModelTypeBase> getSpecularModel() const = 0;
    virtual ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase> getSpecularVariant() const = 0;
    virtual bool isAnisotropic() const = 0;
    virtual bool hasFresnel() const = 0;
    virtual ov::SmartEnum<KORVELT::brdf::EFresnelVariantBase> getFresnelVariant() const = 0;
    virtual ov::SmartEnum<KORVELT::brdf::ESheenModelBase> getSheenModel() const = 0;
    virtual ov::SmartEnum<KORVELT::brdf::ESheenVariantBase> getSheenVariant() const = 0;
    virtual ov::SmartEnum<KORVELT::brdf::EEnergyCompensationVariantBase> getEnergyCompensationVariant() const = 0;
    virtual std::string getRepresentationTypeName() const = 0;
    virtual axf::BtfVariant getParametrization() const = 0;
    virtual ov::SmartEnum<KORVELT::brdf::ETransmissionModelBase> getClearcoatModel() const = 0;
    virtual ov::SmartEnum<KORVELT::brdf::ETransmissionVariantBase> getClearcoatVariant() const = 0;
    virtual bool getClassFlag() const = 0;
    virtual bool loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                              const ImageOrigin& textureOrigin, int platform,
                              KORVELT::utils::ProgressListener* progress) = 0;
    virtual bool loadFromCPUDecoder(axf::AxFRepresentationNode* node, const CPUDecoderInterface& cpuDecoder,
                                    int platform, KORVELT::utils::ProgressListener* progress) = 0;
    virtual bool loadFromItem(const RepresentationItemPtr& item, const DecoderColorSpecPtr& targetColorSpec,
                              const ImageOrigin& textureOrigin, int platform,
                              KORVELT::utils::ProgressListener* progress) = 0;
};

class SamplerInterface;

}  // namespace axf::decoding::v1_9::detail
