// Speed of the appearance-space k-means against OpenCV's cv::kmeans (random initial centres, one
// attempt, 900 passes or a shift of 1e-6), both on two threads, on 16 Gaussian blobs in 21
// features (fixed seed), k = 16. The two stop after different pass counts, so each is timed per
// assignment-and-update pass; each labelling's summed distance to its clusters' means is
// computed here and printed beside it. The 512 x 512 row times a whole clustering: ours on its
// subsample with the final assignment, cv::kmeans on the same 10000 pixels plus one
// nearest-centre pass over every pixel. Two more rows: the 1000-cell tessellation of the
// mean-shift clustering against cv::kmeans with k = 1000, and shift_points on 2 threads against 1.
// The per-pixel SVBRDF fit's rows come from svbrdf_fitter_bench.cpp.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <opencv2/core.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/svbrdffitting/bench/svbrdf_fitter_bench.h"
#include "processing/svbrdffitting/kmeans.h"
#include "processing/svbrdffitting/mean_shift.h"
#include "processing/utils/random_draws.h"

namespace {

// The same length as a default appearance-space vector of a three-channel input: 7 percentiles
// times 3 channels.
constexpr int kDims = 21;
constexpr int kClusters = 16;
constexpr std::uint64_t kPasses = 900;
constexpr int kThreads = 2;

// The features lie pixel after pixel, row after row. Both clusterings read this one buffer, so the
// strides in runOurs and the cv::Mat rows have to agree with that layout.
struct Blobs {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::vector<float> features;  // pixel after pixel, kDims each
};

// A pixel lies about 0.3 * sqrt(21) = 1.4 from its blob's centre, while two centres are typically
// about sqrt(21 * 100 / 6) = 18.7 apart, so the blobs are well separated. All draws come from one
// generator: adding or reordering one changes all the data after it.
Blobs makeBlobs(std::uint64_t width, std::uint64_t height) {
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> place(0.0f, 10.0f);
    std::normal_distribution<float> spread(0.0f, 0.3f);
    std::uniform_int_distribution<int> pick(0, kClusters - 1);
    std::vector<float> centres(kClusters * kDims);
    for (float& v : centres) v = place(random);
    Blobs blobs{width, height, std::vector<float>(width * height * kDims)};
    for (std::uint64_t p = 0; p < width * height; ++p) {
        const int b = pick(random);
        for (int d = 0; d < kDims; ++d) blobs.features[p * kDims + d] = centres[b * kDims + d] + spread(random);
    }
    return blobs;
}

float distance(const float* a, const float* b) {
    float sum = 0.0f;
    for (int d = 0; d < kDims; ++d) sum += (a[d] - b[d]) * (a[d] - b[d]);
    return std::sqrt(sum);
}

// Summed distance of every labelled pixel to the mean of its label's pixels.
double distanceSum(const Blobs& blobs, const std::vector<int>& labels) {
    // The means are recomputed from the labels instead of taken from each clustering's own
    // centres, so that both labellings are measured alike. Labels must lie below kClusters, which
    // sizes the arrays. Negative labels are left out of the means and of the total.
    std::vector<double> sums(kClusters * kDims, 0.0);
    std::vector<std::uint64_t> counts(kClusters, 0);
    for (std::size_t p = 0; p < labels.size(); ++p) {
        if (labels[p] < 0) continue;
        ++counts[labels[p]];
        for (int d = 0; d < kDims; ++d) sums[labels[p] * kDims + d] += blobs.features[p * kDims + d];
    }
    // The mean of an empty cluster stays 0 and is never read, since no pixel carries its label.
    std::vector<float> means(kClusters * kDims, 0.0f);
    for (int c = 0; c < kClusters; ++c)
        for (int d = 0; d < kDims; ++d)
            if (counts[c] > 0) means[c * kDims + d] = static_cast<float>(sums[c * kDims + d] / counts[c]);
    double total = 0.0;
    for (std::size_t p = 0; p < labels.size(); ++p)
        if (labels[p] >= 0) total += distance(&blobs.features[p * kDims], &means[labels[p] * kDims]);
    return total;
}

// The seconds cover the whole timed run, not one pass; the division happens when the outcome is
// recorded or printed. A distance sum of 0 means that it was not computed.
struct Outcome {
    double seconds = 0.0;
    std::uint64_t passes = 0;
    double distanceSum = 0.0;
};

// Starts from a new generator with the same seed each time, so repetitions do identical work.
// ourSubsample replays the same seed.
Outcome runOurs(const Blobs& blobs, std::uint64_t k = kClusters, std::uint64_t limit = kPasses,
                std::uint64_t rebalance = 50) {
    std::vector<int> labels(blobs.width * blobs.height, 0);
    std::vector<float> centres(k * kDims);
    std::mt19937 generator(5489u);
    // Goes in as the limit and comes back as the number of passes counted.
    std::uint64_t iterations = limit;
    // The clock starts after the buffers are allocated and stops before the distance sum, so that
    // only the clustering is timed.
    const auto start = std::chrono::steady_clock::now();
    KORVELT::utils::cluster(blobs.features.data(), blobs.width, blobs.height, kDims, blobs.width * kDims, kDims, 1,
                            labels.data(), blobs.width, 1, centres.data(), k, iterations, rebalance, generator,
                            static_cast<const float*>(nullptr));
    Outcome outcome;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A converging pass ends the loop without being counted.
    outcome.passes = iterations < limit ? iterations + 1 : iterations;
    // distanceSum has room for kClusters labels only, so the 1000-cell runs skip it.
    outcome.distanceSum = k == kClusters ? distanceSum(blobs, labels) : 0.0;
    return outcome;
}

// cv::kmeans on the rows; its RNG reset first so that every call makes the same choices.
double runOpenCV(const cv::Mat& rows, int passes, cv::Mat& labels, cv::Mat& centres, int k = kClusters) {
    cv::theRNG().state = 0x12345678u;
    // COUNT and EPS together stop at whichever is reached first. The return value is OpenCV's
    // compactness, a sum of squared distances. It serves openCVPasses for comparing runs and is
    // not comparable with distanceSum.
    return cv::kmeans(rows, k, labels, cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, passes, 1e-6),
                      1, cv::KMEANS_RANDOM_CENTERS, centres);
}

// cv::kmeans reports no pass count: the smallest limit that gives the unlimited result.
int openCVPasses(const cv::Mat& rows, int k = kClusters, int limit = static_cast<int>(kPasses)) {
    // Bisects the pass limit. This works because each run repeats the same random choices, and
    // because a limit past convergence no longer changes the result. If the full run converged in
    // 12 passes, every probe from 12 up matches and the search closes in on 12. From 900 it takes
    // at most 10 probes, each a full clustering, so callers keep it outside the timed section.
    cv::Mat labels, centres, probeLabels, probeCentres;
    const double full = runOpenCV(rows, limit, labels, centres, k);
    int low = 1, high = limit;
    while (low < high) {
        const int mid = (low + high) / 2;
        const double probe = runOpenCV(rows, mid, probeLabels, probeCentres, k);
        // Equal compactness alone could hide a different labelling, so the labels must match as
        // well.
        if (probe == full && cv::countNonZero(probeLabels != labels) == 0) high = mid;
        else low = mid + 1;
    }
    return low;
}

std::vector<int> labelsOf(const cv::Mat& labels) {
    return std::vector<int>(labels.begin<int>(), labels.end<int>());
}

Outcome runOpenCVAll(const Blobs& blobs, int passes) {
    // Wraps the features without copying them. The cast is needed because cv::Mat takes no const
    // data pointer; cv::kmeans only reads its samples.
    const cv::Mat rows(static_cast<int>(blobs.width * blobs.height), kDims, CV_32F,
                       const_cast<float*>(blobs.features.data()));
    cv::Mat labels, centres;
    const auto start = std::chrono::steady_clock::now();
    // Runs with the full limit, not with `passes`, which only becomes the divisor for the time per
    // pass.
    runOpenCV(rows, static_cast<int>(kPasses), labels, centres);
    Outcome outcome;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.passes = static_cast<std::uint64_t>(passes);
    outcome.distanceSum = distanceSum(blobs, labelsOf(labels));
    return outcome;
}

// The 10000 pixels our k-means draws for a large image: after the k initial centres' x, y draws.
cv::Mat ourSubsample(const Blobs& blobs) {
    std::mt19937 generator(5489u);
    // The results are thrown away; the calls only move the generator past the 2 * 16 = 32 draws of
    // the initial centres. This has to follow the drawing order of the k-means, or the rows are no
    // longer the pixels it uses.
    for (int c = 0; c < kClusters; ++c) {
        KORVELT::utils::uniformIndex(generator, blobs.width);
        KORVELT::utils::uniformIndex(generator, blobs.height);
    }
    cv::Mat rows(10000, kDims, CV_32F);
    for (int i = 0; i < 10000; ++i) {
        // Two statements fix the order of the draws, x before y. As arguments of one call their
        // order would be unspecified.
        const std::uint64_t x = KORVELT::utils::uniformIndex(generator, blobs.width);
        const std::uint64_t y = KORVELT::utils::uniformIndex(generator, blobs.height);
        std::copy_n(&blobs.features[(y * blobs.width + x) * kDims], kDims, rows.ptr<float>(i));
    }
    return rows;
}

Outcome runOpenCVSubsampled(const Blobs& blobs, int& passes) {
    const cv::Mat rows = ourSubsample(blobs);
    // Counted before the clock starts, so the search costs run time but does not enter the result.
    passes = openCVPasses(rows);
    cv::Mat labels, centres;
    std::vector<int> all(blobs.width * blobs.height);
    const auto start = std::chrono::steady_clock::now();
    runOpenCV(rows, static_cast<int>(kPasses), labels, centres);
    const std::int64_t pixels = static_cast<std::int64_t>(all.size());
#pragma omp parallel for schedule(static) num_threads(kThreads)
    for (std::int64_t p = 0; p < pixels; ++p) {
        float best = std::numeric_limits<float>::max();
        int nearest = 0;
        for (int c = 0; c < kClusters; ++c) {
            const float d = distance(&blobs.features[static_cast<std::size_t>(p) * kDims], centres.ptr<float>(c));
            // The strict comparison gives a tie to the centre with the lower index.
            if (d < best) {
                best = d;
                nearest = c;
            }
        }
        all[static_cast<std::size_t>(p)] = nearest;
    }
    Outcome outcome;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.passes = static_cast<std::uint64_t>(passes);
    outcome.distanceSum = distanceSum(blobs, all);
    return outcome;
}

// Filled by record and printed by main, in name order. Repetitions overwrite their entry, so the
// last one is shown.
std::map<std::string, Outcome> outcomes;

// The benchmarks that call this need UseManualTime, since the time set here is the one reported.
// With perPass, 0.012 s over 12 passes is reported as 1 ms, while the stored outcome keeps the
// whole 0.012 s.
void record(benchmark::State& state, const std::string& name, const Outcome& outcome, bool perPass) {
    outcomes[name] = outcome;
    state.SetIterationTime(perPass ? outcome.seconds / static_cast<double>(outcome.passes) : outcome.seconds);
    state.counters["passes"] = static_cast<double>(outcome.passes);
    state.counters["distance_sum"] = outcome.distanceSum;
}

// Built on first use and then shared, so our k-means and OpenCV see identical data. Its 100 x 100
// pixels are as many as the subsample of the large image.
const Blobs& small() {
    static const Blobs blobs = makeBlobs(100, 100);
    return blobs;
}
const Blobs& large() {
    static const Blobs blobs = makeBlobs(512, 512);
    return blobs;
}

void BM_KMeansPass100(benchmark::State& state) {
    for (auto _ : state) record(state, "ours", runOurs(small()), true);
}

void BM_OpenCVKMeansPass100(benchmark::State& state) {
    const cv::Mat rows(10000, kDims, CV_32F, const_cast<float*>(small().features.data()));
    const int passes = openCVPasses(rows);
    for (auto _ : state) record(state, "opencv", runOpenCVAll(small(), passes), true);
}

void BM_KMeans512(benchmark::State& state) {
    for (auto _ : state) record(state, "ours 512", runOurs(large()), false);
}

// The pass count is passed on for information only: with perPass false, the whole time is
// reported.
void BM_OpenCVKMeans512(benchmark::State& state) {
    int passes = 0;
    for (auto _ : state) record(state, "opencv 512", runOpenCVSubsampled(large(), passes), false);
}

// The mean-shift tessellation: 1000 cells. Both stop at 20 passes here (a 200-pass try of 1000
// cells takes seconds); the cost of a pass does not depend on the limit.
constexpr int kCells = 1000;
constexpr int kCellPasses = 20;

void BM_TessellationPass(benchmark::State& state) {
    for (auto _ : state) record(state, "ours 1000", runOurs(small(), kCells, kCellPasses, 40), true);
}

void BM_OpenCVTessellationPass(benchmark::State& state) {
    const cv::Mat rows(10000, kDims, CV_32F, const_cast<float*>(small().features.data()));
    const int passes = openCVPasses(rows, kCells, kCellPasses);
    // Timed here directly, since runOpenCVAll is fixed to kClusters and kPasses.
    for (auto _ : state) {
        cv::Mat labels, centres;
        const auto start = std::chrono::steady_clock::now();
        runOpenCV(rows, kCellPasses, labels, centres, kCells);
        Outcome outcome;
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        outcome.passes = static_cast<std::uint64_t>(passes);
        record(state, "opencv 1000", outcome, true);
    }
}

// shift_points on 1000 points in 7 dimensions, on 1 and on 2 threads.
void BM_ShiftPoints(benchmark::State& state) {
    // Static, so that the runs on 1 and on 2 threads shift the same points.
    static const std::vector<float> points = [] {
        std::mt19937 random(17);
        std::normal_distribution<float> normal(0.0f, 1.0f);
        std::vector<float> values(1000 * 7);
        for (float& v : values) v = normal(random);
        return values;
    }();
    const std::vector<float> h(1000, 0.5f);
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The thread count is a global setting of OpenMP. It is set before the clock starts and
        // put back at the end of each iteration, so that benchmarks run afterwards get kThreads
        // again.
        omp_set_num_threads(threads);
        KORVELT::fitting::svbrdffitting::MeanShift<float> shift;
        shift.threshold = 1e-6f;
        shift.maxIterations = 20;
        // shift_points gets this buffer to write to, so each iteration starts from a fresh copy,
        // made outside the timed section.
        std::vector<float> y = points;
        const auto start = std::chrono::steady_clock::now();
        shift.shift_points(points.data(), h.data(), 1000, 7, y.data(), 1000);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        omp_set_num_threads(kThreads);
    }
}

// The iteration counts and the manual time become part of the benchmark names, as in
// BM_KMeansPass100/iterations:20/manual_time. main looks the results up by these names, so a
// changed count has to be changed there too.
BENCHMARK(BM_KMeansPass100)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCVKMeansPass100)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KMeans512)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCVKMeans512)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TessellationPass)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCVTessellationPass)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShiftPoints)->Arg(1)->Arg(2)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Both libraries get the same number of threads before anything runs, or the ratios would
    // compare unequal resources.
    omp_set_num_threads(kThreads);
    cv::setNumThreads(kThreads);
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, outcome] : outcomes)
        std::printf("%-12s %8.6f s per pass, %4llu passes, %8.3f s in all, distance sum %.3f\n", name.c_str(),
                    outcome.seconds / static_cast<double>(outcome.passes),
                    static_cast<unsigned long long>(outcome.passes), outcome.seconds, outcome.distanceSum);
    std::printf("seconds per pass, 100 x 100 (goal at most 1.5):\n");
    reporter.printRatio("BM_KMeansPass100/iterations:20/manual_time", "BM_OpenCVKMeansPass100/iterations:20/manual_time");
    std::printf("whole clustering, 512 x 512:\n");
    reporter.printRatio("BM_KMeans512/iterations:3/manual_time", "BM_OpenCVKMeans512/iterations:3/manual_time");
    std::printf("seconds per pass, 1000-cell tessellation (goal at most 1.5):\n");
    reporter.printRatio("BM_TessellationPass/iterations:2/manual_time", "BM_OpenCVTessellationPass/iterations:2/manual_time");
    // Perfect scaling on two threads would give 0.5.
    std::printf("shift_points scaling, 2 threads over 1 (goal at most 0.6):\n");
    reporter.printRatio("BM_ShiftPoints/2/iterations:5/manual_time", "BM_ShiftPoints/1/iterations:5/manual_time");
    printSvbrdfFitterRates(reporter);
    benchmark::Shutdown();
    return 0;
}
