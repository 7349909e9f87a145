/*
 * Stores the measurements of a job, either as a new CxF3 document or inside a material of an AxF
 * file. A step gets its data through its public fields or through unarchive; execute then hands
 * the measurements one by one to an adaptor or file handler that lives only for that call. Both
 * steps archive the same way: the base record first, then their own fields in a fixed order, with
 * the measurement list passing through the two detail functions.
 */
#include "postprocessing/measurement_steps.h"

#include "axf/node_names.h"
#include "libs/base/not_null.h"
#include "libs/base/progress.h"
#include "libs/base/string_conversion.h"
#include "libs/measurement/data/measurement.h"
#include "libs/serialization/archiver.h"
#include "libs/serialization/polymorphic.h"
#include "postprocessing/detail/step_support.h"
#include "processing/materials/axf_material_handler.h"
#include "processing/measurementexchange/cxf_adaptor_factory.h"
#include "processing/utils/application.h"
#include "processing/utils/progress.h"

namespace Libraries::Devices::Postprocessing {

namespace detail {

// The shared pointers go out as they are, while readMeasurements takes the same bytes as not_null
// pointers. Both element types must therefore keep one common layout in the archive.
void writeMeasurements(ov::serialization::Archiver& archiver, const MeasurementList& measurements) {
    archiver.write(measurements);
}

void readMeasurements(ov::serialization::Unarchiver& unarchiver, MeasurementList& measurements) {
    const auto read = unarchiver.read<std::vector<ov::not_null<std::shared_ptr<ov::measurement::Measurement>>>>();
    // The list is built aside and moved in last, so a read that throws leaves the caller's
    // measurements as they were. The loop unwraps each not_null into the plain shared pointer that
    // MeasurementList holds.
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

// A flat weight, however many measurements there are; the AxF step counts them instead.
std::uint64_t WriteMeasurementsToCxFFileStep::getEstimatedEffort() const { return 1; }

// Every failure of the adaptor passes through unchanged; a refused measurement leaves no file.
void WriteMeasurementsToCxFFileStep::execute(const KORVELT::utils::Progress& progress) const {
    ov::LocalizableString action("Libraries::Devices::Postprocessing::WriteMeasurementsToCxFFileStep",
                                 "Writing \"%1%\"");
    action % detail::genericText(cxfFile.filename());
    progress.setActionText(action);
    progress.log(L"Assembling CxF data");
    // Creator, name, tags and measurements are all handed over before writeFile is called, so a
    // throw on the way skips the write.
    const std::unique_ptr<KORVELT::cxf::CxFWriteAdaptor> adaptor =
        KORVELT::cxf::createCxFWriteAdaptor(KORVELT::cxf::CxFVersion::CxF3);
    adaptor->setCreator(Libraries::Basics::applicationName());
    adaptor->setCreatorVersion(Libraries::Basics::applicationVersion());
    adaptor->setName(name);
    // Tag names are widened from Latin-1, values are wide already. The vector is walked in order,
    // so a repeated name leads to a second addTag call.
    for (const auto& [tagName, value] : tags) adaptor->addTag(ov::latin1_to_wstring(tagName), value);
    // Each pointer is dereferenced here, so the list must hold no null.
    for (const auto& measurement : measurements) adaptor->addMeasurement(*measurement);
    progress.setProgress(0.5);
    progress.log(L"Writing CxF file to disk");
    adaptor->writeFile(ov::from_utf8(cxfFile.string()));
    progress.setProgress(1.0);
}

void WriteMeasurementsToCxFFileStep::logSummary(const ov::Logger& logger) const {
    logger.log(getDescription().untranslated() + L": save \"" + name + L"\" with " +
               std::to_wstring(measurements.size()) + L" measurements to \"" + detail::genericText(cxfFile) + L"\"");
}

std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> WriteMeasurementsToCxFFileStep::clone() const {
    return std::make_shared<WriteMeasurementsToCxFFileStep>(*this);
}

// The version argument is not used: the current layout is what gets written. A change of fields or
// order needs a higher archiveVersion and a matching branch in unarchive.
void WriteMeasurementsToCxFFileStep::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<FilesystemAccessStep>(*this);
    archiver.write(name).write(cxfFile);
    detail::writeMeasurements(archiver, measurements);
    archiver.write(tags);
}

void WriteMeasurementsToCxFFileStep::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version) {
    unarchiver.readRecord<FilesystemAccessStep>(*this);
    // Version 1 records hold one more wide string between the base record and the name. It must be
    // consumed, or it would end up in name and the fields after it would be read from the wrong
    // place.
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

// The file is opened for writing and closed when the handler goes, also on failure. A material
// name the file does not hold adds nothing and is no error.
void AddMeasurementsToAxFFileStep::execute(const KORVELT::utils::Progress& progress) const {
    ov::LocalizableString action("Libraries::Devices::Postprocessing::AddMeasurementsToAxFFileStep",
                                 "Adding measurement data to \"%1%\"");
    action % detail::genericText(axfFile.filename());
    progress.setActionText(action);
    Libraries::Materials::Files::AxFMaterialHandler file(axfFile, false, false);
    // The handler looks materials up by node name, hence the escaping. The field itself stays
    // unescaped, as logSummary and archive use it.
    file.selectMaterial(axf::escapeNodeName(materialName), false);
    const std::size_t count = measurements.size();
    for (std::size_t i = 0; i < count; ++i) {
        progress.log(L"adding measurement " + measurements[i]->getName());
        file.addMeasurement(*measurements[i]);
        // Progress counts finished measurements: with four of them the listener gets 0.25, 0.5,
        // 0.75 and 1.0. The casts keep this from being an integer division, and an empty list
        // never gets here, so count is not zero.
        if (KORVELT::utils::ProgressListener* listener = progress.getListener())
            listener->setProgress(static_cast<double>(i + 1) / static_cast<double>(count));
    }
    progress.setProgress(1.0);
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
    // As in the CxF step, version 1 has an additional wide string here, ahead of the material
    // name.
    if (version == 1) detail::skipWideString(unarchiver);
    unarchiver.read(materialName).read(axfFile);
    detail::readMeasurements(unarchiver, measurements);
}

}  // namespace Libraries::Devices::Postprocessing
