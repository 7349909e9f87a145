#include "libs/serialization/image_archiving.h"

#include "libs/serialization/tests/archive_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ov::serialization;
using namespace ov::serialization::testing;
using ov::Image;
using ov::ImageDimensions;

Bytes u32(std::uint32_t v) { return le(v); }
Bytes u64(std::uint64_t v) { return le(v); }
Bytes f32(float v) { return le(v); }

// A 2 x 1 x 1 x 1 image holding 0.5 and 1.0, as the archive of a plain Image<float> value.
const Bytes kTwoPixelImage = cat({
    u64(~std::uint64_t{0}), u64(48),                 // all-ones index, size tag
    u32(1),                                          // image record
    u32(1),                                          //   image base record
    u32(1),                                          //     dimensions record
    u32(1), u64(2), u64(1), u32(16),                 //       SizeT record
    u64(1), u64(1), u32(40),                         //     depth, channels, dimensions body length
    u32(48),                                         //   image base body length
    {1}, u64(2), f32(0.5f), f32(1.0f),               //   buffer
    u32(73),                                         // image body length
});

Image<float> twoPixels() {
    Image<float> image(ImageDimensions(2, 1, 1, 1));
    image.data()[0] = 0.5f;
    image.data()[1] = 1.0f;
    return image;
}

TEST(MatrixArchiving, ColourMatrixIs52Bytes) {
    ov::MatrixT<float, 3, 3> m;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) m(r, c) = static_cast<float>(10 * r + c);
    Bytes coefficients;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) coefficients = cat({coefficients, f32(static_cast<float>(10 * r + c))});
    const Bytes expected = cat({u32(1), u32(0), coefficients, u32(36), u32(44)});
    EXPECT_EQ(archived(m), expected);
    EXPECT_EQ(expected.size(), 52u);
    EXPECT_EQ((unarchived<ov::MatrixT<float, 3, 3>>(expected)), m);

    const ov::MatrixT<double, 3, 1> direction(0.0, 0.6, 0.8);
    const Bytes d = archived(direction);
    EXPECT_EQ(d, cat({u32(1), u32(0), le(0.0), le(0.6), le(0.8), u32(24), u32(32)}));
    EXPECT_EQ((unarchived<ov::MatrixT<double, 3, 1>>(d)), direction);
}

TEST(MatrixArchiving, VersionsAreChecked) {
    Bytes newer = archived(ov::MatrixT<float, 2, 1>(0.3f, 0.4f));
    newer[4] = 1;  // inner record of version 1
    try {
        unarchived<ov::MatrixT<float, 2, 1>>(newer);
        FAIL() << "no exception";
    } catch (const wrong_version& e) {
        EXPECT_STREQ(e.what(), "Unknown version.");
    }
}

TEST(SizeArchiving, PixelAndMillimetreSizes) {
    const Bytes pixels = archived(ov::SizeT<std::size_t>(640, 480));
    EXPECT_EQ(pixels, cat({u32(1), u64(640), u64(480), u32(16)}));
    EXPECT_EQ(unarchived<ov::SizeT<std::size_t>>(pixels), ov::SizeT<std::size_t>(640, 480));
    const Bytes mm = archived(ov::SizeT<double>(10.0, 8.5));
    EXPECT_EQ(mm, cat({u32(1), le(10.0), le(8.5), u32(16)}));
    EXPECT_EQ(unarchived<ov::SizeT<double>>(mm), ov::SizeT<double>(10.0, 8.5));
}

TEST(ImageArchiving, TwoPixelImageIs97Bytes) {
    const Bytes bytes = archived(twoPixels());
    EXPECT_EQ(bytes, kTwoPixelImage);
    EXPECT_EQ(bytes.size(), 97u);
    const Image<float> back = unarchived<Image<float>>(bytes);
    EXPECT_EQ(back.getDimensions(), ImageDimensions(2, 1, 1, 1));
    ASSERT_FALSE(back.isEmpty());
    EXPECT_EQ(back.data()[0], 0.5f);
    EXPECT_EQ(back.data()[1], 1.0f);

    // The dimensions record alone: 48 bytes with a 24-byte SizeT record inside.
    EXPECT_EQ(archived(ImageDimensions(1, 1, 1, 3)).size(), 48u);
    // A 1 x 1 RGB image record is 85 bytes behind index and tag.
    Image<float> rgb(ImageDimensions(1, 1, 1, 3));
    EXPECT_EQ(archived(rgb).size(), 16u + 85u);
}

TEST(ImageArchiving, ImageWithoutBuffer) {
    Image<float> noValues;
    ov::detail::ImageStorageAccess::setDimensions(noValues, ImageDimensions(2, 1, 1, 1));
    const Bytes bytes = archived(noValues);
    EXPECT_EQ(bytes.size(), 97u - 8u - 8u);
    EXPECT_EQ(bytes[76], 0);
    Image<float> back = twoPixels();
    MemoryUnarchiver unarchiver(bytes);
    unarchiver.read(back);
    EXPECT_EQ(back.getDimensions(), ImageDimensions(2, 1, 1, 1));
    EXPECT_TRUE(back.isEmpty());

    const Image<float> empty = unarchived<Image<float>>(archived(Image<float>()));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.getDimensions(), ImageDimensions());
}

TEST(ImageArchiving, DamagedRecordsAreRefused) {
    Bytes wrongCount = kTwoPixelImage;
    wrongCount[77] = 3;
    try {
        unarchived<Image<float>>(wrongCount);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Unexpected data size 3 for raw buffer of ", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("'. Expected 2."), std::string::npos) << e.what();
    }

    Bytes wrongTag = kTwoPixelImage;
    wrongTag[8] = 16;
    EXPECT_THROW(unarchived<Image<float>>(wrongTag), unknown_type);

    // A count beyond the byte limit fails before anything is allocated for it.
    Bytes huge = kTwoPixelImage;
    for (int i = 0; i < 8; ++i) huge[32 + i] = 0xFF;  // width
    huge[40] = 0xFF;                                  // height
    MemoryUnarchiver limited(huge);
    limited.setByteLimit(static_cast<std::int64_t>(huge.size()));
    Image<float> target;
    EXPECT_THROW(limited.read(target), std::bad_array_new_length);

    Bytes claims = kTwoPixelImage;
    claims[32] = 0;
    claims[33] = 0;
    claims[34] = 0;
    claims[35] = 1;  // width 2^24
    claims[77] = 0;
    claims[80] = 1;  // count 2^24
    MemoryUnarchiver limitedClaim(claims);
    limitedClaim.setByteLimit(static_cast<std::int64_t>(claims.size()));
    EXPECT_THROW(limitedClaim.read(target), std::underflow_error);
    EXPECT_TRUE(target.isEmpty());

    // One byte short of the limit: the last read fails.
    MemoryUnarchiver short1(kTwoPixelImage);
    short1.setByteLimit(96);
    EXPECT_THROW(short1.read(target), std::underflow_error);
}

TEST(ImageArchiving, BodyBeyondItsByteCountIsRefusedBeforeTheValues) {
    // The check comes before any value is read, so a one-value array stands in for the 2^30
    // values (4 GiB) that the dimensions claim.
    Image<float> image(ImageDimensions(1, 1, 1, 1));
    ov::detail::ImageStorageAccess::setDimensions(image, ImageDimensions(std::uint64_t{1} << 30, 1, 1, 1));
    MemoryArchiver archiver;
    try {
        archiver.write(image);
        FAIL() << "no exception";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "Record body of 1073741824 float values exceeds what its 32-bit byte count can hold.");
    }
    // Index, tag and the records in front of the buffer, and no value.
    EXPECT_EQ(archiver.bytes().size(), 16u + 4u + 4u + 48u + 4u);
}

class DerivedImage : public Image<float> {};

TEST(ImageArchiving, OnlyPlainFloatImages) {
    DerivedImage derived;
    MemoryArchiver archiver;
    try {
        archiver.write(static_cast<const Image<float>&>(derived));
        FAIL() << "no exception";
    } catch (const wrong_type& e) {
        EXPECT_NE(std::string(e.what()).find("' cannot be serialized as a '"), std::string::npos) << e.what();
    }
}

}  // namespace
