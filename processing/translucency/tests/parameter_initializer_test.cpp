// The initializers: the factory, the samples taken from each kind of data set, the checks and
// reports of a run, and the Kubelka-Munk initializer recovering known coefficients.
#include "processing/translucency/parameter_initializer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "libs/color/spectrum.h"
#include "processing/translucency/backing_definition.h"
#include "processing/translucency/error_metric.h"
#include "processing/translucency/measured_brdf_two_color_back.h"
#include "processing/translucency/spectral_cook_torrance_model.h"
#include "processing/translucency/sphere_set_up.h"
#include "processing/translucency/tests/fitting_fixtures.h"
#include "processing/translucency/tests/test_support.h"

namespace KORVELT::translucency {
namespace {

namespace fs = std::filesystem;
using test_support::chipOf;
using test_support::GreyBackingDefinition;
using test_support::RecordingListener;
using test_support::stripCurve;

// The false flag selects spectral channels instead of tristimulus ones. With three channels over
// 450 to 650 nm, every spectrum and curve built here must carry three values, since the run
// compares this count with that of its data.
const SpectralConfig kThree{false, 3, 450.0f, 650.0f};

// Two equal support points make a constant spectrum. They lie at 400 and 700 nm, outside the 450
// to 650 nm of kThree, so sampling it at the channels interpolates between equal values and gives
// the same number in each channel.
ov::Spectrum flatSpectrum(float value) {
    Eigen::VectorXf w(2), v(2);
    w << 400.0f, 700.0f;
    v << value, value;
    return ov::Spectrum(w, v);
}

// The specular spectrum is zero, so the diffuse value is what sets two such models apart. The
// spread and F0 are still filled in, to leave no field of the model without a value.
brdf::CookTorranceBrdfModelFSchlick<double, 1, 1> diffuseModel(float value) {
    brdf::CookTorranceBrdfModelFSchlick<double, 1, 1> m;
    m.diffuseSpectrum = flatSpectrum(value);
    m.specularSpectrum = flatSpectrum(0.0f);
    m.spread = 0.3;
    m.F0 = 0.04;
    return m;
}

// The chip of two pieces: 1 mm thick for x < 0, 0.5 mm beyond, 20 mm across y.
std::shared_ptr<FittingBase::DataSet> dataSetOf(std::shared_ptr<BackingDefinition> backing, bool lightBelow) {
    // The kind of a data set follows from two things together: its backing and the side the light
    // is on. Light below with no backing makes a transmission set, and light above with a backing
    // makes a reflection set. The other two pairings are used further down as sets that must be
    // refused.
    auto set = std::make_shared<FittingBase::DataSet>();
    set->geometry = chipOf(20.0, {{1.0, 20.0}, {0.5, 20.0}});
    set->cameraPosition = {1.0, 2.0, 300.0};
    // The light sits 0.01 mm outside the chip, at z 1.01 above the 1 mm top or at -0.01 below the
    // bottom at 0, and its direction flips with the side. The camera stays above in both cases.
    set->lightSource = std::make_shared<SphereLight>(Vector3d{0.0, 0.0, lightBelow ? -0.01 : 1.01},
                                                     Vector3d{0.0, 0.0, lightBelow ? -1.0 : 1.0}, 75.0, 18.8);
    set->backing = std::move(backing);
    return set;
}

// `count` strips across the part [from, from + span] of the piece's height, values value(i, c).
template <class Value>
RegionValues curveOnPiece(const FittingBase::DataSet& set, std::uint64_t piece, double from, double span, int count,
                          Value value) {
    // The bounds hold the lower corner in elements 0 to 2 and the upper corner in 3 to 5, so
    // box[4] - box[1] is the height along y and box[5] the top surface. Strips stay 1 mm clear of
    // the piece's x edges. With a height of 20, from 0.25, span 0.5 and 20 strips, the curve
    // starts 5 mm up and each strip is 0.5 mm high.
    const double* box = set.geometry->getPieceBounds(piece);
    const double h = box[4] - box[1];
    return stripCurve(count, box[1] + from * h, span * h / count, box[0] + 1.0, box[3] - 1.0, box[5], 3, value, piece);
}

TEST(ParameterInitializerTest, FactoryKnowsKubelkaMunkInAnyCase) {
    const auto metric = createMetricByName("l1");
    for (const char* name : {"kubelka-munk", "Kubelka-Munk", "KUBELKA-MUNK"}) {
        // The factory returns the base type, so the cast is needed both to prove which class was
        // made and to reach the fields that only this class has. The ASSERT stops the test before
        // a null pointer is read.
        const auto initializer = createParameterInitializer(name, metric);
        const auto* km = dynamic_cast<const ParameterInitializerKubelkaMunk*>(initializer.get());
        ASSERT_NE(km, nullptr) << name;
        EXPECT_EQ(km->transformType, 3);
        EXPECT_TRUE(km->transformVariant);
        EXPECT_EQ(km->accumulationType, 2);
        EXPECT_TRUE(km->useDownhillSimplex);
        EXPECT_FALSE(km->relativeSimplexStep);
    }
    // Abbreviations, a space for the hyphen and an empty name are all refused: only the case of
    // the letters is forgiven. The message ends with the name exactly as it was given.
    for (const char* name : {"km", "kubelka munk", ""})
        test_support::expectRuntimeError([&] { createParameterInitializer(name, metric); },
                                         std::string("Unknown initializer type: ") + name);

    // The Kubelka-Munk initializer hands the mode to its fitter.
    const auto initializer = createParameterInitializer("kubelka-munk", metric);
    // The call changes the derived class's accumulationType from the 2 checked above to 1, while
    // the base's own accumulationMode stays at 0. Code that reads the base field would therefore
    // not see the mode that was set.
    initializer->setAccumulationMode(1);
    EXPECT_EQ(dynamic_cast<ParameterInitializerKubelkaMunk&>(*initializer).accumulationType, 1);
    EXPECT_EQ(initializer->accumulationMode, 0);
}

TEST(ParameterInitializerTest, BlackAndWhiteCurvesGiveABlackThenAWhiteSample) {
    auto backing = std::make_shared<BlackAndWhiteBackingDefinition>();
    backing->setWhite(diffuseModel(0.8f));
    backing->setBlack(diffuseModel(0.05f));
    const auto set = dataSetOf(backing, false);
    // The value encodes where it came from: strip index plus 100 times the channel. A mean over
    // strips 2 to 7 is thus 4.5 in channel 0 and 204.5 in channel 2, which shows both the strips
    // and the channel that were averaged.
    const auto index = [](int i, int c) { return i + 100 * c; };
    // Two curves over the whole height (P = 1) and one over its middle half (P = 0.5).
    set->simpleModelCurves = {curveOnPiece(*set, 0, 0.0, 1.0, 20, index), curveOnPiece(*set, 1, 0.0, 1.0, 20, index),
                              curveOnPiece(*set, 0, 0.25, 0.5, 20, index)};
    // This list holds a single curve of four strips while the simple-model list holds three curves
    // of twenty. Six samples below can therefore come only from the simple-model curves, two from
    // each.
    set->curves = {curveOnPiece(*set, 0, 0.0, 1.0, 4, index)};

    ParameterInitializerKubelkaMunk initializer(createMetricByName("l1"), 3, true);
    initializer.setData({set}, kThree);
    std::vector<InitializerSample> samples;
    initializer.collectSamples(samples);
    ASSERT_EQ(samples.size(), 6u);

    // The reference albedos are taken straight up, the same direction the samples are expected to
    // report, and at the same three channels, so that they can be compared without a tolerance.
    const Vector3d up{0.0, 0.0, 1.0};
    const RenderSpectrumT<float> white = SpectralCookTorranceModel::fromModel(backing->whiteModel, kThree).albedo(up);
    const RenderSpectrumT<float> black = SpectralCookTorranceModel::fromModel(backing->blackModel, kThree).albedo(up);
    const double* box = set->geometry->getPieceBounds(0);
    const double y0 = box[1];
    const double h = box[4] - box[1];
    // One row per expected sample, in the order of the curves and with the lower band first. For
    // the half-height curve a quarter of its own span is 5 + 0.25 * 10 = 7.5 mm, which is 0.375 of
    // the piece's 20 mm.
    struct Expected {
        double y;         // relative to the piece
        double measured;  // the band's mean strip index in channel 0
        double thickness;
    };
    // Bands of +-15 % of the curve's span: strips 2 ... 7 and 12 ... 17 of 1 mm; of the half-height
    // curve's 0.5 mm strips, 2 ... 7 around 37.5 % and 12 ... 17 around 62.5 %.
    const Expected expected[] = {{0.25, 4.5, 1.0},  {0.75, 14.5, 1.0}, {0.25, 4.5, 0.5},
                                 {0.75, 14.5, 0.5}, {0.375, 4.5, 1.0}, {0.625, 14.5, 1.0}};
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const InitializerSample& s = samples[k];
        // The position is the centre of the band, measured from the piece's lower edge. It is a
        // computed coordinate, hence the small tolerance, while the means of small integers are
        // compared more strictly.
        EXPECT_NEAR(s.position[1], y0 + h * expected[k].y, 1e-12) << k;
        EXPECT_DOUBLE_EQ(s.measured[0], expected[k].measured) << k;
        EXPECT_DOUBLE_EQ(s.measured[2], expected[k].measured + 200.0) << k;
        EXPECT_EQ(s.thickness, expected[k].thickness) << k;
        // The pieces stand on z = 0, so the height of the top surface equals the thickness, and
        // the sample point lies on that surface.
        EXPECT_EQ(s.position[2], s.thickness);
        EXPECT_EQ(s.direction, (std::array<double, 3>{0.0, 0.0, 1.0}));
        EXPECT_EQ(s.cameraPosition, set->cameraPosition);
        EXPECT_EQ(s.lightSource, set->lightSource);
        EXPECT_FALSE(s.transmission);
        // Each curve gives the black sample first, so even indices belong to black and odd ones to
        // white. The solver side sees only the reflectance, and a swapped order would pair
        // readings with the wrong backing.
        const RenderSpectrumT<float>& back = k % 2 == 0 ? black : white;
        // Converting a float to double loses nothing, so the vectors can be compared for exact
        // equality.
        EXPECT_EQ(s.backingReflectance, std::vector<double>(back.values, back.values + 3)) << k;
    }
    // Without a clear gap between the two albedos the checks above would pass even if the halves
    // were confused. The diffuse values 0.8 and 0.05 differ by a factor of 16, which leaves room
    // for the factor of 10.
    EXPECT_GT(white.values[0], 10.0f * black.values[0]);

    // Each sample's reflectance is that of the simulated backing's half under it.
    const auto simulated = backing->createBacking(kThree, set->backingPose);
    // A cast to a reference throws if the definition makes another kind of backing, so the test
    // ends here instead of going on with a wrong object.
    const auto& halves = dynamic_cast<const MeasuredBRDFTwoColorBack&>(*simulated);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const InitializerSample& s = samples[k];
        SurfaceHit hit;
        // The ray falls straight down through the sample's x and y. Only the backing is asked, not
        // the chip, so the hit is the point of the backing directly under the sample, and modelAt
        // then picks the half from that hit.
        ASSERT_TRUE(simulated->intersect({{s.position[0], s.position[1], 1.0}, {0.0, 0.0, -1.0}}, hit, 1e10, nullptr));
        const RenderSpectrumT<float> under = halves.modelAt(hit).albedo(up);
        EXPECT_EQ(s.backingReflectance, std::vector<double>(under.values, under.values + 3)) << k;
    }
}

TEST(ParameterInitializerTest, TransmissionAndDiffuseSamplesAndRefusedDataSets) {
    auto diffuse = std::make_shared<PerfectlyDiffuseBackingDefinition>();
    diffuse->reflectance = flatSpectrum(0.3f);
    const auto transmission = dataSetOf(nullptr, true);
    const auto overDiffuse = dataSetOf(diffuse, false);
    const auto index = [](int i, int) { return i; };
    // Both sets get the same two lists of different lengths, so the mean alone tells which list
    // was read. The band around the middle gives (3 + 6) / 2 = 4.5 from ten strips and (6 + 13) /
    // 2 = 9.5 from twenty.
    for (const auto& set : {transmission, overDiffuse}) {
        // Bands of +-20 %: strips 3 ... 6 of 10 in `curves`, 6 ... 13 of 20 in the simple-model ones.
        set->curves = {curveOnPiece(*set, 1, 0.0, 1.0, 10, index)};
        set->simpleModelCurves = {curveOnPiece(*set, 1, 0.0, 1.0, 20, index)};
    }
    ParameterInitializerKubelkaMunk initializer(createMetricByName("l1"), 3, true);
    initializer.setData({transmission, overDiffuse}, kThree);
    std::vector<InitializerSample> samples;
    initializer.collectSamples(samples);
    // One sample per set, in the order the sets were given: these sets have no black and white
    // halves, so a curve has one band around its middle instead of two.
    ASSERT_EQ(samples.size(), 2u);
    const double* box = transmission->geometry->getPieceBounds(1);
    EXPECT_TRUE(samples[0].transmission);
    // With nothing behind the chip there is no reflectance to give, and the vector stays empty
    // instead of holding zeros. Code that reads it must look at the transmission flag or the size
    // first.
    EXPECT_TRUE(samples[0].backingReflectance.empty());
    EXPECT_DOUBLE_EQ(samples[0].measured[0], 4.5);
    EXPECT_NEAR(samples[0].position[1], 0.5 * (box[1] + box[4]), 1e-12);
    EXPECT_FALSE(samples[1].transmission);
    EXPECT_DOUBLE_EQ(samples[1].measured[0], 9.5);
    // The expected value is the float 0.3 widened to double, which is not the double 0.3; writing
    // plain 0.3 here would fail the exact comparison.
    EXPECT_EQ(samples[1].backingReflectance, std::vector<double>(3, double(0.3f)));

    struct Refused {
        std::shared_ptr<FittingBase::DataSet> set;
        std::string message;
    };
    // An otherwise valid transmission set whose curve points at piece 2, while the chip has only
    // pieces 0 and 1. The light and backing pass, so the index check is what has to stop it.
    auto offChip = dataSetOf(nullptr, true);
    offChip->curves = {curveOnPiece(*offChip, 1, 0.0, 1.0, 4, index)};
    offChip->curves[0].tag2 = 2;
    // The first three rows fail on the pairing of light and backing: a backing type the
    // initializer has no rule for, no backing with light from above, and a diffuse backing with
    // light from below.
    const Refused refused[] = {
        {dataSetOf(std::make_shared<GreyBackingDefinition>(), false), "Unsupported dataset in initializer"},
        {dataSetOf(nullptr, false), "Unsupported dataset in initializer"},
        {dataSetOf(diffuse, true), "Unsupported dataset in initializer"},
        {offChip, "Invalid piece index"},
    };
    for (const Refused& r : refused) {
        // The same initializer serves all rows, which works because setData replaces the earlier
        // sets instead of adding to them.
        initializer.setData({r.set}, kThree);
        std::vector<InitializerSample> none;
        test_support::expectRuntimeError([&] { initializer.collectSamples(none); }, r.message);
    }
}

// Hands back a prepared result.
class FixedInitializer : public ParameterInitializer {
public:
    using ParameterInitializer::ParameterInitializer;
    // Only the computation is replaced. The collecting of samples, the checks on the result and
    // the reports stay those of the base class, so a test can feed them any result it likes.
    void computeParameters(Result& out, const TranslucentMaterial&, const std::vector<InitializerSample>& samples,
                           utils::ProgressListener* listener) override {
        seenSamples = samples.size();
        // Half way through the computation. The base maps it into the part of the range left after
        // the sampling, so the outer listener receives 0.1 + 0.5 * 0.9 = 0.55.
        if (listener != nullptr) listener->setProgress(0.5);
        out = result;
    }
    Result result;
    std::size_t seenSamples = 0;
};

TEST(ParameterInitializerTest, InitializeChecksTheResultAndReports) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto set = dataSetOf(nullptr, true);
    // One curve in a transmission set yields one sample, which is the count the fake initializer
    // must have seen.
    set->curves = {curveOnPiece(*set, 0, 0.0, 1.0, 10, [](int, int) { return 1.0; })};
    struct Case {
        double error;
        std::vector<std::pair<double, double>> pairs;
        std::string message;        // empty: accepted
        std::vector<float> sigmaA;  // the material afterwards
    };
    // The negative zero in channel 1 is deliberate: -0.0 < 0 is false, so it counts as a valid
    // coefficient and must pass through with its sign.
    const std::vector<std::pair<double, double>> good = {{0.1, 1.0}, {-0.0, 2.0}, {0.3, 3.0}};
    // The rows pin the limits: an error of exactly 10000 is accepted, anything above it and NaN
    // are not. A pair is checked as the float it is stored as, so 1e300 shows up as inf. After a
    // rejected error no channel is written; after a bad channel those before it keep their new
    // values and the rest are zero.
    const Case cases[] = {
        {10000.0, good, "", {0.1f, -0.0f, 0.3f}},
        {10000.1, good, "Initial error too high (10000.1), maybe broken data", {0.0f, 0.0f, 0.0f}},
        {nan, good, "Initial error too high (nan), maybe broken data", {0.0f, 0.0f, 0.0f}},
        {1.0,
         {{0.1, 1.0}, {-1e-3, 2.0}, {0.3, 3.0}},
         "Result from parameter initialization (sigma_a=-0.001) invalid for channel 1",
         {0.1f, 0.0f, 0.0f}},
        {1.0,
         {{0.1, 1.0}, {0.2, 2.0}, {0.3, nan}},
         "Result from parameter initialization (sigma_s=nan) invalid for channel 2",
         {0.1f, 0.2f, 0.0f}},
        {1.0,
         {{0.1, 1.0}, {1e300, 2.0}, {0.3, 3.0}},
         "Result from parameter initialization (sigma_a=inf) invalid for channel 1",
         {0.1f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        FixedInitializer initializer(createMetricByName("l1"));
        initializer.setData({set}, kThree);
        initializer.result.meanError = c.error;
        initializer.result.channelParameters = c.pairs;
        // Starting at 9 and with a phaseG of 0.4 makes the reset visible: zeros found afterwards
        // were written by initialize, also in the cases where it throws.
        TranslucentMaterial material = test_support::materialOf(kThree, 9.0f, 9.0f);
        material.phaseG = 0.4;
        if (c.message.empty())
            initializer.initialize(material, nullptr);
        else
            test_support::expectRuntimeError([&] { initializer.initialize(material, nullptr); }, c.message);
        // The sample was collected and handed over in every case, so the rejections come after the
        // computation and not before it.
        EXPECT_EQ(initializer.seenSamples, 1u);
        EXPECT_EQ(material.phaseG, 0.0);
        const Eigen::VectorXf& a = material.sigmaA.getValue();
        ASSERT_EQ(a.size(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], c.sigmaA[static_cast<std::size_t>(i)]) << c.message << " " << i;
        // Equality treats -0.0 and 0.0 as the same, so the loop above cannot see the sign. Only
        // the accepted case leaves a negative zero in channel 1; the failed ones leave 0.0 or 0.2
        // there.
        EXPECT_EQ(std::signbit(a[1]), c.message.empty()) << "-0 kept as it came";
    }

    // Reports: the two actions, the fit under 0.1 ... 1, the mean errors.
    FixedInitializer initializer(createMetricByName("l1"));
    initializer.setData({set}, kThree);
    initializer.result.meanError = 12.34;
    initializer.result.channelParameters = good;
    RenderSpectrumT<float> measured, modelled;
    measured.fill(1.0f, 3);
    modelled.fill(0.5f, 3);
    // Two samples, one modelled at half its reading and one matching it, so that the relative
    // error is a mean over samples and not the error of a single one.
    initializer.result.measuredSpectra = {measured, measured};
    initializer.result.modelledSpectra = {modelled, measured};
    RecordingListener listener;
    TranslucentMaterial material;
    initializer.initialize(material, &listener);
    EXPECT_EQ(listener.actions, std::vector<std::wstring>({L"Compute data for simple model", L"Determine parameters"}));
    EXPECT_EQ(listener.progress, std::vector<double>({0.1, 0.55, 1.0}));
    ASSERT_EQ(listener.lines.size(), 3u);
    EXPECT_EQ(listener.lines[0], L"Optimization error: 12.3\n");
    // Only the label is compared, as the number depends on the conversion of the spectra to
    // colour.
    EXPECT_EQ(listener.lines[1].rfind(L"DeltaE: ", 0), 0u);
    // (|1 - 0.5| / 1.0001 + 0) / 2.
    EXPECT_EQ(listener.lines[2], L"Relative error: 25.0 %\n");

    // The first curve must have the configuration's channel count.
    const SpectralConfig four{false, 4, 450.0f, 650.0f};
    // The curve still has three values per region while the configuration now asks for four. With
    // no data sets at all, below, the same message is expected, so the check must not reach for a
    // first curve that is not there.
    initializer.setData({set}, four);
    test_support::expectRuntimeError([&] { initializer.initialize(material, nullptr); }, "Data channel count mismatch");
    initializer.setData({}, kThree);
    test_support::expectRuntimeError([&] { initializer.initialize(material, nullptr); }, "Data channel count mismatch");
}

TEST(ParameterInitializerTest, KubelkaMunkRecoversKnownCoefficientsPerChannel) {
    // The process id keeps test processes that run at the same time out of each other's folders.
    const fs::path folder = fs::temp_directory_path() / ("parameter_initializer_test_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    const KubelkaMunk::Parameters truth[3] = {{0.2, 1.5}, {0.5, 1.0}, {0.05, 2.0}};
    std::vector<std::shared_ptr<FittingBase::DataSet>> sets;
    // Two backings times two thicknesses give four readings per channel for two unknowns. A dark
    // and a bright backing show how much light gets through the layer, which a single reading
    // could not separate from what the layer reflects itself.
    for (float backing : {0.05f, 0.9f}) {
        auto diffuse = std::make_shared<PerfectlyDiffuseBackingDefinition>();
        diffuse->reflectance = flatSpectrum(backing);
        auto set = dataSetOf(diffuse, false);
        for (std::uint64_t piece : {0u, 1u}) {
            const double h = set->geometry->getPieceThickness(piece);
            // The reading ignores the strip index, so the mean over any band is the exact
            // reflectance of the layer and the fit has no noise to absorb.
            const auto value = [&](int, int c) {
                return test_support::hyperbolicReflectance(truth[c].K, truth[c].S, h, backing);
            };
            set->simpleModelCurves.push_back(curveOnPiece(*set, piece, 0.0, 1.0, 10, value));
        }
        set->curves = set->simpleModelCurves;
        sets.push_back(set);
    }
    ParameterInitializerKubelkaMunk initializer(createMetricByName("l1"), 3, true);
    initializer.setData(sets, kThree);
    initializer.setDebugOutput(folder.wstring(), 1);
    TranslucentMaterial material;
    RecordingListener listener;
    initializer.initialize(material, &listener);
    for (int c = 0; c < 3; ++c) {
        // The material holds converted values: K / 2 and S / 0.75. Channel 0 with 0.2 and 1.5 must
        // therefore end at 0.1 and 2.0.
        EXPECT_NEAR(material.sigmaA.getValue()[c], truth[c].K / 2.0, 1e-3 * truth[c].K) << c;
        EXPECT_NEAR(material.sigmaS.getValue()[c], truth[c].S / 0.75, 1e-3 * truth[c].S) << c;
    }
    EXPECT_EQ(listener.progress.back(), 1.0);

    // The result itself: a pair per channel and two spectra of three values per sample.
    std::vector<InitializerSample> samples;
    // Collected a second time to call the computation directly, since initialize keeps its result
    // to itself.
    initializer.collectSamples(samples);
    ParameterInitializer::Result result;
    initializer.computeParameters(result, material, samples, nullptr);
    ASSERT_EQ(result.channelParameters.size(), 3u);
    ASSERT_EQ(result.measuredSpectra.size(), 4u);
    ASSERT_EQ(result.modelledSpectra.size(), 4u);
    EXPECT_EQ(result.modelledSpectra[3].count, 3);
    // Sample 3 is the last of the four: the thin piece over the bright backing. Channel 1 is
    // compared there between model and reading.
    EXPECT_NEAR(result.modelledSpectra[3].values[1], result.measuredSpectra[3].values[1], 1e-4);
    EXPECT_LT(result.meanError, 1e-5);

    // One debug file per channel: K S, sigma_a sigma_s, then a line per sample.
    std::ifstream file(folder / "kubelka-munk_chan01.txt");
    double K = 0, S = 0, a = 0, s = 0;
    // The file with 01 in its name belongs to channel index 1, whose true pair is 0.5 and 1.0.
    file >> K >> S >> a >> s;
    EXPECT_NEAR(K, 0.5, 1e-3);
    // Six significant digits, as the stream writes by default.
    EXPECT_NEAR(a, K / 2.0, 1e-5 * a);
    // Each printed figure can be off by up to 5e-6 of its value after rounding to six digits, and
    // two of them are compared, which makes 1e-5.
    EXPECT_NEAR(s, S / 0.75, 1e-5 * s);
    double thickness = 0, backing = 0, measuredValue = 0, model = 0;
    file >> thickness >> backing >> measuredValue >> model;
    // The first sample line is the thick piece over the dark backing, the first set and first
    // piece added above.
    EXPECT_EQ(thickness, 1.0);
    EXPECT_FLOAT_EQ(backing, 0.05f);
    EXPECT_NEAR(model, measuredValue, 1e-4);
    EXPECT_TRUE(fs::exists(folder / "kubelka-munk_chan02.txt"));
    fs::remove_all(folder);
}

// A very white chip's simple-model readings, scaled up against the surface's losses, come above 1
// (1.07 over black, 1.076 over white), which no layer reflects: the start is a finite layer the
// engine evaluates, not one of scattering 5e8 per mm and absorption 2e-7.
TEST(ParameterInitializerTest, ReadingsAboveOneStartAFiniteLayer) {
    std::vector<std::shared_ptr<FittingBase::DataSet>> sets;
    for (const auto& [backing, reading] : {std::pair{0.05f, 1.07f}, std::pair{0.8f, 1.076f}}) {
        auto diffuse = std::make_shared<PerfectlyDiffuseBackingDefinition>();
        diffuse->reflectance = flatSpectrum(backing);
        auto set = dataSetOf(diffuse, false);
        // Only the thick piece is read, so each channel has two readings, both above 1.
        set->simpleModelCurves.push_back(curveOnPiece(*set, 0, 0.0, 1.0, 10, [&](int, int) { return reading; }));
        set->curves = set->simpleModelCurves;
        sets.push_back(set);
    }
    ParameterInitializerKubelkaMunk initializer(createMetricByName("deltal"), 3, true);
    initializer.setData(sets, kThree);
    TranslucentMaterial material;
    initializer.initialize(material, nullptr);
    for (int c = 0; c < 3; ++c) {
        const double s = material.sigmaS.getValue()[c];
        // The bounds are wide on purpose: they accept any strongly scattering but finite layer and
        // do not fix a particular fit. Absorption may be exactly zero but not negative.
        EXPECT_GT(s, 10.0) << c;
        EXPECT_LT(s, 1e4) << c;
        EXPECT_GE(material.sigmaA.getValue()[c], 0.0f) << c;
    }
}

}  // namespace
}  // namespace KORVELT::translucency
