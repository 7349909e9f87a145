/*
 * Answers questions about texture types and representation kinds from two tables whose row numbers
 * are the enum values. The small getters go through textureRow or kindRow, which catch values out
 * of range, while defaults, axis names and class rules are switches with a fallback case. Labels
 * and default images are put together from those getters. The link from a texture type back to its
 * kind is not stored but searched for in the kind table. Nothing here changes after the tables are
 * built, so the calls need no order.
 */
#include "axf/nodes/texture_types.h"

#include <algorithm>
#include <array>

#include "axf/detail/widen.h"
#include "libs/image/image.h"

namespace axf {
namespace {

// Lies outside the table's resource type indices, so it can mark a row without one.
constexpr int kNoResourceType = -1;

// Neither names nor suffixes are unique: "_h" belongs to four rows and "_r" to two. A type
// therefore can't be found again from its suffix alone. A channel count of 0 is handed to callers
// as it stands.
struct TextureTypeRow {
    const char* name;
    const char* displayName;
    const char* suffix;
    int resourceType;  // index of EResourceTypeBase, kNoResourceType for none
    std::int32_t channels;
};

using R = EResourceTypeBase;
// Rows are matched to AxFTextureType by position alone; row 9 is SpecularIOR with "_sior". A new
// type needs its row at the same place, before None, and a larger array size. With fewer rows than
// the size, the last ones would hold null pointers, which the string getters can't take.
constexpr std::array<TextureTypeRow, 38> kTextureTypes = {{
    {"Color", "Color", "_d", R::Color, 3},
    {"Normal", "Normal", "_n", R::Normal, 3},
    {"Color", "Color", "_s", R::Color, 3},
    {"SpecularAmount", "Specular Amount", "_sa", R::SpecularAmount, 1},
    {"Normal", "Normal", "_sn", R::Normal, 3},
    {"Lobes", "Lobes", "_r", R::Lobe, 0},
    {"Fresnel", "Fresnel", "_f", R::Fresnel, 0},
    {"AnisoRotation", "Anisotropic Rotation", "_ar", R::AnisoRotation, 1},
    {"DiffuseRoughnessThreshold", "Diffuse Roughness Threshold", "_diffrough", kNoResourceType, 1},
    {"IOR", "IOR", "_sior", R::IOR, 1},
    {"Color", "Color", "_shc", R::Color, 3},
    {"Lobes", "Lobes", "_shr", R::Lobe, 1},
    {"Normal", "Normal", "_shn", R::Normal, 3},
    {"Color", "Color", "_t", R::Color, 3},
    {"Normal", "Normal", "_tn", R::Normal, 3},
    {"Lobes", "Lobes", "_tr", R::Lobe, 1},
    {"SpecularColor", "Specular Color", "_ts", R::Color, 3},
    {"SpecularAmount", "Specular Amount", "_tsa", R::SpecularAmount, 1},
    {"Fresnel", "Fresnel", "_tf", R::Fresnel, 0},
    {"IOR", "IOR", "_tior", R::IOR, 1},
    {"InternalReflectionAmount", "Internal Reflection Amount", "_ir", kNoResourceType, 1},
    {"Data", "Color", "_tabbrdf", R::Color, 3},
    {"Data", "Color", "_flakes", R::Color, 3},
    {"Normal", "Normal", "_ccn", R::Normal, 3},
    {"IOR", "IOR", "_ccior", R::IOR, 1},
    {"Alpha", "Alpha", "_a", R::Alpha, 1},
    {"Height", "Height", "_h", R::Height, 1},
    {"SigmaA", "SigmaA", "_sigmaa", R::Color, 3},
    {"SigmaS", "SigmaS", "_sigmas", R::Color, 3},
    {"PhaseFuncG", "PhaseFuncG", "_g", kNoResourceType, 1},
    {"IOR", "IOR", "_vior", R::IOR, 1},
    {"SynthLUT", "SynthLUT", "_synthlut", kNoResourceType, 1},
    {"Lobes", "Gaussian Lobes", "_r", R::Lobe, 0},
    {"Alpha", "Alpha", "_a", R::Alpha, 1},
    {"Height", "Height", "_h", R::Height, 1},
    {"Height", "Height", "_h", R::Height, 1},
    {"Height", "Height", "_h", R::Height, 1},
    {"", "", "_unknown", kNoResourceType, 0},
}};

// Every value outside 0..36, negatives included, is the last row.
const TextureTypeRow& textureRow(std::int32_t type) {
    // The sign is tested before the cast, since a negative number would turn into a huge index.
    // None is 37 and reaches the last row directly; -1 and 38 reach it through the fallback.
    const bool inRange = type >= 0 && type < static_cast<std::int32_t>(kTextureTypes.size());
    return kTextureTypes[inRange ? static_cast<std::size_t>(type) : kTextureTypes.size() - 1];
}

// The texture types are listed in the order in which getRepresentationKindTextureTypes returns
// them.
struct KindRow {
    const char* displayName;
    std::vector<std::int32_t> textureTypes;
};

// Rows follow AxFRepresentationKind by position. Each texture type but None stands under exactly
// one kind, which makes the search from type to kind unambiguous; if one were listed twice, the
// first row would win. The table is built on the first call, so it is also ready for code that
// runs during static initialization.
const std::array<KindRow, 24>& kindRows() {
    static const std::array<KindRow, 24> rows = {{
        {"Car Paint", {}},
        {"Svbrdf", {SvbrdfAlpha, SvbrdfHeight}},
        {"Layered", {}},
        {"Diffuse Model", {DiffuseColor, DiffuseNormal, DiffuseHeight}},
        {"Specular Model",
         {SpecularColor, SpecularAmount, SpecularNormal, SpecularLobes, Fresnel, SpecularIOR, AnisoRotation,
          DiffuseRoughnessThreshold, SpecularHeight, SpecularGaussianLobes}},
        {"Transmission Model",
         {TransmissionColor, TransmissionNormal, TransmissionLobes, TransmissionSpecularColor,
          TransmissionSpecularAmount, TransmissionFresnel, TransmissionIOR, InternalReflectionAmount}},
        {"Tabulated Brdf", {TabulatedBrdfData}},
        {"Flakes Btf", {FlakesData}},
        {"Clear Coat Filter", {ClearCoatNormal, ClearCoatIOR}},
        {"Transparency Filter", {TransparencyAlpha}},
        {"Displacement Filter", {DisplacementHeight}},
        {"Addition Operator", {}},
        {"Multiplication Operator", {}},
        {"Subtraction Operator", {}},
        {"Division Operator", {}},
        {"Layering Operator", {}},
        {"Volumetric", {SigmaA, SigmaS, PhaseFuncG, VolumeIOR}},
        {"Decorrelated Full Matrix Factorization", {SynthLUT}},
        {"Decorrelated Per View Factorization", {}},
        {"Diffuse Energy Compensation Model", {}},
        {"Specular Energy Compensation Model", {}},
        {"Sheen Energy Compensation Model", {}},
        {"Sheen Model", {SheenColor, SheenLobes, SheenNormal}},
        {"", {}},
    }};
    return rows;
}

// The reference points into the static table and stays valid until the program's statics are
// destroyed.
const KindRow& kindRow(std::int32_t kind) {
    const auto& rows = kindRows();
    const bool inRange = kind >= 0 && kind < static_cast<std::int32_t>(rows.size());
    return rows[inRange ? static_cast<std::size_t>(kind) : rows.size() - 1];
}

std::string withoutSpaces(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string getTextureTypeName(std::int32_t type) { return textureRow(type).name; }
std::string getTextureTypeDisplayName(std::int32_t type) { return textureRow(type).displayName; }
// A type outside the table has an empty name and display name, but its suffix is "_unknown" and
// not empty.
std::wstring getTextureTypeSuffixText(std::int32_t type) { return detail::widen(textureRow(type).suffix); }

ResourceType getTextureTypeSemantic(std::int32_t type) {
    ResourceType semantic;
    const int index = textureRow(type).resourceType;
    // Rows without a resource type skip the assignment and return the semantic as
    // default-constructed.
    if (index != kNoResourceType) semantic.assign(static_cast<EResourceTypeBase::value_type>(index));
    return semantic;
}

std::int32_t getTextureTypeChannelCount(std::int32_t type) { return textureRow(type).channels; }

// The type is taken as given, so ask before normalizing it: SvbrdfHeight answers 1, while
// DisplacementHeight, its normalized form, answers 0.
float getTextureTypeDefault(std::int32_t type, std::int32_t layerPosition) {
    switch (type) {
        case SheenLobes:
        case SpecularGaussianLobes: return 0.5f;
        case SpecularLobes:
        // In the layer at position 0 these lobes start at 0.5, and in any other layer at 0.
        case TransmissionLobes: return layerPosition == 0 ? 0.5f : 0.0f;
        case DiffuseRoughnessThreshold: return 0.3f;
        // Runs the other way from the lobes: 0 at position 0 and 1 in any other layer.
        case TransmissionColor: return layerPosition != 0 ? 1.0f : 0.0f;
        case SpecularColor:
        case SpecularAmount:
        case Fresnel:
        case SpecularIOR:
        case TransmissionSpecularColor:
        case TransmissionSpecularAmount:
        case TransmissionFresnel:
        case TransmissionIOR:
        case ClearCoatIOR:
        case TransparencyAlpha:
        case VolumeIOR:
        case SvbrdfAlpha:
        case SvbrdfHeight:
        case SpecularHeight: return 1.0f;
        // Colours such as DiffuseColor end here, and so do the normal types, whose upright vector
        // comes from fillTextureTypeDefaultImage instead.
        default: return 0.0f;
    }
}

// Gives one name for each axis, in the order height, width, channels that images are stored in.
// The third is a single string even when it lists channels, so a colour gives three entries: "V",
// "U" and "R,G,B".
std::vector<std::wstring> getResourceTypeAxisNames(const ResourceType& type) {
    const wchar_t* third = L"Params";
    if (type.isKnownValue()) {
        switch (type.value()) {
            case R::Color: third = L"R,G,B"; break;
            case R::Normal: third = L"X,Y,Z"; break;
            case R::Height: third = L"Height"; break;
            case R::Alpha: third = L"Alpha"; break;
            case R::AnisoRotation: third = L"Angle"; break;
            case R::ColorAlpha: third = L"R,G,B,Alpha"; break;
            case R::IOR: third = L"IOR"; break;
            // Known types without a name of their own, such as Lobe or Fresnel, keep "Params".
            default: break;
        }
    }
    return {L"V", L"U", third};
}

std::vector<std::wstring> getTextureTypeAxisLabels(std::int32_t type) {
    switch (type) {
        case TabulatedBrdfData: return {L"ThetaH", L"ThetaD", L"R,G,B"};
        case SynthLUT: return {L"V", L"U", L"Index"};
        // The one type with four axes; the angles come before the image axes.
        case SpecularGaussianLobes: return {L"Angles", L"V", L"U", L"Params"};
        default: return getResourceTypeAxisNames(getTextureTypeSemantic(type));
    }
}

std::string getRepresentationKindDisplayName(std::int32_t kind) { return kindRow(kind).displayName; }

std::vector<std::int32_t> getRepresentationKindTextureTypes(std::int32_t kind) { return kindRow(kind).textureTypes; }

std::int32_t getRepresentationKindOfTextureType(std::int32_t type) {
    const auto& rows = kindRows();
    // Stops before the last row, which stands for None and is the answer when nothing matches.
    // SheenLobes, for instance, is found in row 22, the sheen model.
    for (std::size_t kind = 0; kind + 1 < rows.size(); ++kind) {
        const auto& types = rows[kind].textureTypes;
        if (std::find(types.begin(), types.end(), type) != types.end()) return static_cast<std::int32_t>(kind);
    }
    return AxFRepresentationKind::None;
}

// For SpecularLobes, the prefix "/Paint/" gives "Paint/SpecularModel/Lobes", while
// "/Paint/SpecularModel/" gives "SpecularModel/Lobes": when the last component is the kind, the
// whole prefix goes, not just that component.
std::string composeTextureTypeLabel(std::int32_t type, std::string prefix) {
    const std::string kindName = withoutSpaces(getRepresentationKindDisplayName(getRepresentationKindOfTextureType(type)));
    const auto first = std::find_if_not(prefix.begin(), prefix.end(), isSeparator);
    const auto last = std::find_if_not(prefix.rbegin(), prefix.rend(), isSeparator).base();
    // In a prefix made of separators alone, first is the end and last the beginning, so the
    // comparison fails and the prefix becomes empty.
    prefix = first < last ? std::string(first, last) : std::string();
    if (!prefix.empty()) {
        // The base of the reverse iterator is the position just after the last separator, or the
        // beginning when there is none, so a prefix of one component is compared whole.
        const auto lastSeparator = std::find_if(prefix.rbegin(), prefix.rend(), isSeparator).base();
        if (std::string(lastSeparator, prefix.end()) == kindName)
            prefix.clear();
        else
            prefix += "/";
    }
    if (kindName.empty()) return {};
    return prefix + kindName + "/" + withoutSpaces(getTextureTypeDisplayName(type));
}

void fillTextureTypeDefaultImage(std::int32_t type, std::int32_t layerPosition, ov::Image<float>& image,
                                 const ov::ImageDimensions& dimensions) {
    // Resizing comes first because the data pointer and the value count are read from the resized
    // image.
    image.resize(dimensions);
    float* values = image.data();
    const std::uint64_t count = image.getValueCount();
    const ResourceType semantic = getTextureTypeSemantic(type);
    // The loop below writes three values at a time, so it needs exactly 3 channels. Normal maps
    // with another count are filled with the plain default, 0.
    if (semantic == EResourceTypeBase::Normal && semantic.isKnownValue() && image.getChannels() == 3) {
        for (std::uint64_t i = 0; i < count; i += 3) {
            values[i] = 0.0f;
            values[i + 1] = 0.0f;
            values[i + 2] = 1.0f;
        }
        return;
    }
    std::fill(values, values + count, getTextureTypeDefault(type, layerPosition));
}

// Applying it twice changes nothing more, as neither result is itself a case here.
std::int32_t normalizeTextureType(std::int32_t type) {
    switch (type) {
        case SvbrdfAlpha: return TransparencyAlpha;
        case SvbrdfHeight:
        case SpecularHeight:
        case DiffuseHeight: return DisplacementHeight;
        default: return type;
    }
}

// SvbrdfHeight is not among them, although normalizeTextureType treats all three heights alike.
bool isExtraHeightTextureType(std::int32_t type) { return type == SpecularHeight || type == DiffuseHeight; }

bool isImageTextureType(std::int32_t type) { return type != TabulatedBrdfData && type != FlakesData; }

bool isTextureTypeAllowedForClass(const RepresentationClass& representationClass, std::int32_t type) {
    // A class that isn't known sets no limits. The test also has to come before value() is used in
    // the switch.
    if (!representationClass.isKnownValue()) return true;
    switch (representationClass.value()) {
        case ERepresentationClassBase::EnergyPreservingSVBRDF: return type != Fresnel;
        case ERepresentationClassBase::SVBSDF: return type != InternalReflectionAmount;
        case ERepresentationClassBase::DodAzuze2: return type != ClearCoatIOR;
        // Refuses every texture type, where the classes above each rule out a single one.
        case ERepresentationClassBase::Volumetric: return false;
        default: return true;
    }
}

bool isDeprecatedRepresentationClass(const RepresentationClass& representationClass) {
    return representationClass.isKnownValue() && (representationClass.value() == ERepresentationClassBase::CarPaint ||
                                                   representationClass.value() == ERepresentationClassBase::Layered);
}

}  // namespace axf
