#include "processing/utils/cie_lab.h"

namespace KORVELT::utils {

namespace {

float labCurve(float t) { return t > 0.008856452f ? std::cbrt(t) : 7.787037037037f * t + 0.13793103f; }

}  // namespace

float xyzToLab(const std::array<float, 3>& xyz, std::array<float, 3>& lab) {
    const float fx = labCurve(xyz[0] / 0.9505f);
    const float fy = labCurve(xyz[1]);
    const float fz = labCurve(xyz[2] / 1.089f);
    lab = {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
    return lab[0];
}

}  // namespace KORVELT::utils
