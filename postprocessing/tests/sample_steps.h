// One filled step of every class that can be archived, with its position among the 25 step
// types (generic offsets 0 to 10, then the scanner offsets as 11 to 24), for the record tests
// and the fuzz seeds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "postprocessing/copy_file_step.h"
#include "postprocessing/external_program_step.h"
#include "postprocessing/measurement_steps.h"
#include "postprocessing/multi_angle_cpa_step.h"
#include "postprocessing/simulated_step.h"
#include "postprocessing/vyr7/clear_intermediate_data_step.h"
#include "postprocessing/vyr7/scanner_program_steps.h"
#include "postprocessing/vyr7/write_target_xml_files_step.h"

namespace postprocessing_test {

namespace Post = Libraries::Devices::Postprocessing;
namespace Vyr7 = Quarvel::Devices::VYR7::Postprocessing;

// Ties a filled step to the place of its class in the archive's type order. The step is held
// through its base, so a test needs a cast to reach the fields of the concrete class. Positions 2
// and 9 have no sample, so an index into the list is not the position: the fourth sample, for
// instance, has position 4.
struct SampleStep {
    const char* name;
    std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> step;
    // Goes into typeIndex: with 14 earlier types, position 0 gives 14 + 2 + 0 = 16 and position 24
    // gives 40.
    int position;  // 0..10 generic, 11..24 scanner
};

// Works for a class that has these three members, whatever its base, and replaces what they held.
// The four numbers differ from each other, so entries that get mixed up on the way show in a
// comparison.
template <class S>
void fillPaths(S& step) {
    // The second name is UTF-8 in which each accented letter takes two bytes, so the file name has
    // 7 characters but 9 bytes. A length counted in the wrong unit shows here.
    step.requiredFiles = {{"in/a.bin", 1}, {"in/\xC3\xA9t\xC3\xA9.xml", 0}};
    step.requiredFolders = {{"data", 3}};
    step.outputFolders = {{"out/", 2}};
}

// Returns the concrete type rather than the base, so that callers can still set fields such as
// settingsFileName before the step goes into the list.
template <class S>
std::shared_ptr<S> externalStep() {
    auto step = std::make_shared<S>();
    fillPaths(*step);
    step->estimatedEffort = 42;
    // The arguments cover quotes around a space, an empty text that must keep its place, and a
    // character beyond U+FFFF. The last text has 2 characters but 3 units in UTF-16, because
    // U+1F600 needs a surrogate pair.
    step->arguments = {L"--input=\"a b\"", L"", L"\u00e9\U0001F600"};
    return step;
}

// Makes new steps on each call, so a test may change one without touching the samples of another.
// A new archivable class needs an entry both here and in defaultSteps.
inline std::vector<SampleStep> sampleSteps() {
    std::vector<SampleStep> samples;

    auto copy = std::make_shared<Post::CopyFileStep>();
    fillPaths(*copy);
    copy->source = "/data/source file.axf";
    copy->target = "/out/target.axf";
    samples.push_back({"CopyFileStep", copy, 0});

    auto expert = externalStep<Post::ExpertExternalProgramProcessingStep>();
    expert->description = L"Run the expert tool";
    expert->programName = L"tools/expert";
    samples.push_back({"ExpertExternalProgramProcessingStep", expert, 1});

    auto copyAxF = std::make_shared<Post::CopyAxFSimulationDataStep>();
    fillPaths(*copyAxF);
    copyAxF->source = "a.axf";
    copyAxF->target = "b.axf";
    copyAxF->description = L"Copy simulation";
    copyAxF->materialName = L"Paint \u00c4";
    samples.push_back({"CopyAxFSimulationDataStep", copyAxF, 3});

    // The three simulated kinds get a fractional, a zero and a negative duration, the last with an
    // empty text. Nothing is executed here; the values only have to survive the record.
    samples.push_back({"SimulatedProcessingStep", std::make_shared<Post::SimulatedProcessingStep>(L"Wait a bit", 2.5), 4});
    samples.push_back({"FailingSimulatedProcessingStep",
                       std::make_shared<Post::FailingSimulatedProcessingStep>(L"Fail later", 0.0), 5});
    samples.push_back({"UnmetPreconditionSimulatedProcessingStep",
                       std::make_shared<Post::UnmetPreconditionSimulatedProcessingStep>(L"", -1.0), 6});

    auto cxf = std::make_shared<Post::WriteMeasurementsToCxFFileStep>();
    fillPaths(*cxf);
    cxf->name = L"Measurements";
    cxf->cxfFile = "out/m.cxf";
    // The name "Tag" comes twice with different values, so a reader that keeps one value per name
    // would lose an entry. The third name is the single byte E9, which is not valid UTF-8 on its
    // own.
    cxf->tags = {{"Tag", L"one"}, {"Tag", L"two"}, {"\xE9", L"\u00e9"}};
    samples.push_back({"WriteMeasurementsToCxFFileStep", cxf, 7});

    auto add = std::make_shared<Post::AddMeasurementsToAxFFileStep>();
    add->materialName = L"M";
    add->axfFile = "m.axf";
    samples.push_back({"AddMeasurementsToAxFFileStep", add, 8});

    auto cpa = std::make_shared<Post::MultiAngleSpectrometerCPAPostProcessingStep>();
    fillPaths(*cpa);
    cpa->materialName = L"Car paint";
    cpa->axfFile = "cpa.axf";
    cpa->effectPigments = true;
    cpa->rgbColor = true;
    cpa->flakeTextureSize = 256;
    // 0.25 and -3 have exact binary forms, so what is read back can be compared for equality.
    cpa->flakeTextureAL = 0.25f;
    cpa->flakeTextureThetaIComp = -3.0f;
    samples.push_back({"MultiAngleSpectrometerCPAPostProcessingStep", cpa, 10});

    samples.push_back({"BRDFFromLLSEncoderStep", externalStep<Vyr7::BRDFFromLLSEncoderStep>(), 11});
    auto carpaint = externalStep<Vyr7::CarpaintEncoderStep>();
    carpaint->settingsFileName = L"carpaint.settings";
    samples.push_back({"CarpaintEncoderStep", carpaint, 12});

    auto clear = std::make_shared<Vyr7::ClearIntermediateDataStep>();
    clear->kind = Vyr7::ClearIntermediateDataStep::Kind::PreviousIntermediateData;
    clear->errorMode = static_cast<Vyr7::ClearIntermediateDataStep::ErrorMode>(7);
    // Has both folder modes, one with a pattern and one with an empty pattern; the file list below
    // likewise ends with an empty path.
    clear->folders = {{Vyr7::ClearIntermediateDataStep::FolderMode::KeepFolder, L"tmp_.*", "scan/work"},
                      {Vyr7::ClearIntermediateDataStep::FolderMode::RemoveFolder, L"", "scan/old"}};
    clear->files = {"data/chip.bin", ""};
    samples.push_back({"ClearIntermediateDataStep", clear, 13});

    auto coating = externalStep<Vyr7::CoatingEncoderStep>();
    coating->substrateFileName = L"white.substrate";
    samples.push_back({"CoatingEncoderStep", coating, 14});
    samples.push_back({"ComputeAlphamapStep", externalStep<Vyr7::ComputeAlphamapStep>(), 15});
    auto height = externalStep<Vyr7::ComputeHeightmapStep>();
    height->extraPath = "height/extra";
    samples.push_back({"ComputeHeightmapStep", height, 16});
    samples.push_back({"GeometricRegistrationStep", externalStep<Vyr7::GeometricRegistrationStep>(), 17});
    auto images = externalStep<Vyr7::ProcessImagesStep>();
    images->kind = Vyr7::ProcessImagesStep::Kind::OrangePeel;
    samples.push_back({"ProcessImagesStep", images, 18});
    samples.push_back({"ProcessPrescanStep", externalStep<Vyr7::ProcessPrescanStep>(), 19});
    auto decoder = externalStep<Vyr7::StructuredLightDecoderStep>();
    decoder->extraPath = "patterns";
    samples.push_back({"StructuredLightDecoderStep", decoder, 20});
    samples.push_back({"SurfaceTriangulationStep", externalStep<Vyr7::SurfaceTriangulationStep>(), 21});
    samples.push_back({"SvbrdfEncoderStep", externalStep<Vyr7::SvbrdfEncoderStep>(), 22});
    samples.push_back({"TranslucencyEncoderStep", externalStep<Vyr7::TranslucencyEncoderStep>(), 23});

    auto targets = std::make_shared<Vyr7::WriteTargetXmlFilesStep>();
    fillPaths(*targets);
    targets->targetFolder = "chips";
    // The explicit length 7 keeps the zero byte and the FF behind it; without it the string would
    // end after the 5 bytes up to the line feed. The second entry pairs empty content with a name
    // outside ASCII.
    targets->targetFiles = {{std::string("<a/>\n\0\xFF", 7), L"chip1.xml"}, {"", L"chip\u00e9.xml"}};
    samples.push_back({"WriteTargetXmlFilesStep", targets, 24});
    return samples;
}

// One step of every archivable class as it is made for reading.
inline std::vector<std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep>> defaultSteps() {
    // Lists the classes in the order of sampleSteps, so entry i here is the unfilled partner of
    // sample i. Keep both lists in step when a class is added.
    return {std::make_shared<Post::CopyFileStep>(),
            std::make_shared<Post::ExpertExternalProgramProcessingStep>(),
            std::make_shared<Post::CopyAxFSimulationDataStep>(),
            std::make_shared<Post::SimulatedProcessingStep>(),
            std::make_shared<Post::FailingSimulatedProcessingStep>(),
            std::make_shared<Post::UnmetPreconditionSimulatedProcessingStep>(),
            std::make_shared<Post::WriteMeasurementsToCxFFileStep>(),
            std::make_shared<Post::AddMeasurementsToAxFFileStep>(),
            std::make_shared<Post::MultiAngleSpectrometerCPAPostProcessingStep>(),
            std::make_shared<Vyr7::BRDFFromLLSEncoderStep>(),
            std::make_shared<Vyr7::CarpaintEncoderStep>(),
            std::make_shared<Vyr7::ClearIntermediateDataStep>(),
            std::make_shared<Vyr7::CoatingEncoderStep>(),
            std::make_shared<Vyr7::ComputeAlphamapStep>(),
            std::make_shared<Vyr7::ComputeHeightmapStep>(),
            std::make_shared<Vyr7::GeometricRegistrationStep>(),
            std::make_shared<Vyr7::ProcessImagesStep>(),
            std::make_shared<Vyr7::ProcessPrescanStep>(),
            std::make_shared<Vyr7::StructuredLightDecoderStep>(),
            std::make_shared<Vyr7::SurfaceTriangulationStep>(),
            std::make_shared<Vyr7::SvbrdfEncoderStep>(),
            std::make_shared<Vyr7::TranslucencyEncoderStep>(),
            std::make_shared<Vyr7::WriteTargetXmlFilesStep>()};
}

// The absolute type index of a position: the wrapper comes first, then the 25 step types.
inline std::uint64_t typeIndex(int position, std::uint64_t before) { return before + 2 + position; }

}  // namespace postprocessing_test
