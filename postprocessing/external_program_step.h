// Steps that run a program of the application folder with an argument list and turn its
// standard output into progress: lines that begin with "<Progress" carry the completed
// percentage and an action text, every other line goes to the progress log.
#pragma once

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "postprocessing/filesystem_access_step.h"

namespace Libraries::Devices::Postprocessing {

class ExternalProgramProcessingStep : public FilesystemAccessStep {
public:
    static constexpr std::int32_t archiveVersion = 2;

    ~ExternalProgramProcessingStep() override;

    std::uint64_t getEstimatedEffort() const override;
    // Runs "\"<program path>\" <arguments joined by blanks>" and waits for its end; a
    // cancellation through the reporter kills the program and returns normally. The runner's
    // ProcessException passes unchanged.
    void execute(const KORVELT::utils::Progress& progress) const override;
    // Something must exist at getProgramPath() (FilesystemException FileNotFound), then the
    // file and folder checks of the base.
    void checkPreconditions() const override;
    // The description, ": \"", the program name, "\" " and the arguments joined by blanks.
    void logSummary(const ov::Logger& logger) const override;

    // The stored arguments; steps that add options append them here.
    virtual std::vector<std::wstring> getArguments() const;
    virtual std::wstring getProgramName() const = 0;
    // The application folder joined with the program name.
    boost::filesystem::path getProgramPath() const;

    // A line whose first nine characters are "<Progress" in any ASCII letter case is a progress
    // line; every other line is logged unchanged.
    static void handleOutputLine(const std::wstring& line, const KORVELT::utils::Progress& progress);
    // Sets the progress to the element's "percent" / 100 (unclamped) and the action text to its
    // text; a line that cannot be read so is logged unchanged instead.
    static void parseProgressLine(const std::wstring& line, const KORVELT::utils::Progress& progress);

    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

    std::uint64_t estimatedEffort = 0;
    std::vector<std::wstring> arguments;  // passed on verbatim, no quoting added

protected:
    ExternalProgramProcessingStep() = default;
    ExternalProgramProcessingStep(const ExternalProgramProcessingStep&) = default;
    ExternalProgramProcessingStep& operator=(const ExternalProgramProcessingStep&) = default;
};

// The member of the family whose description and program are data of the step.
class ExpertExternalProgramProcessingStep : public ExternalProgramProcessingStep {
public:
    static constexpr std::int32_t archiveVersion = 2;

    ExpertExternalProgramProcessingStep() = default;
    ExpertExternalProgramProcessingStep(const ExpertExternalProgramProcessingStep&) = default;

    ov::LocalizableString getDescription() const override;
    std::wstring getProgramName() const override;
    std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> clone() const override;

    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

    std::wstring description;
    std::wstring programName;  // relative to the application folder
};

}  // namespace Libraries::Devices::Postprocessing
