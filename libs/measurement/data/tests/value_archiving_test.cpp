/*
 * Pins the archive layout of the measurement value types byte by byte, then feeds the readers
 * damaged input. Expected bytes are built with the helpers cat, le, wide and record, and compared
 * with what MemoryArchiver produced; the same bytes go through MemoryUnarchiver for the way back.
 * Damaged records are read into targets that already hold a value, which shows that a refused
 * record leaves the target as it was. Several cases run both with the reader limited to its input
 * size and without a limit, because the two take different paths when a count is too large.
 */
#include "libs/measurement/data/value_archiving.h"

#include <gtest/gtest.h>

#include "libs/serialization/tests/archive_test_support.h"

namespace {

using namespace ov::serialization::testing;
namespace a = ov::measurement::archiving;
namespace m = ov::measurement;

Eigen::VectorXf vec(std::initializer_list<float> values) {
    // The sized constructor leaves the coefficients uninitialised, so the loop has to fill each
    // one.
    Eigen::VectorXf v(static_cast<Eigen::Index>(values.size()));
    Eigen::Index i = 0;
    for (float f : values) v[i++] = f;
    return v;
}

TEST(FloatVectorRecord, Bytes) {
    MemoryArchiver empty;
    empty.write(Eigen::VectorXf());
    // An empty vector still stores 0 rows and 1 column. The size is 4 bytes of version, 8 + 8 for
    // the shape, 1 for the absent-buffer flag and 4 for the trailing length, 25 in total.
    EXPECT_EQ(empty.bytes(), record(1, cat({le<std::uint64_t>(0), le<std::uint64_t>(1), le<std::uint8_t>(0)})));
    EXPECT_EQ(empty.bytes().size(), 25u);

    MemoryArchiver two;
    two.write(vec({1.0f, 2.0f}));
    EXPECT_EQ(two.bytes(), record(1, cat({le<std::uint64_t>(2), le<std::uint64_t>(1), le<std::uint8_t>(1), le<std::uint64_t>(2),
                                        le(1.0f), le(2.0f)})));
    // The trailing length counts the body without the version and without itself: 8 + 8 for the
    // shape, 1 flag, 8 for the count and 2 x 4 for the floats make 33.
    EXPECT_EQ(i32At(two.bytes(), two.bytes().size() - 4), 33);

    MemoryUnarchiver reader(two.bytes(), nullptr, ByteLimit::input);
    Eigen::VectorXf read;
    a::readFloatVector(reader, read);
    EXPECT_EQ(read, vec({1.0f, 2.0f}));
}

TEST(FloatVectorRecord, MalformedRecordsAreRefused) {
    struct Case {
        const char* label;
        Bytes body;
        const char* message;
    };
    // Each body breaks one rule. In the last row the count also differs from the 3 rows, yet the
    // size message is expected, so the check that the byte size fits must come before the
    // comparison with the rows.
    const Case cases[] = {
        {"count differs from rows",
         cat({le<std::uint64_t>(3), le<std::uint64_t>(1), le<std::uint8_t>(1), le<std::uint64_t>(4), le(1.0f), le(1.0f), le(1.0f), le(1.0f)}),
         "Unexpected data size 4 for raw buffer of float'. Expected 3."},
        {"two columns", cat({le<std::uint64_t>(2), le<std::uint64_t>(2), le<std::uint8_t>(0)}),
         "Unexpected column count 2 for a float column vector."},
        {"rows without data", cat({le<std::uint64_t>(2), le<std::uint64_t>(1), le<std::uint8_t>(0)}),
         "Unexpected data size 0 for raw buffer of float'. Expected 2."},
        // The byte size of the count does not fit 64 bits.
        {"count of 2^62", cat({le<std::uint64_t>(3), le<std::uint64_t>(1), le<std::uint8_t>(1), le<std::uint64_t>(std::uint64_t{1} << 62)}),
         "Element count 4611686018427387904 of 4-byte elements is too large to be read."},
    };
    // The refusals must not depend on the byte limit: both kinds of reader have to give the same
    // message.
    for (bool limited : {true, false}) {
        for (const auto& c : cases) {
            MemoryUnarchiver reader(record(1, c.body), nullptr, limited ? ByteLimit::input : ByteLimit::none);
            // The 9 marks the old content; finding it again after the failure proves that the
            // reader did not write into the target early.
            Eigen::VectorXf target = vec({9.0f});
            EXPECT_EQ(failure<std::invalid_argument>([&] { a::readFloatVector(reader, target); }), c.message)
                << c.label;
            EXPECT_EQ(target, vec({9.0f})) << c.label;
        }
    }
}

TEST(FloatVectorRecord, ALyingCountWithoutLimitEndsAtTheEndOfTheInput) {
    // 2^28 floats (1 GiB) announced, eight bytes present: read in bounded pieces, never sized up front.
    const std::uint64_t rows = std::uint64_t{1} << 28;
    const Bytes bytes = cat({le<std::int32_t>(1), le(rows), le<std::uint64_t>(1), le<std::uint8_t>(1), le(rows), le(1.0f), le(2.0f)});
    MemoryUnarchiver reader(bytes);
    Eigen::VectorXf target;
    // Without a limit the reader accepts the count, since it agrees with the rows, and fails only
    // when the floats run out after the second one.
    EXPECT_THROW(a::readFloatVector(reader, target), end_of_input);
    // With the limit, the announced 2^30 bytes exceed what the input holds, so the error is a
    // different type: std::underflow_error instead of end_of_input.
    MemoryUnarchiver limited(bytes, nullptr, ByteLimit::input);
    EXPECT_THROW(a::readFloatVector(limited, target), std::underflow_error);
}

TEST(MatrixRecord, ColourMatrixIs52Bytes) {
    ov::MatrixT<float, 3, 3> matrix;
    for (std::size_t i = 0; i < 9; ++i) matrix[i] = static_cast<float>(i) + 0.5f;
    MemoryArchiver writer;
    writer.write(matrix);
    // Two nested records: the inner one has version 0, nine floats (36 bytes) and its length 36,
    // which makes 44 bytes. The outer one adds version 1 in front and the length 44 behind, so 4 +
    // 44 + 4 = 52.
    ASSERT_EQ(writer.bytes().size(), 52u);
    EXPECT_EQ(i32At(writer.bytes(), 0), 1);
    EXPECT_EQ(i32At(writer.bytes(), 4), 0);
    EXPECT_EQ(i32At(writer.bytes(), 44), 36);
    EXPECT_EQ(i32At(writer.bytes(), 48), 44);
    MemoryUnarchiver reader(writer.bytes(), nullptr, ByteLimit::input);
    ov::MatrixT<float, 3, 3> read;
    reader.read(read);
    EXPECT_EQ(read, matrix);
}

TEST(EnumerationValueRecord, VersionsAndKeys) {
    MemoryArchiver unset;
    // A value that was never set is written in the current version 2 with nothing but a zero
    // 64-bit number as its body.
    a::writeEnumerationValue(unset, m::StandardIllumination());
    EXPECT_EQ(unset.bytes(), record(2, le<std::uint64_t>(0)));

    struct Case {
        const char* label;
        Bytes bytes;
        std::wstring key;
    };
    // Versions 0 and 2 hold the key directly, while version 1 wraps it in a record of its own.
    // Keys outside the known set must survive reading, so that an archive can carry them on.
    const Case cases[] = {
        {"version 2", record(2, wide(u"Flash")), L"Flash"},
        {"version 1 nests the key", record(1, record(1, wide(u"Flash"))), L"Flash"},
        {"version 0", record(0, wide(u"LED")), L"LED"},
        {"unknown key is kept", record(2, wide(u"Sunset")), L"Sunset"},
        {"empty key", record(2, wide(u"")), L""},
    };
    for (const auto& c : cases) {
        MemoryUnarchiver reader(c.bytes, nullptr, ByteLimit::input);
        // Starting from a set value shows that an empty key really clears it, rather than leaving
        // the old key in place.
        m::StandardIllumination value(L"Custom");
        a::readEnumerationValue(reader, value);
        EXPECT_EQ(value.wstring(), c.key) << c.label;
        EXPECT_EQ(value.isSet(), !c.key.empty()) << c.label;
    }
    // Version 3 is one above the newest known layout and must be refused, even though its body
    // would be readable as version 2.
    MemoryUnarchiver newer(record(3, wide(u"LED")), nullptr, ByteLimit::input);
    m::StandardIllumination value;
    EXPECT_EQ(failure<ov::serialization::wrong_version>([&] { a::readEnumerationValue(newer, value); }),
              "Unknown version.");
}

TEST(EnumerationField, MarkerAndValue) {
    MemoryArchiver writer;
    a::writeEnumerationField(writer, m::SpectralCorrectionMode::ZR98);
    // A zero 32-bit marker comes first, followed by the enumerator as a 32-bit number, here 1 for
    // ZR98.
    EXPECT_EQ(writer.bytes(), (Bytes{0, 0, 0, 0, 1, 0, 0, 0}));
    // A marker other than zero means that no value is taken: the mode becomes None, and the 4
    // bytes holding 5 stay unread, as the remaining count shows.
    MemoryUnarchiver reader(cat({le<std::uint32_t>(1), le<std::int32_t>(5)}), nullptr, ByteLimit::input);
    m::SpectralCorrectionMode mode = m::SpectralCorrectionMode::ZR98;
    a::readEnumerationField(reader, mode);
    EXPECT_EQ(mode, m::SpectralCorrectionMode::None);
    EXPECT_EQ(reader.remaining(), 4u);
}

TEST(VariantRecords, UnknownAlternativesAreRefused) {
    MemoryUnarchiver illumination(le<std::int64_t>(2), nullptr, ByteLimit::input);
    m::Illumination value;
    // Finding the text at position 0 makes this a starts-with check; the type name that follows
    // the quote is left open.
    EXPECT_EQ(failure<std::invalid_argument>([&] { a::readIllumination(illumination, value); })
                  .rfind("Unexpected data type index 2 for '", 0),
              0u);
    MemoryUnarchiver channelsRecord(le<std::int64_t>(3), nullptr, ByteLimit::input);
    m::ColorSpecification channels;
    EXPECT_EQ(failure<std::invalid_argument>([&] { a::readColorSpecification(channelsRecord, channels); })
                  .rfind("Unexpected data type index 3 for '", 0),
              0u);

    MemoryArchiver writer;
    a::writeColorSpecification(writer, m::ColorSpecification(ov::MatrixT<float, 3, 3>::identity()));
    MemoryUnarchiver matrix(writer.bytes(), nullptr, ByteLimit::input);
    // The target starts with the wavelength alternative, so the read has to switch the variant to
    // index 1 and not merely fill the alternative it holds.
    m::ColorSpecification target(vec({400.0f, 500.0f}));
    a::readColorSpecification(matrix, target);
    ASSERT_EQ(target.index(), 1u);
    EXPECT_EQ(std::get<1>(target), (ov::MatrixT<float, 3, 3>::identity()));
}

// --- the image record

Bytes imageRecord(std::uint64_t w, std::uint64_t h, std::uint64_t d, std::uint64_t c, const Bytes& data) {
    // Width and height form the innermost record of 24 bytes; depth and channels join it in a
    // record of 48, wrapped once more to 56 bytes. The buffer part follows inside the outermost
    // record, so callers can pass a damaged one.
    const Bytes size = record(1, cat({le(w), le(h)}));
    const Bytes dimensions = record(1, cat({size, le(d), le(c)}));
    return record(1, cat({record(1, dimensions), data}));
}

TEST(ImageRecord, OnePixelOfThreeChannelsIs85Bytes) {
    ov::Image<float> image(ov::ImageDimensions(1, 1, 1, 3));
    image.data()[0] = 0.25f;
    image.data()[1] = 0.5f;
    image.data()[2] = 0.75f;
    MemoryArchiver writer;
    writer.writeRecord(image);
    // 56 bytes of dimensions plus a flag, an 8-byte count and three floats (21 bytes) give a body
    // of 77, the trailing length checked below; version and length bring it to 85.
    ASSERT_EQ(writer.bytes().size(), 85u);
    EXPECT_EQ(writer.bytes(), imageRecord(1, 1, 1, 3, cat({le<std::uint8_t>(1), le<std::uint64_t>(3), le(0.25f), le(0.5f), le(0.75f)})));
    EXPECT_EQ(i32At(writer.bytes(), 81), 77);

    MemoryArchiver reference;
    reference.write(image);
    // A reference to an image puts two 64-bit numbers before the record: the all-ones index for
    // the type itself, then the tag 48.
    EXPECT_EQ(reference.bytes(), cat({le(~std::uint64_t{0}), le<std::uint64_t>(48), writer.bytes()}));
    MemoryUnarchiver reader(reference.bytes(), nullptr, ByteLimit::input);
    ov::Image<float> read;
    a::readImageReference(reader, read);
    EXPECT_EQ(read.getDimensions(), image.getDimensions());
    EXPECT_EQ(read.data()[2], 0.75f);
}

TEST(ImageRecord, BuffersWithoutValuesAndWithoutData) {
    // No buffer: read back with its dimensions and no values.
    MemoryUnarchiver none(imageRecord(2, 3, 1, 1, le<std::uint8_t>(0)), nullptr, ByteLimit::input);
    ov::Image<float> image;
    a::readImageRecord(none, image);
    EXPECT_TRUE(image.isEmpty());
    EXPECT_EQ(image.getDimensions(), ov::ImageDimensions(2, 3, 1, 1));

    // A zero dimension with a buffer: a buffer of no values, written back the same way.
    const Bytes zero = imageRecord(5, 0, 1, 3, cat({le<std::uint8_t>(1), le<std::uint64_t>(0)}));
    MemoryUnarchiver reader(zero, nullptr, ByteLimit::input);
    a::readImageRecord(reader, image);
    // isEmpty reports whether a buffer exists, not whether it has values: 5 x 0 x 1 x 3 gives zero
    // values but a present buffer. Keeping that difference is what makes the rewritten bytes
    // equal.
    EXPECT_FALSE(image.isEmpty());
    MemoryArchiver again;
    again.writeRecord(image);
    EXPECT_EQ(again.bytes(), zero);
}

TEST(ImageRecord, CountsFromTheArchiveAreCheckedFirst) {
    struct Case {
        const char* label;
        Bytes bytes;
        const char* message;
    };
    // 2^32 fits a dimension on its own; only the product of two such dimensions leaves the 64-bit
    // range.
    const std::uint64_t big = std::uint64_t{1} << 32;
    const Case cases[] = {
        {"count 7 for 6 values", imageRecord(3, 2, 1, 1, cat({le<std::uint8_t>(1), le<std::uint64_t>(7), Bytes(28, 0)})),
         "Unexpected data size 7 for raw buffer of float'. Expected 6."},
        // 2^32 x 2^32 wraps to 0 in 64 bits: no count may stand for it.
        {"product overflows", imageRecord(big, big, 1, 1, cat({le<std::uint8_t>(1), le<std::uint64_t>(0)})),
         "Unexpected data size 0 for raw buffer of float'. Expected 4294967296 x 4294967296 x 1 x 1."},
        {"count of 2^62", imageRecord(std::uint64_t{1} << 62, 1, 1, 1, cat({le<std::uint8_t>(1), le(std::uint64_t{1} << 62)})),
         "Element count 4611686018427387904 of 4-byte elements is too large to be read."},
    };
    for (bool limited : {true, false}) {
        for (const auto& c : cases) {
            MemoryUnarchiver reader(c.bytes, nullptr, limited ? ByteLimit::input : ByteLimit::none);
            // The 1 x 1 image is the old content; its dimensions must still be there after the
            // refusal.
            ov::Image<float> image(ov::ImageDimensions(1, 1, 1, 1));
            EXPECT_EQ(failure<std::invalid_argument>([&] { a::readImageRecord(reader, image); }), c.message)
                << c.label;
            EXPECT_EQ(image.getDimensions(), ov::ImageDimensions(1, 1, 1, 1)) << c.label;
        }
    }
}

TEST(ImageRecord, ALyingCountWithoutLimitEndsAtTheEndOfTheInput) {
    const std::uint64_t n = std::uint64_t{1} << 28;
    MemoryUnarchiver reader(imageRecord(n, 1, 1, 1, cat({le<std::uint8_t>(1), le(n), le(1.0f)})));
    ov::Image<float> image;
    // Count and dimensions agree on 2^28 values, so only the missing data stops the read, after a
    // single float; the image must not take over the partial buffer.
    EXPECT_THROW(a::readImageRecord(reader, image), end_of_input);
    EXPECT_TRUE(image.isEmpty());
}

TEST(ImageReference, IndexZeroAndOtherTagsAreRefused) {
    ov::Image<float> image;
    // Index 0 stands for no object, which an image held by value cannot represent.
    MemoryUnarchiver zero(le<std::uint64_t>(0), nullptr, ByteLimit::input);
    EXPECT_THROW(a::readImageReference(zero, image), std::bad_typeid);
    // The type index is right but the tag is 49 instead of 48, so the record behind it is not
    // attempted.
    MemoryUnarchiver tag(cat({le(~std::uint64_t{0}), le<std::uint64_t>(49)}), nullptr, ByteLimit::input);
    EXPECT_EQ(failure<ov::serialization::unknown_type>([&] { a::readImageReference(tag, image); }),
              "'ov::Image<float>' cannot be deserialized.");
    // Index 3 is neither zero nor the all-ones index, so the lookup goes to the archiving
    // strategy, which finds no type for it here.
    MemoryUnarchiver index(le<std::uint64_t>(3), nullptr, ByteLimit::input);
    EXPECT_EQ(failure<ov::serialization::unknown_type>([&] { a::readImageReference(index, image); }),
              "'ov::Image<float>' cannot be deserialized.");
}

}  // namespace
