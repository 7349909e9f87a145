// The step that removes what earlier scanner runs left behind: it empties folders of the regular
// files whose names match a regular expression, removes the emptied folders on request, and
// removes single paths. A missing folder or file is skipped; deletion errors are logged or end
// the step, as the step says.
//
// Deleting stays inside the named folders: a folder named by the step is opened without
// following a symbolic link, its entries are listed and removed relative to that open folder
// (a link among them is removed as a link, its target is never touched), and an empty path or a
// file-system root is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "postprocessing/processing_step.h"

namespace boost::filesystem {
class filesystem_error;
}

namespace Quarvel::Devices::VYR7::Postprocessing {

class ClearIntermediateDataStep : public KORVELT::measurement::postprocessing::ProcessingStep {
public:
    static constexpr std::int32_t archiveVersion = 2;

    // Chooses the description only.
    enum class Kind : std::int32_t {
        PrescanImages = 0,
        ChipHolderData = 1,
        PreviousIntermediateData = 2,
        IntermediateData = 3,
        Generic = 4,
    };
    enum class ErrorMode : std::int32_t {
        LogAndContinue = 0,  // any other value: the first deletion error ends the step
        Fail = 1,
    };
    enum class FolderMode : std::int32_t {
        RemoveFolder = 0,  // any other value: the cleared folder stays
        KeepFolder = 1,
    };

    struct FolderEntry {
        FolderMode folderMode = FolderMode::RemoveFolder;
        std::wstring fileFilter;  // regular expression over whole file names, letter case ignored
        boost::filesystem::path folder;
    };

    ClearIntermediateDataStep() = default;
    ClearIntermediateDataStep(const ClearIntermediateDataStep&) = default;
    ~ClearIntermediateDataStep() override;

    ov::LocalizableString getDescription() const override;
    // Folder entries plus files.
    std::uint64_t getEstimatedEffort() const override;
    // Never asks for cancellation. FilesystemException FileOrFolderNotDeleted for a deletion
    // error when errorMode is not LogAndContinue; boost::regex_error for a filter that is no
    // regular expression.
    void execute(const KORVELT::utils::Progress& progress) const override;
    void checkPreconditions() const override;
    // "<description>: clear <files>, <folder>/[<filter>], ..."; nothing for a step without entries.
    void logSummary(const ov::Logger& logger) const override;
    std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> clone() const override;

    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

    Kind kind = Kind::Generic;
    ErrorMode errorMode = ErrorMode::LogAndContinue;
    std::vector<FolderEntry> folders;           // cleared in order
    std::vector<boost::filesystem::path> files;  // removed after all folders

private:
    void clearFolder(const boost::filesystem::path& folder, const std::wstring& fileFilter,
                     const KORVELT::utils::Progress& progress) const;
    void removePath(const boost::filesystem::path& path, const KORVELT::utils::Progress& progress) const;
    void handleDeletionError(const boost::filesystem::filesystem_error& error, const boost::filesystem::path& path,
                             const KORVELT::utils::Progress& progress) const;
};

}  // namespace Quarvel::Devices::VYR7::Postprocessing
