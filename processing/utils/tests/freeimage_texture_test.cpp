/*
 * Saves textures through FreeImage, loads them back and compares pixels, channel counts and
 * resolution. Where the stored pixel type matters, Loaded opens the file with FreeImage directly,
 * so an error shared by the saver and the loader cannot hide. Other tests build or patch files by
 * hand, such as a palette bitmap, an EXIF block or a false BMP header, to reach cases the saver
 * does not write. Each test works in its own temporary folder.
 */
#include "processing/utils/freeimage_texture.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <FreeImage.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "libs/base/tests/fifo_wait.h"
#include "processing/utils/tests/test_folder.h"

namespace KORVELT::utils {
namespace {

using testing::TestFolder;

// Values are given pixel by pixel with the channels of a pixel side by side, so a 2 x 1 texture
// with 3 channels takes r, g, b, r, g, b.
Texture<float> make(std::uint64_t width, std::uint64_t height, std::uint64_t channels, std::vector<float> values,
                    std::uint64_t depth = 1) {
    Texture<float> t(width, height, depth, channels);
    EXPECT_EQ(values.size(), t.getValueCount());
    std::copy(values.begin(), values.end(), t.data());
    return t;
}

// The file as FreeImage stores it, for checks of the written pixel type.
struct Loaded {
    // Owned by this object and null when the file could not be loaded. The object must not be
    // copied, or the bitmap would be unloaded twice.
    FIBITMAP* dib;
    explicit Loaded(const boost::filesystem::path& path)
        : dib(FreeImage_Load(FreeImage_GetFileType(path.c_str(), 0), path.c_str(), 0)) {}
    ~Loaded() {
        if (dib != nullptr) FreeImage_Unload(dib);
    }
    // The top row comes last in FreeImage.
    const BYTE* topRow() const { return FreeImage_GetScanLine(dib, static_cast<int>(FreeImage_GetHeight(dib)) - 1); }
};

TEST(FreeImageTextureTest, MissingFileLeavesImageEmpty) {
    TestFolder folder;
    // The image starts with content and the resolution with 7, so the test can tell that a failed
    // load empties the first and leaves the second alone.
    Texture<float> image = make(1, 1, 1, {5});
    std::uint32_t resolution[2] = {7, 7};
    EXPECT_FALSE(loadTextureFreeImage(folder.wide("missing.png"), image, true, resolution));
    EXPECT_TRUE(image.isEmpty());
    EXPECT_EQ(image.getWidth(), 0u);
    EXPECT_EQ(resolution[0], 7u);

    // A FIFO without a writer is no image file, and is refused at once.
    const std::string fifo = (folder / "pipe.png").string();
    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that simply
    // opened the path would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(ov::test::returnsWithoutWaiting(fifo, [&] {
        EXPECT_FALSE(loadTextureFreeImage(folder.wide("pipe.png"), image, true, resolution));
    }));
    EXPECT_TRUE(image.isEmpty());
}

TEST(FreeImageTextureTest, FloatTextureToPngIsSixteenBit) {
    TestFolder folder;
    // 1.5 and -1 lie outside the range 0 to 1 on purpose, to show the clamping.
    const Texture<float> t = make(2, 1, 3, {0.5f, 1.5f, -1.0f, 0.0f, 1.0f, 0.25f});
    ASSERT_TRUE(saveTextureFreeImage(folder.wide("sixteen.png"), t));
    {
        Loaded file(folder / "sixteen.png");
        ASSERT_NE(file.dib, nullptr);
        EXPECT_EQ(FreeImage_GetImageType(file.dib), FIT_RGB16);
        const auto* words = reinterpret_cast<const std::uint16_t*>(file.topRow());
        // 0.5 * 65535 is 32767.5 and loses its fraction; 1.5 is clamped to 65535 and -1 to 0.
        EXPECT_EQ(words[0], 32767);
        EXPECT_EQ(words[1], 65535);
        EXPECT_EQ(words[2], 0);
    }
    Texture<float> back;
    ASSERT_TRUE(loadTextureFreeImage(folder.wide("sixteen.png"), back, false, nullptr));
    EXPECT_EQ(back.getChannels(), 3u);
    EXPECT_FLOAT_EQ(back.data()[0], static_cast<float>(32767 / 65535.0));
    EXPECT_EQ(back.data()[4], 1.0f);

    // The third argument asks for eight bits per channel. Here 0.5, which is 127.5 on the scale of
    // 255, ends up as 128.
    ASSERT_TRUE(saveTextureFreeImage(folder.wide("eight.png"), t, true));
    Loaded eight(folder / "eight.png");
    EXPECT_EQ(FreeImage_GetImageType(eight.dib), FIT_BITMAP);
    EXPECT_EQ(FreeImage_GetBPP(eight.dib), 24u);
    // FreeImage's byte order within a pixel depends on the platform, so the channels are reached
    // through its index constants.
    EXPECT_EQ(eight.topRow()[FI_RGBA_RED], 128);
    EXPECT_EQ(eight.topRow()[FI_RGBA_GREEN], 255);
    EXPECT_EQ(eight.topRow()[FI_RGBA_BLUE], 0);
}

TEST(FreeImageTextureTest, FloatFormatKeepsValues) {
    TestFolder folder;
    // Neither value fits the range 0 to 1, so they survive only if the TIFF holds floats and
    // nothing is clamped.
    const Texture<float> t = make(1, 2, 1, {-2.5f, 7.0f});
    ASSERT_TRUE(saveTextureFreeImage(folder.wide("float.tif"), t));
    Texture<float> back;
    ASSERT_TRUE(loadTextureFreeImage(folder.wide("float.tif"), back, true, nullptr));
    EXPECT_EQ(back.getChannels(), 1u);
    EXPECT_EQ(back.data()[0], -2.5f);
    EXPECT_EQ(back.data()[1], 7.0f);
}

TEST(FreeImageTextureTest, GreyAndAlpha) {
    TestFolder folder;
    ASSERT_TRUE(saveTextureFreeImage(folder.wide("grey.png"), make(2, 1, 1, {0.25f, 1.0f})));
    Texture<float> back;
    ASSERT_TRUE(loadTextureFreeImage(folder.wide("grey.png"), back, true, nullptr));
    EXPECT_EQ(back.getChannels(), 1u);
    // 0.25 * 65535 is 16383.75, stored as 16383.
    EXPECT_FLOAT_EQ(back.data()[0], static_cast<float>(16383 / 65535.0));

    const Texture<float> rgba = make(1, 1, 4, {1.0f, 0.0f, 0.2f, 0.6f});
    ASSERT_TRUE(saveTextureFreeImage(folder.wide("rgba.png"), rgba, true));
    // The flag after the image drops the alpha channel: the same file gives three channels with
    // true and four with false.
    ASSERT_TRUE(loadTextureFreeImage(folder.wide("rgba.png"), back, true, nullptr));
    EXPECT_EQ(back.getChannels(), 3u);
    ASSERT_TRUE(loadTextureFreeImage(folder.wide("rgba.png"), back, false, nullptr));
    ASSERT_EQ(back.getChannels(), 4u);
    EXPECT_EQ(back.data()[0], 1.0f);
    // 0.2 * 255 = 51 and 0.6 * 255 = 153, so both values are whole steps in eight bits.
    EXPECT_FLOAT_EQ(back.data()[2], static_cast<float>(51 / 255.0));
    EXPECT_FLOAT_EQ(back.data()[3], static_cast<float>(153 / 255.0));
}

TEST(FreeImageTextureTest, OneBitMinIsWhite) {
    TestFolder folder;
    FIBITMAP* dib = FreeImage_Allocate(8, 1, 1);
    RGBQUAD* palette = FreeImage_GetPalette(dib);
    // Index 0 is white and index 1 black, the reverse of the usual order. The assertion below
    // makes sure FreeImage sees it that way, as the test would otherwise prove nothing about
    // inverted images.
    palette[0] = RGBQUAD{255, 255, 255, 0};
    palette[1] = RGBQUAD{0, 0, 0, 0};
    ASSERT_EQ(FreeImage_GetColorType(dib), FIC_MINISWHITE);
    FreeImage_GetScanLine(dib, 0)[0] = 0x0F;  // left half white (bits clear), right half black
    const std::string file = (folder / "bits.png").native();
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, dib, file.c_str(), 0));
    FreeImage_Unload(dib);
    Texture<float> back;
    ASSERT_TRUE(loadTextureFreeImage(folder.wide("bits.png"), back, true, nullptr));
    ASSERT_EQ(back.getChannels(), 1u);
    // The leftmost pixel is the highest bit, so 0x0F gives four clear bits, then four set ones.
    // The result follows the palette colours and not the bit values.
    EXPECT_EQ(std::vector<float>(back.data(), back.data() + 8), (std::vector<float>{1, 1, 1, 1, 0, 0, 0, 0}));
}

TEST(FreeImageTextureTest, SixteenBit565Bitmap) {
    TestFolder folder;
    FIBITMAP* dib = FreeImage_Allocate(1, 1, 16, FI16_565_RED_MASK, FI16_565_GREEN_MASK, FI16_565_BLUE_MASK);
    // Red fills the top five bits, giving 0xF800. Full red must become exactly 1.0; shifting 31 up
    // to eight bits would give 248 / 255, about 0.97.
    const std::uint16_t red = 0x1F << 11;
    std::memcpy(FreeImage_GetScanLine(dib, 0), &red, 2);
    const std::string file = (folder / "565.bmp").native();
    ASSERT_TRUE(FreeImage_Save(FIF_BMP, dib, file.c_str(), 0));
    FreeImage_Unload(dib);
    Texture<float> back;
    ASSERT_TRUE(loadTextureFreeImage(folder.wide("565.bmp"), back, true, nullptr));
    ASSERT_EQ(back.getChannels(), 3u);
    EXPECT_EQ(back.data()[0], 1.0f);
    EXPECT_EQ(back.data()[1], 0.0f);
    EXPECT_EQ(back.data()[2], 0.0f);
}

// An EXIF block with XResolution and YResolution numerator/denominator, inserted after the
// JFIF segment.
void addExifResolution(const boost::filesystem::path& path, unsigned char numerator, unsigned char denominator) {
    std::ifstream in(path.native(), std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The same path is rewritten at the end, so reading must be finished first.
    in.close();
    // TIFF header: "II" for little-endian, the fixed 42, the directory at offset 8, and then the
    // directory's entry count of 2.
    std::vector<unsigned char> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0};
    auto entry = [&](std::uint16_t tag, std::uint32_t offset) {
        // A directory entry has 12 bytes: tag, type 5 (a rational), count 1 and the offset of the
        // value, counted from the TIFF header.
        const unsigned char e[12] = {static_cast<unsigned char>(tag & 0xFF), static_cast<unsigned char>(tag >> 8), 5, 0,
                                     1, 0, 0, 0, static_cast<unsigned char>(offset), 0, 0, 0};
        tiff.insert(tiff.end(), e, e + 12);
    };
    // The values follow the header (8), the entry count (2), two entries (24) and the
    // next-directory offset (4), which makes 38; a rational takes 8 bytes, so the second lies at
    // 46. Another entry would move both.
    entry(0x011A, 38);
    entry(0x011B, 46);
    tiff.insert(tiff.end(), {0, 0, 0, 0});
    // The second byte adds 256 to the numerator, so 0x2C (44) stands for 300.
    for (int i = 0; i < 2; ++i) tiff.insert(tiff.end(), {numerator, 0x01, 0, 0, denominator, 0, 0, 0});
    std::vector<unsigned char> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    // The segment length is big-endian and counts its own two bytes but not the marker. Here 64
    // bytes in total give 62.
    app1[2] = static_cast<unsigned char>((app1.size() - 2) >> 8);
    app1[3] = static_cast<unsigned char>((app1.size() - 2) & 0xFF);
    // Without a JFIF segment the block goes right behind the two-byte start marker. Otherwise it
    // goes behind that segment: 2 for the start, 2 for the segment marker, plus the stored length,
    // so a length of 16 gives 20.
    std::size_t at = 2;
    if (bytes[2] == 0xFF && bytes[3] == 0xE0) at = 4 + (static_cast<std::size_t>(bytes[4]) << 8 | bytes[5]);
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), app1.begin(), app1.end());
    std::ofstream(path.native(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         static_cast<std::streamsize>(bytes.size()));
}

TEST(FreeImageTextureTest, ResolutionFromExifAndFromTheFile) {
    TestFolder folder;
    const Texture<float> rgba = make(2, 2, 4, std::vector<float>(16, 0.5f));
    ASSERT_TRUE(saveTextureFreeImage(folder.wide("photo.jpg"), rgba));
    {
        Loaded file(folder / "photo.jpg");
        EXPECT_EQ(FreeImage_GetBPP(file.dib), 24u) << "no 32-bit JPEG: three channels written";
    }
    // Copied before the EXIF block goes in, so that both files start out alike.
    boost::filesystem::copy_file(folder / "photo.jpg", folder / "damaged.jpg");
    addExifResolution(folder / "photo.jpg", 0x2C, 1);  // 300 / 1
    Texture<float> back;
    std::uint32_t resolution[2] = {0, 0};
    ASSERT_TRUE(loadTextureFreeImage(folder.wide("photo.jpg"), back, true, resolution));
    EXPECT_EQ(back.getChannels(), 3u);
    // Resolutions are in dots per metre: 300 / 0.0254 is 11811.02.
    EXPECT_EQ(resolution[0], 11811u);
    EXPECT_EQ(resolution[1], 11811u);

    // A zero denominator names no resolution: the file's own density stays.
    addExifResolution(folder / "damaged.jpg", 0x2C, 0);
    ASSERT_TRUE(loadTextureFreeImage(folder.wide("damaged.jpg"), back, true, resolution));
    // 72 / 0.0254 is 2834.6. The array still held 11811 from the load before, so the file's
    // density was really written.
    EXPECT_EQ(resolution[0], 2835u) << "72 dots per inch";

    // Two different values, so that swapped axes would show.
    const std::uint32_t dots[2] = {1000, 2000};
    ASSERT_TRUE(saveTextureFreeImage(folder.wide("dense.png"), rgba, true, false, dots));
    ASSERT_TRUE(loadTextureFreeImage(folder.wide("dense.png"), back, true, resolution));
    EXPECT_EQ(resolution[0], 1000u);
    EXPECT_EQ(resolution[1], 2000u);
}

TEST(FreeImageTextureTest, ChannelCountsAndFormats) {
    TestFolder folder;
    const Texture<float> two = make(1, 1, 2, {0, 1});
    EXPECT_THROW(saveTextureFreeImage(folder.wide("two.png"), two), std::runtime_error);
    // An unknown file format returns false even for two channels, while a known format throws for
    // them.
    EXPECT_FALSE(saveTextureFreeImage(folder.wide("two.unknownformat"), two));
    Texture<unsigned char> bytes(1, 1, 1, 2);
    EXPECT_THROW(saveTextureFreeImage(folder.wide("two8.png"), bytes), std::runtime_error);
}

// A header that declares far more pixels than its file could hold is refused before FreeImage
// allocates the bitmap and the loader the float texture; the same file with its own size loads.
TEST(FreeImageTextureTest, DeclaredSizesBeyondTheFileAreRefused) {
    TestFolder folder;
    Texture<unsigned char> rgb(2, 2, 1, 3);
    std::fill_n(rgb.data(), rgb.getValueCount(), static_cast<unsigned char>(100));
    ASSERT_TRUE(saveTextureFreeImage(folder.wide("small.bmp"), rgb));
    std::ifstream in((folder / "small.bmp").string(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The patches below write bytes 18 to 25, which must exist.
    ASSERT_GT(bytes.size(), 26u);
    const struct {
        const char* what;
        std::int32_t width, height;
        bool loads;
    } rows[] = {
        {"its own size", 2, 2, true},
        {"20000 squared", 20000, 20000, false},
        {"a long row", 1 << 30, 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from the unpatched bytes, so sizes of an earlier row do not carry over.
        std::vector<char> patched = bytes;
        // BITMAPINFOHEADER: biWidth at 18, biHeight at 22, little-endian.
        std::memcpy(patched.data() + 18, &row.width, 4);
        std::memcpy(patched.data() + 22, &row.height, 4);
        std::ofstream((folder / "patched.bmp").string(), std::ios::binary).write(patched.data(), static_cast<std::streamsize>(patched.size()));
        // Starts non-empty, so a width of 0 shows that a refused load clears the image.
        Texture<float> back = make(1, 1, 1, {5});
        EXPECT_EQ(loadTextureFreeImage(folder.wide("patched.bmp"), back, true, nullptr), row.loads);
        EXPECT_EQ(back.getWidth(), row.loads ? 2u : 0u);
    }
}

TEST(FreeImageTextureTest, VolumeIsStackedAndBytesRoundTrip) {
    TestFolder folder;
    Texture<float> volume(3, 2, 4, 1);
    // The 3 * 2 * 4 = 24 values run evenly from 0 to 23 / 23 = 1, so the first and last pixels are
    // exact in eight bits.
    for (std::uint64_t i = 0; i < volume.getValueCount(); ++i) volume.data()[i] = static_cast<float>(i) / 23.0f;
    ASSERT_TRUE(saveTextureFreeImage(folder.wide("volume.png"), volume, true));
    Texture<float> back;
    ASSERT_TRUE(loadTextureFreeImage(folder.wide("volume.png"), back, true, nullptr));
    EXPECT_EQ(back.getWidth(), 3u);
    // The four slices of height 2 stand below one another, 4 * 2 = 8, and the last value of the
    // volume is the last pixel of the image.
    EXPECT_EQ(back.getHeight(), 8u);
    EXPECT_EQ(back.data()[0], 0.0f);
    EXPECT_EQ(back.data()[23], 1.0f);

    Texture<unsigned char> rgb(2, 1, 1, 3);
    // Six different bytes, so a swap of red and blue or of the two pixels would show.
    const unsigned char values[] = {10, 20, 30, 40, 50, 60};
    std::copy(values, values + 6, rgb.data());
    ASSERT_TRUE(saveTextureFreeImage(folder.wide("bytes.bmp"), rgb));
    ASSERT_TRUE(loadTextureFreeImage(folder.wide("bytes.bmp"), back, true, nullptr));
    ASSERT_EQ(back.getChannels(), 3u);
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(back.data()[i], static_cast<float>(values[i] / 255.0)) << i;
}

}  // namespace
}  // namespace KORVELT::utils
