/*
 * Evaluates and samples a scattering distribution that depends only on the cosine between two
 * directions. setG derives the cached terms that valueForCosine and sample read, so g has to
 * change through setG alone. The value and the pdf are the same number, and sample draws
 * directions in proportion to it, which is why its weight is 1.
 */
#include "processing/translucency/henyey_greenstein.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "libs/base/ascii.h"
#include "processing/translucency/detail/vector3.h"
#include "processing/translucency/sample_generator.h"

namespace KORVELT::translucency {

HenyeyGreenstein::HenyeyGreenstein(double g_) { setG(g_); }

void HenyeyGreenstein::setG(double g_) {
    // Beyond +-1 the function turns negative.
    g = std::clamp(g_, -1.0, 1.0);
    g2 = g * g;
    halfInverseG = g == 0.0 ? 0.0 : 0.5 / g;
    normalization = (1.0 - g2) / (4.0 * detail::pi);
}

double HenyeyGreenstein::valueForCosine(double cosine) const {
    // The delta of |g| = 1 has no value any other sampling could meet (and 0 / 0 at its peak).
    if (std::fabs(g) == 1.0) return 0.0;
    // d is at least (1 - |g|)^2, hence positive here. For g = 0.5 and cosine 1, d = 0.25 and the
    // value is 0.0597 / 0.125 = 0.48.
    const double d = 1.0 + g2 - 2.0 * g * cosine;
    return normalization / (d * std::sqrt(d));
}

double HenyeyGreenstein::evaluate(const Vector3d& a, const Vector3d& b, double* pdfOut) const {
    const double value = valueForCosine(detail::dot3(a, b));
    if (pdfOut != nullptr) *pdfOut = value;
    return value;
}

double HenyeyGreenstein::pdf(const Vector3d& a, const Vector3d& b) const { return valueForCosine(detail::dot3(a, b)); }

int HenyeyGreenstein::sampleDimensions() const { return 2; }

void HenyeyGreenstein::sample(PhaseSample& out, const Vector3d& w, PathSampleGenerator& sampler) const {
    double xi[2];
    sampler.generate(2, xi);
    const bool delta = std::fabs(g) == 1.0;
    double cosine;
    if (delta) {
        cosine = g;
    } else if (std::fabs(g) < 1e-6) {
        // Near g = 0 the inversion below would divide a difference of almost equal numbers by 2g,
        // so the cosine is drawn uniformly.
        cosine = 1.0 - 2.0 * xi[0];
    } else {
        // Inverse of the cumulative distribution: xi = 0 gives cosine -1 and xi = 1 gives 1. For g
        // = 0.5 and xi = 0.5, s = 0.75 and the cosine is 0.6875.
        const double s = (1.0 - g2) / (2.0 * g * xi[0] + 1.0 - g);
        cosine = std::clamp((1.0 + g2 - s * s) * halfInverseG, -1.0, 1.0);
    }
    const double sine = std::sqrt(1.0 - cosine * cosine);
    const double phi = detail::twoPi * xi[1];

    const Vector3d e1 = detail::perpendicular3(w);
    const Vector3d e2 = detail::cross3(w, e1);
    const double a = sine * std::cos(phi), b = sine * std::sin(phi);
    for (int i = 0; i < 3; ++i) out.direction[i] = a * e1[i] + b * e2[i] + cosine * w[i];
    out.value = 1.0;
    out.pdf = delta ? 1.0 : valueForCosine(cosine);
}

std::shared_ptr<PhaseFunction> createPhaseFunction(const std::string& name, double g) {
    if (ov::equals_ignoring_ascii_case(name, "HenyeyGreenstein")) return std::make_shared<HenyeyGreenstein>(g);
    throw std::runtime_error("Unsupported phase function type: " + name);
}

}  // namespace KORVELT::translucency
