// Reading a CxF2 file as measurements: every standard and every measurement of the document's
// colour quality control groups is one measurement, on an instrument identified from its
// device, with one spot geometry and one spectral sample per colour space.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "processing/measurementexchange/cxf2_document.h"
#include "processing/measurementexchange/cxf_adaptor.h"

namespace KORVELT::cxf {

// The adaptor around the file's document, or null when the file does not read as CxF2.
// Logs nothing: the read factory does.
std::unique_ptr<CxFReadAdaptor> readCxF2File(const std::wstring& path);

class CxF2ReadAdaptor : public CxFReadAdaptor {
public:
    explicit CxF2ReadAdaptor(std::unique_ptr<swatchml_v2::CxF> document);
    ~CxF2ReadAdaptor() override;

    CxFVersion getVersion() const override { return CxFVersion::CxF2; }
    std::uint64_t getNumMeasurements() override;
    std::wstring getMeasurementName(std::uint64_t index) override;
    // A new instrument, aperture, geometries and samples on every call.
    ov::not_null<std::shared_ptr<ov::measurement::AnyMeasurement>> getMeasurement(std::uint64_t index) override;

private:
    // Per group and per standard-and-measurement pair: its measurements, then its standard.
    // Built again on every call rather than kept, as the document is the one truth.
    std::vector<const swatchml_v2::ColorAndDevice*> entries() const;
    const swatchml_v2::ColorAndDevice& entry(std::uint64_t index) const;

    std::unique_ptr<swatchml_v2::CxF> document;
};

}  // namespace KORVELT::cxf
