// The CxF files with camera images beside them.
#include "processing/import/cxf_exr_directory_importer.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample.h"
#include "processing/import/folder_paths.h"
#include "processing/import/xemapp_directory_importer.h"
#include "processing/measurementexchange/cxf_adaptor_factory.h"

namespace KORVELT::import {

namespace {

namespace fs = std::filesystem;
namespace m = ov::measurement;

// The first entry of the file that is a measurement; entries that did not convert are passed.
std::shared_ptr<m::Measurement> firstMeasurement(const std::wstring& path) {
    const std::unique_ptr<cxf::CxFReadAdaptor> adaptor = cxf::createCxFReadAdaptor(path);
    if (adaptor) {
        const std::uint64_t count = adaptor->getNumMeasurements();
        for (std::uint64_t i = 0; i < count; ++i)
            if (auto measurement = std::dynamic_pointer_cast<m::Measurement>(adaptor->getMeasurement(i).get()))
                return measurement;
    }
    throw std::runtime_error("No measurement in CxF file");
}

}  // namespace

std::shared_ptr<SpectroImporter::FileMeasurementSource> CxFAndExrDirectoryImporter::createMeasurementSource(
    const std::wstring& path) {
    return oneMeasurementSourceOrNull([&] { return readCxFAndExrMeasurement(path); });
}

std::shared_ptr<MaterialSource> CxFAndExrDirectoryImporter::createMaterialSource(
    const axf::RepresentationClass& representationClass, const std::wstring& materialName,
    const std::shared_ptr<m::Measurement>& measurement) {
    return createDirectoryMaterialSource(representationClass, materialName, measurement);
}

std::shared_ptr<m::Measurement> readCxFAndExrMeasurement(const std::wstring& path) {
    const std::shared_ptr<m::Measurement> cxfMeasurement = firstMeasurement(path);
    const fs::path file = nativePath(path);
    const std::shared_ptr<m::Measurement> images =
        readImageMeasurement(cxfMeasurement->getName(), widePath(fs::absolute(file).parent_path()), widePath(file.stem()));
    if (!images) throw std::runtime_error("Cannot find any EXR files for the CXF file");
    for (const m::Sample& sample : *cxfMeasurement) images->addSample(sample.clone());
    return images;
}

}  // namespace KORVELT::import
