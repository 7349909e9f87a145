// The front end of CxF files: the measurements of a CxF2 or CxF3 file, read through the
// version-independent read adaptor, become materials through the spectro importer.
#pragma once

#include <memory>

#include "processing/import/spectro_importer.h"

namespace KORVELT::cxf {
class CxFReadAdaptor;
}  // namespace KORVELT::cxf

namespace KORVELT::import {

// The measurements of one CxF file, as the adaptor hands them out.
class CxFMeasurementSource : public SpectroImporter::FileMeasurementSource {
public:
    explicit CxFMeasurementSource(std::shared_ptr<cxf::CxFReadAdaptor> reader);
    ~CxFMeasurementSource() override;

    std::size_t getMeasurementCount() override;
    // An index not below the count throws the adaptor's std::out_of_range
    // "invalid measurement index".
    std::shared_ptr<ov::measurement::AnyMeasurement> getMeasurement(std::size_t index) override;

    const cxf::CxFReadAdaptor& getReader() const { return *reader; }

private:
    std::shared_ptr<cxf::CxFReadAdaptor> reader;
};

class CxF_importer : public SpectroImporter {
public:
    std::wstring getName() const override { return L"CxF"; }
    std::wstring getDefaultExtension() const override { return L"cxf"; }

    // Null, after the adaptor factory's warning, when the file is neither CxF2 nor CxF3.
    std::shared_ptr<FileMeasurementSource> createMeasurementSource(const std::wstring& path) override;
};

}  // namespace KORVELT::import
