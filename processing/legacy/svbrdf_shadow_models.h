// The shadow models of legacy SVBRDF texels: the SVBRDF classes of the BRDF library, under the
// decoder's namespace.
#pragma once

#include "processing/brdf/shadow_models.h"

namespace KORVELT::legacy::btfdecode {

using brdf::CosLobesShadowModel;
using brdf::ExplicitShadowModelBase;
using brdf::ExplicitShadowModelColor;
using brdf::ExplicitShadowModelDiffuse;
using brdf::PTMShadowModel;
using brdf::SVBRDFShadowModel;

}  // namespace KORVELT::legacy::btfdecode
