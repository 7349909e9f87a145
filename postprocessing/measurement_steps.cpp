#include "postprocessing/measurement_steps.h"

#include "libs/base/not_null.h"
#include "libs/base/progress.h"
#include "libs/measurement/data/measurement.h"
#include "libs/serialization/archiver.h"
#include "libs/serialization/polymorphic.h"
#include "postprocessing/detail/step_support.h"
#include "postprocessing/not_available.h"

namespace Libraries::Devices::Postprocessing {

namespace detail {

void writeMeasurements(ov::serialization::Archiver& archiver, const MeasurementList& measurements) {
    archiver.write(measurements);
}

void readMeasurements(ov::serialization::Unarchiver& unarchiver, MeasurementList& measurements) {
    const auto read = unarchiver.read<std::vector<ov::not_null<std::shared_ptr<ov::measurement::Measurement>>>>();
    MeasurementList fresh;
    fresh.reserve(read.size());
    for (const auto& measurement : read) fresh.push_back(measurement.get());
    measurements = std::move(fresh);
}

}  // namespace detail

WriteMeasurementsToCxFFileStep::~WriteMeasurementsToCxFFileStep() = default;

ov::LocalizableString WriteMeasurementsToCxFFileStep::getDescription() const {
    return ov::LocalizableString("Libraries::Devices::Postprocessing::WriteMeasurementsToCxFFileStep",
                                 "Save measurements");
}

std::uint64_t WriteMeasurementsToCxFFileStep::getEstimatedEffort() const { return 1; }

void WriteMeasurementsToCxFFileStep::execute(const KORVELT::utils::Progress&) const {
    throwExecuteNotAvailable(typeid(*this));
}

void WriteMeasurementsToCxFFileStep::logSummary(const ov::Logger& logger) const {
    logger.log(getDescription().untranslated() + L": save \"" + name + L"\" with " +
               std::to_wstring(measurements.size()) + L" measurements to \"" + detail::genericText(cxfFile) + L"\"");
}

std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> WriteMeasurementsToCxFFileStep::clone() const {
    return std::make_shared<WriteMeasurementsToCxFFileStep>(*this);
}

void WriteMeasurementsToCxFFileStep::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<FilesystemAccessStep>(*this);
    archiver.write(name).write(cxfFile);
    detail::writeMeasurements(archiver, measurements);
    archiver.write(tags);
}

void WriteMeasurementsToCxFFileStep::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version) {
    unarchiver.readRecord<FilesystemAccessStep>(*this);
    if (version == 1) detail::skipWideString(unarchiver);
    unarchiver.read(name).read(cxfFile);
    detail::readMeasurements(unarchiver, measurements);
    unarchiver.read(tags);
}

AddMeasurementsToAxFFileStep::~AddMeasurementsToAxFFileStep() = default;

ov::LocalizableString AddMeasurementsToAxFFileStep::getDescription() const {
    return ov::LocalizableString("Libraries::Devices::Postprocessing::AddMeasurementsToAxFFileStep",
                                 "Store measurement data");
}

std::uint64_t AddMeasurementsToAxFFileStep::getEstimatedEffort() const { return measurements.size(); }

void AddMeasurementsToAxFFileStep::execute(const KORVELT::utils::Progress&) const {
    throwExecuteNotAvailable(typeid(*this));
}

void AddMeasurementsToAxFFileStep::logSummary(const ov::Logger& logger) const {
    logger.log(getDescription().untranslated() + L": adding " + std::to_wstring(measurements.size()) +
               L" measurements for material \"" + materialName + L"\" to \"" + detail::genericText(axfFile) + L"\"");
}

std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> AddMeasurementsToAxFFileStep::clone() const {
    return std::make_shared<AddMeasurementsToAxFFileStep>(*this);
}

void AddMeasurementsToAxFFileStep::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<FilesystemAccessStep>(*this);
    archiver.write(materialName).write(axfFile);
    detail::writeMeasurements(archiver, measurements);
}

void AddMeasurementsToAxFFileStep::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version) {
    unarchiver.readRecord<FilesystemAccessStep>(*this);
    if (version == 1) detail::skipWideString(unarchiver);
    unarchiver.read(materialName).read(axfFile);
    detail::readMeasurements(unarchiver, measurements);
}

}  // namespace Libraries::Devices::Postprocessing
