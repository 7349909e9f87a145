// Whole-measurement helpers: one measurement per dominant colour of a specimen, and the
// wavelengths on which all spectral samples of a list can be compared.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "libs/base/not_null.h"

namespace ov::measurement {

class Measurement;
class Sample;

// The samples of the one geometry that has several become one measurement each, together with
// the single sample of every other geometry. std::runtime_error when more than one geometry has
// several samples.
std::vector<ov::not_null<std::shared_ptr<const Measurement>>> splitMeasurementWithMultipleDominantColors(
    ov::not_null<std::shared_ptr<const Measurement>> measurement);

// Empty when no sample is spectral. The flag has no effect.
std::optional<Eigen::VectorXf> getCommonWavelengths(const std::vector<ov::not_null<std::shared_ptr<const Sample>>>& samples,
                                                    bool flag);

}  // namespace ov::measurement
