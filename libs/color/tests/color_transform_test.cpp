/*
 * Tests the matrix-based transforms: which class the factories choose, how pixels with a stride
 * are processed, and how transforms are inverted and chained. Dynamic matrices have one row per
 * input channel and one column per output channel, so a pixel acts as a row vector and a chain
 * multiplies from left to right. The fixed 3x3 matrix of the trichromatic class works on column
 * vectors instead and is the transpose of that form. Channel counts that do not fit make the
 * composing calls return null, while the member apply throws on a bad stride and the static one
 * returns false.
 */
#include "libs/color/color_transform.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using ov::ColorTransform;
using ov::GenericMatrixColorTransform;
using ov::IdentityColorTransform;
using ov::MatrixColorTransform;
using ov::RowMajorMatrixXf;
using ov::TrichromaticColorTransform;
using M3 = ov::MatrixT<float, 3, 3>;

// Seeding before each draw makes the matrix depend on the seed and shape, not on which tests ran
// earlier. Entries lie between -1 and 1.
RowMajorMatrixXf randomMatrix(Eigen::Index rows, Eigen::Index cols, unsigned seed) {
    std::srand(seed);
    return RowMajorMatrixXf::Random(rows, cols);
}

M3 sampleT() {
    M3 t;
    float v = 1.0f;
    // v grows before each use, so the first column is 3.4, 0.72, 0.93 and the diagonal is 3.4, 9,
    // 14.6. The matrix is not symmetric, so a mixed-up transpose shows, and each diagonal entry
    // outweighs the rest of its row, so an inverse exists.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) t(r, c) = (v += 0.7f) * (r == c ? 2.0f : 0.3f);
    return t;
}

// Applies `t` to `pixels` (stride `inStride`) and returns the outputs (stride `outStride`).
std::vector<float> run(const std::shared_ptr<const ColorTransform>& t, std::vector<float> pixels,
                       std::size_t inStride, std::size_t outStride) {
    const std::size_t count = pixels.size() / inStride;
    // The fill value marks output slots that the transform did not write, such as the padding when
    // the stride exceeds the channel count.
    std::vector<float> out(count * outStride, -7.0f);
    const bool ok = ColorTransform::apply(
        t, ov::StridedRange<const float*>{pixels.data(), inStride, pixels.data() + pixels.size()},
        ov::StridedRange<float*>{out.data(), outStride, out.data() + out.size()});
    EXPECT_TRUE(ok);
    return out;
}

TEST(MatrixColorTransforms, FactoryPicksTheKind) {
    RowMajorMatrixXf nearId = RowMajorMatrixXf::Identity(3, 3);
    // Deviations of 1e-6 still count as identity, while the 1e-4 used further down must survive as
    // a real matrix.
    nearId(0, 1) = 1e-6f;
    nearId(2, 2) = 1.0f + 1e-6f;
    const auto id = MatrixColorTransform::makeFromTransformMatrix(nearId);
    EXPECT_TRUE(id->isIdentityTransform());
    EXPECT_EQ(id->getInputChannelCount(), 3u);

    RowMajorMatrixXf off = RowMajorMatrixXf::Identity(3, 3);
    off(1, 0) = 1e-4f;
    const auto tri = MatrixColorTransform::makeFromTransformMatrix(off);
    // The cast tests the concrete class, since a 3x3 matrix could also be held by the generic one
    // with equal results.
    EXPECT_NE(std::dynamic_pointer_cast<const TrichromaticColorTransform>(tri), nullptr);
    EXPECT_EQ(tri->getTransformMatrix(), off);

    const auto g4 = MatrixColorTransform::makeFromTransformMatrix(randomMatrix(4, 4, 1));
    EXPECT_NE(std::dynamic_pointer_cast<const GenericMatrixColorTransform>(g4), nullptr);
    const auto g31 = MatrixColorTransform::makeFromTransformMatrix(randomMatrix(31, 3, 2));
    EXPECT_NE(std::dynamic_pointer_cast<const GenericMatrixColorTransform>(g31), nullptr);
    // 31 rows and 3 columns mean 31 channels in and 3 out; swapping the two would read the matrix
    // as an upsampling one.
    EXPECT_EQ(g31->getInputChannelCount(), 31u);
    EXPECT_EQ(g31->getOutputChannelCount(), 3u);

    EXPECT_TRUE(MatrixColorTransform::makeFromTransformMatrix(M3::identity())->isIdentityTransform());
    EXPECT_FALSE(MatrixColorTransform::makeFromTransformMatrix(sampleT())->isIdentityTransform());
}

TEST(MatrixColorTransforms, TrichromaticAndGenericAgree) {
    const M3 t = sampleT();
    const auto tri = std::make_shared<TrichromaticColorTransform>(t);
    // The generic class expects row-vector form, so it needs the transpose of t to describe the
    // same mapping.
    RowMajorMatrixXf transposed(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) transposed(i, j) = t(j, i);
    const auto gen = std::make_shared<GenericMatrixColorTransform>(transposed);
    const std::vector<float> pixels = {1, 2, 3, -1, 0.5f, 4, 0, 0, 1};
    const std::vector<float> a = run(tri, pixels, 3, 3);
    const std::vector<float> b = run(gen, pixels, 3, 3);
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-5f);
    // out = T * in for column vectors.
    EXPECT_FLOAT_EQ(a[1], t(1, 0) * 1 + t(1, 1) * 2 + t(1, 2) * 3);

    M3 m;
    EXPECT_TRUE(gen->getTrichromaticMatrix(m));
    // The fixed-size matrix comes back in column-vector form, so the transpose made above is
    // undone and the result equals t exactly.
    EXPECT_EQ(m, t);
    // Four channels have no 3x3 form, so the call reports false even for an identity.
    EXPECT_FALSE(std::make_shared<IdentityColorTransform>(4)->getTrichromaticMatrix(m));
    EXPECT_TRUE(std::make_shared<IdentityColorTransform>(3)->getTrichromaticMatrix(m));
    EXPECT_EQ(m, M3::identity());
}

TEST(MatrixColorTransforms, InPlaceAndStrides) {
    const auto tri = std::make_shared<TrichromaticColorTransform>(sampleT());
    std::vector<float> pixels = {1, 2, 3, 9, 4, 5, 6, 9};
    // The reference is computed into a separate buffer before the in-place call overwrites the
    // pixels.
    const std::vector<float> expected = run(tri, pixels, 4, 4);
    ASSERT_TRUE(ColorTransform::apply(tri, {pixels.data(), 4, pixels.data() + 8}, {pixels.data(), 4, pixels.data() + 8}));
    // Indices 3 and 7 are padding and are left out: the reference holds the fill value there, the
    // in-place buffer its old 9.
    for (std::size_t i : {0u, 1u, 2u, 4u, 5u, 6u}) EXPECT_EQ(pixels[i], expected[i]);
    EXPECT_EQ(pixels[3], 9.0f);  // the rest of the stride is left alone

    // An identity from stride 4 to stride 3 copies the first three values of each pixel.
    const std::vector<float> copied = run(std::make_shared<IdentityColorTransform>(3), {1, 2, 3, 4, 5, 6, 7, 8}, 4, 3);
    EXPECT_EQ(copied, (std::vector<float>{1, 2, 3, 5, 6, 7}));

    try {
        std::vector<float> buf(6);
        // The member apply throws for a stride of 2 under 3 channels. Its output range has no end,
        // so the pixel count comes from the input.
        tri->apply({buf.data(), 2, buf.data() + 6}, {buf.data(), 3});
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Stride of given range is too small");
    }
}

TEST(MatrixColorTransforms, StaticApplyRefusals) {
    const auto tri = std::make_shared<TrichromaticColorTransform>(sampleT());
    std::vector<float> in(33), out(33);
    // 10 and 11 pixels.
    EXPECT_FALSE(ColorTransform::apply(tri, {in.data(), 3, in.data() + 30}, {out.data(), 3, out.data() + 33}));
    // Both ranges hold 10 pixels here (20 / 2 and 30 / 3), so the refusal can only come from the
    // input stride being smaller than 3.
    EXPECT_FALSE(ColorTransform::apply(tri, {in.data(), 2, in.data() + 20}, {out.data(), 3, out.data() + 30}));
    EXPECT_FALSE(ColorTransform::apply(nullptr, {in.data(), 3, in.data() + 30}, {out.data(), 3, out.data() + 30}));
    EXPECT_FALSE(ColorTransform::apply(tri, {in.data(), 0, in.data() + 30}, {out.data(), 0, out.data() + 30}));
    // A range with begin equal to end holds no pixels.
    EXPECT_TRUE(ColorTransform::apply(tri, {in.data(), 3, in.data()}, {out.data(), 3, out.data()}));
}

TEST(MatrixColorTransforms, Inverses) {
    const std::shared_ptr<const MatrixColorTransform> zero = std::make_shared<TrichromaticColorTransform>(M3());
    // A transform receives the shared pointer to itself, so that one which is its own inverse can
    // hand back the same object, as the identity does below. No inverse is reported as null, not
    // as an exception.
    EXPECT_EQ(zero->getInverse(zero), nullptr);
    const std::shared_ptr<const MatrixColorTransform> g34 =
        std::make_shared<GenericMatrixColorTransform>(randomMatrix(3, 4, 3));
    EXPECT_EQ(g34->getInverse(g34), nullptr);
    const std::shared_ptr<const MatrixColorTransform> id = std::make_shared<IdentityColorTransform>(5);
    EXPECT_EQ(id->getInverse(id), id);

    const std::shared_ptr<const MatrixColorTransform> tri = std::make_shared<TrichromaticColorTransform>(sampleT());
    const auto inv = std::dynamic_pointer_cast<const MatrixColorTransform>(tri->getInverse(tri));
    ASSERT_NE(inv, nullptr);
    const RowMajorMatrixXf p = tri->getTransformMatrix() * inv->getTransformMatrix();
    EXPECT_TRUE(p.isIdentity(1e-5f));

    // Adding 4 to the diagonal makes it at least 3 against other entries of at most 1 in
    // magnitude, which keeps the random matrix away from singular.
    const RowMajorMatrixXf m = randomMatrix(4, 4, 4) + 4.0f * RowMajorMatrixXf::Identity(4, 4);
    const std::shared_ptr<const MatrixColorTransform> g4 = std::make_shared<GenericMatrixColorTransform>(m);
    const auto ginv = std::dynamic_pointer_cast<const GenericMatrixColorTransform>(g4->getInverse(g4));
    ASSERT_NE(ginv, nullptr);
    EXPECT_TRUE((m * ginv->getTransformMatrix()).isIdentity(1e-5f));
    // All rows are equal, so the rank is 1: a square shape alone does not give an inverse.
    const std::shared_ptr<const MatrixColorTransform> singular =
        std::make_shared<GenericMatrixColorTransform>(RowMajorMatrixXf::Ones(4, 4));
    EXPECT_EQ(singular->getInverse(singular), nullptr);
}

TEST(MatrixColorTransforms, Composition) {
    const RowMajorMatrixXf a = randomMatrix(31, 3, 5);
    const std::shared_ptr<const MatrixColorTransform> g31 = std::make_shared<GenericMatrixColorTransform>(a);
    const std::shared_ptr<const MatrixColorTransform> tri = std::make_shared<TrichromaticColorTransform>(sampleT());
    // The object called runs first and the argument second, so the product is 31x3 times 3x3 and
    // stays 31x3.
    const auto composed = g31->composeWithMatrixTransform(g31, tri);
    ASSERT_NE(std::dynamic_pointer_cast<const GenericMatrixColorTransform>(composed), nullptr);
    EXPECT_TRUE(composed->getTransformMatrix().isApprox(a * tri->getTransformMatrix()));
    // The channel check applies to identities too: 3 outputs cannot feed 4 inputs. A fitting
    // identity adds nothing, and the next line expects the very same pointer back.
    EXPECT_EQ(g31->composeWithMatrixTransform(g31, std::make_shared<IdentityColorTransform>(4)), nullptr);
    EXPECT_EQ(g31->composeWithMatrixTransform(g31, std::make_shared<IdentityColorTransform>(3)), g31);

    // Trichromatic then trichromatic stays trichromatic: N * T.
    const M3 t = sampleT();
    const std::shared_ptr<const MatrixColorTransform> t2 = std::make_shared<TrichromaticColorTransform>(t * t);
    const auto tt = tri->composeWithMatrixTransform(tri, t2);
    M3 out;
    ASSERT_TRUE(std::dynamic_pointer_cast<const TrichromaticColorTransform>(tt) && tt->getTrichromaticMatrix(out));
    // Exact equality holds only for this grouping. Float products are not associative, so t * (t *
    // t) could differ in the last bits.
    EXPECT_EQ(out, (t * t) * t);
    // Trichromatic then 3 x 5 generic: generic of the product.
    const RowMajorMatrixXf b = randomMatrix(3, 5, 6);
    const auto tg = tri->composeWithMatrixTransform(tri, std::make_shared<GenericMatrixColorTransform>(b));
    ASSERT_NE(std::dynamic_pointer_cast<const GenericMatrixColorTransform>(tg), nullptr);
    EXPECT_TRUE(tg->getTransformMatrix().isApprox(tri->getTransformMatrix() * b));
    EXPECT_EQ(tri->composeWithMatrixTransform(tri, std::make_shared<GenericMatrixColorTransform>(randomMatrix(4, 2, 7))),
              nullptr);
    const std::shared_ptr<const MatrixColorTransform> id3 = std::make_shared<IdentityColorTransform>(3);
    // With the identity first, the second transform is returned as it is, without a copy.
    EXPECT_EQ(id3->composeWithMatrixTransform(id3, tri), tri);
}

TEST(MatrixColorTransforms, ComposedAndSpectralFactories) {
    const RowMajorMatrixXf a = randomMatrix(31, 3, 8);
    const RowMajorMatrixXf b = randomMatrix(3, 3, 9);
    const std::shared_ptr<const MatrixColorTransform> post = std::make_shared<TrichromaticColorTransform>(sampleT());
    // A null at either end means no transform there, so the product is just a (31x3), b (3x3) and
    // the matrix of post.
    const auto c = MatrixColorTransform::makeComposed(nullptr, a, b, post);
    ASSERT_NE(std::dynamic_pointer_cast<const GenericMatrixColorTransform>(c), nullptr);
    EXPECT_TRUE(c->getTransformMatrix().isApprox(a * b * post->getTransformMatrix()));
    EXPECT_EQ(MatrixColorTransform::makeComposed(nullptr, a, randomMatrix(4, 3, 10), post), nullptr);
    // The leading identity has 30 outputs but a takes 31 inputs, so the result is null although an
    // identity would change no value.
    EXPECT_EQ(MatrixColorTransform::makeComposed(std::make_shared<IdentityColorTransform>(30), a, b, nullptr), nullptr);

    const auto fromSpectral = GenericMatrixColorTransform::makeFromSpectral(a, post);
    ASSERT_NE(fromSpectral, nullptr);
    EXPECT_TRUE(fromSpectral->getTransformMatrix().isApprox(a * post->getTransformMatrix()));
    // With an identity behind it, the spectral matrix must come through bit for bit, hence the
    // exact comparison.
    EXPECT_EQ(GenericMatrixColorTransform::makeFromSpectral(a, std::make_shared<IdentityColorTransform>(3))->getTransformMatrix(), a);
    EXPECT_EQ(GenericMatrixColorTransform::makeFromSpectral(a, std::make_shared<IdentityColorTransform>(4)), nullptr);
    const RowMajorMatrixXf s = randomMatrix(3, 31, 11);
    // Here the three-channel transform comes first and s (3x31) expands its result to 31 channels,
    // the mirror image of the case above.
    const auto toSpectral = GenericMatrixColorTransform::makeToSpectral(post, s);
    ASSERT_NE(toSpectral, nullptr);
    EXPECT_TRUE(toSpectral->getTransformMatrix().isApprox(post->getTransformMatrix() * s));
    EXPECT_EQ(GenericMatrixColorTransform::makeToSpectral(std::make_shared<IdentityColorTransform>(4), s), nullptr);
}

}  // namespace
