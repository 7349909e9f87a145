#include "postprocessing/filesystem_access_step.h"

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include "libs/serialization/archiver.h"
#include "processing/utils/exceptions.h"
#include "processing/utils/file_access.h"

namespace Libraries::Devices::Postprocessing {

namespace fs = boost::filesystem;
using Libraries::Basics::Exceptions::FilesystemException;

FilesystemAccessStep::~FilesystemAccessStep() = default;

void FilesystemAccessStep::checkPreconditions() const {
    for (const auto& [file, count] : requiredFiles)
        if (count > 0) Libraries::Basics::checkFileReadable(file);
    for (const auto& [folder, count] : requiredFolders)
        if (count > 0) Libraries::Basics::checkFolderReadable(folder);
    for (const auto& [folder, count] : outputFolders) {
        if (count == 0) continue;
        createOutputFolder(folder);
        Libraries::Basics::checkFolderWritable(folder);
    }
}

void FilesystemAccessStep::createOutputFolder(const fs::path& folder) {
    if (folder.empty()) return;
    try {
        if (!fs::exists(folder)) fs::create_directories(folder);
    } catch (const fs::filesystem_error& error) {
        throw FilesystemException(Libraries::Basics::Exceptions::FolderNotCreated, folder, &error);
    }
}

void FilesystemAccessStep::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<ProcessingStep>(*this);
    archiver.write(requiredFiles).write(requiredFolders).write(outputFolders);
}

void FilesystemAccessStep::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.readRecord<ProcessingStep>(*this);
    // A path that occurs twice keeps the count read first.
    unarchiver.read(requiredFiles).read(requiredFolders).read(outputFolders);
}

}  // namespace Libraries::Devices::Postprocessing
