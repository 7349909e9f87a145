#include "processing/utils/cie_lab.h"

namespace KORVELT::utils {

namespace {

template <typename T>
T labCurve(T t) {
    return t > T(0.008856451679) ? std::cbrt(t) : T(7.787037037037) * t + T(0.13793103448275862);
}

template <typename T>
T toLab(const std::array<T, 3>& xyz, std::array<T, 3>& lab) {
    const T fx = labCurve(xyz[0] / T(0.9505));
    const T fy = labCurve(xyz[1]);
    const T fz = labCurve(xyz[2] / T(1.089));
    lab = {T(116) * fy - T(16), T(500) * (fx - fy), T(200) * (fy - fz)};
    return lab[0];
}

}  // namespace

float xyzToLab(const std::array<float, 3>& xyz, std::array<float, 3>& lab) { return toLab(xyz, lab); }
double xyzToLab(const std::array<double, 3>& xyz, std::array<double, 3>& lab) { return toLab(xyz, lab); }

}  // namespace KORVELT::utils
