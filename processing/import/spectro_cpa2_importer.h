// A multi-angle spectrophotometer measurement of a car paint imported as a DodAzuze2
// representation: the material source the spectro importer offers for that class, and its
// importer, which prepares the second-generation car-paint encoder with the colour specs of the
// measurement, fits the BRDF with its colour table under the clear-coat settings, writes the
// example spectra and the representation, and records the car-paint metadata.
#pragma once

#include <memory>
#include <string>

#include "processing/import/spectro_material_importer.h"

namespace KORVELT::fitting::carpaint::v2 {
class CarPaintEncoder;
}

namespace KORVELT::import {

class SpectroCPA2MaterialSource : public SpectroMaterialSource,
                                  public std::enable_shared_from_this<SpectroCPA2MaterialSource> {
public:
    // "EncodeRGB" true when a sample is spectral; "ClearCoat" offers false and true and is true;
    // "IOR" offers 1.4 and 1.5 and is 1.5.
    SpectroCPA2MaterialSource(const std::wstring& name, std::shared_ptr<ov::measurement::Measurement> measurement);
    ~SpectroCPA2MaterialSource() override;

    // The settings name "DodAzuze2", and encoding spectra ("EncodeRGB" false) needs spectral samples.
    bool acceptsSettings(const ImporterSettings& settings) const override;
    // Null when the filter refuses the source kind; std::bad_weak_ptr for a source that no
    // shared pointer owns. The importer reads this source's settings and keeps it alive.
    std::shared_ptr<MaterialImporter> createImporter(MaterialSourceFilter* filter) override;

protected:
    // This source's settings part, sharing ownership of the source.
    std::shared_ptr<ImporterSettings> sharedSettings();
};

class SpectroCPA2Importer : public SpectroMaterialImporter {
public:
    using Encoder = fitting::carpaint::v2::CarPaintEncoder;

    // The encoder gets the first colour spec of each channel count among the samples, and
    // "sRGB,E" for three channels when no sample has one.
    SpectroCPA2Importer(const std::wstring& name, std::shared_ptr<ImporterSettings> settings,
                        std::shared_ptr<ov::measurement::Measurement> measurement);
    ~SpectroCPA2Importer() override;

    // The device metadata, then the material class "Carpaint", "ProcessingClearCoat" ("Smooth"
    // with "ClearCoat" true, else "None"), "ProcessingClearCoatRefraction" with a coat,
    // "ProcessingCPAFormat" "Format2" and "ProcessingFlakes" false. False at the first key the
    // definitions do not have.
    bool fillMetaData(axf::AxFDocEntry* rootEntry, MetaDataImportCallback& callback) override;
    // The example spectra and the encoded representation; a std::runtime_error is logged as
    // "Import of representation into AxF failed: <text>" and answered with false.
    bool importRepresentation(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                              utils::ProgressListener* progress) override;

    const std::shared_ptr<Encoder>& getEncoder() const { return encoder; }

protected:
    // Fits the BRDF with its colour table: "F0", and "IOR" under a clear coat ("ClearCoat"
    // absent counts as a coat here), 1.0 without one; the colour spec of the encoding.
    bool convertMeasurement(MaterialSourceFilter* filter, utils::ProgressListener* progress) override;

private:
    std::shared_ptr<Encoder> encoder;
};

}  // namespace KORVELT::import
