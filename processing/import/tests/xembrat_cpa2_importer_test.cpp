// The Xembrat DodAzuze2 source and importer: the encoder parameters of the settings, the flake
// settings of the source and the importers it makes over them, the combined measurement, the
// conversion with and without flake textures, the spectral or RGB encoding, the metadata, and
// a panel with camera images imported into an AxF file and read back with h5py.
#include "processing/import/xembrat_cpa2_importer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/zrkx_device_description.h"
#include "processing/carpaint/carpaint_btf.h"
#include "processing/carpaint/tests/encoder_fixture.h"
#include "processing/import/importer_settings.h"
#include "processing/import/tests/cpa2_import_support.h"
#include "processing/utils/progress.h"

namespace KORVELT::import {
namespace {

using namespace test;
using utils::SettingValue;
using MeasurementPtr = std::shared_ptr<ov::measurement::Measurement>;
namespace m = ov::measurement;

// The panel with one 480 x 360 camera image of sparse bright flakes per image geometry.
MeasurementPtr panelWithImages() {
    // The image samples go into a measurement copy-constructed here, not into the object that
    // spectralPanel() returned. A test that calls this twice gets two separate panels.
    auto panel = std::make_shared<m::Measurement>(*spectralPanel());
    // The cast to a reference throws std::bad_cast if the instrument is not a ZRKx device. The
    // geometries and pixel sizes of the images below are looked up in this description, so the
    // images fit the device the panel names.
    const auto& device = dynamic_cast<const m::ZRKxDeviceDescription&>(panel->getInstrument());
    // A fixed seed repeats the same flakes on every run. One generator runs on through all the
    // images, so adding, dropping or reordering names in the loop changes the flakes of the images
    // that follow.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const char* name : {"r15as-15", "r15as15", "r15as-45", "r15as45", "r15as80"}) {
        const auto geometry = device.getImageGeometry(ov::from_utf8(name));
        EXPECT_NE(geometry, nullptr) << name;
        const auto size = geometry->getSizePixel();
        ov::Image<float> image(ov::ImageDimensions(size.width, size.height, 1, 3));
        const float base = paintFactor(name, 20);
        for (std::size_t p = 0; p < size.width * size.height; ++p) {
            // About three pixels in a hundred become flakes. The second draw happens for those
            // pixels alone, and adds up to three times the base: with a base of 0.1 and a draw of
            // 0.5 the flake is 0.15.
            const float flake = unit(rng) < 0.03f ? 3.0f * base * unit(rng) : 0.0f;
            // One flake value is shared by the three channels, so a flake is brighter but keeps
            // the hue. A base of 0.1 with a flake of 0.15 gives 0.30 in red and 0.20 in green and
            // blue.
            for (std::size_t c = 0; c < 3; ++c) image.data()[p * 3 + c] = (base + flake) * (c == 0 ? 1.2f : 0.8f);
        }
        // The pixels are handed over as reflectance factors in linear RGB weights, with the matrix
        // that leads from them to XYZ. The image is moved from and must not be used after this
        // call.
        panel->addSample(m::ReflectanceSample::fromReflectanceFactor(
            std::move(image), fitting::carpaint::test::srgbToXyz(),
            ov::not_null<std::shared_ptr<const m::ImageGeometry>>(geometry)));
    }
    return panel;
}

// The importer's combined measurement.
struct Exposed : XembratCPA2Importer {
    using XembratCPA2Importer::XembratCPA2Importer;
    using SpectroMaterialImporter::measurement;
};

// Progress values and log lines in order.
class Recorder : public utils::ProgressListener {
public:
    void log(const std::wstring& text) override { logged.push_back(text); }
    void setActionText(const std::wstring&) override {}
    bool wasCanceled() override { return false; }
    // Keeps each reported fraction in call order, without sorting or clamping, so that tests can
    // look at the largest value, the last one, or the point where one stage gives way to the next.
    void setProgress(double fraction) override { values.push_back(fraction); }
    // The importer takes its thread count from the listener, so a test sets the number of threads
    // through this object before it calls collectResources.
    utils::ThreadCount getThreadCount() override { return utils::ThreadCount(threads, 0); }
    unsigned threads = 2;
    std::vector<double> values;
    std::vector<std::wstring> logged;
};

// Each row sets a few keys in a new store and checks the refractive index and the two angle counts
// derived from them. A key that is absent, of the wrong type or not finite must leave the default
// in force.
TEST(XembratEncoderParameters, FromTheSettings) {
    using Parameters = fitting::carpaint::v2::CarPaintEncoder::Parameters;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, SettingValue>> settings;
        float ior;
        std::uint64_t numThetaF, numThetaI;
    };
    // In every row numThetaI is numThetaF times the thetaIComp in force, rounded down: 24 * 0.1 =
    // 2.4 gives 2, and 14 * 0.25 = 3.5 gives 3. A larger AL gives fewer steps, with AL held
    // between 2 and 90. Types are matched strictly: the integer 2 under "IOR" is not taken as 2.0,
    // and the default 1.5 stays.
    const Case cases[] = {
        {"no settings", {}, 1.5f, 24, 12},
        {"a clear coat", {{"ClearCoat", true}, {"IOR", 1.48f}}, 1.48f, 24, 12},
        {"no clear coat: IOR 1.0 and AL 7.5 give 16 and 8", {{"ClearCoat", false}, {"IOR", 1.48f}}, 1.0f, 16, 8},
        {"an IOR of 1.0 scales the angle like no coat", {{"IOR", 1.0f}}, 1.0f, 16, 8},
        {"thetaIComp 2.0 counts as 1.0", {{"FlakeTextureThetaIComp", 2.0f}}, 1.5f, 24, 24},
        {"thetaIComp 0.01 counts as 0.1", {{"FlakeTextureThetaIComp", 0.01f}}, 1.5f, 24, 2},
        {"AL 12.5, thetaIComp 0.25", {{"FlakeTextureAL", 12.5f}, {"FlakeTextureThetaIComp", 0.25f}}, 1.5f, 14, 3},
        {"AL 1 is clamped to 2", {{"FlakeTextureAL", 1.0f}}, 1.5f, 90, 45},
        {"AL 200 is clamped to 90", {{"FlakeTextureAL", 200.0f}}, 1.5f, 2, 1},
        {"a NaN AL counts as absent", {{"FlakeTextureAL", nan}}, 1.5f, 24, 12},
        {"an infinite thetaIComp counts as absent", {{"FlakeTextureThetaIComp", std::numeric_limits<float>::infinity()}},
         1.5f, 24, 12},
        {"mistyped keys count as absent", {{"ClearCoat", 0}, {"IOR", 2}, {"FlakeTextureAL", 5}, {"FlakeTextureThetaIComp", true}},
         1.5f, 24, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImporterSettings settings;
        for (const auto& [key, value] : c.settings) settings.setValue(key, value);
        const Parameters p = readCarPaintEncoderParameters(settings);
        EXPECT_FLOAT_EQ(p.ior, c.ior);
        EXPECT_EQ(p.numThetaF, c.numThetaF);
        EXPECT_EQ(p.numThetaI, c.numThetaI);
    }

    // An empty store shows the defaults themselves. The 24 and 12 of the table's first row belong
    // to the angular resolution of 7.5 checked here, so a change to that default also moves the
    // table.
    const Parameters defaults = readCarPaintEncoderParameters(ImporterSettings());
    EXPECT_FLOAT_EQ(defaults.f0, 0.5f);
    EXPECT_EQ(defaults.flakeTextureSize, 512);
    EXPECT_FLOAT_EQ(defaults.flakeAngularResolution, 7.5f);
    EXPECT_EQ(defaults.patchSize, 8);
    EXPECT_TRUE(defaults.encodeRGB);
    EXPECT_TRUE(defaults.debugDir.empty());
    EXPECT_FALSE(defaults.nonRefractiveCoating);

    // Every value set here differs from its default (0.3 against 0.5, 256 against 512, 16 against
    // 8, false against true), so a key that is not read shows up as a failure.
    ImporterSettings all;
    all.setValue("F0", 0.3f);
    all.setValue("FlakeTextureSize", 256);
    all.setValue("PatchSize", 16);
    all.setValue("EncodeRGB", false);
    all.setValue("DebugDir", std::wstring(L"/tmp/d\u00e9bug"));
    const Parameters set = readCarPaintEncoderParameters(all);
    EXPECT_FLOAT_EQ(set.f0, 0.3f);
    EXPECT_EQ(set.flakeTextureSize, 256);
    EXPECT_EQ(set.patchSize, 16);
    EXPECT_FALSE(set.encodeRGB);
    EXPECT_EQ(set.debugDir, L"/tmp/d\u00e9bug");
    // The same strict typing holds for the integer and the boolean key: 256.0f is no integer and 0
    // is no boolean, so 512 and true remain.
    ImporterSettings mistyped;
    mistyped.setValue("FlakeTextureSize", 256.0f);
    mistyped.setValue("EncodeRGB", 0);
    EXPECT_EQ(readCarPaintEncoderParameters(mistyped).flakeTextureSize, 512);
    EXPECT_TRUE(readCarPaintEncoderParameters(mistyped).encodeRGB);
}

TEST(XembratCPA2MaterialSource, TheFlakeSettingsAndTheImportersOverThem) {
    // The source must be owned by a shared_ptr before createImporter is called, since the
    // importers share that ownership. The end of this test shows what happens otherwise.
    auto source = std::make_shared<XembratCPA2MaterialSource>(L"Panel", spectralPanel());
    struct Offered {
        const char* key;
        std::vector<SettingValue> choices;
        SettingValue value;
    };
    // The values are compared with their types: the sizes are integers, the AL, thetaIComp and IOR
    // choices are floats, and the representation is a wide string. The value in each row is also
    // one of its choices.
    const Offered offered[] = {
        {"FlakeTextureSize", {0, 256, 512, 768, 1024}, 512},
        {"FlakeTextureAL", {5.0f, 7.5f, 12.5f}, 7.5f},
        {"FlakeTextureThetaIComp", {1.0f, 0.5f, 0.25f}, 0.5f},
        {"ClearCoat", {false, true}, true},
        {"IOR", {1.4f, 1.5f}, 1.5f},
        {"Representation", {std::wstring(L"DodAzuze2")}, std::wstring(L"DodAzuze2")},
    };
    for (const Offered& o : offered) {
        SCOPED_TRACE(o.key);
        EXPECT_EQ(source->choicesRef(o.key), o.choices);
        SettingValue value;
        // lookup fills the value through its second argument. The assertion ends the test when the
        // key is missing, so an unfilled value is never compared.
        ASSERT_TRUE(source->lookup(o.key, value));
        EXPECT_EQ(value, o.value);
    }

    KindFilter refusing({"nothing"});
    // The dynamic cast gives null both for no importer and for one of another type, so the check
    // below covers the two cases at once.
    const auto first = std::dynamic_pointer_cast<XembratCPA2Importer>(source->createImporter(&refusing));
    ASSERT_NE(first, nullptr) << "the filter is not consulted";
    const auto second = std::dynamic_pointer_cast<XembratCPA2Importer>(source->createImporter(nullptr));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Both importers point at one settings store, and that store is the source object itself. A
    // value set on the source later, such as the size of 0 below, is therefore seen by importers
    // made earlier.
    EXPECT_EQ(first->getSettings().get(), second->getSettings().get());
    EXPECT_EQ(first->getSettings().get(), static_cast<ImporterSettings*>(source.get()));
    source->setValue("FlakeTextureSize", 0);
    EXPECT_EQ(second->getSettings()->getInt("FlakeTextureSize"), std::optional<std::int32_t>(0));
    // A weak pointer watches the source without keeping it alive. Once the test's own pointer is
    // reset, the two importers are what holds it, through the settings they share.
    const std::weak_ptr<XembratCPA2MaterialSource> watched = source;
    source.reset();
    EXPECT_FALSE(watched.expired()) << "the importers keep the source";

    // An object on the stack has no shared_ptr owner, so asking it for a shared pointer to itself
    // throws std::bad_weak_ptr.
    XembratCPA2MaterialSource unshared(L"x", spectralPanel());
    EXPECT_THROW(unshared.createImporter(nullptr), std::bad_weak_ptr);
}

TEST(XembratCPA2Importer, TheMeasurementsCombinedIntoOne) {
    try {
        // The constructor itself throws for an empty list, before there is any importer to use.
        // The failure line is reached only if it does not.
        XembratCPA2Importer importer(L"none", {});
        ADD_FAILURE() << "made";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot combine samples of empty measurement list");
    }
    const MeasurementPtr panel = panelWithImages();
    // Exposed makes the combined measurement reachable for this test. It is a different object
    // from the panel passed in: it has no name, and the five image samples of the panel are not in
    // it.
    Exposed importer(L"Panel", {panel});
    EXPECT_EQ(importer.getLinkName(), "Panel");
    ASSERT_NE(importer.getSettings(), nullptr);
    // An importer made directly starts with no settings of its own, unlike those a source makes,
    // which see the values the source offers. The defaults then come from reading absent keys.
    EXPECT_TRUE(importer.getSettings()->values().empty()) << "a new, empty store";
    EXPECT_EQ(importer.measurement->getName(), L"");
    ASSERT_EQ(importer.measurement->getNumSamples(), 12u) << "the uniform samples only";
    EXPECT_EQ(importer.measurement->getSample(0).getName(), L"r15as-15/Panel");
}

TEST(XembratCPA2Importer, WithoutFlakeTexturesTheFitTakesTheWholeProgress) {
    const MeasurementPtr panel = panelWithImages();
    XembratCPA2Importer importer(L"Panel", {panel});
    importer.getSettings()->setValue("FlakeTextureSize", 0);
    importer.getSettings()->setValue("ClearCoat", false);
    // The reference is taken before the run and read after it, so this relies on collectResources
    // working on the encoder that getEncoder() already returned.
    auto& flakes = importer.getEncoder()->carPaintData.flakes;
    // Flake data is planted first, as if left by an earlier run. Without it, finding none
    // afterwards would not show that the run clears it.
    flakes.initialize(4, 4, 1.0f, 24, 12, 2, 2, axf::resource::ColorSpec::sRgbE());
    ASSERT_TRUE(flakes.holdsData());
    Recorder progress;
    // On one thread every try reports: with more, the reporting thread may end its share early
    // on a busy machine, and the largest value reached then says nothing of the range.
    progress.threads = 1;
    ASSERT_TRUE(importer.collectResources(nullptr, nullptr, &progress));
    EXPECT_FALSE(flakes.holdsData()) << "cleared";
    EXPECT_FLOAT_EQ(importer.getEncoder()->carPaintData.coating.getUniformIOR(), 1.0f);
    // The fit reports to somewhere below 0.5 of its own range, by how its tries converge: in the
    // whole range here that passes 0.25, which in the half it has with flakes it cannot.
    ASSERT_FALSE(progress.values.empty());
    // With flakes the fit would have half the range, and less than half of that half stays below
    // 0.25. The limit of 0.26 lies just above, and the largest value is taken so that the order of
    // reports does not matter.
    EXPECT_GT(*std::max_element(progress.values.begin(), progress.values.end()), 0.26);
    const auto used = importer.getUsedMeasurements();
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0].get(), panel.get()) << "the measurements given, not the combined one";

    RecordingCallback callback;
    EXPECT_TRUE(importer.fillMetaData(nullptr, callback));
    // The callback records entries as key=value text. Reading the last one also requires that the
    // flake entry is written after the others.
    EXPECT_EQ(callback.set.back(), L"ProcessingFlakes=false") << "left at the CPA2 value";
    // The setting is read again at each fillMetaData call, so the entry follows the change without
    // another collectResources.
    importer.getSettings()->setValue("FlakeTextureSize", 256);
    RecordingCallback withFlakes;
    EXPECT_TRUE(importer.fillMetaData(nullptr, withFlakes));
    EXPECT_EQ(withFlakes.set.back(), L"ProcessingFlakes=true");
    importer.getSettings()->setValue("FlakeTextureSize", 256.0f);
    RecordingCallback mistyped;
    EXPECT_TRUE(importer.fillMetaData(nullptr, mistyped));
    EXPECT_EQ(mistyped.set.back(), L"ProcessingFlakes=true") << "a float counts as absent: 512";
    RecordingCallback noFlakesKey;
    // The defined list leaves out ProcessingFlakes, and fillMetaData must then answer false.
    noFlakesKey.defined = {L"ProcessingMaterialClass", L"ProcessingClearCoat", L"ProcessingCPAFormat"};
    EXPECT_FALSE(importer.fillMetaData(nullptr, noFlakesKey)) << "the CPA2 metadata failed";
}

TEST(XembratCPA2Importer, FlakeTexturesFromTheCameraImages) {
    const MeasurementPtr panel = panelWithImages();
    XembratCPA2Importer importer(L"Panel", {panel});
    // A size of 32 is not among the choices the source offers, yet the store takes it and the fit
    // uses it. The small texture leaves less to compute.
    importer.getSettings()->setValue("FlakeTextureSize", 32);
    Recorder progress;
    ASSERT_TRUE(importer.collectResources(nullptr, nullptr, &progress));
    const auto& flakes = importer.getEncoder()->carPaintData.flakes;
    ASSERT_TRUE(flakes.holdsData());
    // The angle counts are the defaults, 24 and 12, since no key but the size is set; the patch
    // width below follows the size.
    EXPECT_EQ(flakes.numThetaF, 24u);
    EXPECT_EQ(flakes.numThetaI, 12u);
    EXPECT_EQ(flakes.patches[0].getWidth(), 32u);
    // The fit reports within the first half (to about a quarter), the flakes over the second.
    const auto flakeStart = std::find_if(progress.values.begin(), progress.values.end(), [](double v) { return v > 0.5; });
    // Both parts must hold at least one report: the end would mean that the flakes reported
    // nothing, the beginning that the fit reported nothing.
    ASSERT_NE(flakeStart, progress.values.end());
    ASSERT_NE(flakeStart, progress.values.begin());
    EXPECT_LE(*std::max_element(progress.values.begin(), flakeStart), 0.25);
    EXPECT_DOUBLE_EQ(progress.values.back(), 1.0);
}

TEST(XembratCPA2Importer, SpectralOrRgbEncoding) {
    const ov::test::TempFolder folder;
    // A second panel measured on a grid that shares no wavelength with the first.
    std::string far = header(800, 900) + "\n";
    // The header runs from 800 to 900 nm in steps of 10, which makes 11 columns, so each geometry
    // line gets 11 factors.
    for (const std::string& g : zrk12Geometries()) far += g + ";x;" + joined(factorsOf(g, 11)) + "\n";
    const MeasurementPtr other = readXembratDataFile(ov::from_utf8(writeSpectraFile(folder / "Far", far).string()));
    struct Case {
        const char* what;
        std::vector<MeasurementPtr> measurements;
        std::optional<bool> encodeRgb;
        bool spectral;
        bool fallbackLogged;
    };
    // Spectral encoding needs EncodeRGB set to false and wavelengths that all the measurements
    // share. The third row meets the first condition but not the second, and must end in sRGB with
    // one log line.
    const Case cases[] = {
        {"EncodeRGB absent", {spectralPanel()}, std::nullopt, false, false},
        {"EncodeRGB false over one grid", {spectralPanel()}, false, true, false},
        {"EncodeRGB false over grids without common wavelengths", {spectralPanel(), other}, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XembratCPA2Importer importer(L"Panel", c.measurements);
        importer.getSettings()->setValue("FlakeTextureSize", 0);
        // The key is set only when the row gives a value, so the first row runs with it absent and
        // not with an explicit true.
        if (c.encodeRgb) importer.getSettings()->setValue("EncodeRGB", *c.encodeRgb);
        Recorder progress;
        ASSERT_TRUE(importer.collectResources(nullptr, nullptr, &progress));
        const auto& spec = importer.getEncoder()->carPaintData.colorTableColorSpec;
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(spec->isSpectral(), c.spectral) << spec->getName();
        if (!c.spectral) {
            EXPECT_EQ(spec->getName(), "sRGB,E");
        }
        const std::wstring text = L"Measurement data is not spectral - fall back to RGB processing";
        // Whole log lines are compared, and the count must be exactly one or zero, so a message
        // repeated for each sample would fail.
        EXPECT_EQ(std::count(progress.logged.begin(), progress.logged.end(), text), c.fallbackLogged ? 1 : 0);
    }
    // Without a listener the fallback is silent.
    XembratCPA2Importer quiet(L"Panel", {spectralPanel(), other});
    quiet.getSettings()->setValue("FlakeTextureSize", 0);
    quiet.getSettings()->setValue("EncodeRGB", false);
    EXPECT_TRUE(quiet.collectResources(nullptr, nullptr, nullptr));
}

TEST(XembratCPA2Import, APanelWithCameraImagesIntoAnAxFFileReadBackWithH5py) {
    const ov::test::TempFolder folder;
    auto source = std::make_shared<XembratCPA2MaterialSource>(L"Flake Panel", panelWithImages());
    source->setValue("FlakeTextureSize", 32);
    const std::filesystem::path path = folder / "flakes.axf";
    utils::test::LogCapture capture(L"");
    {
        // The file lives in an inner block so that it is destroyed before the checks below, which
        // open the same path again from C++ and from Python.
        axf::AxFFile file(ov::from_utf8(path.string()), true, false, false);
        const auto importer = source->createImporter(nullptr);
        ASSERT_TRUE(importer->importMaterial(file, true, true, nullptr, nullptr)) << capture.dump();
    }
    expectStoredPreviewAndCpa2Decoder(path);
    // The skip comes after the C++ checks, so those still count on a machine without h5py.
    if (!ov::test::systemPythonHas("h5py")) GTEST_SKIP() << "h5py is missing";
    // With -c the path arrives as sys.argv[1]. The patch is viewed as 16-bit floats and must be
    // finite and not uniform, and the stored spectra must be 12 geometries by 32 wavelengths. A
    // failed assert ends Python with a nonzero exit code, which the last check reports together
    // with the script's output.
    ov::test::ChildProcess check("/usr/bin/python3", {"-c", R"(
import sys, h5py, numpy
f = h5py.File(sys.argv[1], "r")
text = lambda v: v.decode() if isinstance(v, bytes) else v
m = f["com.orvane.Materials/Flake Panel"]
assert text(m["com.orvane.Representations/0/RepresentationClass"][()]) == "DodAzuze2"
patch = m["com.orvane.Resources/DodAzuze2/Flakes/Patch0/Data"][()].view(numpy.float16)
assert patch.shape[-2:] == (32, 3) or patch.shape[-1] == 3, patch.shape
assert numpy.isfinite(patch).all() and patch.max() > patch.min(), (patch.min(), patch.max())
meta = m["com.orvane.MetaData/com.orvane/ProcessingOptions"]
assert meta["ProcessingFlakes"][()] == 1 and text(meta["ProcessingCPAFormat"][()]) == "Format2"
assert text(meta["ProcessingClearCoat"][()]) == "Smooth" and meta["ProcessingClearCoatRefraction"][()] == 1
assert m["ExampleReflectanceSpectra/Data"].shape == (12, 32), m["ExampleReflectanceSpectra/Data"].shape
)", path.string()});
    ASSERT_TRUE(check.started());
    EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
}

// A file the reader accepts may still hold numbers no paint has: the import ends in true or
// false, with the file readable afterwards.
TEST(XembratCPA2Import, PanelsOfHostileNumbers) {
    struct Case {
        const char* what;
        std::string value;
        bool refused;  // by the reader, before any import: nothing written
    };
    // 1e38 still fits a float, whose largest value is about 3.4e38, so the reader accepts it, but
    // a sum of four such values overflows. These rows drive the import through overflow, negative
    // reflectance and an all-black paint.
    const Case cases[] = {{"NaN", "nan", true},
                          {"infinite", "inf", true},
                          {"huge", "1e38", false},
                          {"negative", "-5", false},
                          {"zero", "0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ov::test::TempFolder folder;
        std::string text = header(400, 710) + "\n";
        for (const std::string& g : zrk12Geometries()) {
            text += g + ";x";
            for (int i = 0; i < 32; ++i) text += ";" + c.value;
            text += "\n";
        }
        const std::wstring path = ov::from_utf8(writeSpectraFile(folder / "P", text).string());
        if (c.refused) {
            try {
                readXembratDataFile(path);
                ADD_FAILURE() << "read";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(e.what(), "Value \"" + c.value + "\" at line 2, column 3 is not a finite number");
            }
            continue;
        }
        const MeasurementPtr panel = readXembratDataFile(path);
        XembratCPA2Importer importer(L"P", {panel});
        // The panel comes from spectra alone and holds no camera images, so the flake stage is
        // switched off.
        importer.getSettings()->setValue("FlakeTextureSize", 0);
        utils::test::LogCapture capture(L"");
        {
            axf::AxFFile file(ov::from_utf8((folder / "p.axf").string()), true, false, false);
            (void)importer.importMaterial(file, true, true, nullptr, nullptr);
        }
        // The file is opened a second time after the writing object is gone. The result of the
        // import is not checked; what counts is that the file opens whichever way the import
        // ended.
        axf::AxFFile reopened(ov::from_utf8((folder / "p.axf").string()), false, true, false);
        EXPECT_TRUE(reopened.isOpen());
    }
}

}  // namespace
}  // namespace KORVELT::import
