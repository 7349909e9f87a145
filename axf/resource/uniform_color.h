// One colour value with its colour spec: channel values, a tristimulus triple or a spectrum,
// and the uniform resource it converts to and from.
#pragma once

#include <memory>
#include <vector>

#include <Eigen/Core>

#include "axf/resource/color_spec.h"

namespace axf::resource {

class Resource;

// Constructors throw std::runtime_error when the value does not fit the colour spec.
class UniformColor {
public:
    // No values over the shared "XYZ,E" spec: a colour not yet known.
    UniformColor();
    UniformColor(const Eigen::VectorXf& value, const ColorSpecPtr& spec);
    UniformColor(float a, float b, float c, const ColorSpecPtr& spec);
    UniformColor(const std::vector<float>& values, const ColorSpecPtr& spec);
    UniformColor(const ColorSpecPtr& spec, float value);
    explicit UniformColor(const ov::Spectrum& spectrum);
    explicit UniformColor(const Resource& resource);

    std::size_t getChannelCount() const;
    bool isSpectral() const;
    ov::Spectrum getSpectrum() const;
    std::vector<float> getWavelengths() const;
    boost::shared_ptr<Resource> toResource() const;

    const Eigen::VectorXf& getValue() const { return value; }
    const ColorSpecPtr& getColorSpec() const { return colorSpec; }

private:
    Eigen::VectorXf value;
    ColorSpecPtr colorSpec;
};

}  // namespace axf::resource
