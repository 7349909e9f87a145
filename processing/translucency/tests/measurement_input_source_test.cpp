// The measurement input source: thicknesses from names, the checks of a run against chip and
// instrument, what it logs and hands to the processing, and its small queries.
#include "processing/translucency/measurement_input_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <boost/regex.hpp>

#include "axf/node_names.h"
#include "libs/base/string_conversion.h"
#include "processing/translucency/estimation_settings.h"
#include "processing/translucency/multi_thickness_chip_definition.h"
#include "processing/translucency/parameter_optimizer.h"
#include "processing/translucency/sphere_set_up.h"
#include "processing/translucency/tests/fitting_fixtures.h"
#include "processing/translucency/tests/sphere_measurements.h"
#include "processing/translucency/tests/test_support.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::translucency {
namespace {

using namespace test_support;

// Only the start of the message is fixed, since the expression and the sample name follow it. The
// tests therefore compare prefixes.
const std::wstring kNoMatchStart = L"Auto-thickness expression (";
const std::wstring kNoValue = L"Auto-thickness expression matched the name, but did not return any valid subexpression";

// Builds a chip with one piece per thickness, in the given order; an empty list gives a chip
// without pieces.
std::shared_ptr<MultiThicknessChipDefinition> chipOf(const std::vector<double>& thicknesses) {
    auto chip = std::make_shared<MultiThicknessChipDefinition>(20.0);
    for (double t : thicknesses) chip->addPiece(t, 20.0);
    return chip;
}

std::vector<double> thicknessesOf(const MultiThicknessChipDefinition& chip) {
    std::vector<double> out;
    for (std::uint64_t i = 0; i < chip.getPieceCount(); ++i) out.push_back(chip.getPieceThickness(i));
    return out;
}

// Channels run from 400 nm in steps of 10 nm, so the 31st lies at 700 nm. The log line about
// spectral channels expected further down depends on this.
ov::Spectrum flat(float value) { return regularSpectrum(31, 400.0f, 10.0f, [value](int) { return value; }); }

// Samples at odd positions get the opposite flag to those at even positions, so names have to be
// listed in pairs, two for each piece of the chip.
std::shared_ptr<m::Measurement> namedSamples(const std::vector<std::wstring>& names, const std::wstring& name = L"m") {
    std::vector<SamplePtr> samples;
    for (std::size_t i = 0; i < names.size(); ++i) samples.push_back(sphereSample(i % 2 == 1, flat(0.2f), names[i]));
    return measurementOf(samples, name);
}

TEST(MeasurementInputSourceTest, ThicknessFromTheFirstSubMatchThatIsALength) {
    struct Case {
        const wchar_t* expression;
        const wchar_t* name;
        // nullopt means that no thickness was found.
        std::optional<double> value;
        // Start of the one warning expected, or null if nothing may be logged.
        const std::wstring* warning;
    };
    // Sub-matches are tried in order, and one counts only if its whole text is a finite number
    // above zero. In the last case "-2_3" is no number and -2 is not positive, so group 2 supplies
    // 3. Leading blanks and a plus sign are accepted, a trailing blank is not.
    const Case cases[] = {
        // The whole name must match.
        {L"chip_([0-9.]+)mm", L"chip_1.5mm_black", std::nullopt, &kNoMatchStart},
        // Sub-match 0, the whole name, is no number; group 1 is.
        {L".*_([0-9.]+)mm_.*", L"chip_1.5mm_black", 1.5, nullptr},
        {L".*", L"0.8", 0.8, nullptr},
        {L"(.*)", L"+-1", std::nullopt, &kNoValue},
        {L".*", L"+1.25", 1.25, nullptr},
        {L".*", L"  7", 7.0, nullptr},
        {L".*", L"7 ", std::nullopt, &kNoValue},
        {L"(x)?(.*)", L"2.5", 2.5, nullptr},
        // Numbers that are no thickness.
        {L".*", L"nan", std::nullopt, &kNoValue},
        {L".*", L"inf", std::nullopt, &kNoValue},
        {L".*", L"0", std::nullopt, &kNoValue},
        {L".*", L"-2", std::nullopt, &kNoValue},
        {L"(.*)_(.*)", L"-2_3", 3.0, nullptr},
    };
    for (const Case& c : cases) {
        // The comma expression calls globalLogger() before the capture is constructed, because
        // arguments are evaluated first; the capture itself receives only the empty string.
        const utils::test::LogCapture log(((void)utils::globalLogger(), L""));
        EXPECT_EQ(thicknessFromName(boost::wregex(c.expression), c.name), c.value) << ov::to_utf8(c.name);
        const auto lines = log.lines();
        if (c.warning == nullptr) {
            EXPECT_TRUE(lines.empty()) << log.dump();
        } else {
            // This has to be an ASSERT, since the next checks index the first line.
            ASSERT_EQ(lines.size(), 1u) << ov::to_utf8(c.name);
            EXPECT_EQ(lines[0].severity, L"warning");
            // rfind with position 0 finds the text only at the very start, so this is a prefix
            // test.
            EXPECT_EQ(lines[0].text.rfind(*c.warning, 0), 0u) << log.dump();
        }
    }

    // The warning keeps the expression and the name as they are.
    const utils::test::LogCapture log(((void)utils::globalLogger(), L""));
    thicknessFromName(boost::wregex(L"\u00e9_([0-9]+)"), L"\u00e9chantillon \u20ac");
    EXPECT_TRUE(log.has(L"warning", L"Auto-thickness expression (\u00e9_([0-9]+)) is set, but the sample name "
                                    L"(\u00e9chantillon \u20ac) does not match"))
        << log.dump();

    // parseDouble takes leading blanks and one plus sign, but a plus with no digits after it is an
    // error.
    double value = 0.0;
    EXPECT_EQ(parseDouble(L"  +1.5", value).ec, std::errc{});
    EXPECT_EQ(value, 1.5);
    EXPECT_EQ(parseDouble(L"+", value).ec, std::errc::invalid_argument);
}

TEST(MeasurementInputSourceTest, ChipFromAutoThickness) {
    struct Case {
        std::vector<std::wstring> samples;
        std::wstring measurementName;
        const wchar_t* expression;
        // Thicknesses of the chip passed in. Just their number matters, as it says how many values
        // the names must yield; the 9.0 entries must all be replaced.
        std::vector<double> chip;
        std::vector<double> thicknesses;
    };
    // Values are collected in order of first appearance and repeated ones count once. The
    // comparison is by number and not by text: "2.0" and "2.00" are one thickness, so four samples
    // yield {2, 3}.
    const Case cases[] = {
        {{L"chip_1.5mm_black", L"chip_1.5mm_white"}, L"m", L".*_([0-9.]+)mm_.*", {9.0}, {1.5}},
        {{L"1.0 black", L"1.0 white", L"2.5 black", L"2.5 white"}, L"m", L"([0-9.]+) .*", {9.0, 9.0}, {1.0, 2.5}},
        // Two samples: the measurement's name first, the sample names unread.
        {{L"1.0", L"2.0"}, L"0.8", L".*", {9.0}, {0.8}},
        {{L"2.0", L"3", L"2.00", L"3"}, L"m", L".*", {9.0, 9.0}, {2.0, 3.0}},
        // No order imposed.
        {{L"3", L"x", L"1", L"y"}, L"m", L".*", {9.0, 9.0}, {3.0, 1.0}},
    };
    for (const Case& c : cases) {
        const auto original = chipOf(c.chip);
        const auto chip = chipFromAutoThickness(original, *namedSamples(c.samples, c.measurementName), c.expression);
        EXPECT_EQ(thicknessesOf(*chip), c.thicknesses) << ov::to_utf8(c.expression);
        EXPECT_EQ(thicknessesOf(*original), c.chip);
        // The result is a new chip. The caller's chip keeps its thicknesses, as the check above
        // shows.
        EXPECT_NE(chip, original);
    }

    // The names yield two distinct values, 1 and 2, for a chip of three pieces. The number in the
    // message is the count required, not the count found.
    expectRuntimeError([] { chipFromAutoThickness(chipOf({1, 1, 1}), *namedSamples({L"1", L"2", L"1", L"2"}), L".*"); },
                       "Auto-thickness expression did not extract required number of thickness values (3)");
    // A malformed expression is not turned into a runtime error text of its own; the exception of
    // the regex library reaches the caller.
    EXPECT_THROW(chipFromAutoThickness(chipOf({1}), *namedSamples({L"1", L"2"}), L"("), boost::regex_error);
}

// A source over one measurement, an initializer of fixed coefficients and an optimizer without
// steps.
struct SourceRun {
    explicit SourceRun(std::shared_ptr<m::Measurement> measurement, const std::wstring& autoThickness = L"")
        : source(apertureOptions(autoThickness), InputOptions()) {
        source.setMeasurements({std::move(measurement)});
        source.setBacking(blackAndWhiteBacking());
        material.ior = 1.48;
    }

    static ApertureOptions apertureOptions(const std::wstring& autoThickness) {
        ApertureOptions options;
        // A value that no measurement here uses, so a run that took its aperture from the options
        // instead of the measurement would show up in the results.
        options.aperture = 99.0;
        options.autoThickness = autoThickness;
        return options;
    }

    // Runs measurement 0. Results are read afterwards from the optimizer's input data sets and
    // from the material, both of which live as long as this struct. The listener may be null.
    void run(std::shared_ptr<SampleGeometryDefinition> chip, RecordingListener* to = nullptr) {
        source.run(0, std::move(chip), initializer, optimizer, material, to);
    }

    MeasurementInputSource source;
    std::shared_ptr<FixedInitializer> initializer = std::make_shared<FixedInitializer>();
    std::shared_ptr<ParameterOptimizer> optimizer = std::make_shared<ParameterOptimizer>(createMetricByName("rel"));
    TranslucentMaterial material;
    RecordingListener listener;
};

// Even positions reflect 0.2 and odd ones 0.1 on a flat spectrum. The radii go into the instrument
// and the diameter into each sample, so a test can spoil one of them and leave the rest valid. No
// names means no samples.
std::shared_ptr<m::Measurement> sphereMeasurement(const std::vector<std::wstring>& names, double diameter = 8.0,
                                                  double sphereRadius = 80.0, double openingRadius = 15.0) {
    auto instrument = sphereInstrument();
    instrument->setSphereRadiusMM(sphereRadius);
    instrument->setSphereOpeningRadiusMM(openingRadius);
    std::vector<SamplePtr> samples;
    for (std::size_t i = 0; i < names.size(); ++i)
        samples.push_back(sphereSample(i % 2 == 1, flat(i % 2 == 1 ? 0.1f : 0.2f), names[i], diameter));
    return measurementOf(samples, L"chip", instrument);
}

// The names give 1 mm and 2 mm, which must replace the chip's own 5 mm and 6 mm for this run
// alone. The log lines are compared by position, so their order is part of what is tested.
TEST(MeasurementInputSourceTest, RunHandsTheSetUpToTheProcessing) {
    SourceRun run(sphereMeasurement({L"chip_1.00mm R", L"chip_1.00mm T", L"chip_2.00mm R", L"chip_2.00mm T"}),
                  L"chip_([0-9.]+)mm .*");
    const auto chip = chipOf({5.0, 6.0});
    run.run(chip, &run.listener);

    ASSERT_GE(run.listener.lines.size(), 4u);
    EXPECT_EQ(run.listener.lines[0], L"Automatic chip thickness from name: 1.000000 mm; 2.000000 mm\n");
    EXPECT_EQ(run.listener.lines[1], L"Found instrument type 'Vimsey Globe S/N 7' in CxF\n");
    EXPECT_EQ(run.listener.lines[2], L"Using aperture diameter 8.0 mm from CxF\n");
    EXPECT_EQ(run.listener.lines[3], L"Configured to 31 spectral channels (400.0 - 700.0 nm)\n");
    // The run works on a copy, so the caller's chip is unchanged.
    EXPECT_EQ(thicknessesOf(*chip), (std::vector<double>{5.0, 6.0}));

    const auto& sets = run.optimizer->inputDataSets;
    ASSERT_EQ(sets.size(), 4u);
    // There is one data set per sample, two for each piece, so index 2 is the first one of the
    // second piece. Its geometry holds that piece's thickness at index 0.
    EXPECT_EQ(sets[2]->geometry->getPieceThickness(0), 2.0);
    const auto* light = dynamic_cast<const SphereLight*>(sets[0]->lightSource.get());
    // dynamic_cast gives null for any other light type, so the test has to stop here before the
    // pointer is used.
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->sphereRadius, 80.0);
    EXPECT_EQ(light->sphereOpeningRadius, 15.0);
    const auto* aperture = dynamic_cast<const ApertureCreator*>(sets[0]->extraObjects.front().get());
    ASSERT_NE(aperture, nullptr);
    // The measurement states a diameter of 8 mm; the aperture object holds the radius.
    EXPECT_EQ(aperture->radius, 4.0);
    EXPECT_EQ(sets[0]->backing, run.source.backing);
    EXPECT_EQ(run.material.sigmaS.getValue()[0], 5.0f);
    // The aperture found in the measurement applies to the run and does not overwrite the source's
    // own option.
    EXPECT_EQ(run.source.aperture, 99.0);

    // Without an expression the chip's own thicknesses hold, and no thickness line is logged.
    SourceRun plain(sphereMeasurement({L"chip 5.00 R", L"chip 5.00 T"}));
    plain.run(chipOf({5.0}), &plain.listener);
    // at() throws if nothing was logged, which fails the test instead of reading past the end.
    EXPECT_EQ(plain.listener.lines.at(0), L"Found instrument type 'Vimsey Globe S/N 7' in CxF\n");
    EXPECT_EQ(plain.optimizer->inputDataSets.at(0)->geometry->getPieceThickness(0), 5.0);
}

// Each case spoils one condition and leaves the others valid. A chip needs exactly two samples per
// piece, so two samples for two pieces and three samples for one piece are both refused.
TEST(MeasurementInputSourceTest, RunRefusesOtherSetUps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::wstring> pair{L"R", L"T"};
    struct Case {
        std::shared_ptr<m::Measurement> measurement;
        std::shared_ptr<SampleGeometryDefinition> chip;
        const char* message;
    };
    // It has the two samples that one piece needs, so the type of the device is the only reason
    // for refusal.
    auto notSphere = measurementOf({sphereSample(false, flat(0.2f)), sphereSample(true, flat(0.1f))}, L"m",
                                   std::make_shared<m::SingleAngleDeviceDescription>(L"Meter", L"1", L""));
    const Case cases[] = {
        {sphereMeasurement(pair), nullptr, "Unsupported sample geometry"},
        {notSphere, chipOf({1.0}), "Unsupported instrument type"},
        {sphereMeasurement(pair), chipOf({1.0, 2.0}), "Unsupported instrument type"},
        {sphereMeasurement({L"R", L"T", L"R"}), chipOf({1.0}), "Unsupported instrument type"},
        // Radii and apertures that are no lengths, and an opening as wide as the sphere.
        {sphereMeasurement(pair, 8.0, 75.0, 75.0), chipOf({1.0}), "Unsupported instrument type"},
        {sphereMeasurement(pair, 8.0, nan, 10.0), chipOf({1.0}), "Unsupported instrument type"},
        {sphereMeasurement(pair, 8.0, 75.0, 0.0), chipOf({1.0}), "Unsupported instrument type"},
        {sphereMeasurement(pair, 0.0), chipOf({1.0}), "Unsupported instrument type"},
        {sphereMeasurement(pair, nan), chipOf({1.0}), "Unsupported instrument type"},
    };
    for (const Case& c : cases) {
        SourceRun run(c.measurement);
        // A value set beforehand shows that a refused run leaves the material as it was.
        run.material.phaseG = 0.25;
        expectRuntimeError([&] { run.run(c.chip); }, c.message);
        EXPECT_EQ(run.material.phaseG, 0.25);
    }

    // No pieces and no samples pass the count; the aperture lookup then fails.
    SourceRun empty(sphereMeasurement({}));
    // Zero samples equal two times zero pieces, so the count check passes. std::out_of_range
    // derives from std::logic_error and not from std::runtime_error, so the error is caught by
    // hand here.
    try {
        empty.run(chipOf({}));
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "sample index is out of range");
    }

    // The geometry is refused before anything is logged.
    SourceRun logged(sphereMeasurement(pair));
    EXPECT_THROW(logged.run(nullptr, &logged.listener), std::runtime_error);
    EXPECT_TRUE(logged.listener.lines.empty());
}

TEST(MeasurementInputSourceTest, QueriesAndInstrumentInfo) {
    SourceRun run(sphereMeasurement({L"R", L"T"}));
    auto second = measurementOf({}, L"a/b \u00e9");
    run.source.setMeasurements({run.source.measurements.front(), second});
    // Passing the source its own list must not empty it, even though argument and target are the
    // same vector; the count below stays at 2.
    run.source.setMeasurements(run.source.measurements);
    EXPECT_EQ(run.source.getCount(), 2u);
    // A slash and a non-ASCII letter make sure that the node name is the escaped form and not the
    // plain measurement name.
    EXPECT_EQ(run.source.getNodeName(1), axf::escapeNodeName(L"a/b \u00e9"));
    // The text starts out filled because the query must overwrite it with an empty string, not
    // leave it alone.
    std::string text = "kept?";
    run.source.getAuxiliaryText(0, "x", text);
    EXPECT_EQ(text, "");

    run.source.printInfo(&run.listener);
    // One block of three lines is expected although the source holds two measurements.
    EXPECT_EQ(run.listener.lines,
              (std::vector<std::wstring>{L"Instrument:   Globe\n", L"Manufacturer: Vimsey\n", L"Serial no.:   7\n"}));
    RecordingListener none;
    // A source without measurements prints nothing and does not fail.
    MeasurementInputSource(ApertureOptions(), InputOptions()).printInfo(&none);
    EXPECT_TRUE(none.lines.empty());
}

TEST(MeasurementInputSourceTest, DebugOutputReachesTheProcessing) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("input-source-" + std::to_string(::getpid()));
    // Files left by an earlier process with the same id could make the check below pass without
    // any output from this run.
    std::filesystem::remove_all(folder);
    SourceRun run(sphereMeasurement({L"R", L"T"}));
    // The output has to be set before the run that is meant to write it. The folder does not exist
    // at this point, so the run also has to create it.
    run.source.setDebugOutput(folder.wstring(), 2);
    run.run(chipOf({1.0}));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "wavelengths.txt"));
    // A failed EXPECT does not end the test, so the folder is removed in that case too.
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace KORVELT::translucency
