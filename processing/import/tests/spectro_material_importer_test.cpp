// The spectro material source and importer bases: the "Representation" setting, the device
// metadata, the filter check and error handling of the resource stage, the colour spec of the
// encoding and the example spectra, read back with h5py.
#include "processing/import/spectro_material_importer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <variant>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/color/spectrum.h"
#include "processing/import/importer_settings.h"
#include "processing/import/metadata_import_handler.h"
#include "processing/import/tests/null_metadata_callback.h"
#include "processing/import/tests/spectro_test_support.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::import {
namespace {

using namespace test;

// Starts from the unset class and assigns a known value; tests that need the unset class construct
// it directly.
axf::RepresentationClass classOf(axf::ERepresentationClassBase::value_type value) {
    axf::RepresentationClass c;
    c.assign(value);
    return c;
}

std::shared_ptr<TestMaterialSource> source(const MeasurementPtr& m, axf::ERepresentationClassBase::value_type c) {
    return std::make_shared<TestMaterialSource>(m->getName(), m, classOf(c));
}

// The source must already be owned by a shared_ptr, as createImporter fails otherwise. Tests often
// pass a temporary source, so they rely on the importer staying usable after the caller's pointer
// is gone. The result is null if the importer has another type.
std::shared_ptr<TestMaterialImporter> importerOf(const std::shared_ptr<TestMaterialSource>& s) {
    return std::dynamic_pointer_cast<TestMaterialImporter>(s->createImporter(nullptr));
}

TEST(SpectroMaterialSourceTest, TheRepresentationSettingAndAcceptedSettings) {
    const auto cpa2 = source(multiAngleMeasurement(L"Red"), axf::ERepresentationClassBase::DodAzuze2);
    // The source itself fills in the setting from its class and offers that class as the only
    // choice, so its settings can't name a class it was not made for.
    EXPECT_EQ(cpa2->get(ImporterSettings::representationKey()), std::optional<std::wstring>(L"DodAzuze2"));
    EXPECT_EQ(cpa2->choicesRef(ImporterSettings::representationKey()),
              std::vector<utils::SettingValue>{utils::SettingValue(std::wstring(L"DodAzuze2"))});

    struct Case {
        const char* what;
        // No value means that the key is not set at all, which is a different case from an empty
        // text.
        std::optional<utils::SettingValue> representation;
        bool accepted;
    };
    const Case cases[] = {
        {"its own class", utils::SettingValue(std::wstring(L"DodAzuze2")), true},
        {"another class", utils::SettingValue(std::wstring(L"SVBRDF")), false},
        {"a name outside the classes", utils::SettingValue(std::wstring(L"Paint")), false},
        {"empty text", utils::SettingValue(std::wstring()), false},
        {"absent", std::nullopt, false},
    };
    // Each case starts from new settings, so the absent case really has no key.
    for (const Case& c : cases) {
        ImporterSettings settings;
        if (c.representation) settings.setValue(ImporterSettings::representationKey(), *c.representation);
        EXPECT_EQ(cpa2->acceptsSettings(settings), c.accepted) << c.what;
    }

    // Absent and empty read as the unset class, which only an unset source matches.
    const auto unset = std::make_shared<TestMaterialSource>(L"u", multiAngleMeasurement(L"u"), axf::RepresentationClass());
    EXPECT_TRUE(unset->acceptsSettings(ImporterSettings()));
    ImporterSettings paint;
    paint.setValue(ImporterSettings::representationKey(), std::wstring(L"Paint"));
    // An unknown name is kept as a class that is set but unknown instead of being treated as
    // unset. That is why "Paint" can't match an unset source, while absent settings do.
    EXPECT_TRUE(representationClassOf(paint).isSetButUnknown());
    ImporterSettings number;
    number.setValue(ImporterSettings::representationKey(), std::int32_t(4));
    // The setting has to hold text. A number is not converted but throws.
    EXPECT_THROW(representationClassOf(number), std::bad_variant_access);

    // This source lives on the stack with no shared_ptr owning it. createImporter needs a shared
    // pointer to the source itself, so it throws std::bad_weak_ptr.
    TestMaterialSource unshared(L"x", multiAngleMeasurement(L"x"), classOf(axf::ERepresentationClassBase::SVBRDF));
    EXPECT_THROW(unshared.createImporter(nullptr), std::bad_weak_ptr);
}

// Records the string values set by key; every key has a property named after its key text.
class RecordingCallback : public NullMetaDataCallback {
public:
    bool setValue(const std::wstring& name, const std::wstring& value) override {
        set.push_back(name + L"=" + value);
        return false;  // the importer ignores the answers
    }
    std::wstring propertyNameOfKey(const MetaDataKey& key) override { return key.wstring(); }
    std::wstring propertyNameOf(const std::wstring& text) override { return text; }
    std::vector<std::wstring> set;
};

TEST(SpectroMaterialImporterTest, DeviceMetadataNamesTheModelTwice) {
    auto instrument = std::make_shared<m::MultiAngleDeviceDescription>(L"Orvane", L"MA-9", L"0042");
    // Kept as a pointer to a non-const object so that the SDK version can be set before the
    // description is passed on as const.
    instrument->setSDKVersion(L"3.1");
    const MeasurementPtr red = measurement(ov::not_null<std::shared_ptr<const m::DeviceDescription>>(instrument), L"Red",
                                           {reflectanceAt(15), reflectanceAt(45)});
    const auto importer = importerOf(source(red, axf::ERepresentationClassBase::SVBRDF));
    RecordingCallback callback;
    // The result is true although the callback answered false to each value, so the answers don't
    // decide whether filling succeeded.
    EXPECT_TRUE(importer->fillMetaData(nullptr, callback));
    // The comparison covers order and number too: the model text appears under both type and
    // model, and nothing else is set as a string.
    EXPECT_EQ(callback.set, (std::vector<std::wstring>{L"DeviceType=MA-9", L"DeviceModel=MA-9",
                                                       L"DeviceSerialNumber=0042", L"DeviceSDKVersion=3.1"}));
}

TEST(SpectroMaterialImporterTest, TheResourceStageChecksTheFilterAndCatchesRuntimeErrors) {
    const auto importer = importerOf(source(multiAngleMeasurement(L"Red"), axf::ERepresentationClassBase::DodAzuze2));
    utils::test::LogCapture capture(L"");

    RecordingFilter brdfOnly;
    brdfOnly.accepted = {"SpectroImport_MultiAngle_BRDF"};
    // The source's class decides which kind is asked. A multi-angle measurement would also fit the
    // BRDF kind that this filter accepts, but the source was made for DodAzuze2, so it is refused.
    EXPECT_FALSE(importer->collectResources(nullptr, &brdfOnly, nullptr));
    EXPECT_EQ(brdfOnly.asked, std::vector<std::string>{"SpectroImport_MultiAngle_CPA2"});
    // The filter is checked before any work: no conversion runs, no measurement is noted as used,
    // and nothing is logged, because a refusal by the filter is not an error.
    EXPECT_EQ(importer->conversions, 0);
    EXPECT_TRUE(importer->getUsedMeasurements().empty());
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();

    EXPECT_TRUE(importer->collectResources(nullptr, nullptr, nullptr)) << "a null filter accepts all";
    EXPECT_EQ(importer->conversions, 1);
    ASSERT_EQ(importer->getUsedMeasurements().size(), 1u);
    // After a successful stage the importer reports its own measurement, the same object and not a
    // copy.
    EXPECT_EQ(importer->getUsedMeasurements()[0].get(), importer->measurement.get());

    // A std::runtime_error from the conversion becomes a result of false plus an error line with
    // its text. This is the route by which conversions report bad input.
    importer->convert = [](TestMaterialImporter&) -> bool { throw std::runtime_error("fit diverged"); };
    EXPECT_FALSE(importer->collectResources(nullptr, nullptr, nullptr));
    EXPECT_TRUE(capture.has(L"error", L"fit diverged")) << capture.dump();
    // std::logic_error is not derived from std::runtime_error, so it passes through to the caller.
    // A conversion must not use it for bad input, or the import would end with an exception.
    importer->convert = [](TestMaterialImporter&) -> bool { throw std::logic_error("broken precondition"); };
    EXPECT_THROW(importer->collectResources(nullptr, nullptr, nullptr), std::logic_error) << "only runtime errors";

    // The hint stays empty until it is set, so "no hint" differs from any real size.
    EXPECT_FALSE(importer->getSizeHint());
    importer->setSizeHint({64, 32});
    EXPECT_EQ(importer->getSizeHint(), (std::pair<std::int32_t, std::int32_t>(64, 32)));
    importer->setUsedMeasurements({});
    EXPECT_TRUE(importer->getUsedMeasurements().empty());
}

TEST(SpectroMaterialImporterTest, TheColorSpecOfTheEncoding) {
    const MeasurementPtr spectral = measurement(singleAngle(), L"s", {reflectanceAt(45)});
    const MeasurementPtr integral = measurement(singleAngle(), L"g", {glossSample()});
    // Three values starting at 400 and three starting at 900 have no wavelength in common, so no
    // shared grid exists although each sample is spectral.
    const MeasurementPtr apart = measurement(multiAngle(), L"a", {reflectance(spotUnder(45), 0.5f, 3, 400),
                                                                  reflectance(spotUnder(15), 0.5f, 3, 900)});
    struct Case {
        const char* what;
        MeasurementPtr measurement;
        std::optional<bool> encodeRgb;
        bool spectralSpec;
    };
    // Only one row gives a spectral spec: RGB encoding must be switched off explicitly and the
    // samples must have common wavelengths. In all the other rows the importer falls back to the
    // RGB spec without an error.
    const Case cases[] = {
        {"absent", spectral, std::nullopt, false},
        {"true", spectral, true, false},
        {"false with common wavelengths", spectral, false, true},
        {"false without common wavelengths", integral, false, false},
        {"false over grids that do not overlap", apart, false, false},
    };
    for (const Case& c : cases) {
        const auto s = source(c.measurement, axf::ERepresentationClassBase::SVBRDF);
        // Set before importerOf creates the importer, and left alone when the case has no value,
        // since an absent setting has to act like true.
        if (c.encodeRgb) s->setValue(ImporterSettings::encodeRgbKey(), *c.encodeRgb);
        const brdf::SvbrdfColorSpecPtr spec = importerOf(s)->colorSpecForEncoding();
        ASSERT_TRUE(spec) << c.what;
        if (!c.spectralSpec) {
            // Compares pointers: the fallback is the shared sRgbE() object.
            EXPECT_EQ(spec, axf::resource::ColorSpec::sRgbE()) << c.what;
            continue;
        }
        EXPECT_TRUE(spec->isSpectral()) << c.what;
        EXPECT_EQ(spec->getName(), "spectral") << c.what;
        // One channel for each of the sample's three wavelengths.
        EXPECT_EQ(spec->getNumChannels(), 3u) << c.what;
    }
}

class ExampleSpectraTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = std::make_unique<axf::AxFFile>(ov::from_utf8(path), true, false, false);
        ASSERT_TRUE(file->isOpen());
        // Passing true creates the materials node, which a new file does not have yet.
        material = file->getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
        ASSERT_NE(material, nullptr);
    }

    // The order of these members matters. The path is built from the folder, so it comes after it,
    // and the file is closed before the folder is removed. The material is a plain pointer to a
    // node of the file and must not be used after file.reset().
    ov::test::TempFolder folder;
    std::string path = (folder / "spectra.axf").string();
    std::unique_ptr<axf::AxFFile> file;
    axf::AxFMaterialNode* material = nullptr;
};

TEST_F(ExampleSpectraTest, UniformSpectralSamplesAreWrittenAndReadBackWithH5py) {
    const SamplePtr first = reflectance(spotUnder(45), 0.25f, 3, 400);
    // Shorter than the first spectrum and on other wavelengths, to show how a mismatch is stored.
    const SamplePtr later = reflectance(spotUnder(15), 0.75f, 2, 700);
    ov::Image<float> pixels(ov::ImageDimensions(2, 2, 1, 3));
    pixels.fill(0.5f);
    Eigen::VectorXf w(3);
    w << 400, 410, 420;
    const SamplePtr image(std::make_shared<m::ReflectanceSample>(std::move(pixels), w, fixtures::image(2, 2, 1, 1)));
    // The gloss and the image sample stand between the two usable ones, so the row numbers of the
    // result differ from the sample numbers: the sample at index 3 becomes row 1.
    const auto importer = importerOf(source(measurement(singleAngle(), L"s", {first, glossSample(), image, later}),
                                            axf::ERepresentationClassBase::SVBRDF));
    const ov::SpectrumArray spectra = importer->collectExampleSpectra();
    ASSERT_EQ(spectra.getSpectrumCount(), 2u) << "neither the gloss nor the image sample";
    ASSERT_EQ(spectra.wavelengths.size(), 3);
    EXPECT_EQ(spectra.wavelengths[2], 420.0f) << "the first sample's wavelengths";
    const float firstValue = first->getValue(0, 0)[0];
    EXPECT_EQ(spectra.values(0, 2), firstValue);
    // Values are placed by channel number and not matched by wavelength. The later sample's second
    // value, measured above 700, lands in the column labelled 410, and the third column keeps its
    // zero.
    EXPECT_EQ(spectra.values(1, 1), later->getValue(0, 0)[1]);
    EXPECT_EQ(spectra.values(1, 2), 0.0f) << "a shorter spectrum leaves zeros";

    // A null material is accepted and has no effect; the script below still finds exactly one
    // spectra node.
    importer->writeExampleSpectra(nullptr);
    importer->writeExampleSpectra(material);
    // Closes the file before another process opens it, so that everything is written out. The
    // material pointer is invalid from here on.
    file.reset();

    // The skip comes after the checks in C++, so those have run even where h5py is not installed.
    if (!ov::test::systemPythonHas("h5py")) GTEST_SKIP() << "h5py is missing";
    // The script gets the path and the first sample's third value as arguments. A failed assert
    // makes Python exit with a code other than 0. The lambda returns None, which lets visititems
    // go on through the whole file, so a second spectra node would be found. std::to_string writes
    // six decimals, which stays within the 1e-6 tolerance.
    ov::test::ChildProcess check("/usr/bin/python3", {"-c", R"(
import sys, h5py
f = h5py.File(sys.argv[1], "r")
found = []
f.visititems(lambda name, obj: found.append(obj) if name.endswith("ExampleReflectanceSpectra") else None)
assert len(found) == 1, found
node = found[0]
assert node["Wavelengths"].dtype == "float32" and list(node["Wavelengths"][()]) == [400, 410, 420], node["Wavelengths"][()]
data = node["Data"][()]
assert node["Data"].dtype == "float32" and data.shape == (2, 3), data.shape
assert abs(data[0, 2] - float(sys.argv[2])) < 1e-6 and data[1, 2] == 0, data
for name in ("Wavelengths", "Data"):
    assert not [a for a in node[name].attrs if "type" in a.lower()], dict(node[name].attrs)
)", path, std::to_string(firstValue)});
    ASSERT_TRUE(check.started());
    // The time limit keeps a hanging interpreter from blocking the run, and the script's output is
    // shown on failure.
    EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
}

TEST_F(ExampleSpectraTest, WithoutUniformSpectralSamplesNothingIsWritten) {
    const auto importer = importerOf(source(measurement(singleAngle(), L"g", {glossSample()}),
                                            axf::ERepresentationClassBase::SVBRDF));
    EXPECT_EQ(importer->collectExampleSpectra().getSpectrumCount(), 0u);
    importer->writeExampleSpectra(material);
    // Passing false only looks the node up. With no spectra to write, not even an empty node may
    // be created.
    EXPECT_EQ(material->getExampleSpectraNode(false), nullptr);
}

}  // namespace
}  // namespace KORVELT::import
