// The CPU decoder base over a test decoder of known colours: preview geometry, repetition and
// flip, the checkerboard composite, measurement geometries, the BRDF table and the stride checks.
#include "processing/decode/decoder_base.h"

#include <omp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "processing/utils/brdf_sampler.h"
#include "processing/decode/tests/decode_test_support.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::decode {
namespace {

using test::kBottomLeft;
using test::kTopLeft;
using test::kUnset;
using test::origin;

// Colour (light x, light y, u), opacity v, unless the material is set to a constant colour and
// opacity. Counts its eval calls.
class KnownColours : public CPUDecoder {
public:
    // The decoder is 8 pixels wide and 4 high, which is where the 32 evaluations of a measurement
    // image come from. The result of initialize is kept instead of asserted, so that a test can
    // build a decoder that was refused and look at its state. A size of 0 mm stands for a decoder
    // without a physical size.
    explicit KnownColours(int originIndex = kTopLeft, float mmWidth = 0.0f, float mmHeight = 0.0f) {
        const int size[2] = {8, 4};
        const float mm[2] = {mmWidth, mmHeight};
        loaded = initialize(size, mm, axf::resource::ColorSpec::sRgbE(), origin(originIndex));
    }

    void eval(float* colorOut, float* alphaOut, const float lightDir[3], const float*, const float uv[2],
              void*) const override {
        // Counted before the constant branch, so both kinds of material are included. The count is
        // compared with exact totals, also after the table has been filled on several threads, and
        // therefore has to be atomic; it is mutable because eval is const.
        ++calls;
        if (constant) {
            std::fill_n(colorOut, 3, colour);
            if (alphaOut != nullptr) *alphaOut = opacity;
            return;
        }
        colorOut[0] = lightDir[0];
        colorOut[1] = lightDir[1];
        colorOut[2] = uv[0];
        if (alphaOut != nullptr) *alphaOut = uv[1];
    }
    bool supportsRepresentation(axf::AxFRepresentationNode*) const override { return false; }
    bool hasAlpha() const override { return alpha; }
    bool hasTransmission() const override { return transmission; }
    void evalTransmission(float* out, const float*, const float*, void*) const override {
        std::fill_n(out, 3, transmittance);
    }
    // Without the flag the base class's own resolution applies. The override gives 16 * 16 * 128 *
    // 16 cells with one position each, 524288 evaluations in all. The first two numbers multiply
    // to the table's columns (256), the next two to its rows (2048).
    void getBrdfTableResolution(int& a, int& b, int& c, int& d, int& n) const override {
        if (!svbrdfResolution) return CPUDecoder::getBrdfTableResolution(a, b, c, d, n);
        a = 16, b = 16, c = 128, d = 16, n = 1;
    }

    // Opens the base's direction maps to the tests, which fill in camera and lamp angles by hand
    // instead of loading them from a material.
    DirectionMap& cameras() { return cameraDirections; }
    DirectionMap& lamps() { return lampDirections; }

    bool loaded = false;
    bool constant = false;
    float colour = 0.0f;
    float opacity = 1.0f;
    bool alpha = false;
    bool transmission = false;
    float transmittance = 0.0f;
    bool svbrdfResolution = false;
    mutable std::atomic<long> calls{0};
};

// A row-major float image with interleaved channels. The default fill of -7 is a value the test
// materials do not produce, so a pixel that was never written stands out.
struct Image {
    Image(int w, int h, std::size_t channels, float fill = -7.0f)
        : w(w), channels(channels), values(static_cast<std::size_t>(w * h) * channels, fill) {}
    // Takes the row first, then the column, the reverse of the width-first sizes given to the
    // decoder. With w = 4 and 3 channels, at(1, 2) points to float (1 * 4 + 2) * 3 = 18.
    const float* at(int i, int j) const { return &values[(static_cast<std::size_t>(i * w + j)) * channels]; }
    // The range points into values without owning them: the image has to outlive the rendering.
    // The stride equals the channel count, so pixels lie back to back.
    PixelOutRange range(std::size_t offset = 0) { return PixelOutRange{values.data() + offset, channels}; }
    int w;
    std::size_t channels;
    std::vector<float> values;
};

// Runs the preview without a transmission output. A null alpha becomes a default-constructed
// range, which asks for no opacity.
void render(const KnownColours& d, Image& colour, Image* alpha, int W, int H, float mmW, float mmH, int outputOrigin) {
    const int size[2] = {W, H};
    const float mm[2] = {mmW, mmH};
    d.computePreviewImage(colour.range(), alpha != nullptr ? alpha->range() : PixelOutRange{}, PixelOutRange{}, size,
                          mm, origin(outputOrigin));
}

TEST(CpuDecoderBase, InitializeRefusesAnOriginOutsideItsEnumerators) {
    (void)utils::globalLogger();
    for (int index : {kTopLeft, kBottomLeft, kUnset}) {
        SCOPED_TRACE(index);
        KnownColours d(index, 12.0f, 6.0f);
        EXPECT_EQ(d.loaded, index != kUnset);
        EXPECT_EQ(d.getWidth(), index != kUnset ? 8u : 0u) << "nothing is stored on a refusal";
        EXPECT_EQ(d.getWidthMM(), index != kUnset ? 12.0f : 0.0f);
    }
    // The log line, with the default-constructed (unset) origin too.
    KnownColours refused(kTopLeft);
    // Created after the constructor has run its own successful initialize, so the captured error
    // belongs to the second call below. That call also shows that a decoder already initialized
    // still refuses an unset origin.
    utils::test::LogCapture capture(L"decode");
    const int size[2] = {1, 1};
    const float mm[2] = {0, 0};
    EXPECT_FALSE(refused.initialize(size, mm, axf::resource::ColorSpec::sRgbE(), axf::ImageOrigin()));
    EXPECT_TRUE(capture.has(L"error", L"Invalid value for texture origin argument")) << capture.dump();
}

TEST(CpuDecoderBase, PreviewLightsTheCentredSquareAndSpansUvOverTheImage) {
    KnownColours d(kTopLeft);
    Image colour(300, 200, 3), alpha(300, 200, 1);
    render(d, colour, &alpha, 300, 200, 50.0f, 50.0f, kTopLeft);
    // One evaluation per pixel, including the 50 columns on either side of the centred square.
    EXPECT_EQ(d.calls, 300 * 200);
    // The square of side 200 starts at column 50: the light's x runs from +1 to -1 across it.
    const auto lightX = [&](int i, int j) {
        const float x = 1.0f - 2.0f * ((static_cast<float>(j - 50) + 0.5f) / 200.0f);
        const float y = 2.0f * ((static_cast<float>(i) + 0.5f) / 200.0f) - 1.0f;
        return x / std::sqrt(x * x + y * y + 1.0f);
    };
    EXPECT_NEAR(colour.at(100, 50)[0], lightX(100, 50), 1e-6f);
    EXPECT_GT(colour.at(100, 50)[0], 0.0f);
    EXPECT_NEAR(colour.at(100, 249)[0], -colour.at(100, 50)[0], 1e-6f) << "symmetric about the square's centre";
    // Columns 149 and 150 straddle the centre: their x before normalising is +0.005 and -0.005.
    EXPECT_NEAR(colour.at(0, 149)[0], -colour.at(0, 150)[0], 1e-6f);
    EXPECT_LT(colour.at(0, 150)[1], 0.0f) << "top-left origin: light y = 2y - 1 at the top row";
    // Column 0 gives x = 1 + 2 * 49.5 / 200 = 1.495 before normalising and about 0.831 after it,
    // against 0.705 at column 50. The position is not clamped to the edge of the square.
    EXPECT_GT(colour.at(100, 0)[0], colour.at(100, 50)[0]) << "beyond the square the light lies further out";
    // uv covers the whole image (repetition 1 for a decoder without a size in millimetres).
    EXPECT_FLOAT_EQ(colour.at(0, 0)[2], 0.5f / 300.0f);
    EXPECT_FLOAT_EQ(colour.at(0, 299)[2], 299.5f / 300.0f);
    EXPECT_FLOAT_EQ(alpha.at(0, 0)[0], 0.5f / 200.0f);
    EXPECT_FLOAT_EQ(alpha.at(199, 0)[0], 199.5f / 200.0f);

    // A bottom-left decoder sees the light's y mirrored.
    KnownColours bottom(kBottomLeft);
    Image other(300, 200, 3);
    // Decoder and output share the bottom-left origin here, so no vertical shift comes into play.
    // The null alpha also exercises a preview that delivers colour alone.
    render(bottom, other, nullptr, 300, 200, 50.0f, 50.0f, kBottomLeft);
    EXPECT_FLOAT_EQ(other.at(0, 150)[1], -colour.at(0, 150)[1]);
}

// The repetition is the requested size over the decoder's size, 40 / 10 = 4, or 1 when the decoder
// has no size. It scales uv at the pixel centre: the last column gets 4 * 3.5 / 4 = 3.5. Where
// both origins are set and differ, v is lowered by the vertical repetition, so the first row gets
// 0.5 - 4 = -3.5, or 0.125 - 1 = -0.875 without a size.
TEST(CpuDecoderBase, RepetitionAndVerticalShift) {
    struct Row {
        const char* what;
        int decoderOrigin;
        float decoderMM;
        int outputOrigin;
        float lastU;  // u of the last column
        float firstV;  // v of the first row
    };
    // 4 x 4 pixels; requested 40 mm. A decoder of 10 mm repeats four times.
    const Row rows[] = {
        {"size 0 shows the patch once", kTopLeft, 0.0f, kTopLeft, 3.5f / 4.0f, 0.5f / 4.0f},
        {"10 mm repeats four times", kTopLeft, 10.0f, kTopLeft, 4.0f * 3.5f / 4.0f, 4.0f * 0.5f / 4.0f},
        {"differing origins shift by -sy", kTopLeft, 10.0f, kBottomLeft, 3.5f, 0.5f - 4.0f},
        {"differing origins, size 0", kBottomLeft, 0.0f, kTopLeft, 3.5f / 4.0f, 0.5f / 4.0f - 1.0f},
        {"unset output origin: no shift", kBottomLeft, 10.0f, kUnset, 3.5f, 0.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        KnownColours d(row.decoderOrigin, row.decoderMM, row.decoderMM);
        Image colour(4, 4, 3), alpha(4, 4, 1);
        render(d, colour, &alpha, 4, 4, 40.0f, 40.0f, row.outputOrigin);
        // KnownColours passes u through the third colour channel and v through the opacity, so the
        // two images reveal the uv that eval received.
        EXPECT_FLOAT_EQ(colour.at(0, 3)[2], row.lastU);
        EXPECT_FLOAT_EQ(alpha.at(0, 0)[0], row.firstV);
    }
}

TEST(CpuDecoderBase, TransparentPixelsShowTheCheckerboard) {
    // Grey values of an independent Python computation of the board (0.75 z of the normalised
    // direction to the pixel, cells W/4 wide), for a top-left and a bottom-left decoder.
    struct Pixel {
        int i, j;
        float topLeft, bottomLeft;
    };
    // Cells are 64 pixels wide. For a top-left decoder a cell is grey when its row and column
    // numbers add up to an even number: pixel (127, 128) is in cell (1, 2), sum 3, hence black. A
    // bottom-left decoder has the opposite pattern, and the pixels on both sides of a cell border
    // pin down where it lies.
    const Pixel pixels256[] = {
        {0, 0, 0.434142529964447f, 0.0f},      {0, 63, 0.5004311800003052f, 0.0f},
        {0, 64, 0.0f, 0.5013037919998169f},    {64, 64, 0.6139671206474304f, 0.0f},
        {127, 128, 0.0f, 0.7499885559082031f}, {200, 10, 0.0f, 0.5098994374275208f},
        {255, 255, 0.434142529964447f, 0.0f},  {64, 0, 0.0f, 0.5013037919998169f},
    };
    for (int originIndex : {kTopLeft, kBottomLeft}) {
        SCOPED_TRACE(originIndex);
        KnownColours d(originIndex);
        d.constant = true;
        d.colour = 0.9f;
        // With opacity 0 the composite reduces to the board itself, so the material's 0.9 must
        // leave no trace in the result.
        d.opacity = 0.0f;
        d.alpha = true;
        Image colour(256, 256, 3), alpha(256, 256, 1);
        const int size[2] = {256, 256};
        const float mm[2] = {10, 10};
        d.renderImage(colour.range(), alpha.range(), true, size, mm, origin(originIndex));
        for (const Pixel& p : pixels256) {
            SCOPED_TRACE(testing::Message() << p.i << "," << p.j);
            const float expected = originIndex == kTopLeft ? p.topLeft : p.bottomLeft;
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(colour.at(p.i, p.j)[c], expected, 1e-6f);
        }
        // Compositing over the board makes the picture opaque: the alpha output reads 1 although
        // the material wrote 0.
        for (float a : alpha.values) ASSERT_EQ(a, 1.0f);
    }

    // At 4 x 4 pixels a cell is a single pixel. The corner has x = y = 0.75 in size, so its grey
    // is 0.75 / sqrt(0.75^2 + 0.75^2 + 1) = 0.5145; the inner pixels with 0.25 give 0.7071.
    const float pixels4[16] = {0.5144957304000854f, 0.0f, 0.588348388671875f, 0.0f,
                               0.0f, 0.7071067690849304f, 0.0f, 0.588348388671875f,
                               0.588348388671875f, 0.0f, 0.7071067690849304f, 0.0f,
                               0.0f, 0.588348388671875f, 0.0f, 0.5144957304000854f};
    KnownColours d(kTopLeft);
    d.constant = true;
    d.opacity = 0.0f;
    d.alpha = true;
    Image colour(4, 4, 3);
    const int size[2] = {4, 4};
    const float mm[2] = {10, 10};
    // No alpha output is requested, yet the material's opacity still has to reach the composite.
    d.renderImage(colour.range(), PixelOutRange{}, true, size, mm, origin(kTopLeft));
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(colour.at(k / 4, k % 4)[0], pixels4[k], 1e-6f) << k;

    // Half opacity and a transmission: a (T^2 B + c) + (1 - a)^2 B on a grey cell.
    d.opacity = 0.5f;
    d.colour = 0.2f;
    d.transmission = true;
    d.transmittance = 0.5f;
    d.renderImage(colour.range(), PixelOutRange{}, true, size, mm, origin(kTopLeft));
    const float B = pixels4[0];
    // In numbers: 0.5 * (0.25 * 0.5145 + 0.2) + 0.25 * 0.5145, about 0.293. On a black cell B is 0
    // and 0.5 * 0.2 = 0.1 remains.
    EXPECT_NEAR(colour.at(0, 0)[0], 0.5f * (0.25f * B + 0.2f) + 0.25f * B, 1e-6f);
    EXPECT_NEAR(colour.at(0, 1)[0], 0.5f * 0.2f, 1e-6f) << "a black cell";
}

// The material reports neither alpha nor transmission, so the background request has no effect,
// even though eval writes v as opacity. Both paths do the same arithmetic, which is why the images
// are compared exactly.
TEST(CpuDecoderBase, OpaqueMaterialRendersStraightIntoTheOutput) {
    KnownColours d(kTopLeft);
    Image colour(4, 4, 3), alpha(4, 4, 1);
    const int size[2] = {4, 4};
    const float mm[2] = {10, 10};
    d.renderImage(colour.range(), alpha.range(), true, size, mm, origin(kTopLeft));
    Image plain(4, 4, 3), plainAlpha(4, 4, 1);
    render(d, plain, &plainAlpha, 4, 4, 10, 10, kTopLeft);
    EXPECT_EQ(colour.values, plain.values);
    EXPECT_EQ(alpha.values, plainAlpha.values) << "alpha stays as eval wrote it";
}

TEST(CpuDecoderBase, ShortStridesThrowBeforeAnythingIsWritten) {
    KnownColours d(kTopLeft);
    d.alpha = true;
    const int size[2] = {4, 4};
    const float mm[2] = {10, 10};
    struct Row {
        const char* what;
        std::size_t colourStride, alphaStride, transmissionStride;
        bool background;
    };
    const Row rows[] = {
        {"colour below the channel count", 2, 1, 0, false},
        {"colour, with background", 2, 1, 0, true},
        {"alpha stride 0", 3, 0, 0, false},
        {"alpha stride 0, with background", 3, 0, 0, true},
        {"transmission below the channel count", 3, 1, 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The buffers would hold 16 pixels even at the full strides, and their fill shows whether
        // a rejected call has written to colour or alpha.
        std::vector<float> colour(64, -7.0f), alpha(16, -7.0f), transmission(64, -7.0f);
        const PixelOutRange c{colour.data(), row.colourStride}, a{alpha.data(), row.alphaStride};
        const PixelOutRange t{row.transmissionStride != 0 ? transmission.data() : nullptr, row.transmissionStride};
        // The decoder is shared by the rows, so the count starts afresh for each of them.
        d.calls = 0;
        try {
            // renderImage takes no transmission range, so a row that has one goes through
            // computePreviewImage.
            if (row.transmissionStride != 0 || !row.background)
                d.computePreviewImage(c, a, t, size, mm, origin(kTopLeft));
            else
                d.renderImage(c, a, true, size, mm, origin(kTopLeft));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Stride of given range is too small");
        }
        EXPECT_EQ(d.calls, 0);
        for (float v : colour) ASSERT_EQ(v, -7.0f);
        for (float v : alpha) ASSERT_EQ(v, -7.0f);
    }
}

TEST(CpuDecoderBase, MeasurementGeometryLooksUpTruncatedIdentifiers) {
    KnownColours d(kTopLeft);
    // Directions are keyed by identifier and rotation and hold the polar angle followed by the
    // azimuth. The rotation 0.5 is exact in both float and double, so the lookup does not depend
    // on rounding.
    d.cameras()[{3, 0.5f}] = {0.3f, 1.1f};
    d.lamps()[{0, 0.5f}] = {0.6f, 2.0f};
    // Written as a subtraction because 2147483648 does not fit an int literal. This lamp sits at
    // the lowest int on purpose: a conversion that clamped -2147483649 to the range would find it
    // and wrongly succeed.
    d.lamps()[{-2147483647 - 1, 0.5f}] = {0.6f, 2.0f};
    struct Row {
        const char* what;
        std::map<std::string, double> properties;
        bool found;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Identifiers are cut towards zero, so -2147483648.5 becomes the lowest int and is still
    // valid. 4294967299 is 2^32 + 3: a conversion that wrapped around would turn it into camera 3,
    // so it has to be refused before converting.
    const Row rows[] = {
        {"3.9 is camera 3; a missing LampID is 0", {{"CameraID", 3.9}, {"Rotation", 0.5}}, true},
        {"lamp at the bottom of the int range", {{"CameraID", 3.0}, {"LampID", -2147483648.5}, {"Rotation", 0.5}}, true},
        {"another rotation", {{"CameraID", 3.0}, {"Rotation", 0.25}}, false},
        {"unknown camera", {{"CameraID", 4.0}, {"Rotation", 0.5}}, false},
        {"NaN camera", {{"CameraID", nan}, {"Rotation", 0.5}}, false},
        {"camera beyond the int range", {{"CameraID", 4294967299.0}, {"Rotation", 0.5}}, false},
        {"lamp beyond the int range", {{"CameraID", 3.0}, {"LampID", -2147483649.0}, {"Rotation", 0.5}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<float> image(8 * 4 * 3, -7.0f), alpha(8 * 4, -7.0f);
        d.calls = 0;
        EXPECT_EQ(d.evalMeasurementGeometry(image.data(), alpha.data(), row.properties), row.found);
        // A failed lookup has to be noticed before the first pixel; a successful one evaluates the
        // 8 * 4 pixels once each.
        EXPECT_EQ(d.calls, row.found ? 32 : 0);
        if (!row.found) continue;
        // Light (sin 0.6 cos 2, sin 0.6 sin 2); uv (j / 8, -(i / 4)) row after row.
        EXPECT_FLOAT_EQ(image[0], std::sin(0.6f) * std::cos(2.0f));
        EXPECT_FLOAT_EQ(image[1], std::sin(0.6f) * std::sin(2.0f));
        // Pixel (row 1, column 5) has u = 5 / 8 = 0.625 and v = -1 / 4. Unlike the preview, a
        // measurement image samples at the pixel's corner, without the half-pixel offset.
        EXPECT_FLOAT_EQ(image[(1 * 8 + 5) * 3 + 2], 5.0f / 8.0f);
        EXPECT_FLOAT_EQ(alpha[1 * 8 + 5], -0.25f);
        EXPECT_FLOAT_EQ(alpha[0], 0.0f);
    }
}

TEST(CpuDecoderBase, BrdfTableOfAZeroMaterialHoldsTheFloor) {
    KnownColours d(kTopLeft);
    d.constant = true;
    d.svbrdfResolution = true;
    utils::FactorMatrix table;
    std::mt19937 engine;
    d.generateBrdfTable(table, engine);
    EXPECT_EQ(d.calls, 524288);
    EXPECT_EQ(table.rows, 128 * 16);
    EXPECT_EQ(table.cols, 16 * 16);
    ASSERT_EQ(table.values.size(), 2048u * 256u);
    // The floor is 2^-23, the float epsilon, and is compared exactly: black cells hold this value
    // and not zero.
    for (float v : table.values) ASSERT_EQ(v, 1.1920929e-7f);

    // A NaN colour gives the floor too.
    d.colour = std::numeric_limits<float>::quiet_NaN();
    // The engine has moved on since the first table, so the positions differ, but a constant
    // colour does not depend on them.
    d.generateBrdfTable(table, engine);
    for (float v : table.values) ASSERT_EQ(v, 1.1920929e-7f);
}

// The table's columns are filled in parallel: each cell must still sum its positions in their
// order, so that the table is bit for bit the one of a single thread.
TEST(CpuDecoderBase, BrdfTableIsTheSameOnAnyThreadCount) {
    KnownColours d(kBottomLeft);
    const int maxThreads = omp_get_max_threads();
    std::vector<float> first;
    // The single-threaded run has to come first, as its table becomes the reference. Three threads
    // cannot share the 256 columns evenly, which covers an unequal split too.
    for (const int threads : {1, 3, 8}) {
        omp_set_num_threads(threads);
        utils::FactorMatrix table;
        // A new engine with the same seed for each run: the positions are drawn from it, and other
        // positions would change the table whatever the thread count.
        std::mt19937 engine(11);
        d.generateBrdfTable(table, engine);
        // The thread count outlives this test, so it is put back before anything is compared.
        omp_set_num_threads(maxThreads);
        if (first.empty()) {
            first = table.values;
            continue;
        }
        EXPECT_EQ(table.values, first) << threads << " threads";
    }
}

// Records where the table was evaluated.
class PositionRecorder : public KnownColours {
public:
    using KnownColours::KnownColours;
    void eval(float* colorOut, float*, const float lightDir[3], const float viewDir[3], const float uv[2],
              void*) const override {
        // The atomic increment returns the old value, so exactly one call sees 0 and writes the
        // members. Whether that call belongs to the first cell depends on the thread count, which
        // the test sets to 1.
        if (calls++ == 0) {
            first[0] = uv[0];
            first[1] = uv[1];
            for (int k = 0; k < 3; ++k) firstLight[k] = lightDir[k], firstView[k] = viewDir[k];
        }
        std::fill_n(colorOut, 3, 0.5f);
    }
    mutable float first[2] = {};
    mutable float firstLight[3] = {};
    mutable float firstView[3] = {};
};

TEST(CpuDecoderBase, BrdfTablePositionsAndCells) {
    for (int originIndex : {kTopLeft, kBottomLeft}) {
        SCOPED_TRACE(originIndex);
        PositionRecorder d(originIndex);
        utils::FactorMatrix table;
        std::mt19937 engine;
        // On one thread the first call is the first cell's.
        const int maxThreads = omp_get_max_threads();
        omp_set_num_threads(1);
        d.generateBrdfTable(table, engine);
        omp_set_num_threads(maxThreads);
        EXPECT_EQ(d.calls, 16L * 16 * 32 * 16 * 64);
        ASSERT_EQ(table.rows, 32 * 16);
        ASSERT_EQ(table.cols, 16 * 16);
        // A second default-seeded engine repeats the draws made for the table. The first draw of a
        // position becomes v and the second u, each scaled by 2^-32 to between 0 and 1: u is about
        // 0.135 and v about 0.815, negated for a bottom-left decoder.
        std::mt19937 reference;
        const float a = static_cast<float>(reference()) * 0x1p-32f;
        const float b = static_cast<float>(reference()) * 0x1p-32f;
        EXPECT_EQ(d.first[0], b);
        EXPECT_EQ(d.first[1], originIndex == kBottomLeft ? -a : a);
        // The first cell: view bin (0, 0), half-vector bin (0, 0); mean 0.5 times L.z (numbers
        // worked apart in double).
        const double thetaV = 0.5 / 16 * M_PI / 2, phiV = 0.5 / 16 * 2 * M_PI;
        const double V[3] = {std::sin(thetaV) * std::cos(phiV), std::sin(thetaV) * std::sin(phiV), std::cos(thetaV)};
        // The half vector is binned evenly in the cosine of its polar angle, so bin 0 has cosine
        // 0.5 / 32 = 0.0156 and lies almost in the surface. Its azimuth counts from that of the
        // view, which is why phiV is added.
        const double thetaH = std::acos(0.5 / 32), phiH = 0.5 / 16 * 2 * M_PI + phiV;
        double H[3] = {std::sin(thetaH) * std::cos(phiH), std::sin(thetaH) * std::sin(phiH), std::cos(thetaH)};
        double hv = H[0] * V[0] + H[1] * V[1] + H[2] * V[2];
        if (hv < 0)
            for (double& c : H) c = -c;
        hv = std::fabs(hv);
        // The light is the view direction mirrored about the half vector. Here hv is about 0.064,
        // so L.z = 2 * 0.064 * 0.0156 - 0.9988, about -0.997.
        double L[3] = {2 * hv * H[0] - V[0], 2 * hv * H[1] - V[1], 2 * hv * H[2] - V[2]};
        const double length = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
        for (double& c : L) c /= length;
        EXPECT_NEAR(d.firstView[2], V[2], 1e-6);
        EXPECT_NEAR(d.firstLight[2], L[2], 1e-5);
        // As L.z is negative, the light is below the surface and the first cell holds the floor.
        // The other branch gives the value for a light above it, colour times cosine.
        EXPECT_NEAR(table.values[0], L[2] > 0 ? std::max(1.1920929e-7, 0.5 * L[2]) : 1.1920929e-7, 1e-5);
        // Row jh * 32 + kh, column iv * 16 + jv: the half vector of kh = 31 lies near the view's
        // mirror direction, so its light is above the surface.
        EXPECT_GT(table.values[static_cast<std::size_t>(31) * 256 + 5 * 16 + 3], 0.1f);
    }
}

}  // namespace
}  // namespace KORVELT::decode
