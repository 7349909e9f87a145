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

namespace axf {
class AxFRepresentationNode;
}

namespace axf::resource {
class AxFRepresentationItem;
class ColorSpec;
}  // namespace axf::resource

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

    // channelCount colours into colorOut and the opacity into alphaOut; texelParameters is null or
    // a block fetchTexelParameters filled for the same uv.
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

// What the factory needs of a texture decoder; the baking operations join with the texture
// decoder base.
class TextureDecoderInterface {
public:
    virtual ~TextureDecoderInterface();

    virtual bool loadFromItem(const RepresentationItemPtr& item, const DecoderColorSpecPtr& targetColorSpec,
                              const ImageOrigin& textureOrigin, int platform,
                              KORVELT::utils::ProgressListener* progress) = 0;
};

class SamplerInterface;

}  // namespace axf::decoding::v1_9::detail
