#pragma once

#include <array>

namespace ov::bench {
class RatioReporter;
}

namespace KORVELT::fitting::brdffitting {
class BrdfInputSamples;
class SpecularLobeFitCostFunction;
namespace data {
struct FittingData;
}
}  // namespace KORVELT::fitting::brdffitting

// The per-texel lobe fit rows register themselves; this prints their ratio and the largest
// parameter difference between the two sides after the run.
void printLobeFitResults(ov::bench::RatioReporter& reporter);

// Ceres Solver (Levenberg-Marquardt, forward differences) minimising the cost function bound to
// the set from the record's amounts, lobe and Fresnel values; the record's lobe and (when the
// cost fits it) Fresnel arrays receive the result. Returns diffuse, specular, the first lobe
// parameter and F0 (0 without Fresnel array).
std::array<float, 4> solveLobeFitWithCeres(const KORVELT::fitting::brdffitting::BrdfInputSamples& set,
                                           KORVELT::fitting::brdffitting::SpecularLobeFitCostFunction& cost,
                                           KORVELT::fitting::brdffitting::data::FittingData& record, int iterations,
                                           float tolerance);
