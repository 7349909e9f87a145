/*
 * Runs BrdfFittingStep on grids of a few pixels and compares the resulting maps, progress reports,
 * messages and debug files with values worked out by hand. StepFixture supplies the input and the
 * maps, attach gives each context a SumFitter and hands the step its provider, and execInternal
 * then takes items from the provider, fits them and writes the results back to f.fd. Since attach
 * replaces the list of stubs, a test sets failAtColumn or waitFor after it and before
 * execInternal. The maps in f.fd carry over from one execution to the next, so tests take f.copy()
 * first as their baseline.
 */
#include "processing/svbrdffitting/brdf_fitting_step.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/brdf_fitter.h"
#include "processing/svbrdffitting/brdf_fitting_thread.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/svbrdffitting/tests/brdf_fitting_step_fixture.h"
#include "processing/svbrdffitting/tests/grid_input.h"
#include "processing/svbrdffitting/tests/progress_recorder.h"
#include "processing/svbrdffitting/tests/svbrdffitting_test_support.h"
#include "processing/utils/freeimage_texture.h"

namespace brdf_fitting_step_test {

using namespace KORVELT::fitting::svbrdffitting;
using test::errorOf;
using test::GridInput;
using test::SumFitter;

using Step = BrdfFittingStep<float>;

// A provider of hand-made items: pixels and whether the item has samples or fails; records
// whether the step handed it a listener.
class ListProvider : public SampleIndexProvider<float> {
public:
    // The defaults describe an ordinary item, so a test writes out only the pixels. With samples
    // false the item yields an empty list, with fail true the request for its samples throws.
    struct Item {
        std::vector<SpatialIndex> pixels;
        bool samples = true;
        bool fail = false;
    };
    std::vector<Item> items;
    std::uint64_t counter = 0;
    // Counts calls of initialize, so a test can tell whether the step set the provider up itself.
    int initialized = 0;
    mutable std::mutex mutex;
    mutable std::vector<bool> listenerGiven;

    // Puts the provider back to its first item; initialize goes through here too, so setting up
    // again also starts the items over.
    void reset() override { counter = 0; }
    void initialize(const SvbrdfInputData<float>&) override {
        ++initialized;
        reset();
    }
    bool nextWorkItem(std::uint64_t& item) override { return takeNextWorkItem(counter, items.size(), item); }
    void getSampleIndices(std::uint64_t item, const SvbrdfInputData<float>& input, const FittingData&,
                          std::vector<SampleIndex>& out, const SamplingOptions& options, int, SampleSetInfo*,
                          ov::ProgressListener* listener) const override {
        {
            // The threads of the step ask for samples at the same time, and appending to a shared
            // vector needs a lock. The method is const, hence the mutable members.
            const std::lock_guard<std::mutex> lock(mutex);
            listenerGiven.push_back(listener != nullptr);
        }
        if (items[item].fail) throw std::runtime_error("provider failure");
        // Emptied before the early return, so an item without samples gives an empty list even if
        // the caller's vector still holds those of an earlier item.
        out.clear();
        if (!items[item].samples) return;
        std::vector<SampleIndex> pixel;
        // Gathers the samples pixel by pixel in the order of the item's list. The pixel weights
        // have no influence on which samples are taken.
        for (const SpatialIndex& p : items[item].pixels) {
            input.collectPixelSampleIndices(p.x, p.y, pixel, false, options.colorType, options.lightType);
            out.insert(out.end(), pixel.begin(), pixel.end());
        }
    }
    void getSpatialIndices(std::uint64_t item, std::vector<SpatialIndex>& out) override { out = items[item].pixels; }
    std::uint64_t getNumWorkItems() const override { return items.size(); }
};

// A step whose contexts can be replaced, and whose contexts' maps can be looked at.
class OpenStep : public Step {
public:
    using Step::Step;
    using Step::execInternal;
    using Step::threads;
};

// A context that fails before it takes any item, once `team` contexts have begun (at most 10 s
// later), so that every thread of the team fails.
class FailingContext : public BrdfFittingThread<float> {
public:
    // Chooses what is thrown: a std::runtime_error with a text, or a plain int that a handler for
    // std::exception does not catch.
    bool standard = true;
    std::atomic<int>* begun = nullptr;
    int team = 0;
    void initialize(const SvbrdfInputData<float>*, FittingData*) override {
        // Counted before the wait, so a context's own arrival is part of the team it waits for.
        ++*begun;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (begun->load() < team && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        if (standard) throw std::runtime_error("no maps");
        throw 42;
    }
};

// One item per listed column of row 0.
boost::shared_ptr<ListProvider> pixelItems(std::initializer_list<std::uint64_t> columns) {
    auto provider = boost::make_shared<ListProvider>();
    // The braces fill only the pixel list: one pixel (x, 0) of weight 1. Item k therefore belongs
    // to the k-th listed column, which need not be column k.
    for (const std::uint64_t x : columns) provider->items.push_back({{{x, 0, 1.0f}}});
    return provider;
}

// Snapshot of every map's values.
std::vector<std::vector<float>> valuesOf(const FittingData& fd) {
    // A map that is absent adds an empty vector instead of being left out, so index m means the
    // same map in two snapshots.
    std::vector<std::vector<float>> out;
    for (const TexturePtr& t : fd.getParameterMapList(FittingData::allFields))
        out.push_back(t ? std::vector<float>(t->data(), t->data() + t->getValueCount()) : std::vector<float>());
    return out;
}

// Three items on two contexts cover columns 1 to 3 of five. It checks both sides of the exchange:
// fitted pixels get the stub's values, and the rest keep theirs in each map.
TEST(BrdfFittingStep, FittedPixelsAreExchangedAndUncoveredOnesKeepEveryMap) {
    test::StepFixture f(5, 1);
    // Pixel 3's item has no samples; pixels 0 and 4 belong to no item.
    auto provider = pixelItems({1, 2});
    provider->items.push_back({{{3, 0, 1.0f}}, false});
    // The arguments are the number of contexts, the prefix of the debug output, where empty means
    // none, and the title used in the progress text.
    OpenStep step(2, "", L"");
    f.attach(step, provider);
    const FittingData before = f.copy();
    const TexturePtr diffuseObject = f.fd.diffuse;

    test::ProgressRecorder progress;
    step.execInternal(f.input, f.fd, &progress);

    // Compares pointers, not values: code that holds on to the diffuse map must see the fitted
    // values without fetching the map again.
    EXPECT_EQ(f.fd.diffuse, diffuseObject);  // the same map object, new values
    for (const std::uint64_t x : {1u, 2u}) {
        SCOPED_TRACE(x);
        // Column 1 holds 0.06, 0.16 and 0.26, so the sum is 0.48. The stub adds it once to diffuse
        // channel 0 and returns it as the error.
        const float sum = f.sampleSum(x);
        EXPECT_FLOAT_EQ(f.fd.diffuse->at(x, 0, 0, 0), before.diffuse->at(x, 0, 0, 0) + sum);
        EXPECT_FLOAT_EQ(f.fd.error->at(x, 0, 0, 0), sum);
        EXPECT_FLOAT_EQ(f.fd.lobe->at(x, 0, 0, 1), 0.75f);
    }
    const auto kept = valuesOf(f.fd), old = valuesOf(before);
    for (const std::uint64_t x : {0u, 3u, 4u})
        for (std::size_t m = 0; m < kept.size(); ++m) {
            // Five pixels per map, so the size divided by 5 is the channel count. An absent map
            // gives 0 channels and is passed over.
            const std::size_t channels = kept[m].size() / 5;
            for (std::size_t c = 0; c < channels; ++c)
                EXPECT_EQ(kept[m][x * channels + c], old[m][x * channels + c]) << "map " << m << " pixel " << x;
        }
    // Two items with samples out of three: item 3 reports no progress.
    EXPECT_EQ(progress.values, (std::vector<double>{1.0 / 3.0, 2.0 / 3.0}));
    // After the step the contexts must have let go of their working maps, otherwise that memory
    // would stay in use between executions.
    for (const auto& context : step.threads) EXPECT_FALSE(context->getMaps().normal);
}

// The stub adds to the diffuse colour it is handed, so the second run has to start from the result
// of the first. At pixel (0, 0) the sum is 0.45 and channel 2 gains 3 x 0.45 per run, 2.7 in
// total. The doubled gain also shows that the provider hands out its items again.
TEST(BrdfFittingStep, TwoExecutionsChainThroughTheMaps) {
    test::StepFixture f(3, 2);
    OpenStep step(3, "", L"");
    f.attach(step, boost::make_shared<PerPixelSampleIndexProvider<float>>(3, 2, 0));
    const FittingData before = f.copy();
    step.execInternal(f.input, f.fd, nullptr);
    step.execInternal(f.input, f.fd, nullptr);
    for (std::uint64_t y = 0; y < 2; ++y)
        for (std::uint64_t x = 0; x < 3; ++x)
            EXPECT_FLOAT_EQ(f.fd.diffuse->at(x, y, 0, 2),
                            before.diffuse->at(x, y, 0, 2) + 2.0f * f.sampleSum(x, y) * 3.0f)
                << x << "," << y;
    // Still 1 after two runs: the statistics describe the latest execution and are not added up.
    EXPECT_EQ(step.getStatistics().executions, 1u);
}

TEST(BrdfFittingStep, ProgressTextsAndProviderInitialisation) {
    struct Row {
        const char* name;
        std::int32_t strategy;
        std::uint64_t items;
        std::size_t stepReports;  // how often the step itself reports
        bool providerListener;
    };
    // With 40 items each one is reported. With 2500 items there are 1250 reports, one for two
    // items, which keeps the number of listener calls bounded for large inputs.
    const Row rows[] = {
        {"per item", PIXELS_REGULAR, 40, 40, false},
        {"at most about a thousand times", PIXELS_REGULAR, 2500, 1250, false},
        {"highlight strategies report through the provider", SAMPLES_MIXED, 40, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::StepFixture f(row.items, 1);
        auto provider = boost::make_shared<ListProvider>();
        for (std::uint64_t x = 0; x < row.items; ++x) provider->items.push_back({{{x, 0, 1.0f}}});
        OpenStep step(4, "", L"Per-pixel fitting");
        f.attach(step, provider, row.strategy);
        // A one-time request: the step initializes the provider, prints the line checked below and
        // clears the flag, so a further execution would not initialize again.
        step.initializeProvider = true;
        // The iteration is read from the maps and appended to the step's title in the progress
        // text.
        f.fd.iteration = 2;

        test::ProgressRecorder progress;
        testing::internal::CaptureStdout();
        step.execInternal(f.input, f.fd, &progress);
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_EQ(out, "  Initializing sample provider from within BrdfFittingStep Per-pixel fitting\n");
        EXPECT_EQ(provider->initialized, 1);
        EXPECT_FALSE(step.initializeProvider);
        EXPECT_EQ(progress.texts, (std::vector<std::wstring>{L"Per-pixel fitting -- iteration 2"}));
        if (row.stepReports > 0) {
            EXPECT_EQ(progress.values.size(), row.stepReports);
            // Four threads finish items in varying order, yet the last value to arrive must be the
            // complete 1.0, or a progress bar would stop short.
            EXPECT_DOUBLE_EQ(progress.values.back(), 1.0);
        } else {
            // ListProvider ignores the listener it is given, so an empty list here means that the
            // step itself stayed silent.
            EXPECT_TRUE(progress.values.empty());
        }
        for (const bool given : provider->listenerGiven) EXPECT_EQ(given, row.providerListener);
    }
}

// One context takes the items in order, so pixel 3 is fitted by the same thread after pixel 2 has
// failed. A throwing fit costs its own item, one printed line and an infinite error, not the rest
// of the step.
TEST(BrdfFittingStep, FailedFitsAreReportedAndTheOthersGoOn) {
    test::StepFixture f(4, 1);
    OpenStep step(1, "", L"");
    f.attach(step, pixelItems({0, 1, 2, 3}));
    for (auto& fitter : f.fitters) fitter->failAtColumn = 2;
    testing::internal::CaptureStdout();
    step.execInternal(f.input, f.fd, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "failed to fit BRDF to sample 2: stub failure\n");
    EXPECT_EQ(f.fd.error->at(2, 0, 0, 0), std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(f.fd.error->at(3, 0, 0, 0), f.sampleSum(3));
}

// A pixel whose fit failed keeps its failure through the steps after: error +infinity, also where
// the failing step writes no error, and the maps the failure left; a later item that holds it
// fits its other pixels on their own samples.
TEST(BrdfFittingStep, APixelWhoseFitFailedStaysFailedInTheStepsAfter) {
    // With the second mask the step writes nothing but the normal, so the infinite error at pixel
    // 2 has to get into the map by another way than the mask.
    for (const std::uint32_t mask : {0xC7FFu, static_cast<std::uint32_t>(FittingData::Normal)}) {
        SCOPED_TRACE(mask);
        test::StepFixture f(4, 1);
        OpenStep failing(1, "", L"");
        failing.setOutputMask(mask);
        f.attach(failing, pixelItems({0, 1, 2, 3}));
        for (auto& fitter : f.fitters) fitter->failAtColumn = 2;
        testing::internal::CaptureStdout();
        failing.execInternal(f.input, f.fd, nullptr);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(f.fd.error->at(2, 0, 0, 0), std::numeric_limits<float>::infinity());
        EXPECT_TRUE(f.fd.failed.contains(2, 0));
        EXPECT_EQ(f.fd.failed.size(), 1u);
        // Taken after the failure, since the maps as the failed fit left them are what the later
        // step must preserve.
        const FittingData failed = f.copy();

        OpenStep later(1, "", L"");
        auto cluster = boost::make_shared<ListProvider>();
        cluster->items.push_back({{{1, 0, 1.0f}, {2, 0, 1.0f}, {3, 0, 1.0f}}});
        // This puts new stubs in place with failAtColumn back at -1, so none of them throws.
        // Whatever keeps pixel 2 failed now must come from f.fd, not from a fitter or the earlier
        // step.
        f.attach(later, cluster);
        testing::internal::CaptureStdout();
        later.execInternal(f.input, f.fd, nullptr);
        // No message means that the cluster's fit went through although one of its pixels had
        // failed before.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        const auto now = valuesOf(f.fd), then = valuesOf(failed);
        for (std::size_t m = 0; m < now.size(); ++m) {
            const std::size_t channels = now[m].size() / 4;
            for (std::size_t c = 0; c < channels; ++c)
                EXPECT_EQ(now[m][2 * channels + c], then[m][2 * channels + c]) << "map " << m;
        }
        // Both pixels share the error of the one fit: 0.48 + 0.54 = 1.02. Had the samples of pixel
        // 2 been used as well, it would be 1.53.
        for (const std::uint64_t x : {1u, 3u})
            EXPECT_FLOAT_EQ(f.fd.error->at(x, 0, 0, 0), f.sampleSum(1) + f.sampleSum(3)) << x;
    }
}

TEST(BrdfFittingStep, FailuresOutsideTheFitsStopTheStep) {
    {
        SCOPED_TRACE("a provider error stops its thread and surfaces after the exchange");
        test::StepFixture f(3, 1);
        auto provider = pixelItems({0, 1, 2});
        // On the single thread item 0 is already fitted when item 1 throws, and item 2 is not
        // reached.
        provider->items[1].fail = true;
        OpenStep step(1, "", L"");
        f.attach(step, provider);
        EXPECT_EQ(errorOf([&] { step.execInternal(f.input, f.fd, nullptr); }),
                  "Exceptions occurred during parallel execution: \nprovider failure");
        // The finished work is kept: pixel 0 has its error of 0.45 although execInternal ended
        // with an exception.
        EXPECT_FLOAT_EQ(f.fd.error->at(0, 0, 0, 0), f.sampleSum(0));
        // The working maps are released on the error path as well.
        EXPECT_FALSE(step.threads[0]->getMaps().normal);
    }
    // The message slots follow the team, not the run-time's default thread count: a team of 8
    // under a default of 2 writes slot 7.
    const int defaultThreads = omp_get_max_threads();
    // The default is global to the process, so the old value is saved above and put back after the
    // loop, or later tests would run under 2 threads.
    omp_set_num_threads(2);
    for (const bool standard : {true, false}) {
        SCOPED_TRACE(standard);
        test::StepFixture f(8, 1);
        OpenStep step(8, "", L"");
        f.attach(step, pixelItems({0, 1, 2, 3, 4, 5, 6, 7}));
        // The contexts hold a bare pointer to this counter, so it must live until execInternal has
        // returned. A new one for each pass starts again at 0.
        std::atomic<int> begun{0};
        for (auto& context : step.threads) {
            auto failing = boost::make_shared<FailingContext>();
            failing->standard = standard;
            failing->begun = &begun;
            failing->team = 8;
            context = failing;
        }
        const FittingData before = f.copy();
        const std::string text = errorOf([&] { step.execInternal(f.input, f.fd, nullptr); });
        const std::string expected =
            std::string("BRDF Fitting: ") + (standard ? "no maps" : "Unreconized exception type");
        // Finding the text at position 0 is a test for a prefix. The remainder is left open, as
        // all eight threads may add a message.
        EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
        // No context took an item, so the exchange must not carry anything over from their working
        // maps.
        EXPECT_EQ(valuesOf(f.fd), valuesOf(before));
    }
    omp_set_num_threads(defaultThreads);
}

// The provider's item list is empty, so the first request for an item already finds none. The step
// has to return without an exception and leave the map values equal.
TEST(BrdfFittingStep, NoWorkItemsRunOneThreadAndKeepTheMaps) {
    test::StepFixture f(3, 1);
    OpenStep step(4, "", L"");
    f.attach(step, boost::make_shared<ListProvider>());
    const FittingData before = f.copy();
    step.execInternal(f.input, f.fd, nullptr);
    EXPECT_EQ(valuesOf(f.fd), valuesOf(before));
}

// With a relative mask, one item has to cover the valid pixels, and its single result is
// multiplied into each pixel's old value instead of replacing it.
TEST(BrdfFittingStep, RelativeFitting) {
    {
        SCOPED_TRACE("the fitted values are factors of the current ones");
        test::StepFixture f(3, 1);
        auto provider = boost::make_shared<ListProvider>();
        provider->items.push_back({{{0, 0, 1.0f}, {1, 0, 1.0f}, {2, 0, 1.0f}}});
        OpenStep step(1, "", L"");
        f.attach(step, provider);
        step.relativeMask = FittingData::Lobe;
        const FittingData before = f.copy();
        // The stub returns 0.75 for lobe channel 1. Pixel 0 starts at 0.301 there and ends at
        // 0.22575, while pixel 1 starts at 0.303 and ends at 0.22725, so the differences between
        // pixels survive as ratios.
        step.execInternal(f.input, f.fd, nullptr);
        for (std::uint64_t x = 0; x < 3; ++x)
            EXPECT_FLOAT_EQ(f.fd.lobe->at(x, 0, 0, 1), 0.75f * before.lobe->at(x, 0, 0, 1)) << x;
    }
    {
        SCOPED_TRACE("invalid pixels keep their values");
        test::StepFixture f(3, 1);
        f.input.mask = KORVELT::utils::Texture<float>(3, 1, 1, 1);
        f.input.mask.fill(1.0f);
        // A mask value of 0 makes pixel 1 invalid. That is why the item below may leave it out
        // without being refused for subsampling.
        f.input.mask.at(1, 0, 0, 0) = 0.0f;
        auto provider = boost::make_shared<ListProvider>();
        provider->items.push_back({{{0, 0, 1.0f}, {2, 0, 1.0f}}});
        OpenStep step(1, "", L"");
        f.attach(step, provider);
        step.relativeMask = FittingData::Lobe | FittingData::Diffuse;
        const FittingData before = f.copy();
        step.execInternal(f.input, f.fd, nullptr);
        EXPECT_EQ(f.fd.lobe->at(1, 0, 0, 1), before.lobe->at(1, 0, 0, 1));
        EXPECT_EQ(f.fd.diffuse->at(1, 0, 0, 0), before.diffuse->at(1, 0, 0, 0));
        EXPECT_FLOAT_EQ(f.fd.lobe->at(2, 0, 0, 1), 0.75f * before.lobe->at(2, 0, 0, 1));
    }
    // Providers that do not fit relative fitting: one result per map cannot come from two items,
    // and a valid pixel outside the item, here pixel 2, would have no factor.
    const struct {
        const char* name;
        std::vector<ListProvider::Item> items;
        const char* error;
    } refusals[] = {
        {"two work items", {{{{0, 0, 1.0f}}}, {{{1, 0, 1.0f}, {2, 0, 1.0f}}}},
         "Mismatching index provider for relative fitting!"},
        {"a valid pixel without weight", {{{{0, 0, 1.0f}, {1, 0, 1.0f}}}},
         "Subsampling not supported for relative fitting!"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        test::StepFixture f(3, 1);
        auto provider = boost::make_shared<ListProvider>();
        provider->items = refusal.items;
        OpenStep step(1, "", L"");
        f.attach(step, provider);
        step.relativeMask = FittingData::Diffuse;
        const FittingData before = f.copy();
        EXPECT_EQ(errorOf([&] { step.execInternal(f.input, f.fd, nullptr); }), refusal.error);
        // The refusal has to come before the maps are touched, so the caller can go on with them
        // unchanged.
        EXPECT_EQ(valuesOf(f.fd), valuesOf(before));
    }
}

// One cluster and two one-pixel items of a 4 x 2 input, on one thread in item order, in
// iteration 3.
std::unique_ptr<OpenStep> runDebugItems(test::StepFixture& f, const std::string& prefix,
                                        std::vector<std::pair<std::int32_t, std::int32_t>> debugPixels) {
    auto provider = boost::make_shared<ListProvider>();
    // An item of two pixels counts as a cluster and is named by its item number; the one-pixel
    // items that follow are named by their coordinates.
    provider->items.push_back({{{0, 0, 1.0f}, {1, 1, 0.5f}}});
    provider->items.push_back({{{2, 0, 1.0f}}});
    provider->items.push_back({{{3, 1, 1.0f}}});
    auto step = std::make_unique<OpenStep>(1, prefix, L"");
    f.attach(*step, provider);
    f.fd.iteration = 3;
    // The pixels whose fits should be named travel with the maps. The list filters one-pixel items
    // only; the cluster gets its name without being listed.
    f.fd.extraData = std::move(debugPixels);
    step->execInternal(f.input, f.fd, nullptr);
    return step;
}

TEST(BrdfFittingStep, DebugOutputNamesTheFitsAndDrawsTheClusters) {
    ov::test::TempFolder folder;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The prefix used below has no folder in it, so the files land in the current directory.
    // Switching to the empty temporary folder lets the test list exactly what the step wrote.
    std::filesystem::current_path(folder.path());
    const auto filesIn = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no defined order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    };
    {
        SCOPED_TRACE("no prefix: no files, no names, no fitter statistics");
        test::StepFixture f(4, 2);
        const auto step = runDebugItems(f, "", {});
        EXPECT_TRUE(filesIn().empty());
        // The fits still run, three of them, but with empty names. The order of the names is fixed
        // because there is one context.
        EXPECT_EQ(f.fitters[0]->names, (std::vector<std::wstring>{L"", L"", L""}));
        EXPECT_TRUE(step->getStatistics().values.empty());
    }
    {
        SCOPED_TRACE("with a prefix and a list of wanted pixels");
        test::StepFixture f(4, 2);
        const auto step = runDebugItems(f, "dbg_", {{3, 1}});
        // Just the cluster gets an image; pixel (3, 1) has a named fit but writes no file of its
        // own.
        EXPECT_EQ(filesIn(), (std::vector<std::string>{"dbg_iter03_cluster000000_sampledistribution.png"}));
        // The cluster, pixel (2, 0) that is not wanted, pixel (3, 1).
        EXPECT_EQ(f.fitters[0]->names,
                  (std::vector<std::wstring>{L"dbg_iter03_cluster000000", L"", L"dbg_iter03_003_001"}));
        const auto& values = step->getStatistics().values;
        ASSERT_EQ(values.count("color sample utilization (%)"), 1u);
        // One value per fit, so the count is 3 for the three items, whether or not a fit was
        // named.
        EXPECT_EQ(values.at("integral sample utilization (%)").count, 3u);

        // An outside program reads the file, so the check of size, bit depth and channels does not
        // rest on the project's own image code.
        ov::test::ChildProcess identify("/usr/bin/identify",
                                        {"-format", "%w %h %z %[channels]",
                                         (folder / "dbg_iter03_cluster000000_sampledistribution.png").string()});
        ASSERT_TRUE(identify.started());
        EXPECT_EQ(identify.waitForExit(std::chrono::seconds(60)), 0) << identify.output();
        // Width 4, height 2, 8 bits, then the start of the channel list. Cutting at nine
        // characters leaves open how that list ends.
        EXPECT_EQ(identify.output().substr(0, 9), "4 2 8 srg") << identify.output();
    }
    std::filesystem::current_path(previous);
}

TEST(BrdfFittingStep, SampleDistributionImageWeightsPixelsAndMarksSamples) {
    ov::test::TempFolder folder;
    const std::string path = (folder / "d.png").string();
    SampleIndex sample;
    sample.x = 2;
    // Pixel weights scale one colour: weight 1 gives (255, 128, 0), and 0.5 gives (127, 64, 0), as
    // 127.5 is cut down to 127. Pixel 2 holds the sample, whose mark replaces the weight colour,
    // so its weight of 3 does not show.
    ASSERT_TRUE(writeSampleDistributionImage(path, 3, 1, {{0, 0, 1.0f}, {1, 0, 0.5f}, {2, 0, 3.0f}}, {sample}));
    KORVELT::utils::Texture<float> image;
    ASSERT_TRUE(KORVELT::utils::loadTextureFreeImage(test::wideOf(path), image, true, nullptr));
    ASSERT_EQ(image.getChannels(), 3u);
    // Read back scaled to the unit range.
    const float expected[3][3] = {{255, 128, 0}, {127, 64, 0}, {0, 128, 255}};
    for (std::uint64_t x = 0; x < 3; ++x)
        for (std::uint64_t c = 0; c < 3; ++c)
            EXPECT_NEAR(image.at(x, 0, 0, c) * 255.0f, expected[x][c], 1e-3f) << x << "," << c;
}

// Runs the same items with one context and with eight and demands equal maps, bit for bit. A
// result that depended on which thread took an item, or on the order of finishing, would show up
// here.
TEST(BrdfFittingStep, MapsDoNotDependOnTheThreadCount) {
    // Clusters of several sizes and weights in 7 x 5 pixels, a few pixels in none, and the last
    // row one item per pixel.
    const auto clusters = [] {
        std::vector<std::vector<SpatialIndex>> out(6);
        for (std::uint64_t y = 0; y < 5; ++y)
            for (std::uint64_t x = 0; x < 7; ++x) {
                const std::uint64_t i = y * 7 + x;
                // Leaves out pixels 5, 16 and 27, which end up in no cluster, and row 4, whose
                // pixels become items of their own below.
                if (i % 11 == 5 || y == 4) continue;
                // Spreads neighbours over different clusters. Pixel (1, 1) has i = 8, so it goes
                // to cluster (56 + 1) % 6 = 3 with weight 0.25 + 0.125 x 3 = 0.625.
                out[(i * 7 + y) % 6].push_back({x, y, 0.25f + 0.125f * static_cast<float>(i % 5)});
            }
        return out;
    }();
    std::vector<std::vector<std::vector<float>>> results;
    for (const std::size_t contexts : {1u, 8u}) {
        test::StepFixture f(7, 5);
        auto provider =
            boost::make_shared<ClusteredSampleIndexProvider<float>>(nullptr, nullptr, 0, 0, true, nullptr, L"");
        provider->clusters = clusters;
        // An empty cluster as item 6: it has no pixels and no samples and must change nothing
        // under either thread count.
        provider->clusters.push_back({});
        for (std::uint64_t x = 0; x < 7; ++x) provider->clusters.push_back({{x, 4, 1.0f}});
        OpenStep step(contexts, "", L"");
        f.attach(step, provider);
        std::atomic<int> begun{0};
        for (auto& fitter : f.fitters) {
            fitter->begun = &begun;
            // The first fit waits until a second one has begun, which takes another thread, so one
            // fast thread cannot do all the work. With a single context nobody else could begin a
            // fit, so the wait is off.
            fitter->waitFor = contexts > 1 ? 2 : 0;
        }
        step.execInternal(f.input, f.fd, nullptr);
        results.push_back(valuesOf(f.fd));
        std::size_t busy = 0;
        // A stub notes a name for each fit, even an empty one, so an empty list means that its
        // context did no work.
        for (const auto& fitter : f.fitters) busy += fitter->names.empty() ? 0 : 1;
        if (contexts > 1) {
            EXPECT_GT(busy, 1u) << "the items did not spread over the threads";
        }
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    for (std::size_t m = 0; m < results[0].size(); ++m) {
        ASSERT_EQ(results[0][m].size(), results[1][m].size());
        if (results[0][m].empty()) continue;  // an absent map
        // Compares bytes rather than floats, so 0 and -0 count as different and equal NaN patterns
        // as the same.
        EXPECT_EQ(std::memcmp(results[0][m].data(), results[1][m].data(), results[0][m].size() * sizeof(float)), 0)
            << "map " << m;
    }
}

// The set-up callback runs once per context and must give each its own fitter, because a fitter
// such as the stub keeps state during a fit.
TEST(BrdfFittingStep, ThreadSetUpAndOutputMask) {
    OpenStep step(3, "", L"");
    int calls = 0;
    step.initializeThreads([&](auto& fitter, auto&, auto&, auto& converter) {
        ++calls;
        fitter = boost::make_shared<SumFitter>();
        converter = boost::make_shared<ColorConverter<float>>();
    });
    EXPECT_EQ(calls, 3);
    EXPECT_NE(step.threads[0]->getFitter(), step.threads[2]->getFitter());
    // The braces make an empty std::function; calling it throws, so a missing callback is reported
    // instead of leaving the contexts without set-up.
    EXPECT_THROW(step.initializeThreads({}), std::bad_function_call);
    // The mask is passed on to the contexts that exist at this moment, and each of them must
    // report it back.
    step.setOutputMask(0x10);
    for (const auto& context : step.threads) EXPECT_EQ(context->getOutputMask(), 0x10u);
}

}  // namespace brdf_fitting_step_test
