// Writing measurements as a CxF2 document: one colour quality control group per measurement
// holding one standard, one spectral colour space per sample with its geometry, filter and
// polarization, and the tags in the header's comments.
#pragma once

#include <memory>
#include <string>

#include "processing/measurementexchange/cxf2_document.h"
#include "processing/measurementexchange/cxf_adaptor.h"

namespace KORVELT::cxf {

class CxF2WriteAdaptor : public CxFWriteAdaptor {
public:
    // A new document whose header carries the current time, this adaptor as creator and a
    // default name.
    CxF2WriteAdaptor();
    ~CxF2WriteAdaptor() override;

    CxFVersion getVersion() const override { return CxFVersion::CxF2; }
    void setCreator(const std::wstring& creator) override;
    void setCreatorVersion(const std::wstring& version) override;
    void setName(const std::wstring& name) override;
    // One line "name: value" more in the comments.
    void addTag(const std::wstring& name, const std::wstring& value) override;
    void addMeasurement(const ov::measurement::Measurement& measurement) override;
    // Uniform spectral samples, except transmittance on a sphere.
    bool canWriteSample(const ov::measurement::Sample& sample) override;
    void writeFile(const std::wstring& path) override;

private:
    swatchml_v2::Header& header();

    std::unique_ptr<swatchml_v2::CxF> document;
};

}  // namespace KORVELT::cxf
