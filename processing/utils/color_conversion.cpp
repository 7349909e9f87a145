#include "processing/utils/color_conversion.h"

#include <stdexcept>

#include "libs/color/color_space.h"

namespace KORVELT::utils {

RgbToXyzConversion conversionToXYZ(const std::array<ov::MatrixT<float, 2, 1>, 3>& primaries,
                                   const ov::MatrixT<float, 2, 1>& white) {
    return RgbToXyzConversion{ov::conversion_to_XYZ(primaries, white), primaries, white};
}

ov::MatrixT<float, 3, 3> checkEigenConversion(const Eigen::MatrixXd& m) {
    if (m.rows() != 3 || m.cols() != 3)
        throw std::invalid_argument("Dynamic Eigen Matrix dimensions do not match the conversion template");
    double sum = 0.0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) sum += m(r, c);
    const double s = 0.333333 / (sum / 9.0);
    ov::MatrixT<float, 3, 3> result;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) result(r, c) = static_cast<float>(m(r, c) * s);
    return result;
}

}  // namespace KORVELT::utils
