// Small measurements for the tests of code that filters or prepares them: spot samples at
// theta-aspecular geometries, a non-bidirectional sphere sample, and the names in order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/sphere_geometry.h"

namespace KORVELT::fitting::test {

namespace fixture_m = ov::measurement;

// Each call makes a new aperture, returned through a pointer to the const base type that the
// geometry factories take.
inline fixture_m::SpotGeometry::AperturePtr disc() {
    return std::shared_ptr<const fixture_m::geometry::Aperture>(
        std::make_shared<fixture_m::geometry::DiscAperture>(2.0, L""));
}

// Theta and the aspecular angle are in degrees, and the aspecular angle may be negative: the
// filter tests pass -10 and 10 to get both sides of the mirror direction.
inline std::shared_ptr<const fixture_m::SpotGeometry> aspecular(double degrees, const std::wstring& name,
                                                                double theta = 45.0) {
    fixture_m::BidirectionalGeometry::ThetaAspecular ta;
    ta.theta = theta;
    ta.aspecular = degrees;
    return fixture_m::BidirectionalSpotGeometry::fromThetaAspecularCoordinates(ta, disc(), name, {}).get();
}

// The name is set through the factory's result before get() hands the geometry out as const;
// afterwards callers could no longer change it.
inline std::shared_ptr<const fixture_m::SpotGeometry> sphere(const std::wstring& name) {
    auto g = fixture_m::SphereGeometry::createForReflectance(8.0, disc(), 0.0, {});
    g->setName(name);
    return g.get();
}

// The value is the same for each sample, so samples built here differ only in their geometry and a
// filter can tell them apart by nothing else.
inline fixture_m::Measurement::SamplePointer sampleOn(const std::shared_ptr<const fixture_m::SpotGeometry>& geometry) {
    return std::make_shared<const fixture_m::ReflectanceSample>(ov::MatrixT<float, 3, 1>(0.1f, 0.2f, 0.3f),
                                                                ov::MatrixT<float, 3, 3>::identity(), geometry);
}

// A multi-angle instrument unless one is given.
inline fixture_m::Measurement measurementOf(const fixture_m::Measurement::SampleList& samples,
                                            std::shared_ptr<const fixture_m::DeviceDescription> instrument = nullptr) {
    if (!instrument) instrument = std::make_shared<const fixture_m::MultiAngleDeviceDescription>(L"x", L"m", L"1");
    fixture_m::Measurement measurement(instrument, L"id", L"m");
    measurement.addSamples(samples);
    return measurement;
}

// Names come in the measurement's iteration order, so one comparison checks both which samples are
// left and their order. A sample reports the name given to its geometry.
inline std::vector<std::wstring> namesOf(const fixture_m::Measurement& measurement) {
    std::vector<std::wstring> names;
    for (const fixture_m::Sample& sample : measurement) names.push_back(sample.getName());
    return names;
}

}  // namespace KORVELT::fitting::test
