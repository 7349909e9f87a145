/*
 * Checks how the sample kinds convert measured quantities to stored radiance and back. Gloss
 * values are scaled by a Fresnel reflectance, reflectance factors by the light's cosine over pi,
 * and transmittance is kept as it is. The tests build samples on geometries from the fixtures and
 * compare stored values, previews and back conversions with numbers worked out here.
 */
#include "libs/measurement/data/sample_kinds.h"

#include <gtest/gtest.h>

#include "libs/serialization/archiver.h"

#include <cmath>

#include "libs/color/cie.h"
#include "libs/color/spectrum_resampler.h"
#include "libs/measurement/data/sample_conversion.h"
#include "libs/measurement/data/tests/fixtures.h"

namespace {

using namespace fixtures;

// Gives the reflectance of unpolarised light at a surface of refractive index n, where a is the
// cosine of the angle of incidence. The constant is about 1 / (n * n), which makes t the cosine of
// the refracted ray by Snell's law. The terms s and p are the two polarisations, and their squares
// are averaged. For a = 0.5, t is about 0.833 and the result about 0.100.
float fresnelAt(float a) {
    const float n = 1.567f;
    const float t = std::sqrt(1.0f - (1.0f - a * a) * 0.40725082f);
    const float s = (t - n * a) / (t + n * a);
    const float p = (a - n * t) / (a + n * t);
    return 0.5f * (s * s + p * p);
}

TEST(GlossConversion, FactorIsTheFresnelReflectanceOverOneHundred) {
    const g::SingleDirection sixty(Vector3(std::sqrt(0.75), 0, 0.5));
    const float expected = fresnelAt(0.5f) / 100.0f;
    // The comparison is exact, so reordering the float arithmetic in fresnelAt() can break it by a
    // rounding step.
    EXPECT_EQ(m::GlossValueToRadiance(sixty).factor(), expected);
    EXPECT_EQ(m::RadianceToGlossValue(sixty).factor(), 1.0f / expected);

    const g::SingleDirection grazing(Vector3(1, 0, 0.005));
    // At a cosine of 0.005 the formula would give about 0.0097, yet the factor is exactly 0.01:
    // the reflectance is taken as 1 here.
    EXPECT_EQ(m::GlossValueToRadiance(grazing).factor(), 0.01f);
}

TEST(GlossSample, GlossValuesRoundTripThroughRadiance) {
    const auto geometry = gloss(60);
    const auto sample = m::GlossSample::fromGlossValue(80.0f, geometry, m::getASTM_D523SystemResponse());
    EXPECT_TRUE(sample->isIntegral());
    // Converting there and back multiplies by a rounded factor and a rounded inverse, so a few
    // float steps of error are allowed.
    EXPECT_NEAR(sample->getGlossValue(), 80.0f, 80.0f * 4e-7f);
    EXPECT_EQ(sample->getRadianceValue(), 80.0f * m::GlossValueToRadiance(*geometry).factor());
    // The preview shows gloss divided by 100, not the stored radiance.
    EXPECT_NEAR(sample->getPreview().data()[0], 0.8f, 1e-6f);
    EXPECT_EQ(&sample->getGeometry(), &*geometry);
}

TEST(GlossSample, GrazingLightStoresOneHundredth) {
    const auto geometry = ov::not_null<std::shared_ptr<const m::GlossGeometry>>(
        m::GlossGeometry::fromCartesianCoordinates(Vector3(std::sqrt(1 - 0.005 * 0.005), 0, 0.005), disc(4), L"g",
                                                   m::Illumination()));
    const auto sample = m::GlossSample::fromGlossValue(50.0f, geometry, ov::Spectrum());
    // With the grazing factor of 0.01, 50 gloss units become exactly 0.5.
    EXPECT_EQ(sample->getRadianceValue(), 0.5f);
}

TEST(GlossSample, ANonGlossGeometryIsABadCast) {
    const auto made = ov::serialization::ArchiveAccess::create<m::GlossSample>();
    const m::GlossSample& sample = *made;
    // A sample created for an archive does not yet hold a gloss geometry, and the typed getter
    // casts by reference, so it throws instead of returning null.
    EXPECT_THROW(sample.getGeometry(), std::bad_cast);
}

TEST(ReflectanceSample, SpotReflectanceFactorsBecomeRadiance) {
    const auto geometry = spot(0, L"0as0", 1.0);  // light along the normal: L = 1 / pi
    const auto sample = m::ReflectanceSample::fromReflectanceFactor(flatSpectrum(4, 1.0f), geometry);
    const float radiance = static_cast<float>(1.0 / M_PI);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(sample->getValue().data()[k], radiance);
    const Eigen::RowVectorXf back = sample->getValueAsReflectanceFactor(0, 0);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(back[k], 1.0f, 1e-6f);
    // The preview holds reflectance factors again, near 1, not the stored radiance of about 0.318.
    const ov::Image<float> preview = sample->getPreview();
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(preview.data()[k], 1.0f, 1e-6f);
    const ov::Image<float> all = sample->getValueAsReflectanceFactor();
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(all.data()[k], 1.0f, 1e-6f);
}

TEST(ReflectanceSample, DiffuseIlluminationKeepsTheFactors) {
    const auto geometry = sphere();
    const auto sample = m::ReflectanceSample::fromReflectanceFactor(
        flatSpectrum(3, 0.7f), ov::not_null<std::shared_ptr<const m::SpotGeometry>>(geometry.get()));
    // Under diffuse light there is no single direction to take a cosine from, so 0.7 is stored
    // unscaled.
    EXPECT_EQ(sample->getValue().data()[0], 0.7f);
}

TEST(ReflectanceSample, ImageFactorsAreConvertedPerPixel) {
    ov::Image<float> factors(ov::ImageDimensions(2, 2, 1, 3));
    for (int i = 0; i < 12; ++i) factors.data()[i] = 1.0f;
    const auto geometry = image(2, 2, 1, 1);  // light at 60 degrees: L = 0.5 / pi
    const auto sample = m::ReflectanceSample::fromReflectanceFactor(std::move(factors), m::ColorSpecification(), geometry);
    // The expected cosine is sqrt(0.75), about 0.866, so a factor of 1 is stored as about 0.276 in
    // each pixel.
    const float radiance = static_cast<float>(std::sqrt(0.75) / M_PI);
    EXPECT_FLOAT_EQ(sample->getValue(1, 1)[2], radiance);
    EXPECT_NEAR(sample->getValueAsReflectanceFactor(1, 1)[2], 1.0f, 1e-6f);
}

TEST(TransmittanceSample, PreviewIsTheValue) {
    const m::TransmittanceSample sample(flatSpectrum(3, 0.3f), spot(45));
    const ov::Image<float> preview = sample.getPreview();
    EXPECT_EQ(preview.getDimensions(), sample.getValue().getDimensions());
    EXPECT_EQ(preview.data()[2], 0.3f);
}

TEST(SampleKinds, ClonesKeepTheirKindAndShareTheGeometry) {
    const auto geometry = gloss(60);
    const auto glossSample = m::GlossSample::fromGlossValue(10, geometry, ov::Spectrum());
    const auto reflectance = m::ReflectanceSample::fromReflectanceFactor(flatSpectrum(3, 0.5f), spot(45));
    const m::Sample* samples[] = {&*glossSample, &*reflectance};
    for (const m::Sample* sample : samples) {
        const auto clone = sample->clone();
        const m::Sample& copy = *clone;
        // typeid on a reference to a polymorphic object yields its dynamic type, so a clone sliced
        // to the base would fail here.
        EXPECT_EQ(typeid(copy), typeid(*sample));
        EXPECT_EQ(&clone->getGeometry(), &sample->getGeometry());
        EXPECT_NE(clone->getValue().data(), sample->getValue().data());
    }
}

TEST(SystemResponse, IsD65TimesYBarOnTheWavelengthsOfD65) {
    const ov::Spectrum d65 = ov::getCIEIlluminantSpectrum(ov::CIEIlluminant::D65);
    // The product is taken element by element, so the y curve must first be brought onto the
    // wavelengths of D65.
    const ov::Spectrum yBar = ov::resampled(ov::getCIEXYZ_1931()[1], d65.wavelengths);
    const ov::Spectrum response = m::getASTM_D523SystemResponse();
    EXPECT_EQ(response.wavelengths, d65.wavelengths);
    // A length mismatch has to stop the test, since the loop indexes both spectra with the same i.
    ASSERT_EQ(response.values.size(), d65.values.size());
    for (Eigen::Index i = 0; i < response.values.size(); ++i) EXPECT_EQ(response.values[i], yBar.values[i] * d65.values[i]);
}

}  // namespace
