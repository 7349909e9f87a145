// Steps that store the measurements a job carries: into a new CxF3 file with a name and tags,
// or added to a material of an existing AxF file.
//
// Measurements are archived as polymorphic measurement records; the server registers no
// measurement strategies, so only empty lists and measurements of the base class itself cross
// its archives (reading one needs its device description's class).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "postprocessing/filesystem_access_step.h"

namespace ov::measurement {
class Measurement;
}

namespace Libraries::Devices::Postprocessing {

// Copies share the measurement objects.
using MeasurementList = std::vector<std::shared_ptr<ov::measurement::Measurement>>;

class WriteMeasurementsToCxFFileStep : public FilesystemAccessStep {
public:
    static constexpr std::int32_t archiveVersion = 2;

    WriteMeasurementsToCxFFileStep() = default;
    WriteMeasurementsToCxFFileStep(const WriteMeasurementsToCxFFileStep&) = default;
    ~WriteMeasurementsToCxFFileStep() override;

    ov::LocalizableString getDescription() const override;
    std::uint64_t getEstimatedEffort() const override;
    void execute(const KORVELT::utils::Progress& progress) const override;
    void logSummary(const ov::Logger& logger) const override;
    std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> clone() const override;

    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

    std::wstring name;  // of the CxF document
    boost::filesystem::path cxfFile;
    MeasurementList measurements;
    std::vector<std::pair<std::string, std::wstring>> tags;  // in order; names may repeat
};

class AddMeasurementsToAxFFileStep : public FilesystemAccessStep {
public:
    static constexpr std::int32_t archiveVersion = 2;

    AddMeasurementsToAxFFileStep() = default;
    AddMeasurementsToAxFFileStep(const AddMeasurementsToAxFFileStep&) = default;
    ~AddMeasurementsToAxFFileStep() override;

    ov::LocalizableString getDescription() const override;
    // The number of measurements.
    std::uint64_t getEstimatedEffort() const override;
    void execute(const KORVELT::utils::Progress& progress) const override;
    void logSummary(const ov::Logger& logger) const override;
    std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> clone() const override;

    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

    std::wstring materialName;
    boost::filesystem::path axfFile;
    MeasurementList measurements;
};

namespace detail {
// uint64 count, then per measurement its null flag and polymorphic record; read as non-null.
void writeMeasurements(ov::serialization::Archiver& archiver, const MeasurementList& measurements);
void readMeasurements(ov::serialization::Unarchiver& unarchiver, MeasurementList& measurements);
}  // namespace detail

}  // namespace Libraries::Devices::Postprocessing
