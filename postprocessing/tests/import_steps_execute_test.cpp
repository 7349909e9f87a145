// The two import steps at work in this process: the multi-angle car-paint step over a panel read
// from a "spectra.csv", and the appearance import step over the Xembrat and spectro DodAzuze2
// sources, each into a new AxF file read back with h5py; measurement CSV files and measurements
// that make no spectrum, refused on both of the step's paths.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>
#include <filesystem>
#include <string>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/child_process.h"
#include "libs/color/spectrum.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/shared_geometry_cast.h"
#include "libs/measurement/devices/zr9x_device_description.h"
#include "libs/measurement/geometry/spot_geometry.h"
#include "postprocessing/appearance_import_step.h"
#include "postprocessing/multi_angle_cpa_step.h"
#include "postprocessing/postprocessing_exception.h"
#include "postprocessing/tests/axf_materials.h"
#include "postprocessing/tests/step_test_support.h"
#include "processing/import/csv_importer.h"
#include "processing/import/spectro_brdf_importer.h"
#include "processing/import/spectro_cpa2_importer.h"
#include "processing/import/tests/cpa2_import_support.h"
#include "processing/import/xembrat_cpa2_importer.h"
#include "processing/utils/tests/log_capture.h"

namespace postprocessing_test {
namespace {

namespace imp = KORVELT::import;
namespace Post = Libraries::Devices::Postprocessing;

const auto* const kStartup = ::testing::AddGlobalTestEnvironment(new imp::test::DefinitionsStartupFolder);

// The file's one material, its representation class, its coat IOR (none given: no coat to
// check) and processing options, by h5py.
void expectReadBack(const std::filesystem::path& path, const std::string& material, const std::string& coatIor,
                    const std::string& clearCoat, int flakes) {
    if (!ov::test::systemPythonHas("h5py")) GTEST_SKIP() << "h5py is missing";
    ov::test::ChildProcess check("/usr/bin/python3", {"-c", R"(
import sys, h5py
f = h5py.File(sys.argv[1], "r")
text = lambda v: v.decode() if isinstance(v, bytes) else v
assert list(f["com.orvane.Materials"].keys()) == [sys.argv[2]], list(f["com.orvane.Materials"].keys())
m = f["com.orvane.Materials/" + sys.argv[2]]
assert text(m["com.orvane.Representations/0/RepresentationClass"][()]) == "DodAzuze2"
if sys.argv[3]:
    coat = m["com.orvane.Resources/ClearCoatFilter/IOR/Data"][()]
    assert abs(float(coat.flat[0]) - float(sys.argv[3])) < 1e-6, coat
options = m["com.orvane.MetaData/com.orvane/ProcessingOptions"]
assert text(options["ProcessingClearCoat"][()]) == sys.argv[4], text(options["ProcessingClearCoat"][()])
assert options["ProcessingFlakes"][()] == int(sys.argv[5]), options["ProcessingFlakes"][()]
assert "Flakes" not in m["com.orvane.Resources/DodAzuze2"] or int(sys.argv[5]) == 1
)",
                                                           path.string(), material, coatIor, clearCoat,
                                                           std::to_string(flakes)});
    ASSERT_TRUE(check.started());
    EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
}

TEST(MultiAngleCpaStep, UnicolorWithAClearCoatReplacesTheFile) {
    const ov::test::TempFolder folder;
    Post::MultiAngleSpectrometerCPAPostProcessingStep step;
    step.materialName = L"Coated Paint";
    step.axfFile = (folder / "paint.axf").string();
    step.measurements = {imp::test::readPanel(folder.path())};
    step.effectPigments = false;
    step.flakeTextureSize = 64;  // no effect without pigments
    step.clearCoat = true;
    step.rgbColor = false;
    writeAxFMaterials(step.axfFile, {"Old"});
    RecordingListener listener;
    step.checkPreconditions();
    step.execute(ListenedProgress(listener));
    EXPECT_EQ(step.getDetails()[1].untranslated(), L"Unicolor");
    imp::test::expectStoredPreviewAndCpa2Decoder(folder / "paint.axf");
    expectReadBack(folder / "paint.axf", "Coated Paint", "1.48", "Smooth", 0);
    ASSERT_FALSE(listener.progressValues().empty());
    EXPECT_EQ(listener.progressValues().back(), 1.0);
}

TEST(AppearanceImportStep, XembratAndSpectroCpa2SourcesIntoNewFiles) {
    const ov::test::TempFolder folder;
    const auto panel = imp::test::readPanel(folder.path());
    auto xembrat = std::make_shared<imp::XembratCPA2MaterialSource>(L"Xembrat Paint", panel);
    xembrat->setValue(imp::ImporterSettings::flakeTextureSizeKey(), std::int32_t{0});
    auto spectro = std::make_shared<imp::SpectroCPA2MaterialSource>(L"Spectro Paint", panel);
    spectro->setValue(imp::ImporterSettings::clearCoatKey(), false);
    struct Row {
        std::shared_ptr<imp::MaterialSource> source;
        std::string material;
        std::string ior;
        std::string clearCoat;
    };
    const Row rows[] = {{xembrat, "Xembrat Paint", "1.5", "Smooth"}, {spectro, "Spectro Paint", "", "None"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.material);
        Post::AppearanceImportFromMaterialSourceStep step;
        step.axfFile = (folder / (row.material + ".axf")).string();
        step.materialSource = row.source;
        RecordingListener listener;
        step.execute(ListenedProgress(listener));
        imp::test::expectStoredPreviewAndCpa2Decoder(step.axfFile.string());
        expectReadBack(step.axfFile.string(), row.material, row.ior, row.clearCoat, 0);
    }
}

// A CSV file of a paint of 20 to 50 % under every ZR98 geometry, with the given wavelength
// header and the value `odd` in place of the second value of the third row.
std::string paintCsv(const std::vector<std::string>& wavelengths, const std::string& odd = "") {
    const ov::measurement::ZR98DeviceDescription zr98(L"any");
    std::string text = "SampleName;MeasurementGeometry";
    for (const std::string& wavelength : wavelengths) text += ";" + wavelength;
    text += "\n";
    int row = 0;
    for (const auto& geometry : zr98.getGeometries()) {
        text += "Paint;" + ov::to_utf8(geometry->getName());
        for (std::size_t i = 0; i < wavelengths.size(); ++i)
            text += ";" + (row == 2 && i == 1 && !odd.empty() ? odd : std::to_string(20 + 10 * ((row + i) % 4)));
        text += "\n";
        ++row;
    }
    return text;
}

bool isSvbrdfSource(const imp::MaterialSource& source) {
    return dynamic_cast<const imp::SpectroBRDFMaterialSource*>(&source) != nullptr;
}

// The CSV importer's sources for the path, each imported through the step into a file of its own.
void importCsv(const std::filesystem::path& csv, const std::filesystem::path& folder, std::vector<std::string>& written) {
    imp::CSV_importer front;
    imp::test::KindFilter all;
    for (const auto& source : front.getMaterialSources(csv.wstring(), &all, nullptr, nullptr)) {
        Post::AppearanceImportFromMaterialSourceStep step;
        step.axfFile = (folder / (isSvbrdfSource(*source) ? "svbrdf.axf" : "cpa2.axf")).string();
        step.materialSource = source;
        RecordingListener listener;
        step.execute(ListenedProgress(listener));
        written.push_back(step.axfFile.string());
    }
}

// Headers and values that make no spectrum refuse the file before either path ("SVBRDF" or
// DodAzuze2) gets a source, with the file and the place named in the import log; ascending
// wavelengths import on both.
TEST(AppearanceImportStep, CsvFilesThatMakeNoSpectrumWriteNoMaterial) {
    const ov::test::TempFolder folder;
    const imp::CSV_importer first;  // its logger switches the log off before the capture switches it on
    KORVELT::utils::test::LogCapture importLog(L"import");
    const std::vector<std::string> grid = {"400nm", "500nm", "600nm", "700nm"};
    const struct {
        const char* what;
        std::string text;
        std::string message;
    } rows[] = {
        {"descending, repeated", paintCsv({"700nm", "600nm", "500nm", "500nm"}),
         "Wavelength \"600nm\" in column 4 does not rise above the one before it"},
        {"one column", paintCsv({"550nm"}),
         "Wavelength \"550nm\" in column 3 is the only one: a spectrum needs at least two wavelengths"},
        {"a nan value", paintCsv(grid, "nan"), "Value \"nan\" at line 4, column 4 is not a finite number"},
        {"an inf value", paintCsv(grid, "inf"), "Value \"inf\" at line 4, column 4 is not a finite number"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::filesystem::path csv = folder.write("paint.csv", row.text);
        std::vector<std::string> written;
        importCsv(csv, folder.path(), written);
        EXPECT_TRUE(importLog.has(L"error", L"Cannot read file " + csv.wstring() + L": " + ov::from_utf8(row.message)))
            << importLog.dump();
        EXPECT_TRUE(written.empty());
        EXPECT_FALSE(std::filesystem::exists(folder / "svbrdf.axf"));
        EXPECT_FALSE(std::filesystem::exists(folder / "cpa2.axf"));
    }
    std::vector<std::string> written;
    importCsv(folder.write("paint.csv", paintCsv(grid)), folder.path(), written);
    ASSERT_EQ(written.size(), 2u);
    for (const std::string& path : written) EXPECT_EQ(axfMaterialNames(path), std::vector<std::string>{"Paint"}) << path;
}

// A measurement that reaches the spectro importers with a value that is not finite (from any
// reader) is refused by both paths and by the Xembrat car-paint import, with the sample named;
// the file gets no material.
TEST(AppearanceImportStep, SpectroSourcesRefuseValuesThatAreNotFinite) {
    const ov::test::TempFolder folder;
    imp::CSVReader reader;
    ASSERT_TRUE(reader.read(folder.write("paint.csv", paintCsv({"400nm", "500nm", "600nm", "700nm"})).wstring()));
    const auto good = std::dynamic_pointer_cast<ov::measurement::Measurement>(reader.getMeasurement(0));
    ASSERT_NE(good, nullptr);
    for (const float odd : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(odd);
        auto measurement = std::make_shared<ov::measurement::Measurement>(good->getSharedInstrumentPointer(), L"Paint");
        std::size_t index = 0;
        for (const ov::measurement::Sample& sample : *good) {
            if (++index != 3) {
                measurement->addSample(sample.clone().get());
                continue;
            }
            ov::Spectrum spectrum;
            spectrum.assign({400.0f, 500.0f, 600.0f, 700.0f}, {0.2f, odd, 0.4f, 0.5f});
            const auto spot = ov::measurement::sharedGeometryCast<ov::measurement::SpotGeometry>(sample.getGeometry());
            ASSERT_NE(spot, nullptr);
            measurement->addSample(ov::measurement::ReflectanceSample::fromReflectanceFactor(
                                       spectrum, ov::not_null<std::shared_ptr<const ov::measurement::SpotGeometry>>(spot))
                                       .get());
        }
        const std::wstring name = measurement->getSample(2).getName();
        auto xembrat = std::make_shared<imp::XembratCPA2MaterialSource>(L"Paint", measurement);
        xembrat->setValue(imp::ImporterSettings::flakeTextureSizeKey(), std::int32_t{0});
        const std::shared_ptr<imp::MaterialSource> sources[] = {
            std::make_shared<imp::SpectroBRDFMaterialSource>(L"Paint", measurement),
            std::make_shared<imp::SpectroCPA2MaterialSource>(L"Paint", measurement), xembrat};
        for (const auto& source : sources) {
            SCOPED_TRACE(isSvbrdfSource(*source) ? "SVBRDF" : source == xembrat ? "Xembrat DodAzuze2" : "DodAzuze2");
            Post::AppearanceImportFromMaterialSourceStep step;
            step.axfFile = (folder / "refused.axf").string();
            step.materialSource = source;
            RecordingListener listener;
            const std::string value = std::isnan(odd) ? "nan" : "inf";
            try {
                step.execute(ListenedProgress(listener));
                ADD_FAILURE() << "imported";
            } catch (const std::runtime_error& e) {
                // The Xembrat import names its combined samples "<geometry>/<panel>".
                const std::string message = e.what();
                const std::string start = "Value \"" + value + "\" at sample 3 (" + ov::to_utf8(name);
                const std::string end = "), value 2 is not a finite number";
                EXPECT_EQ(message.rfind(start, 0), 0u) << message;
                EXPECT_TRUE(message.size() > end.size() && message.compare(message.size() - end.size(), end.size(), end) == 0)
                    << message;
            }
            EXPECT_TRUE(axfMaterialNames(step.axfFile).empty());
        }
    }
}

}  // namespace
}  // namespace postprocessing_test
