#include "postprocessing/metadata_step.h"

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include "libs/base/progress.h"
#include "axf/document.h"
#include "libs/serialization/archiver.h"
#include "postprocessing/metadata_archive.h"
#include "postprocessing/detail/step_support.h"
#include "postprocessing/not_available.h"
#include "processing/metadata/definition_sets.h"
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
    if (this != &other) {
        FilesystemAccessStep::operator=(other);
        axfFilePath = other.axfFilePath;
        materialName = other.materialName;
        encoderProgramName = other.encoderProgramName;
    }
    definitions = other.definitions;  // the definition sets are shared, never changed
    // A copy owns its document: execute writes into it.
    metaData = other.metaData ? std::shared_ptr<axf::AxFDocument>(other.metaData->copy()) : nullptr;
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

void SetMetadataInAxFFileProcessingStep::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    // A document that cannot be archived, or default sets that fail to load, fail before the
    // record's first byte.
    const MetaDataArchiveNode document = metaData != nullptr && metaData->root != nullptr
                                             ? MetaDataArchiveNode::fromDocumentNode(*metaData->root)
                                             : MetaDataArchiveNode{};
    const DefinitionSetList& sets =
        definitions.empty() ? Libraries::Materials::MetaData::loadDefaultDefinitionSets()->sets : definitions;
    archiver.writeRecord<FilesystemAccessStep>(*this);
    archiver.write(axfFilePath).write(materialName).write(encoderProgramName);
    document.write(archiver);
    writeDefinitions(archiver, sets);
}

void SetMetadataInAxFFileProcessingStep::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version) {
    unarchiver.readRecord<FilesystemAccessStep>(*this);
    if (version == 1) detail::skipWideString(unarchiver);
    unarchiver.read(axfFilePath).read(materialName).read(encoderProgramName);
    metaData = readMetaData(unarchiver);
    definitions = readDefinitionSets(unarchiver);
}

}  // namespace Libraries::Devices::Postprocessing
