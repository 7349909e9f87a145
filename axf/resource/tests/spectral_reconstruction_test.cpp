// Reconstruction matrices and reconstruction specs derived from canonical projections.
#include "axf/resource/spectral_reconstruction.h"

#include <gtest/gtest.h>

#include "axf/resource/reconstruction_matrices.h"
#include "libs/color/cie.h"
#include "libs/color/color_transform.h"
#include "libs/color/spectrum_resampler.h"

namespace axf::resource {
namespace spectral_reconstruction_test {

// Checks the numeric steps behind spectral reconstruction, from small matrices up to complete
// specs. A projection with one row per channel is inverted, directly or with training spectra,
// into basis spectra that should project back to unit channel values. Specs derived from canonical
// projections hold such a basis together with a map of direct transforms to other projections. The
// later tests cover the wavelength limit of the derivation, the replacement rules of that map and
// the file versions that can store it.
TEST(ReconstructionMatricesTest, PseudoInverseAndTrainingSets) {
    Eigen::MatrixXd m(2, 3);
    m << 1, 0, 0, 0, 2, 0;
    Eigen::MatrixXd inverse;
    // The return value is the ratio of the largest to the smallest singular value, here 2 / 1.
    EXPECT_DOUBLE_EQ(pseudoInverse(m, 1e-9, inverse), 2.0);
    EXPECT_TRUE((m * inverse).isApprox(Eigen::MatrixXd::Identity(2, 2)));
    Eigen::MatrixXd singular = Eigen::MatrixXd::Zero(2, 2);
    singular(0, 0) = 1;
    // The singular values are 1 and 0, so the ratio is not finite. The inverse is still filled in:
    // the direction below the tolerance becomes 0 instead of 1 / 0.
    EXPECT_FALSE(std::isfinite(pseudoInverse(singular, 1e-9, inverse)));
    EXPECT_EQ(inverse(1, 1), 0.0);

    const Eigen::VectorXf grid = ov::getRegularWavelengths(400.0f, 700.0f, ov::WavelengthInterval{10.0f});
    const Eigen::MatrixXd set4 = trainingSpectra(grid, 4);
    ASSERT_EQ(set4.rows(), 72);
    const Eigen::MatrixXd chart = trainingSpectra(grid, 1), lights = trainingSpectra(grid, 2);
    // Set 4 combines chart reflectances with lights, wavelength by wavelength. That needs all sets
    // to have one column per grid entry, 31 for 400 to 700 in steps of 10.
    EXPECT_TRUE(set4.row(0).isApprox(chart.row(0).cwiseProduct(lights.row(0))));
    EXPECT_EQ(trainingSpectra(grid, 5).rows(), 120);
    // An unknown set number gives a matrix without rows, not an error.
    EXPECT_EQ(trainingSpectra(grid, 9).rows(), 0);

    // Without training spectra and set 0: the transposed pseudo-inverse.
    Eigen::MatrixXd a = Eigen::MatrixXd::Random(3, grid.size()).cwiseAbs();
    Eigen::MatrixXd aInverse;
    pseudoInverse(a, 1e-9, aInverse);
    // The result has one row per channel, like `a` itself (3 x 31), while the pseudo-inverse is 31
    // x 3; hence the transpose.
    EXPECT_TRUE(reconstructionMatrix(grid, a, Eigen::MatrixXd(), 0).isApprox(aInverse.transpose()));
    // With a reconstruction from the chart, projecting the reconstructed unit values gives them back.
    const Eigen::MatrixXd r = reconstructionMatrix(grid, a, chart, 0);
    EXPECT_TRUE((a * r.transpose()).isApprox(Eigen::MatrixXd::Identity(3, 3), 1e-6));
}

TEST(SpectralReconstructionTest, DerivedBasisReproducesTheCanonicalValues) {
    const auto& derived = defaultDerivedReconstruction();
    // A second call must return the same shared object, not an equal new one.
    EXPECT_EQ(derived, defaultDerivedReconstruction());
    ASSERT_EQ(derived->basis.getSpectrumCount(), 3u);
    EXPECT_TRUE(derived->implicit);
    EXPECT_TRUE(derived->directTransforms.empty()) << "plain XYZ needs no direct transform";
    // Basis row c projected back onto the observer is close to unit channel c.
    const auto t = xyzEProjection()->makeSpectralTransform(derived->basis.wavelengths, 0);
    ASSERT_NE(t, nullptr);
    for (int c = 0; c < 3; ++c) {
        const Eigen::VectorXf row = derived->basis.values.row(c).transpose();
        float xyz[3] = {};
        // The whole spectrum is a single pixel: the input stride equals the wavelength count, so
        // exactly one XYZ triple is written.
        t->apply({row.data(), static_cast<std::size_t>(row.size()), row.data() + row.size()}, {xyz, 3});
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(xyz[k], c == k ? 1.0f : 0.0f, 0.05f) << c << " " << k;
    }

    // Under D65 a direct transform to XYZ appears.
    const auto d65 = CanonicalSpectralProjectionSpec::makeWithWhitePoint(
        CIEObserver(L"CIE1931_2Degree"), {}, TristimulusMethod(L"Default"), Illuminant(L"D65"),
        ov::MatrixT<float, 2, 1>(0.3127f, 0.3290f));
    const auto underD65 = SpectralReconstructionSpec::deriveFromProjection(d65, ov::SpectrumArray(), 1);
    EXPECT_EQ(underD65->basis.getSpectrumCount(), 3u);
    EXPECT_NE(underD65->findDirectTransform(defaultCanonicalProjection()), nullptr);
    // The spec's own projection gets no entry; only the differing default projection needs a
    // direct transform.
    EXPECT_EQ(underD65->findDirectTransform(d65), nullptr);
    std::wstring message;
    EXPECT_TRUE(underD65->isSupportedBy(AxFVersion(1, 6, 1), &message));
    EXPECT_TRUE(underD65->isEqual(*underD65));
    EXPECT_FALSE(underD65->isEqual(*defaultReconstruction()));
}

TEST(SpectralReconstructionTest, HugeWavelengthCountsGiveNoBasis) {
    // The correlation is n x n in the wavelength count of the file's response and examples.
    struct Case {
        std::size_t samples;
        std::size_t basisRows;
    };
    // 2048 wavelengths are the last accepted count. With 2049 a spec is still returned, but its
    // basis is empty, so callers have to check the row count.
    for (const Case c : {Case{2048, 3}, Case{2049, 0}}) {
        const Eigen::VectorXf grid = ov::getRegularWavelengths(300.0f, 1000.0f, ov::SampleCount{c.samples});
        ov::SpectrumArray response(grid, 3), examples(grid, 2);
        for (Eigen::Index k = 0; k < grid.size(); ++k) {
            // The periods 3, 5 and 7 keep the three rows linearly independent; k = 4 gives 2, 5,
            // 5.
            response.values.col(k) << 1.0f + k % 3, 1.0f + k % 5, 1.0f + k % 7;
            examples.values.col(k) << 0.5f, 0.25f + 0.5f * static_cast<float>(k) / grid.size();
        }
        const auto canonical = CanonicalSpectralProjectionSpec::makeFromResponse(response, {}, {});
        // Holds for both sizes, so an empty basis comes from the derivation and not from the
        // projection.
        ASSERT_EQ(canonical->weightedResponse.getSpectrumCount(), 3u);
        const auto spec = SpectralReconstructionSpec::deriveFromProjection(canonical, examples, 0);
        EXPECT_EQ(spec->basis.getSpectrumCount(), c.basisRows) << c.samples;
    }
}

TEST(SpectralReconstructionTest, CompatibilityAndDirectTransformCache) {
    SpectralReconstructionSpec spec(defaultDerivedReconstruction()->basis, false);
    EXPECT_TRUE(spec.isCompatibleWith(3));
    EXPECT_FALSE(spec.isCompatibleWith(4));
    const auto first = ov::MatrixColorTransform::makeFromTransformMatrix(ov::RowMajorMatrixXf::Constant(3, 3, 0.5f));
    const auto second = ov::MatrixColorTransform::makeFromTransformMatrix(ov::RowMajorMatrixXf::Constant(3, 3, 0.25f));
    // A null transform is ignored, even with the replace flag set.
    spec.addDirectTransform(defaultCanonicalProjection(), nullptr, true);
    EXPECT_TRUE(spec.directTransforms.empty());
    spec.addDirectTransform(defaultCanonicalProjection(), first, false);
    // A separately made but equal projection finds the existing entry, and without the replace
    // flag the first transform stays. With the flag, further down, the second takes its place.
    spec.addDirectTransform(CanonicalSpectralProjectionSpec::makeForObserver(0), second, false);
    EXPECT_EQ(spec.findDirectTransform(defaultCanonicalProjection()), first) << "an equivalent key is the same entry";
    spec.addDirectTransform(defaultCanonicalProjection(), second, true);
    EXPECT_EQ(spec.findDirectTransform(CanonicalSpectralProjectionSpec::makeForObserver(0)), second);
    // Rows are input channels, so this is a 4-to-3 transform. One such entry is enough for version
    // 1.7 to refuse the whole spec.
    const auto fourIn = ov::MatrixColorTransform::makeFromTransformMatrix(ov::RowMajorMatrixXf::Ones(4, 3));
    spec.addDirectTransform(CanonicalSpectralProjectionSpec::makeForObserver(1), fourIn, true);
    std::wstring message;
    EXPECT_FALSE(spec.isSupportedBy(AxFVersion(1, 7, 0), &message));
    EXPECT_EQ(message, L"AxF 1.7 does not support direct transform maps for non-trichromatic color spaces.");
}

}  // namespace spectral_reconstruction_test
}  // namespace axf::resource
