// The spectro DodAzuze2 source and importer.
#include "processing/import/spectro_cpa2_importer.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>

#include "axf/resource/color_spec.h"
#include "axf/resource/sample_resource.h"
#include "libs/base/string_conversion.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample.h"
#include "processing/carpaint/carpaint_encoder.h"
#include "processing/import/importer_settings.h"
#include "processing/import/metadata_import_handler.h"
#include "processing/import/spectro_importer.h"
#include "processing/utils/progress.h"

namespace KORVELT::import {

namespace {

namespace cp = fitting::carpaint::v2;
using Key = Libraries::Materials::MetaData::EMetaDataKeyBase;

constexpr int kRepresentationError = 4;

axf::RepresentationClass dodAzuze2() {
    axf::RepresentationClass c;
    c.assign(axf::ERepresentationClassBase::DodAzuze2);
    return c;
}

// Builds the encoder's table of colour specifications, keyed by channel count. emplace keeps an
// existing entry, so the first sample with a given count wins.
std::map<std::uint64_t, cp::CarPaintEncoder::ColorSpecPtr> sampleColorSpecs(const ov::measurement::Measurement& measurement) {
    std::map<std::uint64_t, cp::CarPaintEncoder::ColorSpecPtr> specs;
    for (const ov::measurement::Sample& sample : measurement) {
        cp::CarPaintEncoder::ColorSpecPtr spec = axf::resource::colorSpecFromVariant(sample.getColorSpecification());
        // std::move is just a cast here; the pointer is moved from inside emplace, after the
        // channel count has been read.
        if (spec) specs.emplace(spec->getNumChannels(), std::move(spec));
    }
    // Added last so that it fills the three-channel slot only when no sample supplied one. The
    // table therefore always has an entry for 3.
    specs.emplace(3, axf::resource::ColorSpec::sRgbE());
    return specs;
}

}  // namespace

SpectroCPA2MaterialSource::SpectroCPA2MaterialSource(const std::wstring& name,
                                                     std::shared_ptr<ov::measurement::Measurement> measurement_)
    : SpectroMaterialSource(name, std::move(measurement_), dodAzuze2()) {
    // Reads the member because the parameter was moved into the base. Without spectral samples the
    // setting stays unset, which acceptsSettings treats as acceptable.
    if (hasSpectralSample(*measurement)) setValue(ImporterSettings::encodeRgbKey(), true);
    std::vector<utils::SettingValue>& coat = choicesRef(ImporterSettings::clearCoatKey());
    coat.emplace_back(false);
    coat.emplace_back(true);
    // The coat is on by default, matching the fallback the fit uses when the setting is absent.
    setValue(ImporterSettings::clearCoatKey(), true);
    std::vector<utils::SettingValue>& ior = choicesRef(ImporterSettings::iorKey());
    ior.emplace_back(1.4f);
    ior.emplace_back(1.5f);
    setValue(ImporterSettings::iorKey(), 1.5f);
}

SpectroCPA2MaterialSource::~SpectroCPA2MaterialSource() = default;

bool SpectroCPA2MaterialSource::acceptsSettings(const ImporterSettings& settings) const {
    if (!SpectroMaterialSource::acceptsSettings(settings)) return false;
    const std::optional<bool> encodeRgb = settings.getBool(ImporterSettings::encodeRgbKey());
    // Only an explicit false can be refused here, and then only when the measurement has no
    // spectral sample.
    return !encodeRgb || *encodeRgb || hasSpectralSample(*measurement);
}

std::shared_ptr<MaterialImporter> SpectroCPA2MaterialSource::createImporter(MaterialSourceFilter* filter) {
    // A source the filter turns down yields null, so callers must test the result.
    if (!filterAcceptsSource(representationClass, *measurement, filter)) return nullptr;
    return std::make_shared<SpectroCPA2Importer>(getName(), sharedSettings(), measurement);
}

// The returned pointer shares ownership of the whole source while pointing at its settings base,
// so the importer keeps the source alive. The source must already be owned by a shared pointer,
// otherwise shared_from_this throws std::bad_weak_ptr.
std::shared_ptr<ImporterSettings> SpectroCPA2MaterialSource::sharedSettings() {
    return std::shared_ptr<ImporterSettings>(shared_from_this(), static_cast<ImporterSettings*>(this));
}

SpectroCPA2Importer::SpectroCPA2Importer(const std::wstring& name, std::shared_ptr<ImporterSettings> settings_,
                                         std::shared_ptr<ov::measurement::Measurement> measurement_)
    : SpectroMaterialImporter(name, std::move(settings_), std::move(measurement_)),
      encoder(std::make_shared<Encoder>(sampleColorSpecs(*measurement), std::wstring())) {}

SpectroCPA2Importer::~SpectroCPA2Importer() = default;

// Starts from the encoder's default parameters and replaces those the settings name. With the coat
// on or unset, an absent index keeps the default; with the coat off the index is 1.0, even if the
// settings say 1.4. The fitted result stays in the encoder for the representation step. Exceptions
// from the fit pass through to the caller.
bool SpectroCPA2Importer::convertMeasurement(MaterialSourceFilter* /*filter*/, utils::ProgressListener* progress) {
    Encoder::Parameters parameters;
    if (const std::optional<float> f0 = settings->getFloat(ImporterSettings::f0Key())) parameters.f0 = *f0;
    if (settings->getBool(ImporterSettings::clearCoatKey()).value_or(true))
        parameters.ior = settings->getFloat(ImporterSettings::iorKey()).value_or(parameters.ior);
    else
        parameters.ior = 1.0f;
    const Encoder::ColorSpecPtr colorSpec = colorSpecForEncoding();
    cp::fitBrdfWithColorTable(*measurement, *encoder, colorSpec, cp::effectiveParameters(parameters),
                              utils::Progress(progress));
    return true;
}

bool SpectroCPA2Importer::importRepresentation(axf::AxFMaterialNode* material, MaterialSourceFilter* /*filter*/,
                                               utils::ProgressListener* progress) {
    // Runtime errors from either step are logged and become false; other exception types pass
    // through. A null result from the encoder also gives false, but without a log line here.
    // Example spectra written before a failure are not removed again.
    try {
        writeExampleSpectra(material);
        return encoder->writeRepresentation(material, std::string(), progress) != nullptr;
    } catch (const std::runtime_error& e) {
        log(kRepresentationError, L"Import of representation into AxF failed: " + ov::from_utf8(e.what()));
        return false;
    }
}

bool SpectroCPA2Importer::fillMetaData(axf::AxFDocEntry* rootEntry, MetaDataImportCallback& callback) {
    // The base's entries come first, and each later step returns false at once if its key has no
    // place, leaving earlier values set.
    if (!SpectroMaterialImporter::fillMetaData(rootEntry, callback)) return false;
    // Unlike the fit, the metadata read an absent "ClearCoat" as no coat.
    const bool clearCoat = settings->getBool(ImporterSettings::clearCoatKey()).value_or(false);
    RepresentationType carpaint;
    carpaint.assign(ERepresentationTypeBase::Carpaint);
    if (!callback.setStringForKey(metaDataKey(Key::ProcessingMaterialClass), carpaint.wstring())) return false;
    if (!callback.setStringForKey(metaDataKey(Key::ProcessingClearCoat), clearCoat ? L"Smooth" : L"None")) return false;
    // Set just for a coated material; otherwise the key is left as it was.
    if (clearCoat && !callback.setBoolForKey(metaDataKey(Key::ProcessingClearCoatRefraction), true)) return false;
    if (!callback.setStringForKey(metaDataKey(Key::ProcessingCPAFormat), L"Format2")) return false;
    // Flakes are recorded as false whatever the settings say, and the outcome of this last setter
    // is the result of the method.
    return callback.setBoolForKey(metaDataKey(Key::ProcessingFlakes), false);
}

}  // namespace KORVELT::import
