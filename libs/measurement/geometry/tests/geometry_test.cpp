/*
 * Pins down how the geometry classes name themselves, which spellings they answer to and when two
 * of them count as the same. The tests build geometries through the factories, or through a
 * constructor where a factory lacks a parameter, and compare them with hand-worked vectors, names
 * and exception texts. The sample normal is +z and a light at a positive angle leans towards +x,
 * so its mirror direction leans towards -x. The tests share no state, just small helpers for
 * angles, illuminations, apertures and vector comparison. Image tests depend on the argument
 * order: some calls take row and column, others x and y.
 */
#include "libs/measurement/geometry/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "libs/measurement/geometry/annular_image_geometry.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/diffuse_ortho_image_geometry.h"
#include "libs/measurement/geometry/gloss_geometry.h"
#include "libs/measurement/geometry/sample_source.h"
#include "libs/measurement/geometry/sphere_geometry.h"

namespace {

using namespace ov::measurement;
using geometry::DiscAperture;
using geometry::RectangularAperture;
using Vector3 = ov::MatrixT<double, 3, 1>;
using Convention = BidirectionalGeometry::ThetaAspecularConvention;

constexpr double kPi = 3.141592653589793;
double rad(double deg) { return deg / 180.0 * kPi; }

// A default-constructed StandardIllumination is unset, a state that some tests use as a case of
// its own, so the value goes in through assign afterwards.
StandardIllumination illum(StandardIlluminationBase::value_type v) {
    StandardIllumination i;
    i.assign(v);
    return i;
}

// Takes a radius in millimetres, so disc(7.5) has a diameter of 15 mm. The explicit shared_ptr to
// a const Aperture does the upcast first and leaves the return with a single conversion to
// AperturePtr.
SpotGeometry::AperturePtr disc(double radius, const std::wstring& name = L"") {
    return std::shared_ptr<const geometry::Aperture>(std::make_shared<DiscAperture>(radius, name));
}

// The tolerance is absolute and applies per component, which suits unit vectors: 1e-12 leaves room
// for rounding in sine and cosine but not for a wrong angle.
void expectVector(const Vector3& actual, const Vector3& expected, double tolerance = 1e-12) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// --- theta-aspecular names

TEST(ThetaAspecularNames, ParsedDirections) {
    struct Case {
        const wchar_t* name;
        Vector3 light, view;
    };
    // A positive aspecular angle turns the view from the mirror direction towards the light. With
    // the light at 45 the mirror is at -45, so 25 gives -45 + 25 = -20 and -15 gives -60. A
    // leading r swaps light and view. Azimuth 90 tilts the view out of the plane of incidence
    // instead: cos 25 times the mirror direction plus sin 25 along -y. The last entry shows that a
    // leading blank and one plus sign are accepted.
    const Case cases[] = {
        {L"45as25", {std::sin(rad(45)), 0.0, std::cos(rad(45))}, {-std::sin(rad(20)), 0.0, std::cos(rad(20))}},
        {L"45as-15", {std::sin(rad(45)), 0.0, std::cos(rad(45))}, {-std::sin(rad(60)), 0.0, std::cos(rad(60))}},
        {L"r45as25", {-std::sin(rad(20)), 0.0, std::cos(rad(20))}, {std::sin(rad(45)), 0.0, std::cos(rad(45))}},
        {L"45as25az90",
         {std::sin(rad(45)), 0.0, std::cos(rad(45))},
         {-std::sin(rad(45)) * std::cos(rad(25)), -std::sin(rad(25)), std::cos(rad(45)) * std::cos(rad(25))}},
        {L" +45as25", {std::sin(rad(45)), 0.0, std::cos(rad(45))}, {-std::sin(rad(20)), 0.0, std::cos(rad(20))}},
    };
    for (const auto& c : cases) {
        // Adds the spelling to failures reported inside expectVector, which otherwise know just
        // the component index.
        SCOPED_TRACE(testing::Message() << c.name);
        Vector3 light, view;
        ASSERT_TRUE(BidirectionalGeometry::convertThetaAspecularStringToCartesian(c.name, light, view));
        expectVector(light, c.light);
        expectVector(view, c.view);
    }
}

// The parser is case-sensitive and wants one number on both sides of a single "as". The outputs
// start as 9s and 7s, values that no unit vector has, so a parser that wrote the light before
// failing on the rest of the name would be caught.
TEST(ThetaAspecularNames, RejectedSpellingsLeaveOutputsUnchanged) {
    for (const wchar_t* name : {L"45AS25", L"R45as25", L"45as25as3", L"45 as25", L"as25", L"45as", L"45as25az1az2", L"++45as25"}) {
        Vector3 light(9.0, 9.0, 9.0), view(7.0, 7.0, 7.0);
        EXPECT_FALSE(BidirectionalGeometry::convertThetaAspecularStringToCartesian(name, light, view)) << name;
        expectVector(light, {9.0, 9.0, 9.0});
        expectVector(view, {7.0, 7.0, 7.0});
    }
}

// An "az" without a number after it does not fail the parse; the view comes out as if the suffix
// were absent. A number followed by a second "az", as in the rejected list above, does fail.
TEST(ThetaAspecularNames, MalformedAzimuthReadsAsNone) {
    Vector3 l1, v1, l2, v2;
    ASSERT_TRUE(BidirectionalGeometry::convertThetaAspecularStringToCartesian(L"45as25az", l1, v1));
    ASSERT_TRUE(BidirectionalGeometry::convertThetaAspecularStringToCartesian(L"45as25", l2, v2));
    expectVector(v1, v2);
}

// The empty name passed to the factory makes it print one from the directions. Azimuths 0 and 180
// lie in the plane of incidence, so the sign of the aspecular angle can express them and the
// suffix is dropped. For azimuth 0 the view is at -45 - 25 = -70, which prints as "45as-25";
// azimuth 180 leans towards the light and prints as plain "45as25".
TEST(ThetaAspecularNames, PrintedNamesOfFactoryGeometries) {
    struct Case {
        BidirectionalGeometry::ThetaAspecular ta;
        const wchar_t* name;
    };
    const Case cases[] = {
        {{45, 25, std::nullopt}, L"45as25"},
        {{45, -15, std::nullopt}, L"45as-15"},
        {{45, 25, 90.0}, L"45as25az90"},
        {{45, 25, 0.0}, L"45as-25"},  // azimuth 0 leans away from the light: no azimuth, aspecular -25
        {{45, 25, 180.0}, L"45as25"},
    };
    for (const auto& c : cases) {
        const auto g = BidirectionalSpotGeometry::fromThetaAspecularCoordinates(c.ta, disc(3.0), L"", illum(StandardIlluminationBase::M0_Incandescent));
        EXPECT_EQ(g->getName(), c.name);
    }
}

TEST(ThetaAspecularNames, Conventions) {
    // Light along the normal is its own mirror direction, so the view lies 30 degrees from it
    // under both conventions and just the sign depends on the choice: +30 with SignedTheta, -30
    // with AbsoluteTheta. Code that mixes the conventions would put the view on the wrong side.
    const Vector3 normal(0.0, 0.0, 1.0), view30(std::sin(rad(30)), 0.0, std::cos(rad(30)));
    auto s = BidirectionalGeometry::convertCartesianToThetaAspecular(normal, view30, Convention::SignedTheta);
    EXPECT_NEAR(s.theta, 0.0, 1e-12);
    EXPECT_NEAR(s.aspecular, 30.0, 1e-9);
    auto a = BidirectionalGeometry::convertCartesianToThetaAspecular(normal, view30, Convention::AbsoluteTheta);
    EXPECT_EQ(a.theta, 0.0);
    EXPECT_NEAR(a.aspecular, -30.0, 1e-9);
    EXPECT_FALSE(a.azimuth);

    // With the light on the -x side, SignedTheta keeps the side in the angle (-45) and
    // AbsoluteTheta reports 45. The view is the exact mirror direction, hence an aspecular angle
    // of 0.
    const Vector3 light(-std::sin(rad(45)), 0.0, std::cos(rad(45))), specular(std::sin(rad(45)), 0.0, std::cos(rad(45)));
    s = BidirectionalGeometry::convertCartesianToThetaAspecular(light, specular, Convention::SignedTheta);
    a = BidirectionalGeometry::convertCartesianToThetaAspecular(light, specular, Convention::AbsoluteTheta);
    EXPECT_NEAR(s.theta, -45.0, 1e-9);
    EXPECT_NEAR(a.theta, 45.0, 1e-9);
    EXPECT_NEAR(s.aspecular, 0.0, 1e-9);
}

TEST(BidirectionalGeometry, PolarCoordinatesAndTheirString) {
    // The light is the first argument here and the view the second, but the polar form puts the
    // view first: the view along +x gives p[0] = 90 degrees in radians, and the light's two zeros
    // follow.
    const auto g = BidirectionalSpotGeometry::fromCartesianCoordinates({0, 0, 1}, {1, 0, 0}, disc(3.0), L"", {});
    const auto p = g->getPolarCoordinates();
    EXPECT_DOUBLE_EQ(p[0], kPi / 2);
    EXPECT_EQ(p[1], 0.0);
    EXPECT_EQ(g->getPolarCoordinateString(), L"1.570796, 0.000000, 0.000000, 0.000000");
    Vector3 light, view;
    // Empty fields between commas are skipped, so this string still yields four numbers: 1.570796,
    // 0, 0, 0. Six printed decimals limit the precision, hence the tolerance of 1e-6. Three
    // numbers are too few and are refused.
    ASSERT_TRUE(BidirectionalGeometry::convertPolarCoordinateStringToCartesian(L",,1.570796, 0,,0, 0,", light, view));
    EXPECT_NEAR(view[0], 1.0, 1e-6);
    EXPECT_FALSE(BidirectionalGeometry::convertPolarCoordinateStringToCartesian(L"1, 2, 3", light, view));

    // The factory takes degrees, again with the view first, while the generated name prints
    // radians: the light's 45 appears as 0.785398 in third place.
    const auto polar = BidirectionalSpotGeometry::fromPolarCoordinates(0, 0, 45, 0, disc(3.0), L"", {});
    expectVector(polar->getLightDirection(), {std::sin(rad(45)), 0.0, std::cos(rad(45))});
    EXPECT_EQ(polar->getName(), L"0.000000, 0.000000, 0.785398, 0.000000");
}

TEST(BidirectionalGeometry, RecognitionToleranceIsOneTenthDegree) {
    // The name contradicts the directions on purpose: they are those of "45as25", while "r45as25"
    // describes the swapped pair. That separates the two ways of being known. "45.05as25" puts
    // light and view 0.05 degrees off and passes; "45.2as25" puts them 0.2 off and fails. The
    // trailing blank breaks the name match, and read as directions the string would be the swapped
    // pair.
    const auto g = BidirectionalSpotGeometry::fromThetaAspecularCoordinates({45, 25, std::nullopt}, disc(3.0), L"r45as25", {});
    EXPECT_TRUE(g->isKnownBy(L"45as25"));    // by its directions
    EXPECT_TRUE(g->isKnownBy(L"R45AS25"));   // by its name, ignoring case
    EXPECT_TRUE(g->isKnownBy(L"45.05as25"));
    EXPECT_FALSE(g->isKnownBy(L"45.2as25"));
    EXPECT_FALSE(g->isKnownBy(L"r45as25 "));
}

TEST(BidirectionalGeometry, TransmissionAndParallelTests) {
    // The test looks at the angle between light and view, not at the side of the sample. For gloss
    // at 60 the product is -0.75 + 0.25 = -0.5; at 45 the two terms cancel to about 0, which does
    // not count as transmission.
    const auto at60 = GlossGeometry::fromGlossAngle(60, disc(2.0), L"", {});
    EXPECT_TRUE(at60->isForTransmission());  // L.V = -0.5, even for this reflection geometry
    const auto at45 = GlossGeometry::fromGlossAngle(45, disc(2.0), L"", {});
    EXPECT_FALSE(at45->isForTransmission());
    EXPECT_TRUE(at45->isCoplanar());
    // Light from below and view from above are opposite vectors on one line, and that counts as
    // parallel.
    const auto direct = BidirectionalSpotGeometry::fromCartesianCoordinates({0, 0, -1}, {0, 0, 1}, disc(2.0), L"", {});
    EXPECT_TRUE(direct->isParallel());
}

TEST(BidirectionalGeometry, SamenessAndSimilarity) {
    const auto m0 = illum(StandardIlluminationBase::M0_Incandescent);
    // b differs from a in name alone and stays the same geometry; c shares the name of a but has a
    // larger aperture and does not.
    const auto a = BidirectionalSpotGeometry::fromThetaAspecularCoordinates({45, 25, std::nullopt}, disc(3.0), L"a", m0);
    const auto b = BidirectionalSpotGeometry::fromThetaAspecularCoordinates({45, 25, std::nullopt}, disc(3.0), L"b", m0);
    const auto c = BidirectionalSpotGeometry::fromThetaAspecularCoordinates({45, 25, std::nullopt}, disc(4.0), L"a", m0);
    EXPECT_TRUE(a->isSameGeometry(*b));
    EXPECT_FALSE(a->isSameGeometry(*c));

    // Light at 45 degrees from the normal and at the given azimuth, with the view in its mirror
    // direction: negating x and y turns it half a circle about the normal. Changing the azimuth
    // therefore rotates the whole arrangement and keeps the angles between its directions.
    auto image = [&](double azimuth, std::size_t width) {
        const Vector3 light(std::sin(rad(45)) * std::cos(rad(azimuth)), std::sin(rad(45)) * std::sin(rad(azimuth)), std::cos(rad(45)));
        const Vector3 view(-light[0], -light[1], light[2]);
        return BidirectionalImageGeometry::fromCartesianCoordinates({width, 3}, {10, 8}, light, view, L"img", m0);
    };
    // Turning the arrangement by 30 degrees about the normal keeps it similar but not the same.
    // The spot and image comparison is asked from both sides, because isSameGeometry is virtual
    // and the left operand's class decides.
    const auto i0 = image(0, 4), i30 = image(30, 4);
    EXPECT_TRUE(i0->isSimilarImageGeometry(*i30));
    EXPECT_FALSE(i0->isSameGeometry(*i30));
    EXPECT_TRUE(i0->isSameGeometry(*image(0, 4)));
    EXPECT_FALSE(i0->isSameGeometry(*a));
    EXPECT_FALSE(a->isSameGeometry(*i0));

    // The arguments are x and y, in the order the aperture name prints them. The single-pixel
    // geometry keeps the name of the image, so its aperture is what identifies the pixel.
    const auto pixel = i0->getSinglePixelGeometry(2, 1);
    EXPECT_EQ(pixel->getName(), L"img");
    EXPECT_EQ(pixel->getAperture()->getName(), L"Pixel 2, 1");
}

// --- base name test and illumination

TEST(GeometryBase, NameAndIlluminationSameness) {
    const auto m1 = illum(StandardIlluminationBase::M1_Daylight), m2 = illum(StandardIlluminationBase::M2_UVExcluded);
    const auto a = SphereGeometry::createForReflectance(8, disc(7.5), 10, m1);
    // The qualified Geometry:: calls bypass the overrides of SphereGeometry and test the base
    // rules alone: names match without regard to case but with blanks counted, and sameness takes
    // the illumination into account.
    EXPECT_TRUE(a->Geometry::isKnownBy(L"D/8/SPEX"));
    EXPECT_FALSE(a->Geometry::isKnownBy(L"d/8/spex "));
    EXPECT_TRUE(a->Geometry::isSameGeometry(*SphereGeometry::createForReflectance(8, disc(7.5), 10, m1)));
    EXPECT_FALSE(a->Geometry::isSameGeometry(*SphereGeometry::createForReflectance(8, disc(7.5), 10, m2)));
    // Two unset illuminations count as equal, while an unset one does not match a set one.
    const auto unset = SphereGeometry::createForReflectance(8, disc(7.5), 10, StandardIllumination());
    EXPECT_TRUE(unset->hasSameIllumination(*SphereGeometry::createForReflectance(8, disc(7.5), 10, StandardIllumination())));
    EXPECT_FALSE(unset->hasSameIllumination(*a));
}

TEST(GeometryBase, SpectralIlluminationsCompareAtScale) {
    auto withSpectrum = [](std::initializer_list<float> wavelengths, std::initializer_list<float> values) {
        // The vectors get their full size here because std::copy writes through a raw pointer and
        // cannot make them grow.
        Eigen::VectorXf w(static_cast<Eigen::Index>(wavelengths.size())), v(static_cast<Eigen::Index>(values.size()));
        std::copy(wavelengths.begin(), wavelengths.end(), w.data());
        std::copy(values.begin(), values.end(), v.data());
        return SphereGeometry::createForReflectance(8, disc(7.5), 0, ov::Spectrum(w, v));
    };
    // Two of the probes shift one number by about 0.01. At wavelength 400 that is 1 part in 40000
    // and is accepted; at value 0.5 it is 1 part in 50 and is refused, so one absolute limit for
    // both could not pass. A different number of samples, or an unset illumination against a
    // spectrum, also compares as different.
    const auto base = withSpectrum({400.0f, 410.0f}, {0.5f, 0.25f});
    EXPECT_TRUE(base->hasSameIllumination(*withSpectrum({400.01f, 410.0f}, {0.5f, 0.25f})));
    EXPECT_FALSE(base->hasSameIllumination(*withSpectrum({400.0f, 410.0f}, {0.51f, 0.25f})));
    EXPECT_FALSE(base->hasSameIllumination(*withSpectrum({400.0f}, {0.5f})));
    EXPECT_FALSE(base->hasSameIllumination(*SphereGeometry::createForReflectance(8, disc(7.5), 0, StandardIllumination())));
}

// --- annular geometries

TEST(AnnularGeometry, NamesAndRecognition) {
    const auto g = AnnularSpotGeometry::fromAngles(45, 0, disc(2.0), L"", {});
    EXPECT_EQ(g->getName(), L"45\u00B0/0\u00B0");
    EXPECT_TRUE(g->isRotationalSymmetric());
    // Empty parts between slashes are skipped, so "//45//0//" still holds two angles. One angle,
    // three angles or a part without digits is refused. Recognition allows 0.05 degrees but not
    // 0.2, and text after a number is ignored, as in "45deg/0x".
    for (const wchar_t* name : {L"45\u00B0/0\u00B0", L"45/0", L"45.05/0", L" 45/ 0", L"//45//0//"}) EXPECT_TRUE(g->isKnownBy(name)) << name;
    for (const wchar_t* name : {L"45.2/0", L"45", L"45/0/0", L"+/0"}) EXPECT_FALSE(g->isKnownBy(name)) << name;
    EXPECT_EQ(AnnularGeometry::convertStringToAngles(L"45deg/0x"), std::make_pair(45.0, 0.0));

    // The ring of light is symmetric about the normal, but a view 8 degrees off it picks out one
    // azimuth, which ends the rotational symmetry.
    const auto at8 = AnnularSpotGeometry::fromAngles(45, 8, disc(2.0), L"", {});
    EXPECT_EQ(at8->getName(), L"45\u00B0/8\u00B0");
    EXPECT_FALSE(at8->isRotationalSymmetric());
    expectVector(at8->getViewDirection(), {std::sin(rad(8)), 0.0, std::cos(rad(8))});

    // The preset has a name that does not follow the two-angle pattern, yet it also answers to the
    // angle spelling. Sameness goes by the angles and the aperture, so it equals the geometry
    // named by its angles; a gloss geometry at 45 remains a different kind.
    const auto g45 = AnnularSpotGeometry::get45_0(disc(2.0), {});
    EXPECT_EQ(g45->getName(), L"45_0");
    EXPECT_TRUE(g45->isKnownBy(L"45_0") && g45->isKnownBy(L"45_0") && g45->isKnownBy(L"45\u00B0/0\u00B0"));
    EXPECT_TRUE(g45->isSameGeometry(*g));
    EXPECT_FALSE(g45->isSameGeometry(*GlossGeometry::fromGlossAngle(45, disc(2.0), L"", {})));
}

TEST(AnnularGeometry, ViewsAtOtherAzimuthsDiffer) {
    // The constructor is used because fromAngles has no parameter for the azimuth of the view.
    // Both views are 10 degrees off the normal, at azimuths 0 and 90. The symmetric ring would
    // make them equivalent up to a rotation, but hasSameDirections compares the actual directions.
    const auto a = std::make_shared<AnnularSpotGeometry>(std::make_shared<const geometry::IdealAnnularIllumination>(45),
                                                         std::make_shared<const geometry::SingleDirection>(10, 0), disc(2.0), L"", Illumination());
    const auto b = std::make_shared<AnnularSpotGeometry>(std::make_shared<const geometry::IdealAnnularIllumination>(45),
                                                         std::make_shared<const geometry::SingleDirection>(10, 90), disc(2.0), L"", Illumination());
    EXPECT_FALSE(a->hasSameDirections(*b));
    const auto image = AnnularImageGeometry::fromAngles({4, 3}, {10, 8}, 45, 0, L"", {});
    const auto pixel = image->getSinglePixelGeometry(0, 0);
    EXPECT_EQ(pixel->getName(), image->getName());
    EXPECT_EQ(pixel->getAperture()->getName(), L"Pixel 0, 0");
}

// --- sphere geometries

TEST(SphereGeometry, FactoriesAndNames) {
    const auto spex = SphereGeometry::createForReflectance(8, disc(7.5), 10, {});
    EXPECT_EQ(spex->getName(), L"d/8/spex");
    EXPECT_TRUE(spex->isSpecularExcluded());
    // The apex angle is kept as the cosine of half the angle, so it returns through an inverse
    // cosine and needs a tolerance.
    EXPECT_NEAR(spex->getSpecularExcludedConeApexAngle(), 10.0, 1e-9);
    // The trap sits where the view would see a mirror reflection: the view at +8 degrees puts the
    // axis of the cone at -8.
    expectVector(spex->getDiffuseEmitter()->getExcludedDirectionCone().getCentralDirection(), {-std::sin(rad(8)), 0.0, std::cos(rad(8))});
    // Zero and negative apex angles both mean that nothing is excluded, and the getter then
    // reports exactly 0 instead of the negative input.
    for (double apex : {0.0, -5.0}) {
        const auto spin = SphereGeometry::createForReflectance(8, disc(7.5), apex, {});
        EXPECT_EQ(spin->getName(), L"d/8/spin");
        EXPECT_TRUE(spin->isSpecularIncluded());
        EXPECT_EQ(spin->getSpecularExcludedConeApexAngle(), 0.0);
    }
    const auto t0 = SphereGeometry::createForTransmission(0, disc(7.5), {});
    EXPECT_EQ(t0->getName(), L"transl/0");
    EXPECT_TRUE(t0->isForTransmission());
    EXPECT_FALSE(t0->isSpecularExcluded());
    // The specular suffix is added to a caller's own name in reflection too; a transmission name
    // stays as given.
    EXPECT_EQ(SphereGeometry::createForReflectance({0, 0, 1}, disc(7.5), L"mine", 10, {})->getName(), L"mine/spex");
    EXPECT_EQ(SphereGeometry::createForTransmission({0, 0, 1}, disc(7.5), L"mine", {})->getName(), L"mine");
}

TEST(SphereGeometry, KnownNamesAndSameness) {
    const auto spex = SphereGeometry::createForReflectance(8, disc(7.5), 10, {});
    // The name without its suffix is accepted for the excluded and the included variant alike, so
    // "d/8" does not tell the two apart. Removing just the last slash or the angle as well is not
    // enough.
    for (const wchar_t* name : {L"d/8", L"D/8", L"d/8/spex", L"D/8/SPEX"}) EXPECT_TRUE(spex->isKnownBy(name)) << name;
    for (const wchar_t* name : {L"d/8/", L"d"}) EXPECT_FALSE(spex->isKnownBy(name)) << name;
    EXPECT_TRUE(SphereGeometry::createForReflectance(8, disc(7.5), 0, {})->isKnownBy(L"d/8"));
    // Neither the name nor the size of the cone matters here: 20 degrees against 10 is still the
    // same geometry. Whether a cone exists does matter, and so does a view angle 0.1 degrees away.
    EXPECT_TRUE(spex->isSameGeometry(*SphereGeometry::createForReflectance({std::sin(rad(8)), 0, std::cos(rad(8))}, disc(7.5), L"x", 20, {})));
    EXPECT_FALSE(spex->isSameGeometry(*SphereGeometry::createForReflectance(8, disc(7.5), 0, {})));
    EXPECT_FALSE(spex->isSameGeometry(*SphereGeometry::createForReflectance(8.1, disc(7.5), 10, {})));
}

// --- gloss geometries

TEST(GlossGeometry, AngleNamesAndRecognition) {
    const auto g = GlossGeometry::fromGlossAngle(60, disc(2.0), L"", {});
    EXPECT_EQ(g->getName(), L"60\u00B0");
    EXPECT_NEAR(g->getGlossAngle(), 60.0, 1e-9);
    expectVector(g->getViewDirection(), {-std::sin(rad(60)), 0.0, std::cos(rad(60))});
    EXPECT_EQ(g->getStandard().wstring(), L"ASTM_D523_Gloss");
    EXPECT_EQ(GlossGeometry::fromGlossAngle(60, disc(2.0), L"named", {})->getName(), L"named");
    // The text is read as a number, so exponents and trailing symbols pass, and the sign is
    // dropped: "-60" means 60. A second sign or a text without digits is refused.
    for (const wchar_t* name : {L"60", L" 60", L"+60", L"60.0", L"6e1", L"60\u00B0", L"-60"}) EXPECT_TRUE(g->isKnownBy(name)) << name;
    for (const wchar_t* name : {L"++60", L"+-60", L"+", L"gloss"}) EXPECT_FALSE(g->isKnownBy(name)) << name;
    // hasGlossAngle is much stricter than name recognition elsewhere: a deviation of 0.00005
    // degrees passes and 0.001 fails.
    EXPECT_TRUE(GlossGeometry::fromGlossAngle(60 + 5e-5, disc(2.0), L"", {})->hasGlossAngle(60));
    EXPECT_FALSE(GlossGeometry::fromGlossAngle(60 + 1e-3, disc(2.0), L"", {})->hasGlossAngle(60));
    EXPECT_TRUE(g->hasSpecularPickup(g->getViewDirection()));
    // This vector is the view direction negated. The pickup test accepts both senses of the line,
    // but not a direction 0.2 degrees away from it.
    EXPECT_TRUE(g->hasSpecularPickup(Vector3(std::sin(rad(60)), 0.0, -std::cos(rad(60)))));
    EXPECT_FALSE(g->hasSpecularPickup({-std::sin(rad(60.2)), 0.0, std::cos(rad(60.2))}));
    EXPECT_TRUE(g->isSameGeometry(*GlossGeometry::fromGlossAngle(60, disc(2.0), L"other", {})));
    EXPECT_FALSE(g->isSameGeometry(*GlossGeometry::fromGlossAngle(60, disc(4.0), L"", {})));
}

// --- image geometries

TEST(ImageGeometry, PixelAperturesAndResolution) {
    // Sizes are given as width and height, so 400 is the number of columns and 320 the number of
    // rows. Over 10 by 8 mm both axes come to 40 pixels per millimetre.
    const auto g = DiffuseOrthoImageGeometry::fromCartesianCoordinates({400, 320}, {10, 8}, {0, 0, 1}, L"diffuse", {});
    EXPECT_EQ(g->getRows(), 320u);
    EXPECT_EQ(g->getColumns(), 400u);
    EXPECT_EQ(g->getAperture()->getName(), L"10.0 x 8.0 mm");
    EXPECT_FALSE(g->getDiffuseEmitter()->hasExcludedDirections());
    EXPECT_DOUBLE_EQ(g->getPixelPerMM()[0], 40.0);
    EXPECT_DOUBLE_EQ(g->getPixelPerMM()[1], 40.0);

    // getAperture takes row, then column. Row 0 is the top and y points up, so the first centre
    // lies half a pixel inside the top left corner: half of 1/40 mm is 0.0125 mm, giving (-4.9875,
    // 3.9875). The last pixel mirrors it at (4.9875, -3.9875).
    auto first = std::dynamic_pointer_cast<const RectangularAperture>(g->getAperture(0, 0).get());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getName(), L"Pixel 0, 0");
    EXPECT_DOUBLE_EQ(first->getWidthMM(), 1.0 / 40.0);
    EXPECT_NEAR(first->getCenterMM().x, -5 + 1.0 / 80, 1e-12);
    EXPECT_NEAR(first->getCenterMM().y, 4 - 1.0 / 80, 1e-12);
    auto last = std::dynamic_pointer_cast<const RectangularAperture>(g->getAperture(319, 399).get());
    EXPECT_NEAR(last->getCenterMM().x, 5 - 1.0 / 80, 1e-12);
    EXPECT_NEAR(last->getCenterMM().y, -4 + 1.0 / 80, 1e-12);

    // The message prints x before y, the reverse of the argument order: row 320, column 0 reads as
    // (0, 320).
    try {
        g->getAperture(320, 0);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "pixel coordinate (0, 320) out of range");
    }
    EXPECT_THROW(g->getAperture(0, 400), std::out_of_range);

    // Here x comes before y, unlike in getAperture. (399, 0) is the top right pixel, while (0,
    // 399) asks for row 399 of 320 and throws.
    const auto pixel = g->getSinglePixelGeometry(399, 0);
    EXPECT_TRUE(std::dynamic_pointer_cast<const SphereGeometry>(pixel.get()));
    EXPECT_EQ(pixel->getName(), L"diffuse");
    EXPECT_EQ(pixel->getAperture()->getName(), L"Pixel 399, 0");
    EXPECT_THROW(g->getSinglePixelGeometry(0, 399), std::out_of_range);
}

TEST(ImageGeometry, Cropping) {
    const auto g = BidirectionalImageGeometry::fromCartesianCoordinates({400, 320}, {10, 8}, {0, 0, 1}, {0, 0, 1}, L"img", {});
    // Cropping to the same extent returns the very same object, which the raw pointers show. A
    // separate target with equal values but another name has the same effect.
    EXPECT_EQ(g->croppedTo(*g).get().get(), g.get().get());
    const auto same = BidirectionalImageGeometry::fromCartesianCoordinates({400, 320}, {10, 8}, {0, 0, 1}, {0, 0, 1}, L"other", {});
    EXPECT_EQ(g->croppedTo(*same).get().get(), g.get().get());

    // Uses the constructor because the target needs an aperture with its own centre, in
    // millimetres relative to the centre of the full image.
    auto target = [](std::size_t w, std::size_t h, double wMM, double hMM, double cx, double cy) {
        return std::make_shared<BidirectionalImageGeometry>(
            ov::SizeT<std::size_t>(w, h), std::make_shared<const RectangularAperture>(ov::SizeT<double>(wMM, hMM), ov::PointT<double>(cx, cy), L""),
            std::make_shared<const geometry::SingleDirection>(Vector3(0, 0, 1)), std::make_shared<const geometry::SingleDirection>(Vector3(0, 0, 1)),
            L"t", Illumination());
    };
    // 2 by 1 mm around (4, 3.5) spans x from 3 to 5 and y from 3 to 4, ending exactly on the edges
    // of the 10 by 8 mm image, which is allowed. 80 pixels over 2 mm keep the 40 per millimetre.
    const auto inner = g->croppedTo(*target(80, 40, 2, 1, 4, 3.5));  // ends on the right and top edges
    EXPECT_EQ(inner->getName(), L"img");
    EXPECT_EQ(inner->getWidthPixel(), 80u);
    EXPECT_DOUBLE_EQ(inner->getWidthMM(), 2.0);
    EXPECT_TRUE(std::dynamic_pointer_cast<const BidirectionalImageGeometry>(inner.get()));
    EXPECT_THROW(g->croppedTo(*target(40, 40, 1, 1, 5.5, 0)), std::runtime_error);  // starts on the right edge
    // Pixel densities may differ slightly: 40.0005 per millimetre is accepted against 40, and
    // 40.002 is refused. The 82 pixels over 2 mm below make 41 and give the resolution error.
    EXPECT_NO_THROW(g->croppedTo(*target(80, 80, 80 / (40 + 5e-4), 2, 0, 0)));
    EXPECT_THROW(g->croppedTo(*target(80, 80, 80 / (40 + 2e-3), 2, 0, 0)), std::runtime_error);
    try {
        g->croppedTo(*target(82, 80, 2, 2, 0, 0));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cropping with resolution change not implemented");
    }
    // Refused even when the target is the geometry itself and nothing would need scaling.
    EXPECT_THROW(g->croppedAndScaledTo(*g), std::runtime_error);
    // The target is centred at (3, 3), so the comparison covers the pixel counts and the size in
    // millimetres but not the position.
    EXPECT_TRUE(g->hasSameImageDimensions(*target(400, 320, 10, 8, 3, 3)));
}

TEST(ImageGeometry, DiffuseOrthoSameness) {
    const auto a = DiffuseOrthoImageGeometry::fromCartesianCoordinates({400, 320}, {10, 8}, {0, 0, 1}, L"", {});
    // Half the pixel count over the same 10 by 8 mm: similar, but not the same. The view tilted by
    // 0.1 degrees fails both comparisons, since similarity does not forgive a changed viewing
    // angle.
    const auto b = DiffuseOrthoImageGeometry::fromCartesianCoordinates({200, 160}, {10, 8}, {0, 0, 1}, L"", {});
    const auto tilted = DiffuseOrthoImageGeometry::fromCartesianCoordinates({400, 320}, {10, 8}, {std::sin(rad(0.1)), 0, std::cos(rad(0.1))}, L"", {});
    EXPECT_TRUE(a->isSimilarImageGeometry(*b));
    EXPECT_FALSE(a->isSameGeometry(*b));
    EXPECT_FALSE(a->isSimilarImageGeometry(*tilted));
    EXPECT_FALSE(a->isSameGeometry(*tilted));
}

}  // namespace
