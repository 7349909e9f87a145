/*
 * Tests the transform that resamples spectra from one wavelength grid to another and can then
 * apply a matrix, the post-transform. Pixels are whole spectra, so channel counts equal grid
 * sizes, and the post-transform must accept as many channels as the target grid has wavelengths.
 * Later matrices are merged into the post-transform, and two resamplings collapse into one when
 * the first has no post-transform and the middle grids agree. Results that need no resampling come
 * back as plain matrix or identity transforms, so the tests look at the concrete class as well as
 * the numbers.
 */
#include "libs/color/spectral_resample_color_transform.h"

#include "libs/color/cie.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ov::ColorTransform;
using ov::SpectralResampleColorTransform;
using ov::WavelengthInterval;

// Both ends belong to the grid: 400 to 700 in steps of 10 gives 300 / 10 + 1 = 31 wavelengths, in
// steps of 5 it gives 61.
Eigen::VectorXf grid(float first, float last, float step) {
    return ov::getRegularWavelengths(first, last, WavelengthInterval{step});
}

std::shared_ptr<const ov::MatrixColorTransform> generic(Eigen::Index rows, Eigen::Index cols) {
    // The seed comes from the shape, so equal shapes give equal matrices wherever they are made:
    // 61x3 uses 6103, 61x61 uses 6161.
    std::srand(static_cast<unsigned>(rows * 100 + cols));
    return std::make_shared<ov::GenericMatrixColorTransform>(ov::RowMajorMatrixXf::Random(rows, cols));
}

std::shared_ptr<const ov::MatrixColorTransform> trichromatic() {
    ov::MatrixT<float, 3, 3> t = ov::MatrixT<float, 3, 3>::identity();
    // The off-diagonal entries keep this from being an identity, which would be dropped and leave
    // nothing to test.
    t(0, 1) = 0.5f;
    t(2, 0) = -0.25f;
    return std::make_shared<ov::TrichromaticColorTransform>(t);
}

TEST(SpectralResampleTransform, SpectralToSpectral) {
    const Eigen::VectorXf p = grid(400, 700, 10);
    // The second argument is a copy, so the grids have to be recognised as equal by their values,
    // not by address.
    EXPECT_TRUE(ColorTransform::makeSpectralToSpectral(p, Eigen::VectorXf(p))->isIdentityTransform());
    const auto t = ColorTransform::makeSpectralToSpectral(p, grid(400, 700, 5));
    ASSERT_NE(std::dynamic_pointer_cast<const SpectralResampleColorTransform>(t), nullptr);
    EXPECT_EQ(t->getInputChannelCount(), 31u);
    EXPECT_EQ(t->getOutputChannelCount(), 61u);

    std::vector<float> in(31 * 2), out(61 * 2);
    try {
        // A stride of 30 divides the 60 floats evenly into two pixels, so only the comparison with
        // the 31 input channels can reject it.
        t->apply({in.data(), 30, in.data() + 60}, {out.data(), 61});
        ADD_FAILURE() << "input stride 30 accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Stride of given range is too small");
    }
    EXPECT_THROW(t->apply({in.data(), 31, in.data() + 62}, {out.data(), 60}), std::runtime_error);

    // Resampling a constant keeps it (the spline through equal values is flat).
    std::fill(in.begin(), in.end(), 0.5f);
    ASSERT_TRUE(ColorTransform::apply(t, {in.data(), 31, in.data() + 62}, {out.data(), 61, out.data() + 122}));
    for (float v : out) EXPECT_FLOAT_EQ(v, 0.5f);
}

TEST(SpectralResampleTransform, PostTransformAndInverse) {
    const Eigen::VectorXf p = grid(400, 700, 10);
    const Eigen::VectorXf q = grid(400, 700, 5);
    try {
        // The post-transform takes 3 channels but the resampled spectrum has 61, so construction
        // must fail; otherwise the error would surface only when pixels are applied.
        SpectralResampleColorTransform bad(p, q, trichromatic());
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid post-transform");
    }
    // An identity of the wrong size is rejected too: the size counts even for a post-transform
    // that would be dropped.
    EXPECT_THROW(SpectralResampleColorTransform(p, q, std::make_shared<ov::IdentityColorTransform>(60)),
                 std::runtime_error);
    // An identity post-transform is not kept.
    EXPECT_EQ(SpectralResampleColorTransform(p, q, std::make_shared<ov::IdentityColorTransform>(61)).getPostTransform(),
              nullptr);

    const std::shared_ptr<const ColorTransform> plain = std::make_shared<SpectralResampleColorTransform>(p, q, nullptr);
    // The inverse is a resampling with the two grids swapped. It returns to the old grid but need
    // not restore each value.
    const auto inverse = std::dynamic_pointer_cast<const SpectralResampleColorTransform>(plain->getInverse(plain));
    ASSERT_NE(inverse, nullptr);
    EXPECT_EQ(inverse->getResampler().getSourceWavelengths(), q);
    EXPECT_EQ(inverse->getResampler().getTargetWavelengths(), p);
    const std::shared_ptr<const ColorTransform> withPost =
        std::make_shared<SpectralResampleColorTransform>(p, q, generic(61, 3));
    // With a 61 to 3 matrix behind the resampling the spectrum cannot be recovered, so there is no
    // inverse.
    EXPECT_EQ(withPost->getInverse(withPost), nullptr);
}

TEST(SpectralResampleTransform, BothApplyPathsMatchTheSteps) {
    const Eigen::VectorXf p = grid(400, 700, 10);
    const Eigen::VectorXf q = grid(400, 700, 5);
    const auto to3 = generic(61, 3);
    const auto square = generic(61, 61);
    std::vector<float> in(31 * 2);
    // The first spectrum rises from 0 to 0.3 and the second from 0.3 to 0.6. Different pixels
    // reveal a loop that reuses the first one or steps by the wrong stride.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.01f * static_cast<float>(i % 31) + (i < 31 ? 0.0f : 0.3f);
    const ov::SpectrumResampler resampler(p, q);
    // One post-transform shrinks 61 channels to 3, the other keeps 61, so the output pixel is once
    // smaller and once as large as the resampled spectrum between the two steps.
    for (const auto& post : {to3, square}) {
        const auto t = std::make_shared<SpectralResampleColorTransform>(p, q, post);
        const std::size_t c = post->getOutputChannelCount();
        // Pixels stay 61 floats apart in both cases; with 3 output channels only the first 3 of
        // each pixel are compared.
        std::vector<float> out(2 * 61, 0.0f);
        ASSERT_TRUE(ColorTransform::apply(t, {in.data(), 31, in.data() + 62}, {out.data(), 61, out.data() + 122}));
        for (int k = 0; k < 2; ++k) {
            Eigen::VectorXf spectral = resampler.resample(Eigen::Map<const Eigen::VectorXf>(in.data() + 31 * k, 31));
            // The reference runs the two steps by hand: resample, then multiply as a row vector,
            // which needs one matrix row per resampled wavelength.
            const Eigen::RowVectorXf expected = spectral.transpose() * post->getTransformMatrix();
            for (std::size_t j = 0; j < c; ++j)
                EXPECT_NEAR(out[static_cast<std::size_t>(61 * k) + j], expected[static_cast<Eigen::Index>(j)], 1e-4f);
        }
    }
}

TEST(SpectralResampleTransform, CompositionWithMatrices) {
    const Eigen::VectorXf p = grid(400, 700, 5);
    const Eigen::VectorXf q = grid(400, 700, 10);
    const std::shared_ptr<const ColorTransform> resample = std::make_shared<SpectralResampleColorTransform>(p, q, nullptr);
    const auto g = generic(31, 3);
    const auto first = std::dynamic_pointer_cast<const SpectralResampleColorTransform>(resample->composeWithMatrix(resample, g));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getOutputChannelCount(), 3u);
    const auto tri = trichromatic();
    const auto second = std::dynamic_pointer_cast<const SpectralResampleColorTransform>(first->composeWithMatrix(first, tri));
    ASSERT_NE(second, nullptr);
    // The second matrix is multiplied into the first (31x3 times 3x3), so a longer chain still
    // costs one resampling and one matrix.
    EXPECT_TRUE(second->getPostTransform()->getTransformMatrix().isApprox(g->getTransformMatrix() * tri->getTransformMatrix()));
    EXPECT_EQ(second->composeWithMatrix(second, std::make_shared<ov::IdentityColorTransform>(4)), nullptr);
    // A fitting identity returns the same object, while the 4-channel one above is refused because
    // the output has 3 channels.
    EXPECT_EQ(second->composeWithMatrix(second, std::make_shared<ov::IdentityColorTransform>(3)), second);
    EXPECT_EQ(resample->composeWithMatrix(resample, generic(30, 3)), nullptr);
    // makeComposed with a matrix appends it.
    const auto viaFactory = SpectralResampleColorTransform::makeComposed(first, tri);
    EXPECT_EQ(viaFactory->getOutputChannelCount(), 3u);
}

TEST(SpectralResampleTransform, ComposingResamplings) {
    const Eigen::VectorXf p = grid(400, 700, 10);
    const Eigen::VectorXf q = grid(400, 700, 5);
    const Eigen::VectorXf r = grid(380, 720, 4);
    const auto pq = std::make_shared<SpectralResampleColorTransform>(p, q, nullptr);
    const auto qr = std::make_shared<SpectralResampleColorTransform>(q, r, nullptr);
    const auto qp = std::make_shared<SpectralResampleColorTransform>(q, p, nullptr);
    // The middle grid q disappears: the result goes straight from p to r, so values are
    // interpolated once and not twice.
    const auto direct = std::dynamic_pointer_cast<const SpectralResampleColorTransform>(
        SpectralResampleColorTransform::makeComposed(pq, qr));
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->getResampler().getSourceWavelengths(), p);
    EXPECT_EQ(direct->getResampler().getTargetWavelengths(), r);
    // Going from p to q and back to p joins into p to p, which is an identity and skips the
    // rounding and smoothing of two real steps.
    EXPECT_TRUE(SpectralResampleColorTransform::makeComposed(pq, qp)->isIdentityTransform());

    // Second's post-transform is kept.
    const auto qrPost = std::make_shared<SpectralResampleColorTransform>(q, r, generic(r.size(), 3));
    // r has (720 - 380) / 4 + 1 = 86 wavelengths, which is why the matrix has that many rows; the
    // composed transform ends in its 3 channels.
    EXPECT_EQ(SpectralResampleColorTransform::makeComposed(pq, qrPost)->getOutputChannelCount(), 3u);
    // A first step with a post-transform cannot be skipped over.
    const auto pqPost = std::make_shared<SpectralResampleColorTransform>(p, q, generic(61, 61));
    EXPECT_EQ(SpectralResampleColorTransform::makeComposed(pqPost, qr), nullptr);

    // Middle grids of equal length but other wavelengths do not meet.
    const Eigen::VectorXf shifted = grid(410, 710, 5);
    const auto shiftedR = std::make_shared<SpectralResampleColorTransform>(shifted, r, nullptr);
    EXPECT_EQ(SpectralResampleColorTransform::makeComposed(pq, shiftedR), nullptr);
    EXPECT_EQ(SpectralResampleColorTransform::makeComposed(nullptr, qr), nullptr);
}

TEST(SpectralResampleTransform, SpectralToXYZ) {
    const Eigen::VectorXf p = grid(400, 700, 10);
    const auto t = std::dynamic_pointer_cast<const SpectralResampleColorTransform>(ColorTransform::makeSpectralToCIEXYZ_1931(p));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getInputChannelCount(), 31u);
    EXPECT_EQ(t->getOutputChannelCount(), 3u);
    // The sum over the observer runs in 1 nm steps on the range shared with the input, so the 31
    // samples are first brought to 301.
    EXPECT_EQ(t->getResampler().getTargetWavelengths(), grid(400, 700, 1));
    std::vector<float> ones(31, 1.0f), xyz(3);
    ASSERT_TRUE(ColorTransform::apply(t, {ones.data(), 31, ones.data() + 31}, {xyz.data(), 3, xyz.data() + 3}));
    // A flat spectrum of ones must give Y = 1, so the Y weights have to sum to 1 over the
    // wavelengths in use. X and Z follow only roughly and get a wider tolerance.
    EXPECT_NEAR(xyz[1], 1.0f, 1e-5f);
    // The CMF sums are nearly equal over 400-700 nm as well: X and Z of a flat spectrum near 1.
    EXPECT_NEAR(xyz[0], 1.0f, 0.02f);
    EXPECT_NEAR(xyz[2], 1.0f, 0.02f);

    // On the 1-nm grid of the whole observer the resampling step is an identity and drops out.
    const auto direct = ColorTransform::makeSpectralToCIEXYZ_1931(grid(360, 830, 1));
    // The concrete class depends on the input grid, so callers cannot count on a resampling
    // transform coming back.
    ASSERT_NE(std::dynamic_pointer_cast<const ov::GenericMatrixColorTransform>(direct), nullptr);
    EXPECT_EQ(direct->getInputChannelCount(), 471u);

    // The input lies wholly above 830 nm, where the observer ends. No wavelengths are shared, and
    // the result is null instead of a transform that yields black.
    EXPECT_EQ(ColorTransform::makeSpectralToCIEXYZ_1931(grid(900, 1000, 10)), nullptr);
}

}  // namespace
