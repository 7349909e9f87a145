#include "postprocessing/processing_step_archiving.h"

#include <tuple>

#include "libs/serialization/polymorphic.h"
#include "postprocessing/appearance_import_step.h"
#include "postprocessing/copy_file_step.h"
#include "postprocessing/external_program_step.h"
#include "postprocessing/measurement_steps.h"
#include "postprocessing/metadata_step.h"
#include "postprocessing/multi_angle_cpa_step.h"
#include "postprocessing/simulated_step.h"

namespace Libraries::Devices::Postprocessing {

namespace {

// The order fixes the type indices on the wire and in state files, also those of the strategies
// registered after this one.
using GenericStepArchiving = ov::serialization::PolymorphicArchiving<
    KORVELT::measurement::postprocessing::ProcessingStep,
    std::tuple<CopyFileStep, ExpertExternalProgramProcessingStep, SetMetadataInAxFFileProcessingStep,
               CopyAxFSimulationDataStep, SimulatedProcessingStep, FailingSimulatedProcessingStep,
               UnmetPreconditionSimulatedProcessingStep, WriteMeasurementsToCxFFileStep, AddMeasurementsToAxFFileStep,
               AppearanceImportFromMaterialSourceStep, MultiAngleSpectrometerCPAPostProcessingStep>>;

}  // namespace

std::shared_ptr<ov::serialization::ArchivingStrategy> makeProcessingStepArchiving() {
    return std::make_shared<GenericStepArchiving>();
}

}  // namespace Libraries::Devices::Postprocessing
