/*
 * Exercises a debug sink that holds a switch and a wide-string folder and writes text and EXR
 * images into that folder. The tests follow the order of use: set stores both values and makes the
 * folder, deriveSubDirectory passes them on to a child, and writeText and writeImage then create
 * files. Each test works in a TempFolder of its own, so whether a path exists there shows what a
 * call did. A sink that is switched off must leave the disk untouched.
 */
#include "processing/carpaint/debug_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <boost/filesystem/operations.hpp>

#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/image/image.h"
#include "processing/utils/exr_texture.h"

namespace {

using KORVELT::fitting::carpaint::DebugOutput;
using axf::resource::ColorSpec;

// The narrow form of the path is read as UTF-8, which matters for the folder with umlauts below.
std::wstring wide(const std::filesystem::path& path) { return ov::from_utf8(path.string()); }

TEST(DebugOutput, SetCreatesOneLevelOnlyWhenEnabled) {
    const ov::test::TempFolder folder;
    DebugOutput off;
    off.set(false, wide(folder / "off"));
    EXPECT_FALSE(std::filesystem::exists(folder / "off"));
    // The folder is stored even when the switch is off, although nothing was created.
    EXPECT_EQ(off.directory, wide(folder / "off"));

    DebugOutput on;
    on.set(true, wide(folder / "Grüße"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Grüße"));
    on.set(true, wide(folder / "Grüße"));  // an existing folder is fine

    // One level: a missing parent is the file system's error, the settings already stored.
    DebugOutput deep;
    EXPECT_THROW(deep.set(true, wide(folder / "a" / "b")), boost::filesystem::filesystem_error);
    EXPECT_TRUE(deep.enabled);
    EXPECT_EQ(deep.directory, wide(folder / "a" / "b"));
}

TEST(DebugOutput, DeriveSubDirectoryPassesSwitchAndFolder) {
    const ov::test::TempFolder folder;
    DebugOutput parent;
    parent.set(true, wide(folder / "debug"));
    DebugOutput child;
    parent.deriveSubDirectory(child, "color_table");
    EXPECT_TRUE(child.enabled);
    EXPECT_EQ(child.directory, wide(folder / "debug" / "color_table"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "debug" / "color_table"));

    DebugOutput quiet;
    quiet.set(false, wide(folder / "quiet"));
    // Set to true first, so that the false expected below can come only from the derive call.
    child.enabled = true;
    quiet.deriveSubDirectory(child, "sub");
    EXPECT_FALSE(child.enabled);
    EXPECT_FALSE(std::filesystem::exists(folder / "quiet" / "sub"));
}

TEST(DebugOutput, WriteTextTruncatesAndStaysSilentWhenOff) {
    const ov::test::TempFolder folder;
    DebugOutput out;
    out.set(true, wide(folder.path()));
    out.writeText("a.txt", "first line\nsecond line\n");
    // Shorter than the first text, so leftover bytes of the first write would show in the
    // comparison.
    out.writeText("a.txt", "short\n");
    EXPECT_EQ(folder.read("a.txt"), "short\n");
    // A file that cannot be opened (a folder of that name) loses the text without an error.
    std::filesystem::create_directory(folder / "dir.txt");
    EXPECT_NO_THROW(out.writeText("dir.txt", "lost"));

    out.enabled = false;
    // Changing the field is enough to silence the sink; set need not be called again.
    out.writeText("b.txt", "never");
    EXPECT_FALSE(std::filesystem::exists(folder / "b.txt"));
}

// Builds an image one pixel high from values interleaved pixel by pixel: 6 values in 3 channels
// give a width of 2. The number of values must be a multiple of channels, because the division
// rounds down while the copy takes them all.
ov::Image<float> imageOf(std::uint64_t channels, std::initializer_list<float> values) {
    ov::Image<float> image(ov::ImageDimensions(values.size() / channels, 1, 1, channels));
    std::copy(values.begin(), values.end(), image.data());
    return image;
}

TEST(DebugOutput, WriteImageConvertsIntoSrgbWhenTheSpecFits) {
    const ov::test::TempFolder folder;
    DebugOutput out;
    out.set(true, wide(folder.path()));

    struct Row {
        const char* what;
        ov::Image<float> image;
        axf::resource::ColorSpecPtr spec;
        std::uint64_t channelsWritten;
        bool converted;
    };
    const Row rows[] = {
        {"no spec", imageOf(3, {0.2f, 0.5f, 0.7f, 1.0f, 1.0f, 1.0f}), nullptr, 3, false},
        {"XYZ into sRGB", imageOf(3, {0.2f, 0.5f, 0.7f, 1.0f, 1.0f, 1.0f}), ColorSpec::xyzE(), 3, true},
        {"extra channel dropped", imageOf(4, {0.2f, 0.5f, 0.7f, 9.0f, 1.0f, 1.0f, 1.0f, 9.0f}), ColorSpec::xyzE(), 3,
         true},
        {"fewer channels than the colour space takes", imageOf(1, {0.25f, 0.75f}), ColorSpec::xyzE(), 1, false},
    };
    // All rows write the same t.exr, so each write must also replace the file of the row before.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(out.writeImage("t.exr", row.image, row.spec));
        ov::Image<float> read;
        KORVELT::utils::ExrHeaderAttributes header;
        ASSERT_TRUE(KORVELT::utils::readTextureOpenEXR(wide(folder / "t.exr"), read, &header));
        // Half values between 0.5 and 1 lie about 0.0005 apart, which is why the comparisons below
        // allow 1e-3 or more.
        EXPECT_TRUE(header.allChannelsHalf);
        ASSERT_EQ(read.getChannels(), row.channelsWritten);
        ASSERT_EQ(read.getWidth(), 2u);
        const float* in = row.image.data();
        const float* got = read.data();
        const std::uint64_t inStride = row.image.getChannels();
        if (row.converted) {
            // The equal-energy white stays white; a coloured pixel changes.
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[3 + c], 1.0f, 2e-3f);
            // The threshold is far above half rounding, so a pixel that was merely copied would
            // fail.
            EXPECT_GT(std::abs(got[0] - in[0]) + std::abs(got[2] - in[2]), 0.05f);
        } else {
            for (std::uint64_t p = 0; p < 2; ++p)
                for (std::uint64_t c = 0; c < row.channelsWritten; ++c)
                    EXPECT_NEAR(got[p * row.channelsWritten + c], in[p * inStride + c], 1e-3f);
        }
    }

    EXPECT_FALSE(out.writeImage("empty.exr", ov::Image<float>(), nullptr));
    EXPECT_FALSE(std::filesystem::exists(folder / "empty.exr"));
    out.enabled = false;
    EXPECT_FALSE(out.writeImage("off.exr", imageOf(1, {1.0f}), nullptr));
    EXPECT_FALSE(std::filesystem::exists(folder / "off.exr"));
}

}  // namespace
