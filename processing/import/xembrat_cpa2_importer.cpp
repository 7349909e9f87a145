// The Xembrat DodAzuze2 source and importer, and the encoder parameters of the import settings.
#include "processing/import/xembrat_cpa2_importer.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <tuple>

#include "axf/resource/color_spec.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample.h"
#include "processing/carpaint/flake_texture_creator.h"
#include "processing/import/importer_settings.h"
#include "processing/import/metadata_import_handler.h"
#include "processing/import/spectro_importer.h"
#include "processing/utils/progress.h"

namespace KORVELT::import {

namespace {

namespace cp = fitting::carpaint::v2;

// Both the fallback in fillMetaData and the preset of the material source, so the metadata flag
// and the offered setting agree. readCarPaintEncoderParameters falls back on the encoder's own
// default instead, so a change here does not reach a conversion whose settings lack the key.
constexpr std::int32_t kDefaultFlakeTextureSize = 512;

// The BRDF fit works on this combined measurement alone. Non-uniform samples are left out here and
// reach the flake synthesis through the uncombined list that the importer keeps.
std::shared_ptr<ov::measurement::Measurement> combinedUniformSamples(const XembratCPA2Importer::MeasurementList& list) {
    return combineSamples(list, [](const ov::measurement::Sample& sample) { return sample.isUniform(); }, L"");
}

// The job hands floats through unchecked; a NaN would make the angle counts meaningless.
std::optional<float> finiteFloat(const ImporterSettings& settings, const std::string& key) {
    const std::optional<float> value = settings.getFloat(key);
    if (value && !std::isfinite(*value)) return std::nullopt;
    return value;
}

}  // namespace

// The order of the assignments matters: the angle counts come from the resolution, the compression
// and the index of refraction, so those must have their final values first.
cp::CarPaintEncoder::Parameters readCarPaintEncoderParameters(const ImporterSettings& settings) {
    cp::CarPaintEncoder::Parameters p;
    // Without a clear coat any "IOR" setting is ignored and the index is 1, which means no
    // refraction at the surface.
    if (settings.getBool(ImporterSettings::clearCoatKey()).value_or(true))
        p.ior = settings.getFloat(ImporterSettings::iorKey()).value_or(p.ior);
    else
        p.ior = 1.0f;
    p.f0 = settings.getFloat(ImporterSettings::f0Key()).value_or(p.f0);
    p.flakeTextureSize = settings.getInt(ImporterSettings::flakeTextureSizeKey()).value_or(p.flakeTextureSize);
    p.flakeAngularResolution = finiteFloat(settings, ImporterSettings::flakeTextureAlKey()).value_or(p.flakeAngularResolution);
    p.patchSize = settings.getInt(kPatchSizeKey).value_or(p.patchSize);
    // The fallback ratio is taken from the default angle counts, so it has to be computed before
    // the assignment below overwrites them.
    const float thetaICompression =
        finiteFloat(settings, ImporterSettings::flakeTextureThetaICompKey())
            .value_or(static_cast<float>(p.numThetaI) / static_cast<float>(p.numThetaF));
    std::tie(p.numThetaF, p.numThetaI) =
        cp::computeFlakeThetaResolution(p.flakeAngularResolution, thetaICompression, p.nonRefractiveCoating, p.ior);
    p.encodeRGB = settings.getBool(ImporterSettings::encodeRgbKey()).value_or(p.encodeRGB);
    p.debugDir = settings.get(kDebugDirKey).value_or(p.debugDir);
    return p;
}

// Bases are initialised before members, so the uniform samples are picked from the list while it
// is still whole; only then is it moved into the member.
XembratCPA2Importer::XembratCPA2Importer(std::shared_ptr<ImporterSettings> settings_, const std::wstring& materialName,
                                         MeasurementList measurements_)
    : SpectroCPA2Importer(materialName, std::move(settings_), combinedUniformSamples(measurements_)),
      measurements(std::move(measurements_)) {}

XembratCPA2Importer::XembratCPA2Importer(const std::wstring& materialName, MeasurementList measurements_)
    : XembratCPA2Importer(std::make_shared<ImporterSettings>(), materialName, std::move(measurements_)) {}

XembratCPA2Importer::~XembratCPA2Importer() = default;

bool XembratCPA2Importer::collectResources(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                                           utils::ProgressListener* progress) {
    if (!SpectroMaterialImporter::collectResources(material, filter, progress)) return false;
    // Recorded only after the base run has succeeded. It is the caller's full list, not the
    // combined uniform measurement that the base class was given.
    setUsedMeasurements(measurements);
    return true;
}

bool XembratCPA2Importer::fillMetaData(axf::AxFDocEntry* rootEntry, MetaDataImportCallback& callback) {
    if (!SpectroCPA2Importer::fillMetaData(rootEntry, callback)) return false;
    using Key = Libraries::Materials::MetaData::EMetaDataKeyBase;
    // The same limit as in convertMeasurement: sizes of 0 and below mean no flakes. The key is
    // then not set at all, rather than set to false.
    if (settings->getInt(ImporterSettings::flakeTextureSizeKey()).value_or(kDefaultFlakeTextureSize) > 0)
        (void)callback.setBoolForKey(metaDataKey(Key::ProcessingFlakes), true);
    return true;
}

bool XembratCPA2Importer::convertMeasurement(MaterialSourceFilter* /*filter*/, utils::ProgressListener* progress) {
    cp::CarPaintEncoder::Parameters parameters = readCarPaintEncoderParameters(*settings);
    Encoder::ColorSpecPtr colorSpec = axf::resource::ColorSpec::sRgbE();
    // Spectral encoding needs one colour spec that suits the samples; when none is found the sRGB
    // one chosen above stays in force and the import goes on.
    if (!parameters.encodeRGB) {
        if (Encoder::ColorSpecPtr spectral = commonSpectralColorSpec())
            colorSpec = std::move(spectral);
        else if (progress != nullptr)
            progress->log(L"Measurement data is not spectral - fall back to RGB processing");
    }
    // Decided before effectiveParameters replaces the parameters, so the choice follows the size
    // that the settings gave.
    const bool flakes = parameters.flakeTextureSize >= 1;
    parameters = cp::effectiveParameters(parameters);

    Encoder& encoder = *getEncoder();
    cp::fitBrdfWithColorTable(*measurement, encoder, colorSpec, parameters,
                              utils::SubProgress(progress, 0.0, flakes ? 0.5 : 1.0, L"", L""));
    if (flakes) {
        cp::BTFDataAdaptor adaptor(&encoder.carPaintData.flakes);
        cp::synthesizeFlakes(measurements, encoder, adaptor, colorSpec, parameters,
                             utils::SubProgress(progress, 0.5, 1.0, L"", L""));
    } else {
        // Emptied explicitly, so that flakes already held by the encoder do not end up in a
        // material that asked for none.
        encoder.carPaintData.flakes.clear();
    }
    return true;
}

XembratCPA2MaterialSource::XembratCPA2MaterialSource(const std::wstring& materialName,
                                                     std::shared_ptr<ov::measurement::Measurement> measurement_)
    : SpectroCPA2MaterialSource(materialName, std::move(measurement_)) {
    // The choice 0 switches flake synthesis off. Each preset in this constructor is one of the
    // choices listed for its key; keep it so when changing either.
    std::vector<utils::SettingValue>& sizes = choicesRef(ImporterSettings::flakeTextureSizeKey());
    for (const std::int32_t size : {0, 256, 512, 768, 1024}) sizes.emplace_back(size);
    setValue(ImporterSettings::flakeTextureSizeKey(), kDefaultFlakeTextureSize);
    std::vector<utils::SettingValue>& resolutions = choicesRef(ImporterSettings::flakeTextureAlKey());
    for (const float degrees : {5.0f, 7.5f, 12.5f}) resolutions.emplace_back(degrees);
    setValue(ImporterSettings::flakeTextureAlKey(), 7.5f);
    // A ratio of numThetaI to numThetaF, as the fallback in readCarPaintEncoderParameters shows:
    // 0.25 asks for a quarter as many.
    std::vector<utils::SettingValue>& compressions = choicesRef(ImporterSettings::flakeTextureThetaICompKey());
    for (const float compression : {1.0f, 0.5f, 0.25f}) compressions.emplace_back(compression);
    setValue(ImporterSettings::flakeTextureThetaICompKey(), 0.5f);
}

XembratCPA2MaterialSource::~XembratCPA2MaterialSource() = default;

// The importer gets the source's measurement as a list of one and separates the uniform samples
// itself.
std::shared_ptr<MaterialImporter> XembratCPA2MaterialSource::createImporter(MaterialSourceFilter* /*filter*/) {
    return std::make_shared<XembratCPA2Importer>(sharedSettings(), getName(), XembratCPA2Importer::MeasurementList{measurement});
}

}  // namespace KORVELT::import
