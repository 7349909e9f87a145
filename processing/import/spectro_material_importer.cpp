// The spectro material source and importer bases.
#include "processing/import/spectro_material_importer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <variant>

#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/sample_resource.h"
#include "libs/base/string_conversion.h"
#include "libs/color/spectrum.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/measurement_splitting.h"
#include "libs/measurement/data/sample.h"
#include "libs/measurement/devices/device_description.h"
#include "processing/import/importer_settings.h"
#include "processing/import/metadata_import_handler.h"
#include "processing/import/spectro_importer.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::import {

namespace {

constexpr int kConversionError = 4;

}  // namespace

// Used both for the settings a caller passes to a source and for the importer's own, so both are
// read by the same rule.
axf::RepresentationClass representationClassOf(const ImporterSettings& settings) {
    axf::RepresentationClass representationClass;
    utils::SettingValue value;
    if (settings.lookup(ImporterSettings::representationKey(), value))
        representationClass.assign(std::get<std::wstring>(value));
    return representationClass;
}

// The class is stored as the setting's text in the same form for the choice and the value, and the
// choice is added first, so the chosen value is one of those offered. Derived sources add their
// own settings on top.
SpectroMaterialSource::SpectroMaterialSource(const std::wstring& name,
                                             std::shared_ptr<ov::measurement::Measurement> measurement_,
                                             const axf::RepresentationClass& representationClass_)
    : MaterialSource(name), representationClass(representationClass_), measurement(std::move(measurement_)) {
    const std::string key = ImporterSettings::representationKey();
    choicesRef(key).emplace_back(representationClass.wstring());
    setValue(key, representationClass.wstring());
}

SpectroMaterialSource::~SpectroMaterialSource() = default;

bool SpectroMaterialSource::acceptsSettings(const ImporterSettings& other) const {
    // Compares parsed classes rather than the setting's text.
    return representationClassOf(other) == representationClass;
}

// The check reads the member because the parameter has been moved from by then. A null measurement
// skips it, but fillMetaData and collectResources dereference the measurement and need a real one.
SpectroMaterialImporter::SpectroMaterialImporter(const std::wstring& name, std::shared_ptr<ImporterSettings> settings_,
                                                 std::shared_ptr<ov::measurement::Measurement> measurement_)
    : SvbrdfImporter(name), settings(std::move(settings_)), measurement(std::move(measurement_)) {
    // Refused before an import can make the material node.
    if (measurement) requireFiniteValues(*measurement);
}

SpectroMaterialImporter::~SpectroMaterialImporter() = default;

std::optional<std::pair<std::int32_t, std::int32_t>> SpectroMaterialImporter::getSizeHint() const { return sizeHint; }

std::vector<std::shared_ptr<const ov::measurement::Measurement>> SpectroMaterialImporter::getUsedMeasurements() const {
    // A vector of pointers to non-const does not convert to one of pointers to const, so a new
    // vector is built and each pointer converted on the way.
    return {usedMeasurements.begin(), usedMeasurements.end()};
}

void SpectroMaterialImporter::setSizeHint(std::pair<std::int32_t, std::int32_t> hint) { sizeHint = hint; }

void SpectroMaterialImporter::setUsedMeasurements(std::vector<std::shared_ptr<ov::measurement::Measurement>> measurements) {
    usedMeasurements = std::move(measurements);
}

// The root entry is not needed: the values reach the document through the callback alone. Derived
// importers can call this first and then add their own keys.
bool SpectroMaterialImporter::fillMetaData(axf::AxFDocEntry* /*rootEntry*/, MetaDataImportCallback& callback) {
    using Key = Libraries::Materials::MetaData::EMetaDataKeyBase;
    const ov::measurement::DeviceDescription& instrument = measurement->getInstrument();
    // The setters' answers do not matter: a definition file without a key just lacks the value.
    (void)callback.setStringForKey(metaDataKey(Key::DeviceType), instrument.getModel());
    (void)callback.setStringForKey(metaDataKey(Key::DeviceModel), instrument.getModel());
    (void)callback.setStringForKey(metaDataKey(Key::DeviceSerialNumber), instrument.getSerialNumber());
    (void)callback.setStringForKey(metaDataKey(Key::DeviceSDKVersion), instrument.getSDKVersion());
    return true;
}

// Measurements reach the importers from every reader of the framework. A value that is not
// finite would be fitted or encoded into a black or nonsense material reported as a success.
void requireFiniteValues(const ov::measurement::Measurement& measurement) {
    // Raised before use, so the message counts samples from 1, as it does values. A bad first
    // value in the third sample is reported as "sample 3 (...), value 1".
    std::size_t index = 0;
    for (const ov::measurement::Sample& sample : measurement) {
        ++index;
        const ov::Image<float>& value = sample.getValue();
        // For an image without values the loop below does not run, so this pointer is not read.
        const float* values = value.data();
        for (std::uint64_t k = 0; k < value.getValueCount(); ++k)
            if (!std::isfinite(values[k]))
                utils::requireFinite(values[k], std::to_wstring(values[k]),
                                     L"sample " + std::to_wstring(index) + L" (" + sample.getName() + L"), value " +
                                         std::to_wstring(k + 1));
    }
}

// The filter was asked when the source was created and is asked again here, because the import may
// run with a different one. Refusal returns before anything is recorded. Only std::runtime_error
// becomes a logged false; other exception types go on to the caller.
bool SpectroMaterialImporter::collectResources(axf::AxFMaterialNode* /*material*/, MaterialSourceFilter* filter,
                                               utils::ProgressListener* progress) {
    try {
        const axf::RepresentationClass representationClass = representationClassOf(*settings);
        if (!filterAcceptsSource(representationClass, *measurement, filter)) return false;
        // Set before the conversion so that a derived convertMeasurement can replace the list
        // through setUsedMeasurements. It stays set when the conversion fails.
        usedMeasurements = {measurement};
        return convertMeasurement(filter, progress);
    } catch (const std::runtime_error& e) {
        log(kConversionError, ov::from_utf8(e.what()));
        return false;
    }
}

// An absent "EncodeRGB" counts as true. With it false, samples sharing a wavelength grid are
// encoded spectrally, while RGB samples still fall back to "sRGB,E", so the result does not depend
// on the setting alone.
brdf::SvbrdfColorSpecPtr SpectroMaterialImporter::colorSpecForEncoding() const {
    const std::optional<bool> encodeRgb = settings->getBool(ImporterSettings::encodeRgbKey());
    if (!encodeRgb || *encodeRgb) return axf::resource::ColorSpec::sRgbE();
    brdf::SvbrdfColorSpecPtr spectral = commonSpectralColorSpec();
    return spectral ? spectral : axf::resource::ColorSpec::sRgbE();
}

brdf::SvbrdfColorSpecPtr SpectroMaterialImporter::commonSpectralColorSpec() const {
    // The result has two empty forms: no value at all, and a value holding zero wavelengths. Both
    // must be turned into null, since colorSpecForEncoding tests only the pointer.
    const std::optional<Eigen::VectorXf> wavelengths = ov::measurement::getCommonWavelengths(measurement->getSamples(), false);
    // Spectral samples on grids that do not overlap share an empty grid: no spectral encoding.
    if (!wavelengths || wavelengths->size() == 0) return nullptr;
    return axf::resource::colorSpecFromVariant(ov::measurement::ColorSpecification(*wavelengths));
}

// The first sample taken fixes the columns and each sample taken gets one row, in measurement
// order. Without a suitable sample the array is empty, which writeExampleSpectra takes as nothing
// to write.
ov::SpectrumArray SpectroMaterialImporter::collectExampleSpectra() const {
    // Plain pointers are enough, as the measurement owns the samples and outlives this call.
    std::vector<const ov::measurement::Sample*> taken;
    for (const ov::measurement::Sample& sample : *measurement)
        if (sample.isUniform() && sample.isSpectral()) taken.push_back(&sample);
    if (taken.empty()) return {};
    const std::optional<Eigen::VectorXf> wavelengths = taken.front()->getWavelengths();
    if (!wavelengths) return {};
    ov::SpectrumArray spectra(*wavelengths, taken.size());
    for (std::size_t row = 0; row < taken.size(); ++row) {
        // A sample read from a file may have a pixel but no values; its row stays zero rather
        // than the error escaping the import.
        if (taken[row]->getValue().isEmpty()) continue;
        const Eigen::RowVectorXf value = taken[row]->getValue(0, 0);
        // A sample on other wavelengths fills only the columns both have.
        const Eigen::Index n = std::min<Eigen::Index>(value.size(), spectra.values.cols());
        // Taking the smaller size keeps both head(n) blocks in range. On 31 columns, a sample with
        // 36 values gives its first 31, and one with 16 fills 16 columns and leaves the other 15
        // at zero.
        spectra.values.row(static_cast<Eigen::Index>(row)).head(n) = value.head(n);
    }
    return spectra;
}

void SpectroMaterialImporter::writeExampleSpectra(axf::AxFMaterialNode* material) const {
    if (material == nullptr) return;
    const ov::SpectrumArray spectra = collectExampleSpectra();
    // Tested before the node is requested, so a material without example spectra does not get an
    // empty node.
    if (spectra.getSpectrumCount() == 0) return;
    axf::AxFBaseNode* node = material->getExampleSpectraNode(true);
    if (node == nullptr) return;
    const std::uint64_t count = static_cast<std::uint64_t>(spectra.wavelengths.size());
    if (count == 0) {
        // Removes a dataset that an earlier write may have left, which would otherwise stand
        // beside the new "Data" without belonging to it.
        node->removeDataset("Wavelengths");
    } else {
        // The float writer clears the data-type marks.
        node->writeFloatDataset("Wavelengths", spectra.wavelengths.data(), 1, &count);
    }
    // Rows are samples and columns are wavelengths: five spectra on 31 wavelengths are written
    // with the shape {5, 31}. The second number matches the length of "Wavelengths".
    const std::uint64_t shape[2] = {static_cast<std::uint64_t>(spectra.values.rows()),
                                    static_cast<std::uint64_t>(spectra.values.cols())};
    node->writeFloatDataset("Data", spectra.values.data(), 2, shape);
}

}  // namespace KORVELT::import
