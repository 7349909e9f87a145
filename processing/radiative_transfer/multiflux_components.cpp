/*
 * Turns the channel table into the three ingredients of a slab solution: a diagonal reflection
 * matrix per face, a source vector with at most one non-zero entry, and face fluxes summed from
 * the eigenmodes.
 */
#include "processing/radiative_transfer/multiflux_components.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace KORVELT::multiflux {

SmoothFresnelBoundary::SmoothFresnelBoundary(std::shared_ptr<const Channels> channels)
    : BoundaryCondition(std::move(channels)) {
    // The parameter shadows the member and has already been moved from, so the member is reached
    // through this.
    const std::size_t half = this->channels->inner.size() / 2;
    reflection = Eigen::MatrixXd::Zero(half, half);
    for (std::size_t i = 0; i < half; ++i) reflection(i, i) = this->channels->inner[i].reflectance;
}

DirectionalIllumination::DirectionalIllumination(std::shared_ptr<const Channels> channels)
    : Illumination(std::move(channels)), source(Eigen::VectorXd::Zero(this->channels->inner.size())) {}

void DirectionalIllumination::setAngle(double angle) {
    // The outer index serves the inner table too. An angle of pi/2 lands in channel 12, whose
    // reflectance is 1, so no flux enters.
    const std::size_t j = channels->findBin(angle);
    source.setZero();
    source(j) = 1 - channels->inner[j].reflectance;
}

std::size_t DirectionalPickup::getNumberOfOutputs() const {
    const std::size_t n = channels->inner.size();
    return transmission ? n : n / 2;
}

void DirectionalPickup::evaluate(const Eigen::VectorXd& eigenvalues, const Eigen::MatrixXd& eigenvectors,
                                 const Eigen::VectorXd& coefficients, double thickness, double* out) const {
    const Eigen::Index n = static_cast<Eigen::Index>(channels->inner.size()), half = n / 2;
    // At z = 0 every exponential is 1, so the coefficients apply directly. Output 0 is channel 13,
    // next to grazing, whereas the transmitted block starts at channel 0, next to the normal.
    for (Eigen::Index i = 0; i < half; ++i) out[i] = eigenvectors.row(half + i).dot(coefficients);
    if (!transmission) return;
    // Clamped so that a mode whose coefficient was divided by an overflowing exponential (and is
    // therefore 0) contributes 0 instead of 0 * inf. The bound is the logarithm of the largest
    // double: exp(709.784) would itself overflow.
    const double bound = std::log(std::numeric_limits<double>::max());
    Eigen::VectorXd weighted(n);
    for (Eigen::Index k = 0; k < n; ++k)
        weighted(k) = coefficients(k) * std::exp(std::clamp(thickness * eigenvalues(k), -bound, bound));
    for (Eigen::Index i = 0; i < half; ++i) out[half + i] = eigenvectors.row(i).dot(weighted);
}

}  // namespace KORVELT::multiflux
