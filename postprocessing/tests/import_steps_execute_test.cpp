// The two import steps at work in this process: the multi-angle car-paint step over a panel read
// from a "spectra.csv", and the appearance import step over the Xembrat and spectro DodAzuze2
// sources, each into a new AxF file read back with h5py.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "libs/base/tests/child_process.h"
#include "postprocessing/appearance_import_step.h"
#include "postprocessing/multi_angle_cpa_step.h"
#include "postprocessing/postprocessing_exception.h"
#include "postprocessing/tests/axf_materials.h"
#include "postprocessing/tests/step_test_support.h"
#include "processing/import/spectro_cpa2_importer.h"
#include "processing/import/tests/cpa2_import_support.h"
#include "processing/import/xembrat_cpa2_importer.h"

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

}  // namespace
}  // namespace postprocessing_test
