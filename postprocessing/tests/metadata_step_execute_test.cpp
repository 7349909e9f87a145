// The metadata step at work on AxF files: the stamps, the derived properties and the new name
// in the file (read back with h5py), the step's own document afterwards, the default sets of
// the data root and the user's folder, the encoder program's version, and a file without a
// material. The default sets load once per process, so these cases share one environment with
// a fixed time zone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "axf/document.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "postprocessing/metadata_step.h"
#include "postprocessing/tests/axf_materials.h"
#include "postprocessing/tests/metadata_files.h"
#include "postprocessing/tests/step_test_support.h"
#include "postprocessing/tests/svbrdf_material_file.h"
#include "processing/materials/axf_material_handler.h"
#include "processing/metadata/definition_reader.h"
#include "processing/metadata/definition_sets.h"
#include "processing/metadata/metadata_definitions.h"
#include "processing/utils/application.h"
#include "processing/utils/exceptions.h"
#include "processing/utils/paths.h"
#include "processing/utils/tests/data_root_application.h"

namespace postprocessing_test {
namespace {

using Libraries::Devices::Postprocessing::SetMetadataInAxFFileProcessingStep;
namespace Exceptions = Libraries::Basics::Exceptions;

// The user's set: the encoder version once more, in a group of its own.
const char* const kUserSet =
    "<AxFMetaDataDefinitions ID='U' DisplayName='User' AxFNode='com.user'><properties>"
    "<Group ID='E' AxFNode='Encoding'><Property ID='V' DataType='String' AxFProperty='Version'/></Group>"
    "</properties><DedicatedProperties><EncoderVersion ID='V'/></DedicatedProperties></AxFMetaDataDefinitions>";

// Local time is five and a half hours ahead of UTC; the data root and the user's folder hold
// one definition set each.
class DefinitionsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("TZ", "TST-05:30", 1);
        ::tzset();
        application = std::make_unique<KORVELT::utils::test::DataRootApplication>();
        const std::filesystem::path root = application->root().path();
        std::filesystem::create_directories(root / "Data/AxF/Definitions");
        std::ofstream(root / "Data/AxF/Definitions/material.xml") << kMaterialDefinitions;
        std::filesystem::create_directories(application->userDataFolder() / "Definitions");
        std::ofstream(application->userDataFolder() / "Definitions/user.xml") << kUserSet;
        // The first load reports the files' errors; later ones never do.
        try {
            const auto sets = Libraries::Materials::MetaData::loadDefaultDefinitionSets();
            EXPECT_EQ(sets->sets.size(), 2u);
        } catch (const Libraries::Basics::Exceptions::ExceptionList& list) {
            for (const std::exception_ptr& error : list.getExceptions()) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << e.what();
                }
            }
        }
    }
    void TearDown() override { application.reset(); }

private:
    std::unique_ptr<KORVELT::utils::test::DataRootApplication> application;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new DefinitionsEnvironment);

// One child entry "child" with Name = "v".
std::shared_ptr<axf::AxFDocument> childDocument() {
    std::shared_ptr<axf::AxFDocument> document(axf::AxFDocument::create());
    document->root->addEntry("child", "com.orvane.MetaData", true, nullptr)
        ->setValue(L"Name", axf::AxFDocValue(std::wstring(L"v")), 3, false);
    return document;
}

std::wstring stringIn(const axf::AxFDocument& document, const std::string& entry, const wchar_t* name) {
    const axf::AxFDocBaseNode* node = document.root->findChild(entry);
    if (node == nullptr || !node->hasValue(name)) return L"<none>";
    return std::get<std::wstring>(node->getValue(name));
}

// "YYYY-MM-DDThh:mm:ss" of a UTC time five and a half hours on, computed apart from the step.
std::string localStamp(std::time_t utc) {
    const std::time_t shifted = utc + 5 * 3600 + 1800;
    std::tm parts{};
    ::gmtime_r(&shifted, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    return text;
}

std::wstring programVersion() { return Libraries::Basics::readFileVersion(L"").toString(); }

class MetadataStepExecution : public ::testing::Test {
protected:
    std::shared_ptr<SetMetadataInAxFFileProcessingStep> stepOn(const std::filesystem::path& file) {
        auto step = std::make_shared<SetMetadataInAxFFileProcessingStep>();
        step->axfFilePath = file.string();
        step->materialName = L"Job M\u00e9";
        step->metaData = childDocument();
        return step;
    }

    ov::test::TempFolder folder;
    RecordingListener listener;
};

TEST_F(MetadataStepExecution, StampsPropertiesAndNameReachTheFileAndStayInTheStepsDocument) {
    const auto file = folder / "job.axf";
    writeSvbrdfMaterial(file, "scan");
    const auto step = stepOn(file);
    const std::time_t before = std::time(nullptr);
    step->execute(ListenedProgress(listener));
    const std::time_t after = std::time(nullptr);

    EXPECT_EQ(listener.actions(), std::vector<std::wstring>{L"Saving meta data to \"job.axf\""});
    const std::wstring self = ov::from_utf8(KORVELT::utils::modulePath().generic_string());
    EXPECT_EQ(listener.logs(), std::vector<std::wstring>{L"setting encoder version to " + programVersion() +
                                                         L", taken from \"" + self + L"\""});
    EXPECT_EQ(listener.progressValues(), std::vector<double>{1.0});

    // The step's document holds what was written, beside its own entry.
    const std::string created = ov::to_utf8(stringIn(*step->metaData, "MaterialIdentification", L"CreationTimeStamp"));
    EXPECT_TRUE(created == localStamp(before) || created == localStamp(after)) << created;
    EXPECT_EQ(stringIn(*step->metaData, "MaterialIdentification", L"EncoderVersion"), programVersion());
    EXPECT_EQ(stringIn(*step->metaData, "Encoding", L"Version"), programVersion()) << "the user's set";
    EXPECT_EQ(stringIn(*step->metaData, "child", L"Name"), L"v");

    // The record's diffuse and specular colours over 10 x 5 mm; the colour is the decoder's.
    const std::string version = ov::to_utf8(programVersion());
    const std::string read = metadataAsRead(file, "Job M<U+00E9>");
    EXPECT_NE(read.find("materials=Job M<U+00E9>\n"), std::string::npos) << read;
    for (const std::string& line : std::vector<std::string>{
             "MaterialIdentification/MaterialName=Job M\xc3\xa9", "MaterialIdentification/CreationTimeStamp=" + created,
          "MaterialIdentification/EncoderVersion=" + version, "MaterialIdentification/MaterialWidth=10.0",
          "MaterialIdentification/MaterialHeight=5.0", "Encoding/Version=" + version, "child/Name=v"})
        EXPECT_NE(read.find(line + "\n"), std::string::npos) << line << "\n" << read;
    for (const char* key : {"LabL=", "R=", "G=", "B="})
        EXPECT_NE(read.find(std::string("MaterialIdentification/") + key), std::string::npos) << key << "\n" << read;

    // A second run overwrites both stamps.
    step->metaData->root->findChild("MaterialIdentification")
        ->setValue(L"CreationTimeStamp", axf::AxFDocValue(std::wstring(L"2001-02-03T04:05:06")), 0, true);
    step->metaData->root->findChild("MaterialIdentification")
        ->setValue(L"EncoderVersion", axf::AxFDocValue(std::wstring(L"old")), 0, true);
    step->execute(ListenedProgress(listener));
    EXPECT_NE(stringIn(*step->metaData, "MaterialIdentification", L"CreationTimeStamp"), L"2001-02-03T04:05:06");
    EXPECT_EQ(stringIn(*step->metaData, "MaterialIdentification", L"EncoderVersion"), programVersion());
    EXPECT_EQ(postprocessing_test::axfMaterialNames(file), std::vector<std::string>{"Job M<U+00E9>"});
}

TEST_F(MetadataStepExecution, WithoutADocumentOnlyTheNameChanges) {
    const auto file = folder / "plain.axf";
    writeSvbrdfMaterial(file, "scan");
    const auto step = stepOn(file);
    step->metaData.reset();
    step->execute(ListenedProgress(listener));
    EXPECT_EQ(metadataAsRead(file, "Job M<U+00E9>"), "materials=Job M<U+00E9>\nno metadata\n");
}

TEST_F(MetadataStepExecution, AFileWithoutAMaterialNamesTheMaterialAndThePathAndGetsNothing) {
    const auto file = folder / "empty.axf";
    writeAxFMaterials(file, {});
    const auto step = stepOn(file);
    step->materialName = L"Job M";
    try {
        step->execute(ListenedProgress(listener));
        ADD_FAILURE() << "ran";
    } catch (const Exceptions::AxFException& e) {
        EXPECT_EQ(e.getCode(), Exceptions::MaterialNotFound);
        EXPECT_EQ(std::string(e.what()), "Material \"Job M\" not found in file \"" + file.string() + "\".");
    }
    EXPECT_TRUE(Libraries::Materials::Files::AxFMaterialHandler(file.string(), true, false).listMaterialNames().empty());

    // A missing file: the material file's own error.
    const auto missing = stepOn(folder / "missing.axf");
    try {
        missing->execute(ListenedProgress(listener));
        ADD_FAILURE() << "ran";
    } catch (const Exceptions::FilesystemException& e) {
        EXPECT_EQ(std::string(e.what()), "The file \"" + (folder / "missing.axf").string() + "\" was not found.");
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "missing.axf"));
}

// The sets given replace the defaults; a null one among them is skipped, and what a set refuses
// reaches the progress reporter's log.
TEST_F(MetadataStepExecution, GivenSetsReplaceTheDefaultsAndNullSetsAreSkipped) {
    namespace MetaData = Libraries::Materials::MetaData;
    const auto file = folder / "given.axf";
    writeSvbrdfMaterial(file, "scan");
    folder.write("given.xml", kUserSet);
    MetaData::AxFMetaDataDefinitionReader reader;
    const auto set = reader.loadFile(boost::filesystem::path((folder / "given.xml").string()));
    ASSERT_NE(set, nullptr);
    // A set made in code, whose creation time is a string (a file could not declare that).
    auto refusing = std::make_shared<MetaData::AxFMetaDataDefinitions>();
    auto stamp = std::make_shared<MetaData::AxFStringDefinition>();
    stamp->axfProperty = L"Stamp";
    MetaData::EMetaDataKey key;
    key.assign(MetaData::EMetaDataKeyBase::CreationTimeStamp);
    refusing->addDedicatedDefinition(key, stamp);
    const auto step = stepOn(file);
    step->definitions = {nullptr, set, refusing};
    step->execute(ListenedProgress(listener));
    EXPECT_EQ(stringIn(*step->metaData, "Encoding", L"Version"), programVersion());
    EXPECT_EQ(step->metaData->root->findChild("MaterialIdentification"), nullptr);
    const std::vector<std::wstring> logs = listener.logs();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0], L"Internal error: The meta data property 'Stamp' is not a date/time value");
    EXPECT_EQ(logs[1].rfind(L"setting encoder version to ", 0), 0u);
}

TEST_F(MetadataStepExecution, TheEncoderProgramGivesItsVersionAndPath) {
    const auto file = folder / "encoder.axf";
    writeSvbrdfMaterial(file, "scan");
    // A file beside the test program: a Linux file has no version resource.
    const std::string name = "metadata-encoder-" + std::to_string(::getpid()) + ".bin";
    const boost::filesystem::path program = Libraries::Basics::applicationFolder() / name;
    std::ofstream(program.string()) << "not a program";
    const auto step = stepOn(file);
    step->encoderProgramName = ov::from_utf8(name);
    EXPECT_NO_THROW(step->checkPreconditions());
    step->execute(ListenedProgress(listener));
    std::filesystem::remove(program.string());
    ASSERT_FALSE(listener.logs().empty());
    EXPECT_EQ(listener.logs().front(), L"setting encoder version to 0.0.0.0, taken from \"" +
                                           ov::from_utf8(program.generic_string()) + L"\"");
    EXPECT_EQ(stringIn(*step->metaData, "MaterialIdentification", L"EncoderVersion"), L"0.0.0.0");
    // Gone: the precondition names it.
    EXPECT_THROW(step->checkPreconditions(), Exceptions::FilesystemException);
}

}  // namespace
}  // namespace postprocessing_test
