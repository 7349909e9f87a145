// The small vocabularies of the material metadata code that document values meet: the data
// types of metadata properties, the well-known metadata keys with the type each one expects, and
// the material types. They live beside the document values, which the metadata code builds on.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/measurement/common/smart_enum.h"

namespace Libraries::Materials {

// Supplies ov::SmartEnum with the numbers and names of the material types. The two lists are
// matched by position: Carpaint is 0 and ColoredCoating is 11.
struct EMaterialTypeBase {
    enum value_type : int {
        Carpaint,
        Leather,
        Plastics,
        Metal,
        Textile,
        Alcantara,
        Carpet,
        Wood,
        Carbon,
        // Other is number 9 and not the last value, so it cannot serve as an end marker or a
        // count.
        Other,
        TranslucentChip,
        ColoredCoating
    };
    // The length is written out: one name too many fails to compile, but one too few leaves an
    // empty name at the end without any message.
    static constexpr std::array<std::string_view, 12> keys = {
        "Carpaint", "Leather", "Plastics", "Metal",  "Textile",         "Alcantara",
        "Carpet",   "Wood",    "Carbon",   "Other",  "TranslucentChip", "ColoredCoating"};
};

namespace MetaData {

// Value 7 is a colour (three floats) and has no name.
enum class DataType : int { String, DateTime, Boolean, Integer, Decimal, Enumeration, Structure, Color };

// The metadata keys in the same form. Their numbers also index the type table in
// metadata_keys.cpp, so inserting a key shifts all later ones and needs a matching entry in the
// name list and in that table.
struct EMetaDataKeyBase {
    enum value_type : int {
        CreationTimeStamp,
        DeviceType,
        DeviceModel,
        DeviceSerialNumber,
        DeviceRevision,
        DeviceSDKVersion,
        EncoderVersion,
        ProcessingMaterialType,
        ProcessingMaterialClass,
        ProcessingBrdfModel,
        ProcessingDirectionality,
        ProcessingGloss,
        ProcessingSpeculars,
        ProcessingColorVariation,
        ProcessingTransparency,
        // The one key of the Processing group that expects a Decimal; the others expect
        // enumerations, booleans or, for the substrate, a string.
        ProcessingSampleThickness,
        ProcessingFresnel,
        ProcessingFresnelVariation,
        ProcessingMetallic,
        ProcessingDisplacement,
        ProcessingAxFCompatibility,
        ProcessingClearCoat,
        ProcessingClearCoatRefraction,
        ProcessingFlakes,
        ProcessingCPAFormat,
        ProcessingSheen,
        ProcessingSelectedSubstrate,
        Approved,
        ApprovalDate,
        MaterialName,
        // The whole colour is one Color property; the three keys after it carry its components as
        // separate Decimal properties.
        MaterialDominantColorLabD65,
        MaterialDominantColorLabD65_L,
        MaterialDominantColorLabD65_a,
        MaterialDominantColorLabD65_b,
        // This colour has no component keys, so code must not assume that every colour key is
        // followed by three of them.
        MaterialDominantColorLabD50,
        MaterialDominantColorRgbD65,
        // The RGB components expect Integer, unlike the Lab components, which expect Decimal.
        MaterialDominantColorRgbD65_R,
        MaterialDominantColorRgbD65_G,
        MaterialDominantColorRgbD65_B,
        MaterialDominantColorRgbD50,
        MaterialDominantColorRgbD50_R,
        MaterialDominantColorRgbD50_G,
        MaterialDominantColorRgbD50_B,
        // A unit followed by the one value it belongs to; this pair has no width and height, which
        // the displacement map has under its own keys further down.
        MaterialDisplacementGeometricUnit,
        MaterialDisplacementMaxValue,
        // From here to the roughness map the keys come in seven groups of three: a unit
        // (Enumeration), then a width and a height (both Decimal). For the material size these are
        // 45, 46 and 47.
        MaterialSizeGeometricUnit,
        MaterialWidth,
        MaterialHeight,
        MaterialDiffuseMapGeometricUnit,
        MaterialDiffuseMapWidth,
        MaterialDiffuseMapHeight,
        MaterialSpecularMapGeometricUnit,
        MaterialSpecularMapWidth,
        MaterialSpecularMapHeight,
        MaterialDisplacementMapGeometricUnit,
        MaterialDisplacementMapWidth,
        MaterialDisplacementMapHeight,
        MaterialNormalMapGeometricUnit,
        MaterialNormalMapWidth,
        MaterialNormalMapHeight,
        MaterialAlphaMapGeometricUnit,
        MaterialAlphaMapWidth,
        MaterialAlphaMapHeight,
        MaterialRoughnessMapGeometricUnit,
        MaterialRoughnessMapWidth,
        MaterialRoughnessMapHeight,
        // Kept last, at number 66, which a static_assert in metadata_keys.cpp checks. A key added
        // before it moves it, so that assertion and both array lengths have to change as well.
        SubMaterialsList
    };
    // Entry i is the name of key i. As with the material types, a missing name would shorten the
    // list silently, and a misplaced one would give two keys each other's names.
    static constexpr std::array<std::string_view, 67> keys = {
        "CreationTimeStamp",
        "DeviceType",
        "DeviceModel",
        "DeviceSerialNumber",
        "DeviceRevision",
        "DeviceSDKVersion",
        "EncoderVersion",
        "ProcessingMaterialType",
        "ProcessingMaterialClass",
        "ProcessingBrdfModel",
        "ProcessingDirectionality",
        "ProcessingGloss",
        "ProcessingSpeculars",
        "ProcessingColorVariation",
        "ProcessingTransparency",
        "ProcessingSampleThickness",
        "ProcessingFresnel",
        "ProcessingFresnelVariation",
        "ProcessingMetallic",
        "ProcessingDisplacement",
        "ProcessingAxFCompatibility",
        "ProcessingClearCoat",
        "ProcessingClearCoatRefraction",
        "ProcessingFlakes",
        "ProcessingCPAFormat",
        "ProcessingSheen",
        "ProcessingSelectedSubstrate",
        "Approved",
        "ApprovalDate",
        "MaterialName",
        "MaterialDominantColorLabD65",
        "MaterialDominantColorLabD65_L",
        "MaterialDominantColorLabD65_a",
        "MaterialDominantColorLabD65_b",
        "MaterialDominantColorLabD50",
        "MaterialDominantColorRgbD65",
        "MaterialDominantColorRgbD65_R",
        "MaterialDominantColorRgbD65_G",
        "MaterialDominantColorRgbD65_B",
        "MaterialDominantColorRgbD50",
        "MaterialDominantColorRgbD50_R",
        "MaterialDominantColorRgbD50_G",
        "MaterialDominantColorRgbD50_B",
        "MaterialDisplacementGeometricUnit",
        "MaterialDisplacementMaxValue",
        "MaterialSizeGeometricUnit",
        "MaterialWidth",
        "MaterialHeight",
        "MaterialDiffuseMapGeometricUnit",
        "MaterialDiffuseMapWidth",
        "MaterialDiffuseMapHeight",
        "MaterialSpecularMapGeometricUnit",
        "MaterialSpecularMapWidth",
        "MaterialSpecularMapHeight",
        "MaterialDisplacementMapGeometricUnit",
        "MaterialDisplacementMapWidth",
        "MaterialDisplacementMapHeight",
        "MaterialNormalMapGeometricUnit",
        "MaterialNormalMapWidth",
        "MaterialNormalMapHeight",
        "MaterialAlphaMapGeometricUnit",
        "MaterialAlphaMapWidth",
        "MaterialAlphaMapHeight",
        "MaterialRoughnessMapGeometricUnit",
        "MaterialRoughnessMapWidth",
        "MaterialRoughnessMapHeight",
        "SubMaterialsList"};
};

}  // namespace MetaData
}  // namespace Libraries::Materials

// These stand outside the Libraries namespace because an explicit instantiation must be declared
// in a namespace that encloses the template's own. They come before the aliases so that sources
// using those do not instantiate the members themselves.
extern template class ov::SmartEnum<Libraries::Materials::EMaterialTypeBase>;
extern template class ov::SmartEnum<Libraries::Materials::MetaData::EMetaDataKeyBase>;

namespace Libraries::Materials {

using MaterialType = ov::SmartEnum<EMaterialTypeBase>;

namespace MetaData {

using MetaDataKey = ov::SmartEnum<EMetaDataKeyBase>;

// "?" for a value without a name.
std::wstring getDataTypeName(DataType type);
// No value for "SubMaterialsList", an unset key and a key outside the list.
std::optional<DataType> getDedicatedKeyDataType(const MetaDataKey& key);
// Keys in numeric order, starting with CreationTimeStamp. SubMaterialsList is among them, so a
// caller pairing the keys with getDedicatedKeyDataType() must handle an empty result.
std::vector<MetaDataKey> getAllMetaDataKeys();
std::wstring getMetaDataKeyName(const MetaDataKey& key);

}  // namespace MetaData
}  // namespace Libraries::Materials
