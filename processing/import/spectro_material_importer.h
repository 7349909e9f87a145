// The bases of the material sources that stand for one spectrophotometer measurement offered as
// one representation class, and of their importers: the importer base fills the device
// metadata, checks the caller's filter once more, records the measurements used and leaves the
// conversion (a BRDF fit, a car-paint encoding, a volumetric estimate) to a derived importer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "processing/brdf/svbrdf.h"
#include "processing/import/material_source.h"
#include "processing/import/svbrdf_importer.h"
#include "processing/utils/enumerations.h"

namespace ov {
struct SpectrumArray;
}

namespace KORVELT::import {

class ImporterSettings;

// The "Representation" setting read as a representation class: unset when absent or empty;
// std::bad_variant_access for a value that is no text.
axf::RepresentationClass representationClassOf(const ImporterSettings& settings);

// Every value of every sample finite, else std::runtime_error as utils::requireFinite, naming
// the sample (1-based, with its name) and the value.
void requireFiniteValues(const ov::measurement::Measurement& measurement);

class SpectroMaterialSource : public MaterialSource {
public:
    // Offers the class, and chooses it, as the "Representation" setting.
    SpectroMaterialSource(const std::wstring& name, std::shared_ptr<ov::measurement::Measurement> measurement,
                          const axf::RepresentationClass& representationClass);
    ~SpectroMaterialSource() override;

    // Whether the settings' representation is this source's class.
    bool acceptsSettings(const ImporterSettings& settings) const override;

    const axf::RepresentationClass& getRepresentationClass() const { return representationClass; }
    const std::shared_ptr<ov::measurement::Measurement>& getMeasurement() const { return measurement; }

protected:
    axf::RepresentationClass representationClass;
    std::shared_ptr<ov::measurement::Measurement> measurement;
};

class SpectroMaterialImporter : public SvbrdfImporter {
public:
    // settings is in practice an aliasing pointer into the material source, which it keeps
    // alive for the import. A measurement with a value that is not finite is refused here, as
    // requireFiniteValues says, so that no import of it begins.
    SpectroMaterialImporter(const std::wstring& name, std::shared_ptr<ImporterSettings> settings,
                            std::shared_ptr<ov::measurement::Measurement> measurement);
    ~SpectroMaterialImporter() override;

    std::optional<std::pair<std::int32_t, std::int32_t>> getSizeHint() const override;
    std::vector<std::shared_ptr<const ov::measurement::Measurement>> getUsedMeasurements() const override;
    // The instrument's model (as device type and as device model), serial number and SDK version.
    bool fillMetaData(axf::AxFDocEntry* rootEntry, MetaDataImportCallback& callback) override;
    // False without a message when the filter refuses the source kind; a std::runtime_error of
    // the conversion is logged with its text alone and answered with false.
    bool collectResources(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                          utils::ProgressListener* progress) override;

    void setSizeHint(std::pair<std::int32_t, std::int32_t> hint);
    void setUsedMeasurements(std::vector<std::shared_ptr<ov::measurement::Measurement>> measurements);

protected:
    // The derived importer's conversion of the measurement; filter and progress may be null.
    virtual bool convertMeasurement(MaterialSourceFilter* filter, utils::ProgressListener* progress) = 0;

    // "sRGB,E" unless "EncodeRGB" is false and the samples share their wavelengths, which then
    // make a "spectral" specification.
    brdf::SvbrdfColorSpecPtr colorSpecForEncoding() const;
    // The "spectral" specification over the wavelengths all spectral samples share; null when
    // no sample is spectral or their grids do not overlap.
    brdf::SvbrdfColorSpecPtr commonSpectralColorSpec() const;
    // The first pixel of every uniform spectral sample, on the first one's wavelengths.
    ov::SpectrumArray collectExampleSpectra() const;
    // The material's "ExampleReflectanceSpectra" ("Wavelengths" and "Data"); nothing for a null
    // node or without example spectra.
    void writeExampleSpectra(axf::AxFMaterialNode* material) const;

    std::shared_ptr<ImporterSettings> settings;
    std::shared_ptr<ov::measurement::Measurement> measurement;

private:
    std::optional<std::pair<std::int32_t, std::int32_t>> sizeHint;
    std::vector<std::shared_ptr<ov::measurement::Measurement>> usedMeasurements;
};

}  // namespace KORVELT::import
