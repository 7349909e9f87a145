// The CPU decoder of the second-generation car paint ("DodAzuze2"): Cook-Torrance or GGX lobes
// coloured by a (θF, θI) table under a clear coat, plus flakes stored as image slices per angle
// pair, converted into the target colour space by the transforms that loading sets.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/carpaint/carpaint_base.h"
#include "processing/carpaint/carpaint_data.h"
#include "processing/decode/decoder_base.h"

namespace axf::resource {
class Resource;
}
namespace KORVELT::brdf {
class CoatingLayer;
class ClearCoatTransmissionModel;
}  // namespace KORVELT::brdf

namespace KORVELT::decode {

// The registries' key: the representation class "DodAzuze2".
const std::string& cpa2Key();

// The coating's clear-coat normal map as a resource; empty when the coating has none.
boost::shared_ptr<axf::resource::Resource> getCoatingNormalResource(const brdf::CoatingLayer& coating);

// Decoder sizes from the first flake patch (0 without data), each at least 1, grown to the
// coating's normal map when there is one.
void flakeTextureSize(const cpa2::CarPaintData& data, bool withNormalMap, std::size_t& width, std::size_t& height);
// size / source size per component; 1 where the source size is not positive (an unmeasured
// source must not scale by infinity).
void uvScaleTo(float widthMM, float heightMM, float sourceWidthMM, float sourceHeightMM, float out[2]);
// The flakes hold real slices (not the neutral stand-in of a paint without flakes).
bool hasFlakes(const cpa2::CarpaintBTF& flakes);
// The error line of a load that failed: the representation, the AxF version its tree needs and
// the reader's reason, which names what it could not read.
std::wstring loadFailureText(axf::AxFRepresentationNode* node, const std::exception& failure);
std::wstring loadFailureText(const RepresentationItemPtr& item, const std::exception& failure);

class Cpa2CPU : public CPUDecoder, public cpa2::CarPaintBase {
public:
    Cpa2CPU();
    ~Cpa2CPU() override;

    // The target's channels; black (alpha 1) until loaded, or below 0.1 degrees of elevation.
    // "Invalid model" of BRDF models other than 0 and 1 reaches the caller.
    void eval(float* colorOut, float* alphaOut, const float lightDir[3], const float viewDir[3], const float uv[2],
              void* texelParameters) const override;
    // The coat's Fresnel reflectance about its normal at (u, v) in every channel, and the mirrored
    // view.
    void evalClearcoatReflection(float* out, const float viewDir[3], float reflection[4], const float uv[2],
                                 void* texelParameters) const override;
    void getBrdfTableResolution(int& nThetaView, int& nPhiView, int& nThetaHalf, int& nPhiHalf,
                                int& samples) const override;
    bool hasClearcoat() const override;
    bool supportsRepresentation(axf::AxFRepresentationNode* node) const override;
    bool supportsItems() const override { return true; }
    bool loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, utils::ProgressListener* progress) override;
    bool loadFromItem(const RepresentationItemPtr& item, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, utils::ProgressListener* progress) override;

    // The flake values in the flakes' channels at (u, v) scaled by the flake uv scale, with
    // boost and flake scale applied.
    void evalFlakes(float* out, const cpa2::Vec3& light, const cpa2::Vec3& view, float u, float v, float ior,
                    const float normal[3]) const;

    const cpa2::CarPaintData& getData() const { return data; }
    const float* getFlakeUvScale() const { return flakeUvScale; }

protected:
    // Steps after reading: sizes, flake uv scale, the coat's model and the state eval reads.
    void finishLoad();

    cpa2::CarPaintData data;

private:
    // The coat's index of refraction and normal at (u, v): 1 and (0, 0, 1) without a coat.
    void coatAt(float u, float v, float& ior, float normal[3]) const;
    void addFlakes(float* colorOut, const cpa2::Vec3& light, const cpa2::Vec3& view, float u, float v, float ior,
                   const float normal[3]) const;

    float flakeUvScale[2] = {1.0f, 1.0f};
    std::shared_ptr<brdf::ClearCoatTransmissionModel> transmission;
    // Read once at load: eval runs per pixel and these lookups go through the coat's locked cache.
    bool coated = false;
    bool withFlakes = false;
    float coatIOR = 1.0f;
    boost::shared_ptr<axf::resource::Resource> coatNormal;
};

}  // namespace KORVELT::decode
