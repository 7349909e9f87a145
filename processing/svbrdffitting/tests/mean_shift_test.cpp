#include "processing/svbrdffitting/mean_shift.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <Eigen/Dense>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "libs/base/runtime_rand.h"
#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/svbrdffitting/mean_shift_clustering.h"
#include "processing/svbrdffitting/tests/grid_input.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using KORVELT::utils::Texture;
using test::GridInput;
using test::wideOf;

struct ShiftCase {
    const char* name;
    std::vector<float> references;  // 2-D points
    std::vector<float> bandwidths;
    std::vector<float> point;
    std::uint32_t maxIterations;
    std::int32_t record;
    std::vector<float> expected;  // final position, within 1e-4
};

TEST(MeanShift, ShiftsPointsUpTheKernelDensityAndRecordsHowTheyEnded) {
    const std::vector<ShiftCase> cases = {
        {"on a reference point of bandwidth 1", {0, 0, 100, 100}, {1, 1}, {0, 0}, 100, 0, {0, 0}},
        {"no step allowed", {0, 0, 1, 0}, {1, 1}, {0.3f, 0.2f}, 0, MeanShift<float>::notConverged, {0.3f, 0.2f}},
        {"every kernel value underflows", {0, 0, 1, 0}, {1, 1}, {500, 500}, 100, MeanShift<float>::weightsVanished,
         {500, 500}},
        {"two equal references: the midpoint", {-0.5f, 0, 0.5f, 0}, {2, 2}, {0.3f, 0.1f}, 1000, -3, {0, 0}},
        {"a bandwidth of 0 weighs nothing", {0, 0, 3, 0}, {0, 1}, {0.1f, 0}, 100, -3, {3, 0}},
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(c.name);
        MeanShift<float> shift;
        shift.threshold = 1e-5f;
        shift.maxIterations = c.maxIterations;
        shift.recordIterations = true;
        std::vector<float> y = c.point;
        shift.shift_points(c.references.data(), c.bandwidths.data(), static_cast<std::uint32_t>(c.bandwidths.size()),
                           2, y.data(), 1);
        ASSERT_TRUE(shift.iterationRecord);
        if (c.record >= -2) EXPECT_EQ(shift.iterationRecord[0], c.record);
        else EXPECT_GT(shift.iterationRecord[0], 0);  // converged after some steps
        EXPECT_NEAR(y[0], c.expected[0], 1e-4f);
        EXPECT_NEAR(y[1], c.expected[1], 1e-4f);
    }
}

TEST(MeanShift, PilotDensityAndMerging) {
    // One point: exp(0) / (h0^d * 1).
    const float single[3] = {1, 2, 3};
    float density = 0.0f;
    computePilotDensity(single, 0.5f, 1, 3, &density);
    EXPECT_FLOAT_EQ(density, 8.0f);

    // Two points 1 apart with h0 = 1 in 1-D: (1 + e^-1) / 2 each.
    const float pair[2] = {0, 1};
    float densities[2] = {};
    computePilotDensity(pair, 1.0f, 2, 1, densities);
    EXPECT_FLOAT_EQ(densities[0], (1.0f + std::exp(-1.0f)) / 2.0f);
    EXPECT_FLOAT_EQ(densities[1], densities[0]);

    struct MergeCase {
        const char* name;
        std::vector<float> points;  // 2-D
        float distance;
        std::vector<std::vector<std::int32_t>> groups;
        std::vector<float> means;
    };
    const std::vector<MergeCase> cases = {
        {"against the first point, strictly", {0, 0, 0.4f, 0, 0.8f, 0}, 0.5f, {{0, 1}, {2}}, {0.2f, 0, 0.8f, 0}},
        {"exactly the distance apart", {0, 0, 0.5f, 0}, 0.5f, {{0}, {1}}, {0, 0, 0.5f, 0}},
        {"the first group wins", {0, 0, 1, 0, 0.5f, 0, 1.2f, 0}, 0.6f, {{0, 2}, {1, 3}}, {0.25f, 0, 1.1f, 0}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        FloatMatrix Y{c.points.size() / 2, 2, c.points};
        std::vector<std::int32_t> labels;
        std::vector<std::vector<std::int32_t>> groups;
        FloatMatrix means;
        mergeConvergedPoints(Y, c.distance, labels, groups, means);
        EXPECT_EQ(groups, c.groups);
        for (std::size_t g = 0; g < groups.size(); ++g)
            for (const std::int32_t member : groups[g]) EXPECT_EQ(labels[static_cast<std::size_t>(member)], g);
        ASSERT_EQ(means.rows, c.groups.size());
        for (std::size_t i = 0; i < c.means.size(); ++i) EXPECT_FLOAT_EQ(means.values[i], c.means[i]);
    }
}

TEST(MeanShift, ResultsDoNotDependOnTheThreadCount) {
    std::mt19937 random(5);
    std::normal_distribution<float> value(0.0f, 1.0f);
    std::vector<float> references(300 * 7);
    for (float& v : references) v = value(random);
    const std::vector<float> h(300, 0.8f);
    std::vector<std::vector<float>> results;
    const int before = omp_get_max_threads();
    for (const int threads : {1, 2}) {
        omp_set_num_threads(threads);
        MeanShift<float> shift;
        shift.threshold = 1e-4f;
        shift.maxIterations = 100;
        std::vector<float> y = references;
        shift.shift_points(references.data(), h.data(), 300, 7, y.data(), 300);
        results.push_back(y);
    }
    omp_set_num_threads(before);
    EXPECT_EQ(results[0], results[1]);
}

TEST(MeanShiftClustering, ReducesToTheLeadingPrincipalComponents) {
    // 200 points in 9 features with standard deviations 9, 8, ... 1 along a random rotation.
    std::mt19937 random(11);
    std::normal_distribution<double> normal(0.0, 1.0);
    const Eigen::MatrixXd rotation = Eigen::MatrixXd::Random(9, 9).householderQr().householderQ();
    std::vector<float> centres(200 * 9);
    for (int r = 0; r < 200; ++r) {
        Eigen::VectorXd v(9);
        for (int c = 0; c < 9; ++c) v(c) = normal(random) * (9 - c) + 3.0;
        const Eigen::VectorXd p = rotation * v;
        for (int c = 0; c < 9; ++c) centres[r * 9 + c] = static_cast<float>(p(c));
    }
    AppearanceSpaceMeanShiftClustering<float> meanShift(-1.0, 0);
    const FloatMatrix scores = meanShift.reduceDimensions(centres, 9, 7, L"");
    ASSERT_EQ(scores.rows, 200u);
    ASSERT_EQ(scores.cols, 7u);

    // Independently: the covariance's eigenvectors, largest eigenvalue first.
    Eigen::MatrixXd X(200, 9);
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 9; ++c) X(r, c) = centres[r * 9 + c];
    const Eigen::MatrixXd Xc = X.rowwise() - X.colwise().mean();
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(Xc.transpose() * Xc);
    for (int k = 0; k < 7; ++k) {
        const Eigen::VectorXd expected = Xc * eigen.eigenvectors().col(8 - k);
        double same = 0.0, flipped = 0.0;
        for (int r = 0; r < 200; ++r) {
            same = std::max(same, std::fabs(scores.row(static_cast<std::uint64_t>(r))[k] - expected(r)));
            flipped = std::max(flipped, std::fabs(scores.row(static_cast<std::uint64_t>(r))[k] + expected(r)));
        }
        // Scores reach about 30: 1e-4 relative to them is float round-off of the sums.
        EXPECT_LT(std::min(same, flipped), 30.0 * 1e-4) << "component " << k;
    }

    // Fewer features than components keep them all.
    const FloatMatrix few = meanShift.reduceDimensions(std::vector<float>{0, 0, 1, 2, 2, 4, 3, 7}, 2, 7, L"");
    EXPECT_EQ(few.rows, 4u);
    EXPECT_EQ(few.cols, 2u);
}

std::string captured(const std::function<void()>& call) {
    testing::internal::CaptureStdout();
    try {
        call();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Points in 7 dimensions: `counts[g]` points around centre 10 g on every axis (on every axis but
// the first, which sets the pilot bandwidth, with `tightFirst`).
FloatMatrix groupedPoints(const std::vector<int>& counts, float spread, bool tightFirst = false) {
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, spread);
    FloatMatrix points;
    points.cols = 7;
    for (std::size_t g = 0; g < counts.size(); ++g)
        for (int i = 0; i < counts[g]; ++i) {
            for (int k = 0; k < 7; ++k)
                points.values.push_back((k == 0 && tightFirst ? 0.0f : 10.0f * static_cast<float>(g)) + noise(random));
            ++points.rows;
        }
    return points;
}

std::uint32_t rawRows(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char bytes[4] = {};
    in.read(reinterpret_cast<char*>(bytes), 4);
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

TEST(MeanShiftClustering, FindModesMergesSmallModesAndFallsBackToOneCluster) {
    struct Case {
        const char* name;
        std::vector<int> counts;
        bool adaptive;
        std::int32_t expectedModes;
        bool warning;
        bool merged;
        bool tightFirst = false;
    };
    const std::vector<Case> cases = {
        {"three large groups", {40, 40, 40}, true, 3, false, false},
        {"a group of 2 % merges", {49, 49, 2}, true, 2, false, true},
        {"fixed bandwidths", {40, 40, 40}, false, 3, false, false},
        {"every mode too small", std::vector<int>(40, 1), true, 1, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ov::seedRuntimeRand(1);
        AppearanceSpaceMeanShiftClustering<float> meanShift(-1.0, 1);
        meanShift.adaptiveBandwidth = c.adaptive;
        const FloatMatrix points = groupedPoints(c.counts, 0.3f, c.tightFirst);
        ov::test::TempFolder folder;
        std::vector<std::int32_t> labels;
        std::int32_t modes = 0;
        const std::string out = captured([&] { modes = meanShift.findModes(points, labels, wideOf(folder.path())); });
        EXPECT_EQ(modes, c.expectedModes);
        EXPECT_EQ(has(out, "  Lambda = "), c.adaptive) << out;
        EXPECT_EQ(std::filesystem::exists(folder / "meanshift-pilot-density.raw"), c.adaptive);
        EXPECT_EQ(has(out, "  WARNING: No stable modes found in mean-shift! Falling back to a single cluster.\n"),
                  c.warning);
        EXPECT_EQ(std::filesystem::exists(folder / "meanshift-cluster-representatives.raw"), c.merged);
        EXPECT_TRUE(has(out, "  Finished mean-shift, found " + std::to_string(c.expectedModes) + " stable clusters\n"))
            << out;
        EXPECT_TRUE(has(out, "  Mean-shift timings:\n    Bandwidth selection")) << out;
        EXPECT_EQ(rawRows(folder / "meanshift-bandwidth.raw"), points.rows);
        ASSERT_EQ(labels.size(), points.rows);
        // Points of one group share a label, and every label is a cluster.
        std::size_t first = 0;
        for (const int count : c.counts) {
            for (int i = 1; i < count; ++i) EXPECT_EQ(labels[first + static_cast<std::size_t>(i)], labels[first]);
            first += static_cast<std::size_t>(count);
        }
        for (const std::int32_t label : labels) EXPECT_TRUE(label >= 0 && label < modes);
        if (!c.adaptive) {
            std::ifstream in(folder / "meanshift-bandwidth.raw", std::ios::binary);
            std::vector<float> h(points.rows);
            in.seekg(12);
            in.read(reinterpret_cast<char*>(h.data()), static_cast<std::streamsize>(h.size() * 4));
            EXPECT_EQ(std::set<float>(h.begin(), h.end()).size(), 1u);
        }
    }
}

TEST(MeanShiftClustering, DegenerateCellSetsGiveOneCluster) {
    struct Case {
        const char* name;
        FloatMatrix points;
    };
    const std::vector<Case> cases = {
        {"one cell", FloatMatrix{1, 7, std::vector<float>(7, 1.0f)}},
        {"equal first components", FloatMatrix{3, 2, {1, 0, 1, 5, 1, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppearanceSpaceMeanShiftClustering<float> meanShift(-1.0, 0);
        std::vector<std::int32_t> labels;
        std::int32_t modes = 0;
        captured([&] { modes = meanShift.findModes(c.points, labels, L""); });
        EXPECT_EQ(modes, 1);
        EXPECT_EQ(labels, std::vector<std::int32_t>(c.points.rows, 0));
    }
}

// W x H pixels of 21 features in three tight groups by column third.
boost::shared_ptr<Texture<float>> threeBlobImage(std::uint64_t width, std::uint64_t height) {
    std::mt19937 random(9);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    boost::shared_ptr<Texture<float>> image(new Texture<float>(width, height, 1, 21));
    for (std::uint64_t y = 0; y < height; ++y)
        for (std::uint64_t x = 0; x < width; ++x)
            for (std::uint64_t d = 0; d < 21; ++d)
                image->at(x, y, 0, d) = static_cast<float>((3 * x / width) * 5 + d % 3) + noise(random);
    return image;
}

TEST(MeanShiftClustering, ThreeSeparatedBlobsGiveThreeClusters) {
    for (const std::uint64_t size : {20u, 40u}) {
        SCOPED_TRACE(size);
        ov::seedRuntimeRand(1);
        const GridInput input(size, size, 0);
        AppearanceSpaceMeanShiftClustering<float> meanShift(-1.0, 1);
        meanShift.appearanceSpace = threeBlobImage(size, size);
        // Fewer passes than the default keep the 1000-cell tessellation short.
        meanShift.tessellation->maxIterations = 20;
        ClusterList clusters;
        const std::string out = captured([&] { meanShift.run(input, clusters, L""); });
        EXPECT_TRUE(has(out, "Preparing mean-shift clustering step 1/2...\n  Tesselation of appearance space via "
                             "k-means...\n"))
            << out;
        EXPECT_EQ(meanShift.tessellation->numClusters, size * size < 1000 ? size * size : 1000u);
        ASSERT_EQ(clusters.size(), 3u);
        for (const auto& cluster : clusters) {
            ASSERT_FALSE(cluster.empty());
            std::set<std::uint64_t> blobs;
            for (const auto& pixel : cluster) blobs.insert(3 * pixel.x / size);
            EXPECT_EQ(blobs.size(), 1u);
        }
    }
}

TEST(MeanShiftClustering, DebugLevelsChooseTheFiles) {
    struct Case {
        std::int32_t level;
        bool stageFiles;
    };
    for (const Case c : {Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(c.level);
        ov::test::TempFolder folder;
        const GridInput input(20, 20, 0);
        AppearanceSpaceMeanShiftClustering<float> meanShift(-1.0, c.level);
        meanShift.appearanceSpace = threeBlobImage(20, 20);
        ClusterList clusters;
        captured([&] { meanShift.run(input, clusters, wideOf(folder.path())); });
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / "clustermap-drmshift.png"));
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / "clustermap-drmshift.exr"));
        for (const char* name : {"clustermap.png", "meanshift-tesselation.raw", "meanshift-dimred-X.raw",
                                 "meanshift-dimred-rotation-V.raw", "meanshift-Y.raw", "meanshift-iters.raw"})
            EXPECT_EQ(std::filesystem::exists(folder / name), c.stageFiles) << name;
        if (c.stageFiles) {
            EXPECT_EQ(rawRows(folder / "meanshift-tesselation.raw"), 400u);
            EXPECT_EQ(rawRows(folder / "meanshift-dimred-X.raw"), 400u);
        }
    }
}

TEST(MeanShiftClustering, RawMatricesReadBackWithNumpy) {
    ov::test::TempFolder folder;
    const FloatMatrix m{2, 3, {1, 2, 3, 4, 5, 6.5f}};
    writeRawMatrix(m, wideOf(folder / "rows.raw"));
    writeRawMatrix(m, wideOf(folder / "cols.raw"), true);
    writeRawMatrix(m, wideOf(folder / "missing" / "x.raw"));  // not opened: skipped silently
    ov::test::ChildProcess probe("/usr/bin/python3", {"-c", "import numpy"});
    if (!probe.started() || probe.waitForExit(std::chrono::seconds(30)) != 0) GTEST_SKIP() << "numpy is missing";
    const std::string script =
        "import sys, numpy as np\n"
        "for name in ('rows', 'cols'):\n"
        "    path = sys.argv[1] + '/' + name + '.raw'\n"
        "    head = np.fromfile(path, dtype='<i4', count=3)\n"
        "    values = np.fromfile(path, dtype='<f4', offset=12)\n"
        "    print(name, *head, *values)\n";
    ov::test::ChildProcess reader("/usr/bin/python3", {"-c", script, folder.path().string()});
    ASSERT_TRUE(reader.started());
    EXPECT_EQ(reader.waitForExit(std::chrono::seconds(60)), 0) << reader.output();
    EXPECT_EQ(reader.output(), "rows 2 3 4 1.0 2.0 3.0 4.0 5.0 6.5\ncols 2 3 4 1.0 4.0 2.0 5.0 3.0 6.5\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(MeanShiftClustering, LabelsDoNotDependOnTheThreadCount) {
    const GridInput input(30, 30, 0);
    std::vector<std::vector<int>> results;
    const int before = omp_get_max_threads();
    for (const int threads : {1, 2}) {
        omp_set_num_threads(threads);
        ov::seedRuntimeRand(1);
        AppearanceSpaceMeanShiftClustering<float> meanShift(-1.0, 0);
        meanShift.appearanceSpace = threeBlobImage(30, 30);
        ClusterList clusters;
        captured([&] { meanShift.run(input, clusters, L""); });
        std::vector<int> labels(900, -1);
        for (std::size_t c = 0; c < clusters.size(); ++c)
            for (const auto& pixel : clusters[c]) labels[pixel.y * 30 + pixel.x] = static_cast<int>(c);
        results.push_back(labels);
    }
    omp_set_num_threads(before);
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
