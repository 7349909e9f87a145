/*
 * Checks the bookkeeping that SampleGeneratorBase does for its path generators: creating and
 * replacing them, resetting the shared sample counter, and giving each acquisition the next index.
 * The recording generator logs the calls made to its overrides, and its paths log their own
 * deletion into the same list, so one log shows the order of events. Each path also keeps the
 * indices it was started on. The second test reads those lists after several threads have drawn
 * from the counter at once.
 */
#include "processing/translucency/sample_generator.h"

#include <algorithm>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace KORVELT::translucency {
namespace {

// Path generators that remember their creation and every sample they were started on.
class RecordingPath : public PathSampleGeneratorBase {
public:
    // The log is borrowed and is written to even in the destructor, so it must outlive the path.
    RecordingPath(int index_, std::vector<std::string>* log_) : index(index_), log(log_) {}
    ~RecordingPath() override { log->push_back("delete " + std::to_string(index)); }

    void generate(int, double*) override {}
    int nextStep() override { return 0; }
    void startSample(std::uint64_t sampleIndex) override { started.push_back(sampleIndex); }

    int index;
    std::vector<std::string>* log;
    std::vector<std::uint64_t> started;
};

class RecordingGenerator : public SampleGeneratorBase {
public:
    // The paths log their deletion here, so they go before the log does.
    ~RecordingGenerator() override { pathGenerators.clear(); }

    void preparePermutations(int dimensionsPerStep, int maxSteps) override {
        // The counter is read at the moment of the call, so the logged text shows whether it had
        // already been reset when the permutations were prepared.
        log.push_back("prepare " + std::to_string(dimensionsPerStep) + " " + std::to_string(maxSteps) + " counter " +
                      std::to_string(sampleCounter.load()));
    }
    void clearPermutations() override { log.push_back("clear"); }
    std::unique_ptr<PathSampleGenerator> createPathGenerator(int index, int dimensionsPerStep, int maxSteps,
                                                             std::uint32_t seedOffset) override {
        log.push_back("create " + std::to_string(index) + " " + std::to_string(dimensionsPerStep) + " " +
                      std::to_string(maxSteps) + " " + std::to_string(seedOffset));
        return std::make_unique<RecordingPath>(index, &log);
    }

    // The downcast holds because createPathGenerator in this class makes nothing but RecordingPath
    // objects.
    RecordingPath& path(int i) { return static_cast<RecordingPath&>(*pathGenerators[static_cast<std::size_t>(i)]); }
    std::size_t pathCount() const { return pathGenerators.size(); }

    std::vector<std::string> log;
};

TEST(SampleGeneratorTest, InitializeReplacesTheGeneratorsAndRestartsTheCount) {
    RecordingGenerator generator;
    // The arguments are dimensions per step, maximum steps, number of generators and seed offset,
    // as the logged calls show. The paths are created in index order, and the permutations are
    // prepared once, after the last of them.
    generator.initialize(3, 10, 3, 7);
    EXPECT_EQ(generator.log, (std::vector<std::string>{"create 0 3 10 7", "create 1 3 10 7", "create 2 3 10 7",
                                                       "prepare 3 10 counter 0"}));
    generator.acquirePathGenerator(2);
    generator.acquirePathGenerator(2);
    EXPECT_EQ(generator.path(2).started, (std::vector<std::uint64_t>{0, 1}));

    // Fewer generators: the surplus one and the replaced ones go, the count starts again.
    generator.log.clear();
    generator.initialize(2, 5, 2, 0);
    EXPECT_EQ(generator.pathCount(), 2u);
    const auto& log = generator.log;
    EXPECT_EQ(std::count(log.begin(), log.end(), "delete 2"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "delete 0"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "delete 1"), 1);
    EXPECT_EQ(log.back(), "prepare 2 5 counter 0");
    // Acquiring returns the stored generator itself, not a copy, and starts it on the way. Its
    // first index is 0 again although two samples were drawn before the second initialisation.
    EXPECT_EQ(&generator.acquirePathGenerator(1), &generator.path(1));
    EXPECT_EQ(generator.path(1).started, (std::vector<std::uint64_t>{0}));

    generator.log.clear();
    generator.clear();
    EXPECT_EQ(generator.pathCount(), 0u);
    EXPECT_EQ(generator.log.back(), "clear");
}

TEST(SampleGeneratorTest, ConcurrentAcquisitionsGetDistinctConsecutiveIndices) {
    RecordingGenerator generator;
    constexpr int threads = 8, perThread = 2000;
    // One generator per thread: each started list then has a single writer, and the counter is
    // what the threads contend for.
    generator.initialize(2, 4, threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&generator, t] {
            for (int k = 0; k < perThread; ++k) generator.acquirePathGenerator(t);
        });
    // The lists are plain vectors without a lock, so they may be read only after the writers have
    // been joined.
    for (std::thread& w : workers) w.join();

    std::vector<std::uint64_t> all;
    for (int t = 0; t < threads; ++t) {
        const auto& started = generator.path(t).started;
        ASSERT_EQ(started.size(), std::size_t(perThread));
        // Each thread sees its own requests in order.
        EXPECT_TRUE(std::is_sorted(started.begin(), started.end()));
        all.insert(all.end(), started.begin(), started.end());
    }
    std::sort(all.begin(), all.end());
    // The merged, sorted list has 8 * 2000 = 16000 entries and must equal 0 to 15999, which rules
    // out both duplicates and gaps.
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i);
}

}  // namespace
}  // namespace KORVELT::translucency
