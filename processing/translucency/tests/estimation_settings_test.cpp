// The settings of an estimation: settings-file text through the options into the records, the
// help texts and defaults shown, and the metric, initializer and optimizer steps made from them.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include "processing/translucency/all_parameter_refiner.h"
#include "processing/translucency/error_metric.h"
#include "processing/translucency/estimation_settings.h"
#include "processing/translucency/parameter_initializer.h"
#include "processing/translucency/parameter_optimizer.h"
#include "processing/translucency/parameter_transformation.h"
#include "processing/translucency/per_channel_fine_adjust.h"
#include "processing/translucency/per_channel_parameter_refiner.h"

namespace KORVELT::translucency {
namespace {

namespace po = boost::program_options;

// The map is local, so a value outlives this call only through what notify writes into the bound
// variables. A name the description does not know, or text that does not convert, throws out of
// parse or store, before notify has written anything.
void parseInto(po::options_description& description, const std::string& text) {
    std::istringstream in(text);
    po::variables_map values;
    po::store(po::parse_config_file(in, description), values);
    po::notify(values);
}

// Parsed, stored and notified as the importer does it, then createMetric.
void configure(EstimationSettings& settings, const std::string& text) {
    // The description writes into the fields of `settings`, so it is parsed while that object
    // lives. createMetric comes last because it works from the parsed values; an unsupported name
    // therefore surfaces as an exception from configure.
    po::options_description description = settings.addOptions();
    parseInto(description, text);
    settings.createMetric();
}

// "P<iterations>x<factor>" per per-channel refiner, "G<iterations>" for the global one, "F".
std::vector<std::string> stepsOf(const ParameterOptimizer& optimizer) {
    // The factor is cut to an integer, so 2.5 would read as 2. The suffix is appended as well: an
    // expected "P5x8" also says that the step carries an empty suffix. A step of an unlisted type
    // gives "?" and fails the comparison instead of vanishing from it.
    std::vector<std::string> out;
    for (const auto& step : optimizer.steps) {
        if (const auto* p = dynamic_cast<const PerChannelParameterRefiner*>(step.get()))
            out.push_back("P" + std::to_string(p->maxIterations) + "x" + std::to_string(int(p->downsampleFactor)) +
                          p->nameSuffix);
        else if (const auto* g = dynamic_cast<const AllParameterRefiner*>(step.get()))
            out.push_back("G" + std::to_string(g->maxIterations));
        else if (dynamic_cast<const PerChannelFineAdjust*>(step.get()))
            out.push_back("F");
        else
            out.push_back("?");
    }
    return out;
}

// Each case compares the complete list, so a surplus step, a missing one and a changed order all
// fail. The order is downsampled per-channel steps, full resolution, global, fine adjustment.
TEST(EstimationSettingsTest, SettingsTextGivesTheSteps) {
    struct Case {
        const char* text;
        std::vector<std::string> steps;
    };
    // Factors run from coarse to fine whatever their order in the text, and a given factor of 1
    // adds no second full-resolution step. Counts pair with factors, 5 with 8 and 7 with 4; a
    // single 5 serves both. The closing x1 step takes refine.per-chan-iters, so 0 there drops it
    // but keeps the x3 step. Either of the two step limits alone brings in the fine adjustment.
    const Case cases[] = {
        {"", {"P100x1"}},
        {"refine.downsample=2\nrefine.downsample=1\nrefine.downsample=4\n", {"P100x4", "P100x2", "P100x1"}},
        {"refine.downsample=1\nrefine.downsample=4\nrefine.downsample=2\n", {"P100x4", "P100x2", "P100x1"}},
        {"refine.downsample=4\nrefine.downsample=8\nrefine.downsampled-iters=5\n", {"P5x8", "P5x4", "P100x1"}},
        {"refine.downsample=8\nrefine.downsample=4\nrefine.downsampled-iters=5\nrefine.downsampled-iters=7\n",
         {"P5x8", "P7x4", "P100x1"}},
        {"refine.per-chan-iters=0\n", {}},
        {"refine.per-chan-iters=0\nrefine.downsample=3\nrefine.downsampled-iters=4\n", {"P4x3"}},
        {"refine.global-iters=6\n", {"P100x1", "G6"}},
        {"fine-adjust.max-rel-step=0.1\n", {"P100x1", "F"}},
        {"fine-adjust.max-abs-step=0.01\nrefine.global-iters=2\n", {"P100x1", "G2", "F"}},
    };
    for (const Case& c : cases) {
        // A new record for each case, so no factor or count of an earlier text carries over.
        EstimationSettings settings;
        configure(settings, c.text);
        EXPECT_EQ(stepsOf(*settings.createOptimizer()), c.steps) << c.text;
    }
}

// Without a settings file the per-channel simplex runs up to 100 iterations and stops at the
// DeltaL metric's 0.001.
TEST(EstimationSettingsTest, DefaultsLetTheRefinementConverge) {
    EstimationSettings settings;
    configure(settings, "");
    const auto optimizer = settings.createOptimizer();
    ASSERT_EQ(optimizer->steps.size(), 1u);
    // The cast to a reference throws std::bad_cast if the step is of another type, which ends the
    // test instead of reading through a null pointer. The size is asserted first because indexing
    // an empty vector is undefined.
    const auto& perChannel = dynamic_cast<const PerChannelParameterRefiner&>(*optimizer->steps[0]);
    EXPECT_EQ(perChannel.maxIterations, 100);
    EXPECT_EQ(perChannel.stopError, 0.001);
    EXPECT_EQ(perChannel.retryCount, 10u);
    EXPECT_EQ(perChannel.retryParameterChange, 0.01);
}

// One option feeds both engines. Unset, the bound is 10000000, far beyond the minRRDepth of 10; a
// given 30 or 100 arrives unchanged and leaves minRRDepth as it was.
TEST(EstimationSettingsTest, DepthBoundDefaultsBeyondTheRouletteAndKeepsAGivenValue) {
    const struct {
        const char* text;
        int depth;
    } cases[] = {{"", 10000000}, {"monte-carlo.max-ray-depth=30\n", 30}, {"monte-carlo.max-ray-depth=100\n", 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EstimationSettings settings;
        configure(settings, c.text);
        EXPECT_EQ(settings.refineEngine.maxRayDepth, c.depth);
        EXPECT_EQ(settings.previewEngine.maxRayDepth, c.depth);
        EXPECT_EQ(settings.refineEngine.minRRDepth, 10);
    }
}

// The text gives most options a value unlike its neighbours', so that a value landing in the wrong
// field shows. The expectations on options the text leaves out check that defaults come through
// beside them.
TEST(EstimationSettingsTest, StepsCarryTheRecordsValues) {
    EstimationSettings settings;
    configure(settings,
              "refine.per-chan-iters=3\nrefine.global-iters=4\nfine-adjust.max-abs-step=0.02\n"
              "fine-adjust.precision=0.001\nfine-adjust.shrink-factor=0.5\n"
              "fine-adjust.no-scatter-max-error-increase=0.25\nrefine.function-tol=0.01\n"
              "refine.self-similar-thresh=0.3\nrefine.retry-count=4\nrefine.retry-param-change=0.2\n"
              "refine.log-every-iter=5\nrefine.metric-accum=max\nrefine.parameter-trafo=Albedo\n"
              "preview.image-width=64\nrefine.num-samples=7\nmonte-carlo.min-path-prob=0.125\n"
              "monte-carlo.min-vertex-prob=0.5\npreview.min-path-prob=0.25\n");
    // All three kinds of step are switched on, which fixes the indices used below: 0 is
    // per-channel, 1 global, 2 the fine adjustment.
    const auto optimizer = settings.createOptimizer();
    ASSERT_EQ(optimizer->steps.size(), 3u);
    EXPECT_EQ(optimizer->debugImageWidth, 64);
    // The refinement's vertex limit is the path limit; the vertex option reaches the preview only.
    EXPECT_EQ(optimizer->errorSimulatorSettings.numSamples, 7);
    // The text sets the vertex option to 0.5, yet 0.125, the path option's value, is expected
    // here. The 0.5 turns up in the image simulator's settings below, next to the preview's own
    // path limit of 0.25.
    EXPECT_EQ(optimizer->errorSimulatorSettings.minVertexProb, 0.125);
    EXPECT_EQ(optimizer->errorSimulatorSettings.minPathProb, 0.125);
    EXPECT_EQ(optimizer->errorSimulatorSettings.maxRayDepth, 10000000);
    EXPECT_EQ(optimizer->imageSimulatorSettings.minVertexProb, 0.5);
    EXPECT_EQ(optimizer->imageSimulatorSettings.minPathProb, 0.25);
    // refine.num-samples=7 stops at the error simulator; the preview keeps its default count.
    EXPECT_EQ(optimizer->imageSimulatorSettings.numSamples, 2048);

    const auto& perChannel = dynamic_cast<const PerChannelParameterRefiner&>(*optimizer->steps[0]);
    EXPECT_EQ(perChannel.functionTolerance, 0.01);
    // No option in the text sets this flag: it is on for the per-channel refiner and off for the
    // global one, so the two read their simplex step differently.
    EXPECT_TRUE(perChannel.relativeSimplexStep);
    EXPECT_EQ(perChannel.selfSimilarityThreshold, 0.3);
    EXPECT_EQ(perChannel.retryCount, 4u);
    EXPECT_EQ(perChannel.retryParameterChange, 0.2);
    EXPECT_EQ(perChannel.logInterval, 5);
    // "max" is mode 1. The same number is expected in the global refiner, as both take it from the
    // one setting.
    EXPECT_EQ(perChannel.accumulationMode, 1);
    EXPECT_NE(dynamic_cast<const AlbedoParameterTransformation*>(perChannel.transformation.get()), nullptr);
    const auto& global = dynamic_cast<const AllParameterRefiner&>(*optimizer->steps[1]);
    // Not in the text, so this is the default; the 0.01 of refine.function-tol must not end up
    // here.
    EXPECT_EQ(global.gradientStep, 0.005);
    EXPECT_FALSE(global.relativeSimplexStep);
    EXPECT_EQ(global.logInterval, 5);
    EXPECT_EQ(global.accumulationMode, 1);
    const auto& fine = dynamic_cast<const PerChannelFineAdjust&>(*optimizer->steps[2]);
    EXPECT_EQ(fine.maxAbsStep, 0.02);
    // Only the absolute limit was given. The relative one stays 0, and the step is created all the
    // same.
    EXPECT_EQ(fine.maxRelStep, 0.0);
    EXPECT_EQ(fine.precision, 0.001);
    EXPECT_EQ(fine.shrinkFactor, 0.5);
    EXPECT_EQ(fine.noScatterMaxErrorIncrease, 0.25);
    // Comparing shared pointers compares addresses: both steps must hold the very same
    // transformation object, not just two of one type.
    EXPECT_EQ(fine.transformation, perChannel.transformation);
}

// Each block starts from a new record, so the thresholds of one metric cannot reach the next.
TEST(EstimationSettingsTest, MetricsAndAccumulation) {
    {
        EstimationSettings settings;
        // The name is accepted in mixed case although the default is spelled "deltal"; "BALANCED"
        // below does the same for the accumulation.
        configure(settings, "refine.metric=DeltaL\nrefine.deltal-stop-thresh=0.2\nrefine.deltal-retry-thresh=3\n");
        ASSERT_NE(dynamic_cast<const DeltaLMetric*>(settings.metric.get()), nullptr);
        EXPECT_EQ(settings.metric->getStopThreshold(), 0.2);
        EXPECT_EQ(settings.metric->getRetryThreshold(), 3.0);
    }
    {
        // Without the option the retry threshold is twice the stop threshold.
        EstimationSettings settings;
        configure(settings, "");
        EXPECT_EQ(settings.metric->getStopThreshold(), 0.001);
        EXPECT_EQ(settings.metric->getRetryThreshold(), 0.002);
        EXPECT_EQ(settings.accumulationMode, 0);
    }
    {
        EstimationSettings settings;
        // The DeltaL threshold is given on purpose: the relative metric must ignore the 0.2 and
        // report its own 0.5 and 30.
        configure(settings, "refine.metric=rel\nrefine.deltal-stop-thresh=0.2\nrefine.metric-accum=BALANCED\n");
        EXPECT_EQ(settings.metric->getStopThreshold(), 0.5);
        EXPECT_EQ(settings.metric->getRetryThreshold(), 30.0);
        EXPECT_EQ(settings.accumulationMode, 2);
    }

    struct Failure {
        const char* text;
        const char* message;
    };
    const Failure failures[] = {
        {"refine.metric-accum=median\n", "Unsupported error accumulate type: median"},
        {"refine.metric=l2\n", "Unsupported metric: l2"},
        {"refine.parameter-trafo=log\n", "Unsupported parameter transformation: log"},
        // A NaN would leave the sort without an ordering.
        {"refine.downsample=2\nrefine.downsample=nan\n", "Invalid downsample factor"},
    };
    // ADD_FAILURE is reached only if nothing was thrown. Boost's option errors derive from
    // std::logic_error, so a text that failed in the parser would escape this handler and fail the
    // test rather than pass for the expected message.
    for (const Failure& f : failures) {
        EstimationSettings settings;
        try {
            configure(settings, f.text);
            ADD_FAILURE() << f.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), f.message);
        }
    }

    // The accumulation is judged after the engines were filled.
    EstimationSettings settings;
    // The exception does not roll anything back: the 9 samples have already reached the engine and
    // a metric is in place when the accumulation's name is rejected.
    EXPECT_THROW(configure(settings, "refine.metric-accum=median\nrefine.num-samples=9\n"), std::runtime_error);
    EXPECT_EQ(settings.refineEngine.numSamples, 9);
    EXPECT_NE(settings.metric, nullptr);

    EstimationSettings bad;
    po::options_description description = bad.addOptions();
    // The conversion to a number fails inside store, so the error is Boost's own type and not the
    // runtime_error of the checks above.
    EXPECT_THROW(parseInto(description, "refine.num-samples=many\n"), po::invalid_option_value);
}

// The refiner's count is compared as an unsigned number. A -1 carried over as it stands would wrap
// to an enormous number of retries, so negative values have to end at 0.
TEST(EstimationSettingsTest, NegativeRetryCountRetriesNever) {
    EstimationSettings settings;
    configure(settings, "refine.retry-count=-1\n");
    EXPECT_EQ(settings.createPerChannelRefiner(3, 2.0, "_x")->retryCount, 0u);
    EXPECT_EQ(settings.createPerChannelRefiner(3, 2.0, "_x")->nameSuffix, "_x");
}

// Five distinct numbers go to five fields, so a swapped pair shows. The accumulation and the
// metric are the refinement's: refine.metric-accum=max arrives as 1, and the initializer holds the
// same metric object as the settings.
TEST(EstimationSettingsTest, InitializerGetsTheKubelkaMunkSettings) {
    EstimationSettings settings;
    configure(settings,
              "init.km-depth-slabs=7\ninit.km-tries-refl=8\ninit.km-tries-transm=9\ninit.km-try-min-coeff=0.5\n"
              "init.km-try-max-coeff=3\nrefine.metric-accum=max\n");
    const auto initializer = settings.createInitializer();
    const auto& km = dynamic_cast<const ParameterInitializerKubelkaMunk&>(*initializer);
    EXPECT_EQ(km.slabCount, 7);
    EXPECT_EQ(km.triesReflectance, 8);
    EXPECT_EQ(km.triesTransmittance, 9);
    EXPECT_EQ(km.minCoefficient, 0.5);
    EXPECT_EQ(km.maxCoefficient, 3.0);
    EXPECT_EQ(km.accumulationType, 1);
    EXPECT_EQ(km.ParameterInitializer::metric, settings.metric);

    // An unknown initializer is noticed only when it is created, after the settings were parsed
    // without complaint.
    settings.initializerName = "none";
    EXPECT_THROW(settings.createInitializer(), std::runtime_error);
}

TEST(EstimationSettingsTest, HelpShowsTextsAndCurrentDefaults) {
    EstimationSettings settings;
    // Set before addOptions, because the defaults shown are read from the record at that moment;
    // the 42 reappears in the help below.
    settings.maxRayDepth = 42;
    const po::options_description description = settings.addOptions();
    std::ostringstream help;
    help << description;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(help.str().rfind("Settings file options:\n", 0), 0u);
    ASSERT_EQ(description.options().size(), 40u);
    EXPECT_EQ(description.options().front()->long_name(), "init.km-depth-slabs");
    EXPECT_EQ(description.options().back()->long_name(), "monte-carlo.min-path-prob");

    struct Shown {
        const char* option;
        const char* parameter;
    };
    // Defaults are printed with 17 significant digits. 0.005 and 1e-7 then show their binary
    // rounding, while 0.001 and 0.002 still come out short. The two repeatable options show a bare
    // "arg", as they have no default.
    const Shown shown[] = {
        {"refine.gradient-step", "arg (=0.0050000000000000001)"},
        {"refine.deltal-retry-thresh", "arg (=0.002)"},
        {"refine.deltal-stop-thresh", "arg (=0.001)"},
        {"refine.per-chan-iters", "arg (=100)"},
        {"refine.metric", "arg (=deltal)"},
        {"monte-carlo.max-ray-depth", "arg (=42)"},
        {"preview.min-path-prob", "arg (=9.9999999999999995e-08)"},
        {"refine.downsample", "arg"},
        {"refine.downsampled-iters", "arg"},
    };
    // The false asks for the exact name, so an abbreviation would not be found.
    for (const Shown& s : shown)
        EXPECT_EQ(description.find(s.option, false).format_parameter(), s.parameter) << s.option;
    EXPECT_EQ(description.find("refine.gradient-step", false).description(),
              description.find("refine.function-tol", false).description());
    EXPECT_TRUE(description.find("refine.downsample", false).semantic()->is_composing());
    EXPECT_TRUE(description.find("refine.downsampled-iters", false).semantic()->is_composing());
}

// The two groups write into separate records but are parsed as one description, as one settings
// file holds both. The aperture is changed beforehand to show that its default, too, comes from
// the record.
TEST(EstimationSettingsTest, InputAndApertureOptionsReadUtf8) {
    InputOptions input;
    ApertureOptions aperture;
    aperture.aperture = 4.5;
    po::options_description all("Settings file options");
    all.add(addInputOptions(input)).add(addApertureOptions(aperture));
    EXPECT_EQ(all.find("ior", false).format_parameter(), "arg (=1.48)");
    EXPECT_EQ(all.find("aperture", false).format_parameter(), "arg (=4.5)");
    EXPECT_EQ(all.find("in", false).format_parameter(), "arg");
    EXPECT_EQ(all.find("index", false).format_parameter(), "arg");

    // The literal is split after \xa9 because a hex escape takes every hex digit that follows, and
    // the "c" of "chantillon" is one. The bytes are UTF-8: two for the e with acute, three for the
    // euro sign, each expected back as a single wide character.
    parseInto(all,
              "in=/data/\xc3\xa9" "chantillon.cxf\nout=out.axf\nchip=chip\xe2\x82\xac.xml\nindex=2\n"
              "auto-thickness=.*_([0-9.]+)\xc2\xb5m\naperture=8\n");
    EXPECT_EQ(input.in, L"/data/\u00e9chantillon.cxf");
    EXPECT_EQ(input.out, L"out.axf");
    EXPECT_EQ(input.chip, L"chip\u20ac.xml");
    EXPECT_EQ(input.index, 2);
    // Absent from the text, so the default must survive the parse.
    EXPECT_EQ(input.ior, 1.48);
    EXPECT_EQ(aperture.autoThickness, L".*_([0-9.]+)\u00b5m");
    EXPECT_EQ(aperture.aperture, 8.0);
}

}  // namespace
}  // namespace KORVELT::translucency
