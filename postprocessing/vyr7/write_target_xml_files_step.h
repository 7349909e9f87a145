// The step that stores the scanner's chip data: files that the job's client prepared completely,
// carried inside the job and written byte for byte into a target folder.
//
// A file name must stay inside the target folder: an empty name, an absolute name, a ".."
// element or a NUL character is refused, no element of the name is followed through a symbolic
// link, and a write that does not reach the file (a full disk) fails the step.
#pragma once

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "postprocessing/filesystem_access_step.h"

namespace Quarvel::Devices::VYR7::Postprocessing {

class WriteTargetXmlFilesStep : public Libraries::Devices::Postprocessing::FilesystemAccessStep {
public:
    static constexpr std::int32_t archiveVersion = 1;

    struct TargetFile {
        std::string content;    // any bytes, written unchanged
        std::wstring fileName;  // inside the target folder
    };

    WriteTargetXmlFilesStep() = default;
    WriteTargetXmlFilesStep(const WriteTargetXmlFilesStep&) = default;
    ~WriteTargetXmlFilesStep() override;

    // "Store chip data".
    ov::LocalizableString getDescription() const override;
    // The number of files.
    std::uint64_t getEstimatedEffort() const override;
    // Writes the files in order; FilesystemException FileNotWritable for a file that cannot be
    // opened or written, or whose name is refused. Never asks for cancellation.
    void execute(const KORVELT::utils::Progress& progress) const override;
    void logSummary(const ov::Logger& logger) const override;
    std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> clone() const override;

    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

    std::vector<TargetFile> targetFiles;
    boost::filesystem::path targetFolder;
};

}  // namespace Quarvel::Devices::VYR7::Postprocessing
