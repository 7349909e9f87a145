// Writing measurements as a CxF3 document: one Object of type "Measurement" per measurement,
// one colour value per colour sample referring to a shared colour spec, one Gloss per gloss
// sample, and the document's creator, version, description and tags in its file information.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "processing/measurementexchange/cxf3_document.h"
#include "processing/measurementexchange/cxf_adaptor.h"

namespace KORVELT::cxf {

class CxF3WriteAdaptor : public CxFWriteAdaptor {
public:
    // A new document whose file information names this adaptor and the current time.
    CxF3WriteAdaptor();
    ~CxF3WriteAdaptor() override;

    CxFVersion getVersion() const override { return CxFVersion::CxF3; }
    void setCreator(const std::wstring& creator) override;
    // The value of the first tag "ApplicationVersion", added when there is none.
    void setCreatorVersion(const std::wstring& version) override;
    void setName(const std::wstring& name) override;
    // Always appends, also for a name already present.
    void addTag(const std::wstring& name, const std::wstring& value) override;
    void addMeasurement(const ov::measurement::Measurement& measurement) override;
    bool canWriteSample(const ov::measurement::Sample& sample) override;
    void writeFile(const std::wstring& path) override;

private:
    std::unique_ptr<cc::CxF> document;
    cc::FileInformation& fileInformation;
    // Object identifiers "m1", "m2", ... within this adaptor.
    std::uint64_t objectCounter = 0;
};

}  // namespace KORVELT::cxf
