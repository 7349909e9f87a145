// The legacy float BRDF models of the legacy SVBRDF files: model type numbers 0 to 20 (21, the
// "VRED Plastic" model, is not supported) and their description in the analytic BRDF
// library's terms, which the conversion to AxF writes.
#pragma once

#include <cstdint>

namespace KORVELT::brdf {
struct BrdfModelInfo;
}

namespace KORVELT::legacy::common {

// Starts from the default description and sets model, variant, normalisation, anisotropy (with
// the covariance variant) and Fresnel. std::runtime_error "unsupported BRDF model (VRED
// Plastic)" for type 21, "invalid BRDF model" for any type above it.
brdf::BrdfModelInfo legacyBrdfModelInfo(std::uint32_t type);

}  // namespace KORVELT::legacy::common
