// Sphere measurements for the estimation's tests: spectra on regular grids, d/8 reflectance and
// 0-degree transmittance samples that store their values as given, a sphere instrument, and
// an initializer that sets fixed coefficients so that a run shows what it was handed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libs/color/spectrum.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "processing/translucency/backing_definition.h"
#include "processing/translucency/error_metric.h"
#include "processing/translucency/parameter_initializer.h"

namespace KORVELT::translucency::test_support {

namespace m = ov::measurement;
using SamplePtr = std::shared_ptr<const m::Sample>;

// The wavelength of entry i is first + step * i, worked out afresh from the index so that rounding
// errors do not add up along the grid. The callback receives the index, not the wavelength: a
// count of 2 from 380 in steps of 400 calls it with 0 and 1 for 380 and 780.
inline ov::Spectrum regularSpectrum(int count, float first, float step, const std::function<float(int)>& value) {
    Eigen::VectorXf w(count), v(count);
    for (int i = 0; i < count; ++i) {
        w[i] = first + step * static_cast<float>(i);
        v[i] = value(i);
    }
    return ov::Spectrum(w, v);
}

// Callers give a diameter, while the disc is built from a radius: 8.0 becomes 4.0.
inline m::Geometry::AperturePtr discAperture(double diameter) {
    return std::shared_ptr<const m::geometry::Aperture>(std::make_shared<m::geometry::DiscAperture>(diameter / 2, L""));
}

// d/8 with the specular part included, or total transmission at 0 degrees.
inline ov::not_null<std::shared_ptr<const m::SpotGeometry>> sphereGeometry(bool transmission, double diameter = 8.0) {
    if (transmission)
        return std::shared_ptr<const m::SpotGeometry>(m::SphereDeviceDescription::createT0(discAperture(diameter), {}).get());
    return std::shared_ptr<const m::SpotGeometry>(m::SphereDeviceDescription::createD8Spin(discAperture(diameter), {}).get());
}

// The spectrum's values stored as the sample's value, without conversion.
inline SamplePtr sphereSample(bool transmission, const ov::Spectrum& spectrum, const std::wstring& name = L"",
                              double diameter = 8.0) {
    // Held as non-const until the name is set; the return type then makes the sample read-only for
    // callers.
    std::shared_ptr<m::Sample> sample;
    if (transmission)
        sample = std::make_shared<m::TransmittanceSample>(spectrum, sphereGeometry(true, diameter));
    else
        sample = std::make_shared<m::ReflectanceSample>(spectrum, sphereGeometry(false, diameter));
    // An empty name skips the call, so the sample keeps whatever name its constructor gave it.
    if (!name.empty()) sample->setName(name);
    return sample;
}

inline std::shared_ptr<m::SphereDeviceDescription> sphereInstrument() {
    return std::make_shared<m::SphereDeviceDescription>(L"Vimsey", L"Globe", L"7");
}

// Samples are added in the order of the vector, and an empty vector gives a measurement to which
// none were added. The id is the same for every measurement made here, so only the name can tell
// two of them apart.
inline std::shared_ptr<m::Measurement> measurementOf(const std::vector<SamplePtr>& samples,
                                                     const std::wstring& name = L"chip",
                                                     std::shared_ptr<const m::DeviceDescription> instrument = nullptr) {
    // Each call without an instrument builds its own description; pass one in when several
    // measurements must share the same object.
    if (!instrument) instrument = sphereInstrument();
    auto measurement = std::make_shared<m::Measurement>(instrument, L"id", name);
    for (const SamplePtr& sample : samples) measurement->addSample(sample);
    return measurement;
}

// Equal values at 380 and 780 make the diffuse spectrum flat, and the specular spectrum is zero at
// both nodes.
inline brdf::CookTorranceBrdfModelFSchlick<double, 1, 1> diffuseBackingModel(float value) {
    brdf::CookTorranceBrdfModelFSchlick<double, 1, 1> model;
    model.diffuseSpectrum = regularSpectrum(2, 380.0f, 400.0f, [value](int) { return value; });
    model.specularSpectrum = regularSpectrum(2, 380.0f, 400.0f, [](int) { return 0.0f; });
    model.spread = 0.3;
    model.F0 = 0.04;
    return model;
}

// White comes first in the parameter list. Both are plain floats, so swapped arguments would still
// compile.
inline std::shared_ptr<BlackAndWhiteBackingDefinition> blackAndWhiteBacking(float white = 0.8f, float black = 0.05f) {
    auto backing = std::make_shared<BlackAndWhiteBackingDefinition>();
    backing->setWhite(diffuseBackingModel(white));
    backing->setBlack(diffuseBackingModel(black));
    return backing;
}

// Every channel (0.5, 5.0), or the given (sigma_a, sigma_s) per channel; keeps the data sets it
// was given.
class FixedInitializer : public ParameterInitializer {
public:
    explicit FixedInitializer(std::vector<std::pair<double, double>> pairs_ = {})
        : ParameterInitializer(createMetricByName("rel")), pairs(std::move(pairs_)) {}

    // The result depends only on the pairs and, when there are none, on the channel count;
    // material, samples and listener are not read.
    void computeParameters(Result& result, const TranslucentMaterial&, const std::vector<InitializerSample>&,
                           utils::ProgressListener*) override {
        // Given pairs are copied unchecked, so the caller must supply one per channel. An empty
        // list is replaced at call time: with a channelCount of 3 the result holds (0.5, 5.0)
        // three times.
        result.channelParameters = pairs;
        if (pairs.empty())
            result.channelParameters.assign(static_cast<std::size_t>(spectralConfig.channelCount), {0.5, 5.0});
        // A constant, not a measure of how well the coefficients fit the samples.
        result.meanError = 1.0;
    }

    std::vector<std::pair<double, double>> pairs;
};

}  // namespace KORVELT::translucency::test_support
