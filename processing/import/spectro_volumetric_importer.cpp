/*
 * Turns an integrating-sphere measurement of a translucent sample into a translucent material and
 * writes it to an AxF file. The source fills in the default settings and hands itself to its
 * importer as the settings object, so both work on the same values. convertMeasurement checks the
 * samples, builds the backings and the chip from those settings and runs the estimation into the
 * importer's material. importRepresentation only writes that material, so it has to come after a
 * successful conversion. Unusable input is answered with false, while broken spectra and settings
 * files leave as exceptions.
 */
#include "processing/import/spectro_volumetric_importer.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "axf/metadata_keys.h"
#include "libs/base/string_conversion.h"
#include "libs/color/spectrum.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "processing/brdf/cook_torrance_brdf_model.h"
#include "processing/import/importer_settings.h"
#include "processing/import/metadata_import_handler.h"
#include "processing/import/spectro_importer.h"
#include "processing/translucency/backing_definition.h"
#include "processing/translucency/estimation_settings.h"
#include "processing/translucency/measurement_input_source.h"
#include "processing/translucency/multi_thickness_chip_definition.h"
#include "processing/translucency/translucent_material.h"

namespace KORVELT::import {

namespace {

namespace m = ov::measurement;

constexpr int kTranslucentWriteError = 4;

using BackingModel = brdf::CookTorranceBrdfModelFSchlick<double, 1, 1>;

// A free function, so that the source's constructor can call it while its base is still being
// initialised.
axf::RepresentationClass volumetricClass() {
    axf::RepresentationClass representationClass;
    representationClass.assign(axf::ERepresentationClassBase::Volumetric);
    return representationClass;
}

// A perfectly diffuse backing of the sample's reflectance factor; null for a setting that holds
// no reflectance sample.
std::optional<BackingModel> backingModelOf(const ImporterSettings& settings, const std::string& key) {
    // The cast gives null both for an empty setting and for an object of another kind, so the two
    // look the same to the caller.
    const auto sample = std::dynamic_pointer_cast<const m::ReflectanceSample>(settings.getSampleObject(key));
    if (!sample) return std::nullopt;
    const std::optional<Eigen::VectorXf> wavelengths = sample->getWavelengths();
    // A reflectance sample without wavelengths throws instead of giving nullopt: a backing was
    // chosen, but it cannot be used as a spectrum.
    if (!wavelengths || wavelengths->size() == 0) throw std::runtime_error("expected spectral reflectance sample");
    const Eigen::RowVectorXf values = sample->getValueAsReflectanceFactor(0, 0);
    if (values.size() != wavelengths->size()) throw std::runtime_error("expected spectral reflectance sample");
    BackingModel model;
    model.diffuseSpectrum = ov::Spectrum(*wavelengths, values.transpose());
    // Zeros over the same wavelengths switch the specular lobe off and leave only the diffuse
    // term.
    model.specularSpectrum = ov::Spectrum(*wavelengths, Eigen::VectorXf::Zero(wavelengths->size()));
    return model;
}

// The file of the three option groups, bound to the records.
void readSettingsFile(const std::wstring& folder, translucency::InputOptions& input,
                      translucency::ApertureOptions& aperture, translucency::EstimationSettings& settings) {
    const std::filesystem::path path = std::filesystem::path(ov::to_utf8(folder)) / kTranslucencySettingsFileName;
    std::error_code error;
    // A folder of that name opens as a stream here, but holds no settings.
    std::ifstream file;
    // With the error code a missing path answers false instead of throwing, so each way of failing
    // ends in the one message below.
    if (std::filesystem::is_regular_file(path, error)) file.open(path, std::ios::binary);
    if (!file.is_open()) throw std::runtime_error("Cannot open settings file " + path.string());
    translucency::readSettingsFile(file, input, aperture, settings);
}

}  // namespace

// A list {0.5, 1, 2} makes three pieces of those thicknesses. A wide string with six samples makes
// three pieces of 1.0, whose real thicknesses the expression supplies later.
std::optional<VolumetricChip> volumetricChip(const ImporterSettings& settings, std::uint64_t sampleCount) {
    VolumetricChip made;
    std::vector<float> thicknesses{1.0f};
    utils::SettingValue thickness;
    if (settings.lookup(ImporterSettings::translucentThicknessKey(), thickness)) {
        if (const float* one = std::get_if<float>(&thickness)) {
            thicknesses = {*one};
        } else if (const auto* list = std::get_if<std::vector<float>>(&thickness)) {
            thicknesses = *list;
        } else if (const auto* expression = std::get_if<std::wstring>(&thickness)) {
            // An empty string leaves the expression empty, so the chip below falls back to the
            // single default piece of 1.0.
            made.thicknessExpression = *expression;
        } else {
            return std::nullopt;
        }
    }
    made.chip = std::make_shared<translucency::MultiThicknessChipDefinition>(50.0);
    made.chip->setWidth(100.0);
    if (!made.thicknessExpression.empty()) {
        // Two samples make one piece. convertMeasurement has already refused odd counts, so the
        // division loses nothing there.
        for (std::uint64_t i = 0; i < sampleCount / 2; ++i) made.chip->addPiece(1.0, 100.0);
    } else {
        for (const float value : thicknesses) made.chip->addPiece(value, 100.0);
    }
    return made;
}

SpectroVolumetricMaterialSource::SpectroVolumetricMaterialSource(const std::wstring& name,
                                                                 std::shared_ptr<m::Measurement> measurement_)
    : SpectroMaterialSource(name, std::move(measurement_), volumetricClass()) {
    const std::string ior = ImporterSettings::iorKey();
    choicesRef(ior) = {1.4f, 1.5f};
    setValue(ior, 1.5f);
    // The key exists but holds no sample yet. convertMeasurement answers false until a white
    // reflectance sample is set.
    setObject(ImporterSettings::whiteBackingKey(), nullptr);
    setValue(ImporterSettings::translucentThicknessKey(), 1.0f);
    // Tests the inherited member, because the parameter has been moved from by now. The black
    // backing is offered only where the measurement is a pair over two backings.
    if (measurement && isSphereBackingPair(*measurement)) setObject(ImporterSettings::blackBackingKey(), nullptr);
    setValue(ImporterSettings::configDirKey(), std::wstring());
}

SpectroVolumetricMaterialSource::~SpectroVolumetricMaterialSource() = default;

std::shared_ptr<MaterialImporter> SpectroVolumetricMaterialSource::createImporter(MaterialSourceFilter*) {
    const std::shared_ptr<SpectroVolumetricMaterialSource> self = shared_from_this();
    // The aliasing pointer shares ownership of the whole source but points at its settings part,
    // so the source lives as long as the importer holds its settings.
    return std::make_shared<SpectroVolumetricImporter>(
        getName(), std::shared_ptr<ImporterSettings>(self, static_cast<ImporterSettings*>(this)), measurement);
}

// The material exists from construction on, so getMaterial never gives null, but it carries no
// estimate before convertMeasurement has run.
SpectroVolumetricImporter::SpectroVolumetricImporter(const std::wstring& name, std::shared_ptr<ImporterSettings> settings_,
                                                     std::shared_ptr<m::Measurement> measurement_)
    : SpectroMaterialImporter(name, std::move(settings_), std::move(measurement_)),
      material(std::make_shared<translucency::TranslucentMaterial>()) {}

SpectroVolumetricImporter::~SpectroVolumetricImporter() = default;

bool SpectroVolumetricImporter::convertMeasurement(MaterialSourceFilter*, utils::ProgressListener* progress) {
    const std::uint64_t sampleCount = measurement->getNumSamples();
    if (sampleCount == 0 || sampleCount % 2 != 0) return false;
    // Casting the address gives null for another instrument, where a reference cast would throw.
    if (dynamic_cast<const m::SphereDeviceDescription*>(&measurement->getInstrument()) == nullptr) return false;

    std::size_t reflectance = 0, transmittance = 0;
    for (const m::Sample& sample : *measurement) {
        if (dynamic_cast<const m::ReflectanceSample*>(&sample)) ++reflectance;
        if (dynamic_cast<const m::TransmittanceSample*>(&sample)) ++transmittance;
    }
    const std::optional<BackingModel> white = backingModelOf(*settings, ImporterSettings::whiteBackingKey());
    if (!white) return false;
    // White stands in for black unless the measurement is exactly two reflectance samples without
    // transmittance. One reflectance and one transmittance sample therefore need no black backing.
    std::optional<BackingModel> black = white;
    if (reflectance == 2 && transmittance == 0) {
        black = backingModelOf(*settings, ImporterSettings::blackBackingKey());
        if (!black) return false;
    }
    auto backing = std::make_shared<translucency::BlackAndWhiteBackingDefinition>();
    backing->setWhite(*white);
    backing->setBlack(*black);

    material->ior = settings->getFloat(ImporterSettings::iorKey()).value_or(1.5f);

    translucency::EstimationSettings estimation;
    translucency::InputOptions input;
    translucency::ApertureOptions aperture;
    const std::optional<std::wstring> configDir = settings->get(ImporterSettings::configDirKey());
    if (configDir && !configDir->empty()) {
        readSettingsFile(*configDir, input, aperture, estimation);
        // A negative width leaves the size hint alone. A width of 256 asks for 512 x 512.
        if (estimation.previewImageWidth >= 0)
            setSizeHint({2 * estimation.previewImageWidth, 2 * estimation.previewImageWidth});
    }
    // Comes after the settings file has been read, so that the metric sees the file's values.
    estimation.createMetric();

    // The thickness comes from the import's setting alone, never from the settings file.
    const std::optional<VolumetricChip> chip = volumetricChip(*settings, sampleCount);
    if (!chip) return false;
    // Has to follow readSettingsFile, since it overwrites an expression from the file, with an
    // empty one when the thicknesses are plain numbers.
    aperture.autoThickness = chip->thicknessExpression;

    const auto initializer = estimation.createInitializer();
    const auto optimizer = estimation.createOptimizer();
    // Takes the apertures and input options at construction, so both must be complete by here.
    translucency::MeasurementInputSource source(aperture, input);
    source.setMeasurements({measurement});
    source.setBacking(backing);
    source.run(0, chip->chip, initializer, optimizer, *material, progress);
    return true;
}

bool SpectroVolumetricImporter::fillMetaData(axf::AxFDocEntry* rootEntry, MetaDataImportCallback& callback) {
    // The base writes its entries first, and its failure ends the call before the material class
    // is set.
    if (!SpectroMaterialImporter::fillMetaData(rootEntry, callback)) return false;
    MetaDataKey key;
    key.assign(Libraries::Materials::MetaData::EMetaDataKeyBase::ProcessingMaterialClass);
    RepresentationType translucent;
    translucent.assign(ERepresentationTypeBase::Translucent);
    return callback.setStringForKey(key, translucent.wstring());
}

bool SpectroVolumetricImporter::importRepresentation(axf::AxFMaterialNode* node, MaterialSourceFilter*,
                                                     utils::ProgressListener*) {
    try {
        std::int32_t index = -1;
        material->writeToAxF(node, index, 0, false);
        return true;
    } catch (const std::exception& e) {
        // what() is read as UTF-8 for the wide log. Exceptions not derived from std::exception
        // still reach the caller.
        log(kTranslucentWriteError, L"Import of translucent representation into AxF failed: " + ov::from_utf8(e.what()));
        return false;
    }
}

}  // namespace KORVELT::import
