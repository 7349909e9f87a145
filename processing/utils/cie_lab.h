// CIE 1976 L*a*b* of XYZ colours (white point (0.9505, 1.0, 1.089)) and the CIE94 colour
// difference with unit weights, as the colour steps of the SVBRDF fits compare colours.
#pragma once

#include <array>
#include <cmath>

namespace KORVELT::utils {

// In the precision of the argument throughout; writes (L, a, b) and returns L.
float xyzToLab(const std::array<float, 3>& xyz, std::array<float, 3>& lab);
double xyzToLab(const std::array<double, 3>& xyz, std::array<double, 3>& lab);

// Every square root of a value below 1e-10 counts as 0, so rounding cannot make a root of a
// slightly negative difference.
template <typename T>
T deltaE94(const std::array<T, 3>& p, const std::array<T, 3>& q) {
    const auto root = [](T x) { return x < T(1e-10) ? T(0) : std::sqrt(x); };
    const T c1 = root(p[1] * p[1] + p[2] * p[2]);
    const T c2 = root(q[1] * q[1] + q[2] * q[2]);
    const T dL = q[0] - p[0], da = q[1] - p[1], db = q[2] - p[2];
    const T dC = c2 - c1;
    const T dH = root(da * da + db * db - dC * dC);
    const T sC = dC / (T(1) + T(0.045) * c1);
    const T sH = dH / (T(1) + T(0.015) * c1);
    return root(dL * dL + sC * sC + sH * sH);
}

}  // namespace KORVELT::utils
