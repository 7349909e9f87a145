// Independent references of the set-up tests: the textbook Fresnel equations and a fine midpoint
// rule, written apart from the code under test.
#pragma once

#include <cmath>
#include <functional>

namespace radiative_transfer_testing {

// Unpolarised reflectance of light arriving at angle t from index n1 at an interface to n2; total
// reflection beyond the critical angle.
inline double textbookReflectance(double n1, double n2, double t) {
    const double sinT = n1 / n2 * std::sin(t);
    if (sinT >= 1) return 1;
    const double cosI = std::cos(t);
    const double cosT = std::sqrt(1 - sinT * sinT);
    const double rs = (n1 * cosI - n2 * cosT) / (n1 * cosI + n2 * cosT);
    const double rp = (n2 * cosI - n1 * cosT) / (n2 * cosI + n1 * cosT);
    return (rs * rs + rp * rp) / 2;
}

inline double midpointIntegral(const std::function<double(double)>& f, double a, double b, int panels) {
    const double h = (b - a) / panels;
    double sum = 0;
    for (int k = 0; k < panels; ++k) sum += f(a + (k + 0.5) * h);
    return sum * h;
}

}  // namespace radiative_transfer_testing
