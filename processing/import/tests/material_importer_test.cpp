// The material importer core on AxF files in a temporary folder, with an importer whose stages
// record their calls and progress: replacing and refusing an existing material, the progress
// bands, previews, the metadata stage with definition files this test writes (found in the
// start-up folder or beside the program, broken ones refused), and the metadata read back with
// h5py.
#include "processing/import/material_importer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/document.h"
#include "axf/nodes/node_classes.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/import/metadata_import_handler.h"
#include "processing/import/tests/startup_folder.h"
#include "processing/metadata/xml_logger.h"
#include "processing/utils/application.h"
#include "processing/utils/logging.h"
#include "processing/utils/paths.h"
#include "processing/utils/progress.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::import {
namespace {

namespace fs = std::filesystem;

// Definition files put into the start-up folder by one test are removed by the next.
using test::StartupFolder;

// AddGlobalTestEnvironment hands the object to googletest, which deletes it after the run, so
// nothing here may delete it. The constant exists to make the registration run during static
// initialisation, before the first test starts.
const auto* const kStartupFolder = ::testing::AddGlobalTestEnvironment(new StartupFolder);

// One definitions file name per process: tests running in parallel share the program's folder.
const std::wstring& definitionsName() {
    // The static is built on the first call and lives until the process ends, so the returned
    // reference stays valid and callers within the process agree on the name. Process 4711 gets
    // "ImporterTestDefinitions-4711.xml".
    static const std::wstring name = L"ImporterTestDefinitions-" + std::to_wstring(::getpid()) + L".xml";
    return name;
}

// Name and model below "com.orvane.Test"; the encoder version, the creation time and an
// approval as dedicated properties.
std::string definitions(const std::string& modelDefault, bool withApproval = true,
                        const std::string& extraProperties = "") {
    // Both text arguments are spliced in without escaping: modelDefault lands inside an attribute
    // value, and extraProperties must be complete elements that may stand inside <Properties>.
    // withApproval = false drops only the <Approved> line; the property "Approval" keeps its place
    // and its default "approved by someone", so a test can see what the dedicated entry alone
    // brings about.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<AxFMetaDataDefinitions ID="Test" AxFNode="com.orvane.Test" Version="1.00">
  <Properties>
    <Property ID="Name" AxFProperty="XML2AXF.text" DataType="String" DefaultValue="none"/>
    <Group ID="G" AxFNode="com.orvane.Test/Device">
      <Property ID="Model" AxFProperty="XML2AXF.text" DataType="String" DefaultValue=")" +
           modelDefault + R"("/>
    </Group>
    <Group ID="E" AxFNode="com.orvane.Test/Encoder">
      <Property ID="Version" AxFProperty="XML2AXF.text" DataType="String" DefaultValue=""/>
      <Property ID="Created" AxFProperty="Created" DataType="String" DefaultValue=""/>
    </Group>
    <Group ID="A" AxFNode="com.orvane.Test/Approval">
      <Property ID="Approval" AxFProperty="XML2AXF.text" DataType="String" DefaultValue="approved by someone"/>
    </Group>)" + extraProperties +
           R"(
  </Properties>
  <DedicatedProperties><EncoderVersion ID="Version"/><CreationTimeStamp ID="Created"/>)" +
           (withApproval ? "<Approved ID=\"Approval\"/>" : "") + R"(</DedicatedProperties>
</AxFMetaDataDefinitions>)";
}

// Existing files are truncated, which lets a test swap one set of definitions for another between
// two imports.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the importer goes looking for it.
    std::ofstream(path, std::ios::binary) << text;
}

// Progress values in order.
class Listener : public utils::ProgressListener {
public:
    void log(const std::wstring&) override {}
    void setActionText(const std::wstring&) override {}
    bool wasCanceled() override { return false; }
    // Repeated values are kept, so the point where one stage ends and the next begins shows up
    // twice in the list.
    void setProgress(double fraction) override { values.push_back(fraction); }
    utils::ThreadCount getThreadCount() override { return utils::ThreadCount(2, 0); }
    std::vector<double> values;
};

// Records its stages, reports 0 and 1 in each, and writes one SVBRDF representation.
class TestImporter : public MaterialImporter {
public:
    using MaterialImporter::MaterialImporter;

    // The call is recorded before fill runs, so a fill that throws has still left its stage in
    // calls.
    bool fillMetaData(axf::AxFDocEntry* root, MetaDataImportCallback& callback) override {
        calls.push_back("fillMetaData");
        // An empty std::function must not be called, as that throws std::bad_function_call; tests
        // that leave fill unset get the definitions' own values.
        if (fill) fill(root, callback);
        return false;  // ignored
    }
    bool collectResources(axf::AxFMaterialNode*, MaterialSourceFilter*, utils::ProgressListener* progress) override {
        // The recorded text tells whether the stage was given a listener, which lets one
        // comparison check both the order of stages and the passing on of progress.
        calls.push_back(progress != nullptr ? "collectResources with progress" : "collectResources");
        report(progress);
        return resources;
    }
    bool importRepresentation(axf::AxFMaterialNode* material, MaterialSourceFilter*,
                              utils::ProgressListener* progress) override {
        calls.push_back(progress != nullptr ? "importRepresentation with progress" : "importRepresentation");
        report(progress);
        brdf::svbrdf s = brdf::test::record(L"Schlick1994");
        std::int32_t index = -1;
        // The representation is written before the flag is looked at. With representation = false
        // the stage therefore fails with data already in the material node, and the importer has
        // something to take back.
        return s.writeRepresentation(material, index, axf::AxFVersion(1, 0, 0), 0) && representation;
    }
    // The name carries the process id, so the lookup finds the file written by this process's
    // tests and not one belonging to a test running in parallel.
    std::wstring metaDataDefinitionsFileName() const override { return definitionsName(); }

    std::function<void(axf::AxFDocEntry*, MetaDataImportCallback&)> fill;
    bool resources = true;
    bool representation = true;
    std::vector<std::string> calls;
    std::vector<double> reported;

private:
    // Reporting exactly 0 and 1 exposes the ends of the band that the importer maps a stage to.
    // Without previews, collectResources turns them into 0.05 and 0.7, and importRepresentation
    // into 0.7 and 1.0.
    static void report(utils::ProgressListener* progress) {
        if (progress == nullptr) return;
        progress->setProgress(0.0);
        progress->setProgress(1.0);
    }
};

// Each test works on one AxF file in its own temporary folder, while the definitions live in the
// start-up folder shared by the tests of this process. A typical test writes definitions, imports
// into *file, and reads the result back through material(), metadataOf() and textAt().
class MaterialImporterTest : public ::testing::Test {
protected:
    // The comma expressions make each logger before the capture that listens to it. The first
    // processing logger to be made switches the logging core off, so making one after a capture
    // had begun would silence that capture.
    MaterialImporterTest()
        : capture(((void)utils::globalLogger(), L"")), xmlCapture(((void)xml::logger(), L"Xml")) {}

    // One of the table-driven tests also calls this between its cases. It clears the definitions
    // but keeps the AxF file, which open() then reopens with its contents.
    void SetUp() override {
        // These are the top folders that the tests write definitions below. One left behind would
        // be found by a later test that expects another file or none.
        for (const char* top : {"Data", "data", "Quarvel"}) fs::remove_all(StartupFolder::path() / top);
        fs::remove(StartupFolder::path() / definitionsName());
        open();
    }
    void open() {
        // The old object has to go first: in the assignment below, the new file is constructed
        // before the old pointer is released, and both would hold the same path open.
        file.reset();
        // The second argument asks for a new file and is true only while nothing exists at the
        // path, so a later open() keeps what was imported.
        file = std::make_unique<axf::AxFFile>(ov::from_utf8(path), !fs::exists(path), false, false);
        ASSERT_TRUE(file->isOpen());
    }
    // Passing false looks the materials group up without creating it. The result is null when
    // either the group or the material is missing, so tests can use it to show that nothing was
    // written.
    axf::AxFMaterialNode* material(const std::string& name) {
        auto* materials = file->getMaterialsNode(false);
        return materials != nullptr ? materials->getChild<axf::AxFMaterialNode>(name) : nullptr;
    }
    // The definitions file in a folder below the start-up folder.
    static void writeDefinitions(const std::string& folder, const std::string& text) {
        writeFile(StartupFolder::path() / folder / definitionsName(), text);
    }
    // The metadata node's document, null without one.
    std::unique_ptr<axf::AxFDocument> metadataOf(const std::string& name) {
        axf::AxFMaterialNode* m = material(name);
        axf::AxFBaseNode* node = m != nullptr ? m->getMetaDataNode(false) : nullptr;
        return node != nullptr ? std::make_unique<axf::AxFDocument>(node, nullptr, false) : nullptr;
    }
    // The path starts at the document root and so includes "com.orvane.Test". A missing entry or
    // property gives "(none)" and a value of another kind "(not text)", so a failed comparison
    // shows which of the two happened.
    static std::wstring textAt(const axf::AxFDocument& document, const std::string& path,
                               const std::wstring& property = L"XML2AXF.text") {
        auto* entry = document.root->findByPath(path);
        std::wstring out;
        if (entry == nullptr || !entry->hasValue(property)) return L"(none)";
        return entry->getValue(property).toText(out) ? out : L"(not text)";
    }
    std::string h5dump() {
        // The file is closed so that everything has reached the disk and the child process can
        // open it. The reopening below replaces the object behind file, so references to the old
        // one do not survive this call.
        file.reset();
        ov::test::ChildProcess dump("/usr/bin/h5dump", {path});
        EXPECT_TRUE(dump.started());
        EXPECT_EQ(dump.waitForExit(std::chrono::seconds(60)), 0);
        open();
        return dump.output();
    }

    // The order of declaration matters: path is built from folder, and because members are
    // destroyed in reverse, file is closed before the temporary folder is removed.
    ov::test::TempFolder folder;
    std::string path = (folder / "import.axf").string();
    std::unique_ptr<axf::AxFFile> file;
    utils::test::LogCapture capture;
    utils::test::LogCapture xmlCapture;
};

// Base overrides just the three stages, so the other answers checked here are the defaults of
// MaterialImporter.
TEST_F(MaterialImporterTest, LinkNameAndDefaults) {
    struct Base : MaterialImporter {
        using MaterialImporter::MaterialImporter;
        bool fillMetaData(axf::AxFDocEntry*, MetaDataImportCallback&) override { return true; }
        bool collectResources(axf::AxFMaterialNode*, MaterialSourceFilter*, utils::ProgressListener*) override {
            return true;
        }
        bool importRepresentation(axf::AxFMaterialNode*, MaterialSourceFilter*, utils::ProgressListener*) override {
            return true;
        }
    };
    const Base named(L"Red/Car");
    // The slash separates levels in a node path, so the material name has to be escaped before it
    // can serve as a single link name.
    EXPECT_EQ(named.getLinkName(), axf::escapeNodeName(L"Red/Car"));
    EXPECT_EQ(Base(L"").getLinkName(), "NO NAME");
    EXPECT_EQ(named.previewProgressFraction(), 0.05);
    EXPECT_EQ(named.metaDataDefinitionsFileName(), L"OrvaneMetaDataDefinitions.xml");
    EXPECT_FALSE(named.getSizeHint());
    EXPECT_TRUE(named.getUsedMeasurements().empty());

    Base renamed(L"a");
    renamed.setLinkName("b");
    EXPECT_EQ(renamed.getLinkName(), "b");
    // The argument may refer to the importer's own member, so the setter must not clear or
    // overwrite its target before it has read the source.
    renamed.setLinkName(renamed.getLinkName());
    EXPECT_EQ(renamed.getLinkName(), "b") << "the same string object";
}

// The import runs three times on one name: into an empty file, refused without overwrite, and
// replacing with it. The second and third arguments of importMaterial are the overwrite and the
// preview switch.
TEST_F(MaterialImporterTest, AnExistingMaterialIsReplacedOnlyWithOverwrite) {
    writeDefinitions("Data/AxF", definitions("first"));
    TestImporter first(L"Paint");
    ASSERT_TRUE(first.importMaterial(*file, true, false, nullptr, nullptr)) << capture.dump();
    // Asking with false does not create the groups, so finding them shows that the import itself
    // made them beside the material.
    ASSERT_NE(file->getColorSpecsNode(false), nullptr);
    ASSERT_NE(file->getDeviceSpecsNode(false), nullptr);
    EXPECT_EQ(first.calls, (std::vector<std::string>{"fillMetaData", "collectResources", "importRepresentation"}));

    // Only the refused import needs the external tool; where it is not installed, the replacement
    // below is still tested.
    if (fs::exists("/usr/bin/h5dump")) {
        // The dump covers structure and values as text, so comparing two dumps catches a change
        // anywhere in the file and not just in the material.
        const std::string before = h5dump();
        TestImporter refused(L"Paint");
        EXPECT_FALSE(refused.importMaterial(*file, false, false, nullptr, nullptr));
        EXPECT_TRUE(capture.has(L"error", L"Material Paint exists already in axf file")) << capture.dump();
        // The refusal comes before the first stage, so the derived importer does no work for a
        // material that cannot be stored.
        EXPECT_TRUE(refused.calls.empty());
        EXPECT_EQ(h5dump(), before) << "nothing in the file changes";
    }

    // The new default for the model makes the two imports distinguishable by their metadata.
    writeDefinitions("Data/AxF", definitions("second"));
    TestImporter replacing(L"Paint");
    ASSERT_TRUE(replacing.importMaterial(*file, true, false, nullptr, nullptr));
    const auto metadata = metadataOf("Paint");
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(textAt(*metadata, "com.orvane.Test/Device"), L"second");
    // Writing into the existing node instead of replacing it would leave two representations.
    EXPECT_EQ(material("Paint")->getRepresentationCount(), 1u) << "the old material is gone";
}

TEST_F(MaterialImporterTest, ProgressBandsAndPreviews) {
    writeDefinitions("Data/AxF", definitions("m"));
    struct Case {
        const char* name;
        bool preview;
        std::vector<double> bands;
    };
    // With previews, the last 0.05 of the range is set aside for them and the rest is scaled by
    // 0.95. Collecting resources then runs from 0.0475 to 0.665 and the representation from 0.665
    // to 0.95; without previews the same ends are 0.05, 0.7 and 1.0.
    const Case cases[] = {
        {"previews on", true, {0.05 * 0.95, 0.7 * 0.95, 0.7 * 0.95, 0.95}},
        {"previews off", false, {0.05, 0.7, 0.7, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the same name, so the second import replaces the first. That it ends up
        // with no preview images also shows that those of the first did not carry over.
        TestImporter importer(L"Banded");
        Listener listener;
        ASSERT_TRUE(importer.importMaterial(*file, true, c.preview, nullptr, &listener)) << capture.dump();
        EXPECT_EQ(importer.calls, (std::vector<std::string>{"fillMetaData", "collectResources with progress",
                                                            "importRepresentation with progress"}));
        // This has to be an assertion that stops the test, because the loop below indexes the
        // first four values.
        ASSERT_GE(listener.values.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(listener.values[i], c.bands[i], 1e-12) << i;
        axf::AxFRepresentationNode* representation = material("Banded")->getRepresentationByIndex(0);
        ASSERT_NE(representation, nullptr);
        if (c.preview) {
            EXPECT_NE(representation->getDefaultPreviewImage(0), nullptr);
            // What follows the four stage values comes from the previews: it stays within the part
            // set aside and ends at exactly 1.
            for (std::size_t i = 4; i < listener.values.size(); ++i) EXPECT_GE(listener.values[i], 0.95) << i;
            EXPECT_EQ(listener.values.back(), 1.0);
        } else {
            EXPECT_EQ(representation->getPreviewImageCount(0), 0u);
            // No further value arrives without previews, since the representation's own 1.0
            // already ends the range.
            EXPECT_EQ(listener.values.size(), 4u);
        }
    }
}

TEST_F(MaterialImporterTest, FailingStagesEndTheImport) {
    writeDefinitions("Data/AxF", definitions("m"));
    struct Case {
        const char* name;
        bool resources, representation;
        const wchar_t* error;
        std::size_t calls;
    };
    // The last number counts the stages that were entered. A failure in collectResources stops
    // after two, so the representation is not attempted; a failure in importRepresentation comes
    // after all three.
    const Case cases[] = {
        {"resources", false, true, L"Collection of resources failed", 2},
        {"representation", true, false, L"Import of representation failed", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestImporter importer(L"Failing");
        importer.resources = c.resources;
        importer.representation = c.representation;
        EXPECT_FALSE(importer.importMaterial(*file, true, true, nullptr, nullptr));
        EXPECT_TRUE(capture.has(L"error", c.error)) << capture.dump();
        EXPECT_EQ(importer.calls.size(), c.calls);
        // In the second case the representation had already been written when the stage reported
        // failure, so the importer must have removed the node again.
        EXPECT_EQ(material("Failing"), nullptr) << "a failed import writes no material";
    }

    TestImporter throwing(L"Throwing");
    // This throws in the metadata stage, when the import is already under way. The exception has
    // to reach the caller unchanged instead of becoming a false result, and the clean-up has to
    // happen all the same.
    throwing.fill = [](axf::AxFDocEntry*, MetaDataImportCallback&) { throw std::runtime_error("from the importer"); };
    EXPECT_THROW(throwing.importMaterial(*file, true, true, nullptr, nullptr), std::runtime_error)
        << "exceptions of the derived operations pass";
    EXPECT_EQ(material("Throwing"), nullptr);
    // Counting the children also catches a node left under some other name, which the lookups by
    // name would miss.
    EXPECT_EQ(file->getMaterialsNode(false)->getChildCount(), 0u);
}

// A failed overwrite keeps the material it was to replace, under its own name and with its
// own contents; the file reopened holds only that material.
TEST_F(MaterialImporterTest, AFailedOverwriteKeepsTheOldMaterial) {
    writeDefinitions("Data/AxF", definitions("first"));
    TestImporter first(L"Paint");
    ASSERT_TRUE(first.importMaterial(*file, true, false, nullptr, nullptr)) << capture.dump();
    // From here on a new import would carry "second", so reading "first" later proves that the old
    // metadata survived.
    writeDefinitions("Data/AxF", definitions("second"));
    struct Case {
        const char* name;
        bool resources, representation, throws;
    };
    // The cases fail at different depths: before any representation exists, after one has been
    // written, and by an exception in the metadata stage. The old material has to come back in
    // each.
    const Case cases[] = {
        {"resources", false, true, false},
        {"representation", true, false, false},
        {"exception", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestImporter failing(L"Paint");
        failing.resources = c.resources;
        failing.representation = c.representation;
        if (c.throws)
            failing.fill = [](axf::AxFDocEntry*, MetaDataImportCallback&) { throw std::runtime_error("thrown"); };
        if (c.throws)
            EXPECT_THROW(failing.importMaterial(*file, true, false, nullptr, nullptr), std::runtime_error);
        else
            EXPECT_FALSE(failing.importMaterial(*file, true, false, nullptr, nullptr));
        // Reopening checks what is stored in the file and not nodes still held in memory.
        open();
        // The complete list of names is compared, so a half-written material or an old one still
        // set aside under another name would show up.
        EXPECT_EQ(file->getMaterialsNode(false)->getChildNames("", false), std::vector<std::string>{"Paint"});
        const auto metadata = metadataOf("Paint");
        ASSERT_NE(metadata, nullptr);
        EXPECT_EQ(textAt(*metadata, "com.orvane.Test/Device"), L"first");
        EXPECT_EQ(material("Paint")->getRepresentationCount(), 1u);
    }
    // A later overwrite that succeeds replaces it and leaves nothing set aside.
    TestImporter replacing(L"Paint");
    // The definitions on disk are still the second ones, and none of the failed attempts before
    // may stand in the way of this overwrite.
    ASSERT_TRUE(replacing.importMaterial(*file, true, false, nullptr, nullptr));
    open();
    EXPECT_EQ(file->getMaterialsNode(false)->getChildNames("", false), std::vector<std::string>{"Paint"});
    EXPECT_EQ(textAt(*metadataOf("Paint"), "com.orvane.Test/Device"), L"second");
}

TEST_F(MaterialImporterTest, AReadOnlyFileTakesNoMaterial) {
    struct Case {
        const char* name;
        bool groupsExist;
        const wchar_t* error;
    };
    // The two errors come one after the other in the import. With the groups missing it already
    // fails at creating them; with all three in place it gets past that and fails at the material
    // itself.
    const Case cases[] = {
        {"no groups to create", false, L"Creation of default nodes failed"},
        {"no material to create", true, L"Creation of material Paint in axf file failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file.reset();
        // Each case starts from a new file, so groups made for one case cannot satisfy the other.
        fs::remove(path);
        open();
        if (c.groupsExist) {
            // The argument true creates a missing group. All three are needed, or the second case
            // would fail with the message of the first.
            ASSERT_NE(file->getMaterialsNode(true), nullptr);
            ASSERT_NE(file->getColorSpecsNode(true), nullptr);
            ASSERT_NE(file->getDeviceSpecsNode(true), nullptr);
        }
        file.reset();
        // Here the third argument is true, which opens the existing file for reading only; the
        // writable object was released just before.
        file = std::make_unique<axf::AxFFile>(ov::from_utf8(path), false, true, false);
        ASSERT_TRUE(file->isOpen());
        TestImporter importer(L"Paint");
        EXPECT_FALSE(importer.importMaterial(*file, true, true, nullptr, nullptr));
        EXPECT_TRUE(capture.has(L"error", c.error)) << capture.dump();
        EXPECT_TRUE(importer.calls.empty());
    }
}

TEST_F(MaterialImporterTest, TheMetadataStageFillsInTheDefinitionsDocument) {
    // The definitions lie one folder deeper than in most other tests, so this also covers the
    // "Definitions" subfolder of the search.
    writeDefinitions("Data/AxF/Definitions", definitions("preset"));
    TestImporter importer(L"Meta");
    // The callback's paths start at the root entry it is handed, so a bare property name addresses
    // "com.orvane.Test" itself.
    importer.fill = [](axf::AxFDocEntry* root, MetaDataImportCallback& callback) {
        EXPECT_NE(root, nullptr);
        EXPECT_TRUE(callback.setValueAtPath("XML2AXF.text", std::wstring(L"filled")));
    };
    ASSERT_TRUE(importer.importMaterial(*file, true, false, nullptr, nullptr)) << capture.dump();
    const auto metadata = metadataOf("Meta");
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(textAt(*metadata, "com.orvane.Test"), L"filled");
    // Properties the importer does not set keep the default from the definitions.
    EXPECT_EQ(textAt(*metadata, "com.orvane.Test/Device"), L"preset");
    // The definitions leave this value empty. It is filled because <EncoderVersion> names the
    // property as dedicated; <CreationTimeStamp> does the same for "Created" below.
    EXPECT_EQ(textAt(*metadata, "com.orvane.Test/Encoder"), Libraries::Basics::applicationVersion());
    EXPECT_TRUE(
        std::regex_match(ov::to_utf8(Libraries::Basics::applicationVersion()), std::regex(R"(\d+\.\d+\.\d+\.0)")))
        << "the project version without a Qt application";
    const std::wstring created = textAt(*metadata, "com.orvane.Test/Encoder", L"Created");
    EXPECT_TRUE(std::regex_match(ov::to_utf8(created), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << created;
    EXPECT_EQ(textAt(*metadata, "com.orvane.Test/Approval"), L"(none)") << "an import carries no approval";

    // The checks through the library have already run by now; skipping leaves out just the
    // independent reading.
    if (!ov::test::systemPythonHas("h5py")) GTEST_SKIP() << "h5py is missing";
    file.reset();
    // The script reads the stored groups and datasets by their paths, without the AxF library, so
    // an error shared by the library's writing and reading would still be noticed. The file was
    // closed first to let the other process open it. The approval's group is still there; only its
    // text is gone.
    ov::test::ChildProcess check("/usr/bin/python3", {"-c", R"(
import re, sys, h5py
f = h5py.File(sys.argv[1], 'r')
m = f['com.orvane.Materials/Meta/com.orvane.MetaData/com.orvane.Test']
text = lambda d: d[()].decode()
assert text(m['XML2AXF.text']) == 'filled'
assert text(m['Device/XML2AXF.text']) == 'preset'
assert text(m['Encoder/XML2AXF.text']) == sys.argv[2], text(m['Encoder/XML2AXF.text'])
assert re.fullmatch(r'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ', text(m['Encoder/Created'])), text(m['Encoder/Created'])
assert 'Approval' in m and 'XML2AXF.text' not in m['Approval']
print('ok')
)", path, ov::to_utf8(Libraries::Basics::applicationVersion())});
    ASSERT_TRUE(check.started());
    // A failed Python assert ends the script with a non-zero exit code, and its message is in the
    // output shown here.
    EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
}

// This is the counterpart of the dropped approval above: the same default text stays when no
// <Approved> entry points to its property.
TEST_F(MaterialImporterTest, WithoutAnApprovalPropertyTheDocumentIsKept) {
    writeDefinitions("Data/AxF", definitions("m", false));
    TestImporter importer(L"Kept");
    ASSERT_TRUE(importer.importMaterial(*file, true, false, nullptr, nullptr));
    const auto metadata = metadataOf("Kept");
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(textAt(*metadata, "com.orvane.Test/Approval"), L"approved by someone");
}

// The group holds two properties, of which just the approval is passed over. Its neighbour
// arriving with its value shows that the group is still read.
TEST_F(MaterialImporterTest, ApprovalsOfTheDefinitionsAreSkipped) {
    writeDefinitions("Data/AxF", definitions("m", true, R"(
    <Group ID="V" AxFNode="com.orvane.Test/Velk">
      <Property ID="VelkApproval" AxFProperty="XML2AXF.text" DataType="String" DefaultValue="yes"/>
      <Property ID="VelkOther" AxFProperty="Other" DataType="String" DefaultValue="kept"/>
    </Group>)"));
    TestImporter importer(L"Velk");
    ASSERT_TRUE(importer.importMaterial(*file, true, false, nullptr, nullptr));
    EXPECT_TRUE(xmlCapture.has(L"info", L"Skipped XML-tag <Property> with ID='VelkApproval' in MetaDataDefinitions"))
        << xmlCapture.dump();
    const auto metadata = metadataOf("Velk");
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(textAt(*metadata, "com.orvane.Test/Velk"), L"(none)");
    EXPECT_EQ(textAt(*metadata, "com.orvane.Test/Velk", L"Other"), L"kept");
}

TEST_F(MaterialImporterTest, MissingOrBrokenDefinitionsGiveAMaterialWithoutMetadata) {
    const std::string valid = definitions("m");
    // Start and end tags balance, so this text is well-formed and its depth of 300 groups is the
    // reason for refusing it.
    std::string nested = "<AxFMetaDataDefinitions AxFNode=\"n\">";
    for (int i = 0; i < 300; ++i) nested += "<Group>";
    for (int i = 0; i < 300; ++i) nested += "</Group>";
    nested += "</AxFMetaDataDefinitions>";
    // A file that was found is reported with its full path, while the message for a missing one
    // carries the bare name.
    const std::wstring found = (StartupFolder::path() / "Data/AxF" / definitionsName()).wstring();
    const std::wstring unreadable = L"Metadata definitions file " + found + L" could not be read";
    struct Case {
        const char* name;
        std::function<void()> write;
        std::wstring error;
    };
    // The expected errors separate three outcomes: no file found, a file found but unusable, and a
    // file that parses but names no root entry. In all of them the import itself still succeeds.
    const Case cases[] = {
        {"none", [] {}, L"Metadata definitions file " + definitionsName() + L" could not be found"},
        {"another letter case", [&] { writeDefinitions("data/axf", valid); },
         L"Metadata definitions file " + definitionsName() + L" could not be found"},
        {"not XML", [] { writeDefinitions("Data/AxF", "just some text"); }, unreadable},
        {"another root", [] { writeDefinitions("Data/AxF", "<Other AxFNode=\"n\"/>"); }, unreadable},
        {"truncated", [&] { writeDefinitions("Data/AxF", valid.substr(0, valid.size() / 2)); }, unreadable},
        {"deeply nested", [&] { writeDefinitions("Data/AxF", nested); }, unreadable},
        // Well-formed: trailing white space is allowed after the root element.
        {"huge",
         [] {
             // 17u << 20 is 17,825,792 blanks, so it is the size and not the content that makes
             // this file unreadable.
             writeDefinitions("Data/AxF", "<AxFMetaDataDefinitions AxFNode=\"n\"/>" + std::string(17u << 20, ' '));
         },
         unreadable},
        {"a folder", [] { fs::create_directories(StartupFolder::path() / "Data/AxF" / definitionsName()); },
         unreadable},
        {"no entry", [] { writeDefinitions("Data/AxF", "<AxFMetaDataDefinitions/>"); },
         L"Initial creation of metadata failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The definitions of the case before must be gone before this case writes its own; calling
        // this after c.write() would delete what the case has just set up.
        SetUp();
        c.write();
        TestImporter importer(L"Bare");
        ASSERT_TRUE(importer.importMaterial(*file, true, false, nullptr, nullptr)) << capture.dump();
        EXPECT_TRUE(capture.has(L"error", c.error)) << capture.dump();
        EXPECT_TRUE(capture.has(L"warning", L"No medadata imported"));
        ASSERT_NE(material("Bare"), nullptr);
        // The material carries no metadata node at all, not an empty one.
        EXPECT_EQ(material("Bare")->getMetaDataNode(false), nullptr);
        EXPECT_EQ(material("Bare")->getRepresentationCount(), 1u);
    }
}

// Removes what it put beside the program, with the folders it made.
class BesideTheProgram {
public:
    // The list of missing folders has to be made before the file is written, because writing
    // creates them. The walk goes upwards, so "Data/AxF" is noted before "Data", the order in
    // which they can later be removed.
    explicit BesideTheProgram(const std::string& text) {
        const fs::path program = fs::path(utils::modulePath().string()).parent_path();
        for (fs::path folder = program / "Data/AxF"; folder != program; folder = folder.parent_path())
            if (!fs::exists(folder)) made.push_back(folder);
        file = program / "Data/AxF" / definitionsName();
        writeFile(file, text);
    }
    ~BesideTheProgram() {
        // The overloads taking an error code do not throw on a failed removal, which matters in a
        // destructor.
        std::error_code ignored;
        fs::remove(file, ignored);
        // fs::remove deletes a folder only when it is empty, so one that still holds the
        // definitions of a parallel test process stays.
        for (const fs::path& folder : made) fs::remove(folder, ignored);
    }

private:
    fs::path file;
    std::vector<fs::path> made;
};

TEST_F(MaterialImporterTest, TheStartupFolderComesBeforeTheProgramsFolder) {
    // The object lives until the end of the test, so both places hold definitions during the
    // second import and the result shows which one wins.
    const BesideTheProgram beside(definitions("beside the program"));
    {
        // SetUp has emptied the start-up folder, so the file beside the program is the only one to
        // be found.
        TestImporter importer(L"Beside");
        ASSERT_TRUE(importer.importMaterial(*file, true, false, nullptr, nullptr)) << capture.dump();
        const auto metadata = metadataOf("Beside");
        ASSERT_NE(metadata, nullptr);
        EXPECT_EQ(textAt(*metadata, "com.orvane.Test/Device"), L"beside the program");
    }
    // This file uses the "Quarvel" branch of the start-up folder and has the same name as the one
    // beside the program; only the model default tells them apart.
    writeDefinitions("Quarvel/Data/AxF/Definitions", definitions("in the start-up folder"));
    TestImporter importer(L"Startup");
    ASSERT_TRUE(importer.importMaterial(*file, true, false, nullptr, nullptr)) << capture.dump();
    const auto metadata = metadataOf("Startup");
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(textAt(*metadata, "com.orvane.Test/Device"), L"in the start-up folder");
}

}  // namespace
}  // namespace KORVELT::import
