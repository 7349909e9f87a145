// Measurements fitted as GGX SVBRDF materials: the source's settings by measurement kind, the
// accepted settings, the fitting options built from the settings, the refusals, the metadata
// keys, and a spectral image measurement fitted per pixel into spectral colour maps, written to
// AxF with its preview and decoded on the CPU.
#include "processing/import/spectro_brdf_importer.h"

#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/representation_nodes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/decode/decoder_registry.h"
#include "processing/fitting/measurement/fit_measurement.h"
#include "processing/fitting/measurement/tests/synthetic_measurements.h"
#include "processing/import/tests/cpa2_import_support.h"
#include "processing/import/tests/spectro_test_support.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::import {
namespace {

using namespace test;
namespace ft = fitting::test;
using utils::SettingValue;
using utils::test::LogCapture;

// Checks the path from a measurement to a GGX material: a source derives its settings from the
// samples it holds and makes an importer, which fits, fills the metadata and writes the file. The
// helpers build a shared source over a synthetic measurement and take the importer from it; the
// source has to be owned by a shared_ptr, or createImporter throws. Tests change the source's
// settings before they make the importer. The options test goes round both and calls
// spectroBrdfFittingOptions directly.
std::shared_ptr<SpectroBRDFMaterialSource> brdfSource(const MeasurementPtr& measurement) {
    return std::make_shared<SpectroBRDFMaterialSource>(L"paint", measurement);
}

// The null filter refuses no kind of importer. The cast gives null if the source made an importer
// of another type.
std::shared_ptr<SpectroBRDFImporter> brdfImporter(const std::shared_ptr<SpectroBRDFMaterialSource>& source) {
    return std::dynamic_pointer_cast<SpectroBRDFImporter>(source->createImporter(nullptr));
}

// Two reflectance samples of one sphere instrument that differ in the flag handed to
// sphereGeometry. The pair is the case in which the source offers a roughness and the fitting
// options ignore the specular coefficient.
MeasurementPtr spherePair() {
    return measurement(sphereInstrument(), L"pair",
                       {reflectance(sphereGeometry(true)), reflectance(sphereGeometry(false))});
}

// One spot sample for each entry of the direction grid, none of them spectral, so a source over
// this measurement refuses EncodeRGB false.
MeasurementPtr xyzMultiAngle() {
    auto made = std::make_shared<m::Measurement>(ft::emptyMeasurement());
    for (const ft::Directions& d : ft::grid()) made->addSample(ft::PatternImages{}.spotSample(d));
    return made;
}

// Image samples of a varying diffuse colour beside spectral spot readings of one material.
MeasurementPtr spectralImagingMeasurement(std::size_t side) {
    // The spectral spot readings are there first and the images join them in the same measurement.
    // The spots make EncodeRGB available, the images make the spatial fit available.
    auto made = std::make_shared<m::Measurement>(ft::spectralMeasurementOf(ft::spectralMaterial()));
    ft::PatternImages images;
    images.side = side;
    for (const ft::Directions& d : ft::grid()) made->addSample(images.imageSample(d));
    return made;
}

// Keys that depend on the measurement are left out of the settings, not stored as false: EncodeRGB
// needs spectral samples, the spatial fit needs images, and the roughness comes with the sphere
// pair.
TEST(SpectroBRDFSource, SettingsByMeasurementKind) {
    const auto plain = brdfSource(xyzMultiAngle());
    // Counting the key proves that it is absent, which a getter that returns an empty optional
    // would not tell apart from a value of another type.
    EXPECT_EQ(plain->values().count(ImporterSettings::encodeRgbKey()), 0u);
    EXPECT_EQ(plain->getBool(ImporterSettings::clearCoatKey()), false);
    EXPECT_EQ(plain->choices().at(ImporterSettings::clearCoatKey()), (std::vector<SettingValue>{false, true}));
    EXPECT_EQ(plain->getFloat(ImporterSettings::iorKey()), 1.5f);
    EXPECT_EQ(plain->choices().at(ImporterSettings::iorKey()), (std::vector<SettingValue>{1.4f, 1.5f}));
    EXPECT_EQ(plain->values().count(ImporterSettings::spatialFitExperimentalKey()), 0u);
    EXPECT_EQ(plain->values().count(ImporterSettings::roughnessKey()), 0u);

    const auto imaging = brdfSource(spectralImagingMeasurement(4));
    EXPECT_EQ(imaging->getBool(ImporterSettings::encodeRgbKey()), true);
    EXPECT_EQ(imaging->getBool(ImporterSettings::spatialFitExperimentalKey()), false);
    EXPECT_EQ(brdfSource(spherePair())->getFloat(ImporterSettings::roughnessKey()), 0.04f);

    // A source on the stack has no shared_ptr owner, so createImporter cannot share ownership of
    // it with the importer and throws.
    SpectroBRDFMaterialSource unshared(L"x", xyzMultiAngle());
    EXPECT_THROW(unshared.createImporter(nullptr), std::bad_weak_ptr);
}

TEST(SpectroBRDFSource, EncodeRgbFalseNeedsSpectralSamples) {
    struct Row {
        const char* name;
        MeasurementPtr measurement;
        // An empty optional leaves the key unset, which is a case of its own and differs from a
        // stored false.
        std::optional<bool> encodeRgb;
        bool accepted;
    };
    const Row rows[] = {
        {"trichromatic, absent", xyzMultiAngle(), std::nullopt, true},
        {"trichromatic, true", xyzMultiAngle(), true, true},
        {"trichromatic, false", xyzMultiAngle(), false, false},
        {"spectral, false", multiAngleMeasurement(L"s"), false, true},
    };
    for (const Row& row : rows) {
        ImporterSettings settings;
        settings.setValue(ImporterSettings::representationKey(), std::wstring(L"SVBRDF"));
        if (row.encodeRgb) settings.setValue(ImporterSettings::encodeRgbKey(), *row.encodeRgb);
        EXPECT_EQ(brdfSource(row.measurement)->acceptsSettings(settings), row.accepted) << row.name;
    }
    // XYZ samples with EncodeRGB absent are accepted for SVBRDF above, so the refusal here comes
    // from the representation alone.
    ImporterSettings volumetric;
    volumetric.setValue(ImporterSettings::representationKey(), std::wstring(L"Volumetric"));
    EXPECT_FALSE(brdfSource(xyzMultiAngle())->acceptsSettings(volumetric));
}

TEST(SpectroBRDFImporter, FittingOptionsFromTheSettings) {
    // The fields after the settings are the expected options. The fitter is 0 when the legacy
    // fitter is preferred, 1 when the cluster fitter is declined and 2 otherwise.
    struct Row {
        const char* name;
        MeasurementPtr measurement;
        std::vector<std::pair<std::string, SettingValue>> settings;
        float ior;
        float f0;
        float roughness;
        float specular;
        bool spatial;
        int fitter;
    };
    const std::string coat = ImporterSettings::clearCoatKey(), ior = ImporterSettings::iorKey(),
                      rough = ImporterSettings::roughnessKey(), spec = ImporterSettings::specularCoefficientKey(),
                      legacy = ImporterSettings::spatialFitPreferLegacyFitterKey(),
                      cluster = ImporterSettings::spatialFitPreferClusterFitterKey();
    // The IOR counts only with a coat: 1.4 alone leaves 1.0, a coat with 1.4 gives 1.4, and a coat
    // alone falls back to 1.5. F0 does not follow the IOR and stays at 0.04 unless its own key is
    // set. The specular coefficient counts only beside a roughness: 0.3 alone gives 0, with a
    // roughness of 0.2 it gives 0.3. A roughness stored as a string is treated as absent and
    // yields the default of 0.04.
    const Row rows[] = {
        {"defaults", xyzMultiAngle(), {}, 1.0f, 0.04f, 0.04f, 0.0f, false, 2},
        {"IOR without a coat", xyzMultiAngle(), {{ior, 1.4f}}, 1.0f, 0.04f, 0.04f, 0.0f, false, 2},
        {"IOR with a coat", xyzMultiAngle(), {{coat, true}, {ior, 1.4f}}, 1.4f, 0.04f, 0.04f, 0.0f, false, 2},
        {"a coat of the default IOR", xyzMultiAngle(), {{coat, true}}, 1.5f, 0.04f, 0.04f, 0.0f, false, 2},
        {"F0", xyzMultiAngle(), {{ImporterSettings::f0Key(), 0.08f}}, 1.0f, 0.08f, 0.04f, 0.0f, false, 2},
        {"specular coefficient alone", xyzMultiAngle(), {{spec, 0.3f}}, 1.0f, 0.04f, 0.04f, 0.0f, false, 2},
        {"roughness and specular coefficient", xyzMultiAngle(), {{rough, 0.2f}, {spec, 0.3f}}, 1.0f, 0.04f, 0.2f,
         0.3f, false, 2},
        {"sphere pair ignores the coefficient", spherePair(), {{rough, 0.2f}, {spec, 0.3f}}, 1.0f, 0.04f, 0.2f, 0.0f,
         false, 2},
        {"roughness of another type", xyzMultiAngle(), {{rough, std::wstring(L"0.2")}}, 1.0f, 0.04f, 0.04f, 0.0f,
         false, 2},
        {"spatial", xyzMultiAngle(), {{ImporterSettings::spatialFitExperimentalKey(), true}}, 1.0f, 0.04f, 0.04f,
         0.0f, true, 2},
        {"legacy wins", xyzMultiAngle(), {{legacy, true}, {cluster, true}}, 1.0f, 0.04f, 0.04f, 0.0f, false, 0},
        {"not the cluster fitter", xyzMultiAngle(), {{cluster, false}}, 1.0f, 0.04f, 0.04f, 0.0f, false, 1},
        {"legacy false, cluster true", xyzMultiAngle(), {{legacy, false}, {cluster, true}}, 1.0f, 0.04f, 0.04f, 0.0f,
         false, 2},
    };
    for (const Row& row : rows) {
        ImporterSettings settings;
        for (const auto& [key, value] : row.settings) settings.setValue(key, value);
        // The settings hold just the row's keys, not the values a source would have set, so the
        // defaults seen here come from spectroBrdfFittingOptions itself.
        const fitting::MeasurementFittingOptions o = spectroBrdfFittingOptions(settings, *row.measurement);
        EXPECT_FALSE(o.excludeNearSpecular) << row.name;
        EXPECT_EQ(o.clearCoatIor, row.ior) << row.name;
        // The expectation is derived from the settings: an absent ClearCoat and a false one both
        // make the coat non-refractive, and only a stored true clears the flag.
        EXPECT_EQ(o.nonRefractiveCoat, !settings.getBool(coat).value_or(false)) << row.name;
        EXPECT_EQ(o.initialF0, row.f0) << row.name;
        EXPECT_FALSE(o.instrumentSpecificFit) << row.name;
        EXPECT_EQ(o.specularLobeParameter, row.roughness) << row.name;
        EXPECT_EQ(o.specularAmount, row.specular) << row.name;
        EXPECT_EQ(o.brdfModel, 45) << row.name;
        EXPECT_EQ(o.spatialFit, row.spatial) << row.name;
        EXPECT_EQ(o.spatialFitter, row.fitter) << row.name;
    }
}

// Images alone or transmittance alone give the fit nothing to start from. The import has to end
// with false and a logged error, not with an exception.
TEST(SpectroBRDFImporter, MeasurementsWithoutAPlainReflectanceSampleFail) {
    const MeasurementPtr onlyImages = std::make_shared<m::Measurement>(ft::PatternImages{4}.measurement(false));
    const MeasurementPtr onlyTransmittance =
        measurement(sphereInstrument(), L"t", {transmittance(sphereTransmissionGeometry())});
    for (const MeasurementPtr& measured : {onlyImages, onlyTransmittance}) {
        const auto importer = brdfImporter(brdfSource(measured));
        // A new capture for each measurement keeps the messages of the first pass from satisfying
        // the checks of the second.
        LogCapture capture(L"");
        EXPECT_FALSE(importer->collectResources(nullptr, nullptr, nullptr));
        EXPECT_TRUE(capture.has(L"info", L"Collecting resources (paint)")) << capture.dump();
        EXPECT_TRUE(capture.has(L"error", L"Measurement has no appropriate sample for BRDF import")) << capture.dump();
    }
}

TEST(SpectroBRDFImporter, MetadataKeysInOrderUntilOneIsMissing) {
    const auto source = brdfSource(xyzMultiAngle());
    RecordingCallback plain;
    // With its defined list left empty, the recording callback accepts whatever key it is given,
    // so the whole sequence is recorded.
    EXPECT_TRUE(brdfImporter(source)->fillMetaData(nullptr, plain));
    const std::vector<std::wstring> device(plain.set.begin(), plain.set.begin() + 4);
    // The first four entries describe the device; the comparison starts after them and fixes both
    // the values and their order.
    EXPECT_EQ(std::vector<std::wstring>(plain.set.begin() + 4, plain.set.end()),
              (std::vector<std::wstring>{L"ProcessingMaterialClass=BRDF", L"ProcessingClearCoat=None",
                                         L"ProcessingBrdfModel=GGX"}));

    // A coat changes the sequence: ProcessingClearCoat becomes Smooth and the refraction key is
    // added after it.
    source->setValue(ImporterSettings::clearCoatKey(), true);
    RecordingCallback coated;
    // ProcessingBrdfModel is not among the defined keys. The importer writes the seven keys listed
    // here, is refused at the model and returns false, while the entries already made stay in
    // place.
    coated.defined = {L"DeviceType",          L"DeviceModel",          L"DeviceSerialNumber",
                      L"DeviceSDKVersion",    L"ProcessingMaterialClass", L"ProcessingClearCoat",
                      L"ProcessingClearCoatRefraction"};
    EXPECT_FALSE(brdfImporter(source)->fillMetaData(nullptr, coated));
    EXPECT_EQ(std::vector<std::wstring>(coated.set.begin() + 4, coated.set.end()),
              (std::vector<std::wstring>{L"ProcessingMaterialClass=BRDF", L"ProcessingClearCoat=Smooth",
                                         L"ProcessingClearCoatRefraction=true"}));
}

// The spatial per-pixel fit into "sRGB,E", then the colour maps as spectra over the spot
// samples' wavelengths; written with the example spectra and the preview, decoded on the CPU.
TEST(SpectroBRDFImporter, SpectralImageMeasurementEndsWithSpectralColourMaps) {
    const auto source = brdfSource(spectralImagingMeasurement(6));
    // False keeps the result spectral. The source can do this because its spot samples are
    // spectral, even though the per-pixel fit itself works in three channels.
    source->setValue(ImporterSettings::encodeRgbKey(), false);
    source->setValue(ImporterSettings::spatialFitExperimentalKey(), true);
    // Declining the cluster fitter selects fitter 1, as in the options table above.
    source->setValue(ImporterSettings::spatialFitPreferClusterFitterKey(), false);
    const auto importer = brdfImporter(source);
    // The folder is declared before the file, so destruction in reverse order closes the file
    // before its folder is removed.
    ov::test::TempFolder folder;
    const std::filesystem::path path = folder / "paint.axf";
    LogCapture capture(L"");
    axf::AxFFile file(ov::from_utf8(path.string()), true, false, false);
    ASSERT_TRUE(importer->importMaterial(file, true, true, nullptr, nullptr)) << capture.dump();

    // The loop skips entries that are null, are not colours or have no pieces. The count makes
    // sure that it did not skip them all and pass without checking anything.
    std::size_t colourMaps = 0;
    for (const brdf::SvbrdfResourcePtr& resource : importer->getSvbrdf().parameterResources) {
        if (!resource || resource->type != axf::EResourceTypeBase::Color || resource->pieces.empty()) continue;
        ++colourMaps;
        // One channel per wavelength shows that the conversion to spectra took place; a map left
        // in sRGB,E would have three.
        EXPECT_EQ(resource->pieces.front()->front().getChannels(), std::uint64_t(ft::kWavelengths));
        ASSERT_TRUE(resource->getColorSpec());
        EXPECT_TRUE(resource->getColorSpec()->isSpectral());
    }
    EXPECT_GT(colourMaps, 0u);

    // From here on the checks go through the nodes of the file, not through the importer's own
    // resources.
    axf::AxFMaterialNode* material = file.getMaterialByIndex(0, true);
    ASSERT_NE(material, nullptr);
    axf::AxFRepresentationNode* node = material->getRepresentationByIndex(0);
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->getDefaultPreviewImage(0), nullptr) << "the preview is stored";
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::TOP_LEFT);
    // The maps are spectral but the decoder is asked for sRGB,E, so making it also covers the
    // choice of an output colour space that differs from the stored one.
    EXPECT_NE(decode::createCPUDecoder(node, axf::resource::ColorSpec::sRgbE(), origin, nullptr), nullptr)
        << capture.dump();
}

}  // namespace
}  // namespace KORVELT::import
