// The archiving strategy of the eleven generic step classes. Its position among the strategies of
// an archive fixes the type indices (see processing_archiving.h): offset 0 CopyFileStep,
// 1 ExpertExternalProgramProcessingStep, 2 SetMetadataInAxFFileProcessingStep,
// 3 CopyAxFSimulationDataStep, 4 SimulatedProcessingStep, 5 FailingSimulatedProcessingStep,
// 6 UnmetPreconditionSimulatedProcessingStep, 7 WriteMeasurementsToCxFFileStep,
// 8 AddMeasurementsToAxFFileStep, 9 AppearanceImportFromMaterialSourceStep,
// 10 MultiAngleSpectrometerCPAPostProcessingStep. A class derived from one of them is never
// written under its base's index.
#pragma once

#include <memory>

namespace ov::serialization {
class ArchivingStrategy;
}

namespace Libraries::Devices::Postprocessing {

// A new, stateless strategy with 11 types.
std::shared_ptr<ov::serialization::ArchivingStrategy> makeProcessingStepArchiving();

}  // namespace Libraries::Devices::Postprocessing
