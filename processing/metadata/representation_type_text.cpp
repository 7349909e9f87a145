/*
 * Picks the display text of a representation class from a table, by the class's numeric value and
 * its spatial variation, and wraps it for translation.
 */
#include "processing/metadata/representation_type_text.h"

#include "axf/nodes/texture_types.h"

namespace Libraries::Materials::Descriptor {

namespace {

constexpr const char* kContext = "Libraries::Materials::Descriptor::MaterialRepresentationTypeText";

struct ClassTexts {
    const char* unknown;  // spatially varying unset
    const char* varying;
    const char* uniform;
};
// The numeric class value is the row index, so the rows must keep the order of those values and
// each known class needs its row.
constexpr ClassTexts kTexts[] = {
    {"(SV)BRDF", "SVBRDF", "BRDF"},
    {"EP-(SV)BRDF", "EP-SVBRDF", "EP-BRDF"},
    {"(SV)BSDF", "SVBSDF", "BSDF"},
    {"CPA", "CPA", "CPA"},
    {"CPA2", "CPA2", "CPA2"},
    {"FBTF", "FBTF", "FBTF"},
    {"Layered", "Layered", "Layered"},
    {"Volumetric", "Volumetric", "Volumetric"},
    {"Transmissive Layered", "Transmissive Layered", "Transmissive Layered"},
};

}  // namespace

ov::LocalizableString MaterialRepresentationTypeText(const axf::RepresentationClass* representationClass,
                                                     bool markDeprecated, std::optional<bool> spatiallyVarying) {
    if (representationClass == nullptr) return ov::LocalizableString();
    // Must precede the table access, because a value outside the known ones has no row.
    if (!representationClass->isKnownValue()) return ov::LocalizableString(representationClass->wstring());
    const ClassTexts& texts = kTexts[static_cast<int>(representationClass->value())];
    // Unset differs from false: the first row gives "(SV)BRDF" when unset, "SVBRDF" for true and
    // "BRDF" for false.
    const char* text = !spatiallyVarying ? texts.unknown : *spatiallyVarying ? texts.varying : texts.uniform;
    ov::LocalizableString result(kContext, text);
    if (markDeprecated && axf::isDeprecatedRepresentationClass(*representationClass)) {
        // The name is inserted as its own localizable string, separate from the "(Deprecated)"
        // pattern.
        return ov::LocalizableString(kContext, "%1% (Deprecated)") % result;
    }
    return result;
}

ov::LocalizableString materialRepresentationTypeTextFor(const axf::RepresentationClass* representationClass,
                                                        bool markDeprecated, std::optional<bool> spatiallyVarying) {
    return MaterialRepresentationTypeText(representationClass, markDeprecated, spatiallyVarying);
}

}  // namespace Libraries::Materials::Descriptor
