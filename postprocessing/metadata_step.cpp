#include "postprocessing/metadata_step.h"

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include "libs/base/progress.h"
#include "libs/serialization/archiver.h"
#include "postprocessing/detail/step_support.h"
#include "postprocessing/not_available.h"
#include "processing/utils/application.h"
#include "processing/utils/exceptions.h"
#include "processing/utils/paths.h"

namespace Libraries::Devices::Postprocessing {

SetMetadataInAxFFileProcessingStep::SetMetadataInAxFFileProcessingStep(const SetMetadataInAxFFileProcessingStep& other)
    : FilesystemAccessStep(other) {
    *this = other;
}

SetMetadataInAxFFileProcessingStep& SetMetadataInAxFFileProcessingStep::operator=(
    const SetMetadataInAxFFileProcessingStep& other) {
    // A copy owns a deep copy of the document, which needs the AxF document type.
    if (other.metaData) throwNotAvailable("Copying the metadata document of", typeid(*this));
    if (this == &other) return *this;
    FilesystemAccessStep::operator=(other);
    axfFilePath = other.axfFilePath;
    materialName = other.materialName;
    encoderProgramName = other.encoderProgramName;
    definitions = other.definitions;  // the definition sets are shared, never changed
    metaData.reset();
    return *this;
}

SetMetadataInAxFFileProcessingStep::~SetMetadataInAxFFileProcessingStep() = default;

ov::LocalizableString SetMetadataInAxFFileProcessingStep::getDescription() const {
    return ov::LocalizableString("Libraries::Devices::Postprocessing::SetMetadataInAxFFileProcessingStep",
                                 "Save meta data");
}

std::uint64_t SetMetadataInAxFFileProcessingStep::getEstimatedEffort() const { return 1; }

void SetMetadataInAxFFileProcessingStep::execute(const KORVELT::utils::Progress&) const {
    throwExecuteNotAvailable(typeid(*this));
}

void SetMetadataInAxFFileProcessingStep::checkPreconditions() const {
    if (!encoderProgramName.empty()) {
        const boost::filesystem::path program = getEncoderProgramPath();
        boost::system::error_code error;
        if (!boost::filesystem::exists(program, error))
            throw Libraries::Basics::Exceptions::FilesystemException(Libraries::Basics::Exceptions::FileNotFound,
                                                                     program);
    }
    FilesystemAccessStep::checkPreconditions();
}

void SetMetadataInAxFFileProcessingStep::logSummary(const ov::Logger& logger) const {
    logger.log(getDescription().untranslated() + L": apply meta data to \"" + detail::genericText(axfFilePath) +
               L"\"");
}

std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> SetMetadataInAxFFileProcessingStep::clone()
    const {
    auto copy = std::make_shared<SetMetadataInAxFFileProcessingStep>();
    *copy = *this;
    return copy;
}

boost::filesystem::path SetMetadataInAxFFileProcessingStep::getEncoderProgramPath() const {
    return Libraries::Basics::applicationFolder() / KORVELT::utils::toPath(encoderProgramName);
}

void SetMetadataInAxFFileProcessingStep::archive(ov::serialization::Archiver&, std::int32_t) const {
    throwNotAvailable("Archiving", typeid(*this));
}

void SetMetadataInAxFFileProcessingStep::unarchive(ov::serialization::Unarchiver&, std::int32_t) {
    throwNotAvailable("Reading", typeid(*this));
}

}  // namespace Libraries::Devices::Postprocessing
