// Descriptions, efforts, summaries, options and preconditions of the steps, and the refusal of
// the scanner steps whose programs are missing.
#include <gtest/gtest.h>

#include "postprocessing/appearance_import_step.h"
#include "postprocessing/metadata_step.h"
#include "postprocessing/postprocessing_exception.h"
#include "postprocessing/tests/sample_steps.h"
#include "postprocessing/tests/step_test_support.h"
#include "processing/materials/process_runner.h"
#include "processing/utils/application.h"
#include "processing/utils/exceptions.h"

namespace postprocessing_test {
namespace {

using Libraries::Basics::Exceptions::FilesystemException;

TEST(StepTexts, DescriptionsEffortsAndPrograms) {
    const std::string vyr7 = "Quarvel::Devices::VYR7::Postprocessing::";
    const std::string post = "Libraries::Devices::Postprocessing::";
    // The steps are as constructed, so the efforts are the defaults: 0 for the scanner's program
    // steps, while other steps give 0, 1 or 30. The context is the qualified class name under
    // which the text is looked up for translation.
    const struct {
        std::shared_ptr<ProcessingStep> step;
        std::wstring description;
        std::string context;
        std::uint64_t effort;
        std::wstring program;  // external program steps only
    } rows[] = {
        {std::make_shared<Post::SetMetadataInAxFFileProcessingStep>(), L"Save meta data",
         post + "SetMetadataInAxFFileProcessingStep", 1, L""},
        {std::make_shared<Post::WriteMeasurementsToCxFFileStep>(), L"Save measurements",
         post + "WriteMeasurementsToCxFFileStep", 1, L""},
        {std::make_shared<Post::AddMeasurementsToAxFFileStep>(), L"Store measurement data",
         post + "AddMeasurementsToAxFFileStep", 0, L""},
        {std::make_shared<Post::AppearanceImportFromMaterialSourceStep>(), L"Appearance Import",
         post + "AppearanceImportFromMaterialSourceStep", 30, L""},
        {std::make_shared<Post::MultiAngleSpectrometerCPAPostProcessingStep>(), L"CPA2 from ZR-KX data",
         post + "MultiAngleSpectrometerCPAPostProcessingStep", 30, L""},
        {std::make_shared<Vyr7::BRDFFromLLSEncoderStep>(), L"BRDF from LLS fitting", vyr7 + "BRDFFromLLSEncoderStep",
         0, L"KvBrdfEncode.exe"},
        {std::make_shared<Vyr7::CarpaintEncoderStep>(), L"Carpaint model fitting", vyr7 + "CarpaintEncoderStep", 0,
         L"tw-cpaencode.exe"},
        {std::make_shared<Vyr7::CoatingEncoderStep>(), L"Colored Coating fitting", vyr7 + "CoatingEncoderStep", 0,
         L"KvCoatingEncode.exe"},
        {std::make_shared<Vyr7::ComputeAlphamapStep>(), L"Alpha map computation", vyr7 + "ComputeAlphamapStep", 0,
         L"opacity_builder.exe"},
        {std::make_shared<Vyr7::ComputeHeightmapStep>(), L"Height map computation", vyr7 + "ComputeHeightmapStep", 0,
         L"relief_builder.exe"},
        {std::make_shared<Vyr7::GeometricRegistrationStep>(), L"Sample holder detection",
         vyr7 + "GeometricRegistrationStep", 0, L"frame_locator.exe"},
        {std::make_shared<Vyr7::ProcessImagesStep>(), L"Image processing", vyr7 + "ProcessImagesStep", 0,
         L"capture_prep.exe"},
        {std::make_shared<Vyr7::ProcessPrescanStep>(), L"Prescan processing", vyr7 + "ProcessPrescanStep", 0,
         L"overview_prep.exe"},
        {std::make_shared<Vyr7::StructuredLightDecoderStep>(), L"Decode structured light patterns",
         vyr7 + "StructuredLightDecoderStep", 0, L"stripe_decoder.exe"},
        {std::make_shared<Vyr7::SurfaceTriangulationStep>(), L"Triangulate material surface",
         vyr7 + "SurfaceTriangulationStep", 0, L"point_mesher.exe"},
        {std::make_shared<Vyr7::SvbrdfEncoderStep>(), L"SVBRDF model fitting", vyr7 + "SvbrdfEncoderStep", 0,
         L"tw-svbrdfencode.exe"},
        {std::make_shared<Vyr7::TranslucencyEncoderStep>(), L"Volumetric model fitting",
         vyr7 + "TranslucencyEncoderStep", 0, L"KvTranslucencyEncode.exe"},
    };
    for (const auto& row : rows) {
        const ov::LocalizableString description = row.step->getDescription();
        EXPECT_EQ(description.untranslated(), row.description) << row.context;
        EXPECT_EQ(description.context(), row.context);
        EXPECT_EQ(row.step->getEstimatedEffort(), row.effort) << row.context;
        // For a step without an external program the cast gives null and the block is skipped. For
        // the others, the path is the program name placed directly in the application folder.
        if (const auto* external = dynamic_cast<const Post::ExternalProgramProcessingStep*>(row.step.get())) {
            EXPECT_EQ(external->getProgramName(), row.program);
            EXPECT_EQ(external->getProgramPath(),
                      Libraries::Basics::applicationFolder() / ov::to_utf8(row.program));
        }
        // The steps without a program run in their own tests.
        if (row.program.empty()) continue;
        RecordingListener listener;
        // The scanner's programs are not in this test's folder.
        try {
            // Execute is called without checkPreconditions, so a missing program has to show up
            // when the process is started, with its own exception type, not as the file error that
            // the checks throw.
            row.step->execute(ListenedProgress(listener));
            ADD_FAILURE() << row.context << ": ran";
        } catch (const Libraries::Control::Processes::ProcessException& e) {
            EXPECT_EQ(e.getCode(), Libraries::Control::Processes::ProcessNotStarted) << row.context;
        }
    }

    // Kinds 0 to 4 have their own texts. A number outside that range, on either side, falls back
    // to the general text instead of failing, as can happen with a value read from a record.
    const struct {
        int kind;
        const wchar_t* text;
    } kinds[] = {{0, L"Texture image processing"},    {1, L"SVBRDF image processing"},
                 {2, L"Translucency image processing"}, {3, L"Carpaint image processing"},
                 {4, L"Orange peel paint image processing"}, {-1, L"Image processing"},
                 {5, L"Image processing"},              {100, L"Image processing"}};
    for (const auto& row : kinds) {
        Vyr7::ProcessImagesStep step;
        // The cast makes values possible for which there is no named kind, such as -1 and 100.
        step.kind = static_cast<Vyr7::ProcessImagesStep::Kind>(row.kind);
        EXPECT_EQ(step.getDescription().untranslated(), row.text) << row.kind;
    }
}

TEST(StepTexts, Summaries) {
    Post::CopyAxFSimulationDataStep copy;
    // The quote and the ampersand show where texts are escaped: the summary prints both unchanged,
    // the description of the copy step below does not.
    copy.source = "/in/a\"b&c.axf";
    copy.target = "/out/t.axf";
    copy.description = L"Copy sim";
    copy.materialName = L"M";
    EXPECT_EQ(summaryOf(copy), (std::vector<std::wstring>{L"Copy sim: copy \"/in/a\"b&c.axf\" to \"/out/t.axf\"",
                                                           L"Copy sim: set material name \"M\""}));
    Post::CopyFileStep plain;
    plain.source = copy.source;
    // Only the file name is shown, without its folder. An ampersand goes in front of the inner
    // quote and in front of the ampersand itself, so a"b&c.axf turns into a&"b&&c.axf.
    EXPECT_EQ(plain.getDescription().untranslated(), L"Copy file \"a&\"b&&c.axf\"");

    Vyr7::CarpaintEncoderStep carpaint;
    // Without arguments the space behind the program name remains. No settings argument appears
    // either, as no settings file is named yet.
    EXPECT_EQ(summaryOf(carpaint), std::vector<std::wstring>{L"Carpaint model fitting: \"tw-cpaencode.exe\" "});
    // The second argument contains a space. In the summary the arguments are joined with plain
    // spaces, so "-a b c" stands for two arguments there; getArguments keeps them apart.
    carpaint.arguments = {L"-a", L"b c"};
    carpaint.settingsFileName = L"paint.settings";
    const std::wstring settings =
        generic(Libraries::Basics::relativeToDataRoot(L"Data/VYR7/Postprocessing/Config") / "paint.settings");
    // The settings argument is built on request and put behind the stored ones. Its quotes are
    // part of the argument text, and the path is the given name inside the configuration folder
    // below the data root.
    EXPECT_EQ(carpaint.getArguments(), (std::vector<std::wstring>{L"-a", L"b c", L"--settings=\"" + settings + L"\""}));
    EXPECT_EQ(summaryOf(carpaint), std::vector<std::wstring>{L"Carpaint model fitting: \"tw-cpaencode.exe\" -a b c "
                                                             L"--settings=\"" + settings + L"\""});

    Vyr7::CoatingEncoderStep coating;
    // As with the settings file, an empty substrate name adds no argument at all, not one with an
    // empty path.
    EXPECT_TRUE(coating.getArguments().empty());
    coating.substrateFileName = L"white";
    // The name is joined to the folder as given, so "white" gets no extension.
    EXPECT_EQ(coating.getArguments().back(),
              L"--substrate=\"" +
                  generic(Libraries::Basics::relativeToDataRoot(L"Data/VYR7/Postprocessing/Substrates") / "white") +
                  L"\"");

    Post::WriteMeasurementsToCxFFileStep cxf;
    cxf.name = L"N";
    cxf.cxfFile = "/o/m.cxf";
    // No measurements were added, and the summary still prints the count 0 and builds without
    // touching the target file.
    EXPECT_EQ(summaryOf(cxf), std::vector<std::wstring>{L"Save measurements: save \"N\" with 0 measurements to \"/o/m.cxf\""});
    Post::AddMeasurementsToAxFFileStep add;
    add.materialName = L"M";
    add.axfFile = "/o/m.axf";
    EXPECT_EQ(summaryOf(add), std::vector<std::wstring>{
                                  L"Store measurement data: adding 0 measurements for material \"M\" to \"/o/m.axf\""});
    Post::SetMetadataInAxFFileProcessingStep metadata;
    metadata.axfFilePath = "/o/m.axf";
    EXPECT_EQ(summaryOf(metadata), std::vector<std::wstring>{L"Save meta data: apply meta data to \"/o/m.axf\""});

    Post::MultiAngleSpectrometerCPAPostProcessingStep cpa;
    cpa.materialName = L"Red";
    cpa.axfFile = "/o/red.axf";
    EXPECT_EQ(summaryOf(cpa), std::vector<std::wstring>{
                                  L"CPA2 from ZR-KX data: convert material \"Red\" to CPA2 and write to AxF file "
                                  L"\"/o/red.axf\""});
    // Collects the untranslated details in their order, which the comparisons below check as well.
    const auto details = [](const Post::MultiAngleSpectrometerCPAPostProcessingStep& s) {
        std::vector<std::wstring> texts;
        for (const auto& d : s.getDetails()) texts.push_back(d.untranslated());
        return texts;
    };
    // With all flags off, the color lines name the opposite choices, "Unicolor" and "Spectral
    // Color", whereas a missing clear coat gets no line.
    EXPECT_EQ(details(cpa), (std::vector<std::wstring>{L"CPA Version 2", L"Unicolor", L"Spectral Color"}));
    // Sets all three flags at once. Effect pigments replace "Unicolor" and bring in the texture
    // size, 512 unless changed; RGB replaces the spectral line; the clear coat adds one. Three
    // lines thus become four.
    cpa.effectPigments = cpa.clearCoat = cpa.rgbColor = true;
    EXPECT_EQ(details(cpa), (std::vector<std::wstring>{L"CPA Version 2", L"Effect Pigments (512 pixels)",
                                                       L"Clear Coat", L"RGB Color"}));
}

TEST(StepTexts, Preconditions) {
    // No step of the scanner's programs lies in the test's folder, nor do their data files.
    const struct {
        std::shared_ptr<ProcessingStep> step;
        Libraries::Basics::Exceptions::FilesystemExceptionCode code;
        fs::path path;
    } rows[] = {
        {std::make_shared<Vyr7::BRDFFromLLSEncoderStep>(), Libraries::Basics::Exceptions::FolderNotFound,
         "./Data/VYR7/Postprocessing/RoughnessTables"},
        {std::make_shared<Vyr7::TranslucencyEncoderStep>(), Libraries::Basics::Exceptions::FileNotFound,
         Vyr7::TranslucencyEncoderStep::getSettingsPath()},
        {std::make_shared<Vyr7::SvbrdfEncoderStep>(), Libraries::Basics::Exceptions::FileNotFound,
         Libraries::Basics::applicationFolder() / "tw-svbrdfencode.exe"},
    };
    // Programs and data files are both absent, so each row also fixes what is reported first: the
    // BRDF step names its table folder and the translucency step its settings file, while the
    // SVBRDF step names its program.
    for (const auto& row : rows) {
        try {
            row.step->checkPreconditions();
            ADD_FAILURE() << row.path << ": passed";
        } catch (const FilesystemException& e) {
            EXPECT_EQ(e.getCode(), row.code) << row.path;
            // The exception has to carry the exact path that was looked for, so that a message can
            // tell the user what is missing.
            EXPECT_EQ(e.getPath(), row.path);
        }
    }

    // The expert step's program exists; then the file checks follow.
    TemporaryFolder temp;
    Post::ExpertExternalProgramProcessingStep expert;
    expert.programName = L".";  // the application folder itself
    // The folder was just created and is empty, so this file can't exist.
    expert.requiredFiles = {{temp / "missing", 1}};
    try {
        expert.checkPreconditions();
        ADD_FAILURE() << "passed";
    } catch (const FilesystemException& e) {
        // The path proves that the program check was passed: had it failed, the exception would
        // name the program instead of the required file.
        EXPECT_EQ(e.getPath(), temp / "missing");
    }

    // A new step has no measurements, and this is reported before the empty material name or file
    // name. It is a PostprocessingException, not a file error, and its subject is the step's
    // description.
    Post::MultiAngleSpectrometerCPAPostProcessingStep cpa;
    try {
        cpa.checkPreconditions();
        ADD_FAILURE() << "passed";
    } catch (const Post::PostprocessingException& e) {
        EXPECT_EQ(e.getMessage(), L"The postprocessing step could not be started (Requires at least one measurement)");
        EXPECT_EQ(e.getSubject(), L"CPA2 from ZR-KX data");
    }

    Post::SetMetadataInAxFFileProcessingStep metadata;
    // Neither an empty AxF path nor an empty encoder name is refused here, so the check of the
    // encoder runs only once a name is set.
    EXPECT_NO_THROW(metadata.checkPreconditions());
    metadata.encoderProgramName = L"no-such-encoder";
    // Naming an encoder makes its program a precondition, and one that does not exist is reported
    // as a file error.
    EXPECT_THROW(metadata.checkPreconditions(), FilesystemException);
}

}  // namespace
}  // namespace postprocessing_test
