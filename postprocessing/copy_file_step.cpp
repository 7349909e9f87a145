#include "postprocessing/copy_file_step.h"

#include "libs/base/progress.h"
#include "libs/serialization/archiver.h"
#include "postprocessing/detail/step_support.h"
#include "postprocessing/not_available.h"

namespace Libraries::Devices::Postprocessing {

CopyFileStep::~CopyFileStep() = default;

ov::LocalizableString CopyFileStep::getDescription() const {
    ov::LocalizableString text("Libraries::Devices::Postprocessing::CopyFileStep", "Copy file %1%");
    text % detail::quotedText(source.filename());
    return text;
}

std::uint64_t CopyFileStep::getEstimatedEffort() const { return 1; }

void CopyFileStep::execute(const KORVELT::utils::Progress&) const { throwExecuteNotAvailable(typeid(*this)); }

void CopyFileStep::logSummary(const ov::Logger& logger) const {
    logger.log(getDescription().untranslated() + L": copy \"" + detail::genericText(source) + L"\" to \"" +
               detail::genericText(target) + L"\"");
}

std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> CopyFileStep::clone() const {
    return std::make_shared<CopyFileStep>(*this);
}

void CopyFileStep::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<FilesystemAccessStep>(*this);
    archiver.write(source).write(target);
}

void CopyFileStep::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version) {
    unarchiver.readRecord<FilesystemAccessStep>(*this);
    if (version == 1) detail::skipWideString(unarchiver);
    unarchiver.read(source).read(target);
}

ov::LocalizableString CopyAxFSimulationDataStep::getDescription() const { return ov::LocalizableString(description); }

std::uint64_t CopyAxFSimulationDataStep::getEstimatedEffort() const { return 2; }

void CopyAxFSimulationDataStep::execute(const KORVELT::utils::Progress&) const {
    throwExecuteNotAvailable(typeid(*this));
}

void CopyAxFSimulationDataStep::logSummary(const ov::Logger& logger) const {
    CopyFileStep::logSummary(logger);
    logger.log(getDescription().untranslated() + L": set material name \"" + materialName + L"\"");
}

std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> CopyAxFSimulationDataStep::clone() const {
    return std::make_shared<CopyAxFSimulationDataStep>(*this);
}

void CopyAxFSimulationDataStep::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<CopyFileStep>(*this);
    archiver.write(description).write(materialName);
}

void CopyAxFSimulationDataStep::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version) {
    unarchiver.readRecord<CopyFileStep>(*this);
    description.clear();
    if (version >= 2) unarchiver.read(description);
    unarchiver.read(materialName);
}

}  // namespace Libraries::Devices::Postprocessing
