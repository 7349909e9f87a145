// What the CxF3 reader and writer share: the namespace and the texts of the enumerations,
// whose positions (from 1) are the numbers of the document model.
#pragma once

#include <array>
#include <string_view>

namespace cc::detail {

// Fixes the names and numbering that reading and writing must agree on, as compile-time tables. A
// text's number is its index plus 1, which leaves 0 free for unset, so inserting or reordering
// entries renumbers the later ones. The namespace is held in two encodings that must stay equal.
inline constexpr std::u16string_view kNamespace = u"http://colorexchangeformat.com/CxF3-core";
inline constexpr std::string_view kNamespaceUtf8 = "http://colorexchangeformat.com/CxF3-core";

inline constexpr std::array<std::string_view, 3> kSphereGeometryTexts = {"Specular_Included", "Specular_Excluded",
                                                                          "Diffuse"};
inline constexpr std::array<std::string_view, 2> kSingleAngleConfigurationTexts = {"Annular", "Uniplanar"};
// Spectral types are 1 to 4 and 8, colorimetric ones 5 to 7, so one range test cannot separate
// them.
inline constexpr std::array<std::string_view, 8> kMeasurementTypeTexts = {
    "Spectrum_Reflectance",       "Spectrum_Transmittance",     "Spectrum_TotalTransmittance",
    "Spectrum_Emissive",          "Colorimetric_Reflectance",   "Colorimetric_Transmittance",
    "Colorimetric_Emissive",      "Spectrum_Custom"};
// The measurement library's standard illuminations, in their order.
inline constexpr std::array<std::string_view, 8> kDeviceIlluminationTexts = {
    "M0_Incandescent", "M1_Daylight", "M2_UVExcluded", "M3_Polarized", "Flash", "LED", "Ambient", "Custom"};
// Filter_None is number 1, a stated absence of a filter, and so differs from 0, where nothing is
// set.
inline constexpr std::array<std::string_view, 5> kDeviceFilterTexts = {
    "Filter_None", "Filter_UVExcluded", "Filter_UVD65", "Filter_Partial", "Filter_Custom"};
inline constexpr std::array<std::string_view, 1> kDeviceClassTexts = {"DeviceClass_Spot"};
inline constexpr std::array<std::string_view, 1> kLuminanceUnitsTypeTexts = {"normalized"};

// The colour-value elements in choice order.
inline constexpr std::array<std::string_view, 14> kColorValueNames = {
    "ReflectanceSpectrum", "TransmittanceSpectrum", "EmissiveSpectrum",    "CustomSpectrum",
    "ColorSRGB",           "ColorAdobeRGB",         "ColorCIELab",         "ColorCIELCh",
    "ColorCIEXYZ",         "ColorEmissiveCIEXYZ",   "ColorCIExyY",         "ColorEmissiveCIExyY",
    "ColorCIELuv",         "ColorDensity"};
// Equals the size of kColorValueNames: its indexes run from 0 to 13, so 14 is the first that names
// no entry. It must grow with the table.
inline constexpr int kOtherColorValue = 14;

inline constexpr std::array<std::string_view, 5> kGeometryChoiceNames = {"EmissiveMode", "SphereGeometry",
                                                                         "SingleAngle", "UnknownGeometry",
                                                                         "MultiAngle"};

}  // namespace cc::detail
