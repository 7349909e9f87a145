/*
 * Checks that the double-precision Cook-Torrance model carries a diffuse and a specular spectrum
 * next to its scalar parameters, and that copying or assigning a model duplicates them. Each copy
 * is tested by changing its source afterwards. A size comparison then shows that the float model
 * has no such extra members.
 */
#include <gtest/gtest.h>

#include "processing/brdf/cook_torrance_brdf_model.h"

namespace KORVELT::brdf {
namespace {

using BackingModel = CookTorranceBrdfModelFSchlick<double, 1, 1>;

// A value change and a resize are both tried on the source, since shared storage could show up
// through either.
TEST(BackingModelSpectra, DefaultsAreEmptyAndCopiesOwnTheirSpectra) {
    const BackingModel fresh;
    EXPECT_EQ(fresh.diffuseSpectrum.wavelengths.size(), 0);
    EXPECT_TRUE(fresh.diffuseSpectrum.isEmpty());
    EXPECT_EQ(fresh.specularSpectrum.wavelengths.size(), 0);
    EXPECT_TRUE(fresh.specularSpectrum.isEmpty());
    EXPECT_EQ(fresh.spread, 1.0);
    EXPECT_EQ(fresh.F0, 1.0);

    BackingModel original;
    Eigen::VectorXf wavelengths(2), diffuse(2), specular(2);
    wavelengths << 400.0f, 700.0f;
    diffuse << 0.2f, 0.8f;
    specular << 0.04f, 0.05f;
    original.diffuseSpectrum = ov::Spectrum(wavelengths, diffuse);
    original.specularSpectrum = ov::Spectrum(wavelengths, specular);
    original.spread = 0.3;
    original.F0 = 0.04;

    BackingModel copy(original);
    original.diffuseSpectrum.values[0] = 9.0f;
    original.specularSpectrum.values.resize(0);
    EXPECT_EQ(copy.diffuseSpectrum.values[0], 0.2f);
    ASSERT_EQ(copy.specularSpectrum.values.size(), 2);
    EXPECT_EQ(copy.specularSpectrum.values[1], 0.05f);
    EXPECT_EQ(copy.spread, 0.3);
    EXPECT_EQ(copy.F0, 0.04);

    BackingModel assigned;
    assigned = copy;
    // Shrinking the source after the assignment shows that the assigned model holds its own
    // wavelengths.
    copy.diffuseSpectrum.wavelengths.resize(0);
    EXPECT_EQ(assigned.diffuseSpectrum.wavelengths.size(), 2);
    // Still the same model: the evaluation comes from the shared template.
    EXPECT_EQ(assigned.getNumSpecularLobeParameters(), 1);
}

// Any member added to the float alias would make it larger than the plain template instance it is
// compared with.
TEST(BackingModelSpectra, FloatModelsCarryNoSpectra) {
    EXPECT_EQ(sizeof(CookTorranceBrdfModelFSchlick<float, 1, 1>),
              sizeof(CookTorranceBrdfModel<float, 1, MicrofacetBeckmann<float>,
                                           NormalizedFresnelTerm<float, FresnelTermSchlick<float>, 1, 0, 0>,
                                           GeometryCookTorrance<float>, 1>));
}

}  // namespace
}  // namespace KORVELT::brdf
