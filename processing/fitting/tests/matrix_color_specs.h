// Colour specs given by a 3x3 matrix to XYZ, for the tests of sample sets, metrics and
// converters. The skewed matrix is not symmetric, so a mix-up of rows and columns shows.
#pragma once

#include <string>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "axf/resource/color_spec.h"
#include "libs/color/color_transform.h"

namespace KORVELT::fitting::testing {

inline constexpr float kSkewedRows[3][3] = {{0.5f, 0.3f, 0.1f}, {0.2f, 0.7f, 0.05f}, {0.02f, 0.1f, 0.9f}};

// The colour spec whose colours map to XYZ by these rows.
inline boost::shared_ptr<const axf::resource::ColorSpec> specFromRows(const float (&rows)[3][3],
                                                                      const std::string& name) {
    ov::MatrixT<float, 3, 3> m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(r, c) = rows[r][c];
    return axf::resource::ColorSpec::fromMatrix(m, false, name);
}

inline boost::shared_ptr<const axf::resource::ColorSpec> skewedSpec() { return specFromRows(kSkewedRows, "skewed"); }

}  // namespace KORVELT::fitting::testing
