/*
 * Opens a CxF file through the adaptor factory and wraps the resulting reader in a measurement
 * source, which shares ownership of it and forwards the count and each index to it.
 */
#include "processing/import/cxf_importer.h"

#include "libs/measurement/data/measurement.h"
#include "processing/measurementexchange/cxf_adaptor_factory.h"

namespace KORVELT::import {

CxFMeasurementSource::CxFMeasurementSource(std::shared_ptr<cxf::CxFReadAdaptor> reader_) : reader(std::move(reader_)) {}

CxFMeasurementSource::~CxFMeasurementSource() = default;

std::size_t CxFMeasurementSource::getMeasurementCount() { return reader->getNumMeasurements(); }

std::shared_ptr<ov::measurement::AnyMeasurement> CxFMeasurementSource::getMeasurement(std::size_t index) {
    return reader->getMeasurement(index).get();
}

std::shared_ptr<SpectroImporter::FileMeasurementSource> CxF_importer::createMeasurementSource(
    const std::wstring& path) {
    std::shared_ptr<cxf::CxFReadAdaptor> reader = cxf::createCxFReadAdaptor(path);
    // A null reader must stop here, since the source's methods dereference it without a check.
    if (!reader) return nullptr;
    return std::make_shared<CxFMeasurementSource>(std::move(reader));
}

}  // namespace KORVELT::import
