// The sphere measurement processing: the channel layout taken from the measurement, the data
// sets of the three kinds of measurement with their set-up, the matching of sample names to
// chip thicknesses, and the refusals.
#include "processing/translucency/sphere_measurement_processor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "libs/base/string_conversion.h"
#include "libs/measurement/geometry/sample_source.h"
#include "processing/translucency/data_set_simulator.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/multi_thickness_chip_definition.h"
#include "processing/translucency/parameter_optimizer.h"
#include "processing/translucency/sphere_set_up.h"
#include "processing/translucency/tests/fitting_fixtures.h"
#include "processing/translucency/tests/sphere_measurements.h"
#include "processing/translucency/tests/test_support.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"
#include "processing/utils/texture.h"

namespace KORVELT::translucency {
namespace {

using namespace test_support;

// Builds a 20 mm wide chip with one 20 mm long piece per thickness. An empty list gives a chip
// without pieces, which the refusal test needs.
std::shared_ptr<MultiThicknessChipDefinition> chipOfThicknesses(const std::vector<double>& thicknesses) {
    auto chip = std::make_shared<MultiThicknessChipDefinition>(20.0);
    for (double t : thicknesses) chip->addPiece(t, 20.0);
    return chip;
}

// Sets just the index; the remaining fields keep their defaults, and scattering and absorption
// come from the initializer during a run.
TranslucentMaterial startMaterial() {
    TranslucentMaterial material;
    material.ior = 1.48;
    return material;
}

// A processor with the fixed initializer and an optimizer without steps.
struct ProcessorRun {
    // The defaults describe the simplest run: one 1 mm piece over a black and white backing. The
    // body can use initializer and optimizer because their default member initializers have run
    // before it starts.
    explicit ProcessorRun(std::shared_ptr<m::Measurement> measurement, const std::vector<double>& thicknesses = {1.0},
                 std::shared_ptr<BackingDefinition> backing = blackAndWhiteBacking())
        : processor(startMaterial()) {
        processor.setMeasurement(std::move(measurement));
        processor.setChipDefinition(chipOfThicknesses(thicknesses));
        processor.setBackingDefinition(std::move(backing));
        processor.setInitializer(initializer);
        processor.setOptimizer(optimizer);
    }

    // The data sets as they reached the optimizer, which makes them the view of what the processor
    // built. Read it after process().
    const SphereMeasurementProcessor::DataSetList& sets() const { return optimizer->inputDataSets; }

    std::shared_ptr<FixedInitializer> initializer = std::make_shared<FixedInitializer>();
    // Kept as a shared pointer beside the processor so that a test can look at the settings,
    // folders and inputs it was given.
    std::shared_ptr<ParameterOptimizer> optimizer = std::make_shared<ParameterOptimizer>(createMetricByName("rel"));
    SphereMeasurementProcessor processor;
    RecordingListener listener;
};

// Channel i holds scale * (0.1 + 0.01 * i). With 31 channels and scale 1 it runs from 0.1 to 0.4,
// so the first channel, scale * 0.1, is enough to tell which sample a curve came from.
ov::Spectrum ramp(int count, float first, float step, float scale = 1.0f) {
    return regularSpectrum(count, first, step, [scale](int i) { return scale * (0.1f + 0.01f * static_cast<float>(i)); });
}

TEST(SphereMeasurementProcessorTest, ChannelLayoutFromTheFirstSample) {
    // One measured wavelength grid with the layout, the listener lines and the presence of the
    // reduction warning that must follow from it.
    struct Case {
        int count;
        float first;
        float step;
        SpectralConfig config;
        std::vector<std::wstring> lines;
        bool reduced;
    };
    // A count within the limit logs just the final line. The 40 bands from 360 to 750 nm are cut
    // to 380 - 730, which leaves exactly 36, so no resampling follows. The 81 bands from 380 to
    // 780 still number 71 after the cut to 730, because (730 - 380) / 5 + 1 = 71, and have to be
    // reduced to 36.
    const Case cases[] = {
        {31, 400, 10, {false, 31, 400.0f, 700.0f}, {L"Configured to 31 spectral channels (400.0 - 700.0 nm)\n"}, false},
        {40, 360, 10, {false, 36, 380.0f, 730.0f},
         {L"Input data has unsupported number of spectral bands (40 > 36)!\n", L"Truncating spectral range to 380 - 730\n",
          L"Configured to 36 spectral channels (380.0 - 730.0 nm)\n"},
         false},
        // Only the red end is outside; ten passes leave 71 bands, which are then reduced.
        {81, 380, 5, {false, 36, 382.4355f, 727.5645f},
         {L"Input data has unsupported number of spectral bands (81 > 36)!\n", L"Truncating spectral range to 380 - 730\n",
          L"Configured to 36 spectral channels (382.4 - 727.6 nm)\n"},
         true},
        // Both ends in one pass.
        {37, 370, 10, {false, 35, 380.0f, 720.0f},
         {L"Input data has unsupported number of spectral bands (37 > 36)!\n", L"Truncating spectral range to 380 - 720\n",
          L"Configured to 35 spectral channels (380.0 - 720.0 nm)\n"},
         false},
        // Nothing to trim: reduced at once, without the truncation line.
        {37, 400, 8, {false, 36, 400.1152f, 687.8848f},
         {L"Input data has unsupported number of spectral bands (37 > 36)!\n",
          L"Configured to 36 spectral channels (400.1 - 687.9 nm)\n"},
         true},
    };
    for (const Case& c : cases) {
        ProcessorRun run(measurementOf({sphereSample(false, ramp(c.count, c.first, c.step))}));
        // The comma expression calls globalLogger() before the LogCapture is constructed, so
        // whatever that call sets up is in place when capturing starts. The capture ends with the
        // loop body, so lines of one case do not count for the next.
        const utils::test::LogCapture log(((void)utils::globalLogger(), L""));
        run.processor.configureChannels(&run.listener);
        const SpectralConfig& got = run.processor.spectralConfig;
        EXPECT_FALSE(got.isTristimulus);
        EXPECT_EQ(got.channelCount, c.config.channelCount) << c.count;
        // The reduced layouts are written with four decimals in the table, hence a tolerance
        // instead of equality.
        EXPECT_NEAR(got.firstWavelength, c.config.firstWavelength, 1e-3) << c.count;
        EXPECT_NEAR(got.lastWavelength, c.config.lastWavelength, 1e-3) << c.count;
        // Compares the complete list, so an extra, missing or reordered line fails too.
        EXPECT_EQ(run.listener.lines, c.lines) << c.count;
        int warnings = 0;
        // rfind with position 0 tests for a prefix, which leaves the factor at the end of the
        // message open. The bool adds 0 or 1 per line.
        for (const auto& line : log.lines())
            warnings += line.severity == L"warning" && line.text.rfind(L"Reducing spectral resolution by a factor of ", 0) == 0;
        EXPECT_EQ(warnings, c.reduced ? 1 : 0) << c.count << "\n" << log.dump();
    }

    // The warning goes to the library logger without a listener too.
    ProcessorRun run(measurementOf({sphereSample(false, ramp(81, 380, 5))}));
    const utils::test::LogCapture log(((void)utils::globalLogger(), L""));
    // A null listener is allowed; it must not silence the log.
    run.processor.configureChannels(nullptr);
    EXPECT_TRUE(log.has(L"warning", L"Reducing spectral resolution by a factor of 1.9742")) << log.dump();
}

TEST(SphereMeasurementProcessorTest, RefusesBandsWithoutAStep) {
    // The vectors are combined below as wavelengths first, values second.
    const Eigen::VectorXf none(0);
    Eigen::VectorXf one(1), falling(3), three(3), two(2);
    one << 500;
    falling << 700, 550, 400;
    three << 400, 550, 700;
    two << 0.2f, 0.3f;
    // In order: no wavelengths, a single wavelength and so no step, descending wavelengths, and
    // fewer values than wavelengths.
    const ov::Spectrum spectra[] = {
        {none, one}, {one, one}, {falling, three}, {three, two},
        // A value count that differs from the wavelengths' runs past a buffer.
        {two * 1000.0f, three},
    };
    for (const ov::Spectrum& s : spectra) {
        ProcessorRun run(measurementOf({sphereSample(false, s)}));
        expectRuntimeError([&] { run.processor.configureChannels(nullptr); },
                           "Input data has unsupported number of spectral bands");
    }

    // The data set of a later sample is checked alike.
    ProcessorRun run(measurementOf({sphereSample(false, ramp(31, 400, 10)), sphereSample(true, {three, two})}));
    expectRuntimeError([&] { run.processor.process(nullptr); }, "Input data has unsupported number of spectral bands");

    // Three components with a 3 x 3 matrix instead of a spectrum: a reflectance sample that has no
    // wavelengths to take a layout from.
    auto trichromatic = std::make_shared<m::ReflectanceSample>(ov::MatrixT<float, 3, 1>(0.1f, 0.2f, 0.3f),
                                                               ov::MatrixT<float, 3, 3>::identity(), sphereGeometry(false));
    ProcessorRun notSpectral(measurementOf({trichromatic}));
    expectRuntimeError([&] { notSpectral.processor.process(nullptr); }, "Input data is not spectral");
}

TEST(SphereMeasurementProcessorTest, SingleThicknessGivesReflectanceThenTransmittance) {
    const ov::Spectrum r = ramp(31, 400, 10, 0.5f);
    const ov::Spectrum t = ramp(31, 400, 10, 0.2f);
    // Transmission is passed first although reflectance is expected first: the order of the data
    // sets depends on the kind of sample, not on its place in the measurement.
    ProcessorRun run(measurementOf({sphereSample(true, t), sphereSample(false, r)}), {1.5});
    // Three different radii, so that one used in place of another would fail a check below.
    run.processor.apertureRadius = 3.0;
    run.processor.sphereRadius = 60.0;
    run.processor.sphereOpeningRadius = 12.0;
    run.processor.process(&run.listener);

    ASSERT_EQ(run.sets().size(), 2u);
    // The vectors hold shared pointers, so equality means that initializer and optimizer worked on
    // the very same objects.
    EXPECT_EQ(run.initializer->dataSets, run.sets());
    // Half the side of the square inscribed in the aperture circle: for radius 3 it is about
    // 2.121.
    const double e = 3.0 / std::sqrt(2.0);
    for (int k = 0; k < 2; ++k) {
        const bool reflectance = k == 0;
        const FittingBase::DataSet& set = *run.sets()[static_cast<std::size_t>(k)];
        // The cast gives access to the width and pieces of the concrete chip; a null result means
        // another kind of geometry was built.
        const auto* chip = dynamic_cast<const MultiThicknessChipDefinition*>(set.geometry.get());
        ASSERT_NE(chip, nullptr);
        // The data set does not use the 20 mm chip of the helper. It gets its own piece of 100 x
        // 100 mm, which takes over just the thickness of 1.5.
        EXPECT_EQ(chip->width, 100.0);
        ASSERT_EQ(chip->getPieceCount(), 1u);
        EXPECT_EQ(chip->getPieceThickness(0), 1.5);
        EXPECT_EQ(chip->pieces[0].length, 100.0);

        ASSERT_EQ(set.curves.size(), 1u);
        const RegionValues& curve = set.curves[0];
        ASSERT_EQ(curve.regions.size(), 1u);
        ASSERT_EQ(curve.channels, 31u);
        // Four x, y pairs, counter-clockwise from the lower left corner.
        const std::array<double, 8> corners{-e, -e, e, -e, e, e, -e, e};
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(curve.regions[0].corners[i], corners[i], 1e-12);
        // The region lies on the upper face, at the height of the chip's thickness, for
        // transmission as well.
        EXPECT_EQ(curve.regions[0].z, 1.5);
        EXPECT_EQ(curve.regions[0].weight, 1.0);
        const ov::Spectrum& measured = reflectance ? r : t;
        for (int c = 0; c < 31; ++c) {
            EXPECT_NEAR(curve.valuesOf(0)[c], measured.values[c], 1e-6);
            // The curve for the simple model holds the reflectance divided by 0.9 and the
            // transmittance as measured. Channel 0 of the reflectance is 0.05 and becomes about
            // 0.0556.
            EXPECT_NEAR(set.simpleModelCurves.at(0).valuesOf(0)[c], measured.values[c] / (reflectance ? 0.9 : 1.0), 1e-6);
        }

        const double a = 8.0 * kPi / 180.0;
        // The camera stands 2000 from the origin. At 8 degrees that is x = 278.3 and z = 1980.5;
        // for transmission it looks straight down from z = 2000.
        EXPECT_NEAR(set.cameraPosition[0], 2000.0 * (reflectance ? std::sin(a) : 0.0), 1e-9);
        EXPECT_NEAR(set.cameraPosition[2], 2000.0 * (reflectance ? std::cos(a) : 1.0), 1e-9);
        const auto* light = dynamic_cast<const SphereLight*>(set.lightSource.get());
        ASSERT_NE(light, nullptr);
        // In reflectance the sphere sits on the upper face at z = 1.5 and opens upwards; in
        // transmission it hangs below the lower face at z = 0 and points down.
        EXPECT_EQ(light->position, (Vector3d{0.0, 0.0, reflectance ? 1.5 : 0.0}));
        EXPECT_EQ(light->direction, (Vector3d{0.0, 0.0, reflectance ? 1.0 : -1.0}));
        EXPECT_EQ(light->sphereRadius, 60.0);
        EXPECT_EQ(light->sphereOpeningRadius, 12.0);
        EXPECT_TRUE(set.backingDetached);
        if (reflectance) {
            // Only the reflectance set carries the backing; behind a transmitting chip it would
            // block the light from below.
            EXPECT_EQ(set.backing, run.processor.backingDefinition);
            ASSERT_EQ(set.extraObjects.size(), 1u);
            const auto* aperture = dynamic_cast<const ApertureCreator*>(set.extraObjects.front().get());
            ASSERT_NE(aperture, nullptr);
            EXPECT_EQ(aperture->radius, 3.0);
            // The aperture lies 0.01 above the upper face of the 1.5 thick chip, so the two
            // surfaces do not coincide.
            EXPECT_EQ(aperture->height, 1.51);
            EXPECT_EQ(aperture->normal, (Vector3d{0.0, 0.0, -1.0}));
            EXPECT_EQ(aperture->centres, (std::vector<std::array<double, 2>>{{0.0, 0.0}}));
        } else {
            EXPECT_EQ(set.backing, nullptr);
            EXPECT_TRUE(set.extraObjects.empty());
        }
    }

    // The fixed coefficients came through, and the run logged its stages in order.
    EXPECT_EQ(run.processor.material.sigmaS.getValue()[0], 5.0f);
    EXPECT_EQ(run.optimizer->errorSimulatorSettings.engineType, 1);
    EXPECT_EQ(run.optimizer->debugImageWidth, 0);
    const std::vector<std::wstring>& lines = run.listener.lines;
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], L"Configured to 31 spectral channels (400.0 - 700.0 nm)\n");
    EXPECT_EQ(lines[1], L"Parameter estimation...\n");
    // The refinement heading is searched for instead of indexed, because the number of lines that
    // the estimation writes is not fixed here. Both ASSERTs guard the access to the line after it.
    const auto refinement = std::find(lines.begin(), lines.end(), L"Parameter refinement...\n");
    ASSERT_NE(refinement, lines.end());
    ASSERT_NE(refinement + 1, lines.end());
    EXPECT_EQ(refinement[1].rfind(L"  initial error: ", 0), 0u);
    // Progress may stand still but not fall, apart from rounding. Starting at 1 keeps the index i
    // - 1 valid.
    for (std::size_t i = 1; i < run.listener.progress.size(); ++i)
        EXPECT_LE(run.listener.progress[i - 1], run.listener.progress[i] + 1e-12);
}

TEST(SphereMeasurementProcessorTest, MultiThicknessPairsSamplesByName) {
    // The scale marks the sample: the first channel of its curve is a tenth of it.
    const auto named = [](bool transmission, const wchar_t* name, float scale) {
        return sphereSample(transmission, ramp(31, 400, 10, scale), name);
    };
    // The 2 mm reflectance comes before the 1 mm one, so pairing by position would put the wrong
    // samples together.
    ProcessorRun run(measurementOf({named(false, L"chip 2.00 mm R", 0.4f), named(false, L"chip 1.00 mm R", 0.3f),
                           named(true, L"chip 1.00 mm T", 0.2f), named(true, L"chip 2.00 mm T", 0.1f)}),
            {1.0, 2.0});
    run.processor.process(nullptr);
    ASSERT_EQ(run.sets().size(), 4u);
    const double thickness[] = {1.0, 2.0};
    // Expected order is by piece, with reflectance before transmission: scales 0.3 and 0.2 for 1
    // mm, then 0.4 and 0.1 for 2 mm.
    const float firstValue[] = {0.3f * 0.1f, 0.2f * 0.1f, 0.4f * 0.1f, 0.1f * 0.1f};
    for (std::size_t i = 0; i < 4; ++i) {
        const FittingBase::DataSet& set = *run.sets()[i];
        // i / 2 selects the piece, so sets 0 and 1 belong to 1 mm and sets 2 and 3 to 2 mm; the
        // odd ones are lit from below.
        EXPECT_EQ(set.geometry->getPieceThickness(0), thickness[i / 2]) << i;
        EXPECT_EQ(set.lightSource->isBelowSample(), i % 2 == 1) << i;
        EXPECT_NEAR(set.curves.at(0).valuesOf(0)[0], firstValue[i], 1e-6) << i;
    }

    // Two pieces take this path even when no name carries a thickness.
    ProcessorRun unnamed(measurementOf({named(false, L"chip 1 mm R", 0.4f), named(false, L"chip 2 mm R", 0.3f),
                               named(true, L"chip 1.00 mm T", 0.2f), named(true, L"chip 2.00 mm T", 0.1f)}),
                {1.0, 2.0});
    // The names say 1 mm and 2 mm without a decimal point, so neither counts as a thickness. The
    // transmission names would match, but the reflectance of the first piece is looked up before
    // them.
    expectRuntimeError([&] { unnamed.processor.process(nullptr); }, "No reflectance sample found for thickness 1.00 mm");
    // The 1 mm piece finds both samples here. The second finds its reflectance, but the remaining
    // transmission sample is named 3.00.
    ProcessorRun noTransmission(measurementOf({named(false, L"1.00", 0.4f), named(false, L"2.00", 0.3f),
                                      named(true, L"1.00", 0.2f), named(true, L"3.00", 0.1f)}),
                       {1.0, 2.0});
    expectRuntimeError([&] { noTransmission.processor.process(nullptr); },
                       "No transmission sample found for thickness 2.00 mm");
}

TEST(SphereMeasurementProcessorTest, ThicknessFromTheFirstDecimalNumberOfTheName) {
    // A sample name, the thickness asked for, and whether the two belong together.
    struct Case {
        const wchar_t* name;
        double thickness;
        bool matches;
    };
    // The tolerance lies below 0.005: 0.2549 is 0.0049 away from 0.25 and matches, while 0.255 and
    // 0.245 do not. Only the first decimal number counts, so 1.00 then 2.00 fails for 2.0. A
    // leading sign is not part of the number, so -1.50 matches 1.5, and an empty name does not
    // match even zero.
    const Case cases[] = {
        {L"chip 1.00 mm R", 1.0, true},     {L"chip 0.2549 mm", 0.25, true},  {L"chip 0.255 mm", 0.25, false},
        {L"chip 0.245 mm", 0.25, false},    {L"chip 2 mm", 2.0, false},       {L"1.00 then 2.00", 2.0, false},
        {L"2.00 then 1.00", 2.0, true},     {L"x+1.50", 1.5, true},           {L"-1.50", 1.5, true},
        {L"\u00e9p 0.80 \u00b5m", 0.8, true}, {L"", 0.0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SphereMeasurementProcessor::matchesThickness(c.thickness, *sphereSample(false, ramp(2, 400, 300), c.name)),
                  c.matches)
            << ov::to_utf8(c.name);
}

TEST(SphereMeasurementProcessorTest, BlackAndWhiteReflectancePutsTheDarkerSampleOverTheBlackHalf) {
    // The brighter sample comes first and is seen from 8 degrees; the darker one from straight above.
    auto darker = std::make_shared<m::ReflectanceSample>(
        ramp(31, 400, 10, 0.2f),
        std::shared_ptr<const m::SpotGeometry>(
            m::SphereGeometry::createForReflectance(0.0, discAperture(8.0), 0.0, {}).get()));
    // A transmission sample stands between the two reflectances. With two reflectances and one
    // piece it is ignored, and a single data set results.
    ProcessorRun run(measurementOf({sphereSample(false, ramp(31, 400, 10, 0.6f)), sphereSample(true, ramp(31, 400, 10)), darker}),
            {1.25});
    run.processor.process(nullptr);
    ASSERT_EQ(run.sets().size(), 1u);
    const FittingBase::DataSet& set = *run.sets()[0];
    // Here the chip is used as the caller gave it, unlike the 100 x 100 mm piece of the
    // single-thickness path.
    EXPECT_EQ(set.geometry, run.processor.chipDefinition);
    EXPECT_EQ(set.backing, run.processor.backingDefinition);
    EXPECT_EQ(set.extraObjects.size(), 1u);
    // The viewing direction comes from the darker sample. With the 8 degrees of the brighter one,
    // x would be about 278.
    EXPECT_NEAR(set.cameraPosition[0], 0.0, 1e-12);
    EXPECT_NEAR(set.cameraPosition[2], 2000.0, 1e-9);
    ASSERT_EQ(set.curves.size(), 1u);
    const RegionValues& curve = set.curves[0];
    ASSERT_EQ(curve.regions.size(), 2u);
    // Half the side of a square inscribed in a circle of radius 4, about 2.828.
    const double e = 4.0 / std::sqrt(2.0);
    // Both squares have side 2e and are stacked along y with a gap of 2e between them, so their
    // centres lie at -2e and 2e, about 5.657 from the origin.
    const std::array<double, 8> below{-e, -3 * e, e, -3 * e, e, -e, -e, -e};
    const std::array<double, 8> above{-e, e, e, e, e, 3 * e, -e, 3 * e};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(curve.regions[0].corners[i], below[i], 1e-12);
        EXPECT_NEAR(curve.regions[1].corners[i], above[i], 1e-12);
    }
    // The darker reading, 0.2 * 0.1 = 0.02, must be region 0 although it came last in the
    // measurement; the brighter 0.6 * 0.1 = 0.06 is region 1.
    EXPECT_NEAR(curve.valuesOf(0)[0], 0.02f, 1e-6);
    EXPECT_NEAR(curve.valuesOf(1)[0], 0.06f, 1e-6);
    EXPECT_NEAR(set.simpleModelCurves.at(0).valuesOf(1)[0], 0.06 / 0.9, 1e-6);
    // Each reading was taken through the port centred on it.
    const auto* aperture = dynamic_cast<const ApertureCreator*>(set.extraObjects.front().get());
    ASSERT_NE(aperture, nullptr);
    ASSERT_EQ(aperture->centres.size(), 2u);
    EXPECT_NEAR(aperture->centres[0][1], -2 * e, 1e-12);
    EXPECT_NEAR(aperture->centres[1][1], 2 * e, 1e-12);
    EXPECT_NEAR(aperture->centres[0][0], 0.0, 1e-12);
    EXPECT_NEAR(aperture->centres[1][0], 0.0, 1e-12);

    // Two reflectance readings select the black and white path, which cannot work without a black
    // and white backing; the null backing is therefore refused.
    ProcessorRun plain(measurementOf({sphereSample(false, ramp(31, 400, 10)), sphereSample(false, ramp(31, 400, 10))}), {1.0},
              nullptr);
    expectRuntimeError([&] { plain.processor.process(nullptr); },
                       "Unsupported backing definition for RoB/RoW measurement");
}

// The simulated backing puts its black half where the processing puts the reading over black: a
// chip simulated over the backing gives, in each square, what it gives over a backing of that
// square's colour throughout.
TEST(SphereMeasurementProcessorTest, EachSquareLiesOverTheHalfItsReadingWasTakenOn) {
    // Three channels are enough here and keep the simulations short. The brighter reading comes
    // first again, so the order still has to be worked out.
    ProcessorRun run(measurementOf({sphereSample(false, ramp(3, 400, 100, 0.6f)), sphereSample(false, ramp(3, 400, 100, 0.2f))}));
    run.processor.process(nullptr);
    ASSERT_EQ(run.sets().size(), 1u);
    const auto set = run.sets()[0];
    const SpectralConfig config = run.processor.spectralConfig;
    // Thin and weakly scattering, so that the backing shows through.
    TranslucentMaterial chip = materialOf(config, 0.3f, 0.6f);
    const HomogeneousTranslucentMaterial material(chip, config);
    // Simulates the data set with its own backing when given null, otherwise with the one passed
    // in.
    const auto simulate = [&](std::shared_ptr<BackingDefinition> backing) {
        // A copy of the struct, so that replacing the backing leaves the shared original
        // untouched. The geometry and light pointers still refer to the same objects.
        auto copy = std::make_shared<FittingBase::DataSet>(*set);
        if (backing) copy->backing = std::move(backing);
        ParameterDataSetSimulatorImpl simulator(copy, config, material, run.optimizer->getErrorSimulatorSettings(), 800,
                                                1.15);
        std::vector<RegionValues> out;
        simulator.simulate(out, material, extractRegions(copy->curves));
        return out.at(0);
    };
    const RegionValues halves = simulate(nullptr);
    // Both halves get the same reflectance, so the position of a square over this backing no
    // longer matters.
    const RegionValues black = simulate(blackAndWhiteBacking(0.05f, 0.05f));
    const RegionValues white = simulate(blackAndWhiteBacking(0.8f, 0.8f));
    for (int c = 0; c < config.channelCount; ++c) {
        // Exact equality is possible because this engine's result for a square depends on the
        // reflectance below it and not on the other half. It also requires the default backing to
        // have 0.05 and 0.8 in its halves.
        EXPECT_EQ(halves.valuesOf(0)[c], black.valuesOf(0)[c]) << c;
        EXPECT_EQ(halves.valuesOf(1)[c], white.valuesOf(1)[c]) << c;
        // Guards the two checks above: over a chip that hides its backing they would hold even
        // with the halves swapped.
        EXPECT_GT(white.valuesOf(1)[c], 1.5f * black.valuesOf(0)[c]) << c;
    }
    // The darker reading is the first square's.
    EXPECT_LT(set->curves[0].valuesOf(0)[0], set->curves[0].valuesOf(1)[0]);
}

// The readings over black and white as the path tracer renders their data set (each a mean of
// independent batches), each square seen through the port centred on it, against the same
// tracer's reading of the single-chip data set over a backing of that half's reflectance
// throughout (the same port, so the same
// light lost under its rim), and against the flux engine, whose infinite slab has no rim: it
// may differ from the tracer by what the two differ on the single chip. Four chips of 1 mm,
// index 1.5: the reported one (sigma_a 0.01, sigma_s 10 per mm), a clear, a milky and a dark
// one. A preview of the data set shows the chip through both holes, brighter over white.
TEST(SphereMeasurementProcessorTest, PathTracedReadingsOverBlackAndWhiteAreThoseOfEachHalf) {
    constexpr float kWhite = 0.8f, kBlack = 0.05f;
    const std::vector<double> oneMillimetre{1.0};
    // The black and white path takes the chip as given, so its size matters for a path tracer. The
    // outer edges of the squares are 3 * 2.828, about 8.5 mm, from the origin; 60 mm instead of
    // the helper's 20 mm moves the chip's edge well away from them.
    auto wideChip = std::make_shared<MultiThicknessChipDefinition>(60.0);
    wideChip->addPiece(1.0, 60.0);
    ProcessorRun halves(measurementOf({sphereSample(false, ramp(3, 400, 100, 0.6f)), sphereSample(false, ramp(3, 400, 100, 0.2f))}),
                        oneMillimetre, blackAndWhiteBacking(kWhite, kBlack));
    // Replaces the 20 mm chip of the constructor and has to happen before process(), which puts
    // the chip into the data set.
    halves.processor.setChipDefinition(wideChip);
    halves.processor.process(nullptr);
    // One reflectance and one transmission take the single-thickness path; only its first set, the
    // reflectance, is used below.
    ProcessorRun single(measurementOf({sphereSample(false, ramp(3, 400, 100)), sphereSample(true, ramp(3, 400, 100))}),
                        oneMillimetre);
    single.processor.process(nullptr);
    ASSERT_EQ(halves.sets().size(), 1u);
    ASSERT_EQ(single.sets().size(), 2u);
    const auto overBoth = halves.sets()[0];
    const std::vector<DataSetRegion> squares = overBoth->curves.at(0).regions;
    // The one region at the origin, seen through one port, serves as the reference for either
    // square.
    const DataSetRegion centred = single.sets()[0]->curves.at(0).regions.at(0);
    ASSERT_EQ(squares.size(), 2u);

    // Two bands of one chip: the backing's spectra need two to be resampled.
    const SpectralConfig oneBand{false, 2, 500.0f, 600.0f};
    // Repeating a region yields separate estimates, whose spread gives the standard error.
    constexpr int kBatches = 16;
    EngineSettings tracing;
    tracing.numSamples = 1500;
    EngineSettings flux;
    flux.engineType = 1;
    // Absorption and scattering per mm, from nearly transparent to strongly absorbing.
    struct Chip {
        const char* name;
        float sigmaA, sigmaS;
    } chips[] = {{"reported", 0.01f, 10.0f}, {"clear", 0.01f, 0.02f}, {"milky", 0.003f, 30.0f}, {"dark", 3.0f, 3.0f}};
    // The table is for reading along with the results; the checks further down do not depend on
    // it.
    std::printf("| chip | half | path tracer, the data set | path tracer, one chip over that half's reflectance | flux "
                "engine | flux engine - path tracer, one chip |\n|---|---|---|---|---|---|\n");
    for (const Chip& chip : chips) {
        const HomogeneousTranslucentMaterial material(materialOf(oneBand, chip.sigmaA, chip.sigmaS), oneBand);
        const auto simulate = [&](const std::shared_ptr<FittingBase::DataSet>& set, const EngineSettings& settings,
                                  const std::vector<DataSetRegion>& regions) {
            ParameterDataSetSimulatorImpl simulator(set, oneBand, material, settings, 800, 1.15);
            simulator.setRepeatable(178, 4);
            std::vector<RegionValues> out;
            simulator.simulate(out, material, {regions});
            return out.at(0);
        };
        std::vector<DataSetRegion> batches;
        // Inserts 16 copies of the first square, then 16 of the second, so indices 0 to 15 are
        // over black and 16 to 31 over white.
        for (const DataSetRegion& square : squares) batches.insert(batches.end(), kBatches, square);
        const RegionValues traced = simulate(overBoth, tracing, batches);
        const RegionValues fluxOverBoth = simulate(overBoth, flux, squares);
        for (int half = 0; half < 2; ++half) {
            // A fresh copy for each half, so that the backing set here does not leak into the next
            // pass or the original set.
            auto uniform = std::make_shared<FittingBase::DataSet>(*single.sets()[0]);
            const float reflectance = half == 0 ? kBlack : kWhite;
            uniform->backing = blackAndWhiteBacking(reflectance, reflectance);
            const RegionValues tracedSingle = simulate(uniform, tracing, std::vector<DataSetRegion>(kBatches, centred));
            const double fluxSingle = simulate(uniform, flux, {centred}).valuesOf(0)[0];

            std::vector<double> a, b;
            for (int k = 0; k < kBatches; ++k) {
                // half * kBatches + k finds the batch again: batch 3 over white is index 19.
                a.push_back(traced.valuesOf(std::size_t(half * kBatches + k))[0]);
                b.push_back(tracedSingle.valuesOf(std::size_t(k))[0]);
            }
            const BatchMean overHalf = batchMean(a);
            const BatchMean alone = batchMean(b);
            const double fluxHalf = fluxOverBoth.valuesOf(std::size_t(half))[0];
            // The two means are independent, so their standard errors add in quadrature: 0.003 and
            // 0.004 would give 0.005.
            const double errors = std::hypot(overHalf.standardError, alone.standardError);
            std::printf("| %s | %s | %.4f ± %.4f | %.4f ± %.4f | %.4f | %+.4f |\n", chip.name,
                        half == 0 ? "black" : "white", overHalf.mean, overHalf.standardError, alone.mean,
                        alone.standardError, fluxHalf, fluxSingle - alone.mean);
            const std::string what = std::string(chip.name) + (half == 0 ? " over black" : " over white");
            // The flux engine sees the same slab over the same reflectance in both data sets.
            EXPECT_EQ(fluxHalf, fluxSingle) << what;
            // Rules out agreement between two readings that are both practically zero.
            EXPECT_GT(alone.mean, 0.03) << what;
            // The comparison below allows four standard errors, so noise would widen it until any
            // difference passed; at most 2 % per mean keeps it meaningful.
            EXPECT_LT(alone.standardError, 0.02 * alone.mean) << what << ": too noisy to show a fault";
            EXPECT_NEAR(overHalf.mean, alone.mean, 4.0 * errors) << what;
            // The two engines model the rim of the port differently, so the allowance grows by the
            // amount they differ on the single chip.
            EXPECT_NEAR(overHalf.mean, fluxHalf, 4.0 * errors + std::abs(fluxSingle - alone.mean)) << what;
        }

        // The preview is checked once, with the clear chip, where the backing shows most; the
        // other chips go on to the next iteration here.
        if (std::string(chip.name) != "clear") continue;
        // The preview: lit pixels in two groups of rows, one per hole, the one over white the brighter.
        EngineSettings preview;
        preview.numSamples = 16;
        ParameterDataSetSimulatorImpl imager(overBoth, oneBand, material, preview, 80, 1.15);
        imager.setRepeatable(178, 4);
        utils::Texture<float> image;
        imager.renderImage(image, material, nullptr);
        // Fatal, because the loops below read the pixels directly.
        ASSERT_NE(image.data(), nullptr);
        const std::uint64_t width = image.getWidth(), height = image.getHeight();
        // Sum and count of lit pixels per group. A group is a run of consecutive rows that contain
        // lit pixels.
        std::vector<double> groupSum;
        std::vector<int> groupCount;
        bool inGroup = false;
        for (std::uint64_t y = 0; y < height; ++y) {
            double sum = 0.0;
            int lit = 0;
            for (std::uint64_t x = 0; x < width; ++x) {
                // Pixels are stored row by row with interleaved channels; the first channel is
                // enough to judge brightness.
                const float v = image.data()[(y * width + x) * image.getChannels()];
                if (v > 0.02f) {
                    sum += v;
                    ++lit;
                }
            }
            // A lit row after a dark one opens a new group. Rows dark, lit, lit, dark, lit
            // therefore give two groups.
            if (lit > 0 && !inGroup) {
                groupSum.push_back(0.0);
                groupCount.push_back(0);
            }
            inGroup = lit > 0;
            if (inGroup) {
                groupSum.back() += sum;
                groupCount.back() += lit;
            }
        }
        ASSERT_EQ(groupSum.size(), 2u) << "one group of lit rows per hole";
        // The mean per lit pixel, so that a different number of pixels in the two holes does not
        // affect the comparison. The ASSERT before it makes both indices valid.
        const double first = groupSum[0] / groupCount[0], second = groupSum[1] / groupCount[1];
        // Takes the larger and the smaller value because the test makes no assumption about which
        // hole appears higher in the image.
        EXPECT_GT(std::max(first, second), 2.0 * std::min(first, second));
    }
}

TEST(SphereMeasurementProcessorTest, RefusesWhatFitsNoPath) {
    // One piece needs either a reflectance and a transmission or two reflectances; a lone
    // reflectance is neither.
    ProcessorRun one(measurementOf({sphereSample(false, ramp(31, 400, 10))}));
    expectRuntimeError([&] { one.processor.process(nullptr); }, "Unsupported sphere measurement data");
    // Three pieces need named samples for each thickness, and two samples cannot cover them.
    ProcessorRun three(measurementOf({sphereSample(false, ramp(31, 400, 10)), sphereSample(true, ramp(31, 400, 10))}),
              {1.0, 2.0, 3.0});
    expectRuntimeError([&] { three.processor.process(nullptr); }, "Unsupported sphere measurement data");

    SphereMeasurementProcessor processor{TranslucentMaterial()};
    // Null and a chip without pieces get the same message.
    expectRuntimeError([&] { processor.setChipDefinition(nullptr); }, "Chip definition needs to be non-empty");
    expectRuntimeError([&] { processor.setChipDefinition(chipOfThicknesses({})); },
                       "Chip definition needs to be non-empty");
    // The refused null must not have been stored: the processor still holds a definition
    // afterwards.
    EXPECT_NE(processor.chipDefinition, nullptr);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A zero vector cannot be normalised, a NaN component gives no usable direction, and a ring
    // has no single direction at all.
    const m::geometry::SingleDirection zero(ov::MatrixT<double, 3, 1>(0.0, 0.0, 0.0));
    const m::geometry::SingleDirection notFinite(ov::MatrixT<double, 3, 1>(0.0, nan, 1.0));
    const m::geometry::IdealAnnularIllumination ring(45.0);
    for (const m::geometry::SampleSource* pickup :
         std::initializer_list<const m::geometry::SampleSource*>{&zero, &notFinite, &ring})
        expectRuntimeError([&] { SphereMeasurementProcessor::getPickupDirection(*pickup); },
                           "Unsupported measurement geometry");
    // Already of unit length, since 0.36 + 0.64 = 1, so it is expected back exactly.
    const m::geometry::SingleDirection tilted(ov::MatrixT<double, 3, 1>(0.0, 0.6, 0.8));
    EXPECT_EQ(SphereMeasurementProcessor::getPickupDirection(tilted), (Vector3d{0.0, 0.6, 0.8}));
}

TEST(SphereMeasurementProcessorTest, DebugOutputGoesToItsFolders) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("sphere-processor-" + std::to_string(::getpid()));
    // Files left over from an earlier run would satisfy the existence checks below.
    std::filesystem::remove_all(folder);
    ProcessorRun run(measurementOf({sphereSample(false, ramp(31, 400, 10)), sphereSample(true, ramp(31, 400, 10, 0.5f))}));
    run.processor.setDebugOutput(folder.wstring(), 2);
    // The optimizer was set before the debug output, the initializer is set again after it; both
    // orders have to end with the right subfolder.
    run.processor.setInitializer(run.initializer);
    run.processor.process(nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "wavelengths.txt"));
    EXPECT_EQ(run.initializer->debugFolder, (folder / "init").wstring());
    EXPECT_EQ(run.optimizer->debugFolder, (folder / "refine").wstring());
    // Shows that the optimizer really wrote to its folder, beyond merely having been told its
    // path.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "refine" / "initial_params.txt"));
    // The checks above are EXPECTs, which do not return, so the folder is removed even when one of
    // them fails.
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace KORVELT::translucency
