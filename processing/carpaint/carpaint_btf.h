// The flakes of a DodAzuze2 car paint: small half-float texture patches indexed by the flake
// angle θF (normal to half vector) and the incidence angle θI (light to half vector), how the
// encoder fills them, their neutral form, their AxF form ("FlakesBtf") in nodes and items, and
// the flake value at a surface position.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/utils/enumerations.h"
#include "processing/utils/image_array.h"

namespace axf {
class AxFBaseNode;
class AxFFlakesBtfNode;
class AxFDataNode;
class AxFRepresentationNode;
class AxFResourceLookupOperatorNode;
}  // namespace axf
namespace axf::resource {
class AxFRepresentationItem;
class ColorSpec;
}  // namespace axf::resource
namespace KORVELT::brdf {
class ClearCoatTransmissionModel;
}
namespace KORVELT::utils {
class ProgressListener;
}

namespace KORVELT::cpa2 {

using Vec3 = std::array<float, 3>;
using ColorSpecPtr = boost::shared_ptr<const axf::resource::ColorSpec>;
using CoatingModelPtr = std::shared_ptr<brdf::ClearCoatTransmissionModel>;

class CarpaintBTF {
public:
    CarpaintBTF();

    // Counts and sizes 0, no patches, upper-left origin; the colour spec stays.
    void clear();
    // An empty BTF for the encoder: maxThetaF x maxThetaI zero slices of width x height.
    void initialize(std::uint64_t width, std::uint64_t height, float pixelsPerMM, std::uint64_t numThetaF,
                    std::uint64_t numThetaI, std::uint64_t maxThetaF, std::uint64_t maxThetaI,
                    const ColorSpecPtr& colorSpec);
    // One 1 x 1 patch of zeros, every count 1: what a car paint without flakes evaluates.
    void makeEmpty(std::uint64_t channels);
    // At least one patch, the first with storage.
    bool holdsData() const;
    // What makeEmpty leaves: one 1 x 1 slice of zeros, which evaluates to no flakes.
    bool isNeutral() const;

    void writeToAxF(axf::AxFFlakesBtfNode* node, utils::ProgressListener* progress, bool reuse) const;
    // A null node or item leaves the BTF empty.
    void readFromAxF(axf::AxFFlakesBtfNode* node, utils::ProgressListener* progress);
    void readFromItem(const axf::resource::AxFRepresentationItem* item);

    // The flake value of the BTF for the directions a and b at (u, v) into out (one value per
    // channel of patch 0). Changes (u, v) by the tile variation. No allocation.
    static void eval(const CarpaintBTF& btf, float* out, const Vec3& a, const Vec3& b, float& u, float& v,
                     const axf::ImageOrigin* origin, const CoatingModelPtr& coating, float n, const float* normal);

    std::uint64_t numThetaF = 0;
    std::uint64_t numThetaI = 0;
    std::uint64_t maxThetaF = 0;
    std::uint64_t maxThetaI = 0;
    float widthMM = 0.0f;
    float heightMM = 0.0f;
    utils::ImageArray patches;
    axf::ImageOrigin textureOrigin;
    ColorSpecPtr colorSpec;
};

// A lookup table without a patch index: what a BTF whose slices are all empty writes.
bool tableNamesNoPatch(const std::vector<std::int32_t>& table);

// "ThetaFI" in any ASCII letter case.
bool isThetaFIName(const std::wstring& name);

// The "Data" lookup below the node's resources; with create the collection and lookup are made.
axf::AxFResourceLookupOperatorNode* getFlakesLookup(axf::AxFRepresentationNode* node, bool create);
// The data node the lookup's location at index names, or null.
axf::AxFDataNode* getDataNodeAt(axf::AxFResourceLookupOperatorNode* lookup, std::uint64_t index);

}  // namespace KORVELT::cpa2
