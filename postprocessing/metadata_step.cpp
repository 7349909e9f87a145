/*
 * Completes the metadata document of a step and stores it in the first material of an AxF file.
 * The execute method runs a metadata writer over the step's own document to add time stamp,
 * encoder version and material properties, and only then passes the document to the file. Because
 * that changes the document even though execute is const, copying a step copies its document,
 * while definition sets are shared between copies. For transport the document and the sets go
 * through the functions of the metadata archive.
 */
#include "postprocessing/metadata_step.h"

#include <ctime>
#include <stdexcept>

#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/signals2/connection.hpp>

#include "libs/base/progress.h"
#include "libs/base/string_conversion.h"
#include "axf/document.h"
#include "libs/logging/log_message.h"
#include "libs/serialization/archiver.h"
#include "postprocessing/metadata_archive.h"
#include "postprocessing/detail/step_support.h"
#include "processing/materials/axf_material_handler.h"
#include "processing/materials/compute_material_properties.h"
#include "processing/metadata/axf_metadata_writer.h"
#include "processing/metadata/definition_sets.h"
#include "processing/utils/application.h"
#include "processing/utils/exceptions.h"
#include "processing/utils/paths.h"
#include "processing/utils/progress.h"

namespace Libraries::Devices::Postprocessing {

// Leaves the work to the assignment operator, so that the rule for copying the document is kept in
// one place.
SetMetadataInAxFFileProcessingStep::SetMetadataInAxFFileProcessingStep(const SetMetadataInAxFFileProcessingStep& other)
    : FilesystemAccessStep(other) {
    *this = other;
}

// A new field must be added here by hand, or copies and clones will silently lack it. Assigning a
// step to itself leaves path and names alone but still replaces metaData with a new copy.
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

void SetMetadataInAxFFileProcessingStep::execute(const KORVELT::utils::Progress& progress) const {
    namespace MetaData = Libraries::Materials::MetaData;
    ov::LocalizableString action("Libraries::Devices::Postprocessing::SetMetadataInAxFFileProcessingStep",
                                 "Saving meta data to \"%1%\"");
    action % detail::genericText(axfFilePath.filename());
    progress.setActionText(action);

    const DefinitionSetList& sets = definitions.empty() ? MetaData::loadDefaultDefinitionSets()->sets : definitions;
    // The writer works on the step's own document: the values stay in it after execute.
    MetaData::AxFMetaDataWriter writer(metaData, sets);
    // The writer's messages go to the progress log. The lambda holds progress by reference, and
    // the scoped connection is declared after the writer, so it is cut before the writer goes and
    // before execute returns.
    const boost::signals2::scoped_connection logging = writer.logMessage.connect(
        [&progress](const std::shared_ptr<ov::logging::LogMessage>& message) { progress.log(message->getMessage()); });

    // Wraps a plain enumerator in the key type that the writer's setters are called with.
    const auto key = [](MetaData::EMetaDataKeyBase::value_type value) {
        MetaData::EMetaDataKey k;
        k.assign(value);
        return k;
    };

    // The time stamp is local time without a zone. localtime_r fills the caller's own tm instead
    // of a shared static one.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        throw std::runtime_error("could not convert calendar time to local time");
    writer.setDateTime(key(MetaData::EMetaDataKeyBase::CreationTimeStamp),
                       boost::posix_time::ptime_from_tm(local), true);

    // Without a named encoder program the version is read from the running module itself.
    const boost::filesystem::path program =
        encoderProgramName.empty() ? KORVELT::utils::modulePath() : getEncoderProgramPath();
    const std::wstring programText = detail::genericText(program);
    const std::wstring version = Libraries::Basics::readFileVersion(programText).toString();
    progress.log(L"setting encoder version to " + version + L", taken from \"" + programText + L"\"");
    writer.setString(key(MetaData::EMetaDataKeyBase::EncoderVersion), version, true);

    // Opened only after the time and version steps, so a failure in those happens before the file
    // is touched.
    Libraries::Materials::Files::AxFMaterialHandler file(axfFilePath, false, false);
    // The material is chosen by position, not by name: materialName is the name it will get
    // further down. Here it only serves the error message and the property computation.
    if (!file.selectFirstMaterial(false))
        throw Libraries::Basics::Exceptions::AxFException(Libraries::Basics::Exceptions::MaterialNotFound,
                                                          axfFilePath, materialName);
    // Has to come before setMetaData, since these values are written into the same document that
    // is then handed to the file.
    writer.setMaterialProperties(
        Libraries::Materials::computeMaterialProperties(materialName, file.makeTreeViewMaterialItem(false)));
    file.setMetaData(metaData);
    file.setMaterialName(materialName);
    progress.setProgress(1.0);
}

void SetMetadataInAxFFileProcessingStep::checkPreconditions() const {
    // An empty name means this program, which needs no check.
    if (!encoderProgramName.empty()) {
        const boost::filesystem::path program = getEncoderProgramPath();
        boost::system::error_code error;
        // The overload with an error code does not throw. A path whose status cannot be determined
        // counts as not existing and ends in the same FileNotFound exception.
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
    // Goes through the assignment operator, so the clone can be executed without writing into this
    // step's document.
    auto copy = std::make_shared<SetMetadataInAxFFileProcessingStep>();
    *copy = *this;
    return copy;
}

// Does not treat an empty name specially; execute and checkPreconditions test for that before they
// call it.
boost::filesystem::path SetMetadataInAxFFileProcessingStep::getEncoderProgramPath() const {
    return Libraries::Basics::applicationFolder() / KORVELT::utils::toPath(encoderProgramName);
}

void SetMetadataInAxFFileProcessingStep::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    // A document that cannot be archived, or default sets that fail to load, fail before the
    // record's first byte.
    const MetaDataArchiveNode document = metaData != nullptr && metaData->root != nullptr
                                             ? MetaDataArchiveNode::fromDocumentNode(*metaData->root)
                                             : MetaDataArchiveNode{};
    // With no sets of its own, the step archives the default sets of the sending process. The
    // receiver then holds them as explicit definitions and does not fall back on its own defaults,
    // unless the list was empty.
    const DefinitionSetList& sets =
        definitions.empty() ? Libraries::Materials::MetaData::loadDefaultDefinitionSets()->sets : definitions;
    // The order from here on is the record layout: base, path, material name, encoder program,
    // document, definition sets. The unarchive method must read it in the same order.
    archiver.writeRecord<FilesystemAccessStep>(*this);
    archiver.write(axfFilePath).write(materialName).write(encoderProgramName);
    document.write(archiver);
    writeDefinitions(archiver, sets);
}

void SetMetadataInAxFFileProcessingStep::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version) {
    unarchiver.readRecord<FilesystemAccessStep>(*this);
    // Version 1 has an additional wide string between the base record and the path; skipping it
    // keeps the following reads aligned.
    if (version == 1) detail::skipWideString(unarchiver);
    unarchiver.read(axfFilePath).read(materialName).read(encoderProgramName);
    // Always a new document, so one that was shared with other holders before is left untouched.
    // Fields are read straight into the step, so after a throw it may be partly filled.
    metaData = readMetaData(unarchiver);
    definitions = readDefinitionSets(unarchiver);
}

}  // namespace Libraries::Devices::Postprocessing
