/*
 * Tests the stb-based reader and writer for PNG, JPEG, BMP and Radiance HDR, along with the zlib
 * compressor for PNG data. Most inputs come from the writer itself or from a PNG assembled chunk
 * by chunk; the damaged ones are valid files with a few bytes changed, cut off or inserted. A read
 * leaves its result in the reader, and releaseImage hands it over for a typed comparison. Several
 * tests reuse one reader to show that a new read replaces what the previous one left. Unsuitable
 * data normally makes a read return false, but a skip past the end of the data throws.
 */
#include "libs/imageio/stb_image_io.h"

#include "libs/imageio/bpr_writer.h"
#include "libs/imageio/detail/png_compressor.h"
#include "libs/imageio/exr_writer.h"
#include "libs/imageio/tests/test_files.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ov::Image;
using ov::ImageDimensions;
using ov::ImageFormat;
using ov::ImageReaderStb;
using ov::ImageWriterStb;
using ov::test::Bytes;

// Appends one PNG chunk: length, type, body and checksum. The length counts the body alone, while
// the CRC covers type and body, which is why those two are joined first. An empty body therefore
// still takes 4 + 4 + 0 + 4 = 12 bytes.
void chunk(Bytes& png, const char* type, const std::vector<std::byte>& body) {
    Bytes typed;
    typed.text(type);
    typed.data.insert(typed.data.end(), body.begin(), body.end());
    // PNG stores integers with the high byte first, so Bytes::u32, which writes the low byte
    // first, would not fit here.
    const auto be32 = [&png](std::uint32_t v) { png.u8({v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF}); };
    be32(static_cast<std::uint32_t>(body.size()));
    png.data.insert(png.data.end(), typed.data.begin(), typed.data.end());
    be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data.data()), static_cast<uInt>(typed.size()))));
}

// A 16-bit grey PNG built by hand (stb writes only 8-bit PNG).
std::vector<std::byte> grey16Png(std::uint32_t width, std::uint32_t height, const std::vector<unsigned short>& values) {
    Bytes png;
    png.u8({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    Bytes ihdr;
    ihdr.u8({width >> 24, (width >> 16) & 0xFF, (width >> 8) & 0xFF, width & 0xFF});
    ihdr.u8({height >> 24, (height >> 16) & 0xFF, (height >> 8) & 0xFF, height & 0xFF});
    // Bit depth 16 and colour type 0 (grey), followed by the default compression, filter and
    // interlace methods. With width and height the body has 13 bytes and the whole chunk 25, a
    // size the tests below rely on when they cut after the header.
    ihdr.u8({16, 0, 0, 0, 0});
    chunk(png, "IHDR", ihdr.data);
    std::vector<unsigned char> raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Each PNG row starts with a filter byte; 0 means the samples follow unchanged.
        raw.push_back(0);
        for (std::uint32_t x = 0; x < width; ++x) {
            // Samples are big-endian as well: 256 is stored as 1, 0 and 1 as 0, 1.
            raw.push_back(static_cast<unsigned char>(values[y * width + x] >> 8));
            raw.push_back(static_cast<unsigned char>(values[y * width + x] & 0xFF));
        }
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::byte> idat(size);
    compress(reinterpret_cast<Bytef*>(idat.data()), &size, raw.data(), static_cast<uLong>(raw.size()));
    // compress replaced the upper bound in size with the real length. Without the trim, unused
    // bytes would be counted in the chunk length and follow the zlib stream.
    idat.resize(size);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", {});
    return png.data;
}

// Copies the values out, so the result outlives the image. A wrong value type is recorded as a
// failure and yields an empty vector, so the caller's comparison fails too instead of
// dereferencing null. EXPECT is needed because ASSERT can't be used in a function that returns a
// value.
template <class T>
std::vector<T> valuesOf(const std::unique_ptr<ov::ImageBase>& image) {
    const auto* typed = dynamic_cast<const Image<T>*>(image.get());
    EXPECT_NE(typed, nullptr) << "unexpected value type";
    if (!typed) return {};
    return std::vector<T>(typed->data(), typed->data() + typed->getValueCount());
}

// Builds an image one pixel high with interleaved channels: 8 values with 4 channels make it 2
// pixels wide. The number of values must be a multiple of channels, since the width is an integer
// division and the loop writes every value.
template <class T>
Image<T> row(std::uint64_t channels, const std::vector<T>& values) {
    Image<T> image(ImageDimensions(values.size() / channels, 1, 1, channels));
    for (std::size_t i = 0; i < values.size(); ++i) image.data()[i] = values[i];
    return image;
}

std::vector<std::byte> encoded(const ov::ImageBase& image, ImageFormat format) {
    std::vector<std::byte> out;
    EXPECT_TRUE(ImageWriterStb().writeImage(image, out, format));
    return out;
}

TEST(StbReader, SixteenBitAndEightBitPng) {
    // 1 and 256 are each other's byte-swapped form, so a wrong byte order can't go unnoticed.
    const std::vector<std::byte> png = grey16Png(3, 2, {0, 1, 65535, 256, 4096, 32768});
    ImageReaderStb reader;
    ASSERT_TRUE(reader.readMemory(png.data(), png.size()));
    const auto image = reader.releaseImage();
    EXPECT_EQ(image->getDimensions(), ImageDimensions(3, 2, 1, 1));
    EXPECT_EQ(valuesOf<unsigned short>(image), (std::vector<unsigned short>{0, 1, 65535, 256, 4096, 32768}));
    EXPECT_FALSE(reader.isImageLinearized());

    const std::vector<std::byte> rgba = encoded(row<unsigned char>(4, {1, 2, 3, 4, 250, 251, 252, 253}), ImageFormat::Png);
    // The same reader now gets 8-bit data after 16-bit data, so the value type must follow the new
    // file.
    ASSERT_TRUE(reader.readMemory(rgba.data(), rgba.size()));
    EXPECT_EQ(valuesOf<unsigned char>(reader.releaseImage()), (std::vector<unsigned char>{1, 2, 3, 4, 250, 251, 252, 253}));
    EXPECT_FALSE(reader.getPrimaries());
    EXPECT_FALSE(reader.getWhitePoint());
}

TEST(StbReader, RadianceHdrIsLinear) {
    ov::test::TempFolder folder;
    // Radiance stores 8-bit mantissas with one exponent per pixel. These powers of two lie close
    // enough together to survive exactly: 0.5, 1 and 2 become 32, 64 and 128 over a common divisor
    // of 64. Arbitrary floats would need a tolerance.
    ASSERT_TRUE(ImageWriterStb().writeImage(row<float>(3, {0.5f, 1.0f, 2.0f, 0.25f, 0.125f, 4.0f}), folder / "a.hdr",
                                            ImageFormat::Auto));
    ImageReaderStb reader;
    ASSERT_TRUE(reader.readFile(folder / "a.hdr"));
    EXPECT_TRUE(reader.isImageLinearized());
    EXPECT_EQ(valuesOf<float>(reader.releaseImage()), (std::vector<float>{0.5f, 1.0f, 2.0f, 0.25f, 0.125f, 4.0f}));

    ASSERT_TRUE(ImageWriterStb().writeImage(row<unsigned char>(3, {10, 20, 30}), folder / "a.jpg", ImageFormat::Jpg));
    ASSERT_TRUE(reader.readFile(folder / "a.jpg"));
    // The reader has just reported linear HDR data, so the flag must be set anew by each read.
    EXPECT_FALSE(reader.isImageLinearized());
    // JPEG is lossy, so the channel count is compared instead of the pixel values.
    EXPECT_EQ(reader.releaseImage()->getChannels(), 3u);

    ASSERT_TRUE(ImageWriterStb().writeImage(row<unsigned char>(1, {10, 200}), folder / "a.bmp", ImageFormat::Bmp));
    ASSERT_TRUE(reader.readFile(folder / "a.bmp"));
    EXPECT_EQ(reader.releaseImage()->getWidth(), 2u);
}

TEST(StbReader, OtherFormatsAndDamagedData) {
    std::vector<std::byte> bpr, exr;
    ASSERT_TRUE(ov::ImageWriterBPR().writeImage(row<unsigned char>(1, {1, 2}), bpr, ImageFormat::Bpr));
    ASSERT_TRUE(ov::ImageWriterOpenEXR().writeImage(row<float>(1, {1, 2}), exr, ImageFormat::Exr));
    ImageReaderStb reader;
    EXPECT_FALSE(reader.readMemory(bpr.data(), bpr.size()));
    EXPECT_FALSE(reader.readMemory(exr.data(), exr.size()));
    EXPECT_FALSE(reader.readMemory(nullptr, 0));
    ov::test::TempFolder folder;
    EXPECT_FALSE(reader.readFile(folder / "missing.png"));

    // An ancillary chunk behind the header that claims more bytes than follow makes stb skip
    // past the end of the data.
    const std::vector<std::byte> png = grey16Png(1, 1, {5});
    std::vector<std::byte> damaged(png.begin(), png.begin() + 8 + 25);  // signature and IHDR
    Bytes unknown;
    // The length reads as 0x10000000, about 268 million bytes, with nothing behind the type. The
    // lowercase first letter marks the chunk as ancillary, so a decoder may skip it instead of
    // rejecting an unknown critical chunk.
    unknown.u8({0x10, 0, 0, 0}).text("abcD");
    damaged.insert(damaged.end(), unknown.data.begin(), unknown.data.end());
    try {
        reader.readMemory(damaged.data(), damaged.size());
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "unexpected end of data");
    }
}

TEST(StbReader, PngDataChunksLongerThanTheFileAreRefused) {
    const std::vector<std::byte> png = grey16Png(1, 1, {5});
    std::vector<std::byte> damaged(png.begin(), png.begin() + 8 + 25);  // signature and IHDR
    Bytes idat;
    // Claims 2147483647 bytes, the largest length PNG allows, but only five follow. Unlike the
    // skipped chunk above, this must end in false, both from memory and from a file.
    idat.u8({0x7F, 0xFF, 0xFF, 0xFF}).text("IDAT").u8({0x78, 0x9C, 1, 2, 3});
    damaged.insert(damaged.end(), idat.data.begin(), idat.data.end());
    ImageReaderStb reader;
    EXPECT_FALSE(reader.readMemory(damaged.data(), damaged.size()));
    ov::test::TempFolder folder;
    ov::test::writeFile(folder / "cut.png", damaged);
    EXPECT_FALSE(reader.readFile(folder / "cut.png"));
}

// stb would copy an empty first IDAT chunk into a buffer it has not allocated: refused. Once
// data has arrived an empty chunk is harmless.
TEST(StbReader, EmptyPngDataChunkBeforeAnyDataIsRefused) {
    const std::vector<std::byte> png = grey16Png(1, 1, {5});
    const auto headerEnd = png.begin() + 8 + 25;  // signature and IHDR
    const auto dataEnd = png.end() - 12;          // before IEND
    Bytes empty;
    // The helper gives the empty chunk a correct checksum, so its position alone separates the two
    // cases.
    chunk(empty, "IDAT", {});
    const struct {
        const char* label;
        bool emptyFirst;
        bool readable;
    } cases[] = {
        {"empty chunk first", true, false},
        {"empty chunk after the data", false, true},
    };
    for (const auto& c : cases) {
        std::vector<std::byte> file(png.begin(), c.emptyFirst ? headerEnd : dataEnd);
        file.insert(file.end(), empty.data.begin(), empty.data.end());
        // Continues from the same split point, so the file is complete apart from the inserted
        // chunk.
        file.insert(file.end(), c.emptyFirst ? headerEnd : dataEnd, png.end());
        ImageReaderStb reader;
        EXPECT_EQ(reader.readMemory(file.data(), file.size()), c.readable) << c.label;
    }
}

TEST(StbReader, JpegHuffmanTablesBeyond256CodesAreRefused) {
    const std::vector<std::byte> good = encoded(row<unsigned char>(3, {10, 20, 30, 40, 50, 60}), ImageFormat::Jpg);
    ImageReaderStb reader;
    // Proves the unmodified file readable, so the refusals below come from the changed bytes.
    ASSERT_TRUE(reader.readMemory(good.data(), good.size()));
    // The first Huffman table: marker, length, class and id, then the 16 code counts.
    std::size_t dht = 0;
    for (std::size_t i = 0; i + 1 < good.size(); ++i)
        if (good[i] == std::byte{0xFF} && good[i + 1] == std::byte{0xC4}) {
            dht = i;
            break;
        }
    // Zero can stand for "not found" because a JPEG begins with its start marker, not with a
    // table.
    ASSERT_NE(dht, 0u);
    std::vector<std::byte> damaged = good;
    // The counts start 5 bytes after the marker's first byte: 2 for the marker, 2 for the length,
    // 1 for class and id. Offsets 14 and 15 are the numbers of 15-bit and 16-bit codes. Each 200
    // fits its byte, but together they make at least 400 codes, more than the 256 a table may
    // hold.
    damaged[dht + 5 + 14] = std::byte{200};
    damaged[dht + 5 + 15] = std::byte{200};
    EXPECT_FALSE(reader.readMemory(damaged.data(), damaged.size()));
    // Cut inside the counts: the counts that are there still decide.
    std::vector<std::byte> cut(damaged.begin(), damaged.begin() + static_cast<std::ptrdiff_t>(dht + 5 + 16));
    // The copy ends with the sixteenth count, at dht + 20, so the refusal can't depend on any
    // symbol bytes after it.
    EXPECT_FALSE(reader.readMemory(cut.data(), cut.size()));
}

TEST(StbWriter, EightBitConversions) {
    ImageReaderStb reader;
    const std::vector<std::byte> shorts = encoded(row<unsigned short>(1, {65535, 32768, 0, 128}), ImageFormat::Png);
    ASSERT_TRUE(reader.readMemory(shorts.data(), shorts.size()));
    // Full range maps to full range, a factor of 257: 32768 / 257 is about 127.5 and is stored as
    // 128, while 128 / 257 is just under 0.5 and is stored as 0.
    EXPECT_EQ(valuesOf<unsigned char>(reader.releaseImage()), (std::vector<unsigned char>{255, 128, 0, 0}));
    const std::vector<std::byte> floats = encoded(row<float>(1, {0.5f, -1.0f, 2.0f, 1.0f / 255.0f}), ImageFormat::Png);
    ASSERT_TRUE(reader.readMemory(floats.data(), floats.size()));
    // Floats are clamped to 0..1 and rounded: 0.5 * 255 = 127.5 becomes 128, -1 becomes 0 and 2
    // becomes 255.
    EXPECT_EQ(valuesOf<unsigned char>(reader.releaseImage()), (std::vector<unsigned char>{128, 0, 255, 1}));
    const std::vector<std::byte> ints = encoded(row<int>(1, {2147483647, -5}), ImageFormat::Png);
    ASSERT_TRUE(reader.readMemory(ints.data(), ints.size()));
    // For int the largest value is full scale, and negative values clamp to 0.
    EXPECT_EQ(valuesOf<unsigned char>(reader.releaseImage()), (std::vector<unsigned char>{255, 0}));
}

TEST(StbWriter, RefusalsAndAppending) {
    ov::test::TempFolder folder;
    ImageWriterStb writer;
    std::vector<std::byte> out = {std::byte{1}, std::byte{2}};
    // Five channels are refused for PNG. The vector already holds two bytes, which must survive
    // this and the refusals below.
    EXPECT_FALSE(writer.writeImage(Image<unsigned char>(ImageDimensions(2, 2, 1, 5)), out, ImageFormat::Png));
    for (ImageFormat f : {ImageFormat::Exr, ImageFormat::Bpr, ImageFormat::Tif, ImageFormat::Unrecognized, ImageFormat::Auto})
        EXPECT_FALSE(writer.writeImage(Image<unsigned char>(ImageDimensions(2, 2, 1, 3)), out, f));
    EXPECT_FALSE(writer.writeImage(Image<unsigned char>(ImageDimensions(2, 2, 1, 3)), folder / "x.tif", ImageFormat::Auto));
    // The format is fine here; the third dimension of 2 is what a flat image file can't hold.
    EXPECT_FALSE(writer.writeImage(Image<unsigned char>(ImageDimensions(2, 2, 2, 3)), folder / "x.png", ImageFormat::Auto));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_EQ(out.size(), 2u);

    ASSERT_TRUE(writer.writeImage(Image<unsigned char>(ImageDimensions(2, 2, 1, 3)), out, ImageFormat::Png));
    // Output is appended: the old bytes 1 and 2 stay in front of the PNG signature. A caller that
    // reuses a vector has to clear it.
    EXPECT_EQ(ov::test::asUnsigned(out, 0, 6), (std::vector<unsigned>{1, 2, 0x89, 'P', 'N', 'G'}));
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(writer.writeImage(Image<unsigned char>(ImageDimensions(64, 64, 1, 3)), "/dev/full", ImageFormat::Png));
    }
}

TEST(StbWriter, PngCompressor) {
    int length = 0;
    // Empty input must still give a complete zlib stream, not null or length 0. The caller owns
    // the buffer and releases it with std::free, so it has to come from malloc or realloc.
    unsigned char* empty = ov::detail::compressPngData(nullptr, 0, &length, 8);
    ASSERT_NE(empty, nullptr);
    EXPECT_GT(length, 0);
    EXPECT_LT(length, 16);
    // Gives uncompress a real destination of one byte; size falls to 0 when nothing is unpacked.
    unsigned char byte = 0xFF;
    uLongf size = 1;
    EXPECT_EQ(uncompress(&byte, &size, empty, static_cast<uLong>(length)), Z_OK);
    EXPECT_EQ(size, 0u);
    std::free(empty);

    // Larger than one output chunk.
    std::vector<unsigned char> data(300000);
    // Varied bytes, such as 0 for i = 0 and 187 for i = 1, keep the input from shrinking to almost
    // nothing, as a constant fill would.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    unsigned char* packed = ov::detail::compressPngData(data.data(), static_cast<int>(data.size()), &length, 8);
    std::vector<unsigned char> back(data.size());
    // uncompress takes the capacity from size and writes the result length back, so the 0 left by
    // the first call must be replaced.
    size = back.size();
    EXPECT_EQ(uncompress(back.data(), &size, packed, static_cast<uLong>(length)), Z_OK);
    EXPECT_EQ(back, data);
    std::free(packed);
}

TEST(StbWriter, PngIsIdentifiedByImageMagick) {
    // Uses an independent decoder where one is installed and is skipped elsewhere.
    if (std::system("command -v identify >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's identify is not installed";
    ov::test::TempFolder folder;
    Image<unsigned char> image(ImageDimensions(7, 5, 1, 3));
    for (std::uint64_t i = 0; i < image.getValueCount(); ++i) image.data()[i] = static_cast<unsigned char>(i * 7);
    ASSERT_TRUE(ImageWriterStb().writeImage(image, folder / "check.png", ImageFormat::Auto));
    // Error output goes into the same file as the report. The quotes keep a temporary path with
    // spaces in one piece.
    const std::string command = "identify '" + (folder / "check.png").string() + "' > '" + (folder / "out.txt").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<std::byte> text = ov::test::readFile(folder / "out.txt");
    const std::string report(reinterpret_cast<const char*>(text.data()), text.size());
    // Width and height differ, so swapped dimensions would show.
    EXPECT_NE(report.find("PNG 7x5"), std::string::npos) << report;
}

}  // namespace
