// The settings of an import: the settings store under the keys that material sources, importers
// and the import steps share, and the representation kinds the importers name.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "libs/measurement/common/smart_enum.h"
#include "processing/import/dynamic_settings.h"

namespace KORVELT::import {

// The kind of material an import produces, as written into the material's metadata.
struct ERepresentationTypeBase {
    enum value_type : int { SVBRDF, BRDF, PlanarBRDF, Carpaint, Translucent, Color, SVBSDF };
    static constexpr std::array<std::string_view, 7> keys = {"SVBRDF",      "BRDF",  "PlanarBRDF", "Carpaint",
                                                             "Translucent", "Color", "SVBSDF"};
};

using RepresentationType = ov::SmartEnum<ERepresentationTypeBase>;

class ImporterSettings : public utils::DynamicSettings<std::string> {
public:
    // The setting keys; case-sensitive, each call makes a new string.
    static std::string blackBackingKey();               // object: sample over a black backing
    static std::string clearCoatKey();                  // bool
    static std::string configDirKey();                  // wide string: folder of a settings file
    static std::string encodeRgbKey();                  // bool
    static std::string f0Key();                         // float
    static std::string flakeTextureAlKey();             // float
    static std::string flakeTextureSizeKey();           // integer
    static std::string flakeTextureThetaICompKey();     // float
    static std::string iorKey();                        // float
    static std::string representationKey();             // wide string: a representation class name
    static std::string roughnessKey();                  // float
    static std::string spatialFitExperimentalKey();     // bool
    static std::string spatialFitPreferClusterFitterKey();  // bool
    static std::string spatialFitPreferLegacyFitterKey();   // bool
    static std::string specularCoefficientKey();        // float
    static std::string translucentThicknessKey();       // float or vector of float
    static std::string whiteBackingKey();               // object: sample over a white backing
};

// Two keys that only the car-paint encoder's reader names: its patch size (integer) and its
// debug folder (wide string).
inline constexpr const char* kPatchSizeKey = "PatchSize";
inline constexpr const char* kDebugDirKey = "DebugDir";

}  // namespace KORVELT::import

extern template class ov::SmartEnum<KORVELT::import::ERepresentationTypeBase>;
