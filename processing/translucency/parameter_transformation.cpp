/*
 * Maps one channel's coefficients between the physical pair and the pair the optimiser varies,
 * folding or clamping finite trial values so that absorption and scattering come back
 * non-negative.
 */
#include "processing/translucency/parameter_transformation.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "processing/translucency/detail/ascii_case.h"

namespace KORVELT::translucency {

ParameterTransformation::~ParameterTransformation() = default;

void IdentityParameterTransformation::toPhysical(double out[2], const double in[2]) const {
    out[0] = std::abs(in[0]);
    out[1] = std::abs(in[1]);
}

void IdentityParameterTransformation::fromPhysical(const double in[2], double out[2]) const {
    out[0] = in[0];
    out[1] = in[1];
}

void AlbedoParameterTransformation::toPhysical(double out[2], const double in[2]) const {
    // Below 1 so that sigma_s stays finite.
    const double albedo = std::clamp(in[0], 0.0, 0.9999);
    const double sigmaA = std::abs(in[1]);
    out[0] = sigmaA;
    // Solves the albedo definition for sigma_s: albedo 0.75 with sigma_a 1 gives 0.75 / 0.25 = 3.
    // The clamp limits sigma_s to about 9999 times sigma_a.
    out[1] = sigmaA * albedo / (1.0 - albedo);
}

void AlbedoParameterTransformation::fromPhysical(const double in[2], double out[2]) const {
    const double sum = in[0] + in[1];
    // A sum below 1e-10, zero included, skips the division and counts as albedo 1.
    out[0] = sum < 1e-10 ? 1.0 : std::clamp(in[1] / sum, 0.0, 1.0);
    // Reads in[0] after out[0] is written, so the arrays must not overlap.
    out[1] = std::abs(in[0]);
}

std::shared_ptr<ParameterTransformation> createParameterTransformation(const std::string& name) {
    const std::string upper = detail::upperAscii(name);
    if (upper == "IDENTITY") {
        return std::make_shared<IdentityParameterTransformation>();
    }
    if (upper == "ALBEDO") {
        return std::make_shared<AlbedoParameterTransformation>();
    }
    throw std::runtime_error("Unsupported parameter transformation: " + name);
}

}  // namespace KORVELT::translucency
