// Known materials (white, coloured, dark, thin and weakly scattering) estimated back with the
// default settings from the readings of three set-ups: one 1 mm chip in reflectance and
// transmittance, chips of 0.5, 1 and 2 mm, and one 1 mm chip over black and over white. The
// readings are the estimation's own simulation of the material. Noise-free, the estimate's
// readings must lie within 1e-3 relative RMS of the input and every coefficient the readings
// determine (a 1 % change of it that the other cannot undo changes them by more than 1e-3) within
// 1 %; with 1 % noise of a fixed seed, the readings within 1.5 %. Two bands keep it short; the
// benchmarks sweep 31.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processing/translucency/tests/estimation_recovery.h"

namespace KORVELT::translucency {
namespace {

using namespace test_support;

// 520 nm meets the coloured material's absorption peak.
const Bands kCheckBands{2, 400.0f, 520.0f};

TEST(EstimationRecoveryTest, KnownMaterialsComeBackWithTheDefaultSettings) {
    std::vector<RecoveryOutcome> outcomes;
    for (const ChipSetUp s : {ChipSetUp::Single, ChipSetUp::Multi, ChipSetUp::BlackWhite}) {
        SetUpModel model(s, kCheckBands);
        for (const RecoveryMaterial& material : recoveryMaterials()) {
            const RecoveryOutcome o = recover(model, material, "");
            const std::string run = o.setUp + ", " + o.material + " ";
            EXPECT_TRUE(o.failure.empty()) << run << o.failure;
            EXPECT_LE(o.cleanRms, kCleanBound) << run;
            EXPECT_LE(o.cleanCoefficient, kCoefficientBound) << run;
            EXPECT_LE(o.noisyRms, kNoisyBound) << run;
            // A result that reproduces its data is not warned of.
            EXPECT_EQ(o.cleanWarnings, 0) << run;
            // Over black and white, the thin chip's readings and the dark chip's differ by the
            // backing: both coefficients of every band come back, also where a 1 % change of one
            // moves the dark chip's readings by less than 1e-3 beyond what the other undoes.
            if (s == ChipSetUp::BlackWhite && (material.name == "thin-weak" || material.name == "dark")) {
                EXPECT_LE(o.cleanAnyCoefficient, kCoefficientBound) << run;
            }
            outcomes.push_back(o);
        }
    }
    printRecoveryTable(outcomes, kCheckBands);
}

}  // namespace
}  // namespace KORVELT::translucency
