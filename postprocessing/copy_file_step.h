// Steps that copy a file within a job: one file to a target path, creating the target's folder,
// and an AxF file whose first material then gets a stored name. Neither polls for cancellation:
// a copy runs to its end once started.
#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

#include "postprocessing/filesystem_access_step.h"

namespace Libraries::Devices::Postprocessing {

class CopyFileStep : public FilesystemAccessStep {
public:
    static constexpr std::int32_t archiveVersion = 2;

    CopyFileStep() = default;
    CopyFileStep(const CopyFileStep&) = default;
    ~CopyFileStep() override;

    // "Copy file %1%" with the source's file name, quoted as a path writes itself.
    ov::LocalizableString getDescription() const override;
    std::uint64_t getEstimatedEffort() const override;
    void execute(const KORVELT::utils::Progress& progress) const override;
    void logSummary(const ov::Logger& logger) const override;
    std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> clone() const override;

    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

    boost::filesystem::path source;
    boost::filesystem::path target;  // file name included
};

class CopyAxFSimulationDataStep : public CopyFileStep {
public:
    static constexpr std::int32_t archiveVersion = 2;

    CopyAxFSimulationDataStep() = default;
    CopyAxFSimulationDataStep(const CopyAxFSimulationDataStep&) = default;

    ov::LocalizableString getDescription() const override;
    std::uint64_t getEstimatedEffort() const override;
    void execute(const KORVELT::utils::Progress& progress) const override;
    void logSummary(const ov::Logger& logger) const override;
    std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> clone() const override;

    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

    std::wstring description;
    std::wstring materialName;  // given to the first material of the copy
};

}  // namespace Libraries::Devices::Postprocessing
