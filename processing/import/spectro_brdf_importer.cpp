/*
 * Fits a reflectance measurement as an SVBRDF material. The source sets up the default settings
 * and passes itself to the importer as its settings store, so later changes to the source are seen
 * by the importer. The conversion derives the fitting options from those settings, fits into the
 * shared record and, for some spectral measurements, replaces the fitted colour maps with spectra.
 * The metadata step reads the same settings, and the representation step writes the fitted record,
 * so the conversion has to run before it.
 */
#include "processing/import/spectro_brdf_importer.h"

#include <array>
#include <optional>
#include <stdexcept>

#include "axf/metadata_keys.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "libs/base/string_conversion.h"
#include "libs/color/color_transform.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "processing/fitting/measurement/fit_measurement.h"
#include "processing/fitting/utils/measurement_spectra.h"
#include "processing/fitting/utils/spectralizer.h"
#include "processing/import/importer_settings.h"
#include "processing/import/metadata_import_handler.h"
#include "processing/import/spectro_importer.h"
#include "processing/utils/progress.h"

namespace KORVELT::import {

namespace {

namespace m = ov::measurement;

constexpr int kBrdfInfo = 2, kBrdfError = 4;

axf::RepresentationClass svbrdfClass() {
    axf::RepresentationClass representationClass;
    representationClass.assign(axf::ERepresentationClassBase::SVBRDF);
    return representationClass;
}

MetaDataKey keyOf(Libraries::Materials::MetaData::EMetaDataKeyBase::value_type value) {
    MetaDataKey key;
    key.assign(value);
    return key;
}

// Every colour map of the record from "sRGB,E" to spectra through XYZ, and the record's target
// with them; nothing when the measurement's spectra share no wavelengths.
void spectralizeColorMaps(brdf::svbrdf& record, const m::Measurement& measurement) {
    const std::optional<ov::SpectrumArray> spectra = fitting::utils::resampleMeasurementSpectra(measurement);
    // Leaves the record in "sRGB,E" with its target unchanged; the conversion still reports
    // success.
    if (!spectra || spectra->wavelengths.size() == 0) return;
    const fitting::utils::RankCompletingSpectralizer spectralizer(*spectra);
    const auto toXyz = axf::resource::ColorSpec::sRgbE()->getTransformTo(*axf::resource::ColorSpec::xyzE(), 1, 1);
    if (!toXyz) throw std::runtime_error("encountered invalid color space");
    const std::size_t bands = static_cast<std::size_t>(spectra->wavelengths.size());
    for (const brdf::SvbrdfResourcePtr& resource : record.parameterResources) {
        // Resources that are not colour maps, or that hold no texture, keep their data. For the
        // others, the first texture of the first piece is converted.
        if (!resource || resource->type != axf::EResourceTypeBase::Color || resource->pieces.empty() ||
            !resource->pieces.front() || resource->pieces.front()->empty())
            continue;
        axf::resource::Texture& image = resource->pieces.front()->front();
        const std::uint64_t channels = image.getChannels();
        // The loop below steps three floats per pixel, so any other channel count would misread
        // the data. Throwing here leaves the maps handled earlier already converted.
        if (channels != 3) throw std::runtime_error("expected trichromatic colour map for spectralization");
        // Same pixel grid, but with one channel per wavelength. With 31 bands, pixel 2 is read
        // from float 6 of the old image and written from float 62 of the new one.
        axf::resource::Texture spectral(image.getWidth(), image.getHeight(), 1, bands);
        const std::uint64_t pixels = image.getWidth() * image.getHeight();
        for (std::uint64_t p = 0; p < pixels; ++p) {
            std::array<float, 3> xyz{};
            // The stride equals the channel count, so the range covers exactly one pixel.
            toXyz->apply(ov::StridedRange<const float*>{image.data() + 3 * p, 3, image.data() + 3 * p + 3},
                         ov::StridedOpenRange<float*>{xyz.data(), 3});
            const std::vector<float> values = spectralizer.spectralize(xyz);
            // Relies on the spectralizer returning one value per wavelength of the spectra it was
            // built from; more would run into the next pixel.
            std::copy(values.begin(), values.end(), spectral.data() + bands * p);
        }
        // The image is a reference into the resource, so this swaps the texture in place. The
        // colour specification has to change with it, as the old one describes three channels.
        image = std::move(spectral);
        resource->setColorSpec(spectralizer.getColorSpec());
    }
    record.setTargetColorSpec(spectralizer.getColorSpec(), false);
}

}  // namespace

// Maps the import settings to fitting options, with a fallback for each absent setting, so a
// sparse settings store still gives a complete set.
fitting::MeasurementFittingOptions spectroBrdfFittingOptions(const ImporterSettings& settings,
                                                             const m::Measurement& measurement) {
    const bool clearCoat = settings.getBool(ImporterSettings::clearCoatKey()).value_or(false);
    fitting::MeasurementFittingOptions options;
    options.excludeNearSpecular = false;
    // The index of refraction counts only with a clear coat: coat on and no index gives 1.5, while
    // coat off with an index of 1.4 still gives 1.0.
    options.clearCoatIor = clearCoat ? settings.getFloat(ImporterSettings::iorKey()).value_or(1.5f) : 1.0f;
    options.nonRefractiveCoat = !clearCoat;
    options.initialF0 = settings.getFloat(ImporterSettings::f0Key()).value_or(0.04f);
    options.instrumentSpecificFit = false;
    const std::optional<float> roughness = settings.getFloat(ImporterSettings::roughnessKey());
    // A sphere/specular pair takes the roughness setting but ignores the specular coefficient.
    // Other measurements read the coefficient only when a roughness is set, so a coefficient of
    // 0.3 alone leaves the amount at 0.
    if (isSphereSpecularPair(measurement)) {
        options.specularLobeParameter = roughness.value_or(0.04f);
        options.specularAmount = 0.0f;
    } else if (roughness) {
        options.specularLobeParameter = *roughness;
        options.specularAmount = settings.getFloat(ImporterSettings::specularCoefficientKey()).value_or(0.0f);
    } else {
        options.specularLobeParameter = 0.04f;
        options.specularAmount = 0.0f;
    }
    options.brdfModel = 45;
    options.spatialFit = settings.getBool(ImporterSettings::spatialFitExperimentalKey()).value_or(false);
    // The legacy preference wins over the cluster preference: both true gives 0. Without the
    // legacy preference, an absent or true cluster preference gives 2 and an explicit false gives
    // 1.
    if (settings.getBool(ImporterSettings::spatialFitPreferLegacyFitterKey()).value_or(false))
        options.spatialFitter = 0;
    else
        options.spatialFitter =
            settings.getBool(ImporterSettings::spatialFitPreferClusterFitterKey()).value_or(true) ? 2 : 1;
    return options;
}

SpectroBRDFMaterialSource::SpectroBRDFMaterialSource(const std::wstring& name,
                                                     std::shared_ptr<m::Measurement> measurement_)
    : SpectroMaterialSource(name, std::move(measurement_), svbrdfClass()) {
    // The parameter has been moved into the base by now, so the body must read the member. Without
    // spectral samples the setting stays unset here, and its readers fall back to true.
    if (hasSpectralSample(*measurement)) setValue(ImporterSettings::encodeRgbKey(), true);
    const std::string clearCoat = ImporterSettings::clearCoatKey();
    choicesRef(clearCoat) = {false, true};
    setValue(clearCoat, false);
    const std::string ior = ImporterSettings::iorKey();
    choicesRef(ior) = {1.4f, 1.5f};
    setValue(ior, 1.5f);
    // The spatial fit is offered as a choice just for these measurements and starts switched off.
    if (isMultiAngleSpatial(*measurement)) {
        const std::string spatial = ImporterSettings::spatialFitExperimentalKey();
        choicesRef(spatial) = {false, true};
        setValue(spatial, false);
    }
    if (isSphereSpecularPair(*measurement)) setValue(ImporterSettings::roughnessKey(), 0.04f);
}

SpectroBRDFMaterialSource::~SpectroBRDFMaterialSource() = default;

bool SpectroBRDFMaterialSource::acceptsSettings(const ImporterSettings& settings) const {
    if (!SpectroMaterialSource::acceptsSettings(settings)) return false;
    // An absent "EncodeRGB" counts as true and is accepted; an explicit false needs a spectral
    // sample.
    return settings.getBool(ImporterSettings::encodeRgbKey()).value_or(true) || hasSpectralSample(*measurement);
}

std::shared_ptr<MaterialImporter> SpectroBRDFMaterialSource::createImporter(MaterialSourceFilter*) {
    const std::shared_ptr<SpectroBRDFMaterialSource> self = shared_from_this();
    // The aliasing constructor points at the settings base while sharing ownership of the whole
    // source, so the importer keeps the source alive.
    return std::make_shared<SpectroBRDFImporter>(
        getName(), std::shared_ptr<ImporterSettings>(self, static_cast<ImporterSettings*>(this)), measurement);
}

SpectroBRDFImporter::SpectroBRDFImporter(const std::wstring& name_, std::shared_ptr<ImporterSettings> settings_,
                                         std::shared_ptr<m::Measurement> measurement_)
    : SpectroMaterialImporter(name_, std::move(settings_), std::move(measurement_)), name(name_) {}

SpectroBRDFImporter::~SpectroBRDFImporter() = default;

bool SpectroBRDFImporter::convertMeasurement(MaterialSourceFilter*, utils::ProgressListener* progress) {
    log(kBrdfInfo, L"Collecting resources (" + name + L")");
    bool usable = false;
    // One non-spatial reflectance sample is enough; a measurement with spatial samples alone is
    // turned down before any fitting.
    for (const m::Sample& sample : *measurement)
        if (!sample.isSpatial() && dynamic_cast<const m::ReflectanceSample*>(&sample) != nullptr) usable = true;
    if (!usable) {
        log(kBrdfError, L"Measurement has no appropriate sample for BRDF import");
        return false;
    }
    const fitting::MeasurementFittingOptions options = spectroBrdfFittingOptions(*settings, *measurement);
    const bool encodeRgb = settings->getBool(ImporterSettings::encodeRgbKey()).value_or(true);
    // All three conditions are needed: without the spatial fit, or with RGB encoding requested,
    // the fit goes straight to the encoding's own colour specification.
    const bool spectralMaps = isMultiAngleSpatial(*measurement) && options.spatialFit && !encodeRgb;
    // Spectral maps are first fitted in three-channel "sRGB,E", because the later step accepts
    // trichromatic maps only.
    const brdf::SvbrdfColorSpecPtr target = spectralMaps ? axf::resource::ColorSpec::sRgbE() : colorSpecForEncoding();
    const bool fitted = fitting::fitMeasurement(*measurement, nullptr, svbrdf, target, options, utils::Progress(progress));
    if (!fitted || !spectralMaps) return fitted;
    spectralizeColorMaps(svbrdf, *measurement);
    return true;
}

bool SpectroBRDFImporter::fillMetaData(axf::AxFDocEntry* rootEntry, MetaDataImportCallback& callback) {
    using Key = Libraries::Materials::MetaData::EMetaDataKeyBase;
    // The base's entries go in first. Any failed step ends the method with false, and values set
    // before it stay in the document.
    if (!SpectroMaterialImporter::fillMetaData(rootEntry, callback)) return false;
    const bool clearCoat = settings->getBool(ImporterSettings::clearCoatKey()).value_or(false);
    RepresentationType brdfKind;
    brdfKind.assign(ERepresentationTypeBase::BRDF);
    if (!callback.setStringForKey(keyOf(Key::ProcessingMaterialClass), brdfKind.wstring())) return false;
    if (!callback.setStringForKey(keyOf(Key::ProcessingClearCoat), clearCoat ? L"Smooth" : L"None")) return false;
    // Without a coat the refraction key is left untouched rather than set to false.
    if (clearCoat && !callback.setBoolForKey(keyOf(Key::ProcessingClearCoatRefraction), true)) return false;
    return callback.setStringForKey(keyOf(Key::ProcessingBrdfModel), L"GGX");
}

bool SpectroBRDFImporter::importRepresentation(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                                               utils::ProgressListener* progress) {
    writeExampleSpectra(material);
    // The qualified call names the base version directly, so it does not dispatch back into this
    // override.
    return SvbrdfImporter::importRepresentation(material, filter, progress);
}

}  // namespace KORVELT::import
