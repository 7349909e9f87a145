// A reference for the path tracer that shares no code with it or with the flux engine: the
// adding-doubling solution of the radiative transfer equation for a homogeneous slab with a
// Henyey-Greenstein phase function, a smooth face of index n to the air above and a Lambertian
// back in optical contact below, under radiance 1 from the whole upper hemisphere, seen straight
// from above. Double precision throughout.
//
// Only the azimuthal mean of the radiance is needed (the sky, the face and the back have no
// azimuth), so the phase function enters through its azimuthal integral, taken exactly with the
// complete elliptic integral of the second kind. Directions inside are Gauss-Legendre cosines on
// both sides of the critical cosine (where the light from outside and the face's total
// reflection start), plus the normal itself with weight 0: the quadrature rule ignores it, and
// the doubling equations give the radiance there from the others (Nystrom interpolation).
// The thinnest layer is exact to single scattering; each doubling puts two equal layers
// together, up to the slab's thickness. The slab is given as the simulated chip's record.
#pragma once

#include <Eigen/Dense>

#include <cmath>
#include <vector>

#include "processing/translucency/tests/fresnel_reflectance.h"
#include "processing/translucency/tests/thick_chip_scene.h"

namespace KORVELT::translucency::test_support {

namespace adding_doubling {

constexpr double kPi = 3.14159265358979323846;

// Gauss-Legendre nodes and weights of n points on (a, b), by Newton steps on the Legendre
// polynomial from the usual first guesses.
inline void gaussLegendre(int n, double a, double b, std::vector<double>& nodes, std::vector<double>& weights) {
    for (int i = 0; i < n; ++i) {
        double x = std::cos(kPi * (i + 0.75) / (n + 0.5));
        double derivative = 0.0;
        for (int iteration = 0; iteration < 100; ++iteration) {
            double p0 = 1.0, p1 = x;
            for (int k = 2; k <= n; ++k) {
                const double p2 = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            derivative = n * (x * p1 - p0) / (x * x - 1.0);
            const double step = p1 / derivative;
            x -= step;
            if (std::abs(step) < 1e-16) break;
        }
        nodes.push_back(0.5 * (a + b) + 0.5 * (b - a) * x);
        weights.push_back((b - a) / ((1.0 - x * x) * derivative * derivative));
    }
}

// The Henyey-Greenstein phase function (per steradian) integrated over the azimuth between two
// directions whose cosine is c + d cos(phi): with A = 1 + g^2 - 2 g c and B = 2 g d,
// the integral of (A - B cos phi)^(-3/2) over a turn is 4 E(k) / ((A - B) sqrt(A + B)),
// k^2 = 2 B / (A + B).
inline double azimuthalPhase(double g, double c, double d) {
    if (g == 0.0) return 0.5;
    const double a = 1.0 + g * g - 2.0 * g * c;
    const double b = 2.0 * g * d;
    const double k = std::sqrt(2.0 * b / (a + b));
    return (1.0 - g * g) / (4.0 * kPi) * 4.0 * std::comp_ellint_2(k) / ((a - b) * std::sqrt(a + b));
}

}  // namespace adding_doubling

// The radiance leaving the slab straight up, with `below` and `above` Gauss points under and
// over the critical cosine (all `above` when the index is 1) and a thinnest layer of at most
// `thinnest` optical thickness.
inline double addingDoublingRadiance(const ChipOnBack::Slab& slab, int below = 32, int above = 32,
                                     double thinnest = 1e-9) {
    using namespace adding_doubling;
    using Eigen::MatrixXd;
    using Eigen::VectorXd;
    // Products of matrices this small are slower on OpenMP threads than on one.
    struct OneThread {
        int before = Eigen::nbThreads();
        OneThread() { Eigen::setNbThreads(1); }
        ~OneThread() { Eigen::setNbThreads(before); }
    } oneThread;
    const double n = slab.ior;
    const double critical = n > 1.0 ? std::sqrt(1.0 - 1.0 / (n * n)) : 0.0;
    std::vector<double> mu, w;
    if (critical > 0.0) gaussLegendre(below, 0.0, critical, mu, w);
    gaussLegendre(above, critical, 1.0, mu, w);
    mu.push_back(1.0);
    w.push_back(0.0);
    const int m = static_cast<int>(mu.size());

    // Scattering from direction j into direction i: the same hemisphere (cosines mu_i mu_j + ...)
    // or the other one (-mu_i mu_j + ...). Each column is scaled so that the quadrature scatters
    // exactly all of what arrives: in a chip that hardly absorbs, the light scatters thousands
    // of times, and the quadrature's own loss would count as absorption.
    MatrixXd same(m, m), other(m, m);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
            const double d = std::sqrt(std::max(0.0, (1.0 - mu[i] * mu[i]) * (1.0 - mu[j] * mu[j])));
            same(i, j) = azimuthalPhase(slab.g, mu[i] * mu[j], d);
            other(i, j) = azimuthalPhase(slab.g, -mu[i] * mu[j], d);
        }
    for (int j = 0; j < m; ++j) {
        double total = 0.0;
        for (int i = 0; i < m; ++i) total += w[i] * (same(i, j) + other(i, j));
        same.col(j) /= total;
        other.col(j) /= total;
    }

    // The thinnest layer, exact to single scattering: radiance reflected or transmitted into
    // direction i per radiance arriving from direction j.
    const double tau = slab.tauA + slab.tauS;
    const double albedo = tau > 0.0 ? slab.tauS / tau : 0.0;
    int doublings = 0;
    double delta = tau;
    while (delta > thinnest) {
        delta *= 0.5;
        ++doublings;
    }
    MatrixXd r(m, m), t(m, m);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
            r(i, j) = albedo * other(i, j) * w[j] * mu[j] / (mu[i] + mu[j]) *
                      -std::expm1(-delta * (1.0 / mu[i] + 1.0 / mu[j]));
            const double a = 1.0 / mu[j] - 1.0 / mu[i];
            const double along = std::abs(a * delta) < 1e-300 ? delta : -std::expm1(-a * delta) / a;
            t(i, j) = albedo * same(i, j) * w[j] / mu[i] * std::exp(-delta / mu[i]) * along;
            if (i == j) t(i, j) += std::exp(-delta / mu[i]);
        }
    // Two equal layers: the light between them goes back and forth (I - R R)^-1.
    const MatrixXd identity = MatrixXd::Identity(m, m);
    for (int k = 0; k < doublings; ++k) {
        const MatrixXd between = (identity - r * r).partialPivLu().solve(t);
        const MatrixXd tr = t * r;
        r = r + tr * between;
        t = t * between;
    }

    // The back: the radiance it returns in every direction is 2 rho times the flux integral.
    MatrixXd back(m, m);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) back(i, j) = 2.0 * slab.backAlbedo * mu[j] * w[j];
    const MatrixXd onBack = r + t * back * (identity - r * back).partialPivLu().solve(t);

    // The face: the sky's radiance 1 enters as n^2 (1 - F); light coming up is reflected back
    // down with F (everything beyond the critical angle).
    VectorXd entering(m);
    MatrixXd faceReflection = MatrixXd::Zero(m, m);
    for (int i = 0; i < m; ++i) {
        const double f = fresnelReflectance(mu[i], n, 1.0);
        faceReflection(i, i) = f;
        entering(i) = mu[i] > critical ? n * n * (1.0 - f) : 0.0;
    }
    const VectorXd down = (identity - faceReflection * onBack).partialPivLu().solve(entering);
    const VectorXd up = onBack * down;
    const double normal = fresnelReflectance(1.0, 1.0, n);
    return normal + (1.0 - normal) * up(m - 1) / (n * n);
}

}  // namespace KORVELT::translucency::test_support
