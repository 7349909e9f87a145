// Instruments, samples and measurements built in memory, a measurement source over them, a
// spectro importer that offers test sources, and a recording filter: the pieces the spectro
// importer and material importer tests share.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/data/tests/fixtures.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "processing/import/importer.h"
#include "processing/import/material_source.h"
#include "processing/import/spectro_importer.h"
#include "processing/import/spectro_material_importer.h"

namespace KORVELT::import::test {

namespace m = ov::measurement;
using MeasurementPtr = std::shared_ptr<m::Measurement>;
using SamplePtr = ov::not_null<std::shared_ptr<const m::Sample>>;

inline ov::not_null<std::shared_ptr<const m::DeviceDescription>> multiAngle(const std::wstring& model = L"MA-9") {
    return ov::not_null<std::shared_ptr<const m::DeviceDescription>>(
        std::make_shared<m::MultiAngleDeviceDescription>(L"Orvane", model, L"S-1"));
}
inline ov::not_null<std::shared_ptr<const m::DeviceDescription>> singleAngle(const std::wstring& serial = L"S-2") {
    return ov::not_null<std::shared_ptr<const m::DeviceDescription>>(
        std::make_shared<m::SingleAngleDeviceDescription>(L"Orvane", L"SA-1", serial));
}
inline ov::not_null<std::shared_ptr<const m::DeviceDescription>> sphereInstrument() {
    return ov::not_null<std::shared_ptr<const m::DeviceDescription>>(
        std::make_shared<m::SphereDeviceDescription>(L"Orvane", L"SP-6", L"S-3"));
}

inline m::Illumination standard(m::StandardIlluminationBase::value_type value) {
    m::StandardIllumination illumination;
    illumination.assign(value);
    return illumination;
}

// A spot geometry lit at lightDeg under the illumination.
inline ov::not_null<std::shared_ptr<const m::BidirectionalSpotGeometry>> spotUnder(
    double lightDeg, const m::Illumination& illumination = m::Illumination(), const std::wstring& name = L"spot") {
    const double a = lightDeg / 180.0 * M_PI;
    return ov::not_null<std::shared_ptr<const m::BidirectionalSpotGeometry>>(std::make_shared<m::BidirectionalSpotGeometry>(
        fixtures::direction(std::sin(a), 0, std::cos(a)), fixtures::direction(0, 0, 1), fixtures::disc(6), name,
        illumination));
}

inline SamplePtr reflectance(const ov::not_null<std::shared_ptr<const m::SpotGeometry>>& geometry, float value = 0.5f,
                             int wavelengths = 3, float first = 400) {
    return SamplePtr(std::make_shared<m::ReflectanceSample>(fixtures::flatSpectrum(wavelengths, value, first), geometry));
}
inline SamplePtr reflectanceAt(double lightDeg, const m::Illumination& illumination = m::Illumination()) {
    return reflectance(spotUnder(lightDeg, illumination));
}
inline SamplePtr transmittance(const ov::not_null<std::shared_ptr<const m::SpotGeometry>>& geometry) {
    return SamplePtr(std::make_shared<m::TransmittanceSample>(fixtures::flatSpectrum(3, 0.3f), geometry));
}
inline SamplePtr glossSample() {
    return SamplePtr(m::GlossSample::fromGlossValue(60.0f, fixtures::gloss(60), m::getASTM_D523SystemResponse()).get());
}

inline ov::not_null<std::shared_ptr<const m::SpotGeometry>> sphereGeometry(bool specularExcluded) {
    const m::SphereDeviceDescription::AperturePtr aperture = fixtures::disc(8);
    if (specularExcluded) return ov::not_null<std::shared_ptr<const m::SpotGeometry>>(
        m::SphereDeviceDescription::createD8Spex(aperture, m::Illumination()).get());
    return ov::not_null<std::shared_ptr<const m::SpotGeometry>>(
        m::SphereDeviceDescription::createD8Spin(aperture, m::Illumination()).get());
}
inline ov::not_null<std::shared_ptr<const m::SpotGeometry>> sphereTransmissionGeometry() {
    return ov::not_null<std::shared_ptr<const m::SpotGeometry>>(
        m::SphereDeviceDescription::createT0(fixtures::disc(8), m::Illumination()).get());
}

inline MeasurementPtr measurement(const ov::not_null<std::shared_ptr<const m::DeviceDescription>>& instrument,
                                  const std::wstring& name, const std::vector<SamplePtr>& samples) {
    auto made = std::make_shared<m::Measurement>(instrument, L"id-" + name, name);
    for (const SamplePtr& sample : samples) made->addSample(sample);
    return made;
}

inline MeasurementPtr multiAngleMeasurement(const std::wstring& name) {
    return measurement(multiAngle(), name, {reflectanceAt(15), reflectanceAt(45), reflectanceAt(75)});
}
inline MeasurementPtr singleAngleMeasurement(const std::wstring& name) {
    return measurement(singleAngle(), name, {reflectanceAt(45)});
}

// Hands out the entries in order; a null entry throws "unreadable entry" when read.
class TestMeasurementSource : public SpectroImporter::FileMeasurementSource {
public:
    explicit TestMeasurementSource(std::vector<std::shared_ptr<m::AnyMeasurement>> entries_)
        : entries(std::move(entries_)) {}
    std::size_t getMeasurementCount() override { return entries.size(); }
    std::shared_ptr<m::AnyMeasurement> getMeasurement(std::size_t index) override {
        if (!entries.at(index)) throw std::runtime_error("unreadable entry");
        return entries[index];
    }
    std::vector<std::shared_ptr<m::AnyMeasurement>> entries;
};

// A material importer whose conversion is a callable; records the calls.
class TestMaterialImporter : public SpectroMaterialImporter {
public:
    using SpectroMaterialImporter::SpectroMaterialImporter;
    using SpectroMaterialImporter::collectExampleSpectra;
    using SpectroMaterialImporter::colorSpecForEncoding;
    using SpectroMaterialImporter::writeExampleSpectra;
    using SvbrdfImporter::setBrdfModel;
    using SvbrdfImporter::setDiffuseColorMap;
    using SvbrdfImporter::svbrdf;
    using SpectroMaterialImporter::measurement;

    bool convertMeasurement(MaterialSourceFilter*, utils::ProgressListener*) override {
        ++conversions;
        return convert ? convert(*this) : true;
    }
    std::wstring metaDataDefinitionsFileName() const override { return definitions; }
    // The example spectra go with the representation, as the BRDF and car-paint importers do it.
    bool importRepresentation(axf::AxFMaterialNode* material, MaterialSourceFilter* filter,
                              utils::ProgressListener* progress) override {
        if (exampleSpectra) writeExampleSpectra(material);
        return SpectroMaterialImporter::importRepresentation(material, filter, progress);
    }

    std::function<bool(TestMaterialImporter&)> convert;
    bool exampleSpectra = false;
    std::wstring definitions = L"OrvaneMetaDataDefinitions.xml";
    int conversions = 0;
};

class TestMaterialSource : public SpectroMaterialSource, public std::enable_shared_from_this<TestMaterialSource> {
public:
    using SpectroMaterialSource::SpectroMaterialSource;
    std::shared_ptr<MaterialImporter> createImporter(MaterialSourceFilter*) override {
        auto importer = std::make_shared<TestMaterialImporter>(
            getName(), std::shared_ptr<ImporterSettings>(shared_from_this(), this), measurement);
        if (convert) importer->convert = convert;
        return importer;
    }
    std::function<bool(TestMaterialImporter&)> convert;
};

// Reads a fixed source (null: the path cannot be read) and offers a TestMaterialSource per class.
class TestSpectroImporter : public SpectroImporter {
public:
    std::wstring getName() const override { return L"Test"; }
    std::shared_ptr<FileMeasurementSource> createMeasurementSource(const std::wstring&) override { return source; }
    std::shared_ptr<MaterialSource> createMaterialSource(const axf::RepresentationClass& representationClass,
                                                         const std::wstring& name,
                                                         const std::shared_ptr<m::Measurement>& measurement) override {
        return std::make_shared<TestMaterialSource>(name, measurement, representationClass);
    }
    std::shared_ptr<FileMeasurementSource> source;
};

// Accepts every kind name, or only those listed; records what it was asked.
class RecordingFilter : public MaterialSourceFilter {
public:
    bool accepts(const std::string& kind) const override {
        asked.push_back(kind);
        return accepted.empty() || accepted.count(kind) != 0;
    }
    std::set<std::string> accepted;
    mutable std::vector<std::string> asked;
};

}  // namespace KORVELT::import::test
