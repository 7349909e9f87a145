// CxF files of Xembrat measurements written by another application, with the camera images
// saved beside them as "<CxF stem><one character><geometry>.exr": the images and the CxF
// samples read as one measurement of the camera model of the image size.
#pragma once

#include <memory>
#include <string>

#include "processing/import/spectro_importer.h"

namespace KORVELT::import {

class CxFAndExrDirectoryImporter : public SpectroImporter {
public:
    std::wstring getName() const override { return L"CxF+EXR"; }
    std::wstring getDefaultExtension() const override { return L"cxf"; }

protected:
    // Null, without a message of its own, when the file or its images cannot be read.
    std::shared_ptr<FileMeasurementSource> createMeasurementSource(const std::wstring& path) override;
    std::shared_ptr<MaterialSource> createMaterialSource(const axf::RepresentationClass& representationClass,
                                                         const std::wstring& materialName,
                                                         const std::shared_ptr<ov::measurement::Measurement>& measurement) override;
};

// The image samples of the images beside the file (its folder made absolute against the working
// folder), then clones of the samples of the file's first measurement that converts, in a
// measurement of that measurement's name and of the image size's instrument.
// std::runtime_error "No measurement in CxF file" (also for a file that is no CxF),
// "Cannot find any EXR files for the CXF file", or the image reader's errors.
std::shared_ptr<ov::measurement::Measurement> readCxFAndExrMeasurement(const std::wstring& path);

}  // namespace KORVELT::import
