// The base of the steps that read and write files: the files and folders a step reads and the
// folders it writes into, as whoever built the step named them, and the one precondition check
// over them that these steps share.
#pragma once

#include <cstdint>
#include <map>

#include <boost/filesystem/path.hpp>

#include "postprocessing/processing_step.h"

namespace Libraries::Devices::Postprocessing {

class FilesystemAccessStep : public KORVELT::measurement::postprocessing::ProcessingStep {
public:
    // Path to a count; only entries with a count above zero are checked, the others are kept,
    // copied and archived as they are. Ordered by element-wise path comparison.
    using PathCounts = std::map<boost::filesystem::path, std::uint64_t>;

    static constexpr std::int32_t archiveVersion = 1;

    ~FilesystemAccessStep() override;

    // Every required file exists and opens, every required folder holds a readable file, every
    // output folder exists (created when missing) and accepts a new folder and file; the first
    // failure ends the check (Libraries::Basics::Exceptions::FilesystemException).
    void checkPreconditions() const override;

    // Creates a missing folder with its missing parents; an empty path or an existing path is
    // left alone. FilesystemException FolderNotCreated on a file-system error.
    static void createOutputFolder(const boost::filesystem::path& folder);

    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

    PathCounts requiredFiles;
    PathCounts requiredFolders;
    PathCounts outputFolders;

protected:
    FilesystemAccessStep() = default;
    FilesystemAccessStep(const FilesystemAccessStep&) = default;
    FilesystemAccessStep& operator=(const FilesystemAccessStep&) = default;
};

}  // namespace Libraries::Devices::Postprocessing
