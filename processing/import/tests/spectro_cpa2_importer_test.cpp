// The spectro DodAzuze2 source and importer: the source's settings and the settings it
// accepts, the importer it makes, the encoder's colour specs, the fit under the clear-coat
// settings, the car-paint metadata and the representation stage, and a panel read from a
// "spectra.csv" imported through the spectro front end, read back with h5py.
#include "processing/import/spectro_brdf_importer.h"
#include "processing/import/spectro_cpa2_importer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/geometry/spot_geometry.h"
#include "processing/carpaint/carpaint_encoder.h"
#include "processing/carpaint/tests/encoder_fixture.h"
#include "processing/import/importer_settings.h"
#include "processing/import/spectro_importer.h"
#include "processing/import/tests/cpa2_import_support.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::import {
namespace {

using namespace test;
using utils::SettingValue;
using MeasurementPtr = std::shared_ptr<ov::measurement::Measurement>;

// Tests the car-paint import from the settings of a source to a file on disk. A source over a
// measurement makes an importer that shares its settings; collectResources fits the paint into the
// encoder's carPaintData, and importRepresentation then writes that data, so the fit has to come
// first. Some tests build the importer from bare settings to see what absent keys do, and the last
// one runs the whole chain through a file front end. The environment is registered during static
// initialisation, before the tests run, and GoogleTest owns and deletes it.
const auto* const kStartupFolder = ::testing::AddGlobalTestEnvironment(new DefinitionsStartupFolder);

// 25 samples in RGB, none spectral.
MeasurementPtr rgbPanel() {
    return fitting::carpaint::test::syntheticMeasurement(fitting::carpaint::test::SyntheticPaint(), false);
}

// Callers may pass a temporary source, because the importer keeps it alive.
std::shared_ptr<SpectroCPA2Importer> importerOf(const std::shared_ptr<SpectroCPA2MaterialSource>& source) {
    return std::dynamic_pointer_cast<SpectroCPA2Importer>(source->createImporter(nullptr));
}

// A source over spectral samples starts with EncodeRGB true, a clear coat and an IOR of 1.5. These
// are stored values, so an importer made from the source sees them as set, unlike one built from
// empty settings.
TEST(SpectroCPA2MaterialSource, TheSettingsItOffers) {
    const auto spectral = std::make_shared<SpectroCPA2MaterialSource>(L"Panel", spectralPanel());
    EXPECT_EQ(spectral->get(ImporterSettings::representationKey()), std::optional<std::wstring>(L"DodAzuze2"));
    EXPECT_EQ(spectral->getBool(ImporterSettings::encodeRgbKey()), std::optional<bool>(true));
    // EncodeRGB has a value but no list of choices, whereas the clear coat and the IOR have both.
    EXPECT_TRUE(spectral->choicesRef(ImporterSettings::encodeRgbKey()).empty());
    EXPECT_EQ(spectral->choicesRef(ImporterSettings::clearCoatKey()),
              (std::vector<SettingValue>{SettingValue(false), SettingValue(true)}));
    EXPECT_EQ(spectral->getBool(ImporterSettings::clearCoatKey()), std::optional<bool>(true));
    EXPECT_EQ(spectral->choicesRef(ImporterSettings::iorKey()),
              (std::vector<SettingValue>{SettingValue(1.4f), SettingValue(1.5f)}));
    EXPECT_EQ(spectral->getFloat(ImporterSettings::iorKey()), std::optional<float>(1.5f));

    const auto rgb = std::make_shared<SpectroCPA2MaterialSource>(L"Panel", rgbPanel());
    // This tests the optional, not the bool inside it: the key has to be absent, and a stored
    // false would fail.
    EXPECT_FALSE(rgb->getBool(ImporterSettings::encodeRgbKey())) << "set only over spectral samples";
}

// Both sources see the same settings, so a row in which the answers differ shows the effect of the
// samples alone.
TEST(SpectroCPA2MaterialSource, TheSettingsItAccepts) {
    const auto spectral = std::make_shared<SpectroCPA2MaterialSource>(L"s", spectralPanel());
    const auto rgb = std::make_shared<SpectroCPA2MaterialSource>(L"r", rgbPanel());
    struct Case {
        const char* what;
        std::wstring representation;
        std::optional<SettingValue> encodeRgb;
        bool spectralAccepts, rgbAccepts;
    };
    // Only an EncodeRGB that is really a bool and false asks for spectra. SettingValue(0) holds an
    // integer, so it does not read as false and the RGB source still accepts it.
    const Case cases[] = {
        {"EncodeRGB absent", L"DodAzuze2", std::nullopt, true, true},
        {"EncodeRGB true", L"DodAzuze2", SettingValue(true), true, true},
        {"EncodeRGB false needs spectral samples", L"DodAzuze2", SettingValue(false), true, false},
        {"EncodeRGB of another type counts as absent", L"DodAzuze2", SettingValue(0), true, true},
        {"another representation", L"SVBRDF", SettingValue(true), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImporterSettings settings;
        settings.setValue(ImporterSettings::representationKey(), c.representation);
        // The key is left out when the case has no value, so that absent and false stay distinct.
        if (c.encodeRgb) settings.setValue(ImporterSettings::encodeRgbKey(), *c.encodeRgb);
        EXPECT_EQ(spectral->acceptsSettings(settings), c.spectralAccepts);
        EXPECT_EQ(rgb->acceptsSettings(settings), c.rgbAccepts);
    }
}

TEST(SpectroCPA2MaterialSource, TheImporterThroughTheFilterAndTheSharedSource) {
    auto source = std::make_shared<SpectroCPA2MaterialSource>(L"Panel", spectralPanel());
    // The filter names the one kind it lets through. The source answers a refusal with null and
    // does not throw.
    KindFilter brdfOnly({"SpectroImport_MultiAngle_BRDF"});
    EXPECT_EQ(source->createImporter(&brdfOnly), nullptr);
    KindFilter cpa2({"SpectroImport_MultiAngle_CPA2"});
    const std::shared_ptr<MaterialImporter> importer = source->createImporter(&cpa2);
    ASSERT_NE(std::dynamic_pointer_cast<SpectroCPA2Importer>(importer), nullptr);
    EXPECT_EQ(importer->getLinkName(), "Panel");

    // The importer reads the source's own settings and keeps the source alive.
    const std::weak_ptr<SpectroCPA2MaterialSource> watched = source;
    // The change comes after the importer was made. The source starts with a clear coat, so None
    // in the metadata below can only come from settings that are shared, not copied.
    source->setValue(ImporterSettings::clearCoatKey(), false);
    RecordingCallback callback;
    // This drops the test's own reference; what keeps the weak pointer from expiring is the
    // importer.
    source.reset();
    EXPECT_FALSE(watched.expired());
    EXPECT_TRUE(importer->fillMetaData(nullptr, callback));
    EXPECT_NE(std::find(callback.set.begin(), callback.set.end(), L"ProcessingClearCoat=None"), callback.set.end());

    SpectroCPA2MaterialSource unshared(L"x", spectralPanel());
    EXPECT_THROW(unshared.createImporter(nullptr), std::bad_weak_ptr);
    // The same unshared source throws with no filter but returns null here, so the filter has to
    // be asked before shared ownership is taken. Swapping the two steps would turn a refusal into
    // an exception.
    EXPECT_EQ(unshared.createImporter(&brdfOnly), nullptr) << "refused before the ownership";
}

// The encoder's map is keyed by channel count, 3 for trichromatic and 32 for the panel's spectra.
// An entry for 3 is present even when no sample supplies one.
TEST(SpectroCPA2Importer, TheEncoderGetsTheFirstColorSpecOfEachChannelCount) {
    const MeasurementPtr spectral = spectralPanel();
    const auto onlySpectral = importerOf(std::make_shared<SpectroCPA2MaterialSource>(L"s", spectral));
    // This is a reference into the encoder, so the importer has to stay in scope as long as it is
    // used.
    const auto& specs = onlySpectral->getEncoder()->sourceColorSpecs;
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs.at(3), axf::resource::ColorSpec::sRgbE()) << "sRGB,E when no sample is in a colour space";
    EXPECT_TRUE(specs.at(32)->isSpectral());

    // Then the same geometries in XYZ.
    auto mixed = std::make_shared<ov::measurement::Measurement>(*spectral);
    // The loop runs over the original while the samples are added to the copy, so the sequence
    // being walked does not change.
    for (const auto& sample : spectral->getSamples()) {
        // ReflectanceSample takes a spot geometry that must not be null, hence the cast from the
        // general geometry and the not_null wrapper.
        const auto geometry = std::dynamic_pointer_cast<const ov::measurement::SpotGeometry>(sample->getSharedGeometryPtr().get());
        mixed->addSample(std::make_shared<const ov::measurement::ReflectanceSample>(
            ov::MatrixT<float, 3, 1>(0.2f, 0.3f, 0.4f), ov::MatrixT<float, 3, 3>::identity(),
            ov::not_null<std::shared_ptr<const ov::measurement::SpotGeometry>>(geometry)));
    }
    const auto both = importerOf(std::make_shared<SpectroCPA2MaterialSource>(L"m", mixed));
    const auto& mixedSpecs = both->getEncoder()->sourceColorSpecs;
    ASSERT_EQ(mixedSpecs.size(), 2u);
    EXPECT_TRUE(mixedSpecs.at(32)->isSpectral());
    ASSERT_NE(mixedSpecs.at(3), nullptr);
    // A spec found among the samples takes precedence: sRGB,E is a fallback and must not replace
    // it.
    EXPECT_NE(mixedSpecs.at(3)->getName(), "sRGB,E") << "the XYZ samples' own spec";
    EXPECT_FALSE(mixedSpecs.at(3)->isSpectral());
}

// The settings are built by hand because a source would already have stored a clear coat and an
// IOR, and the absent case could not be reached.
TEST(SpectroCPA2Importer, TheFitUsesTheClearCoatSettings) {
    struct Case {
        const char* what;
        std::optional<bool> clearCoat;
        std::optional<float> ior;
        std::optional<float> f0;
        float coatIor;
        float lobeF0;
    };
    // An absent ClearCoat is fitted with a coat of IOR 1.5. With ClearCoat false the IOR setting
    // is ignored: 1.4 is given, yet the coating ends at 1.0. F0 goes to the lobe, which has 0.5
    // when the key is absent and 0.2 when that is set.
    const Case cases[] = {
        {"ClearCoat absent fits with a coat", std::nullopt, std::nullopt, std::nullopt, 1.5f, 0.5f},
        {"a coat of IOR 1.4 and F0 0.2", true, 1.4f, 0.2f, 1.4f, 0.2f},
        {"no coat", false, 1.4f, std::nullopt, 1.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto settings = std::make_shared<ImporterSettings>();
        settings->setValue(ImporterSettings::representationKey(), std::wstring(L"DodAzuze2"));
        if (c.clearCoat) settings->setValue(ImporterSettings::clearCoatKey(), *c.clearCoat);
        if (c.ior) settings->setValue(ImporterSettings::iorKey(), *c.ior);
        if (c.f0) settings->setValue(ImporterSettings::f0Key(), *c.f0);
        SpectroCPA2Importer importer(L"Panel", settings, spectralPanel());
        // The fit needs no nodes to write to, so null is enough here. Its result is read from the
        // encoder afterwards.
        ASSERT_TRUE(importer.collectResources(nullptr, nullptr, nullptr));
        const auto& data = importer.getEncoder()->carPaintData;
        EXPECT_FLOAT_EQ(data.coating.getUniformIOR(), c.coatIor);
        EXPECT_FLOAT_EQ(data.lobes[0].f0, c.lobeF0);
        EXPECT_FALSE(data.colorTable.isEmpty());
        // The fit yields no flake data, which agrees with ProcessingFlakes=false in the metadata.
        EXPECT_FALSE(data.flakes.holdsData());
    }
}

TEST(SpectroCPA2Importer, TheCarPaintMetadata) {
    // These four entries precede the processing keys in each case. Type and model both carry the
    // instrument's model, the serial number reads unknown and the SDK version is empty.
    const std::vector<std::wstring> device = {L"DeviceType=" + spectralPanel()->getInstrument().getModel(),
                                              L"DeviceModel=" + spectralPanel()->getInstrument().getModel(),
                                              L"DeviceSerialNumber=unknown", L"DeviceSDKVersion="};
    // Copies the device entries and appends the case's own, so each expectation is the full
    // sequence in order.
    const auto with = [&](std::vector<std::wstring> rest) {
        std::vector<std::wstring> all = device;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    struct Case {
        const char* what;
        std::optional<bool> clearCoat;
        // Keys the callback is to refuse. An empty set means that it refuses none.
        std::set<std::wstring> undefined;
        bool result;
        std::vector<std::wstring> set;
    };
    // An absent ClearCoat is written as None, although the fit treats it as a coat. The refraction
    // key is written only with a coat. A refused key ends the sequence: without
    // ProcessingClearCoatRefraction the format and flakes keys are not written either, though both
    // are defined.
    const Case cases[] = {
        {"ClearCoat absent writes None", std::nullopt, {}, true,
         with({L"ProcessingMaterialClass=Carpaint", L"ProcessingClearCoat=None", L"ProcessingCPAFormat=Format2",
               L"ProcessingFlakes=false"})},
        {"a clear coat", true, {}, true,
         with({L"ProcessingMaterialClass=Carpaint", L"ProcessingClearCoat=Smooth", L"ProcessingClearCoatRefraction=true",
               L"ProcessingCPAFormat=Format2", L"ProcessingFlakes=false"})},
        {"an undefined key ends it", true, {L"ProcessingClearCoatRefraction"}, false,
         with({L"ProcessingMaterialClass=Carpaint", L"ProcessingClearCoat=Smooth"})},
        {"the last key's answer is the result", false, {L"ProcessingFlakes"}, false,
         with({L"ProcessingMaterialClass=Carpaint", L"ProcessingClearCoat=None", L"ProcessingCPAFormat=Format2"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto settings = std::make_shared<ImporterSettings>();
        if (c.clearCoat) settings->setValue(ImporterSettings::clearCoatKey(), *c.clearCoat);
        // No fit is run first: the metadata comes from the settings and the instrument alone.
        SpectroCPA2Importer importer(L"Panel", settings, spectralPanel());
        RecordingCallback callback;
        // An empty defined list accepts all keys, so it is filled only when something is to be
        // refused. It then holds the nine keys below less the undefined ones, which leaves eight
        // in both refusing cases.
        if (!c.undefined.empty()) {
            for (const char* key : {"DeviceType", "DeviceModel", "DeviceSerialNumber", "DeviceSDKVersion",
                                    "ProcessingMaterialClass", "ProcessingClearCoat", "ProcessingClearCoatRefraction",
                                    "ProcessingCPAFormat", "ProcessingFlakes"})
                if (c.undefined.count(ov::from_utf8(key)) == 0) callback.defined.insert(ov::from_utf8(key));
        }
        EXPECT_EQ(importer.fillMetaData(nullptr, callback), c.result);
        EXPECT_EQ(callback.set, c.set);
    }
}

// The encoder's failure has to reach the caller as false together with an error in the log, not as
// an exception.
TEST(SpectroCPA2Importer, AFailedRepresentationIsLoggedAndRefused) {
    const ov::test::TempFolder folder;
    axf::AxFFile file(ov::from_utf8((folder / "paint.axf").string()), true, false, false);
    ASSERT_TRUE(file.isOpen());
    auto* material = file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
    ASSERT_NE(material, nullptr);
    SpectroCPA2Importer importer(L"Panel", std::make_shared<ImporterSettings>(), spectralPanel());
    // This has to succeed first, so that the later failure belongs to the representation stage and
    // not to the fit.
    ASSERT_TRUE(importer.collectResources(material, nullptr, nullptr));
    // The lobe count is changed after the fit has filled carPaintData. Six is a number the encoder
    // refuses, as the expected message says.
    importer.getEncoder()->carPaintData.numLobes = 6;
    // The capture starts after the fit, so the messages it holds come from the representation
    // stage.
    utils::test::LogCapture capture(L"");
    EXPECT_FALSE(importer.importRepresentation(material, nullptr, nullptr));
    EXPECT_TRUE(capture.has(L"error", L"Import of representation into AxF failed: Unsupported number of lobes"))
        << capture.dump();
}

// The spectro front end over one "spectra.csv".
class SpectraFileImporter : public SpectroImporter {
public:
    std::wstring getName() const override { return L"Spectra"; }
    std::wstring getDefaultExtension() const override { return L"csv"; }

protected:
    // Holds the one measurement of the file. The count is 1, so the index passed to getMeasurement
    // can be ignored.
    class Source : public FileMeasurementSource {
    public:
        explicit Source(MeasurementPtr m) : measurement(std::move(m)) {}
        std::size_t getMeasurementCount() override { return 1; }
        std::shared_ptr<ov::measurement::AnyMeasurement> getMeasurement(std::size_t) override { return measurement; }
        MeasurementPtr measurement;
    };
    // The file is read here, when the front end asks for a source, and the source then shares
    // ownership of the result.
    std::shared_ptr<FileMeasurementSource> createMeasurementSource(const std::wstring& path) override {
        return std::make_shared<Source>(readXembratDataFile(path));
    }
};

TEST(SpectroCPA2Import, APanelFromSpectraCsvIntoAnAxFFileReadBackWithH5py) {
    const ov::test::TempFolder folder;
    // The folder's name matters: the material is named after it, as the check of the source's name
    // and the path in the Python script both show.
    const std::filesystem::path spectra = writeSpectraFile(folder / "Red Panel", spectraFile(zrk12Geometries()));
    SpectraFileImporter front;
    KindFilter all;
    const auto sources = front.getMaterialSources(ov::from_utf8(spectra.string()), &all, nullptr, nullptr);
    // The size is asserted before the elements are indexed. The order is fixed too, with the
    // SVBRDF source first and the car-paint source second.
    ASSERT_EQ(sources.size(), 2u) << "SVBRDF and DodAzuze2";
    EXPECT_NE(std::dynamic_pointer_cast<SpectroBRDFMaterialSource>(sources[0]), nullptr);
    const auto source = std::dynamic_pointer_cast<SpectroCPA2MaterialSource>(sources[1]);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getName(), L"Red Panel");

    const std::filesystem::path path = folder / "paint.axf";
    // A fatal failure inside the helper only returns from the helper. The macro makes it end this
    // test too, before a file that was not fully written is read.
    ASSERT_NO_FATAL_FAILURE(importIntoNewFile(path, *source, &all));
    expectStoredPreviewAndCpa2Decoder(path);
    // The skip comes after the C++ checks, so the import, the preview and the decoder are tested
    // even where h5py is not installed.
    if (!ov::test::systemPythonHas("h5py")) GTEST_SKIP() << "h5py is missing";
    // The example spectra hold the stored values (radiance) of the twelve samples in byte order.
    const float firstValue = source->getMeasurement()->getSample(0).getValue(0, 0)[0];
    // With -c the path arrives as argv[1] and the first value as argv[2]. std::to_string prints
    // six decimals, an error of at most 0.0000005, which the tolerance of 1e-6 covers. The
    // wavelengths run from 400 to 710 in steps of 10, (710 - 400) / 10 + 1 = 32, the second
    // dimension of the spectra. The coat of IOR 1.5 comes from the source's defaults, as no
    // setting was changed. Booleans are compared as 1 and 0.
    ov::test::ChildProcess check("/usr/bin/python3", {"-c", R"(
import sys, h5py
f = h5py.File(sys.argv[1], "r")
text = lambda v: v.decode() if isinstance(v, bytes) else v
m = f["com.orvane.Materials/Red Panel"]
r = m["com.orvane.Representations/0"]
assert text(r.attrs["axf.type"]) == "com.orvane.ClearCoatFilter", dict(r.attrs)
assert text(r["RepresentationClass"][()]) == "DodAzuze2"
images = []
r["com.orvane.PreviewImages"].visititems(lambda n, o: images.append(o.size) if isinstance(o, h5py.Dataset) and n.endswith("Data") else None)
assert images and min(images) > 0, images
coat = m["com.orvane.Resources/ClearCoatFilter/IOR/Data"][()]
assert abs(float(coat.flat[0]) - 1.5) < 1e-6, coat
e = m["ExampleReflectanceSpectra"]
assert list(e["Wavelengths"][()]) == list(range(400, 711, 10)), e["Wavelengths"][()]
assert e["Data"].shape == (12, 32) and e["Data"].dtype == "float32", e["Data"].shape
assert abs(e["Data"][0, 0] - float(sys.argv[2])) < 1e-6, e["Data"][0, 0]
meta = m["com.orvane.MetaData/com.orvane"]
values = dict((k, text(meta[k][()])) for k in ["ProcessingOptions/" + n for n in ("ProcessingMaterialClass",
    "ProcessingClearCoat", "ProcessingClearCoatRefraction", "ProcessingCPAFormat", "ProcessingFlakes")] +
    ["MeasuringDevice/DeviceSerialNumber"])
assert values == {"ProcessingOptions/ProcessingMaterialClass": "Carpaint", "ProcessingOptions/ProcessingClearCoat": "Smooth",
    "ProcessingOptions/ProcessingClearCoatRefraction": 1, "ProcessingOptions/ProcessingCPAFormat": "Format2",
    "ProcessingOptions/ProcessingFlakes": 0, "MeasuringDevice/DeviceSerialNumber": "unknown"}, values
)", path.string(), std::to_string(firstValue)});
    ASSERT_TRUE(check.started());
    // A failed assertion in the script ends Python with a non-zero code, and the output then shows
    // the value that did not match.
    EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
}

}  // namespace
}  // namespace KORVELT::import
