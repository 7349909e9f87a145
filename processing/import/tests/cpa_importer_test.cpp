// Legacy car-paint files written by the tests from the chunk-file fixture: the front end over
// files, folders and links, the load and its failures, the conversion into the material the
// framework made, and damaged files.
#include "processing/import/cpa_importer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/representation_nodes.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/carpaint/tests/legacy_carpaint_fixtures.h"
#include "processing/import/metadata_import_handler.h"
#include "processing/import/tests/legacy_import_support.h"
#include "processing/legacy/cpa_decoder.h"

namespace KORVELT::import {
namespace {

namespace fs = std::filesystem;
namespace cp = carpaint::test;
using test::LogCapture;
using test::wide;

// The fixture's chunks with a header that names the material and its camera, as the converter
// needs them.
std::string carPaintFile(const std::string& xml = test::kCarPaintHeader) {
    // The header text travels in the META chunk, which sits at index 1 of the fixture. That chunk
    // is rebuilt around the given XML and the others stay as they are, so a test can change the
    // header alone; an empty string gives a META chunk that still loads but carries no header
    // text.
    std::vector<std::string> chunks = cp::fixtureChunks();
    chunks[1] = cp::chunk("META", cp::metaBody(3, 20.0f, xml, 4, 4, 4));
    return cp::carPaintFile(chunks);
}

// Gives null when the front end finds anything but one source, or when the importer is of another
// type, so callers assert on the result first. Nothing is loaded here: the file is read when the
// importer's own methods run. The front end and the source list end with this function, and the
// tests go on with the importer alone.
std::shared_ptr<CPAMaterialImporter> importerFor(const fs::path& file) {
    CPAImporter front;
    const auto sources = front.getMaterialSources(wide(file), nullptr, nullptr, nullptr);
    if (sources.size() != 1) return nullptr;
    return std::dynamic_pointer_cast<CPAMaterialImporter>(sources.front()->createImporter(nullptr));
}

// The name expected of a source comes from the path as given, less its last extension:
// "car.paint.cpa" becomes "car.paint", and the link becomes "link" although its target is called
// otherwise. Rows that lead to no regular file carry nullptr for the name.
TEST(CpaFrontEnd, RegularFilesOnlyLinksFollowed) {
    ov::test::TempFolder folder;
    const fs::path file = folder.write("car.paint.cpa", carPaintFile());
    fs::create_directories(folder / "dir.cpa");
    fs::create_symlink(file, folder / "link.cpa");
    fs::create_directory_symlink(folder / "dir.cpa", folder / "dirlink.cpa");
    test::checkFrontEnd<CPAImporter, CPAMaterialSource>({
        {"a file", file, L"car.paint"},
        {"a link to a file", folder / "link.cpa", L"link"},
        {"a directory", folder / "dir.cpa", nullptr},
        {"a link to a directory", folder / "dirlink.cpa", nullptr},
        {"a missing path with \" and &", folder / "mi\"ss&ing.cpa", nullptr},
        {"a missing relative path", "missing.cpa", nullptr},
    });
}

// One call of importMaterial runs load and conversion, and the two log lines mark both ends of it.
// The material is then looked up by the link name, which comes from the file name and not from the
// header.
TEST(CpaImport, TheCarPaintLandsInTheFrameworksMaterial) {
    ov::test::TempFolder folder;
    const fs::path input = folder.write("car.paint.cpa", carPaintFile());
    const auto importer = importerFor(input);
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->path, wide(input));
    EXPECT_EQ(importer->getLinkName(), "car.paint");

    LogCapture log(L"");
    axf::AxFFile file(wide(folder / "out.axf"), true, false, false);
    ASSERT_TRUE(importer->importMaterial(file, true, false, nullptr, nullptr)) << log.dump();
    EXPECT_TRUE(log.has(L"info", L"Loaded CPA file " + wide(input))) << log.dump();
    EXPECT_TRUE(log.has(L"info", L"Import finished.")) << log.dump();
    // The header names "M1"; the representation goes into the framework's material all the same.
    auto* material = file.getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("car.paint");
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(file.getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("M1"), nullptr);
    auto* representations = material->getRepresentationsNode(false);
    ASSERT_NE(representations, nullptr);
    // Fatal, because the next line takes the child at index 0 and has nothing to look at in an
    // empty node.
    ASSERT_EQ(representations->getChildCount(), 1u);
    EXPECT_EQ(representations->getChildByIndex(0, true)->typeName(), "com.orvane.Carpaint");

    // A second capture, so that the warning is looked for among the lines of fillMetaData and not
    // those of the import. The call still returns true: metadata that is not migrated does not
    // count as a failure.
    LogCapture meta(L"");
    MetaDataImportHandler handler(nullptr);
    EXPECT_TRUE(importer->fillMetaData(nullptr, handler));
    EXPECT_TRUE(meta.has(L"warning",
                         L"Migration of *.cpa metadata into Orvane AxF metadata definition not implemented yet"));
}

// The blocks share one output file and one material but write an input of their own. They follow
// the order importers are driven in: collectResources loads the file, then importRepresentation
// converts what was loaded. Calling them separately shows which of the two steps fails.
TEST(CpaImport, FailuresOfLoadAndConversion) {
    ov::test::TempFolder folder;
    axf::AxFFile file(wide(folder / "out.axf"), true, false, false);
    axf::AxFMaterialNode* material = file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
    ASSERT_NE(material, nullptr);

    {
        SCOPED_TRACE("no load before the conversion");
        const fs::path input = folder.write("a.cpa", carPaintFile());
        const auto importer = importerFor(input);
        ASSERT_NE(importer, nullptr);
        LogCapture log(L"");
        // With nothing loaded the conversion returns false and logs no line, so a caller learns of
        // this from the return value alone.
        EXPECT_FALSE(importer->importRepresentation(material, nullptr, nullptr));
        EXPECT_TRUE(log.lines().empty()) << log.dump();
    }
    {
        SCOPED_TRACE("the file removed after the source was found");
        const fs::path input = folder.write("b.cpa", carPaintFile());
        const auto importer = importerFor(input);
        ASSERT_NE(importer, nullptr);
        // The front end has already accepted the path, so the missing file shows up in
        // collectResources, which is where the file is opened.
        fs::remove(input);
        LogCapture log(L"");
        EXPECT_FALSE(importer->collectResources(material, nullptr, nullptr));
        EXPECT_TRUE(log.has(L"error", L"Cannot open file " + wide(input))) << log.dump();
    }
    {
        SCOPED_TRACE("a file without car-paint BRDF values");
        std::vector<std::string> chunks = cp::fixtureChunks();
        // Index 2 is the chunk after META, the one with the BRDF values. The remaining chunks are
        // well formed, so the load fails for what is absent and not for damage.
        chunks.erase(chunks.begin() + 2);
        const fs::path input = folder.write("c.cpa", cp::carPaintFile(chunks));
        const auto importer = importerFor(input);
        ASSERT_NE(importer, nullptr);
        LogCapture log(L"");
        EXPECT_FALSE(importer->collectResources(material, nullptr, nullptr));
        EXPECT_TRUE(log.has(L"error", L"Loading the CPA file failed: " + wide(input))) << log.dump();
    }
    {
        SCOPED_TRACE("no header, which the converter refuses");
        const fs::path input = folder.write("d.cpa", carPaintFile(""));
        const auto importer = importerFor(input);
        ASSERT_NE(importer, nullptr);
        ASSERT_TRUE(importer->collectResources(material, nullptr, nullptr));
        // The capture starts after the load has succeeded, so it holds the lines of the conversion
        // alone. The converter throws, and importRepresentation turns that into a logged error and
        // false.
        LogCapture log(L"");
        EXPECT_FALSE(importer->importRepresentation(material, nullptr, nullptr));
        EXPECT_TRUE(log.has(L"error", L"Caught exception Cannot save to AxF without having XML infos during CPA conversion"))
            << log.dump();
    }
}

// Damaged files: the load reports or the reader throws; nothing crashes or allocates what the
// file cannot back (the sanitizer build checks that).
TEST(CpaImport, HostileFiles) {
    // The offsets follow the layout: four bytes of signature, eight of file size, then a chunk's
    // four-letter tag at 12 and its eight-byte size at 16, so its body begins at 24. The rows
    // overwrite one of these fields and keep the rest. The explicit length 8 makes the size fields
    // exactly as wide as the bytes they replace.
    const std::string good = carPaintFile();
    std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"a wrong signature", "CPAX" + good.substr(4)},
        {"a chunk size far beyond the file", good.substr(0, 12) + "HEAD" + std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8) +
                                                  good.substr(24)},
        {"a file size far beyond the file", "CPAC" + std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8) + good.substr(12)},
    };
    // The cuts fall inside the file size (5), right after it (12), six bytes past the first
    // chunk's tag and size (30), further in, and just short of the end. The ul suffix matters: a
    // braced list in a range-for needs one common type, here that of good.size().
    for (std::size_t cut : {5ul, 12ul, 30ul, 100ul, good.size() / 2, good.size() - 3})
        files.emplace_back("truncated to " + std::to_string(cut), good.substr(0, cut));
    ov::test::TempFolder folder;
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        const fs::path input = folder.write("hostile.cpa", bytes);
        // A source and an importer are expected even for the empty file, since the front end goes
        // by the path and leaves the content to the load.
        const auto importer = importerFor(input);
        ASSERT_NE(importer, nullptr);
        axf::AxFFile file(wide(folder / "out.axf"), true, false, false);
        LogCapture log(L"");
        // Three outcomes pass: an import, a false return with the load error in the log, or a
        // std::exception. A false return without that log line fails, and so does an exception of
        // another type, which would leave the test body.
        try {
            // The reader stops quietly where the stream ends, so a cut after the BRDF still
            // imports; a failed load is reported.
            if (!importer->importMaterial(file, true, false, nullptr, nullptr)) {
                EXPECT_TRUE(log.has(L"error", L"Loading the CPA file failed: " + wide(input))) << log.dump();
            }
        } catch (const std::exception&) {
            // The reader's own error passes.
        }
    }
}

}  // namespace
}  // namespace KORVELT::import
