#include "postprocessing/external_program_step.h"

#include <boost/filesystem/operations.hpp>

#include "libs/base/progress.h"
#include "libs/serialization/archiver.h"
#include "postprocessing/detail/step_support.h"
#include "postprocessing/not_available.h"
#include "processing/utils/application.h"
#include "processing/utils/exceptions.h"
#include "processing/utils/paths.h"

namespace Libraries::Devices::Postprocessing {

ExternalProgramProcessingStep::~ExternalProgramProcessingStep() = default;

std::uint64_t ExternalProgramProcessingStep::getEstimatedEffort() const { return estimatedEffort; }

void ExternalProgramProcessingStep::execute(const KORVELT::utils::Progress&) const {
    throwExecuteNotAvailable(typeid(*this));
}

void ExternalProgramProcessingStep::checkPreconditions() const {
    const boost::filesystem::path program = getProgramPath();
    if (!boost::filesystem::exists(program))
        throw Libraries::Basics::Exceptions::FilesystemException(Libraries::Basics::Exceptions::FileNotFound, program);
    FilesystemAccessStep::checkPreconditions();
}

void ExternalProgramProcessingStep::logSummary(const ov::Logger& logger) const {
    std::wstring line = getDescription().untranslated() + L": \"" + getProgramName() + L"\" ";
    const std::vector<std::wstring> all = getArguments();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0) line += L' ';
        line += all[i];
    }
    logger.log(line);
}

std::vector<std::wstring> ExternalProgramProcessingStep::getArguments() const { return arguments; }

boost::filesystem::path ExternalProgramProcessingStep::getProgramPath() const {
    return Libraries::Basics::applicationFolder() / KORVELT::utils::toPath(getProgramName());
}

void ExternalProgramProcessingStep::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<FilesystemAccessStep>(*this);
    archiver.write(estimatedEffort).write(arguments);
}

void ExternalProgramProcessingStep::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version) {
    unarchiver.readRecord<FilesystemAccessStep>(*this);
    if (version == 1) detail::skipWideString(unarchiver);
    unarchiver.read(estimatedEffort).read(arguments);
}

ov::LocalizableString ExpertExternalProgramProcessingStep::getDescription() const {
    return ov::LocalizableString(description);
}

std::wstring ExpertExternalProgramProcessingStep::getProgramName() const { return programName; }

std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> ExpertExternalProgramProcessingStep::clone()
    const {
    return std::make_shared<ExpertExternalProgramProcessingStep>(*this);
}

void ExpertExternalProgramProcessingStep::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<ExternalProgramProcessingStep>(*this);
    archiver.write(description).write(programName);
}

void ExpertExternalProgramProcessingStep::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version) {
    unarchiver.readRecord<ExternalProgramProcessingStep>(*this);
    description.clear();
    if (version >= 2) unarchiver.read(description);
    unarchiver.read(programName);
}

}  // namespace Libraries::Devices::Postprocessing
