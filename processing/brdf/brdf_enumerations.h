// The names a BRDF model reports and its AxF description stores: model name, variant, Fresnel
// variant and anisotropy variant. Their key tables live with the other program-wide
// enumerations; the anisotropy variant is the lobe parametrisation under a second name, so
// both share one dictionary.
#pragma once

#include "processing/utils/enumerations.h"

namespace KORVELT::brdf {

using EAnisotropyVariantBase = ELobeParametrizationBase;

}  // namespace KORVELT::brdf
