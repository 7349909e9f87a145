#include "processing/svbrdffitting/parameter_space_steps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/svbrdffitting/tests/grid_input.h"
#include "processing/svbrdffitting/tests/fixed_cluster_provider.h"
#include "processing/svbrdffitting/tests/svbrdffitting_test_support.h"
#include "processing/utils/freeimage_texture.h"

namespace parameter_space_steps_test {

using namespace KORVELT::fitting::svbrdffitting;
using test::errorOf;
using Comparator = ParameterSpaceChangeComparator<float>;
using Buffer = ParameterSpaceBuffer<float>;

class OpenHandleStep : public ParameterSpaceHandleOutliersStep<float> {
public:
    using ParameterSpaceHandleOutliersStep<float>::ParameterSpaceHandleOutliersStep;
    using ParameterSpaceHandleOutliersStep<float>::execInternal;
};

class OpenStoreStep : public ParameterSpaceStoreStep<float> {
public:
    using ParameterSpaceStoreStep<float>::execInternal;
};

using Clusters = test::FixedClusters;

// W x H pixels of one sample each; maps of uniform parameters, the diffuse colour numbering the
// pixels so that a copy shows where it came from.
struct Scene {
    test::GridInput input;
    FittingData fd;
    boost::shared_ptr<Buffer> buffer = boost::make_shared<Buffer>();
    boost::shared_ptr<Clusters> clusters = boost::make_shared<Clusters>();

    Scene(std::uint64_t w, std::uint64_t h) : input(w, h, 1) {
        for (auto& pixel : input.pixels) pixel.push_back(test::GridSample{{0.5f}});
        const auto map = [&](std::uint64_t channels, float value) {
            auto t = boost::make_shared<KORVELT::utils::Texture<float>>(w, h, 1, channels);
            t->fill(value);
            return t;
        };
        fd.normal = map(3, 0.0f);
        for (std::uint64_t i = 0; i < w * h; ++i) fd.normal->data()[3 * i + 2] = 1.0f;
        fd.diffuse = map(3, 0.0f);
        for (std::uint64_t i = 0; i < w * h; ++i) fd.diffuse->data()[3 * i] = static_cast<float>(i);
        fd.specular = map(3, 0.2f);
        fd.lobe = map(2, 0.3f);
        fd.fresnel = map(1, 0.04f);
        fd.anisorot = map(1, 0.0f);
        fd.error = map(1, 1.0f);
        std::vector<SpatialIndex> all;
        for (std::uint64_t y = 0; y < h; ++y)
            for (std::uint64_t x = 0; x < w; ++x) all.push_back({x, y, 1.0f});
        clusters->clusters.push_back(all);
    }

    void store() {
        OpenStoreStep store;
        store.setParameterSpaceBuffer(buffer);
        store.execInternal(input, fd, nullptr);
    }

    std::unique_ptr<OpenHandleStep> step(std::int32_t criterion, std::int64_t threads = 4, std::string prefix = "") {
        auto s = std::make_unique<OpenHandleStep>(criterion, threads, prefix, "outliers");
        s->setParameterSpaceBuffer(buffer);
        s->setClusterProvider(clusters);
        return s;
    }

    // Runs the step and returns what it printed.
    std::string run(OpenHandleStep& s) {
        testing::internal::CaptureStdout();
        try {
            s.execInternal(input, fd, nullptr);
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
        return testing::internal::GetCapturedStdout();
    }
};

TexturePtr constantMapOf(std::uint64_t w, std::uint64_t h, std::uint64_t channels) {
    auto t = boost::make_shared<KORVELT::utils::Texture<float>>(w, h, 1, channels);
    t->fill(0.0f);
    return t;
}

std::vector<float> valuesOf(const TexturePtr& t) { return std::vector<float>(t->data(), t->data() + t->getValueCount()); }

TEST(ParameterSpaceChangeComparator, LimitsMasksAndColourDifferences) {
    EXPECT_EQ(errorOf([] { Comparator c(0x2000); }),
              "ParameterChangeComparator requires at least one comparison criterion!");
    Comparator c(0x1FFF);
    ParameterDatum limits, d;
    limits.fresnelF0 = 0.1f;
    limits.diffuseDeltaE = 1.0f;
    limits.specularDeltaE = 1.0f;
    d.fresnelF0 = -0.1f;  // at the limit
    EXPECT_TRUE(c.compare(d, limits, 0x1FFF));
    d.fresnelF0 = 0.1001f;
    EXPECT_FALSE(c.compare(d, limits, 0x1FFF));
    EXPECT_EQ(c.lastResult, 256u);
    EXPECT_TRUE(c.compare(d, limits, 0xFF));  // outside the selection
    d.fresnelF0 = 0.0f;
    d.specularDeltaE = 1.5f;
    EXPECT_FALSE(c.compare(d, limits, 0x1FFF));
    EXPECT_EQ(c.lastResult, 4096u);
    Comparator narrow(8);
    EXPECT_TRUE(narrow.compare(d, limits, 0x1FFF));
}

TEST(ParameterSpaceStoreStep, CopiesTheMapsAndTheIteration) {
    Scene s(2, 1);
    s.fd.iteration = 4;
    OpenStoreStep store;
    EXPECT_EQ(errorOf([&] { store.execInternal(s.input, s.fd, nullptr); }), "No ParameterSpaceBuffer set!");
    s.store();
    EXPECT_EQ(s.buffer->iteration, 4u);
    EXPECT_NE(s.buffer->diffuse, s.fd.diffuse);
    EXPECT_EQ(valuesOf(s.buffer->diffuse), valuesOf(s.fd.diffuse));
}

TEST(ParameterSpaceHandleOutliersStep, ChangeDetectionRestoresFromTheBuffer) {
    {
        SCOPED_TRACE("user thresholds: a change at the limit stays, one beyond is restored");
        Scene s(4, 1);
        s.store();
        s.fd.iteration = 1;
        s.fd.fresnel->at(1, 0, 0, 0) = 0.04f + 0.5f;
        s.fd.fresnel->at(2, 0, 0, 0) = 0.04f + 0.75f;
        auto step = s.step(0);
        ParameterDatum limits = ParameterSpaceHandleOutliersStep<float>::fitterThresholds();
        limits.fresnelF0 = (0.04f + 0.5f) - 0.04f;
        step->setUserThresholds(limits);
        EXPECT_EQ(s.run(*step), "Found 1 outliers\n");
        EXPECT_FLOAT_EQ(s.fd.fresnel->at(1, 0, 0, 0), 0.54f);
        EXPECT_FLOAT_EQ(s.fd.fresnel->at(2, 0, 0, 0), 0.04f);
    }
    {
        SCOPED_TRACE("a cluster without spread in the compared components has no outliers");
        Scene s(12, 1);
        s.store();
        s.fd.iteration = 2;
        for (std::uint64_t x = 0; x < 12; ++x) s.fd.diffuse->at(x, 0, 0, 1) = 5.0f;  // not compared
        auto step = s.step(0);
        EXPECT_EQ(s.run(*step), "Found 0 outliers\n");
        EXPECT_EQ(s.fd.diffuse->at(3, 0, 0, 1), 5.0f);
    }
    {
        SCOPED_TRACE("cluster statistics of the change find a planted jump; iteration 0 changes nothing");
        for (const std::uint32_t iteration : {0u, 1u}) {
            Scene s(20, 1);
            s.store();
            s.fd.iteration = iteration;
            for (std::uint64_t x = 0; x < 20; ++x) s.fd.anisorot->at(x, 0, 0, 0) = 0.001f * static_cast<float>(x);
            s.fd.anisorot->at(7, 0, 0, 0) = 1.0f;
            auto step = s.step(0);
            EXPECT_EQ(s.run(*step), iteration == 0 ? "" : "Found 1 outliers\n");
            EXPECT_EQ(s.fd.anisorot->at(7, 0, 0, 0), iteration == 0 ? 1.0f : 0.0f);
            EXPECT_EQ(s.fd.anisorot->at(8, 0, 0, 0), 0.001f * 8.0f);
        }
    }
    {
        SCOPED_TRACE("refusals");
        Scene s(2, 1);
        auto step = s.step(0);
        step->setParameterSpaceBuffer({});
        EXPECT_EQ(errorOf([&] { s.run(*step); }), "No ParameterSpaceBuffer set!");
        step->setParameterSpaceBuffer(s.buffer);
        EXPECT_EQ(errorOf([&] { s.run(*step); }), "Mismatching parameter space buffer!");
        step->setClusterProvider({});
        EXPECT_EQ(errorOf([&] { s.run(*step); }), "No cluster sample provider given!");
    }
}

TEST(ParameterSpaceHandleOutliersStep, ValueOutliersTakeTheClosestPixelOfTheirCluster) {
    {
        SCOPED_TRACE("uniform cluster: the earliest candidate");
        Scene s(10, 2);
        s.fd.fresnel->at(4, 1, 0, 0) = 0.9f;
        auto step = s.step(1);
        EXPECT_EQ(s.run(*step), "Found 1 outliers\n");
        EXPECT_EQ(s.fd.fresnel->at(4, 1, 0, 0), 0.04f);
        EXPECT_EQ(s.fd.diffuse->at(4, 1, 0, 0), 0.0f);  // from pixel (0, 0)
    }
    {
        SCOPED_TRACE("graded cluster: the candidate closest in rotation");
        Scene s(20, 1);
        for (std::uint64_t x = 0; x < 20; ++x) s.fd.anisorot->at(x, 0, 0, 0) = 0.01f * static_cast<float>(x);
        s.fd.fresnel->at(15, 0, 0, 0) = 0.9f;
        s.fd.anisorot->at(15, 0, 0, 0) = 0.062f;
        auto step = s.step(1);
        EXPECT_EQ(s.run(*step), "Found 1 outliers\n");
        EXPECT_EQ(s.fd.diffuse->at(15, 0, 0, 0), 6.0f);
        EXPECT_EQ(s.fd.anisorot->at(15, 0, 0, 0), 0.01f * 6.0f);
    }
    {
        SCOPED_TRACE("a cluster of outliers only keeps them");
        Scene s(20, 1);
        s.fd.fresnel->at(3, 0, 0, 0) = 0.9f;
        std::vector<SpatialIndex> all = s.clusters->clusters[0];
        s.clusters->clusters = {{all.begin(), all.begin() + 3}, {all[3]}, {all.begin() + 4, all.end()}};
        auto step = s.step(1);
        OpenHandleStep& h = *step;
        const std::vector<SpatialIndex> matches =
            h.findClosestMatches({all[3]}, s.fd, *s.clusters, [&] {
                ParameterStatistics stats;
                stats.computeParameterStatistics(nullptr, *s.clusters, s.input, s.fd);
                return stats;
            }(), nullptr);
        ASSERT_EQ(matches.size(), 1u);
        EXPECT_EQ(matches[0].x, 3u);
    }
}

TEST(ParameterSpaceHandleOutliersStep, CopyingRefusalsAndUnknownActions) {
    Scene s(3, 1);
    FittingData other;
    s.fd.copyMasked(other, FittingData::allFields, nullptr, 0.0f);
    EXPECT_EQ(errorOf([&] { copyParameters(s.fd, {{0, 0, 1.0f}}, other, {}); }),
              "Mismatch in source and target pixel count!");
    other.lobe = constantMapOf(3, 1, 1);
    EXPECT_EQ(errorOf([&] { copyParameters(s.fd, {{0, 0, 1.0f}}, other, {{1, 0, 1.0f}}); }),
              "Mismatch in texture channel count!");
    other.lobe.reset();  // a missing map is skipped
    copyParameters(s.fd, {{0, 0, 1.0f}}, other, {{2, 0, 1.0f}});
    EXPECT_EQ(other.diffuse->at(2, 0, 0, 0), 0.0f);

    s.store();
    s.fd.iteration = 1;
    auto step = s.step(0);
    step->setAction(2);
    EXPECT_EQ(errorOf([&] { s.run(*step); }), "Unknown outlier handling strategy!");
}

TEST(ParameterSpaceHandleOutliersStep, ResultsDoNotDependOnTheThreadCount) {
    std::vector<std::vector<float>> results;
    for (const std::int64_t threads : {1, 8}) {
        Scene s(32, 8);
        // Every 37th pixel jumps; each has many candidates at the same distance.
        for (std::uint64_t i = 0; i < 256; i += 37) s.fd.fresnel->data()[i] = 0.9f;
        auto step = s.step(1, threads);
        s.run(*step);
        results.push_back(valuesOf(s.fd.diffuse));
        const auto fresnel = valuesOf(s.fd.fresnel);
        results.back().insert(results.back().end(), fresnel.begin(), fresnel.end());
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(float)), 0);
}

TEST(ParameterSpaceHandleOutliersStep, DebugFiles) {
    ov::test::TempFolder folder;
    Scene s(20, 1);
    s.store();
    s.fd.iteration = 3;
    for (std::uint64_t x = 0; x < 20; ++x) s.fd.anisorot->at(x, 0, 0, 0) = 0.001f * static_cast<float>(x);
    s.fd.anisorot->at(7, 0, 0, 0) = 1.0f;
    auto step = s.step(0, 4, (folder / "dbg_").string());
    s.run(*step);

    const std::string prefix = (folder / "dbg_change-iter03").string();
    std::ifstream outliers(prefix + "_outliers.txt");
    std::string line;
    ASSERT_TRUE(std::getline(outliers, line));
    EXPECT_EQ(line, "outlier#000 (007,000) criterion=1 \"Cluster statistics on absolute parameter change.  \" "
                    "flags=00000000000000000000000000001000");
    EXPECT_FALSE(std::getline(outliers, line));

    std::ifstream change(prefix + "_change-statistics.txt");
    ASSERT_TRUE(std::getline(change, line));
    EXPECT_EQ(line.rfind("cluster#00 n=0020 normal_change=( 0.0000,  0.0000) AR=(0.059, 0.0", 0), 0u) << line;
    std::ifstream value(prefix + "_value-statistics.txt");
    ASSERT_TRUE(std::getline(value, line));
    EXPECT_EQ(line.rfind("cluster#00 n=0020 ", 0), 0u) << line;

    for (const char* image : {"_change0.exr", "_meandiff1.exr", "_mean2.exr", "_var0.exr"})
        EXPECT_TRUE(std::filesystem::exists(prefix + image)) << image;
    ov::test::ChildProcess header("/usr/bin/exrheader", {prefix + "_outliermap.exr"});
    ASSERT_TRUE(header.started());
    EXPECT_EQ(header.waitForExit(std::chrono::seconds(60)), 0) << header.output();
    EXPECT_NE(header.output().find("32-bit floating-point"), std::string::npos) << header.output();
    EXPECT_NE(header.output().find("B,"), std::string::npos) << header.output();
    KORVELT::utils::Texture<float> map;
    ASSERT_TRUE(KORVELT::utils::loadTextureFreeImage(test::wideOf(prefix + "_outliermap.exr"), map, false, nullptr));
    ASSERT_EQ(map.getChannels(), 3u);
    EXPECT_EQ(map.at(7, 0, 0, 0), 1.0f);
    EXPECT_EQ(map.at(7, 0, 0, 1), 1.0f);
    EXPECT_EQ(map.at(7, 0, 0, 2), 8.0f);
    EXPECT_EQ(map.at(6, 0, 0, 0), 0.0f);
}

}  // namespace parameter_space_steps_test
