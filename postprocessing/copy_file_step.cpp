#include "postprocessing/copy_file_step.h"

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include "libs/base/progress.h"
#include "libs/serialization/archiver.h"
#include "postprocessing/detail/step_support.h"
#include "processing/materials/axf_material_handler.h"
#include "processing/utils/exceptions.h"
#include "processing/utils/progress.h"

namespace Libraries::Devices::Postprocessing {

namespace fs = boost::filesystem;
using Libraries::Basics::Exceptions::FilesystemException;

CopyFileStep::~CopyFileStep() = default;

ov::LocalizableString CopyFileStep::getDescription() const {
    ov::LocalizableString text("Libraries::Devices::Postprocessing::CopyFileStep", "Copy file %1%");
    text % detail::quotedText(source.filename());
    return text;
}

std::uint64_t CopyFileStep::getEstimatedEffort() const { return 1; }

void CopyFileStep::execute(const KORVELT::utils::Progress& progress) const {
    // Throws when neither path exists; the precondition check reports a missing source in the
    // system's own terms before this runs.
    if (fs::equivalent(source, target)) {
        progress.log(L"Skip file copy, as source and target file are identical");
    } else {
        ov::LocalizableString action("Libraries::Devices::Postprocessing::CopyFileStep",
                                     "Copying \"%1%\" to \"%2%\"...");
        action % detail::genericText(source) % detail::genericText(target);
        progress.setActionText(action);
        // A bare file name has no parent: it is copied where it names, with no folder made.
        createOutputFolder(target.parent_path());
        try {
            fs::copy_file(source, target, fs::copy_options::overwrite_existing);
        } catch (const fs::filesystem_error& error) {
            throw FilesystemException(Libraries::Basics::Exceptions::FileNotCopied, source, target, &error);
        }
    }
    progress.setProgress(1.0);
}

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

void CopyAxFSimulationDataStep::execute(const KORVELT::utils::Progress& progress) const {
    {
        const KORVELT::utils::SubProgress copying(progress.getListener(), 0.0, 0.5, std::wstring(), std::wstring());
        CopyFileStep::execute(copying);
    }
    progress.log(L"Replacing the material name");
    Libraries::Materials::Files::AxFMaterialHandler file(target, false, false);
    file.selectFirstMaterial(true);
    file.setMaterialName(materialName);
    progress.setProgress(1.0);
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
