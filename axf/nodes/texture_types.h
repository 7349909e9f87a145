// The texture and parameter maps a representation can carry and the kinds of representation:
// their dataset names, labels, file suffixes, resource types, channel counts, defaults and axis
// names, and the texture rules of representation classes. Pure functions over fixed tables;
// any value outside a table answers with the table's last row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "processing/utils/enumerations.h"

namespace ov {
template <class T>
class Image;
struct ImageDimensions;
}  // namespace ov

namespace axf {

enum AxFTextureType : std::int32_t {
    DiffuseColor,
    DiffuseNormal,
    SpecularColor,
    SpecularAmount,
    SpecularNormal,
    SpecularLobes,
    Fresnel,
    AnisoRotation,
    DiffuseRoughnessThreshold,
    SpecularIOR,
    SheenColor,
    SheenLobes,
    SheenNormal,
    TransmissionColor,
    TransmissionNormal,
    TransmissionLobes,
    TransmissionSpecularColor,
    TransmissionSpecularAmount,
    TransmissionFresnel,
    TransmissionIOR,
    InternalReflectionAmount,
    TabulatedBrdfData,
    FlakesData,
    ClearCoatNormal,
    ClearCoatIOR,
    TransparencyAlpha,
    DisplacementHeight,
    SigmaA,
    SigmaS,
    PhaseFuncG,
    VolumeIOR,
    SynthLUT,
    SpecularGaussianLobes,
    SvbrdfAlpha,
    SvbrdfHeight,
    SpecularHeight,
    DiffuseHeight,
    None
};

// Scoped: several kinds share their names with texture types.
struct AxFRepresentationKind {
    enum Value : std::int32_t {
        CarPaint,
        Svbrdf,
        Layered,
        DiffuseModel,
        SpecularModel,
        TransmissionModel,
        TabulatedBrdf,
        FlakesBtf,
        ClearCoatFilter,
        TransparencyFilter,
        DisplacementFilter,
        AdditionOperator,
        MultiplicationOperator,
        SubtractionOperator,
        DivisionOperator,
        LayeringOperator,
        Volumetric,
        DecorrelatedFullMatrixFactorization,
        DecorrelatedPerViewFactorization,
        DiffuseEnergyCompensationModel,
        SpecularEnergyCompensationModel,
        SheenEnergyCompensationModel,
        SheenModel,
        None
    };
};

std::string getTextureTypeName(std::int32_t type);
std::string getTextureTypeDisplayName(std::int32_t type);
std::wstring getTextureTypeSuffixText(std::int32_t type);
ResourceType getTextureTypeSemantic(std::int32_t type);
std::int32_t getTextureTypeChannelCount(std::int32_t type);
// Only whether layerPosition is zero matters.
float getTextureTypeDefault(std::int32_t type, std::int32_t layerPosition);
std::vector<std::wstring> getTextureTypeAxisLabels(std::int32_t type);
std::vector<std::wstring> getResourceTypeAxisNames(const ResourceType& type);

std::string getRepresentationKindDisplayName(std::int32_t kind);
std::vector<std::int32_t> getRepresentationKindTextureTypes(std::int32_t kind);
std::int32_t getRepresentationKindOfTextureType(std::int32_t type);

// "<prefix>/<Kind>/<Texture>" without spaces; the prefix is dropped when its last component is
// the kind already, and an empty label for a type of no kind.
std::string composeTextureTypeLabel(std::int32_t type, std::string prefix);
// Sizes the image and fills it with the type's default; (0, 0, 1) for 3-channel normal maps.
void fillTextureTypeDefaultImage(std::int32_t type, std::int32_t layerPosition, ov::Image<float>& image,
                                 const ov::ImageDimensions& dimensions);

// The alpha and height maps of any kind taken as those of the filters.
std::int32_t normalizeTextureType(std::int32_t type);
bool isExtraHeightTextureType(std::int32_t type);
bool isImageTextureType(std::int32_t type);
bool isTextureTypeAllowedForClass(const RepresentationClass& representationClass, std::int32_t type);
bool isDeprecatedRepresentationClass(const RepresentationClass& representationClass);

}  // namespace axf
