/*
 * Checks options that hold the path of any object, of a folder or of a file. setPath looks at the
 * file system and the allowed extensions and leaves the option without a valid value if the path
 * does not fit, while a text given to tryAssign is taken unchecked. Objects in a temporary folder
 * serve as input.
 */
#include "libs/options/path_option.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libs/base/tests/temp_folder.h"
#include "libs/options/tests/test_options.h"

namespace ov::options {
namespace {

namespace fs = std::filesystem;
using test::Named;
using AnyPath = Named<PathOption>;
using Folder = Named<DirectoryPathOption>;
using File = Named<FilePathOption>;

class PathOptionTest : public ::testing::Test {
protected:
    // Must stay the first member: the initialisers below use it, and members are initialised in
    // order of declaration.
    ov::test::TempFolder temp;
    fs::path folder = temp / "folder";
    fs::path file = temp.write("scan.png", "x");
    fs::path missingPng = temp / "new.png";
    // The initialiser of folder just builds a path; the folder itself is created here.
    void SetUp() override { fs::create_directory(folder); }
};

TEST_F(PathOptionTest, EachKindAcceptsItsKindOfObject) {
    const fs::path fifo = temp / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A path to nothing passes for the three kinds and fails once an existing file is required.
    // The FIFO exists but is neither a folder nor a regular file, so it is refused throughout.
    struct Row {
        fs::path p;
        bool any, directory, file, existingFile;
    } rows[] = {
        {folder, true, true, false, false},
        {file, true, false, true, true},
        {missingPng, true, true, true, false},
        {fifo, false, false, false, false},
        {fs::path(), false, false, false, false},
    };
    for (const auto& row : rows) {
        AnyPath any(L"g", L"p");
        Folder directory(L"g", L"p");
        File anyFile(L"g", L"p"), existing(L"g", L"p");
        existing.setRequireExistingFile(true);
        any.setPath(row.p);
        directory.setPath(row.p);
        anyFile.setPath(row.p);
        existing.setPath(row.p);
        EXPECT_EQ(any.hasValidValue(), row.any) << row.p;
        EXPECT_EQ(directory.hasValidValue(), row.directory) << row.p;
        EXPECT_EQ(anyFile.hasValidValue(), row.file) << row.p;
        EXPECT_EQ(existing.hasValidValue(), row.existingFile) << row.p;
        if (row.file) {
            EXPECT_EQ(anyFile.getPath(), row.p);
        }
    }
}

TEST_F(PathOptionTest, ExtensionMustBeInEverySet) {
    // The extension has to be in each set added, so {.png} with {.jpg} lets nothing through. It
    // starts at the last dot, and case counts. A name whose single dot comes first has no
    // extension, hence the file name .png fails and .profile matches the empty entry.
    struct Row {
        std::vector<std::set<fs::path>> sets;
        const char* name;
        bool valid;
    } rows[] = {
        {{{".png", ".jpg"}, {".png"}}, "a.png", true},
        {{{".png", ".jpg"}, {".png"}}, "a.jpg", false},
        {{{".png"}, {".jpg"}}, "a.png", false},
        {{{".png"}, {".jpg"}}, "a.jpg", false},
        {{{".png"}}, "a.PNG", false},
        {{{".gz"}}, "a.tar.gz", true},
        {{{"."}}, "name.", true},
        {{{""}}, ".profile", true},
        {{{".png"}}, ".png", false},
        {{}, "anything.at.all", true},  // an empty list restricts nothing
    };
    for (const auto& row : rows) {
        File option(L"g", L"f", std::set<fs::path>{});
        // Lets the row start without any set, so that the empty one given to the constructor
        // cannot count.
        option.clearAllowedExtensions();
        for (const auto& set : row.sets) option.addAllowedExtensions(set);
        option.setPath(temp / row.name);
        EXPECT_EQ(option.hasValidValue(), row.valid) << row.name;
    }
    File all(L"g", L"f");
    EXPECT_TRUE(all.allowsAllExtensions());
    all.setPath(temp / "a.whatever");
    EXPECT_TRUE(all.hasValidValue());
}

TEST_F(PathOptionTest, TextFormUsesSlashesAndIsTakenUnvalidated) {
    File option(L"g", L"f", std::set<fs::path>{".png"});
    EXPECT_TRUE(option.tryAssign(option.pair(L"C:\\data\\x.bin")));
    // On Linux a backslash is an ordinary character in a name; the path keeps it, and slashes
    // appear when the text is written.
    EXPECT_EQ(option.getPath(), fs::path("C:\\data\\x.bin"));
    EXPECT_TRUE(option.hasValidValue());  // setPath would refuse ".bin"
    EXPECT_EQ(option.getNameValue(), (OptionNameValue{L"g/f", L"C:/data/x.bin"}));
    EXPECT_EQ(option.getValue().untranslated(), L"C:/data/x.bin");

    EXPECT_TRUE(option.tryAssign(option.pair(L"/tmp/d\u00e9j\u00e0 vu.png")));
    EXPECT_EQ(option.getNameValue().value, L"/tmp/d\u00e9j\u00e0 vu.png");
}

TEST_F(PathOptionTest, ConfigurationIsPartOfTheIdentity) {
    File png(L"g", L"f", std::set<fs::path>{".png"}), jpg(L"g", L"f", std::set<fs::path>{".jpg"}), png2(L"g", L"f", std::set<fs::path>{".png"});
    EXPECT_FALSE(png.isSameOption(jpg));
    EXPECT_TRUE(png.isSameOption(png2));
    // Requiring an existing file is part of the identity, like the extensions.
    png2.setRequireExistingFile(true);
    EXPECT_FALSE(png.isSameOption(png2));
    EXPECT_FALSE(png.isSameOption(AnyPath(L"g", L"f")));
}

TEST_F(PathOptionTest, AssignmentFromAnotherOptionValidatesByThisOptionsRules) {
    AnyPath any(L"g", L"p"), target(L"g", L"p");
    Folder folderOption(L"g", L"p"), otherFolder(L"g", L"p");
    any.setPath(folder);
    EXPECT_TRUE(target.tryAssign(any));
    EXPECT_TRUE(target.isSameValue(any));
    otherFolder.setPath(folder);
    EXPECT_TRUE(folderOption.tryAssign(otherFolder));
    EXPECT_EQ(folderOption.getPath(), folder);
    // An empty source has no valid value.
    EXPECT_FALSE(folderOption.tryAssign(Folder(L"g", L"p")));
    EXPECT_EQ(folderOption.getPath(), folder);
    // Paths compare element by element.
    target.setPath(temp.path() / "folder" / "");
    // The trailing slash adds an empty last element, and the "." below is an element of its own;
    // neither is normalised away. A doubled slash is one separator, so the last path is equal.
    EXPECT_FALSE(target.isSameValue(any));
    target.setPath(temp.path() / "." / "folder");
    EXPECT_FALSE(target.isSameValue(any));
    target.setPath(fs::path(temp.path().string() + "//folder"));
    EXPECT_TRUE(target.isSameValue(any));
}

TEST_F(PathOptionTest, UnreadableFolderRaisesTheFileSystemError) {
    const fs::path locked = temp / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::none);
    const fs::path inside = locked / "x.png";
    OV_EXPECT_AS_NOBODY([&] {
        File option(L"g", L"f");
        try {
            // Without rights on the folder there is no telling whether x.png exists, so the error
            // is passed on instead of counting as a missing file.
            option.setPath(inside);
        } catch (const fs::filesystem_error& e) {
            return e.code() == std::errc::permission_denied && e.path1() == inside;
        }
        return false;
    });
    // Gives the owner access again, which listing the folder needs when its tree is removed.
    fs::permissions(locked, fs::perms::owner_all);
}

}  // namespace
}  // namespace ov::options
