// Entries and coat descriptions of the clear-coat tests, written as their key texts.
#pragma once

#include <string>

#include "processing/brdf/coating_layer.h"

namespace KORVELT::brdf::test {

// A null text is an unset entry.
template <class Entry>
Entry key(const wchar_t* text) {
    return text == nullptr ? Entry() : Entry(std::wstring(text));
}

inline CoatingLayer::Specification makeSpec(const wchar_t* tm, const wchar_t* tv, const wchar_t* rm, const wchar_t* rv,
                                            const wchar_t* fv) {
    return {key<TransmissionModelEntry>(tm), key<TransmissionVariantEntry>(tv), key<BrdfModelEntry>(rm),
            key<BrdfVariantEntry>(rv), key<FresnelVariantEntry>(fv)};
}

inline bool sameSpec(const CoatingLayer::Specification& a, const CoatingLayer::Specification& b) {
    return a.transmissionModel == b.transmissionModel && a.transmissionVariant == b.transmissionVariant &&
           a.reflectionModel == b.reflectionModel && a.reflectionVariant == b.reflectionVariant &&
           a.fresnelVariant == b.fresnelVariant;
}

}  // namespace KORVELT::brdf::test
