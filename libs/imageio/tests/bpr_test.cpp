/*
 * Checks BPR packing, writing and reading against bytes and values worked out by hand. Data mostly
 * runs in one of two directions: a small image is encoded into a vector and its bytes or its
 * read-back are compared, or a file is assembled word by word with Bytes and handed to the reader.
 * Damaged or oversized files must fail with an exact message, so those tests also pin the order in
 * which the reader consumes and checks a file. Many tests reuse one reader for several files,
 * which relies on each read replacing the results of the one before.
 */
#include "libs/imageio/bpr_reader.h"
#include "libs/imageio/bpr_writer.h"
#include "libs/imageio/detail/bpr_packing.h"
#include "libs/imageio/tests/test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using ov::Image;
using ov::ImageDimensions;
using ov::ImageFormat;
using ov::ImageReaderBPR;
using ov::ImageWriterBPR;
using ov::test::Bytes;

// Copies the list straight into the image's storage, so values come in memory order with the
// channels of one pixel side by side. The list must not be longer than width * height * channels,
// since nothing stops the loop at the image's end.
template <class T>
Image<T> makeImage(std::uint64_t width, std::uint64_t height, std::uint64_t channels, const std::vector<T>& values) {
    Image<T> image(ImageDimensions(width, height, 1, channels));
    for (std::size_t i = 0; i < values.size(); ++i) image.data()[i] = values[i];
    return image;
}

// The cast doubles as a check of the image's value type. On a mismatch it records a failure and
// returns an empty vector, so the caller's comparison fails too instead of a null pointer being
// dereferenced.
template <class T>
std::vector<T> valuesOf(const ov::ImageBase& image) {
    const auto* typed = dynamic_cast<const Image<T>*>(&image);
    EXPECT_NE(typed, nullptr) << "unexpected value type";
    if (!typed) return {};
    return std::vector<T>(typed->data(), typed->data() + typed->getValueCount());
}

// The writer is taken by value, so a configured one can be passed in and its settings are used
// from the copy. The result starts from an empty vector, which lets callers count byte offsets
// from 0.
std::vector<std::byte> encode(const ov::ImageBase& image, ImageWriterBPR writer = ImageWriterBPR()) {
    std::vector<std::byte> out;
    EXPECT_TRUE(writer.writeImage(image, out, ImageFormat::Bpr));
    return out;
}

// The whole message has to match, not just the exception type. Only std::runtime_error is caught
// here; another kind of exception leaves the helper and fails the test through gtest.
template <class F>
void expectRuntimeError(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), message);
    }
}

// A version 3 file of one channel "L" and the given rows (depth word, packed bytes).
Bytes version3(std::uint32_t width, std::uint32_t height, std::uint32_t bits) {
    // Callers append the rows themselves. The words are the magic number, width, height, channel
    // count 1, bits per value, version 3, the name's length, the name and a metadata count of 0:
    // 33 bytes before the first row.
    Bytes b;
    b.u32(0x34343434).u32(width).u32(height).u32(1).u32(bits).u32(3).u32(1).text("L").u32(0);
    return b;
}

TEST(BprPacking, WorkedValues) {
    struct Row {
        unsigned depth;
        std::vector<unsigned short> values;
        std::vector<unsigned> bytes;
    };
    // At depth 10 three values share 4 bytes, highest bits first: 1023, 0, 512 fill 30 bits as FF
    // C0 08 00 and leave 2 spare. Two left-over values take 3 bytes. At depth 12 a pair shares 3
    // bytes. A value left alone is stored as a 16-bit number with its low byte first, so 0xABC
    // becomes BC 0A.
    const Row rows[] = {
        {10, {1023, 0, 512}, {0xFF, 0xC0, 0x08, 0x00}},
        {10, {1023}, {0xFF, 0x03}},
        {10, {1023, 1}, {0xFF, 0xC0, 0x10}},
        {12, {0xABC, 0x123}, {0xAB, 0xC1, 0x23}},
        {12, {0xABC}, {0xBC, 0x0A}},
        {16, {0x1234}, {0x34, 0x12}},
        {8, {7, 255}, {7, 255}},
        {0, {0, 0, 0}, {}},
    };
    for (const Row& r : rows) {
        // The count comes as an optional, dereferenced without a test because these small sizes
        // cannot overflow. Depth 0 gives 0 bytes, so that row packs into an empty vector.
        std::vector<std::uint8_t> packed(*ov::detail::bpr::packedByteCount(r.values.size(), r.depth));
        ov::detail::bpr::pack(r.values.data(), r.values.size(), r.depth, packed.data());
        EXPECT_EQ(std::vector<unsigned>(packed.begin(), packed.end()), r.bytes) << "depth " << r.depth;
        // Prefilled with 99 so that depth 0, which has no bytes to read, passes only if unpack
        // really writes the zeros.
        std::vector<unsigned short> back(r.values.size(), 99);
        ASSERT_TRUE(ov::detail::bpr::unpack(packed.data(), back.size(), r.depth, back.data(),
                                            [](unsigned v) { return static_cast<unsigned short>(v); }));
        EXPECT_EQ(back, r.values);
    }
    // Readers take only the low bits of a trailing 16-bit number and ignore the spare bits.
    const std::uint8_t trailing[] = {0xFF, 0xFF};
    unsigned short v = 0;
    // FF FF is the number 0xFFFF. Its low 10 bits give 1023 and its low 12 bits 4095, so set spare
    // bits must not leak into the value.
    ov::detail::bpr::unpack(trailing, 1, 10, &v, [](unsigned x) { return static_cast<unsigned short>(x); });
    EXPECT_EQ(v, 1023);
    ov::detail::bpr::unpack(trailing, 1, 12, &v, [](unsigned x) { return static_cast<unsigned short>(x); });
    EXPECT_EQ(v, 4095);
}

// Lengths 0 to 10 reach each possible remainder after groups of three (depth 10) and pairs (depth
// 12), the empty input included. The fixed seed makes a failure repeatable.
TEST(BprPacking, RoundTripsEveryLengthAndDepth) {
    std::mt19937 random(5489);
    for (unsigned depth : {8u, 10u, 12u, 16u}) {
        for (std::size_t n = 0; n < 11; ++n) {
            std::vector<unsigned short> values(n);
            // The mask keeps values within the depth, for example 1023 for depth 10; larger ones
            // could not come back unchanged.
            for (auto& v : values) v = static_cast<unsigned short>(random() & ((1u << depth) - 1));
            const std::uint64_t bytes = *ov::detail::bpr::packedByteCount(n, depth);
            // One guard byte follows the packed data. It also keeps packed[bytes] a valid element
            // when n is 0 and the packed size is 0.
            std::vector<std::uint8_t> packed(bytes + 1, 0xEE);
            ov::detail::bpr::pack(values.data(), n, depth, packed.data());
            EXPECT_EQ(packed[bytes], 0xEE) << "wrote past the packed size";
            std::vector<unsigned short> back(n);
            ov::detail::bpr::unpack(packed.data(), n, depth, back.data(), [](unsigned x) { return static_cast<unsigned short>(x); });
            EXPECT_EQ(back, values) << "depth " << depth << " n " << n;
        }
    }
    // Four values at depth 10 are a group of three in 4 bytes plus a lone one in 2; five are 4
    // bytes plus a left-over pair in 3. Three values at depth 12 are a pair in 3 bytes plus a lone
    // one in 2.
    EXPECT_EQ(*ov::detail::bpr::packedByteCount(4, 10), 6u);
    EXPECT_EQ(*ov::detail::bpr::packedByteCount(5, 10), 7u);
    EXPECT_EQ(*ov::detail::bpr::packedByteCount(3, 12), 5u);
    // 2^63 values of 2 bytes need 2^64 bytes, one more than 64 bits can express, so the result has
    // to be empty rather than wrapped to 0.
    EXPECT_FALSE(ov::detail::bpr::packedByteCount(1ull << 63, 16));
}

// Pins the file layout byte for byte. The magic number reads the same in either byte order, so it
// is the other words, such as width 2 as 02 00 00 00, that prove the low byte comes first. The row
// starts with its own depth word, followed by 2 pixels of 3 channels.
TEST(BprWriter, HeaderBytesOfAnRgbImage) {
    const std::vector<std::byte> out = encode(makeImage<unsigned char>(2, 1, 3, {1, 2, 3, 4, 5, 6}));
    const std::vector<unsigned> expected = {
        0x34, 0x34, 0x34, 0x34, 2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 8, 0, 0, 0, 3, 0, 0, 0,  // header
        1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x52, 0x47, 0x42,                                 // R, G, B
        0, 0, 0, 0,                                                                           // no metadata
        8, 0, 0, 0, 1, 2, 3, 4, 5, 6};                                                        // one row
    EXPECT_EQ(ov::test::asUnsigned(out, 0, out.size()), expected);
}

// A row is stored at the smallest depth of 0, 8, 10, 12 and 16 that holds its largest value. The
// table sits on both sides of the limits: 255 still fits 8 bits, 256 needs 10, 1024 needs 12 and
// 4096 needs 16.
TEST(BprWriter, RowDepthFollowsTheLargestValue) {
    struct Row {
        unsigned short max;
        unsigned depth;
        std::size_t packedBytes;  // for the 3 values of the row
    };
    for (const Row& r : {Row{0, 0, 0}, Row{255, 8, 3}, Row{256, 10, 4}, Row{300, 10, 4}, Row{1023, 10, 4},
                         Row{1024, 12, 5}, Row{4095, 12, 5}, Row{4096, 16, 6}}) {
        // Must not exceed the row's maximum, or it would itself decide the depth: with max 0 the
        // third value has to be 0 as well.
        const auto third = static_cast<unsigned short>(1 < r.max ? 1 : 0);
        const std::vector<std::byte> out = encode(makeImage<unsigned short>(3, 1, 1, {0, r.max, third}));
        // The row's depth word lies behind 24 bytes of header, 4 for the name's length, 1 for the
        // name "L" and 4 for the metadata count, so at offset 33.
        const std::size_t rowStart = 24 + 4 + 1 + 4;
        EXPECT_EQ(ov::test::asUnsigned(out, rowStart, 4), (std::vector<unsigned>{r.depth, 0, 0, 0})) << r.max;
        EXPECT_EQ(out.size(), rowStart + 4 + r.packedBytes) << r.max;
        ImageReaderBPR reader;
        ASSERT_TRUE(reader.readMemory(out.data(), out.size()));
        EXPECT_EQ(valuesOf<unsigned short>(*reader.releaseImage()),
                  (std::vector<unsigned short>{0, r.max, third}));
    }
}

// Without names set, one channel is called L, three are R, G, B and four add A; other counts get
// the channel index as four digits. Names and metadata that are set must come back unchanged.
TEST(BprWriter, ChannelNamesMetadataAndValueTypes) {
    struct Row {
        std::uint64_t channels;
        std::vector<std::string> names;
    };
    for (const Row& r : {Row{1, {"L"}}, Row{2, {"0000", "0001"}}, Row{3, {"R", "G", "B"}},
                         Row{4, {"R", "G", "B", "A"}}, Row{5, {"0000", "0001", "0002", "0003", "0004"}}}) {
        const std::vector<std::byte> out = encode(Image<unsigned char>(ImageDimensions(1, 1, 1, r.channels)));
        ImageReaderBPR reader;
        ASSERT_TRUE(reader.readMemory(out.data(), out.size()));
        EXPECT_EQ(reader.getChannelNames(), r.names);
    }

    ImageWriterBPR writer;
    // Metadata is an ordered list of pairs, not a map: the repeated key and the empty pair both
    // have to survive, in this order.
    writer.setMetadata({{"key", "value"}, {"", ""}, {"key", "again"}});
    writer.setChannelNames({"depth", ""});
    // 12 bits are just enough for 4095, the larger of the two values written below. The reader
    // reports this header word, whatever depth the rows use.
    writer.setBitsPerPixel(12);
    const std::vector<std::byte> out = encode(makeImage<unsigned short>(1, 1, 2, {4095, 7}), writer);
    ImageReaderBPR reader;
    ASSERT_TRUE(reader.readMemory(out.data(), out.size()));
    EXPECT_EQ(reader.getChannelNames(), (std::vector<std::string>{"depth", ""}));
    EXPECT_EQ(reader.getMetadata(), (std::vector<std::pair<std::string, std::string>>{{"key", "value"}, {"", ""}, {"key", "again"}}));
    EXPECT_EQ(reader.getBitsPerPixel(), 12u);

    // Floats are normalised to 16 bits with B = 16; NaN counts as 0.
    const std::vector<std::byte> floats = encode(makeImage<float>(5, 1, 1, {0.0f, 0.5f, 1.0f, 2.0f, std::nanf("")}));
    // Offset 16 is the fifth word, the bits per value, behind the magic number, width, height and
    // channel count.
    EXPECT_EQ(ov::test::asUnsigned(floats, 16, 4), (std::vector<unsigned>{16, 0, 0, 0}));
    ASSERT_TRUE(reader.readMemory(floats.data(), floats.size()));
    // 0.5 * 65535 is 32767.5 and rounds up to 32768; 2.0 is clamped to 65535.
    EXPECT_EQ(valuesOf<unsigned short>(*reader.releaseImage()), (std::vector<unsigned short>{0, 32768, 65535, 65535, 0}));
}

// A refusal returns false without throwing, creates no file and leaves the output vector as it
// was.
TEST(BprWriter, RefusalsTouchNothing) {
    ov::test::TempFolder folder;
    const Image<unsigned char> image = makeImage<unsigned char>(1, 1, 1, {9});
    ImageWriterBPR writer;
    // Auto goes by the extension: .png is turned down here, while .BPR below is accepted in
    // capitals.
    EXPECT_FALSE(writer.writeImage(image, folder / "picture.png", ImageFormat::Auto));
    EXPECT_FALSE(std::filesystem::exists(folder / "picture.png"));
    EXPECT_TRUE(writer.writeImage(image, folder / "picture.BPR", ImageFormat::Auto));

    std::vector<std::byte> out = {std::byte{0xAA}, std::byte{0xBB}};
    // A vector has no file name to take the format from, so Auto is refused. The next two lines
    // refuse an image of depth 2 and an empty one.
    EXPECT_FALSE(writer.writeImage(image, out, ImageFormat::Auto));
    EXPECT_FALSE(writer.writeImage(Image<unsigned char>(ImageDimensions(1, 1, 2, 1)), out, ImageFormat::Bpr));
    EXPECT_FALSE(writer.writeImage(Image<unsigned char>(), out, ImageFormat::Bpr));
    EXPECT_EQ(out.size(), 2u);

    // Appends behind what the vector holds.
    EXPECT_TRUE(writer.writeImage(image, out, ImageFormat::Bpr));
    // The two old bytes stay in front, so the new file's first byte, 0x34, is at index 2.
    EXPECT_EQ(static_cast<unsigned>(out[0]), 0xAAu);
    EXPECT_EQ(static_cast<unsigned>(out[2]), 0x34u);

    // Settings that would make an unreadable file are refused before anything is written.
    ImageWriterBPR tooDeep;
    tooDeep.setBitsPerPixel(17);
    EXPECT_FALSE(tooDeep.writeImage(image, folder / "deep.bpr", ImageFormat::Bpr));
    EXPECT_FALSE(std::filesystem::exists(folder / "deep.bpr"));
    ImageWriterBPR misnamed;
    // Two names for a one-channel image do not match its channel count. An empty list, set further
    // down, counts as no names given, and the same writer works again.
    misnamed.setChannelNames({"R", "G"});
    EXPECT_FALSE(misnamed.writeImage(image, out, ImageFormat::Bpr));
    misnamed.setChannelNames({});
    EXPECT_TRUE(misnamed.writeImage(image, out, ImageFormat::Bpr));
}

// Unlike the refusals, an output that fails to open or to take the data throws.
TEST(BprWriter, FailedWritesThrow) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to stand in for a full disk";
    // /dev/full opens normally but fails writes as a full disk would. The message names the 24
    // header bytes, so the failure has to be noticed at that first piece and not only when the
    // file is closed.
    expectRuntimeError([] { ImageWriterBPR().writeImage(makeImage<unsigned char>(1, 1, 1, {1}), "/dev/full", ImageFormat::Bpr); },
                       "failed to write 24 bytes of header to stream.");
    ov::test::TempFolder folder;
    // The folder "no" does not exist and the writer is not expected to create it.
    expectRuntimeError([&] { ImageWriterBPR().writeImage(makeImage<unsigned char>(1, 1, 1, {1}), folder / "no" / "x.bpr", ImageFormat::Bpr); },
                       "Failed to open file");
}

// Reads one 10-bit file repeatedly with different forced types. Turning one force on turns the
// others off, and a setting stays in effect for later reads by the same reader.
TEST(BprReader, ForcedTypesAndBitsPerValue) {
    Bytes file = version3(3, 1, 10);
    std::vector<std::uint8_t> packed(4);
    const unsigned short values[] = {1023, 0, 512};
    ov::detail::bpr::pack(values, 3, 10, packed.data());
    file.u32(10).u8({packed[0], packed[1], packed[2], packed[3]});

    ImageReaderBPR reader;
    ASSERT_TRUE(reader.readMemory(file.ptr(), file.size()));
    EXPECT_EQ(valuesOf<unsigned short>(*reader.releaseImage()), (std::vector<unsigned short>{1023, 0, 512}));
    EXPECT_EQ(reader.getBitsPerPixel(), 10u);
    EXPECT_TRUE(reader.isImageLinearized());
    EXPECT_FALSE(reader.getPrimaries());
    EXPECT_FALSE(reader.getWhitePoint());

    reader.setForceReadingAsByte(true);
    ASSERT_TRUE(reader.readMemory(file.ptr(), file.size()));
    // Values are rescaled from the 10-bit range, not cut: 512 / 1023 * 255 is about 127.6 and
    // rounds to 128. The bits reported afterwards are those of the result, 8, not the file's 10.
    EXPECT_EQ(valuesOf<unsigned char>(*reader.releaseImage()), (std::vector<unsigned char>{255, 0, 128}));
    EXPECT_EQ(reader.getBitsPerPixel(), 8u);

    reader.setForceReadingAsNormRangeFloat(true);
    EXPECT_FALSE(reader.isReadingAsByteForced());
    ASSERT_TRUE(reader.readMemory(file.ptr(), file.size()));
    const std::vector<float> f = valuesOf<float>(*reader.releaseImage());
    // The expected value multiplies by the reciprocal in double precision and rounds to float
    // once, because the comparison is exact and a different order of operations could miss by one
    // unit in the last place.
    EXPECT_EQ(f, (std::vector<float>{1.0f, 0.0f, static_cast<float>(512.0 * (1.0 / 1023.0))}));
    // Float results have no bits per value to report, so the optional is empty.
    EXPECT_FALSE(reader.getBitsPerPixel());

    reader.setForceReadingAs16Bit(true);
    EXPECT_TRUE(reader.isReadingAs16BitForced());
    EXPECT_FALSE(reader.isReadingAsNormRangeFloatForced());
    reader.setForceReadingAs16Bit(false);
    EXPECT_FALSE(reader.isReadingAs16BitForced());
}

// The header's bits per value picks the type, not the row's depth: both files store their row at
// depth 8, yet 4 bits in the header give 2-byte values.
TEST(BprReader, ValueTypeFollowsTheBitsPerValue) {
    for (unsigned bits : {8u, 4u}) {
        Bytes file = version3(1, 1, bits);
        file.u32(8).u8({5});
        ImageReaderBPR reader;
        ASSERT_TRUE(reader.readMemory(file.ptr(), file.size()));
        const auto image = reader.releaseImage();
        EXPECT_EQ(image->bytesPerValue(), bits == 8 ? 1u : 2u);
    }
    // A file without significant bits gives zeros as normalised floats, not NaN.
    Bytes zeroBits = version3(2, 1, 0);
    // With 0 bits the largest value is 2^0 - 1 = 0. Scaling by its reciprocal would turn the
    // stored 0 into 0 * infinity, which is NaN, so this case needs its own handling.
    zeroBits.u32(8).u8({3, 0});
    ImageReaderBPR reader;
    reader.setForceReadingAsNormRangeFloat(true);
    ASSERT_TRUE(reader.readMemory(zeroBits.ptr(), zeroBits.size()));
    EXPECT_EQ(valuesOf<float>(*reader.releaseImage()), (std::vector<float>{0.0f, 0.0f}));
}

// Three layouts that differ from the current one: two older magic numbers, and the newest magic
// number with version word 2. In these the pixels form a single block at the header's depth, with
// no depth word before each row.
TEST(BprReader, OlderVersionsAndExplicitVersionWords) {
    // Version 1: no metadata section; the bytes after the names are the pixels.
    Bytes v1;
    // There is no version word, and only two bytes follow the name. A reader that looked for a
    // metadata count here would run out of data.
    v1.u32(0x12121212).u32(2).u32(1).u32(1).u32(8).u32(1).text("L").u8({0, 0});
    ImageReaderBPR reader;
    ASSERT_TRUE(reader.readMemory(v1.ptr(), v1.size()));
    EXPECT_TRUE(reader.getMetadata().empty());
    EXPECT_EQ(valuesOf<unsigned char>(*reader.releaseImage()), (std::vector<unsigned char>{0, 0}));

    // Version 2: metadata, then one block at B bits.
    Bytes v2;
    // After five header words come the name length 0, the metadata count 1, the key's length 1 and
    // the value's length 2, then the two texts. Three 12-bit values take 3 + 2 = 5 bytes.
    v2.u32(0x23232323).u32(3).u32(1).u32(1).u32(12).u32(0).u32(1).u32(1).u32(2).text("k").text("vv");
    v2.u8({0xAB, 0xC1, 0x23, 0x45, 0x06});  // 0xABC, 0x123 and the lone 0x645
    ASSERT_TRUE(reader.readMemory(v2.ptr(), v2.size()));
    EXPECT_EQ(reader.getMetadata(), (std::vector<std::pair<std::string, std::string>>{{"k", "vv"}}));
    EXPECT_EQ(reader.getChannelNames(), (std::vector<std::string>{""}));
    EXPECT_EQ(valuesOf<unsigned short>(*reader.releaseImage()), (std::vector<unsigned short>{0xABC, 0x123, 0x645}));

    // Explicit version word 2: metadata and a single block.
    Bytes explicit2;
    // The four pixel bytes follow the metadata count directly and give two 16-bit values, low byte
    // first: 01 02 is 0x0201.
    explicit2.u32(0x34343434).u32(1).u32(2).u32(1).u32(16).u32(2).u32(1).text("L").u32(0).u8({1, 2, 3, 4});
    ASSERT_TRUE(reader.readMemory(explicit2.ptr(), explicit2.size()));
    EXPECT_EQ(valuesOf<unsigned short>(*reader.releaseImage()), (std::vector<unsigned short>{0x0201, 0x0403}));

    // A row of depth 0 is zeros and takes only its depth word.
    Bytes rows = version3(2, 2, 8);
    rows.u32(0).u32(8).u8({7, 9});
    ASSERT_TRUE(reader.readMemory(rows.ptr(), rows.size()));
    EXPECT_EQ(valuesOf<unsigned char>(*reader.releaseImage()), (std::vector<unsigned char>{0, 0, 7, 9}));
}

// Damaged files throw, and the messages tell how far the read got. A failed read must leave
// neither an image nor the names and metadata of an earlier file.
TEST(BprReader, DamagedData) {
    ImageReaderBPR reader;
    const std::vector<std::byte> zeros(20);
    // 20 bytes are enough for the first five header words, so it is the magic number 0 that is
    // rejected. With 7 bytes the length check fails first.
    expectRuntimeError([&] { reader.readMemory(zeros.data(), zeros.size()); },
                       "data is not in any known BPR format version");
    const std::vector<std::byte> seven(7);
    expectRuntimeError([&] { reader.readMemory(seven.data(), seven.size()); },
                       "failed to read 20 bytes of header from stream. Actual: 7 bytes");

    Bytes cut = version3(2, 5, 8);
    // Three complete rows, then a fourth with its depth word but only one of its 2 bytes. Rows are
    // counted from 0, hence scanline 3, and the rows already read are not handed out.
    for (int r = 0; r < 3; ++r) cut.u32(8).u8({1, 2});
    cut.u32(8).u8({1});
    expectRuntimeError([&] { reader.readMemory(cut.ptr(), cut.size()); },
                       "Read error in scanline 3: failed to read 2 bytes of scanline 3 from stream. Actual: 1 bytes");
    EXPECT_FALSE(reader.releaseImage());

    Bytes badDepth = version3(1, 1, 8);
    // 9 is not one of the packed depths, and it is reported before the missing pixel bytes are.
    badDepth.u32(9);
    expectRuntimeError([&] { reader.readMemory(badDepth.ptr(), badDepth.size()); },
                       "Read error in scanline 0: scanline 0 has unsupported packed value bit depth 9");
    Bytes tooManyBits = version3(1, 1, 17);
    expectRuntimeError([&] { reader.readMemory(tooManyBits.ptr(), tooManyBits.size()); },
                       "image has unsupported packed value bit depth 17");
    Bytes v1Depth;
    // Version 1 packs its pixels at the header's depth, so 4 bits cannot be unpacked. A version 3
    // file may say 4 because its rows carry depths of their own.
    v1Depth.u32(0x12121212).u32(1).u32(1).u32(1).u32(4).u32(0).u8({0});
    expectRuntimeError([&] { reader.readMemory(v1Depth.ptr(), v1Depth.size()); },
                       "image has unsupported packed value bit depth 4");

    // A second read clears what the first one left, even when it fails after the header.
    Bytes good;
    good.u32(0x23232323).u32(1).u32(1).u32(1).u32(8).u32(1).text("Q").u32(1).u32(1).u32(1).text("a").text("b").u8({1});
    ASSERT_TRUE(reader.readMemory(good.ptr(), good.size()));
    Bytes failsAfterHeader;
    // Ends right after the five header words, where the name lengths should start. Names "Q" and
    // the pair a, b from the good file must be gone by then.
    failsAfterHeader.u32(0x23232323).u32(1).u32(1).u32(1).u32(8);
    EXPECT_THROW(reader.readMemory(failsAfterHeader.ptr(), failsAfterHeader.size()), std::runtime_error);
    EXPECT_TRUE(reader.getChannelNames().empty());
    EXPECT_TRUE(reader.getMetadata().empty());
    EXPECT_EQ(reader.getBitsPerPixel(), 8u);
}

// Sizes taken from the file are compared with the bytes really left before memory is set aside, so
// a few bytes cannot demand gigabytes.
TEST(BprReader, ClaimedSizesAreCheckedBeforeAllocating) {
    ImageReaderBPR reader;
    // Dimensions whose value count does not fit in 64 bits.
    Bytes huge;
    // (2^32 - 1)^2 * 3 is close to 3 * 2^64. The names and the metadata count are complete, so the
    // read gets as far as working out this size.
    huge.u32(0x34343434).u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(3).u32(8).u32(3);
    huge.u32(1).u32(1).u32(1).text("RGB").u32(0);
    EXPECT_THROW(reader.readMemory(huge.ptr(), huge.size()), std::bad_array_new_length);

    // A single block that the data cannot hold.
    Bytes block;
    // 65535 * 65535 values of 2 bytes are 8589672450 bytes, a product that would wrap in 32-bit
    // arithmetic.
    block.u32(0x12121212).u32(65535).u32(65535).u32(1).u32(16).u32(0).u8({1, 2, 3});
    expectRuntimeError([&] { reader.readMemory(block.ptr(), block.size()); },
                       "failed to read 8589672450 bytes of image from stream. Actual: 3 bytes");

    // More channel name lengths, a longer name, more metadata than the data holds.
    Bytes channels;
    // 4294967280 lengths of 4 bytes are 17179869120 bytes, against the 4 that remain.
    channels.u32(0x34343434).u32(1).u32(1).u32(0xFFFFFFF0).u32(8).u32(3).u32(1);
    expectRuntimeError([&] { reader.readMemory(channels.ptr(), channels.size()); },
                       "failed to read 17179869120 bytes of channel name lengths from stream. Actual: 4 bytes");
    Bytes name;
    name.u32(0x34343434).u32(1).u32(1).u32(1).u32(8).u32(3).u32(0xFFFFFFFF).text("abc");
    expectRuntimeError([&] { reader.readMemory(name.ptr(), name.size()); },
                       "failed to read 4294967295 bytes of channel name from stream. Actual: 3 bytes");
    Bytes value;
    // One metadata entry with an empty key and a value length of 2147483647, with no bytes behind
    // it.
    value.u32(0x23232323).u32(1).u32(1).u32(1).u32(8).u32(0).u32(1).u32(0).u32(0x7FFFFFFF);
    expectRuntimeError([&] { reader.readMemory(value.ptr(), value.size()); },
                       "failed to read 2147483647 bytes of metadata value from stream. Actual: 0 bytes");

    // Rows that cannot all be there: the read ends where the data does, nothing is allocated.
    Bytes rows = version3(1 << 20, 0xFFFFFFFF, 8);
    // Two rows of depth 0 are complete with their depth words alone, so the data runs out at
    // scanline 2. Setting aside the claimed image first would take 2^20 * 4294967295 bytes.
    rows.u32(0).u32(0);
    expectRuntimeError([&] { reader.readMemory(rows.ptr(), rows.size()); },
                       "Read error in scanline 2: failed to read 4 bytes of scanline 2 from stream. Actual: 0 bytes");
    // A wide row that the data cannot hold.
    Bytes wide = version3(0xFFFFFFFF, 1, 16);
    wide.u32(16).u8({1, 2});
    expectRuntimeError([&] { reader.readMemory(wide.ptr(), wide.size()); },
                       "Read error in scanline 0: failed to read 8589934590 bytes of scanline 0 from stream. Actual: 2 bytes");
}

TEST(BprReader, Files) {
    ov::test::TempFolder folder;
    ImageReaderBPR reader;
    expectRuntimeError([&] { reader.readFile(folder / "missing.bpr"); }, "Failed to open file");
    // A folder has to give the same error as a missing file, although on Linux a stream may open
    // on a folder and fail only when it is read.
    expectRuntimeError([&] { reader.readFile(folder.path()); }, "Failed to open file");

    // The largest values are 2000 in the first row and 40000 in the second, so the file mixes rows
    // of depth 12 and 16.
    const Image<unsigned short> image = makeImage<unsigned short>(2, 2, 1, {1, 2000, 40000, 0});
    ASSERT_TRUE(ImageWriterBPR().writeImage(image, folder / "a.bpr", ImageFormat::Bpr));
    ASSERT_TRUE(reader.readFile(folder / "a.bpr"));
    EXPECT_EQ(valuesOf<unsigned short>(*reader.releaseImage()), (std::vector<unsigned short>{1, 2000, 40000, 0}));

    // A file cut short is refused by what remains of it.
    std::vector<std::byte> bytes = ov::test::readFile(folder / "a.bpr");
    // pop_back on an empty vector is undefined, so the test stops here if the file could not be
    // read.
    ASSERT_FALSE(bytes.empty());
    bytes.pop_back();
    ov::test::writeFile(folder / "cut.bpr", bytes);
    EXPECT_THROW(reader.readFile(folder / "cut.bpr"), std::runtime_error);
}

}  // namespace
