#include "postprocessing/processing_parameters_wrapper.h"

#include <tuple>

#include "libs/serialization/archiver.h"
#include "libs/serialization/polymorphic.h"
#include "postprocessing/processing_step.h"
#include "postprocessing/processing_step_archiving.h"
#include "postprocessing/vyr7/scanner_step_archiving.h"

namespace Libraries::Devices::Postprocessing::Distributed {

ProcessingParametersWrapper::ProcessingParametersWrapper() = default;
ProcessingParametersWrapper::ProcessingParametersWrapper(const ov::serialization::UnarchivingKey&) {}
ProcessingParametersWrapper::ProcessingParametersWrapper(const ProcessingParametersWrapper&) = default;
ProcessingParametersWrapper& ProcessingParametersWrapper::operator=(const ProcessingParametersWrapper&) = default;
ProcessingParametersWrapper::~ProcessingParametersWrapper() = default;

void ProcessingParametersWrapper::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    // The processing-parameters base has an empty record of version 1.
    archiver.endRecord(archiver.beginRecord(1));
    archiver.write(name).write(steps).write(path);
}

void ProcessingParametersWrapper::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.beginRecord(1);
    unarchiver.endRecord(unarchiver.getBytesRead());
    unarchiver.read(name).read(steps).read(path);
}

std::shared_ptr<ov::serialization::ArchivingStrategy> makeProcessingParametersArchiving() {
    return std::make_shared<ov::serialization::PolymorphicArchiving<Distribution::Protocol::ProcessingParameters,
                                                                    std::tuple<ProcessingParametersWrapper>>>();
}

}  // namespace Libraries::Devices::Postprocessing::Distributed

namespace Libraries::Devices::Postprocessing {

void addProcessingArchiving(ov::serialization::CombinedArchiving& archiving) {
    archiving.addStrategy(Distributed::makeProcessingParametersArchiving());
    archiving.addStrategy(makeProcessingStepArchiving());
    archiving.addStrategy(Quarvel::Devices::VYR7::Postprocessing::makeProcessingStepArchiving());
}

}  // namespace Libraries::Devices::Postprocessing
