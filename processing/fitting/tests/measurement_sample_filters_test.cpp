/*
 * Checks the two filters that delete samples from a measurement in place and return how many they
 * removed. Each test builds a measurement with the shared fixtures, runs a filter, and compares
 * the count and the remaining names in order. A second run on the filtered measurement must then
 * remove nothing. Image samples are built here, because the shared fixtures have only spot and
 * sphere geometries.
 */
#include "processing/fitting/measurement_sample_filters.h"

#include <gtest/gtest.h>

#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "processing/fitting/tests/measurement_fixtures.h"

namespace {

using namespace KORVELT::fitting;
using test::aspecular;
using test::measurementOf;
using test::namesOf;
using test::sampleOn;
using test::sphere;
namespace m = ov::measurement;
using Vector3 = ov::MatrixT<double, 3, 1>;

// One pixel with both directions along z: in these tests only the kind and the name of an image
// geometry matter.
std::shared_ptr<const m::ImageGeometry> image(const std::wstring& name) {
    return m::BidirectionalImageGeometry::fromCartesianCoordinates(ov::SizeT<std::size_t>(1, 1), ov::SizeT<double>(1.0, 1.0),
                                                                   Vector3(0.0, 0.0, 1.0), Vector3(0.0, 0.0, 1.0), name, {})
        .get();
}

// Overload of the fixture's sampleOn; the static type of the geometry pointer picks between them.
// The image has 1 x 1 pixels and 3 channels to match the geometry, and its values are not read by
// the checks.
m::Measurement::SamplePointer sampleOn(const std::shared_ptr<const m::ImageGeometry>& geometry) {
    ov::Image<float> value(ov::ImageDimensions(1, 1, 1, 3));
    return std::make_shared<const m::ReflectanceSample>(std::move(value), ov::MatrixT<float, 3, 3>::identity(), geometry);
}

// With a limit of 10 the samples at -10 and 10 go, and so does the sphere, which has no aspecular
// angle; 10.5 and -45 stay. The sign does not matter.
TEST(RemoveHighlightSamples, AspecularLimitAndNonBidirectionalSamples) {
    auto measurement = measurementOf({sampleOn(aspecular(-10.0, L"as-10")), sampleOn(aspecular(10.5, L"as10.5")),
                                      sampleOn(sphere(L"sphere")), sampleOn(aspecular(-45.0, L"as-45")),
                                      sampleOn(aspecular(10.0, L"as10"))});
    // The stored directions give -10.000000000000002 and 9.9999999999999964: both nominal
    // 10-degree samples go.
    EXPECT_EQ(removeHighlightSamples(measurement, 10.0), 3u);
    EXPECT_EQ(namesOf(measurement), (std::vector<std::wstring>{L"as10.5", L"as-45"}));

    // Nothing left to remove: the list stays as it is.
    const auto* before = &measurement.getSamples().front();
    EXPECT_EQ(removeHighlightSamples(measurement, 10.0), 0u);
    // An unchanged address of the first sample shows that the list was not rebuilt.
    EXPECT_EQ(&measurement.getSamples().front(), before);

    auto empty = measurementOf({});
    EXPECT_EQ(removeHighlightSamples(empty, 10.0), 0u);
}

// Of seven samples two stay: the spot "r45as15" and the image "img", each with a device geometry
// of the same kind and name. The sphere goes although the device has a geometry named "sph".
TEST(KeepSamplesOfDevice, SameKindAndExactName) {
    m::MultiAngleDeviceDescription device(L"x", L"target", L"1");
    device.emplaceGeometry(aspecular(15.0, L"r45as15"));
    device.emplaceGeometry(image(L"img"));
    device.emplaceGeometry(sphere(L"sph"));

    auto measurement = measurementOf({sampleOn(aspecular(15.0, L"r45as15")), sampleOn(aspecular(45.0, L"r45as45")),
                                      sampleOn(image(L"img")), sampleOn(image(L"r45as15")), sampleOn(sphere(L"sph")),
                                      sampleOn(aspecular(15.0, L"R45AS15")), sampleOn(aspecular(15.0, L"r45as15 "))});
    // A sphere is neither kind; a spot name on an image sample and names that differ in case
    // or length do not match.
    EXPECT_EQ(keepSamplesOfDevice(measurement, device), 5u);
    EXPECT_EQ(namesOf(measurement), (std::vector<std::wstring>{L"r45as15", L"img"}));
    EXPECT_EQ(keepSamplesOfDevice(measurement, device), 0u);
}

}  // namespace
