// RGB-to-XYZ conversion records for the colour spaces of AxF files, and the normalised conversion
// of a computed dynamic matrix into a fixed 3 x 3 one.
#pragma once

#include <array>

#include <Eigen/Core>

#include "libs/color/matrix.h"

namespace KORVELT::utils {

struct RgbToXyzConversion {
    ov::MatrixT<float, 3, 3> matrix;  // XYZ = matrix * RGB (column vectors)
    std::array<ov::MatrixT<float, 2, 1>, 3> primaries;
    ov::MatrixT<float, 2, 1> white;
};

RgbToXyzConversion conversionToXYZ(const std::array<ov::MatrixT<float, 2, 1>, 3>& primaries,
                                   const ov::MatrixT<float, 2, 1>& white);

// Scaled so that the mean element is 0.333333; std::invalid_argument "Dynamic Eigen Matrix
// dimensions do not match the conversion template" for anything but 3 x 3.
ov::MatrixT<float, 3, 3> checkEigenConversion(const Eigen::MatrixXd& m);

}  // namespace KORVELT::utils
