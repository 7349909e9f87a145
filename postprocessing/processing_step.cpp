#include "postprocessing/processing_step.h"

namespace KORVELT::measurement::postprocessing {

ProcessingStep::~ProcessingStep() = default;

std::vector<ov::LocalizableString> ProcessingStep::getDetails() const { return {}; }

void ProcessingStep::archive(ov::serialization::Archiver&, std::int32_t) const {}

void ProcessingStep::unarchive(ov::serialization::Unarchiver&, std::int32_t) {}

}  // namespace KORVELT::measurement::postprocessing
