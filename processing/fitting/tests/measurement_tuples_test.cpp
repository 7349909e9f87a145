/*
 * Checks how measurement samples become tuples of light direction, view direction, spectrum and
 * mean value, the input for fitting. The tests go from the inside out: refraction at an interface,
 * refraction into a coat, conversion of a value to the target colour spec, and then the collection
 * that uses them, with its start values, highlight flag and coat correction. Most samples hold XYZ
 * values and use an XYZ target, so expected numbers can be read straight from the input. The
 * helper collect() passes an Outputs object through the collection, and the last tests cover the
 * sample set built from tuples and the tuples of one image pixel.
 */
#include "processing/fitting/measurement_tuples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "axf/resource/color_spec.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_conversion.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/sample_source.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace measurement_tuples_test {

using namespace KORVELT::fitting;
namespace m = ov::measurement;
using KORVELT::utils::Vector3f;
using Vector3 = ov::MatrixT<double, 3, 1>;

constexpr double kPi = std::numbers::pi;
// The surface normal in these tests; polar angles are measured from it.
const Vector3f kUp{0.0f, 0.0f, 1.0f};

m::SpotGeometry::AperturePtr disc() {
    return std::shared_ptr<const m::geometry::Aperture>(std::make_shared<m::geometry::DiscAperture>(2.0, L""));
}

// Unit vector from angles in degrees. For example polar(45, 180) is about (-0.707, 0, 0.707), the
// light of many tests, and polar(45, 0) is about (0.707, 0, 0.707), its mirror direction.
Vector3 polar(double thetaDegrees, double phiDegrees) {
    const double t = thetaDegrees * kPi / 180.0, p = phiDegrees * kPi / 180.0;
    return Vector3(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t));
}

std::shared_ptr<const m::BidirectionalSpotGeometry> spot(const Vector3& light, const Vector3& view, const std::wstring& name) {
    return m::BidirectionalSpotGeometry::fromCartesianCoordinates(light, view, disc(), name, {}).get();
}

// Values in XYZ, so that the shared "XYZ,E" target converts them unchanged.
m::Measurement::SamplePointer xyzSample(const Vector3& light, const Vector3& view, float x, float y, float z,
                                        const std::wstring& name = L"") {
    return std::make_shared<const m::ReflectanceSample>(ov::MatrixT<float, 3, 1>(x, y, z),
                                                        ov::MatrixT<float, 3, 3>::identity(), spot(light, view, name));
}

// A spectral sample; wavelengths that do not ascend have no transform to a spectral target.
m::Measurement::SamplePointer spectralSample(const Vector3& light, const Vector3& view, bool ascending,
                                             const std::wstring& name = L"") {
    Eigen::VectorXf wavelengths(3);
    if (ascending)
        wavelengths << 400.0f, 550.0f, 700.0f;
    else
        wavelengths << 700.0f, 550.0f, 400.0f;
    Eigen::RowVectorXf values(3);
    // A flat spectrum keeps its value when it is resampled to other wavelengths, so the expected
    // mean is 0.25 whatever the target grid.
    values << 0.25f, 0.25f, 0.25f;
    return std::make_shared<const m::ReflectanceSample>(values, m::ColorSpecification(wavelengths), spot(light, view, name));
}

// Built once, on first use. Steps of 10 from 400 give 31 wavelengths, the last 400 + 10 * 30 =
// 700, the same range as the ascending spectral samples.
const TargetColorSpec& spectralTarget() {
    static const TargetColorSpec spec = [] {
        std::vector<float> wavelengths;
        for (int i = 0; i <= 30; ++i) wavelengths.push_back(400.0f + 10.0f * static_cast<float>(i));
        return axf::resource::ColorSpec::createSpectral(wavelengths, "target");
    }();
    return spec;
}

m::Measurement measurementOf(const m::Measurement::SampleList& samples, const std::wstring& name = L"m") {
    m::Measurement measurement(std::make_shared<const m::MultiAngleDeviceDescription>(L"x", L"m", L"1"), L"id", name);
    measurement.addSamples(samples);
    return measurement;
}

const TargetColorSpec& xyz() { return axf::resource::ColorSpec::xyzE(); }

// Compares by component with a tolerance, for directions that went through trigonometry or
// refraction; the index in the message tells which component is off.
void expectDirection(const std::array<float, 3>& actual, const Vector3f& expected, float tolerance = 1e-6f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << i;
}

Vector3f toFloat(const Vector3& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// Starts with values that a correct run has to replace: negative starts, a highlight that is set
// and a stale name. A check for false or for an exact list of names thus also shows that the
// function wrote the output and did not append to it.
struct Outputs {
    float diffuseStart = -1.0f;
    float specularStart = -1.0f;
    bool highlight = true;
    std::vector<float> diffuseColor;
    std::vector<float> specularColor;
    std::vector<std::wstring> names{L"stale"};
};

// Defaults give the plain case: near samples kept, no coat, index 1, XYZ target. The results other
// than the tuples land in out, so a test uses a fresh Outputs for each call.
std::vector<Tuple> collect(const m::Measurement& measurement, Outputs& out, bool excludeNear = false, bool coat = false,
                           float ior = 1.0f, bool nonRefractive = false, const TargetColorSpec& target = xyz()) {
    return collectMeasurementTuples(measurement, target, out.diffuseStart, out.specularStart, out.highlight,
                                    &out.diffuseColor, &out.specularColor, excludeNear, false, coat, ior, nonRefractive,
                                    &out.names);
}

TEST(FresnelRefraction, NormalIncidenceAndTotalReflection) {
    Vector3f refracted{};
    float r = 0.0f, ci = 0.0f, ct = 0.0f;
    EXPECT_FALSE(fresnelRefraction(kUp, kUp, 1.0f, 1.5f, refracted, r, ci, ct));
    expectDirection(refracted, {0.0f, 0.0f, -1.0f});
    // At normal incidence the reflectance is ((1.5 - 1) / (1.5 + 1))^2 = 0.04.
    EXPECT_NEAR(r, 0.04f, 1e-7f);
    EXPECT_EQ(ci, 1.0f);
    EXPECT_EQ(ct, 1.0f);

    // 60 degrees into glass: Snell's law for the refracted direction.
    const Vector3f d = toFloat(polar(60.0, 0.0));
    EXPECT_FALSE(fresnelRefraction(kUp, d, 1.0f, 1.5f, refracted, r, ci, ct));
    // The incoming direction points up from the surface and the refracted one down: x keeps its
    // sign and has the length sin(60) / 1.5 = 0.577, while z becomes minus the transmission
    // cosine, about -0.816.
    EXPECT_NEAR(refracted[0], std::sin(kPi / 3.0) / 1.5, 1e-6);
    EXPECT_NEAR(ct, std::sqrt(1.0 - 0.75 / 2.25), 1e-6);
    EXPECT_NEAR(refracted[2], -ct, 1e-6);
    EXPECT_GT(r, 0.04f);

    // From glass into air beyond the critical angle: only the reflectance is written.
    refracted = {7.0f, 7.0f, 7.0f};
    // The value 7 cannot come from a unit vector or a cosine, so finding it again shows that the
    // output was not touched. Here 1.5 * sin(60) = 1.299 is above 1, and no refracted direction
    // exists.
    ci = ct = 7.0f;
    EXPECT_TRUE(fresnelRefraction(kUp, d, 1.5f, 1.0f, refracted, r, ci, ct));
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(refracted, (Vector3f{7.0f, 7.0f, 7.0f}));
    EXPECT_EQ(ci, 7.0f);
}

TEST(RefractIntoCoating, KeepsIndexOneAndRefractsAboutTheNormal) {
    const Vector3f d = toFloat(polar(50.0, 30.0));
    // Two ways to leave the direction as it is: the non-refractive flag, even with index 1.5, and
    // index 1 without the flag. Both compare exactly, so the input has to come back without any
    // rounding.
    EXPECT_EQ(refractIntoCoating(d, 1.5f, true, kUp), d);
    EXPECT_EQ(refractIntoCoating(d, 1.0f, false, kUp), d);

    // Mirrored back up: the same azimuth, the polar angle of Snell's law.
    const Vector3f up = refractIntoCoating(d, 1.5f, false, kUp);
    // sin(50) / 1.5 = 0.511, so the polar angle drops from 50 to about 30.7 degrees.
    const double sinT = std::sin(50.0 * kPi / 180.0) / 1.5;
    expectDirection(up, {static_cast<float>(sinT * std::cos(kPi / 6.0)), static_cast<float>(sinT * std::sin(kPi / 6.0)),
                         static_cast<float>(std::sqrt(1.0 - sinT * sinT))});

    Vector3f through = d;
    // The interface function leaves the direction pointing down into the coat, while
    // refractIntoCoating turns it up again; hence the opposite sign of z.
    EXPECT_FALSE(refractThroughInterface(d, 1.0f, 1.5f, through));
    EXPECT_NEAR(through[2], -up[2], 1e-6f);
    Vector3f unchanged = d;
    // 1.5 * sin(80) = 1.477 is above 1: the function reports total reflection by returning true
    // and leaves the output alone, which still holds d from its initialisation.
    EXPECT_TRUE(refractThroughInterface(toFloat(polar(80.0, 0.0)), 1.5f, 1.0f, unchanged));
    EXPECT_EQ(unchanged, d);

    // A tilted normal, and one almost along x (the frame's special case): the angle to the
    // normal follows Snell's law and the direction stays in the plane of d and n.
    for (const Vector3f& n : {toFloat(polar(20.0, 70.0)), toFloat(polar(89.9, 0.0))}) {
        const Vector3f incoming = toFloat(polar(35.0, 10.0));
        const auto dotOf = [](const Vector3f& a, const Vector3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        const float cosIn = dotOf(incoming, n);
        const Vector3f out = refractIntoCoating(incoming, 1.5f, false, n);
        const float cosOut = dotOf(out, n);
        // Sines come from the cosines to the normal, so the check holds for any normal: the sine
        // inside is the sine outside divided by 1.5.
        EXPECT_NEAR(std::sqrt(1.0f - cosOut * cosOut), std::sqrt(1.0f - cosIn * cosIn) / 1.5f, 1e-5f);
        EXPECT_NEAR(dotOf(out, out), 1.0f, 1e-5f);
        // The cross product of the incoming direction and the normal is perpendicular to their
        // plane; a zero dot product with it means that the refracted direction lies in that plane.
        // It need not have unit length for this.
        const Vector3f normalOfPlane{incoming[1] * n[2] - incoming[2] * n[1], incoming[2] * n[0] - incoming[0] * n[2],
                                     incoming[0] * n[1] - incoming[1] * n[0]};
        EXPECT_NEAR(dotOf(out, normalOfPlane), 0.0f, 1e-5f);
    }
}

TEST(ConvertSampleValue, TargetChannelsOrError) {
    const auto sample = xyzSample(polar(45.0, 180.0), polar(0.0, 0.0), 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(convertSampleValue(*sample, xyz()), (std::vector<float>{0.2f, 0.3f, 0.4f}));
    try {
        // The descending wavelengths leave no transform to the target, and the failure has to come
        // as an exception, not as an empty vector. ADD_FAILURE is reached only if nothing is
        // thrown.
        convertSampleValue(*spectralSample(polar(45.0, 180.0), polar(0.0, 0.0), false), spectralTarget());
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot transform measurement data to target color space");
    }
}

TEST(CollectMeasurementTuples, TuplesNamesStartsAndHighlight) {
    // The light is at 45 degrees, so the view of "b" is the exact mirror direction. The angles
    // between view and light are 45, 90, 20 and 5 degrees for "a" to "d", and their half vectors
    // lie 22.5, 0, 35 and 42.5 degrees from the normal.
    const Vector3 light = polar(45.0, 180.0);
    // far, near (mirror), far at a smaller view-light angle, far with a mean of 1.
    const auto measurement =
        measurementOf({xyzSample(light, polar(0.0, 0.0), 0.2f, 0.3f, 0.4f, L"a"),
                       xyzSample(light, polar(45.0, 0.0), 6.0f, 9.0f, 12.0f, L"b"),
                       xyzSample(light, polar(25.0, 180.0), 0.1f, 0.1f, 0.1f, L"c"),
                       xyzSample(light, polar(40.0, 180.0), 1.0f, 1.0f, 1.0f, L"d")});
    Outputs out;
    const auto tuples = collect(measurement, out);
    ASSERT_EQ(tuples.size(), 4u);
    // The value is the mean of the spectrum: (0.2 + 0.3 + 0.4) / 3 = 0.3.
    EXPECT_FLOAT_EQ(tuples[0].value, 0.3f);
    EXPECT_EQ(tuples[0].spectrum, (std::vector<float>{0.2f, 0.3f, 0.4f}));
    expectDirection(tuples[0].lightDirection, toFloat(light));
    expectDirection(tuples[0].viewDirection, kUp);
    EXPECT_EQ(out.names, (std::vector<std::wstring>{L"a", L"b", L"c", L"d"}));

    // Near mean 9 over far mean (0.3 + 0.1 + 1) / 3.
    EXPECT_TRUE(out.highlight);
    // "d" has the smallest angle but a mean of 1; "c" is the diffuse start. The specular start
    // is the half vector nearest the normal among samples below 1: "a", not the brighter "b".
    EXPECT_FLOAT_EQ(out.diffuseStart, 0.1f);
    EXPECT_EQ(out.diffuseColor, (std::vector<float>{0.1f, 0.1f, 0.1f}));
    EXPECT_FLOAT_EQ(out.specularStart, 0.3f);
    EXPECT_EQ(out.specularColor, (std::vector<float>{0.2f, 0.3f, 0.4f}));

    // Near samples are dropped with the exclusion, and the highlight cannot be set then.
    Outputs excluded;
    // Only "b" is near the mirror direction. Its name goes with its tuple, so names and tuples
    // stay parallel by index.
    const auto far = collect(measurement, excluded, true);
    ASSERT_EQ(far.size(), 3u);
    EXPECT_EQ(excluded.names, (std::vector<std::wstring>{L"a", L"c", L"d"}));
    EXPECT_FALSE(excluded.highlight);
}

// A sample with V = L has angle 0 and is the diffuse start, also when the rounded dot of a unit
// vector with itself exceeds 1 (about one vector in five normalised in single precision).
TEST(CollectMeasurementTuples, ViewEqualToLightIsTheDiffuseStart) {
    // Found by a seeded search over random vectors normalised in single precision.
    const Vector3f v{-0x1.0c20c2p-3f, -0x1.4f5d2p-1f, 0x1.7d0704p-1f};
    // Guards the premise of the test: if the squared length did not exceed 1, the rounding case
    // would not be exercised. An arc cosine of such a dot product would be NaN, and comparisons
    // with NaN are false, so the sample could lose its place as the closest one.
    ASSERT_GT(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0f);
    const Vector3 same(v[0], v[1], v[2]);
    // The sample with equal directions sits between two others, so taking the first or the last
    // sample would not give the expected start. Without it the view along the normal wins: it is
    // about 42 degrees from the light, the other view about 102.
    const auto withSame = [&](bool included) {
        m::Measurement::SampleList samples{xyzSample(same, polar(0.0, 0.0), 0.4f, 0.5f, 0.6f)};
        if (included) samples.push_back(xyzSample(same, same, 0.2f, 0.3f, 0.4f));
        samples.push_back(xyzSample(same, polar(60.0, 79.0), 0.6f, 0.7f, 0.8f));
        return measurementOf(samples);
    };
    struct Row {
        bool included;
        float diffuseStart;
        std::vector<float> colour;
    };
    // Means of the expected colours: (0.2 + 0.3 + 0.4) / 3 = 0.3 with the sample, (0.4 + 0.5 +
    // 0.6) / 3 = 0.5 without it.
    for (const Row& row : {Row{true, 0.3f, {0.2f, 0.3f, 0.4f}}, Row{false, 0.5f, {0.4f, 0.5f, 0.6f}}}) {
        Outputs out;
        EXPECT_EQ(collect(withSame(row.included), out).size(), row.included ? 3u : 2u);
        EXPECT_FLOAT_EQ(out.diffuseStart, row.diffuseStart) << row.included;
        EXPECT_EQ(out.diffuseColor, row.colour) << row.included;
    }
}

TEST(CollectMeasurementTuples, HighlightFromPeakOrInfiniteRatio) {
    const Vector3 light = polar(45.0, 180.0);
    const Vector3 mirror = polar(45.0, 0.0);
    // Dividing by this factor undoes the conversion to a reflectance factor for this light, so the
    // two peaks come out at 5.6 and 5.4, on either side of the limit of 5.5.
    const float f = m::RadianceToReflectanceFactor(m::geometry::SingleDirection(light)).factor();
    const float above = 5.6f / f, below = 5.4f / f;
    struct Row {
        const char* what;
        m::Measurement::SampleList samples;
        bool highlight;
    };
    // With no far samples there is no ratio, and the peak decides. With a far mean of 0 the ratio
    // is infinite and sets the highlight even though the near value is only 0.1. The last row has
    // 0.5 / 0.05 = 10, which is not enough.
    const Row rows[] = {
        {"only near, peak above 5.5", {xyzSample(light, mirror, above, above, above)}, true},
        {"only near, peak below 5.5", {xyzSample(light, mirror, below, below, below)}, false},
        {"far mean 0", {xyzSample(light, mirror, 0.1f, 0.1f, 0.1f), xyzSample(light, polar(0.0, 0.0), 0.0f, 0.0f, 0.0f)}, true},
        {"ratio 10", {xyzSample(light, mirror, 0.5f, 0.5f, 0.5f), xyzSample(light, polar(0.0, 0.0), 0.05f, 0.05f, 0.05f)}, false},
    };
    for (const Row& row : rows) {
        Outputs out;
        collect(measurementOf(row.samples), out);
        EXPECT_EQ(out.highlight, row.highlight) << row.what;
    }
}

TEST(CollectMeasurementTuples, ASampleWithoutTransformEmptiesTheResult) {
    (void)KORVELT::utils::globalLogger();
    // Has to be in place before the collection runs, since the error is reported through the log
    // and not by an exception.
    KORVELT::utils::test::LogCapture log(L"");
    const Vector3 light = polar(45.0, 180.0);
    // The first sample converts and the second, with descending wavelengths, does not: the failure
    // comes after a good tuple was made, and the result must still be empty, not partial.
    const auto measurement =
        measurementOf({spectralSample(light, polar(0.0, 0.0), true, L"a"), spectralSample(light, polar(10.0, 0.0), false)});
    Outputs out;
    EXPECT_TRUE(collect(measurement, out, false, false, 1.0f, false, spectralTarget()).empty());
    EXPECT_TRUE(log.has(L"error", L"failed to convert to target color space")) << log.dump();
    // What the first sample set stays.
    EXPECT_EQ(out.diffuseColor.size(), 31u);
    // The outputs are therefore not a sign of success; a caller has to look at whether the tuples
    // are empty.
    EXPECT_NEAR(out.diffuseStart, 0.25f, 1e-6f);
    EXPECT_FALSE(out.highlight);
}

TEST(CollectMeasurementTuples, CoatCorrection) {
    const Vector3 light = polar(45.0, 180.0);
    const Vector3 view = polar(20.0, 0.0);
    const auto measurement = measurementOf({xyzSample(light, view, 0.2f, 0.2f, 0.2f)});

    // Index 1 with a refracting coat: nothing changes.
    Outputs plain;
    const auto same = collect(measurement, plain, false, true, 1.0f, false);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].spectrum, (std::vector<float>{0.2f, 0.2f, 0.2f}));
    // Exact comparison: with index 1 the directions are passed on without going through the
    // refraction arithmetic.
    EXPECT_EQ(same[0].lightDirection, toFloat(light));
    EXPECT_EQ(same[0].viewDirection, toFloat(view));

    Vector3f unused;
    float rl = 0.0f, rv = 0.0f, ci = 0.0f, ct = 0.0f, ignored = 0.0f;
    // The expected factors come from fresnelRefraction, which has its own test above. Only the
    // light's cosines are kept, because the cosine ratio of the correction uses the light and not
    // the view.
    fresnelRefraction(kUp, toFloat(light), 1.0f, 1.5f, unused, rl, ci, ct);
    fresnelRefraction(kUp, toFloat(view), 1.0f, 1.5f, unused, rv, ignored, ignored);

    // A coat that does not refract: the two transmissions only, the directions kept.
    Outputs flat;
    const auto nonRefractive = collect(measurement, flat, false, true, 1.5f, true);
    // Light crosses the coat's surface twice, on the way in and on the way out. The measured value
    // is divided by the transmission 1 - r of each crossing, which gives the larger value under
    // the coat.
    EXPECT_FLOAT_EQ(nonRefractive[0].value, 0.2f / (1.0f - rl) / (1.0f - rv));
    EXPECT_EQ(nonRefractive[0].lightDirection, toFloat(light));

    // A refracting coat: the cosine ratio too, and the directions refracted into the coat.
    Outputs refracting;
    const auto inside = collect(measurement, refracting, false, true, 1.5f, false);
    // For the light at 45 degrees the cosine inside is sqrt(1 - 0.5 / 2.25) = 0.882, so the ratio
    // ct / ci is 0.882 / 0.707, about 1.25.
    EXPECT_FLOAT_EQ(inside[0].value, 0.2f * (ct / ci) / (1.0f - rl) / (1.0f - rv));
    expectDirection(inside[0].lightDirection, refractIntoCoating(toFloat(light), 1.5f, false, kUp));
    expectDirection(inside[0].viewDirection, refractIntoCoating(toFloat(view), 1.5f, false, kUp));

    // Reflectances above 0.95 count as 0.95: a factor of 1 / 0.05 per crossing.
    Outputs dense;
    // Index 100 at normal incidence reflects (99 / 101)^2 = 0.961, just above the cap. The
    // expected value is 0.01 / 0.05 / 0.05 = 4; without the cap it would be larger still, and a
    // reflectance of 1 would divide by zero.
    const auto steep = collect(measurementOf({xyzSample(polar(0.0, 0.0), polar(0.0, 0.0), 0.01f, 0.01f, 0.01f)}), dense,
                               false, true, 100.0f, true);
    EXPECT_FLOAT_EQ(steep[0].value, 0.01f / 0.05f / 0.05f);

    // Below index 1 a steep light is totally reflected: no transmission cosine, a ratio of 1.
    Outputs thin;
    // sin(70) / 0.8 = 1.175 is above 1, so the light is totally reflected with a reflectance of 1,
    // which the cap turns into 0.95. The view along the normal still passes, with a reflectance of
    // (0.2 / 1.8)^2 = 0.012.
    const auto reflected = collect(measurementOf({xyzSample(polar(70.0, 180.0), polar(0.0, 0.0), 0.2f, 0.2f, 0.2f)}),
                                   thin, false, true, 0.8f, false);
    // Total reflection does not drop the sample.
    ASSERT_EQ(reflected.size(), 1u);
    float r0 = 0.0f;
    fresnelRefraction(kUp, kUp, 1.0f, 0.8f, unused, r0, ignored, ignored);
    EXPECT_FLOAT_EQ(reflected[0].value, 0.2f / 0.05f / (1.0f - r0));
}

TEST(MakeTupleSamples, SetFromTheTuples) {
    const Vector3 light = polar(45.0, 180.0);
    const auto measurement = measurementOf({xyzSample(light, polar(0.0, 0.0), 0.2f, 0.3f, 0.4f, L"a"),
                                            xyzSample(light, polar(45.0, 0.0), 6.0f, 9.0f, 12.0f, L"b")});
    std::vector<std::wstring> names;
    // The near sample "b" is listed too, although its last channel, 12, lies above the saturation
    // threshold of 10.
    const auto samples = makeTupleSamples(measurement, xyz(), 10.0f, true, false, 1.0f, false, &names);
    EXPECT_EQ(samples.getSaturationThreshold(), 10.0f);
    EXPECT_EQ(samples.getNumChannels(), 3u);
    EXPECT_GT(samples.getNumSamples(), 0u);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a", L"b"}));
}

TEST(CollectPixelTuples, OnePixelOfTheImageSamples) {
    const Vector3 light = polar(45.0, 180.0), view = polar(15.0, 0.0);
    // Three pixels wide and two high, so that a mix-up of row and column picks another pixel: row
    // 1, column 2 is index 1 * 3 + 2 = 5, the other way round 2 * 3 + 1 = 7.
    const auto geometry = m::BidirectionalImageGeometry::fromCartesianCoordinates(
        ov::SizeT<std::size_t>(3, 2), ov::SizeT<double>(3.0, 2.0), light, view, L"img", {});
    ov::Image<float> image(ov::ImageDimensions(3, 2, 1, 3));
    // Each of the 18 values is different, and channels lie next to each other, so the values of
    // pixel 5 start at 5 * 3 = 15.
    for (std::size_t i = 0; i < image.getValueCount(); ++i) image.data()[i] = 0.01f * static_cast<float>(i);
    const std::shared_ptr<const m::Sample> imageSample =
        std::make_shared<const m::ReflectanceSample>(std::move(image), ov::MatrixT<float, 3, 3>::identity(), geometry.get());
    // The spot sample and the null entry give no tuple and no error; only the image sample counts.
    const std::vector<std::shared_ptr<const m::Sample>> samples{
        imageSample, xyzSample(light, view, 0.5f, 0.5f, 0.5f).get(), nullptr};

    // Row 1, column 2: pixel index 5, values 15, 16, 17 hundredths.
    const auto tuples = collectPixelTuples(samples, 1, 2, xyz());
    ASSERT_EQ(tuples.size(), 1u);
    // The expected values repeat the product used to fill the image, so they match bit for bit and
    // an exact comparison works.
    EXPECT_EQ(tuples[0].spectrum, (std::vector<float>{0.01f * 15.0f, 0.01f * 16.0f, 0.01f * 17.0f}));
    EXPECT_FLOAT_EQ(tuples[0].value, 0.16f);
    expectDirection(tuples[0].lightDirection, toFloat(light));
    expectDirection(tuples[0].viewDirection, toFloat(view));
}

}  // namespace measurement_tuples_test
