// The embedded GLSL texts the SVBRDF, BTF, volumetric and car-paint texture decoders assemble their
// fragment shaders from. Each begins with a "#line" directive and a comment naming its file. The
// host prepends "#version" and its common code (see btf_main_axf.fsh for what that supplies).
#pragma once

#include <string>

namespace KORVELT::decode {

// "svbrdf_glsl_axf.fsh": the SVBRDF evaluation behind the "PARAM_" defines.
const std::string& svbrdfShaderText();
// "svbrdf_glsl_axf_shadow.fsh": the shadow pass of such materials.
const std::string& svbrdfShadowShaderText();
// "btf_main_axf.fsh": the representation-independent main part, shade_btf.
const std::string& btfMainShaderText();
// "volumetric_glsl_axf.fsh": the translucent slab from the multi-flux tables, for VOLUMETRIC.
const std::string& volumetricShaderText();
// "transmission_oit.fsh": the direct transmission of the transparency pass, which the host
// assembles itself (with TRANSMISSION_OIT_SHADER and VOLUMETRIC).
const std::string& transmissionOitShaderText();
// "btf_dfmf_axf.fsh" and "btf_dpvf_axf.fsh": the matrix-factorised BTF parts.
const std::string& dfmfShaderText();
const std::string& dpvfShaderText();
// "carpaint_axf.fsh": the first-generation car paint behind its NUM_LOBES, NO_FLAKES and
// AREA_FORESHORTENING defines, with its own shade_btf.
const std::string& carPaintShaderText();
// "cpa2_axf.fsh": the DodAzuze2 car paint, behind the DodAzuze2 decoder's defines.
const std::string& cpa2ShaderText();

}  // namespace KORVELT::decode
