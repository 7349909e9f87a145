/*
 * Turns a scattering law into the coupling between angular channels. getCoupling does the geometry
 * once and calls the virtual evaluate for the angular dependence, so a derived class replaces just
 * that part. The Legendre variant samples its functor during construction and afterwards works
 * from the stored coefficients alone.
 */
#include "processing/radiative_transfer/multiflux_phase_function.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "processing/radiative_transfer/multiflux_channels.h"

namespace KORVELT::multiflux {

namespace {

constexpr double kFourPi = 12.566370614359172;

// Calls visit(l, P_l(x)) for l = 0 .. count-1 by the three-term recurrence.
template <typename Visit>
void forEachLegendre(double x, std::size_t count, Visit&& visit) {
    double previous = 0, current = 1;
    for (std::size_t l = 0; l < count; ++l) {
        if (l == 1) {
            previous = current;
            current = x;
        } else if (l > 1) {
            const double k = static_cast<double>(l);
            // For x = 0.5 and l = 2 this is (3 * 0.5 * 0.5 - 1 * 1) / 2 = -0.125.
            const double next = ((2 * k - 1) * x * current - (k - 1) * previous) / k;
            previous = current;
            current = next;
        }
        visit(l, current);
    }
}

}  // namespace

double IsotropicPhaseFunction::getCoupling(const Channels& channels, std::size_t i, std::size_t j) const {
    const Channel& receiving = channels.inner[i];
    if (i == j) return -1 / std::abs(receiving.meanCosine);
    const Channel& sending = channels.inner[j];
    // Cosines are signed by direction, hence the absolute value, and must not be zero. With
    // evaluate at 1, a solid angle of 0.5 and a sending cosine of -0.5, the result is 1 / (4 pi),
    // about 0.08.
    return evaluate(receiving.meanCosine, sending.meanCosine) * receiving.solidAngle /
           (std::abs(sending.meanCosine) * kFourPi);
}

double IsotropicPhaseFunction::evaluate(double, double) const { return 1; }

LegendrePhaseFunction::LegendrePhaseFunction(std::function<double(double)> functor)
    : coefficients(computeLegendreCoefficients(std::move(functor), 6)) {
    // Taken by value, because the loop's first pass turns coefficients[0] itself into 1.
    const double first = coefficients[0];
    if (!std::isfinite(first) || !(first > 0)) throw std::invalid_argument("Phase function cannot be normalised");
    for (double& beta : coefficients) beta /= first;
}

// Averaged over azimuth, P_l of the scattering angle's cosine becomes P_l(mu1) P_l(mu2), so no
// angle between the directions is needed and the result is symmetric in both cosines.
double LegendrePhaseFunction::evaluate(double mu1, double mu2) const {
    std::vector<double> p1(coefficients.size());
    forEachLegendre(mu1, coefficients.size(), [&](std::size_t l, double p) { p1[l] = p; });
    double sum = 0;
    forEachLegendre(mu2, coefficients.size(), [&](std::size_t l, double p) { sum += coefficients[l] * p1[l] * p; });
    return sum;
}

std::vector<double> computeLegendreCoefficients(std::function<double(double)> functor, std::size_t count) {
    constexpr int kIntervals = 100;
    double grid[kIntervals + 1];
    // Runs from -1 at i = 0 through 0 at i = 50 to 1 at i = 100. The functor is called at the
    // midpoints, -0.99 to 0.99, and never at the ends.
    for (int i = 0; i <= kIntervals; ++i) grid[i] = i / 100.0 - (1 - i / 100.0);
    const double step = grid[1] - grid[0];
    double midpoints[kIntervals], values[kIntervals];
    for (int i = 0; i < kIntervals; ++i) {
        midpoints[i] = grid[i] + 0.5 * (grid[i + 1] - grid[i]);
        values[i] = functor(midpoints[i]);
    }
    std::vector<double> sums(count, 0.0);
    for (int i = 0; i < kIntervals; ++i)
        forEachLegendre(midpoints[i], count, [&](std::size_t l, double p) { sums[l] += p * values[i] * step; });
    // The square of P_l integrates to 2 / (2l + 1) over [-1, 1], so the projection is scaled by
    // its inverse, 2.5 for l = 2.
    for (std::size_t l = 0; l < count; ++l) sums[l] *= static_cast<double>(l) + 0.5;
    return sums;
}

// For g = 0.5 and mu = 1, d is 0.25 and the value 0.75 / 0.125 = 6; for g = 0 it is 1 at every
// angle.
double PhaseFunctorHenyeyGreenstein::operator()(double mu) const {
    const double d = 1 + g * g - 2 * g * mu;
    return (1 - g * g) / (d * std::sqrt(d));
}

}  // namespace KORVELT::multiflux
