/*
 * Holds the one instantiation of the representation enum and the exact key texts under which
 * import settings are stored and looked up.
 */
#include "processing/import/importer_settings.h"

#include "libs/measurement/common/detail/smart_enum_impl.h"

// Matches the extern template declaration in the header, which keeps including units from
// instantiating the class themselves. It stands at global scope because an explicit instantiation
// must be in a namespace that encloses its template.
template class ov::SmartEnum<KORVELT::import::ERepresentationTypeBase>;

namespace KORVELT::import {

// Writers and readers of a setting meet only through these texts, so changing one hides values
// already stored under the old spelling.
std::string ImporterSettings::blackBackingKey() { return "BlackBacking"; }
std::string ImporterSettings::clearCoatKey() { return "ClearCoat"; }
std::string ImporterSettings::configDirKey() { return "ConfigDir"; }
std::string ImporterSettings::encodeRgbKey() { return "EncodeRGB"; }
std::string ImporterSettings::f0Key() { return "F0"; }
std::string ImporterSettings::flakeTextureAlKey() { return "FlakeTextureAL"; }
std::string ImporterSettings::flakeTextureSizeKey() { return "FlakeTextureSize"; }
std::string ImporterSettings::flakeTextureThetaICompKey() { return "FlakeTextureThetaIComp"; }
std::string ImporterSettings::iorKey() { return "IOR"; }
std::string ImporterSettings::representationKey() { return "Representation"; }
std::string ImporterSettings::roughnessKey() { return "Roughness"; }
std::string ImporterSettings::spatialFitExperimentalKey() { return "SpatialFitExperimental"; }
std::string ImporterSettings::spatialFitPreferClusterFitterKey() { return "SpatialFitPreferClusterFitter"; }
std::string ImporterSettings::spatialFitPreferLegacyFitterKey() { return "SpatialFitPreferLegacyFitter"; }
std::string ImporterSettings::specularCoefficientKey() { return "SpecularCoefficient"; }
std::string ImporterSettings::translucentThicknessKey() { return "TranslucentThickness"; }
std::string ImporterSettings::whiteBackingKey() { return "WhiteBacking"; }

}  // namespace KORVELT::import
