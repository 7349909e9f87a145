/*
 * Exercises the free functions that map file names to formats and pick a reader or writer for an
 * image. The round trips build a small image, write it to a temporary folder or a byte vector, and
 * read it back through the same front end. The front end returns a base pointer, so the
 * dynamic_cast checks reveal which decoder ran: 8-bit PNG comes back as unsigned char, BPR as
 * float. Failure is reported as false or a null pointer, not as an exception. The tests share no
 * state and can run in any order.
 */
#include "libs/imageio/image_front_end.h"

#include "libs/imageio/bpr_reader.h"
#include "libs/imageio/bpr_writer.h"
#include "libs/imageio/exr_reader.h"
#include "libs/imageio/tests/test_files.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ov::Image;
using ov::ImageDimensions;
using ov::ImageFormat;

TEST(ImageFormats, ExtensionsBothWays) {
    struct Row {
        const char* path;
        ImageFormat format;
    };
    // Case is ignored and the last extension of the last path component decides, so
    // archive.tar.bpr is Bpr while something.png/plain has none. A leading dot starts a name, not
    // an extension, which leaves .png unrecognised.
    for (const Row& r : {Row{"SCAN.PNG", ImageFormat::Png}, Row{"photo.Jpeg", ImageFormat::Jpg},
                         Row{"old.DIB", ImageFormat::Bmp}, Row{"archive.tar.bpr", ImageFormat::Bpr},
                         Row{"a.jfif", ImageFormat::Jpg}, Row{"a.exr", ImageFormat::Exr}, Row{"a.HDR", ImageFormat::Hdr},
                         Row{"noextension", ImageFormat::Unrecognized}, Row{".png", ImageFormat::Unrecognized},
                         Row{"something.png/plain", ImageFormat::Unrecognized}, Row{"x.tif", ImageFormat::Unrecognized},
                         Row{"..", ImageFormat::Unrecognized}, Row{"a.", ImageFormat::Unrecognized}})
        EXPECT_EQ(ov::getFormatFromExtension(r.path), r.format) << r.path;

    EXPECT_EQ(ov::getExtensionForFormat(ImageFormat::Auto), "");
    EXPECT_EQ(ov::getExtensionForFormat(ImageFormat::Unrecognized), "");
    EXPECT_EQ(ov::getExtensionForFormat(ImageFormat::Webp), ".webp");
    // The two mappings are not inverse: Tif has an extension here, yet x.tif above is not
    // recognised.
    EXPECT_EQ(ov::getExtensionForFormat(ImageFormat::Tif), ".tif");
    EXPECT_EQ(ov::getExtensionForFormat(ImageFormat::Jpg), ".jpg");
    // A value outside the named formats must also end in the empty string, so the lookup needs a
    // fallback.
    EXPECT_EQ(ov::getExtensionForFormat(static_cast<ImageFormat>(42)), "");
}

TEST(ImageFrontEnd, ReadsByContentNotByName) {
    ov::test::TempFolder folder;
    Image<unsigned char> bytes(ImageDimensions(2, 1, 1, 3));
    bytes.data()[0] = 255;
    // The explicit format overrules the extension, which gives two files whose names contradict
    // their content.
    ASSERT_TRUE(ov::writeImage(bytes, folder / "really-png.bpr", ImageFormat::Png));
    ASSERT_TRUE(ov::writeImage(bytes, folder / "really-bpr.png", ImageFormat::Bpr));

    const auto png = ov::readImage(folder / "really-png.bpr");
    ASSERT_NE(dynamic_cast<const Image<unsigned char>*>(png.get()), nullptr);
    const auto bpr = ov::readImage(folder / "really-bpr.png");
    ASSERT_NE(dynamic_cast<const Image<float>*>(bpr.get()), nullptr);
    // BPR values are scaled to floats: the 8-bit 255 becomes 255 / 255 = 1.
    EXPECT_EQ(dynamic_cast<const Image<float>*>(bpr.get())->data()[0], 1.0f);

    const auto reader = ov::getImageReaderFor(folder / "really-bpr.png");
    const auto* bprReader = dynamic_cast<const ov::ImageReaderBPR*>(reader.get());
    ASSERT_NE(bprReader, nullptr);
    EXPECT_EQ(bprReader->getChannelNames(), (std::vector<std::string>{"R", "G", "B"}));
}

// The divisor is the largest value of the stored bit count, not of the unsigned short that held
// it. With 12 bits that is 4095, so 4095 reads as 1; dividing by 65535 would give about 0.06.
TEST(ImageFrontEnd, BprValuesAreNormalisedByTheirBits) {
    Image<unsigned short> twelve(ImageDimensions(2, 1, 1, 1));
    twelve.data()[0] = 4095;
    twelve.data()[1] = 2048;
    ov::ImageWriterBPR writer;
    writer.setBitsPerPixel(12);
    std::vector<std::byte> out;
    ASSERT_TRUE(writer.writeImage(twelve, out, ImageFormat::Bpr));
    const auto image = ov::readImage(out.data(), out.size());
    const auto* f = dynamic_cast<const Image<float>*>(image.get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->data()[0], 1.0f);
    EXPECT_FLOAT_EQ(f->data()[1], 2048.0f / 4095.0f);
}

TEST(ImageFrontEnd, FailuresAreNull) {
    ov::test::TempFolder folder;
    ov::test::writeFile(folder / "empty.png", {});
    const std::string text = "just some words, no image";
    ov::test::writeFile(folder / "text.exr", std::vector<std::byte>(reinterpret_cast<const std::byte*>(text.data()),
                                                                    reinterpret_cast<const std::byte*>(text.data()) + text.size()));
    for (const char* name : {"missing.png", "empty.png", "text.exr"}) {
        EXPECT_EQ(ov::readImage(folder / name), nullptr) << name;
        EXPECT_EQ(ov::getImageReaderFor(folder / name), nullptr) << name;
    }
    // A folder exists but has no image bytes to read, so it must give null like a missing file.
    EXPECT_EQ(ov::readImage(folder.path()), nullptr);
    EXPECT_EQ(ov::readImage(reinterpret_cast<const std::byte*>(text.data()), text.size()), nullptr);
    EXPECT_EQ(ov::readImage(nullptr, 0), nullptr);
}

TEST(ImageFrontEnd, WritingPicksTheWriterByFormat) {
    ov::test::TempFolder folder;
    const Image<float> image(ImageDimensions(4, 2, 1, 3));
    ASSERT_TRUE(ov::writeImage(image, folder / "out.exr", ImageFormat::Auto));
    ov::ImageReaderOpenEXR exr;
    EXPECT_TRUE(exr.readFile(folder / "out.exr"));
    // Auto finds no format for .tif, and the refusal must not leave an empty file behind.
    EXPECT_FALSE(ov::writeImage(image, folder / "out.tif", ImageFormat::Auto));
    EXPECT_FALSE(std::filesystem::exists(folder / "out.tif"));

    std::vector<std::byte> bytes;
    // Memory output has no file name from which Auto could take a format.
    EXPECT_FALSE(ov::writeImage(image, bytes, ImageFormat::Auto));
    EXPECT_TRUE(bytes.empty());
    for (ImageFormat f : {ImageFormat::Png, ImageFormat::Bmp, ImageFormat::Jpg, ImageFormat::Hdr, ImageFormat::Bpr, ImageFormat::Exr}) {
        bytes.clear();
        EXPECT_TRUE(ov::writeImage(image, bytes, f)) << static_cast<int>(f);
        EXPECT_NE(ov::readImage(bytes.data(), bytes.size()), nullptr) << static_cast<int>(f);
    }
    // On Linux this device can be opened but refuses written data for lack of space, so the
    // writers must notice errors after a successful open. Systems without it skip the check.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(ov::writeImage(image, "/dev/full", ImageFormat::Bpr));
        EXPECT_FALSE(ov::writeImage(image, "/dev/full", ImageFormat::Exr));
    }
}

}  // namespace
