// The processing base's debug output: which levels create folders, how a chain of objects
// hands its folder down, the value lists, and a debug image read back by OpenEXR's own tool.
#include "processing/translucency/processing_base.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem/exception.hpp>
#include <gtest/gtest.h>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/command_output.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/image/image.h"
#include "processing/translucency/fitting_base.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::translucency {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no error, so a comparison with the
// expected text fails instead.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Debug folders are passed as wide strings, while the paths here are held as UTF-8.
std::wstring wide(const fs::path& path) { return ov::from_utf8(path.string()); }

class DebugOutput : public ::testing::Test {
protected:
    // Must stay declared before root, which is initialised from it. Each test gets a new fixture
    // and so its own folder.
    ov::test::TempFolder temp;
    fs::path root = temp.path();
};

TEST_F(DebugOutput, OnlyAFolderWithAPositiveLevelIsCreated) {
    struct Case {
        const char* folder;
        int level;
        bool enabled;
    };
    // The first row also needs the missing parent folder made. The other rows stay off but still
    // store the folder and level they were given.
    const Case cases[] = {{"a/b", 1, true}, {"zero", 0, false}, {"negative", -1, false}, {"", 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + std::to_string(c.level));
        ProcessingBase object;
        EXPECT_FALSE(object.debugEnabled);
        EXPECT_EQ(object.debugLevel, 0);
        // An empty name is kept empty, because root joined with it would name the temporary folder
        // itself. That folder exists already, which is also why the directory check below skips
        // this row.
        const std::wstring folder = *c.folder ? wide(root / c.folder) : std::wstring();
        object.setDebugOutput(folder, c.level);
        EXPECT_EQ(object.debugEnabled, c.enabled);
        EXPECT_EQ(object.debugLevel, c.level);
        EXPECT_EQ(object.debugFolder, folder);
        if (*c.folder) {
            EXPECT_EQ(fs::is_directory(root / c.folder), c.enabled);
        }
    }
    // Its own folder passed back in is kept as it is.
    ProcessingBase object;
    object.setDebugOutput(wide(root / "own"), 2);
    // The argument can be the very member being set, so it must not be cleared before it has been
    // read.
    object.setDebugOutput(object.debugFolder, 1);
    EXPECT_EQ(object.debugFolder, wide(root / "own"));
    EXPECT_EQ(object.debugLevel, 1);
}

TEST_F(DebugOutput, ChainHandsOneLevelLessToEachChild) {
    FittingBase parent;
    ProcessingBase child, grandchild, sameFolder, untouched;
    parent.setDebugOutput(wide(root / "parent"), 2);
    // The child receives the parent's folder with the name added and the level minus one: 2
    // becomes 1 here, then 0 for the grandchild, which switches output off and creates no folder.
    parent.forwardDebugOutput(child, "init");
    EXPECT_EQ(child.debugFolder, wide(root / "parent" / "init"));
    EXPECT_EQ(child.debugLevel, 1);
    EXPECT_TRUE(child.debugEnabled);
    EXPECT_TRUE(fs::is_directory(root / "parent" / "init"));

    child.forwardDebugOutput(grandchild, "refine");
    EXPECT_EQ(grandchild.debugLevel, 0);
    EXPECT_FALSE(grandchild.debugEnabled);
    EXPECT_FALSE(fs::exists(root / "parent" / "init" / "refine"));
    // A child that is off forwards nothing.
    grandchild.forwardDebugOutput(untouched, "deeper");
    EXPECT_TRUE(untouched.debugFolder.empty());
    EXPECT_EQ(untouched.debugLevel, 0);

    // An empty name adds no subfolder, yet the level still drops by one.
    parent.forwardDebugOutput(sameFolder, "");
    EXPECT_EQ(sameFolder.debugFolder, parent.debugFolder);
    EXPECT_EQ(sameFolder.debugLevel, 1);
}

TEST_F(DebugOutput, NonAsciiFolderNames) {
    ProcessingBase parent, child;
    parent.setDebugOutput(wide(root / "caf\xc3\xa9"), 2);
    // The two UTF-8 bytes become one wide character; a conversion byte by byte would end in a
    // different one.
    EXPECT_EQ(parent.debugFolder.back(), L'\u00e9');
    parent.forwardDebugOutput(child, "r\xc3\xa9sum\xc3\xa9");
    EXPECT_TRUE(fs::is_directory(root / "caf\xc3\xa9" / "r\xc3\xa9sum\xc3\xa9"));
    EXPECT_EQ(child.debugFolder, wide(root / "caf\xc3\xa9" / "r\xc3\xa9sum\xc3\xa9"));
}

TEST_F(DebugOutput, FolderThatCannotBeCreatedThrowsWithTheSettingsStored) {
    // The temporary stream closes at the end of the statement, leaving a regular file where the
    // next path needs a folder.
    std::ofstream(root / "file") << "x";
    ProcessingBase object;
    const std::wstring folder = wide(root / "file" / "sub");
    EXPECT_THROW(object.setDebugOutput(folder, 1), boost::filesystem::filesystem_error);
    // The settings are stored before the folder is made, so after the exception the object still
    // counts as enabled, although its folder does not exist.
    EXPECT_EQ(object.debugFolder, folder);
    EXPECT_EQ(object.debugLevel, 1);
    EXPECT_TRUE(object.debugEnabled);
}

TEST_F(DebugOutput, ValueLists) {
    writeValueList(std::vector<float>{}, wide(root / "empty.txt"), 8);
    EXPECT_TRUE(fs::exists(root / "empty.txt"));
    EXPECT_EQ(fs::file_size(root / "empty.txt"), 0u);

    // The last argument is the number of significant digits. Eight hide the rounding of a float,
    // as 0.1f is really 0.10000000149, and three turn 2/3 into 0.667.
    writeValueList(std::vector<float>{0.1f, 380.0f, 1e-7f}, wide(root / "floats.txt"), 8);
    EXPECT_EQ(readText(root / "floats.txt"), "0.1\n380\n1e-07\n");
    writeValueList(std::vector<double>{0.1, 2.0 / 3.0}, wide(root / "doubles.txt"), 3);
    EXPECT_EQ(readText(root / "doubles.txt"), "0.1\n0.667\n");

    const fs::path missing = root / "none" / "x.txt";
    // The exception is caught by hand so that its text can be compared. The missing parent folder
    // is not created.
    try {
        writeValueList(std::vector<double>{1.0}, wide(missing), 8);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing.string() + " for writing");
    }
}

TEST_F(DebugOutput, DebugImagesAreOpenExrAndAFailedWriteIsLogged) {
    // The comma makes globalLogger run before the capture is constructed.
    utils::test::LogCapture capture(((void)utils::globalLogger(), L""));
    // Width 4, height 3, depth 1 and 3 channels make the 36 floats filled below.
    ov::Image<float> image(ov::ImageDimensions(4, 3, 1, 3));
    for (std::size_t i = 0; i < 36; ++i) image.data()[i] = static_cast<float>(i) / 36.0f;

    ProcessingBase off;
    // With output off the call returns quietly; the check for an empty log further down covers
    // this call too.
    off.writeDebugImage(image, "off.exr");

    ProcessingBase on;
    on.setDebugOutput(wide(root / "dbg"), 1);
    on.writeDebugImage(image, "image.exr");
    ASSERT_TRUE(fs::exists(root / "dbg" / "image.exr"));
    const std::string header = ov::test::commandOutput("exrheader '" + (root / "dbg" / "image.exr").string() + "' 2>&1");
    // The window is given by its first and last pixel, so 4 x 3 reads as (0 0) - (3 2). Errors of
    // the tool land in the same string and show up in the failure message.
    EXPECT_NE(header.find("(0 0) - (3 2)"), std::string::npos) << header;
    EXPECT_NE(header.find("32-bit floating-point"), std::string::npos) << header;
    EXPECT_NE(header.find("zip"), std::string::npos) << header;
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();

    // An empty image is refused by the writer's result alone.
    on.writeDebugImage(ov::Image<float>{}, "empty.exr");
    EXPECT_TRUE(capture.has(L"warning", L"Cannot write debug image " + wide(root / "dbg" / "empty.exr")))
        << capture.dump();
}

TEST(FittingBaseDataSet, DefaultsAreIdentityPosesAndDetached) {
    const auto set = std::make_shared<FittingBase::DataSet>();
    // The identity reads the same by rows and by columns, so this check does not settle the order
    // in which a rotation is stored.
    const std::array<double, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(set->samplePose.rotation, identity);
    EXPECT_EQ(set->backingPose.rotation, identity);
    EXPECT_EQ(set->backingPose.translation, (std::array<double, 3>{}));
    EXPECT_EQ(set->cameraPosition, (std::array<double, 3>{}));
    EXPECT_TRUE(set->backingDetached);
    EXPECT_TRUE(set->extrasDetached);
    EXPECT_TRUE(set->curves.empty());
    EXPECT_FALSE(set->lightSource);
}

}  // namespace
}  // namespace KORVELT::translucency
