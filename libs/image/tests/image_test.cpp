/*
 * Exercises the Image template: conversion of stored values to float, resizing, and ownership of
 * the value array. Conversion cases build a one-row image from a vector, convert it and compare
 * the floats exactly. Resize cases start from a known state, call resize and look at what the
 * image then reports; after a failed allocation that is an empty image, not the former contents.
 * The tests share no state, so their order does not matter.
 */
#include "libs/image/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro under AddressSanitizer, while Clang answers through __has_feature. That
// query sits in its own nested condition because a preprocessor that lacks it could not parse the
// call.
#define OV_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OV_UNDER_ASAN 1
#endif
#endif

namespace {

using ov::Image;
using ov::ImageDimensions;
using ov::ValueCastType;

template <class T>
Image<T> makeRow(const std::vector<T>& values) {
    Image<T> image(ImageDimensions(values.size(), 1, 1, 1));
    // Copied one by one because a vector of bool packs its bits and has no bool array to copy
    // from.
    for (std::size_t i = 0; i < values.size(); ++i) image.data()[i] = values[i];
    return image;
}

template <class T>
std::vector<float> converted(const std::vector<T>& values, ValueCastType cast) {
    // The source is a temporary that is gone after this statement, so the result must own its
    // floats for the reads below to be valid.
    const Image<float> f = makeRow(values).toFloatImage(cast);
    EXPECT_EQ(f.getDimensions(), ImageDimensions(values.size(), 1, 1, 1));
    return std::vector<float>(f.data(), f.data() + values.size());
}

TEST(ImageConversion, EveryValueTypeInBothModes) {
    using V = std::vector<float>;
    EXPECT_EQ(converted<unsigned char>({0, 255}, ValueCastType::Normalized), (V{0.0f, 1.0f}));
    EXPECT_EQ(converted<unsigned char>({0, 255}, ValueCastType::Plain), (V{0.0f, 255.0f}));
    // Both ends must land exactly on -1 and 1 while 0 stays 0. Dividing by 127 alone would give
    // about -1.0079 for -128, and stretching -128..127 linearly over -1..1 would move 0 to about
    // 0.0039.
    EXPECT_EQ(converted<signed char>({-128, 127, 0}, ValueCastType::Normalized), (V{-1.0f, 1.0f, 0.0f}));
    EXPECT_EQ(converted<signed char>({-128}, ValueCastType::Plain), (V{-128.0f}));
    EXPECT_EQ(converted<unsigned short>({65535, 32768}, ValueCastType::Normalized),
              (V{1.0f, static_cast<float>(32768.0 / 65535.0)}));
    EXPECT_EQ(converted<short>({-32768, 32767}, ValueCastType::Normalized), (V{-1.0f, 1.0f}));
    EXPECT_EQ(converted<int>({std::numeric_limits<int>::min(), std::numeric_limits<int>::max()},
                             ValueCastType::Normalized),
              (V{-1.0f, 1.0f}));
    EXPECT_EQ(converted<unsigned int>({4294967295u}, ValueCastType::Normalized), (V{1.0f}));
    // A float has 24 significant bits, so 4294967295 rounds to the nearest float, 2^32.
    EXPECT_EQ(converted<unsigned int>({4294967295u}, ValueCastType::Plain), (V{4294967296.0f}));
    EXPECT_EQ(converted<bool>({false, true}, ValueCastType::Normalized), (V{0.0f, 1.0f}));
    EXPECT_EQ(converted<std::uint64_t>({std::numeric_limits<std::uint64_t>::max()},
                                       ValueCastType::Normalized),
              (V{1.0f}));
    EXPECT_EQ(converted<std::uint64_t>({1ull << 40}, ValueCastType::Plain), (V{1099511627776.0f}));
    // A double image gives the same result for both cast types.
    EXPECT_EQ(converted<double>({0.1, 300.0}, ValueCastType::Plain), (V{0.1f, 300.0f}));
    // Doubles are neither scaled nor clamped when normalized: 300 stays 300.
    EXPECT_EQ(converted<double>({0.1, 300.0}, ValueCastType::Normalized), (V{0.1f, 300.0f}));
}

TEST(ImageConversion, CastTypeIsCheckedForAllButFloat) {
    const auto bad = static_cast<ValueCastType>(7);
    const Image<float> f = makeRow<float>({0.25f, 2.0f});
    // With a float source the cast type is ignored and the values are copied into a new array.
    const Image<float> copy = f.toFloatImage(bad);
    EXPECT_EQ(copy.data()[1], 2.0f);
    EXPECT_NE(copy.data(), f.data());

    try {
        makeRow<unsigned char>({1}).toFloatImage(static_cast<ValueCastType>(2));
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid value cast type");
    }
    // The cast type makes no difference to a double's result, yet an unknown one is still refused.
    EXPECT_THROW(makeRow<double>({1.0}).toFloatImage(bad), std::invalid_argument);
    EXPECT_THROW(makeRow<bool>({true}).toFloatImage(bad), std::invalid_argument);
}

TEST(ImageConversion, EmptyImageGivesEmptyFloatImage) {
    const Image<unsigned short> empty;
    const Image<float> f = empty.toFloatImage(ValueCastType::Normalized);
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(f.getDimensions(), ImageDimensions());
}

TEST(ImageResize, SizeTestAndEmptyShapes) {
    Image<unsigned char> image;
    try {
        // The channel count tips this over: the same three sizes with 1024 channels get past this
        // test and fail later, in the allocation.
        image.resize(ImageDimensions(70000, 70000, 70000, 2000));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid size parameters");
    }
    // One dimension beyond its limit alone passes the test.
    image.resize(ImageDimensions(70000, 1, 1, 1));
    EXPECT_EQ(image.getValueCount(), 70000u);

    // One zero dimension makes the whole shape collapse, so the 5 and the 3 are not kept.
    image.resize(ImageDimensions(5, 0, 1, 3));
    EXPECT_TRUE(image.isEmpty());
    EXPECT_EQ(image.getDimensions(), ImageDimensions());
}

TEST(ImageResize, SameDimensionsKeepValuesOtherShapesZero) {
    Image<int> image(ImageDimensions(2, 3, 1, 1));
    for (int i = 0; i < 6; ++i) image.data()[i] = i + 1;
    image.resize(ImageDimensions(2, 3, 1, 1));
    EXPECT_EQ(image.data()[5], 6);
    // The value count is 6 before and after, but a changed shape still clears the values; an equal
    // count is not enough to keep them.
    image.resize(ImageDimensions(3, 2, 1, 1));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(image.data()[i], 0);
}

TEST(ImageResize, CountsThatOverflowNeverLeaveCountsWithoutArray) {
    Image<float> image(ImageDimensions(2, 2, 1, 1));
    // 2^32 * 2^32 values do not fit in 64 bits; 2^62 floats do not fit in 64-bit bytes.
    EXPECT_THROW(image.resize(ImageDimensions(1ull << 32, 1ull << 32, 1, 1)), std::bad_array_new_length);
    EXPECT_TRUE(image.isEmpty());
    EXPECT_EQ(image.getDimensions(), ImageDimensions());
    // Here the count, 2^62, fits, but at 4 bytes per float the size is 2^64 bytes, which would
    // also wrap to 0.
    EXPECT_THROW(image.resize(ImageDimensions(1ull << 31, 1ull << 31, 1, 1)), std::bad_array_new_length);
    EXPECT_EQ(image.getDimensions(), ImageDimensions());
}

TEST(ImageResize, HugeRequestFailsAsAllocation) {
#ifdef OV_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer aborts on an impossible allocation instead of throwing";
#else
    Image<unsigned char> image(ImageDimensions(1, 1, 1, 1));
    // About 3.5e17 bytes: the number fits in 64 bits, so no overflow check applies and the
    // allocation itself has to fail. The old one-value array is given up as well.
    EXPECT_THROW(image.resize(ImageDimensions(70000, 70000, 70000, 1024)), std::bad_alloc);
    EXPECT_TRUE(image.isEmpty());
    EXPECT_EQ(image.getDimensions(), ImageDimensions());
#endif
}

TEST(ImageOwnership, CopyMoveAndSwap) {
    Image<short> a = makeRow<short>({1, 2, 3});
    Image<short> copy(a);
    EXPECT_NE(copy.data(), a.data());
    EXPECT_EQ(copy.data()[2], 3);

    const short* array = a.data();
    Image<short> moved(std::move(a));
    EXPECT_EQ(moved.data(), array);
    // Reading the source after the move is deliberate: a moved-from image must report itself
    // empty, with no dimensions left over.
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(a.getDimensions(), ImageDimensions());

    Image<short> other = makeRow<short>({9});
    moved.swap(other);
    // The address noted before the move is still the same, so swap exchanges arrays without
    // copying values.
    EXPECT_EQ(other.data(), array);
    EXPECT_EQ(other.getWidth(), 3u);
    EXPECT_EQ(moved.getWidth(), 1u);
    EXPECT_EQ(moved.data()[0], 9);

    Image<short> assigned;
    assigned = other;
    EXPECT_EQ(assigned.getWidth(), 3u);
    EXPECT_NE(assigned.data(), other.data());
}

TEST(ImageOwnership, BytesPerValueAndLayout) {
    EXPECT_EQ(Image<unsigned char>().bytesPerValue(), 1u);
    EXPECT_EQ(Image<short>().bytesPerValue(), 2u);
    EXPECT_EQ(Image<int>().bytesPerValue(), 4u);
    EXPECT_EQ(Image<double>().bytesPerValue(), 8u);
    EXPECT_EQ(Image<bool>().bytesPerValue(), 1u);
    // Channel c of pixel (x, y) in slice z: ((z * height + y) * width + x) * channels + c.
    Image<int> image(ImageDimensions(3, 2, 2, 4));
    // 3 * 2 * 2 * 4 = 48 values. The last one, x=2, y=1, z=1, c=3, has index ((1 * 2 + 1) * 3 + 2)
    // * 4 + 3 = 47.
    EXPECT_EQ(image.getValueCount(), 48u);
    EXPECT_FALSE(image.isEmpty());
}

}  // namespace
