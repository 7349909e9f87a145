// Reading a CxF3 file as measurements: every Object of the document is one measurement, its
// colour values samples on the geometries that the colour spec index worked out when the file
// was opened, its gloss values gloss samples.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "processing/measurementexchange/color_spec_index.h"
#include "processing/measurementexchange/cxf3_document.h"
#include "processing/measurementexchange/cxf_adaptor.h"

namespace KORVELT::cxf {

// The adaptor around the file's document, or null when the file does not read as CxF3 or its
// colour specs cannot be indexed.
std::unique_ptr<CxFReadAdaptor> readCxF3File(const std::wstring& path);

class CxF3ReadAdaptor : public CxFReadAdaptor {
public:
    // Takes the document over and indexes its colour specs; the index's errors propagate.
    explicit CxF3ReadAdaptor(cc::CxF document);
    ~CxF3ReadAdaptor() override;

    CxFVersion getVersion() const override { return CxFVersion::CxF3; }
    std::uint64_t getNumMeasurements() override;
    // std::out_of_range "cxf has no objects" or "invalid measurement index".
    std::wstring getMeasurementName(std::uint64_t index) override;
    ov::not_null<std::shared_ptr<ov::measurement::AnyMeasurement>> getMeasurement(std::uint64_t index) override;

private:
    const cc::Object& getObject(std::uint64_t index) const;
    // A reflectance or transmittance sample on the geometry of the value's colour spec.
    ov::measurement::Measurement::SamplePointer createSample(const cc::inner_ColorValues& value) const;

    // Declared in this order so the index goes before the document it was built from.
    cc::CxF document;
    ColorSpecificationIndex colorSpecifications;
};

}  // namespace KORVELT::cxf
