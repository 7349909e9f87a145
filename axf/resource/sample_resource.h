// Measurement samples as resources: the sample's own colour-spec variant as a colour spec.
#pragma once

#include <variant>

#include <Eigen/Core>

#include "axf/resource/color_spec.h"
#include "libs/color/matrix.h"
#include "libs/color/spectrum.h"

namespace axf::resource {

// Wavelengths, a matrix to XYZ, or a system response; std::bad_variant_access without value.
ColorSpecPtr colorSpecFromVariant(const std::variant<Eigen::VectorXf, ov::MatrixT<float, 3, 3>, ov::Spectrum>& spec);

}  // namespace axf::resource
