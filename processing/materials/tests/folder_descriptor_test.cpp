// The folder descriptor: its name and origin, and the thumbnails of the folder's first usable
// AxF file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/previews.h"
#include "axf/tests/axf_test_support.h"
#include "processing/materials/material_descriptor.h"
#include "processing/materials/tests/materials_test_support.h"

namespace {

using namespace Libraries::Materials::Descriptor;
using Libraries::Materials::Thumbnails::EThumbnailTypeBase;

// One material whose representation has a "default" preview of width x width pixels.
void writeMaterialWithPreview(const std::filesystem::path& path, std::uint64_t width) {
    // The file object is local, so it is destroyed before the caller scans the folder.
    axf::AxFFile file(axf::test::wide(path), true, false, false);
    auto* material = file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
    auto* representation = material->getRepresentationsNode(true)->appendChild<axf::AxFSvbrdfNode>();
    representation->writeInt3Dataset("Version", 1, 5, 0);
    representation->writeStringDataset("RepresentationClass", std::string("SVBRDF"));
    materials_test::writePreview(representation, width);
}

// Marks the file as version 0.5.0 and adds no material to it. The caller chooses the name, so the
// same content can be placed ahead of a usable file.
void writeOldFile(const std::filesystem::path& path) {
    axf::test::H5Id file(axf::test::createPlainFile(path));
    axf::test::writeVersionAttributes(file, 0, 5, 0);
}

// Lists the width of each image under the default key, or nothing when the key is absent.
// Comparing with {128} therefore checks that the entry exists, that it holds exactly one image and
// which file that came from.
std::vector<std::uint64_t> defaultWidths(const MaterialDescriptor& d) {
    std::vector<std::uint64_t> out;
    ThumbnailType key;
    key.assign(EThumbnailTypeBase::Default);
    const auto it = d.thumbnails.find(key);
    if (it == d.thumbnails.end()) return out;
    for (const auto& t : *it->second) out.push_back(t->image->image.getWidth());
    return out;
}

TEST(FolderDescriptorTest, FirstUsableAxFFileGivesTheThumbnails) {
    ov::test::TempFolder folder;
    // By name, b.AXF, a.txt and a.axf all come before c.axf, and each must be passed over for its
    // own reason: an old version, another extension, and a directory that merely bears the
    // extension.
    writeOldFile(folder / "b.AXF");
    std::ofstream(folder / "a.txt") << "not an AxF file";
    std::filesystem::create_directory(folder / "a.axf");
    writeMaterialWithPreview(folder / "c.axf", 128);
    // The width differs from that of c.axf, so taking the wrong file would show as 200 and merging
    // both files as two widths.
    writeMaterialWithPreview(folder / "d.axf", 200);

    const MaterialDescriptorPtr d = FileSystemFolderDescriptor::create(folder.path());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kind, 7);
    EXPECT_EQ(ov::to_utf8(d->name), folder.path().filename().string());
    ASSERT_TRUE(d->hasOriginKind(4));
    EXPECT_TRUE(d->hasFilePath(folder.path().string()));
    EXPECT_FALSE(d->inMultiLayered);
    EXPECT_EQ(defaultWidths(*d), std::vector<std::uint64_t>{128}) << "b.AXF is below 0.6 and skipped; c.axf decides";
}

TEST(FolderDescriptorTest, FoldersWithoutThumbnails) {
    ov::test::TempFolder folder;
    EXPECT_FALSE(FileSystemFolderDescriptor::findFolderThumbnails(folder.path())) << "no AxF file";
    EXPECT_FALSE(FileSystemFolderDescriptor::findFolderThumbnails(folder / "absent"));
    // A folder that does not exist still gets a descriptor, named after the last path element;
    // only its thumbnails stay empty.
    const MaterialDescriptorPtr absent = FileSystemFolderDescriptor::create(folder / "absent");
    EXPECT_TRUE(absent->thumbnails.empty());
    EXPECT_EQ(absent->name, L"absent");

    // The first usable file decides, even when its material has no thumbnails to show.
    {
        // The block destroys the file object before the folder is scanned.
        axf::AxFFile file(axf::test::wide(folder / "a.axf"), true, false, false);
        file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
    }
    // This preview would be found if the scan went on past a.axf, so the null result below shows
    // that it stopped there.
    writeMaterialWithPreview(folder / "b.axf", 128);
    EXPECT_FALSE(FileSystemFolderDescriptor::findFolderThumbnails(folder.path()));

    ov::test::TempFolder upper;
    writeMaterialWithPreview(upper / "C.AXF", 128);
    EXPECT_TRUE(FileSystemFolderDescriptor::findFolderThumbnails(upper.path())) << "the extension ignores case";

    // A file that cannot be read ends the scan.
    ov::test::TempFolder broken;
    // Unlike a file of an old version, which is skipped, this one keeps the valid b.axf behind it
    // from being reached.
    std::ofstream(broken / "a.axf") << "garbage";
    writeMaterialWithPreview(broken / "b.axf", 128);
    EXPECT_FALSE(FileSystemFolderDescriptor::findFolderThumbnails(broken.path()));
}

}  // namespace
