/*
 * Integrates one of two angular functions by a composite Simpson rule, the selector deciding which
 * fields of the parameter block are read. The Fresnel branch goes through the reflectance to the
 * two amplitude coefficients, which share the clamped refraction sine. The facet branch converts
 * two stream directions into the tilt of the facet that mirrors one into the other and weights it
 * by the slope distribution.
 */
#include "processing/radiative_transfer/numerical_integration.h"

#include <cmath>
#include <cstdint>

#include "processing/radiative_transfer/console_line.h"
#include "processing/radiative_transfer/engine_exception.h"

namespace {

// The sine of the refraction angle, clamped into [-1, 1]; only a value beyond the 1e-9 margin is
// reported.
double refractedSine(double nIn, double nOut, double t, const char* largerLine, const char* smallerLine) {
    double x = std::sin(t) * nIn / nOut;
    // asin gives NaN outside [-1, 1], so even an excess from rounding has to be cut off here. A
    // NaN argument fails both tests and passes through.
    if (x > 1) {
        if (x > 1.000000001) writeConsoleLine(largerLine);
        x = 1;
    } else if (x < -1) {
        if (x < -1.000000001) writeConsoleLine(smallerLine);
        x = -1;
    }
    return x;
}

}  // namespace

double NumericalIntegration(double a, double b, double panels, const IntegrandParameters& p, int selector) {
    if (selector != 0 && selector != 1) throw EngineException(3, "Numerical integration: Unknown integrand");
    auto f = [&](double x) { return selector == 0 ? FresnelIntegrand(p.c0, p.c1, x) : FacetIntegrand(x, p); };
    const double h = (b - a) / panels;
    double midpoints = 0;
    for (std::int64_t k = 0; static_cast<double>(k) < panels; ++k) midpoints += f(a + k * h + h / 2);
    double inner = 0;
    for (std::int64_t k = 1; static_cast<double>(k) < panels; ++k) inner += f(a + k * h);
    const double fb = f(b);
    const double fa = f(a);
    // Ends weigh 1, midpoints 4 and inner nodes 2. For f = 1 from 0 to 1 with two panels, h is 0.5
    // and the result (2 + 8 + 2) * 0.5 / 6 = 1.
    return (fb + fa + 4 * midpoints + 2 * inner) * h / 6;
}

double FresnelIntegrand(double nIn, double nOut, double t) {
    return FresnelReflectance(nIn, nOut, t) * std::cos(t) * std::sin(t);
}

double FacetIntegrand(double phi, const IntegrandParameters& p) {
    // Half the distance between the two unit directions; callers never pair a stream with itself.
    const double w = std::sqrt((1 - p.c4 - std::cos(phi) * p.c5) * 0.5);
    // The mirroring facet's normal lies along the difference of the two directions, whose length
    // is 2w, so the quotient is the normal's cosine. Cosines 1 and -1 give w = 1 and a quotient of
    // 1, a facet lying flat.
    return FacetDistribution(std::fabs(p.c0 - p.c1) / (2 * w), p.c6) * w;
}

double FresnelReflectance(double nIn, double nOut, double t) {
    const double rs = Fresnel_Rs(nIn, nOut, t);
    const double rp = Fresnel_Rp(nIn, nOut, t);
    return (rs * rs + rp * rp) / 2;
}

// From index 1 into 1.5 at t = 0 this is -0.2 and Fresnel_Rp is 0.2; both square to 0.04, so the
// differing signs do not affect the reflectance.
double Fresnel_Rs(double nIn, double nOut, double t) {
    const double x =
        refractedSine(nIn, nOut, t, "Arg in Fresnel_Rs larger than 1. \n", "Arg in Fresnel_Rs smaller than -1. \n");
    const double ct = std::cos(std::asin(x));
    return (nIn * std::cos(t) - nOut * ct) / (nOut * ct + nIn * std::cos(t));
}

double Fresnel_Rp(double nIn, double nOut, double t) {
    const double x =
        refractedSine(nIn, nOut, t, "Arg in Fresnel_Rp larger than 1. \n", "Arg in Fresnel_Rp smaller than -1. \n");
    const double ct = std::cos(std::asin(x));
    return (nOut * std::cos(t) - nIn * ct) / (nIn * ct + nOut * std::cos(t));
}

// Neither argument may be zero: x = 0 leads to 0 / 0. At x = 1 the exponent vanishes and the value
// is 1 / s^2.
double FacetDistribution(double x, double s) {
    const double s2 = s * s;
    return std::exp((1 - std::pow(x, -2)) / (2 * s2)) / (s2 * (x * x * x));
}
