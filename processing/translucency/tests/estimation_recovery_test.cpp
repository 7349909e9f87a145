// Materials drawn over the range (see drawnMaterials) and the materials users reported,
// estimated back with the default settings from the readings of three set-ups: one chip in
// reflectance over black and in transmittance, chips of 0.3, 1 and 3 mm, and one chip over black
// and over white. The readings are the estimation's own simulation of the material (the
// processing's data sets, the optimizer's error engine).
//
// Noise-free, every reading of the estimate lies within 1e-3 relative RMS of its input, and every
// coefficient within the shared rule's allowance (determined_parameters.h: 1 % x max(1, 1e-3 / c)
// for a compensated change c of the readings by a 1 % step of it, not judged below c = 1e-6),
// each band's coefficients judged by that band's readings; no run ends beyond its bound without
// the estimation's warning. With 1 % noise of a fixed seed (the shared draw), the estimation's
// own cost on the noisy readings ends at most 1.01 x its cost at the truth (the shared minimum
// criterion); a run at its minimum (also against the same estimation started from the truth) is
// as good as its readings allow and is not warned of as one that does not reproduce its data.
// Two bands keep it short; the benchmarks sweep 31.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "processing/translucency/tests/estimation_recovery.h"

namespace KORVELT::translucency {
namespace {

using namespace test_support;

// 520 nm meets the middle of the range of the drawn peaks.
const Bands kCheckBands{2, 400.0f, 520.0f};

void expectRecovered(const RecoveryOutcome& o) {
    const std::string run = o.setUp + ", " + o.material + " ";
    EXPECT_TRUE(o.failure.empty()) << run << o.failure;
    EXPECT_LE(o.cleanRms, kCleanBound) << run;
    EXPECT_LE(o.cleanShare, 1.0) << run;
    EXPECT_TRUE(o.noSilentMiss()) << run;
    EXPECT_TRUE(o.noisyWithin()) << run << o.noisyCost << " against the truth's " << o.truthCost;
    // A noisy run at its minimum is as good as its readings allow.
    if (o.noisyAtMinimum()) {
        EXPECT_EQ(o.noisyNotReproduced, 0) << run;
    }
    // A noisy run that warns is off its readings by more than a converged fit.
    if (o.noisyWarnings > 0) {
        EXPECT_TRUE(o.noisyLargestBandRms > kCleanBound || o.noisyLargestDeltaL > kCleanDeltaL)
            << run << o.noisyLargestBandRms << ", DeltaL " << o.noisyLargestDeltaL;
    }
}

std::vector<RecoveryOutcome> recoverAll(const std::vector<DrawnMaterial>& materials, const Bands& bands = kCheckBands) {
    std::vector<RecoveryOutcome> outcomes;
    for (const DrawnMaterial& d : materials) {
        SetUpModel model(d.setUp, bands);
        outcomes.push_back(recover(model, d.material, ""));
        expectRecovered(outcomes.back());
    }
    printRecoveryTable(outcomes, bands);
    return outcomes;
}

TEST(EstimationRecoveryTest, MaterialsOverTheRangeComeBackWithTheDefaultSettings) {
    printRecoveryCounts(recoverAll(drawnMaterials()));
}

// Every set-up sees the whole of each range in the scale it is drawn on (decades for the
// extinction, the thickness and 1 - albedo), and both kinds of peak, in the whole draw and in the
// dark absorbers' draw.
TEST(EstimationRecoveryTest, EachSetUpSpansEveryRange) {
    struct Draw {
        std::vector<DrawnMaterial> materials;
        DrawRange range;
        std::size_t setUps;
    };
    for (const Draw& d : {Draw{drawnMaterials(), DrawRange{}, 3}, Draw{darkAbsorbers(), darkRange(), 1}}) {
        std::map<ChipSetUp, std::vector<const DrawnMaterial*>> bySetUp;
        for (const DrawnMaterial& m : d.materials) bySetUp[m.setUp.kind].push_back(&m);
        EXPECT_EQ(bySetUp.size(), d.setUps);
        for (const auto& [kind, materials] : bySetUp) {
            std::vector<double> absorbed, extinction, thickness, ior;
            int absorptionPeaks = 0;
            for (const DrawnMaterial* m : materials) {
                absorbed.push_back(1.0 - m->albedo);
                extinction.push_back(m->extinction);
                thickness.push_back(m->thickness);
                ior.push_back(m->material.ior);
                absorptionPeaks += m->absorptionPeak;
            }
            const std::string what = "set-up " + std::to_string(static_cast<int>(kind));
            EXPECT_GE(spannedShare(absorbed, 1.0 - d.range.albedoHigh, 1.0 - d.range.albedoLow, true), 0.9) << what;
            EXPECT_GE(spannedShare(extinction, d.range.extinctionLow, d.range.extinctionHigh, true), 0.9) << what;
            if (kind != ChipSetUp::Multi) {
                EXPECT_GE(spannedShare(thickness, d.range.thicknessLow, d.range.thicknessHigh, true), 0.9) << what;
            }
            EXPECT_GE(spannedShare(ior, kIorLow, kIorHigh, false), 0.9) << what;
            EXPECT_GT(absorptionPeaks, 0) << what;
            EXPECT_LT(absorptionPeaks, static_cast<int>(materials.size())) << what;
        }
    }
}

// Dark absorbers over black and white, whose first fit can end in a second valley of far higher
// absorption: the retries leave it.
TEST(EstimationRecoveryTest, DarkAbsorbersOverBlackAndWhiteComeBack) { recoverAll(darkAbsorbers()); }

// The draw over black and white on 31 bands, where noise carries many bands' readings beyond
// every slab: some to an edge of the slabs, and those of nearly clear chips to where the slabs'
// readings fold back, away from the edges. The draw runs in three shares, every third material
// each, so that no one case holds a test run (and the slower sanitizer runs) for minutes.
class DrawnMaterialsOverBlackAndWhite : public ::testing::TestWithParam<int> {};

constexpr int kBlackAndWhiteShares = 3;

TEST_P(DrawnMaterialsOverBlackAndWhite, ComeBackOnEveryBand) {
    std::vector<DrawnMaterial> overBlackAndWhite;
    for (const DrawnMaterial& d : drawnMaterials())
        if (d.setUp.kind == ChipSetUp::BlackWhite) overBlackAndWhite.push_back(d);
    std::vector<DrawnMaterial> share;
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < overBlackAndWhite.size(); i += kBlackAndWhiteShares)
        share.push_back(overBlackAndWhite[i]);
    ASSERT_FALSE(share.empty());
    recoverAll(share, Bands{31, 400.0f, 700.0f});
}

INSTANTIATE_TEST_SUITE_P(EstimationRecoveryTest, DrawnMaterialsOverBlackAndWhite,
                         ::testing::Range(0, kBlackAndWhiteShares));

// Beside the draw: the milky chip over black and white (its start was an infinite layer the
// flux engine gave NaN for), the nearly clear one alone and over black and white, and the ink.
TEST(EstimationRecoveryTest, ReportedMaterialsComeBack) { recoverAll(reportedMaterials()); }

// Readings of the path tracer, estimated with the flux engine: the dark chip, which the path
// tracer simulates fast (the benchmark adds two more). The estimate reproduces the readings
// within 1e-3 + the engines' difference d on the truth, and its judged coefficients of band c lie
// within the rule's allowance times max(1, 2 d_c / 1e-3), d_c the band's difference.
TEST(EstimationRecoveryTest, PathTracedReadingsComeBackWithinTheEnginesDifference) {
    const DrawnMaterial d = independentMaterials().front();
    SetUpModel model(d.setUp, kCheckBands);
    SetUpModel traced(d.setUp, kCheckBands, true);
    const IndependentOutcome o = recoverIndependent(model, traced, d.material);
    printIndependentTable({o}, kCheckBands);
    EXPECT_TRUE(o.failure.empty()) << o.failure;
    EXPECT_GT(o.engineDifference, 0.0);
    EXPECT_TRUE(o.within()) << o.rms << " " << o.share;
}

}  // namespace
}  // namespace KORVELT::translucency
