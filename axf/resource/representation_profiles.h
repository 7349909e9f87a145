// Representation profiles: which of the supported forms of AxF representations an item tree is,
// with the profile version and clear-coat mode, and the short display name of the result.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/measurement/common/smart_enum.h"
#include "processing/utils/enumerations.h"

namespace axf::resource {

struct ERepresentationProfileBase {
    enum value_type : int {
        AxFSvbrdfWard,
        AxFSvbrdfGGX,
        AxFEPSvbrdfGGX,
        AxFDodAzuze2,
        AxFBtf,
        AxFVolumetric,
        AxFSvbsdfGGX,
        AxFSvbsdfGGXDirac,
        AxFSvbsdfGGXDiracNoRefract,
        AxFSvbsdfGGXDiracSimpleNoRefract,
        AxFLayering
    };
    static constexpr std::array<std::string_view, 11> keys = {
        "AxFSvbrdfWard", "AxFSvbrdfGGX",      "AxFEPSvbrdfGGX",
        "AxFDodAzuze2",  "AxFBtf",            "AxFVolumetric",
        "AxFSvbsdfGGX",  "AxFSvbsdfGGXDirac", "AxFSvbsdfGGXDiracNoRefract",
        "AxFSvbsdfGGXDiracSimpleNoRefract", "AxFLayering"};
};

struct EClearCoatModeBase {
    enum value_type : int { CCNone, CCRefract, CCNoRefract, CCSimpleNoRefract };
    static constexpr std::array<std::string_view, 4> keys = {"CCNone", "CCRefract", "CCNoRefract",
                                                             "CCSimpleNoRefract"};
};

}  // namespace axf::resource

extern template class ov::SmartEnum<axf::resource::ERepresentationProfileBase>;
extern template class ov::SmartEnum<axf::resource::EClearCoatModeBase>;

namespace axf::resource {

class AxFRepresentationItem;

using RepresentationProfile = ov::SmartEnum<ERepresentationProfileBase>;
using ClearCoatMode = ov::SmartEnum<EClearCoatModeBase>;

struct ProfileClassification {
    RepresentationProfile profile;
    // At least 1 with a profile, else 0.
    std::int32_t version = 0;
    ClearCoatMode clearCoatMode;
    // "AxFLayering" only: each layer's profile and version in layer order.
    std::vector<std::pair<RepresentationProfile, std::int32_t>> layers;
};

// Read-only; throws boost::bad_get for a parameter of another type, and std::out_of_range for
// a volume without "PhaseFunction".
ProfileClassification classifyRepresentation(AxFRepresentationItem* item);
std::wstring getClassificationDisplayName(const ProfileClassification& classification);
std::wstring getProfileDisplayName(const ProfileClassification& classification);

ClearCoatMode getClearCoatMode(const RepresentationClass& representationClass, bool nonRefractive,
                               const ov::SmartEnum<KORVELT::brdf::ETransmissionVariantBase>& transmissionVariant);
bool classifyLayeredRepresentation(ProfileClassification& result, AxFRepresentationItem* item,
                                   const ClearCoatMode& mode);
bool classifyRepresentationItem(ProfileClassification& result, AxFRepresentationItem* item, const ClearCoatMode& mode);
// 0: the item does not fit.
std::int32_t getSvbrdfWardProfileVersion(AxFRepresentationItem* item);
std::int32_t getSvbrdfGGXProfileVersion(AxFRepresentationItem* item);
std::int32_t getEPSvbrdfGGXProfileVersion(AxFRepresentationItem* item);
std::int32_t getSvbsdfProfileVersion(AxFRepresentationItem* item);
std::int32_t getVolumetricProfileVersion(AxFRepresentationItem* item, const ClearCoatMode& mode);

}  // namespace axf::resource
