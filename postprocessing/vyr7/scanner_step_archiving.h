// The archiving strategy of the fourteen scanner step classes, registered right after the
// generic steps' strategy. Offsets: 0 BRDFFromLLSEncoderStep, 1 CarpaintEncoderStep,
// 2 ClearIntermediateDataStep, 3 CoatingEncoderStep, 4 ComputeAlphamapStep,
// 5 ComputeHeightmapStep, 6 GeometricRegistrationStep, 7 ProcessImagesStep,
// 8 ProcessPrescanStep, 9 StructuredLightDecoderStep, 10 SurfaceTriangulationStep,
// 11 SvbrdfEncoderStep, 12 TranslucencyEncoderStep, 13 WriteTargetXmlFilesStep.
#pragma once

#include <memory>

namespace ov::serialization {
class ArchivingStrategy;
}

namespace Quarvel::Devices::VYR7::Postprocessing {

// A new, stateless strategy with 14 types.
std::shared_ptr<ov::serialization::ArchivingStrategy> makeProcessingStepArchiving();

}  // namespace Quarvel::Devices::VYR7::Postprocessing
