// Readable failure messages for model descriptions in the tests.
#pragma once

#include <ostream>
#include <string>

#include "libs/base/string_conversion.h"
#include "processing/brdf/brdf_model_info.h"

namespace KORVELT::brdf {

// An unset key prints as "-", so that it stays visible between its neighbours; a set one is
// converted from wide text to UTF-8.
template <class E>
std::string keyText(const ov::SmartEnum<E>& value) {
    return value.isSet() ? ov::to_utf8(value.wstring()) : "-";
}

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// BrdfModelInfo. The angle lists appear by length only: two descriptions that differ just in angle
// values print alike.
inline void PrintTo(const BrdfModelInfo& i, std::ostream* os) {
    *os << "{" << keyText(i.model) << " " << keyText(i.variant) << " norm " << i.normalized << " aniso "
        << i.anisotropic << " " << keyText(i.anisotropyVariant) << " fresnel " << i.hasFresnel << " "
        << keyText(i.fresnelVariant) << " lobes " << i.numLobes << " ec " << i.energyCompensation << " "
        << keyText(i.specularCompensationVariant) << "/" << keyText(i.diffuseCompensationVariant) << " sheen "
        << i.hasSheen << " " << keyText(i.sheenModel) << "/" << keyText(i.sheenVariant) << " approx "
        << keyText(i.approximatedModel) << " gauss " << i.numGaussLobes << "x" << i.numGaussParams << "x"
        << i.gaussThetaAngles.size() << "/" << i.integralThetaAngles.size() << "}";
}

}  // namespace KORVELT::brdf
