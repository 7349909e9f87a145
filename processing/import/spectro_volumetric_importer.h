// Sphere measurements of translucent chips over white and black backings, offered as
// "Volumetric" materials: the source with the settings of a translucency import, and the
// importer that runs the estimation and writes the translucent material.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "processing/import/spectro_material_importer.h"

namespace KORVELT::translucency {
class MultiThicknessChipDefinition;
class TranslucentMaterial;
}

namespace KORVELT::import {

class SpectroVolumetricMaterialSource : public SpectroMaterialSource,
                                        public std::enable_shared_from_this<SpectroVolumetricMaterialSource> {
public:
    SpectroVolumetricMaterialSource(const std::wstring& name, std::shared_ptr<ov::measurement::Measurement> measurement);
    ~SpectroVolumetricMaterialSource() override;

    // Needs the source to be owned by a shared pointer (std::bad_weak_ptr otherwise).
    std::shared_ptr<MaterialImporter> createImporter(MaterialSourceFilter* filter) override;
};

class SpectroVolumetricImporter : public SpectroMaterialImporter {
public:
    SpectroVolumetricImporter(const std::wstring& name, std::shared_ptr<ImporterSettings> settings,
                              std::shared_ptr<ov::measurement::Measurement> measurement);
    ~SpectroVolumetricImporter() override;

    // The estimation's preview takes most of the import.
    double previewProgressFraction() const override { return 0.95; }
    bool fillMetaData(axf::AxFDocEntry* rootEntry, MetaDataImportCallback& callback) override;
    // std::exception of the writing is logged and answered with false.
    bool importRepresentation(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                              utils::ProgressListener* progress) override;

    const std::shared_ptr<translucency::TranslucentMaterial>& getMaterial() const { return material; }

protected:
    // False without a message for a measurement, an instrument, a backing or a thickness
    // setting it cannot use; std::runtime_error for an unreadable settings file or a failing
    // estimation; the options parser's own errors for a bad settings file.
    bool convertMeasurement(MaterialSourceFilter* filter, utils::ProgressListener* progress) override;

private:
    std::shared_ptr<translucency::TranslucentMaterial> material;
};

// The chip of an import from its "TranslucentThickness": one piece per thickness (1.0 when the
// setting is absent), or for a wide string one piece of thickness 1.0 per pair of samples with
// the string as the expression that takes the thicknesses from the measurement's names. No chip
// for a setting of another type.
struct VolumetricChip {
    std::shared_ptr<translucency::MultiThicknessChipDefinition> chip;
    std::wstring thicknessExpression;
};
std::optional<VolumetricChip> volumetricChip(const ImporterSettings& settings, std::uint64_t sampleCount);

// The settings file that a source's "ConfigDir" may hold.
inline constexpr const char* kTranslucencySettingsFileName = "translucency.sphere.settings";

}  // namespace KORVELT::import
