// The multi-lobe car-paint BRDF fit: the clear-coat correction of the samples, the random
// starts, selection and vote, the passes over the lobe counts, and the recovery of a known lobe
// whatever the number of worker threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "processing/brdf/clear_coat_models.h"
#include "processing/carpaint/carpaint_brdf_fitter.h"
#include "processing/carpaint/carpaint_eval.h"
#include "processing/utils/logging.h"
#include "processing/utils/parallel_for.h"
#include "processing/utils/progress.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::fitting::carpaint::v2 {
namespace fitter_test {

using cpa2::Vec3;
using Sample = CarPaintBRDFFitter::Sample;
using Solution = CarPaintBRDFFitter::Solution;
using Scored = CarPaintBRDFFitter::ScoredSolution;

// Multiplying by this turns degrees into radians, and dividing by it turns radians back into
// degrees.
constexpr double kDegree = std::numbers::pi / 180.0;

// Records what the fit reports so that a test can check it afterwards. The thread count and the
// cancel answer are fixed at construction; with cancel set, the very first poll already asks the
// fit to stop.
class FitListener : public utils::ProgressListener {
public:
    explicit FitListener(unsigned threads = 2, bool cancel = false) : threads(threads), cancel(cancel) {}

    unsigned threads;
    bool cancel;
    std::vector<std::wstring> logs, actions, localizableActions;
    std::vector<bool> translatable;
    std::vector<double> progress;

    utils::ThreadCount getThreadCount() override { return utils::ThreadCount(threads, 0); }
    void log(const std::wstring& text) override { logs.push_back(text); }
    bool wasCanceled() override { return cancel; }
    void setProgress(double fraction) override { progress.push_back(fraction); }
    void setActionText(const std::wstring& text) override { actions.push_back(text); }
    // The two overloads fill separate lists: plain texts such as the heading of a pass go to
    // `actions`, while translatable messages such as the warning about a tie land here. The text
    // and its flag are pushed together, so an index means the same message in both vectors.
    void setActionText(const ov::LocalizableString& text) override {
        localizableActions.push_back(text.untranslated());
        translatable.push_back(text.isTranslatable());
    }
};

// The using-declarations make these members callable from the tests. majorityVote and selectBest
// are called without an object, while randomStart needs a fitter with samples, because its ranges
// depend on their mean value and smallest half angle.
struct Fitter : CarPaintBRDFFitter {
    using CarPaintBRDFFitter::CarPaintBRDFFitter;
    using CarPaintBRDFFitter::majorityVote;
    using CarPaintBRDFFitter::randomStart;
    using CarPaintBRDFFitter::selectBest;
};

// The normal is +z, theta is the polar angle from it and phi the azimuth. Equal thetas with phi 0
// and 180 give a mirror pair, and a theta above 90 gives a negative z, that is, a direction below
// the horizon.
Vec3 fromAngles(double theta, double phi) {
    return {static_cast<float>(std::sin(theta * kDegree) * std::cos(phi * kDegree)),
            static_cast<float>(std::sin(theta * kDegree) * std::sin(phi * kDegree)),
            static_cast<float>(std::cos(theta * kDegree))};
}

// Needs a unit vector, as acos of a z outside -1 to 1 is NaN. The azimuth is lost, so a test that
// cares about it has to check it separately.
double degreesFromNormal(const Vec3& d) { return std::acos(static_cast<double>(d[2])) / kDegree; }

// Light and view at equal polar angles, the view at azimuths from the mirror direction to the
// side. The fit divides a sample by T(light, view) and models the lobes at (view, light), so
// evalBrdfScalar(view, light) gives exactly the values that it models.
std::vector<Sample> instrumentGeometry() {
    // Five polar angles times five azimuths make 25 samples of weight 1. Their value of 0 is a
    // placeholder that the callers overwrite.
    std::vector<Sample> samples;
    for (const double theta : {15.0, 35.0, 50.0, 65.0, 75.0})
        for (const double phi : {180.0, 170.0, 155.0, 135.0, 90.0})
            samples.push_back({fromAngles(theta, 0.0), fromAngles(theta, phi), 0.0f, 1.0f});
    return samples;
}

cpa2::CoatingModelPtr refractingCoat() {
    return brdf::createClearCoatTransmissionModel(
        brdf::TransmissionModelEntry(std::wstring(L"RefractiveDirac")),
        brdf::TransmissionVariantEntry(std::wstring(L"NoSolidAngleCompression")));
}

// The generating lobe, in the fit's result convention ("Schlick1994").
Solution knownLobe() {
    // Fields not set here, such as the tilt and the attenuation, keep the defaults of Solution.
    Solution s;
    s.model = 0;
    s.numLobes = 1;
    s.diffuse = 0.3f;
    s.lobes[0] = {0.4f, 0.15f, 0.5f};
    return s;
}

// Measured values of the known lobe under a coat of 1.5, as an instrument in air sees them.
std::vector<Sample> knownLobeSamples() {
    std::vector<Sample> samples = instrumentGeometry();
    const float up[3] = {0.0f, 0.0f, 1.0f};
    // The index 1.5 and the refracting coat must match the setClearCoatSamples(1.5f, false, ...)
    // call of the tests that use these samples. With another coat the correction would not undo
    // what is applied here, and the lobe could not be recovered.
    for (Sample& s : samples) s.value = cpa2::evalBrdfScalar(knownLobe(), refractingCoat(), 1.5f, up, s.view, s.light);
    return samples;
}

// Compares with exact equality, because the tests claim identical results and not merely close
// ones. The loop runs over every lobe slot and not just the first numLobes, since unused slots
// also count in the key that decides a vote.
void expectSameSolution(const Solution& a, const Solution& b) {
    EXPECT_EQ(a.model, b.model);
    EXPECT_EQ(a.fresnelVariant, b.fresnelVariant);
    EXPECT_EQ(a.numLobes, b.numLobes);
    EXPECT_EQ(a.diffuse, b.diffuse);
    EXPECT_EQ(a.normalTilt, b.normalTilt);
    EXPECT_EQ(a.attenuation, b.attenuation);
    for (int i = 0; i < cpa2::kMaxLobes; ++i) {
        EXPECT_EQ(a.lobes[i].amount, b.lobes[i].amount) << i;
        EXPECT_EQ(a.lobes[i].roughness, b.lobes[i].roughness) << i;
        EXPECT_EQ(a.lobes[i].f0, b.lobes[i].f0) << i;
    }
}

TEST(CarPaintBRDFFitter, ClampsTheLobeCount) {
    CarPaintBRDFFitter fitter(0);
    EXPECT_EQ(fitter.maxLobes, 3);
    EXPECT_EQ(fitter.stopThreshold, 0.125);
    // Values outside 0 to 5 go to the nearer end, so 7 becomes 5 and -1 becomes 0; 0 itself is
    // valid and means a fit with the diffuse part alone.
    const std::pair<int, int> rows[] = {{7, 5}, {-1, 0}, {5, 5}, {0, 0}, {2, 2}};
    for (const auto& [given, kept] : rows) {
        fitter.setMaxLobes(given);
        EXPECT_EQ(fitter.maxLobes, kept) << given;
    }
}

TEST(CarPaintBRDFFitter, ClearCoatSamplesMoveUnderTheCoat) {
    const Vec3 up{0.0f, 0.0f, 1.0f};
    const Vec3 oblique = fromAngles(60.0, 30.0);
    const std::vector<Sample> input{{up, oblique, 0.5f, 1.0f},
                                    {fromAngles(20.0, 0.0), fromAngles(20.0, 180.0), 0.3f, 2.0f}};

    CarPaintBRDFFitter plain(0);
    plain.setClearCoatSamples(1.0f, false, input.data(), 2);
    ASSERT_EQ(plain.samples.size(), 2u);
    // With an index of 1 neither the direction nor the value may change, so the stored samples
    // have to equal the input byte for byte.
    EXPECT_EQ(std::memcmp(plain.samples.data(), input.data(), 2 * sizeof(Sample)), 0);
    // The mean ignores the weights: (0.5 + 0.3) / 2 = 0.4, whereas weighting by 1 and 2 would give
    // about 0.367.
    EXPECT_FLOAT_EQ(plain.meanSampleValue, 0.4f);
    EXPECT_NEAR(plain.minHalfAngle, 0.0, 1e-3);  // the second sample is specular

    CarPaintBRDFFitter refracting(0);
    refracting.setClearCoatSamples(1.5f, false, input.data(), 2);
    EXPECT_EQ(refracting.ior, 1.5f);
    EXPECT_FALSE(refracting.nonRefractiveCoating);
    const Sample& s = refracting.samples[0];
    EXPECT_EQ(s.light, up);
    // Snell's law at the surface: sin 60 / 1.5 = 0.577, whose arcsine is 35.26 degrees. The light
    // along the normal is not bent, which is why it is compared exactly above.
    EXPECT_NEAR(degreesFromNormal(s.view), std::asin(std::sin(60.0 * kDegree) / 1.5) / kDegree, 1e-3);
    EXPECT_NEAR(degreesFromNormal(s.view), 35.26, 0.01);
    EXPECT_NEAR(std::atan2(s.view[1], s.view[0]) / kDegree, 30.0, 1e-3) << "stays in its plane";
    EXPECT_GT(s.value, 0.5f) << "divided by a transmittance below 1";
    // The mean is taken from the corrected values, not from the input, and so random starts scale
    // with what the fit really sees.
    EXPECT_FLOAT_EQ(refracting.meanSampleValue, 0.5f * (s.value + refracting.samples[1].value));

    CarPaintBRDFFitter nonRefracting(0);
    nonRefracting.setClearCoatSamples(1.5f, true, input.data(), 2);
    EXPECT_TRUE(nonRefracting.nonRefractiveCoating);
    // A coat that does not refract leaves the direction alone, yet the value is still divided by
    // the transmittance.
    EXPECT_EQ(nonRefracting.samples[0].view, oblique);
    EXPECT_GT(nonRefracting.samples[0].value, 0.5f);
}

TEST(CarPaintBRDFFitter, SmallestHalfAngleOverTheSamples) {
    struct Row {
        std::vector<Sample> samples;
        double expected;
    };
    // The two directions lie in one plane, at 50 degrees on one side of the normal and 10 on the
    // other, so their bisector is (50 - 10) / 2 = 20 degrees off the normal. The second row adds a
    // mirror pair at 0 degrees, which becomes the minimum.
    const Vec3 a = fromAngles(50.0, 0.0), b = fromAngles(10.0, 180.0);
    const Row rows[] = {
        {{{a, b, 1, 1}}, 20.0},
        {{{a, b, 1, 1}, {a, fromAngles(50.0, 180.0), 1, 1}}, 0.0},
        {{{a, {-a[0], -a[1], -a[2]}, 1, 1}}, 90.0},  // no half vector: nothing counts
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        CarPaintBRDFFitter fitter(1);
        fitter.setClearCoatSamples(1.0f, false, rows[i].samples.data(), static_cast<unsigned>(rows[i].samples.size()));
        EXPECT_NEAR(fitter.minHalfAngle, rows[i].expected, 1e-3) << i;
    }
}

TEST(CarPaintBRDFFitter, RefusesSamplesTheCoatCannotCarry) {
    // The comma expression calls globalLogger() before the capture is constructed and then passes
    // the empty string. One capture serves every row, so its lines add up over the loop.
    const utils::test::LogCapture log(((void)utils::globalLogger(), L""));
    struct Row {
        const char* name;
        std::vector<Sample> samples;
        bool nonRefractive;
        const wchar_t* logged;
    };
    const Vec3 up{0.0f, 0.0f, 1.0f};
    // In the second row the first sample is valid, which shows that a single bad sample makes the
    // whole set be refused. The empty set throws the same exception but has no log line of its
    // own.
    const Row rows[] = {
        {"view on the horizon",
         {{up, {1.0f, 0.0f, 0.0f}, 0.5f, 1.0f}},
         false,
         L"Clear-coat sample transformation failed with brdf_factor=0"},
        {"light below the horizon",
         {{up, up, 0.5f, 1.0f}, {fromAngles(95.0, 0.0), up, 0.5f, 1.0f}},
         false,
         L"Clear-coat sample transformation failed with brdf_factor=0"},
        {"grazing through a non-refracting coat",
         {{fromAngles(89.9, 0.0), up, 0.5f, 1.0f}},
         true,
         L"Clear-coat sample transformation failed with brdf_factor=0"},
        {"no samples", {}, false, nullptr},
    };
    for (const Row& row : rows) {
        CarPaintBRDFFitter fitter(0);
        try {
            fitter.setClearCoatSamples(1.5f, row.nonRefractive, row.samples.data(),
                                       static_cast<unsigned>(row.samples.size()));
            ADD_FAILURE() << row.name << ": no throw";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid input samples") << row.name;
        }
        if (row.logged != nullptr) {
            EXPECT_TRUE(log.has(L"error", row.logged)) << row.name << "\n" << log.dump();
        }
        // The mean must still be 0 after a refusal, even where a valid sample came before the bad
        // one.
        EXPECT_EQ(fitter.meanSampleValue, 0.0f) << row.name;
    }
    // The rows share one message and one capture, so finding it after a later row proves little.
    // The count does: one line for each of the three bad sets and none for the empty one.
    EXPECT_EQ(log.count(L"Clear-coat sample transformation failed with brdf_factor=0"), 3) << log.dump();
}

TEST(CarPaintBRDFFitter, RandomStartDrawsInItsOrder) {
    Fitter fitter(1);
    // Directions at 40 and 30 degrees on opposite sides of the normal have a half angle of (40 -
    // 30) / 2 = 5 degrees, above the 3 asserted below. With an index of 1 the value stays 2, so
    // the mean that scales the start is 2 as well.
    const std::vector<Sample> samples{{fromAngles(40.0, 0.0), fromAngles(30.0, 180.0), 2.0f, 1.0f}};
    fitter.setClearCoatSamples(1.0f, true, samples.data(), 1);
    ASSERT_GT(fitter.minHalfAngle, 3.0f);  // GGX roughness from 0.015 to 0.4
    // Both engines have the same seed: the fitter draws from one, and the test replays the same
    // numbers from the other. An extra, missing or reordered draw makes the comparisons differ.
    std::mt19937 engine(11), copy(11);
    Solution start;
    fitter.randomStart(2, engine, start);
    // Maps a 32-bit draw to the range 0 to 1. The conversion to float rounds, so the largest draws
    // can give exactly 1.
    auto u = [&copy] { return static_cast<float>(copy()) * 0x1p-32f; };

    EXPECT_EQ(start.model, 1);
    EXPECT_EQ(start.numLobes, 2);
    EXPECT_EQ(start.diffuse, u() * 2.0f);
    // The roughness range is cut into one slice per lobe, here at 0.2075, so the lobes start in
    // order of roughness. The midpoint is written as a weighted sum because the results are
    // compared exactly and another form could round differently.
    const float slices[3] = {0.015f, 0.5f * 0.015f + 0.5f * 0.4f, 0.4f};
    for (int i = 0; i < 2; ++i) {
        const float f0 = u() * (0.9f - 0.04f) + 0.04f;
        EXPECT_EQ(start.lobes[i].f0, f0) << i;
        const float roughness = u() * (slices[i + 1] - slices[i]) + slices[i];
        EXPECT_EQ(start.lobes[i].roughness, roughness) << i;
        EXPECT_GE(start.lobes[i].roughness, slices[i]) << i;
        // The first 2 is the lobe count and the second the mean sample value. A draw of 0.5 with
        // an F0 of 0.5 gives 0.5 / 2 * 2 / 0.5 = 1. Dividing by F0 keeps amount times F0 at or
        // below the mean divided by the lobe count.
        EXPECT_EQ(start.lobes[i].amount, u() / 2.0f * 2.0f / f0) << i;
    }
    // One draw for the diffuse value and three for each of two lobes make seven. If the next
    // numbers agree, the fitter has consumed exactly that many.
    EXPECT_EQ(engine(), copy()) << "seven draws";

    // A fixed F0 takes no draw; Cook-Torrance amounts scale with the roughness.
    Fitter ct(0);
    ct.setClearCoatSamples(1.0f, true, samples.data(), 1);
    ct.fixedF0 = 0.25f;
    std::mt19937 e2(5), c2(5);
    Solution s2;
    ct.randomStart(1, e2, s2);
    // The initializers run from left to right, so the diffuse draw comes before the roughness
    // draw, as in the fitter. Model 0 uses the roughness range 0.005 to 0.3.
    const float d = static_cast<float>(c2()) * 0x1p-32f,
                r = static_cast<float>(c2()) * 0x1p-32f * (0.3f - 0.005f) + 0.005f;
    EXPECT_EQ(s2.diffuse, d * 2.0f);
    EXPECT_EQ(s2.lobes[0].f0, 0.25f);
    EXPECT_EQ(s2.lobes[0].roughness, r);
    EXPECT_EQ(s2.lobes[0].amount, static_cast<float>(c2()) * 0x1p-32f / 1.0f * 2.0f * r / 0.25f);
    EXPECT_EQ(e2(), c2());
}

TEST(CarPaintBRDFFitter, SelectBestKeepsTheSmallestCostWithoutTolerance) {
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct Row {
        std::vector<double> costs;
        double bound;
        std::vector<std::size_t> expected;
    };
    // The result lists indices in ascending order. NaN costs are skipped, a cost one
    // floating-point step above the smallest is already left out, and if every cost exceeds the
    // bound the list is empty. Infinite costs still count when the bound is infinite.
    const Row rows[] = {
        {{3.0, 1.0, nan, 1.0, 2.0}, inf, {1, 3}},
        {{1.0, std::nextafter(1.0, 2.0), 1.0}, inf, {0, 2}},
        {{2.0, 1.0, 3.0}, 1.0, {1}},  // equal to the bound counts
        {{2.0, 1.5}, 1.0, {}},
        {{nan, nan}, inf, {}},
        {{inf, inf}, inf, {0, 1}},
    };
    for (const Row& row : rows) {
        std::vector<Scored> results(row.costs.size());
        for (std::size_t j = 0; j < row.costs.size(); ++j) results[j].cost = row.costs[j];
        EXPECT_EQ(Fitter::selectBest(results, row.bound), row.expected);
    }
}

TEST(CarPaintBRDFFitter, MajorityVoteTakesTheLargestGroupAndTiesTheSmallestKey) {
    // Solutions told apart by their diffuse value: the key grows with it.
    struct Row {
        const char* name;
        std::vector<float> diffuse;
        std::vector<std::size_t> indices;
        std::size_t expected;  // the index whose solution wins
        int found;             // distinct keys logged, 0 for no log line
        bool ambiguous;
    };
    // In the first tie 0.7 and 0.3 each occur twice and 0.9 once. The two pairs tie, the smaller
    // key 0.3 wins, and its first index is 2. Three distinct keys are reported. When the indices
    // share one key there is nothing to decide and nothing is logged.
    const Row rows[] = {
        {"one index", {0.5f, 0.2f}, {1}, 1, 0, false},
        {"one key", {0.5f, 0.2f, 0.2f, 0.2f}, {2, 1, 3}, 1, 0, false},
        {"larger group with the larger key", {0.1f, 0.2f, 0.9f, 0.9f}, {0, 2, 3}, 2, 2, false},
        {"tie: smaller key", {0.9f, 0.7f, 0.3f, 0.3f, 0.7f}, {0, 1, 2, 3, 4}, 2, 3, true},
        {"tie of singles", {0.6f, 0.4f, 0.5f}, {0, 1, 2}, 1, 3, true},
    };
    for (const Row& row : rows) {
        std::vector<Scored> results(row.diffuse.size());
        for (std::size_t j = 0; j < results.size(); ++j) {
            results[j].solution.diffuse = row.diffuse[j];
            results[j].cost = 0.25;
        }
        FitListener listener;
        const Solution chosen = Fitter::majorityVote(results, row.indices, &listener);
        EXPECT_EQ(chosen.diffuse, row.diffuse[row.expected]) << row.name;
        if (row.found == 0) {
            EXPECT_TRUE(listener.logs.empty()) << row.name;
        } else {
            ASSERT_EQ(listener.logs.size(), 1u) << row.name;
            EXPECT_EQ(listener.logs[0], L"Found " + std::to_wstring(row.indices.size()) +
                                            L" solutions with error 0.25000000000 of which are " +
                                            std::to_wstring(row.found) + L" numerically distinct in CPA2 BRDF fit\n")
                << row.name;
        }
        EXPECT_EQ(listener.localizableActions.size(), row.ambiguous ? 1u : 0u) << row.name;
        if (row.ambiguous) {
            EXPECT_EQ(listener.localizableActions[0], L"Encountered ambiguous majority vote in CPA2 BRDF fit\n");
            EXPECT_TRUE(listener.translatable[0]);
        }
    }
    // A lobe beyond the count still tells solutions apart.
    std::vector<Scored> results(2);
    // The two solutions tie with one vote each, and the smaller key wins. The test therefore
    // relies on 0.05 being below a lobe's default roughness. The null listener shows that a tie
    // needs nobody to report to.
    results[1].solution.lobes[3].roughness = 0.05f;
    EXPECT_EQ(Fitter::majorityVote(results, {0, 1}, nullptr).lobes[3].roughness, 0.05f);
}

// Zero values with zero weights: every start within the bounds costs exactly 0.
std::vector<Sample> costFreeSamples() {
    std::vector<Sample> samples = instrumentGeometry();
    // Zero values also make the mean sample value 0, and a start scales its diffuse value and its
    // amounts by that mean. The starts then differ just in roughness and F0.
    for (Sample& s : samples) s.value = s.weight = 0.0f;
    samples.push_back({fromAngles(30.0, 0.0), fromAngles(30.0, 180.0), 0.0f, 0.0f});  // smallest half angle 0
    return samples;
}

TEST(CarPaintBRDFFitter, PassesStopAtTheThresholdAndFewerLobesReplaceOnEqualCost) {
    const std::vector<Sample> samples = costFreeSamples();
    struct Row {
        double stopThreshold;
        int passes;
        int resultLobes;
    };
    // The cost is 0 in each pass. It is within 0.125 and also within 0.0, as the threshold itself
    // counts, so one pass suffices. It can't reach -1, so a second pass with 0 lobes runs, and its
    // equal cost replaces the result.
    for (const Row& row : {Row{0.125, 1, 1}, Row{0.0, 1, 1}, Row{-1.0, 2, 0}}) {
        CarPaintBRDFFitter fitter(0);
        fitter.setMaxLobes(1);
        fitter.stopThreshold = row.stopThreshold;
        fitter.setClearCoatSamples(1.0f, true, samples.data(), static_cast<unsigned>(samples.size()));
        std::mt19937 engine(1);
        cpa2::CarPaintData result;
        FitListener listener(3);
        EXPECT_EQ(fitter.fit(6, engine, result, 1, &listener), 0.0) << row.stopThreshold;
        ASSERT_EQ(static_cast<int>(listener.actions.size()), row.passes) << row.stopThreshold;
        EXPECT_EQ(listener.actions[0], L"BRDF fitting with 1 lobes (3 threads)");
        if (row.passes == 2) {
            EXPECT_EQ(listener.actions[1], L"BRDF fitting with 0 lobes (3 threads)");
        }
        EXPECT_EQ(result.numLobes, row.resultLobes) << row.stopThreshold;
        // Six equal costs of six different starts: a six-way tie in the first pass.
        ASSERT_GE(listener.logs.size(), 1u);
        EXPECT_EQ(listener.logs[0],
                  L"Found 6 solutions with error 0.00000000000 of which are 6 numerically distinct in CPA2 BRDF fit\n");
        // The pass with 0 lobes adds no second warning: its starts all have a diffuse value of 0,
        // so they share one key and there is no vote to settle.
        EXPECT_EQ(listener.localizableActions.size(), 1u);
        for (const std::wstring& line : listener.logs) EXPECT_EQ(line.find(L"No better"), std::wstring::npos);
    }
}

TEST(CarPaintBRDFFitter, TheTieOfAFitGoesToTheStartWithTheSmallestKey) {
    const std::vector<Sample> samples = costFreeSamples();
    Fitter fitter(0);
    fitter.setMaxLobes(2);
    fitter.setClearCoatSamples(1.0f, true, samples.data(), static_cast<unsigned>(samples.size()));
    // The copy replays the starts that the fit draws from `engine`. This works because the default
    // threshold of 0.125 ends the fit after the pass with two lobes, and because the starts are
    // drawn one after another in index order.
    std::mt19937 engine(3), copy(3);
    cpa2::CarPaintData result;
    EXPECT_EQ(fitter.fit(5, engine, result, 2, nullptr), 0.0);

    // Zero amounts leave nothing for the minimizer to move: the fitted solutions are the starts.
    double smallest = std::numeric_limits<double>::infinity();
    Solution expected;
    for (int j = 0; j < 5; ++j) {
        Solution start;
        fitter.randomStart(2, copy, start);
        // Rebuilds the key of the vote as a sum in double precision. The order of the additions
        // matters, since another order could round differently and change which of two close keys
        // is smaller. The model and the Fresnel variant are not part of it.
        double key = 0.0;
        key += start.numLobes;
        key += start.diffuse;
        key += start.normalTilt;
        key += start.attenuation;
        for (const auto& lobe : start.lobes) key += lobe.roughness, key += lobe.amount, key += lobe.f0;
        if (key < smallest) smallest = key, expected = start;
    }
    expectSameSolution(result, expected);
}

TEST(CarPaintBRDFFitter, ACancelBeforeThePassesLeavesTheResult) {
    const std::vector<Sample> samples = knownLobeSamples();
    CarPaintBRDFFitter fitter(0);
    fitter.setClearCoatSamples(1.5f, false, samples.data(), static_cast<unsigned>(samples.size()));
    cpa2::CarPaintData result;
    // Marker values that differ from what a fit would plausibly write, so that any write to the
    // result before the exception shows up.
    result.numLobes = 4;
    result.diffuse = 7.0f;
    std::mt19937 engine(1), untouched(1);
    FitListener listener(2, true);
    try {
        fitter.fit(10, engine, result, 2, &listener);
        ADD_FAILURE() << "no throw";
    } catch (const base::OperationCanceledException& e) {
        EXPECT_STREQ(e.what(), "Operation canceled");
    }
    EXPECT_EQ(result.numLobes, 4);
    EXPECT_EQ(result.diffuse, 7.0f);
    EXPECT_TRUE(listener.actions.empty());
    // Equal next numbers prove that the canceled fit took no draw, so a caller can go on with the
    // same engine as if the fit had not been called.
    EXPECT_EQ(engine(), untouched());
}

TEST(CarPaintBRDFFitter, AFailingStartLeavesTheFitAfterEveryTaskEnded) {
    const std::vector<Sample> samples = knownLobeSamples();
    CarPaintBRDFFitter fitter(2);  // no such model: every start fails in the lobe evaluation
    fitter.setClearCoatSamples(1.5f, false, samples.data(), static_cast<unsigned>(samples.size()));
    cpa2::CarPaintData result;
    result.diffuse = 7.0f;
    std::mt19937 engine(1);
    FitListener listener(4);
    try {
        fitter.fit(16, engine, result, 1, &listener);
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        // The exception raised while evaluating a start has to reach the caller of fit with its
        // own message, even though the starts are spread over four threads.
        EXPECT_STREQ(e.what(), "Invalid model");
    }
    EXPECT_EQ(result.diffuse, 7.0f);
    // The failure ends the fit in its first pass; the passes with fewer lobes are not tried.
    EXPECT_EQ(listener.actions.size(), 1u);
}

TEST(CarPaintBRDFFitter, WithoutLobesFitsTheLambertValue) {
    std::vector<Sample> samples = instrumentGeometry();
    // A Lambert surface of reflectance 0.4, times the cosine of the light angle. Light and view
    // have the same polar angle in each sample, so it makes no difference which of the two
    // supplies the cosine. The index of 1 below leaves these values as they are.
    for (Sample& s : samples) s.value = 0.4f / std::numbers::pi_v<float> * s.light[2];
    CarPaintBRDFFitter fitter(1);
    fitter.setMaxLobes(0);
    fitter.setResidualMode(1);
    fitter.setClearCoatSamples(1.0f, false, samples.data(), static_cast<unsigned>(samples.size()));
    std::mt19937 engine(1);
    cpa2::CarPaintData result;
    FitListener listener(4);
    const double cost = fitter.fit(20, engine, result, 1, &listener);
    EXPECT_LT(cost, 1e-5);
    EXPECT_EQ(listener.actions, std::vector<std::wstring>{L"BRDF fitting with 0 lobes (4 threads)"});
    EXPECT_EQ(result.numLobes, 0);
    EXPECT_EQ(result.model, 1);
    EXPECT_NEAR(result.diffuse, 0.4f, 1e-4);
    EXPECT_EQ(result.fresnelVariant, brdf::EFresnelVariantBase::Schlick1994);
    // Only task 0 reports, and it may claim no start at all.
    for (const double p : listener.progress) EXPECT_TRUE(p >= 0.0 && p <= 1.0) << p;
}

// The samples of one known Cook-Torrance lobe under a coat of 1.5, fitted with one lobe.
struct Recovery {
    // The constructor runs the whole fit and leaves the result, the cost and the listener's
    // records for inspection. The engine is always seeded with 1, so two objects that differ only
    // in the thread count begin from the same starts.
    cpa2::CarPaintData result;
    double cost = 0.0;
    FitListener listener;

    Recovery(unsigned threads, unsigned starts, double stopThreshold, int norm = 2, int residualMode = 1)
        : listener(threads) {
        const std::vector<Sample> samples = knownLobeSamples();
        CarPaintBRDFFitter fitter(0);
        fitter.setMaxLobes(1);
        fitter.setResidualMode(residualMode);
        fitter.stopThreshold = stopThreshold;
        fitter.setClearCoatSamples(1.5f, false, samples.data(), static_cast<unsigned>(samples.size()));
        std::mt19937 engine(1);
        cost = fitter.fit(starts, engine, result, norm, &listener);
    }
};

// Either norm: the least-squares fit and the L1 fit's own minimisation, the latter also with
// relative and cube-root residuals (the cube root is not linear in the amounts).
TEST(CarPaintBRDFFitter, RecoversAKnownLobeWhateverTheThreadCount) {
    for (const auto& [norm, residualMode] : std::vector<std::pair<int, int>>{{2, 1}, {1, 1}, {1, 0}, {1, 2}}) {
        SCOPED_TRACE(testing::Message() << "L" << norm << ", residual mode " << residualMode);
        const Recovery one(1, 200, 0.125, norm, residualMode);
        const Solution known = knownLobe();
        // Noise-free samples: the cost is the minimizer's remaining error alone.
        EXPECT_LT(one.cost, 1e-4);
        EXPECT_EQ(one.listener.actions, std::vector<std::wstring>{L"BRDF fitting with 1 lobes (1 threads)"});
        EXPECT_EQ(one.result.numLobes, 1);
        EXPECT_EQ(one.result.fresnelVariant, brdf::EFresnelVariantBase::Schlick1994);
        // Within 1 % of the generating values (the fit lands within 0.1 %; F0 is the least
        // determined, as Schlick's term varies little over these angles).
        EXPECT_NEAR(one.result.diffuse, known.diffuse, 0.01 * known.diffuse);
        EXPECT_NEAR(one.result.lobes[0].roughness, known.lobes[0].roughness, 0.01 * known.lobes[0].roughness);
        // The product is checked rather than the amount alone, because an error in F0 can be
        // largely balanced by the amount.
        EXPECT_NEAR(one.result.lobes[0].amount * one.result.lobes[0].f0, known.lobes[0].amount * known.lobes[0].f0,
                    0.01 * known.lobes[0].amount * known.lobes[0].f0);
        EXPECT_NEAR(one.result.lobes[0].f0, known.lobes[0].f0, 0.01 * known.lobes[0].f0);

        const Recovery eight(8, 200, 0.125, norm, residualMode);
        // Exact equality is intended: which thread handles a start, and in which order the starts
        // finish, must not influence the selection or the vote.
        EXPECT_EQ(eight.cost, one.cost);
        expectSameSolution(eight.result, one.result);
    }
}

TEST(CarPaintBRDFFitter, FewerLobesThatFitWorseKeepTheResult) {
    // A threshold of -1 is below any cost, so the pass with 0 lobes runs after the one with a
    // single lobe. The diffuse part alone fits these samples worse, so the earlier result stays
    // and the log says so.
    const Recovery fit(2, 12, -1.0);
    EXPECT_EQ(fit.listener.actions.size(), 2u);
    EXPECT_EQ(fit.result.numLobes, 1);
    EXPECT_NE(std::find(fit.listener.logs.begin(), fit.listener.logs.end(), L"No better CPA2 fit with 0 lobes found\n"),
              fit.listener.logs.end());
}

}  // namespace fitter_test
}  // namespace KORVELT::fitting::carpaint::v2
