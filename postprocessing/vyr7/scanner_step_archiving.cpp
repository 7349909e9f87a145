/*
 * Builds the object that archives the scanner's steps through their common base class. The step
 * types are bound together in one tuple inside an unnamed namespace, and the single factory
 * function returns that instantiation behind the abstract strategy type.
 */
#include "postprocessing/vyr7/scanner_step_archiving.h"

#include <tuple>

#include "libs/serialization/polymorphic.h"
#include "postprocessing/vyr7/clear_intermediate_data_step.h"
#include "postprocessing/vyr7/scanner_program_steps.h"
#include "postprocessing/vyr7/write_target_xml_files_step.h"

namespace Quarvel::Devices::VYR7::Postprocessing {

namespace {

// The order fixes the type indices on the wire and in state files.
using ScannerStepArchiving = ov::serialization::PolymorphicArchiving<
    KORVELT::measurement::postprocessing::ProcessingStep,
    std::tuple<BRDFFromLLSEncoderStep, CarpaintEncoderStep, ClearIntermediateDataStep, CoatingEncoderStep,
               ComputeAlphamapStep, ComputeHeightmapStep, GeometricRegistrationStep, ProcessImagesStep,
               ProcessPrescanStep, StructuredLightDecoderStep, SurfaceTriangulationStep, SvbrdfEncoderStep,
               TranslucencyEncoderStep, WriteTargetXmlFilesStep>>;

}  // namespace

// The header only forward-declares the returned type, so callers do not have to include the step
// classes.
std::shared_ptr<ov::serialization::ArchivingStrategy> makeProcessingStepArchiving() {
    return std::make_shared<ScannerStepArchiving>();
}

}  // namespace Quarvel::Devices::VYR7::Postprocessing
