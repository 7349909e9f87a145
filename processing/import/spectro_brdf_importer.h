// Measurements fitted as a (spatially varying) GGX BRDF, offered as "SVBRDF" materials: the
// source with the settings of a BRDF import, and the importer that fits the measurement through
// the fitting driver and, for spectral image measurements, turns the fitted colour maps into
// spectra.
#pragma once

#include <memory>
#include <string>

#include "processing/import/spectro_material_importer.h"

namespace KORVELT::fitting {
struct MeasurementFittingOptions;
}

namespace KORVELT::import {

class SpectroBRDFMaterialSource : public SpectroMaterialSource,
                                  public std::enable_shared_from_this<SpectroBRDFMaterialSource> {
public:
    SpectroBRDFMaterialSource(const std::wstring& name, std::shared_ptr<ov::measurement::Measurement> measurement);
    ~SpectroBRDFMaterialSource() override;

    // The representation, and "EncodeRGB" false only for a measurement with spectral samples.
    bool acceptsSettings(const ImporterSettings& settings) const override;
    // Needs the source to be owned by a shared pointer (std::bad_weak_ptr otherwise).
    std::shared_ptr<MaterialImporter> createImporter(MaterialSourceFilter* filter) override;
};

class SpectroBRDFImporter : public SpectroMaterialImporter {
public:
    SpectroBRDFImporter(const std::wstring& name, std::shared_ptr<ImporterSettings> settings,
                        std::shared_ptr<ov::measurement::Measurement> measurement);
    ~SpectroBRDFImporter() override;

    // False at the first of the four processing keys that the definitions lack.
    bool fillMetaData(axf::AxFDocEntry* rootEntry, MetaDataImportCallback& callback) override;
    // The example spectra, then the fitted SVBRDF.
    bool importRepresentation(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                              utils::ProgressListener* progress) override;

    const brdf::svbrdf& getSvbrdf() const { return svbrdf; }

protected:
    bool convertMeasurement(MaterialSourceFilter* filter, utils::ProgressListener* progress) override;

private:
    std::wstring name;
};

// The fitting driver's options for the import's settings over that measurement.
fitting::MeasurementFittingOptions spectroBrdfFittingOptions(const ImporterSettings& settings,
                                                             const ov::measurement::Measurement& measurement);

}  // namespace KORVELT::import
