/*
 * Checks ov::Image and its ChannelValues results against worked values, from resizing and block
 * copies to bilinear sampling, mirroring and pasting. makeImage fills an image from a flat list
 * and valuesOf reads one back, so expected results are written in storage order: channels, then x,
 * then y, then slice. Index formulas such as ((z * height + y) * width + x) * channels + c depend
 * on that order. Table-driven tests mostly set a SCOPED_TRACE, so a failure names its row. Float
 * results are compared exactly, which makes the rounding part of what is checked.
 */
#include "libs/image/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using ov::ChannelValues;
using ov::Image;
using ov::ImageDimensions;

// A wrong list length is reported, but the loop still writes the whole list, so the list must not
// be longer than the image. The check is EXPECT_EQ because the ASSERT macros need a function that
// returns void.
template <class T>
Image<T> makeImage(const ImageDimensions& d, const std::vector<T>& values) {
    Image<T> image(d);
    EXPECT_EQ(image.getValueCount(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) image.data()[i] = values[i];
    return image;
}

// Returns a copy, so a result taken before an operation can be compared with the image after it.
template <class T>
std::vector<T> valuesOf(const Image<T>& image) {
    return std::vector<T>(image.data(), image.data() + image.getValueCount());
}

std::vector<float> valuesOf(const ChannelValues& v) { return std::vector<float>(v.begin(), v.end()); }

TEST(ImageResizeTable, WorkedSizes) {
    struct Row {
        ImageDimensions from;
        ImageDimensions to;
        std::uint64_t count;  // values afterwards
    };
    // The rows go from empty to 70000 values, then to two shapes with a zero count, then from 48
    // values down to 2 * 2 * 2 * 2 = 16.
    const Row rows[] = {
        {ImageDimensions(), ImageDimensions(70000, 1, 1, 1), 70000},
        {ImageDimensions(4, 4, 1, 3), ImageDimensions(4, 0, 1, 3), 0},
        {ImageDimensions(4, 4, 1, 3), ImageDimensions(0, 0, 0, 0), 0},
        {ImageDimensions(4, 4, 1, 3), ImageDimensions(2, 2, 2, 2), 16},
    };
    for (const Row& row : rows) {
        Image<float> image(row.from);
        image.resize(row.to);
        EXPECT_EQ(image.getValueCount(), row.count);
        EXPECT_EQ(image.isEmpty(), row.count == 0);
        // No values means all four counts 0, whatever was asked for.
        EXPECT_EQ(image.getDimensions(), row.count ? row.to : ImageDimensions());
    }
    Image<unsigned char> bytes;
    // The product is about 6.86e17 values, which still fits in 64 bits, so wrapping cannot explain
    // the refusal. It must arrive as std::runtime_error; a plain std::bad_alloc would fail the
    // test.
    EXPECT_THROW(bytes.resize(ImageDimensions(70000, 70000, 70000, 2000)), std::runtime_error);
}

TEST(ImageAssign, CopiesFourByteImagesAndRefusesOthers) {
    Image<float> source = makeImage<float>(ImageDimensions(2, 1, 1, 2), {1, 2, 3, 4});
    // Starts with another shape and 25 values, so assign has to replace both the counts and the
    // array.
    Image<float> target(ImageDimensions(5, 5, 1, 1));
    target.assign(source);
    EXPECT_EQ(target.getDimensions(), source.getDimensions());
    EXPECT_EQ(valuesOf(target), (std::vector<float>{1, 2, 3, 4}));
    // Equal values in a different array: assign copies and does not share.
    EXPECT_NE(target.data(), source.data());

    // Same dimensions: the array is kept and overwritten.
    const float* array = target.data();
    // Changes the source after the first assign, so the second one has a visible effect on the
    // kept array.
    source.data()[3] = 9;
    target.assign(source);
    EXPECT_EQ(target.data(), array);
    EXPECT_EQ(target.data()[3], 9.0f);

    // Assigning an image to itself must not lose its values.
    target.assign(target);
    EXPECT_EQ(target.data()[3], 9.0f);

    // An empty source empties the target.
    target.assign(Image<float>());
    EXPECT_TRUE(target.isEmpty());
    EXPECT_EQ(target.getDimensions(), ImageDimensions());

    // Another four-byte type is accepted too, and the width goes from 1 to 3.
    Image<int> ints(ImageDimensions(1, 1, 1, 1));
    ints.assign(Image<int>(ImageDimensions(3, 1, 1, 1)));
    EXPECT_EQ(ints.getWidth(), 3u);

    Image<unsigned char> bytes;
    // Both directions throw although bytes is empty, so the refusal rests on the element type and
    // not on the contents.
    EXPECT_THROW(bytes.assign(source), std::invalid_argument);
    EXPECT_THROW(source.assign(bytes), std::invalid_argument);
}

TEST(ImageClear, FreesValuesAndCounts) {
    Image<short> image(ImageDimensions(3, 2, 1, 4));
    image.clear();
    EXPECT_TRUE(image.isEmpty());
    EXPECT_EQ(image.getDimensions(), ImageDimensions());
    // Clears a second time, now through the base class: an image that is already empty must stay
    // so.
    ov::ImageBase& base = image;
    base.clear();
    EXPECT_TRUE(image.isEmpty());
}

TEST(ImageFill, EveryValue) {
    Image<float> floats(ImageDimensions(3, 2, 2, 3));
    floats.fill(2.5f);
    for (float v : valuesOf(floats)) EXPECT_EQ(v, 2.5f);
    Image<unsigned char> bytes(ImageDimensions(2, 2, 1, 1));
    bytes.fill(7);
    EXPECT_EQ(valuesOf(bytes), std::vector<unsigned char>(4, 7));
    // Filling an image without values does nothing; in particular it does not give it a shape.
    Image<float> empty;
    empty.fill(1.0f);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(ImageScale, EveryValueByTheDoubleFactor) {
    // 17 values: no value left out past any block length.
    std::vector<float> values(17);
    // The values 0.5 to 16.5 and their products with -2 are exact in float, so the exact
    // comparison below holds.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.5f + static_cast<float>(i);
    Image<float> image = makeImage(ImageDimensions(17, 1, 1, 1), values);
    image.scale(-2.0);
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(image.data()[i], -2.0f * values[i]) << i;

    // A double factor, each product rounded once.
    Image<float> third = makeImage(ImageDimensions(1, 1, 1, 3), std::vector<float>{3.0f, 1.0f, 16777215.0f});
    third.scale(1.0 / 3.0);
    // 16777215 is 2^24 - 1, still exact in float, and a third of it is 5592405. The middle value
    // is the double 1/3 narrowed once.
    EXPECT_EQ(valuesOf(third), (std::vector<float>{1.0f, static_cast<float>(1.0 / 3.0), 5592405.0f}));

    Image<float> empty;
    empty.scale(3.0);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(ImageCompoundOperators, EveryValueOfEveryShape) {
    // 3 values, and 17 over slices and channels: no value left out at any length.
    const ImageDimensions shapes[] = {ImageDimensions(3, 1, 1, 1), ImageDimensions(1, 3, 3, 2),
                                      ImageDimensions(17, 1, 1, 1)};
    for (const ImageDimensions& shape : shapes) {
        // The value count serves as the label: 3, 18 and 17 for the three shapes.
        SCOPED_TRACE(shape.width * shape.height * shape.depth * shape.channels);
        std::vector<float> values(shape.width * shape.height * shape.depth * shape.channels);
        // Values ending in .25 stay exact in float through both operators, so no rounding can hide
        // a skipped or doubled step.
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.25f + static_cast<float>(i);
        Image<float> image = makeImage(shape, values);
        // The operator must return the image itself and not a copy, so the addresses are compared.
        Image<float>& scaled = (image *= -3.0f);
        EXPECT_EQ(&scaled, &image);
        for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(image.data()[i], values[i] * -3.0f) << i;
        Image<float>& added = (image += 0.5f);
        EXPECT_EQ(&added, &image);
        // The addition works on the result of the multiplication: 0.25 becomes -0.75 and then
        // -0.25.
        for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(image.data()[i], values[i] * -3.0f + 0.5f) << i;
    }
    Image<float> empty;
    empty *= 2.0f;
    empty += 1.0f;
    EXPECT_TRUE(empty.isEmpty());
}

TEST(ImageFlip, HorizontalAndVertical) {
    struct Row {
        const char* name;
        ImageDimensions d;
        std::vector<float> in;
        std::vector<float> horizontal;
        std::vector<float> vertical;
    };
    // Each slice is flipped on its own: in "two slices" the values 1 to 4 stay in the first slice.
    // Shapes with a single row repeat the input as the vertical result, since that row has nothing
    // to change places with.
    const Row rows[] = {
        // (A, B, C) with two channels per pixel: pixels move, channels stay together.
        {"row of three", ImageDimensions(3, 1, 1, 2), {1, 2, 3, 4, 5, 6}, {5, 6, 3, 4, 1, 2}, {1, 2, 3, 4, 5, 6}},
        // Three rows: the middle row stays.
        {"three rows", ImageDimensions(1, 3, 1, 1), {1, 2, 3}, {1, 2, 3}, {3, 2, 1}},
        {"two slices", ImageDimensions(2, 2, 2, 1), {1, 2, 3, 4, 5, 6, 7, 8}, {2, 1, 4, 3, 6, 5, 8, 7},
         {3, 4, 1, 2, 7, 8, 5, 6}},
        {"three channels", ImageDimensions(2, 1, 1, 3), {1, 2, 3, 4, 5, 6}, {4, 5, 6, 1, 2, 3}, {1, 2, 3, 4, 5, 6}},
        {"four channels", ImageDimensions(3, 1, 1, 4), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"five channels", ImageDimensions(2, 1, 1, 5), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {6, 7, 8, 9, 10, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Image<float> h = makeImage(row.d, row.in);
        h.flipHorizontal();
        EXPECT_EQ(valuesOf(h), row.horizontal);
        // Flips work in place, so the second direction starts from a fresh image.
        Image<float> v = makeImage(row.d, row.in);
        v.flipVertical();
        EXPECT_EQ(valuesOf(v), row.vertical);
    }
    Image<float> empty;
    empty.flipHorizontal();
    empty.flipVertical();
    EXPECT_TRUE(empty.isEmpty());
}

TEST(ImageCopyRegion, CopiesBlocksOfWholePixels) {
    // Source 3 x 2 x 2, two channels: value = 100 z + 10 y + x, channel 1 negated.
    Image<short> source(ImageDimensions(3, 2, 2, 2));
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // Pixel (1, 0, 1) starts at ((1 * 2 + 0) * 3 + 1) * 2 = 14 and holds 101 and -101.
                const std::size_t i = static_cast<std::size_t>(((z * 2 + y) * 3 + x) * 2);
                source.data()[i] = static_cast<short>(100 * z + 10 * y + x);
                source.data()[i + 1] = static_cast<short>(-(100 * z + 10 * y + x));
            }
    Image<short> target(ImageDimensions(4, 3, 2, 2));
    // Channel 0 of the source is never negative, so a -1 found there later can only be this fill
    // value.
    target.fill(-1);
    // Block of 2 x 2 x 1 from (1, 0, 1) to (2, 1, 0).
    target.copyRegion(2, 1, 0, source, 1, 0, 1, 2, 2, 1);
    // Uses the target's own size of 4 x 3, not the source's 3 x 2.
    const auto at = [&](int x, int y, int z, int c) {
        return target.data()[((z * 3 + y) * 4 + x) * 2 + c];
    };
    // Target (2, 1, 0) receives source (1, 0, 1), which is 100 + 0 + 1 = 101.
    EXPECT_EQ(at(2, 1, 0, 0), 101);
    EXPECT_EQ(at(2, 1, 0, 1), -101);
    EXPECT_EQ(at(3, 1, 0, 0), 102);
    // One row further down in both images: source (1, 1, 1) is 111.
    EXPECT_EQ(at(2, 2, 0, 0), 111);
    EXPECT_EQ(at(3, 2, 0, 1), -112);
    // The pixels to the left, above and in the next slice lie outside the block and must keep the
    // fill value.
    EXPECT_EQ(at(1, 1, 0, 0), -1);
    EXPECT_EQ(at(2, 0, 0, 0), -1);
    EXPECT_EQ(at(2, 1, 1, 0), -1);

    // The same template serves every value type; a block may move inside one image.
    Image<float> row = makeImage<float>(ImageDimensions(4, 1, 1, 1), {1, 2, 3, 4});
    // Columns 0 to 2 move onto columns 1 to 3, so the ranges overlap. Copying value by value from
    // the left would spread the first one and give 1, 1, 1, 1.
    row.copyRegion(1, 0, 0, row, 0, 0, 0, 3, 1, 1);
    EXPECT_EQ(valuesOf(row), (std::vector<float>{1, 1, 2, 3}));
}

TEST(ImageCopyRegion, BlocksOutsideEitherImageThrow) {
    Image<float> source(ImageDimensions(3, 2, 1, 1));
    Image<float> target(ImageDimensions(4, 4, 2, 1));
    constexpr std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    struct Row {
        const char* name;
        std::uint64_t dst[3];
        std::uint64_t src[3];
        std::uint64_t size[3];
    };
    // In the two wrapping rows offset + size overflows 64 bits: huge + 2 is 1 and 1 + huge is 0. A
    // bounds check that compares that sum with the width would accept both.
    const Row rows[] = {
        {"wider than the source", {0, 0, 0}, {0, 0, 0}, {4, 1, 1}},
        {"source column past the edge", {0, 0, 0}, {2, 0, 0}, {2, 1, 1}},
        {"source row past the edge", {0, 0, 0}, {0, 1, 0}, {1, 2, 1}},
        {"source slice past the depth", {0, 0, 0}, {0, 0, 1}, {1, 1, 1}},
        {"destination column past the edge", {3, 0, 0}, {0, 0, 0}, {2, 1, 1}},
        {"destination row past the edge", {0, 4, 0}, {0, 0, 0}, {1, 1, 1}},
        {"destination slice past the depth", {0, 0, 1}, {0, 0, 0}, {1, 1, 2}},
        {"offset that wraps around", {huge, 0, 0}, {0, 0, 0}, {2, 1, 1}},
        {"size that wraps around", {1, 0, 0}, {1, 0, 0}, {huge, 1, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_THROW(target.copyRegion(r.dst[0], r.dst[1], r.dst[2], source, r.src[0], r.src[1], r.src[2],
                                       r.size[0], r.size[1], r.size[2]),
                     std::out_of_range);
    }
    // The block fits both images, but one channel against two is refused with the same exception
    // type as a bad position.
    Image<float> twoChannels(ImageDimensions(3, 2, 1, 2));
    EXPECT_THROW(target.copyRegion(0, 0, 0, twoChannels, 0, 0, 0, 1, 1, 1), std::out_of_range);
    // An empty destination has no room for even one pixel.
    Image<float> empty;
    EXPECT_THROW(empty.copyRegion(0, 0, 0, source, 0, 0, 0, 1, 1, 1), std::out_of_range);
    // An empty block copies nothing wherever it is.
    target.copyRegion(huge, huge, huge, twoChannels, huge, 0, 0, 0, 1, 1);
}

TEST(ImageUniform, ToleranceAndNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        ImageDimensions d;
        std::vector<float> values;
        float tolerance;
        bool uniform;
    };
    // Pixels are held against the first one: 1.25 and 0.75 are 0.5 apart, yet each is exactly 0.25
    // from 1.0 and passes. A comparison with NaN is false, so NaN has to count as out of
    // tolerance, however large the tolerance is. A single pixel has nothing to differ from and is
    // uniform even as NaN.
    const Row rows[] = {
        {"one pixel", ImageDimensions(1, 1, 1, 2), {1, 5}, 0.0f, true},
        {"one pixel with NaN", ImageDimensions(1, 1, 1, 1), {nan}, 0.0f, true},
        {"channels may differ", ImageDimensions(2, 1, 1, 2), {1, 5, 1, 5}, 0.0f, true},
        {"within tolerance", ImageDimensions(3, 1, 1, 1), {1.0f, 1.25f, 0.75f}, 0.25f, true},
        {"beyond tolerance", ImageDimensions(3, 1, 1, 1), {1.0f, 1.25f, 0.5f}, 0.25f, false},
        {"second slice differs", ImageDimensions(1, 1, 2, 1), {1, 2}, 0.5f, false},
        {"NaN in the first pixel", ImageDimensions(2, 1, 1, 1), {nan, 1}, 1e30f, false},
        {"NaN in a later pixel", ImageDimensions(2, 1, 1, 1), {1, nan}, 1e30f, false},
        {"NaN tolerance", ImageDimensions(2, 1, 1, 1), {1, 1}, nan, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(makeImage(row.d, row.values).isUniform(row.tolerance), row.uniform);
    }
    // An image without pixels is not uniform, unlike an image with one pixel.
    EXPECT_FALSE(Image<float>().isUniform(1.0f));
}

TEST(ImageChannelStatistics, SumsAndMeans) {
    // Two pixels, (1, 2, 3) and (3, 4, 5): the sums run over pixels and keep the channels apart.
    const Image<float> image = makeImage<float>(ImageDimensions(2, 1, 1, 3), {1, 2, 3, 3, 4, 5});
    EXPECT_EQ(valuesOf(image.channelSum()), (std::vector<float>{4, 6, 8}));
    EXPECT_EQ(valuesOf(image.channelMean()), (std::vector<float>{2, 3, 4}));

    // Additions in index order from 0: 1e8 + 1 + ... stays 1e8 in float, then -1e8 leaves 0,
    // where another order would keep the small values.
    const Image<float> ordered = makeImage<float>(ImageDimensions(4, 1, 1, 1), {1e8f, 1, 1, -1e8f});
    // Neighbouring floats near 1e8 are 8 apart, so adding 1 changes nothing.
    EXPECT_EQ(ordered.channelSum()[0], 0.0f);
    // The mean multiplies by 1 / 3 in float rather than dividing.
    const Image<float> three = makeImage<float>(ImageDimensions(3, 1, 1, 1), {1, 2, 4});
    EXPECT_EQ(three.channelMean()[0], 7.0f * (1.0f / 3.0f));

    // Five channels over two slices: values held outside the object.
    Image<float> wide(ImageDimensions(1, 1, 2, 5));
    // The first slice holds 0 to 4 and the second 5 to 9, so channel 0 sums to 0 + 5 = 5 and
    // channel 4 to 4 + 9 = 13.
    for (int i = 0; i < 10; ++i) wide.data()[i] = static_cast<float>(i);
    const ChannelValues sums = wide.channelSum();
    EXPECT_EQ(valuesOf(sums), (std::vector<float>{5, 7, 9, 11, 13}));
    const ChannelValues copy = sums;
    EXPECT_EQ(valuesOf(copy), valuesOf(sums));
    // A copied ChannelValues must have its own array, or the two would share values held outside
    // the object.
    EXPECT_NE(copy.data(), sums.data());
    EXPECT_EQ(valuesOf(wide.channelMean()), (std::vector<float>{2.5f, 3.5f, 4.5f, 5.5f, 6.5f}));

    // Adds one and four channels to the counts of three and five above. Six pixels of 1 sum to 6
    // in every channel.
    for (std::uint64_t channels : {1u, 4u}) {
        Image<float> ones(ImageDimensions(3, 2, 1, channels));
        ones.fill(1.0f);
        EXPECT_EQ(valuesOf(ones.channelSum()), std::vector<float>(channels, 6.0f));
    }
    // An empty image has no channels, so both results are empty; the mean must cope with a pixel
    // count of 0.
    EXPECT_TRUE(Image<float>().channelSum().empty());
    EXPECT_TRUE(Image<float>().channelMean().empty());
}

// One channel 4 x 2: row 0 holds 10, 20, 30, 40; row 1 holds 50, 60, 70, 80.
Image<float> samplingImage() {
    return makeImage<float>(ImageDimensions(4, 2, 1, 1), {10, 20, 30, 40, 50, 60, 70, 80});
}

TEST(ImageSampleBilinear, ClampingAndWrapping) {
    struct Row {
        double x, y;
        bool wrapX, wrapY;
        float expected;
    };
    // Whole positions lie on pixels and a fraction blends with the next one: x 0.25 gives 0.75 *
    // 10 + 0.25 * 20 = 12.5, and (1.5, 0.5) averages 20, 30, 60 and 70 to 45. Past an edge,
    // clamping uses the edge pixel and wrapping the pixel on the opposite side.
    const Row rows[] = {
        {-0.5, 0.0, false, false, 10.0f},      // column 0 alone
        {-0.5, 0.0, true, false, 25.0f},       // columns 3 and 0, 0.5 each
        {2.0, 0.0, false, false, 30.0f},       // column 2 alone
        {0.25, 0.0, false, false, 12.5f},
        {3.5, 0.0, false, false, 40.0f},       // last column: its neighbour is itself
        {4.0, 1.0, false, false, 80.0f},       // beyond the edge: the edge pixel
        {4.0, 1.0, true, false, 50.0f},        // 4 wraps to column 0
        {-4.0, 0.0, true, false, 10.0f},
        {0.0, 0.5, false, false, 30.0f},
        {0.0, 1.5, false, true, 30.0f},        // rows 1 and 0
        {1.5, 0.5, false, false, 45.0f},
        {0.0, -7.0, false, false, 10.0f},
        {3e9, 0.0, false, false, 40.0f},       // beyond the 32-bit range: clamped first
        {-3e9, 1.0, false, false, 50.0f},
        {1e300, 0.0, true, false, 40.0f},      // 2147483647 wraps to column 3
        {-1e300, 0.0, true, false, 10.0f},     // -2147483648 wraps to column 0
    };
    const Image<float> image = samplingImage();
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "x " << row.x << " y " << row.y << " wrap " << row.wrapX << row.wrapY);
        // No row expects -1, so a call that writes nothing is noticed.
        float out = -1.0f;
        image.sampleBilinearAt(row.x, row.y, &out, row.wrapX, row.wrapY);
        EXPECT_EQ(out, row.expected);
    }
}

TEST(ImageSampleBilinear, ChannelsLayersAndDoubleWeights) {
    // Two slices of 2 x 1 pixels, three channels.
    const Image<float> image = makeImage<float>(ImageDimensions(2, 1, 2, 3),
                                                {0, 1, 2, 10, 11, 12, 100, 101, 102, 200, 201, 202});
    float out[3] = {-1, -1, -1};
    // The last two arguments are maxChannels 2 and layer 1. Halfway between 100 and 200 in the
    // second slice is 150.
    image.sampleBilinearAt(0.5, 0.0, out, false, false, 2, 1);
    EXPECT_EQ(out[0], 150.0f);
    EXPECT_EQ(out[1], 151.0f);
    EXPECT_EQ(out[2], -1.0f);  // beyond maxChannels: untouched

    // Weights in double: 1/3 of the way from 0 to 1 rounds once, to the float of the double.
    const Image<float> pair = makeImage<float>(ImageDimensions(2, 1, 1, 1), {0.1f, 0.7f});
    const double x = 1.0 / 3.0;
    float v = 0.0f;
    pair.sampleBilinearAt(x, 0.0, &v, false, false);
    // Repeats the calculation in double: first the blend along x, then the two equal rows with
    // weights 0 and 1. Narrowing happens once at the end; blending in float could round to a
    // different value.
    EXPECT_EQ(v, static_cast<float>((0.1f * (1 - x) + 0.7f * x) * 0.0 + (0.1f * (1 - x) + 0.7f * x) * 1.0));

    // A NaN position gives NaN rather than an undefined conversion.
    pair.sampleBilinearAt(std::nan(""), 0.0, &v, false, false);
    EXPECT_TRUE(std::isnan(v));
}

TEST(ImageSampleBilinear, EmptyImageAndBadLayer) {
    float out[2] = {-1, -1};
    Image<float>().sampleBilinearAt(0.5, 0.5, out, true, true);
    EXPECT_EQ(out[0], -1.0f);  // no channels: nothing written

    // Counts without values, as an archive may hold them: zeros for every channel, even
    // when wrapping (no modulo by 0) or clamping (no index -1).
    Image<float> noValues;
    // Sets the counts alone. resize cannot produce this state, because it turns all four counts to
    // 0 when there are no values.
    ov::detail::ImageStorageAccess::setDimensions(noValues, ImageDimensions(0, 0, 1, 2));
    for (bool wrap : {false, true}) {
        // Resets both outputs so that zeros left by the first pass cannot satisfy the second.
        out[0] = out[1] = -1;
        noValues.sampleBilinearAt(3.5, -2.0, out, wrap, wrap);
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(out[1], 0.0f);
    }

    const Image<float> image = samplingImage();
    // The image has one slice, so layer 1 is already outside. With the largest 64-bit layer, a
    // check written as layer + 1 > depth would wrap to 0 and let it through.
    EXPECT_THROW(image.sampleBilinearAt(0, 0, out, false, false, 1, 1), std::out_of_range);
    EXPECT_THROW(image.sampleBilinearAt(0, 0, out, false, false, 1, std::numeric_limits<std::uint64_t>::max()),
                 std::out_of_range);
}

TEST(ImageConversionWorkedValues, NormalisedBytesAndCastTypes) {
    const Image<unsigned char> bytes = makeImage<unsigned char>(ImageDimensions(3, 1, 1, 1), {255, 128, 0});
    const Image<float> normalised = bytes.toFloatImage(ov::ValueCastType::Normalized);
    EXPECT_EQ(valuesOf(normalised), (std::vector<float>{1.0f, static_cast<float>(128.0 / 255.0), 0.0f}));
    // 128 / 255 is divided in double and rounded to float once.
    EXPECT_EQ(bytes.toFloatImage(ov::ValueCastType::Plain).data()[1], 128.0f);
    EXPECT_THROW(bytes.toFloatImage(static_cast<ov::ValueCastType>(2)), std::invalid_argument);
}

// Value 100 z + 10 y + x in channel 0 and its negation in channel 1 of a 3 x 2 x 2 image.
Image<float> coordinateImage() {
    Image<float> image(ImageDimensions(3, 2, 2, 2));
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // Points at both channels of a pixel: (2, 1, 1) starts at ((1 * 2 + 1) * 3 + 2) *
                // 2 = 22 and holds 112 and -112. No two pixels share a value, so a misplaced one
                // is recognised.
                float* v = image.data() + ((z * 2 + y) * 3 + x) * 2;
                v[0] = static_cast<float>(100 * z + 10 * y + x);
                v[1] = -v[0];
            }
    return image;
}

// (x, y, z) of the source pixel that landed at each pixel, read back from channel 0.
float at(const Image<float>& image, int x, int y, int z) { return image.data()[((z * 2 + y) * 3 + x) * 2]; }

TEST(ImageMirroring, FlippedCopiesLayersAndReorientation) {
    struct Row {
        const char* name;
        bool x, y, z;
    };
    // All eight combinations of the three axes, since mirroring two axes together may take another
    // path than each one alone.
    const Row rows[] = {{"none", false, false, false}, {"x", true, false, false}, {"y", false, true, false},
                        {"z", false, false, true},     {"x y", true, true, false}, {"x z", true, false, true},
                        {"y z", false, true, true},    {"all", true, true, true}};
    const Image<float> source = coordinateImage();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Image<float> copy = Image<float>::flippedCopy(source, row.x, row.y, row.z);
        // ASSERT stops here on a wrong shape; the loops below would otherwise index outside the
        // copy.
        ASSERT_EQ(copy.getDimensions(), source.getDimensions());
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x) {
                    // A mirrored axis reads from last - position: with width 3, x 0 comes from 2
                    // and the middle column stays.
                    const float expected = at(source, row.x ? 2 - x : x, row.y ? 1 - y : y, row.z ? 1 - z : z);
                    ASSERT_EQ(at(copy, x, y, z), expected) << x << " " << y << " " << z;
                    // Channel 1 must still be the negation of channel 0, so pixels move whole and
                    // their channels keep their order.
                    ASSERT_EQ(copy.data()[((z * 2 + y) * 3 + x) * 2 + 1], -expected);
                }
        // In place, reorient mirrors the same axes.
        Image<float> turned = source;
        turned.reorient(row.x, row.y, row.z);
        EXPECT_EQ(valuesOf(turned), valuesOf(copy));
    }
    // With X and Y the slices keep their order.
    Image<float> turned = source;
    turned.reorient(true, true, false);
    // The first pixel now comes from (2, 1) of its own slice: 12 in slice 0 and 112 in slice 1.
    EXPECT_EQ(at(turned, 0, 0, 0), 12.0f);
    EXPECT_EQ(at(turned, 0, 0, 1), 112.0f);

    Image<float> layers = source;
    layers.flipLayers();
    // flipLayers has to match a copy mirrored along z alone.
    EXPECT_EQ(valuesOf(layers), valuesOf(Image<float>::flippedCopy(source, false, false, true)));
    // Without values, flipping and reorienting must do nothing, and the mirrored copy is empty as
    // well.
    Image<float> empty;
    empty.flipLayers();
    empty.reorient(true, true, true);
    EXPECT_TRUE(Image<float>::flippedCopy(empty, true, true, true).isEmpty());
}

TEST(ImageCopyFrom, TakesShapeAndValues) {
    Image<float> image = coordinateImage();
    const std::vector<float> before = valuesOf(image);
    // Source and target are the same object here, so the values must survive the copy.
    image.copyFrom(image);
    EXPECT_EQ(valuesOf(image), before);

    Image<float> target(ImageDimensions(1, 1, 1, 1));
    target.copyFrom(image);
    EXPECT_EQ(target.getDimensions(), image.getDimensions());
    EXPECT_EQ(valuesOf(target), before);
    // Another element type is converted value by value; the target gives up its earlier shape for
    // 2 x 1.
    const Image<std::int32_t> ints = makeImage<std::int32_t>(ImageDimensions(2, 1, 1, 1), {7, -3});
    target.copyFrom(ints);
    EXPECT_EQ(valuesOf(target), (std::vector<float>{7.0f, -3.0f}));
    // Copying from an empty image leaves no old values behind.
    target.copyFrom(Image<float>());
    EXPECT_TRUE(target.isEmpty());
}

TEST(ImageChannelOffsetsAndBoxMeans, PerChannel) {
    Image<float> image = coordinateImage();
    const float offsets[2] = {1.0f, -1.0f};
    // Each channel has its own offset: channel 0 loses 1, while subtracting -1 adds 1 to channel
    // 1.
    image.subtractChannelValues(offsets);
    // Pixel (2, 1, 1) was 112 and is now 111; channel 1 of the first pixel goes from 0 to 1.
    EXPECT_EQ(at(image, 2, 1, 1), 111.0f);
    EXPECT_EQ(image.data()[1], 1.0f);

    float mean[2] = {};
    image.boxMean(mean, 1, 0, 0, 2, 2, 1);  // pixels 1, 2, 11, 12 before the offset
    // The four pixels average (1 + 2 + 11 + 12) / 4 = 6.5, and the offset takes that to 5.5;
    // channel 1 goes from -6.5 to -5.5.
    EXPECT_EQ(mean[0], 5.5f);
    EXPECT_EQ(mean[1], -5.5f);
    image.boxMean(mean, 0, 0, 0, 3, 2, 2);
    // Over the whole image the averages of z, y and x add up to 50 + 5 + 1 = 56, less the offset
    // of 1.
    EXPECT_EQ(mean[0], 55.0f);
    // Columns 2 and 3 are asked for where the last column is 2. The next call starts at slice 2 of
    // an image that has slices 0 and 1.
    EXPECT_THROW(image.boxMean(mean, 2, 0, 0, 2, 1, 1), std::out_of_range);
    EXPECT_THROW(image.boxMean(mean, 0, 0, 2, 1, 1, 1), std::out_of_range);
}

TEST(ImagePasteAtWrappedPosition, ClipsWithoutWrapping) {
    struct Row {
        const char* name;
        std::uint64_t x, y;
        std::vector<float> expected;  // the 4 x 3 target, one channel, 0 before
    };
    // Only the starting position wraps: 5 % 4 = 1 and 4 % 3 = 1, the same place as "inside". At
    // (3, 2) one source pixel fits, and the other three are dropped instead of reappearing at the
    // opposite edges.
    const Row rows[] = {
        {"inside", 1, 1, {0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4, 0}},
        {"clipped at the right and bottom", 3, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"position taken modulo the size", 5, 4, {0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4, 0}},
    };
    const Image<float> source = makeImage<float>(ImageDimensions(2, 2, 1, 1), {1, 2, 3, 4});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The zeros in the expected lists depend on a new image starting out zeroed, as nothing
        // fills it here.
        Image<float> target(ImageDimensions(4, 3, 1, 1));
        target.pasteAtWrappedPosition(row.x, row.y, source);
        EXPECT_EQ(valuesOf(target), row.expected);
    }
    Image<float> target(ImageDimensions(4, 3, 1, 1));
    target.fill(9.0f);
    // An empty source is accepted and leaves the target as it was.
    target.pasteAtWrappedPosition(1, 1, Image<float>());
    EXPECT_EQ(valuesOf(target), std::vector<float>(12, 9.0f));

    Image<float> noWidth;
    // With no width or height there is nothing to take the position modulo, so the call throws
    // instead of dividing by 0.
    EXPECT_THROW(noWidth.pasteAtWrappedPosition(0, 0, source), std::invalid_argument);
    const Image<float> twoChannels(ImageDimensions(1, 1, 1, 2));
    // A differing channel count gives std::invalid_argument here, whereas copyRegion reports it as
    // std::out_of_range.
    EXPECT_THROW(target.pasteAtWrappedPosition(0, 0, twoChannels), std::invalid_argument);
}

}  // namespace
