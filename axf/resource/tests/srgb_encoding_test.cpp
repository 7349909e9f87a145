// The sRGB encoding: curve values, output rounding, strides, the separate-transform chunks and
// decoding back.
#include "axf/resource/srgb_encoding.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "axf/resource/color_space_string.h"
#include "libs/color/color_space.h"
#include "libs/color/color_transform.h"

namespace axf::resource {
namespace srgb_encoding_test {

const ov::MatrixT<float, 2, 1> kD65(0.3127f, 0.3290f);

// Linear sRGB values become XYZ first, so that the product of encoding step 4 is `value`.
std::vector<float> xyzOfGrey(float value) {
    const Matrix3 toXYZ = ov::conversion_to_XYZ(sRgbD65ColorSpace().primaries, sRgbD65ColorSpace().whitePoint);
    return {(toXYZ(0, 0) + toXYZ(0, 1) + toXYZ(0, 2)) * value, (toXYZ(1, 0) + toXYZ(1, 1) + toXYZ(1, 2)) * value,
            (toXYZ(2, 0) + toXYZ(2, 1) + toXYZ(2, 2)) * value};
}

template <class Out>
Out encodeOne(const ColorSpaceNonlinear_sRGB& encoding, std::vector<float> in) {
    Out out[3] = {};
    encoding.encode({in.data(), 3, in.data() + 3}, {out, 3}, nullptr, nullptr, std::nullopt);
    return out[1];
}

TEST(SrgbEncodingTest, WorkedValues) {
    const ColorSpaceNonlinear_sRGB plain(false, 0, kD65), offset(true, 0, kD65);
    struct Case {
        float linear;
        int uint8;
    };
    const Case eightBit[] = {{1.0f, 255}, {0.0f, 0}, {-1.0f, 0}, {0.0031308f, 10}, {NAN, 0}};
    for (const Case& c : eightBit) EXPECT_NEAR(encodeOne<std::uint8_t>(plain, xyzOfGrey(c.linear)), c.uint8, 0) << c.linear;
    EXPECT_EQ(encodeOne<std::uint16_t>(plain, xyzOfGrey(0.5f)), 48192);
    EXPECT_NEAR(encodeOne<float>(plain, xyzOfGrey(-0.01f)), -0.1292f, 1e-5f);
    EXPECT_GT(encodeOne<float>(plain, xyzOfGrey(2.0f)), 1.0f);
    EXPECT_EQ(encodeOne<std::uint8_t>(offset, xyzOfGrey(0.0125f)), 0);
    EXPECT_EQ(encodeOne<std::uint8_t>(offset, xyzOfGrey(1.0f)), 255);

    std::vector<float> white = {0.9505f, 1.0f, 1.089f};
    std::uint8_t rgb[3] = {};
    plain.encode({white.data(), 3, white.data() + 3}, {rgb, 3}, nullptr, nullptr, std::nullopt);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 255);
    EXPECT_EQ(rgb[2], 255);
}

TEST(SrgbEncodingTest, StridesAreCheckedBeforeWriting) {
    const ColorSpaceNonlinear_sRGB encoding(false, 0, kD65);
    std::vector<float> in(6, 0.5f);
    std::uint8_t out[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_THROW(encoding.encode({in.data(), 3, in.data() + 6}, {out, 2}, nullptr, nullptr, std::nullopt),
                 std::runtime_error);
    float decoded[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_THROW(encoding.decode({in.data(), 2, in.data() + 6}, {decoded, 3}, nullptr, nullptr, std::nullopt),
                 std::runtime_error);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(decoded[0], 7.0f);

    // A separate transform that does not give three channels would leave the scratch unset.
    const auto fourOut = ov::MatrixColorTransform::makeFromTransformMatrix(ov::RowMajorMatrixXf::Ones(2, 4));
    std::vector<float> pairs(4, 0.5f);
    try {
        encoding.encode({pairs.data(), 2, pairs.data() + 4}, {out, 3}, fourOut, nullptr, std::nullopt);
        FAIL() << "a four-channel transform is refused";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Stride of given range is too small");
    }
    EXPECT_EQ(out[0], 7);
    const auto twoIn = ov::MatrixColorTransform::makeFromTransformMatrix(ov::RowMajorMatrixXf::Ones(2, 2));
    EXPECT_THROW(encoding.decode({in.data(), 3, in.data() + 6}, {decoded, 3}, twoIn, nullptr, std::nullopt),
                 std::runtime_error);
    EXPECT_EQ(decoded[0], 7.0f);
}

TEST(SrgbEncodingTest, SeparateTransformRunsInChunksAndDecodingUndoesEncoding) {
    const ColorSpaceNonlinear_sRGB encoding(false, 0, kD65);
    // A 4-to-3 transform (not trichromatic, so it runs on its own) over 200 pixels: three chunks.
    ov::RowMajorMatrixXf m = ov::RowMajorMatrixXf::Zero(4, 3);
    const Matrix3 toXYZ = ov::conversion_to_XYZ(sRgbD65ColorSpace().primaries, sRgbD65ColorSpace().whitePoint);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(r, c) = toXYZ(c, r);  // linear sRGB rows -> XYZ columns
    const auto transform = ov::MatrixColorTransform::makeFromTransformMatrix(m);
    const std::size_t n = 200;
    std::vector<float> in(4 * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < 3; ++c) in[4 * i + c] = static_cast<float>((i * 3 + c) % 97) / 96.0f;
    std::vector<std::uint16_t> encoded(3 * n);
    encoding.encode({in.data(), 4, in.data() + 4 * n}, {encoded.data(), 3}, transform, nullptr, std::nullopt);
    std::vector<float> floats(4 * n);
    encoding.encode({in.data(), 4, in.data() + 4 * n}, {floats.data(), 4}, transform, nullptr, std::nullopt);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(encoded[3 * i] / 65535.0f, floats[4 * i], 1e-4f) << i;

    // Decoding with plain matrices (linear sRGB) gives back the input.
    const Matrix3 fromXYZ = ov::conversion_from_XYZ(sRgbD65ColorSpace().primaries, sRgbD65ColorSpace().whitePoint);
    std::vector<float> decoded(3 * n);
    encoding.decode({encoded.data(), 3, encoded.data() + 3 * n}, {decoded.data(), 3}, nullptr, &fromXYZ, std::nullopt);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(decoded[3 * i + 2], in[4 * i + 2], 1e-3f) << i;

    // One output value a pixel: the mean of the three.
    std::vector<float> mean(n);
    encoding.decode({encoded.data(), 3, encoded.data() + 3 * n}, {mean.data(), 1}, nullptr, &fromXYZ, std::nullopt);
    EXPECT_NEAR(mean[5], (decoded[15] + decoded[16] + decoded[17]) / 3.0f, 1e-6f);

    Matrix3 a = Matrix3::identity(), b = Matrix3::identity();
    a(0, 1) = 2.0f;
    b(1, 0) = 3.0f;
    multiplyMatrix3(a, b);
    EXPECT_EQ(a, b * [] {
        Matrix3 m0 = Matrix3::identity();
        m0(0, 1) = 2.0f;
        return m0;
    }());
}

// The 8-bit codes against the float encoding of the same pixels, rounded here in double:
// a sweep over the floats from below the knee to above 1, then every float between two swept
// values whose codes differ, so that each step of every channel is met exactly.
TEST(SrgbEncodingTest, EightBitCodesAreTheRoundedFloatEncoding) {
    const ColorSpaceNonlinear_sRGB plain(false, 0, kD65), offset(true, 0, kD65);
    const auto code = [](float e) {
        return static_cast<int>(255.0 * std::fmin(std::fmax(static_cast<double>(e), 0.0), 1.0) + 0.5);
    };
    // One value a pixel (input stride 1): each channel is its row sum of the matrix times it.
    const auto check = [&](const ColorSpaceNonlinear_sRGB& encoding, const std::vector<float>& in, bool refine) {
        std::vector<std::uint8_t> bytes(3 * in.size());
        std::vector<float> floats(3 * in.size());
        encoding.encode({in.data(), 1, in.data() + in.size()}, {bytes.data(), 3}, nullptr, nullptr, std::nullopt);
        encoding.encode({in.data(), 1, in.data() + in.size()}, {floats.data(), 3}, nullptr, nullptr, std::nullopt);
        std::vector<float> between;
        for (std::size_t i = 0; i < floats.size(); ++i) {
            if (bytes[i] != code(floats[i])) {
                ADD_FAILURE() << in[i / 3] << " channel " << i % 3 << ": " << int(bytes[i]) << " for " << floats[i];
                return between;
            }
            // Only within the sweep's steps: the infinities lie far from their neighbours.
            const float from = i >= 3 ? in[i / 3 - 1] : 0.0f, to = in[i / 3];
            if (refine && i >= 3 && code(floats[i]) != code(floats[i - 3]) && from > 0.0f && to < 2.0f)
                for (float x = std::nextafter(from, 2.0f); x < to; x = std::nextafter(x, 2.0f))
                    between.push_back(x);
        }
        return between;
    };
    for (const ColorSpaceNonlinear_sRGB* encoding : {&plain, &offset}) {
        // Ascending, so that neighbours in the sweep are neighbours on the curve.
        std::vector<float> sweep = {-std::numeric_limits<float>::infinity(), -1.0f, -0.0f, 0.0f, 1e-40f};
        for (std::uint32_t b = std::bit_cast<std::uint32_t>(1e-4f); b < std::bit_cast<std::uint32_t>(1.2f); b += 29)
            sweep.push_back(std::bit_cast<float>(b));
        for (const float last : {2.0f, std::numeric_limits<float>::infinity(), NAN}) sweep.push_back(last);
        const std::vector<float> between = check(*encoding, sweep, true);
        EXPECT_GT(between.size(), 255u);
        check(*encoding, between, false);
    }
}

}  // namespace srgb_encoding_test
}  // namespace axf::resource
