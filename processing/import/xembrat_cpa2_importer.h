// The DodAzuze2 import of the Xembrat camera spectrophotometers: like the spectro CPA2 import
// it fits the BRDF with its colour table, and it also synthesises flake textures from the
// camera images into the flakes BTF. The material source adds the flake-texture settings; the
// multi-angle car-paint step builds the importer directly and sets its settings itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "processing/carpaint/carpaint_encoder.h"
#include "processing/import/spectro_cpa2_importer.h"

namespace KORVELT::import {

class XembratCPA2Importer : public SpectroCPA2Importer {
public:
    using MeasurementList = std::vector<std::shared_ptr<ov::measurement::Measurement>>;

    // Encodes the uniform samples of all measurements, combined into one measurement, and
    // synthesises the flakes from all of them; std::runtime_error "cannot combine samples of
    // empty measurement list" without measurements.
    XembratCPA2Importer(std::shared_ptr<ImporterSettings> settings, const std::wstring& materialName,
                        MeasurementList measurements);
    // Over a new settings object with no key set.
    XembratCPA2Importer(const std::wstring& materialName, MeasurementList measurements);
    ~XembratCPA2Importer() override;

    // The settings the import reads when it runs (not before): callers may still set keys.
    const std::shared_ptr<ImporterSettings>& getSettings() const { return settings; }

    // The spectro CPA2 metadata, and "ProcessingFlakes" true when "FlakeTextureSize" (512 when
    // absent) asks for flake textures.
    bool fillMetaData(axf::AxFDocEntry* rootEntry, MetaDataImportCallback& callback) override;
    // The conversion; the measurements given to the constructor become the ones used.
    bool collectResources(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                          utils::ProgressListener* progress) override;

protected:
    // The encoder parameters of the settings; the BRDF fit over the first half of the progress
    // and the flake synthesis over the second, or the fit over all of it and the flakes
    // cleared for a "FlakeTextureSize" below 1.
    bool convertMeasurement(MaterialSourceFilter* filter, utils::ProgressListener* progress) override;

private:
    MeasurementList measurements;
};

class XembratCPA2MaterialSource : public SpectroCPA2MaterialSource {
public:
    // The spectro CPA2 settings, then "FlakeTextureSize" (0, 256, 512, 768, 1024; 512),
    // "FlakeTextureAL" (5.0, 7.5, 12.5; 7.5) and "FlakeTextureThetaIComp" (1.0, 0.5, 0.25; 0.5).
    XembratCPA2MaterialSource(const std::wstring& materialName, std::shared_ptr<ov::measurement::Measurement> measurement);
    ~XembratCPA2MaterialSource() override;

    // A new importer over this source's settings (later changes included) and its measurement;
    // the filter is not consulted. std::bad_weak_ptr for a source no shared pointer owns.
    std::shared_ptr<MaterialImporter> createImporter(MaterialSourceFilter* filter) override;
};

// The encoder parameters of an import: the keys "ClearCoat" (absent: a coat), "IOR", "F0",
// "FlakeTextureSize", "FlakeTextureAL", "PatchSize", "FlakeTextureThetaIComp" (absent: 0.5),
// "EncodeRGB" and "DebugDir" over the encoder's defaults, and the flake angle counts they give.
// A key of another type, and a non-finite angle setting, counts as absent.
fitting::carpaint::v2::CarPaintEncoder::Parameters readCarPaintEncoderParameters(const ImporterSettings& settings);

}  // namespace KORVELT::import
