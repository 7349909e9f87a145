// The first-generation flakes BTF: view rows, installing patches, the neutral form, preparing
// for decoding (levels, sorted deviations, the same values on any number of threads) and the
// AxF flakes node, read back by h5py.
#include "processing/carpaint/legacy_carpaint_btf.h"

#include <hdf5.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/nodes/node_classes.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/command_output.h"
#include "libs/base/tests/temp_folder.h"

namespace KORVELT::carpaint {
namespace {

// The values repeat with a period of seven over the flat index, which counts channels too, so a
// test can work out any texel from its position.
HalfTexture patchOf(std::uint64_t width, std::uint64_t height, std::uint64_t channels, float base, float step) {
    HalfTexture patch(width, height, 1, channels);
    for (std::uint64_t i = 0; i < patch.getValueCount(); ++i)
        patch.data()[i] = Imath::half(base + step * static_cast<float>(i % 7));
    return patch;
}

// One view at the pole and one 60 degrees off, two lights, a 2 x 10 synthesis grid.
CarPaintBTF twoViews(bool foreshortened) {
    CarPaintBTF btf;
    const std::uint64_t patch[2] = {4, 4}, image[2] = {8, 40};
    // The synthesis grid is the image size over the patch size: 8 / 4 = 2 cells across and 40 / 4
    // = 10 down.
    btf.initialize(3, patch, image, 10.0f, foreshortened);
    btf.views = {{0, 0, 1}, {std::sin(1.0471976f), 0, std::cos(1.0471976f)}};
    btf.lights = {{0, 0, 1}, {0.6f, 0, 0.8f}};
    return btf;
}

TEST(LegacyCarPaintBtf, ObliqueViewsAreShorterWhenForeshortened) {
    for (const bool foreshortened : {true, false}) {
        CarPaintBTF btf = twoViews(foreshortened);
        EXPECT_EQ(btf.synthWidth, 2u);
        EXPECT_EQ(btf.synthHeight, 10u);
        btf.updateViewRows();
        ASSERT_EQ(btf.viewRows.size(), 2u);
        EXPECT_EQ(btf.viewRows[0], 10u);
        // The rows shrink with the cosine of the view angle: 10 x 0.5 = 5 at 60 degrees. Without
        // foreshortening each view keeps the full 10.
        EXPECT_EQ(btf.viewRows[1], foreshortened ? 5u : 10u);
        EXPECT_NEAR(btf.viewScale[1], foreshortened ? 0.5f : 1.0f, 1e-6f);
    }
}

TEST(LegacyCarPaintBtf, AViewThatIsNoDirectionHasNoRows) {
    CarPaintBTF btf = twoViews(true);
    // A NaN height cannot be scaled to a row count, and converting it to an integer would be
    // undefined, so such a view must end up with 0 rows.
    btf.views[1] = {std::nanf(""), 0.0f, std::nanf("")};
    btf.updateViewRows();
    ASSERT_EQ(btf.viewRows.size(), 2u);
    EXPECT_EQ(btf.viewRows[0], 10u);
    EXPECT_EQ(btf.viewRows[1], 0u);
}

TEST(LegacyCarPaintBtf, SetPatchesFillsTheMapsFromTheIndexList) {
    CarPaintBTF btf = twoViews(true);
    // (10 + 10 + 5 + 5) rows of 2 cells.
    std::vector<std::uint32_t> indices(60);
    for (std::uint32_t i = 0; i < 60; ++i) indices[i] = i % 2;
    // The patches differ in channel count on purpose: the first has one channel where the BTF has
    // three.
    btf.setPatches({patchOf(4, 4, 1, 0.5f, 0.1f), patchOf(4, 4, 3, 0.0f, 0.2f)}, indices);
    ASSERT_EQ(btf.patches.size(), 2u);
    // A one-channel patch is replicated into every channel.
    ASSERT_EQ(btf.patches[0].getChannels(), 3u);
    // Texel (2, 1) has the flat index 1 x 4 + 2 = 6 in the single-channel source, so each channel
    // holds 0.5 + 0.6 as a half.
    for (std::uint64_t c = 0; c < 3; ++c) EXPECT_EQ(btf.patches[0].at(2, 1, 0, c), Imath::half(0.5f + 0.1f * ((1 * 4 + 2) % 7)));
    // One entry for each pair of view and light. The last belongs to the oblique view and has 5
    // rows of 2 cells.
    ASSERT_EQ(btf.synthTable.size(), 4u);
    EXPECT_EQ(btf.synthTable[3].height, 5u);
    EXPECT_EQ(btf.synthTable[3].cells.size(), 10u);

    // One index too few and one too many: the list must match the total exactly, and a surplus is
    // refused like a shortage.
    for (const std::size_t size : {59u, 61u}) {
        CarPaintBTF other = twoViews(true);
        try {
            other.setPatches({patchOf(4, 4, 3, 0.0f, 0.1f)}, std::vector<std::uint32_t>(size, 0));
            ADD_FAILURE() << size;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Wrong synth table size");
        }
    }
}

TEST(LegacyCarPaintBtf, FinishReadingGivesTheNeutralBtf) {
    CarPaintBTF btf = twoViews(true);
    btf.pixelsPerMm = 42.0f;
    // The views and lights set above are given up because no patches came with them; only the
    // scale survives.
    btf.finishReading(3);
    EXPECT_TRUE(btf.isEmpty());
    EXPECT_EQ(btf.channels, 3u);
    EXPECT_FLOAT_EQ(btf.pixelsPerMm, 42.0f);
    ASSERT_EQ(btf.views.size(), 1u);
    ASSERT_EQ(btf.lights.size(), 1u);
    ASSERT_EQ(btf.patches.size(), 1u);
    // A single texel of three channels, which the one synthesis cell refers to as patch 0.
    EXPECT_EQ(btf.patches[0].getValueCount(), 3u);
    ASSERT_EQ(btf.synthTable.size(), 1u);
    EXPECT_EQ(btf.synthTable[0].cells, std::vector<std::uint32_t>{0});
    EXPECT_EQ(btf.synthWidth, 1u);
    // Emptiness depends on the patch values: one value other than zero ends it, although the sizes
    // stay neutral.
    btf.patches[0].data()[1] = Imath::half(0.5f);
    EXPECT_FALSE(btf.isEmpty());
}

TEST(LegacyCarPaintBtf, PrepareDecodingBuildsLevelsAndSortedDeviations) {
    CarPaintBTF btf;
    const std::uint64_t patch[2] = {64, 64}, image[2] = {64, 64};
    // Image and patch have the same size, so there is one synthesis cell and the index list below
    // is just {0}.
    btf.initialize(1, patch, image, 10.0f, false);
    btf.views = {{0, 0, 1}};
    btf.lights = {{0, 0, 1}};
    // Four points on a circle of radius 0.3 about the centre, set directly and independent of the
    // single light above.
    for (const float x : {0.5f, 0.0f, 1.0f, 0.2f}) btf.lights2D.push_back({0.5f + 0.3f * std::cos(x * 6.0f), 0.5f + 0.3f * std::sin(x * 6.0f)});
    // Two values a and b in equal parts deviate by |a - b| / 2.
    std::vector<HalfTexture> patches;
    for (const float deviation : {0.3f, 0.1f, 0.2f}) {
        HalfTexture p(64, 64, 1, 1);
        // The width is even, so the parity of the flat index is the parity of the column.
        for (std::uint64_t i = 0; i < p.getValueCount(); ++i) p.data()[i] = Imath::half(i % 2 ? 1.0f + deviation : 1.0f - deviation);
        patches.push_back(p);
    }
    btf.setPatches(patches, {0});
    btf.prepareDecoding(true, nullptr);
    EXPECT_EQ(btf.lightLut.resolution, 1024);
    EXPECT_FALSE(btf.lightLut.entries.empty());
    ASSERT_EQ(btf.viewPolarAngles.size(), 1u);
    ASSERT_EQ(btf.patchStats.size(), 3u);
    // Largest deviation first: 0.3, 0.2, 0.1 belong to patches 0, 2 and 1.
    const std::uint32_t order[3] = {0, 2, 1};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(btf.patchStats[i].patchIndex, order[i]);
    // The patches store halves, so the expected deviation is that of 1.3 after rounding to a half,
    // not 0.3 itself.
    EXPECT_NEAR(btf.patchStats[0].stdDev, static_cast<float>(Imath::half(1.3f)) - 1.0f, 1e-3f);
    // 64 gives seven levels: six reduced ones of 32 down to 1.
    ASSERT_EQ(btf.mipLevels.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
        ASSERT_EQ(btf.mipLevels[k].size(), 3u);
        EXPECT_EQ(btf.mipLevels[k][0].getWidth(), 32u >> k);
    }
    // Columns alternate: every reduced texel is their mean.
    EXPECT_EQ(static_cast<float>(btf.mipLevels[5][1].at(0, 0, 0, 0)), 1.0f);

    // Patch size 0: no levels.
    CarPaintBTF empty;
    // Must return without building anything; halving a size of zero gives no first level.
    empty.prepareDecoding(true, nullptr);
    EXPECT_TRUE(empty.mipLevels.empty());
}

TEST(LegacyCarPaintBtf, DeviationsDoNotDependOnTheThreads) {
    CarPaintBTF btf;
    const std::uint64_t patch[2] = {8, 8}, image[2] = {8, 8};
    btf.initialize(3, patch, image, 10.0f, false);
    btf.views = {{0, 0, 1}};
    btf.lights = {{0, 0, 1}};
    std::vector<HalfTexture> patches;
    // The two periods of 5 and 9 repeat together after 45, so patch 45 equals patch 0 and their
    // deviations tie. The comparison of patch indices below thereby covers the order of ties.
    for (int p = 0; p < 57; ++p) patches.push_back(patchOf(8, 8, 3, 0.01f * static_cast<float>(p % 5), 0.013f * static_cast<float>(p % 9)));
    btf.setPatches(patches, {0});
    const int threads = omp_get_max_threads();
    std::vector<CarPaintBTF::PatchStat> results[2];
    for (const int run : {0, 1}) {
        omp_set_num_threads(run == 0 ? 1 : 8);
        btf.prepareDecoding(false, nullptr);
        results[run] = btf.patchStats;
    }
    // Put back before the assertions, which could otherwise end the test with the thread count
    // still changed.
    omp_set_num_threads(threads);
    ASSERT_EQ(results[0].size(), 57u);
    for (std::size_t i = 0; i < 57; ++i) {
        EXPECT_EQ(results[0][i].patchIndex, results[1][i].patchIndex);
        // Compares the bits, as a sum that depended on how the work was split could differ in the
        // last place only.
        EXPECT_EQ(std::memcmp(&results[0][i].stdDev, &results[1][i].stdDev, sizeof(float)), 0);
        if (i > 0) {
            EXPECT_GE(results[0][i - 1].stdDev, results[0][i].stdDev);
        }
    }
}

TEST(LegacyCarPaintBtf, DownsampleHalvesAndDropsAnOddEdge) {
    HalfTexture src(3, 3, 1, 2), dst;
    // A value is (y x 3 + x) x 2 + channel, so channel 1 holds the odd numbers.
    for (std::uint64_t i = 0; i < src.getValueCount(); ++i) src.data()[i] = Imath::half(static_cast<float>(i));
    downsamplePatch(dst, src);
    ASSERT_EQ(dst.getWidth(), 1u);
    ASSERT_EQ(dst.getHeight(), 1u);
    // Channel 1 of texels (0,0) (1,0) (0,1) (1,1): 1, 3, 7, 9.
    EXPECT_EQ(static_cast<float>(dst.at(0, 0, 0, 1)), 5.0f);
    // A single row halves to a height of 0, giving an empty patch and not one made of half a pair.
    HalfTexture row(4, 1, 1, 1);
    downsamplePatch(dst, row);
    EXPECT_EQ(dst.getHeight(), 0u);
}

// Keeps one file and its flakes node open for a test. The raw node pointer is valid only while the
// file object lives, so the two are reset together.
class LegacyCarPaintBtfAxF : public testing::Test {
protected:
    void SetUp() override { open(false); }
    // The new file is opened before the assignment releases the former one, so a test that reopens
    // must have closed the file first, as python() does.
    void open(bool readOnly) {
        node = nullptr;
        file = std::make_unique<axf::AxFFile>(ov::from_utf8(path().string()), !readOnly, readOnly, false);
        ASSERT_TRUE(file->isOpen());
        axf::AxFBaseNode* child = readOnly ? file->getRootNode()->getChild<axf::AxFCarpaintFlakesNode>("flakes")
                                           : file->getRootNode()->createChild("flakes", axf::AxFCarpaintFlakesNode::getTypeName(), true);
        node = dynamic_cast<axf::AxFCarpaintFlakesNode*>(child);
        ASSERT_NE(node, nullptr);
    }
    std::filesystem::path path() const { return folder / "flakes.axf"; }
    std::string python(const std::string& script) {
        // Closing the file first lets the other process read finished data. The script is placed
        // inside a double-quoted shell argument, so it may use single quotes only.
        file.reset();
        node = nullptr;
        return ov::test::commandOutput("/usr/bin/python3 -c \"import h5py\nf = h5py.File('" + path().string() + "', 'r')\n" + script +
                                       "\" 2>&1");
    }

    // Declared before the file so that it is destroyed after it: the file is closed before its
    // folder goes.
    ov::test::TempFolder folder;
    std::unique_ptr<axf::AxFFile> file;
    axf::AxFCarpaintFlakesNode* node = nullptr;
};

TEST_F(LegacyCarPaintBtfAxF, WritesAndReadsTheFlakesNode) {
    CarPaintBTF btf = twoViews(false);
    // Without foreshortening all four pairs have 10 rows of 2 cells, 80 indices in all.
    std::vector<std::uint32_t> indices(80);
    for (std::uint32_t i = 0; i < 80; ++i) indices[i] = i % 3;
    btf.setPatches({patchOf(4, 4, 3, 0.1f, 0.1f), patchOf(4, 4, 3, 0.2f, 0.05f), patchOf(4, 4, 3, 0.3f, 0.01f)}, indices);
    btf.writeSynthMap(node);
    // Each map entry stores its width and height ahead of its cells, so four entries take 4 x (2 +
    // 20) = 88 numbers, the first being 2, 10 and then the indices 0, 1.
    EXPECT_EQ(python("g = f[f.visit(lambda n: n if n.endswith('flakes') else None)]\n"
                     "print(g['Patches'].shape, list(g['SynthSize'][:]), len(g['SynthMap']), list(g['SynthMap'][:4]), g['Views'].shape)"),
              "(3, 4, 4, 3) [2, 10] 88 [2, 10, 0, 1] (2, 3)\n");

    open(true);
    CarPaintBTF read;
    read.readFromAxF(node);
    EXPECT_EQ(read.patchWidth, 4u);
    EXPECT_EQ(read.patchHeight, 4u);
    EXPECT_EQ(read.channels, 3u);
    EXPECT_EQ(read.synthWidth, 2u);
    EXPECT_EQ(read.imageHeight, 40u);
    ASSERT_EQ(read.patches.size(), 3u);
    for (std::size_t p = 0; p < 3; ++p)
        for (std::uint64_t i = 0; i < 48; ++i) EXPECT_EQ(read.patches[p].data()[i].bits(), btf.patches[p].data()[i].bits());
    ASSERT_EQ(read.synthTable.size(), 4u);
    for (std::size_t e = 0; e < 4; ++e) EXPECT_EQ(read.synthTable[e].cells, btf.synthTable[e].cells);
    // The light (0.6, 0, 0.8) lands at 0.5 + 0.5 x 0.6 / (1 + 0.8), about 0.667; the reader
    // derives this position from the direction.
    EXPECT_NEAR(read.lights2D[1][0], 0.5f + 0.5f * 0.6f / 1.8f, 1e-6f);
}

TEST_F(LegacyCarPaintBtfAxF, RefusesMissingOrShortSynthesisMaps) {
    // Views of one direction without lights: nothing is read.
    node->writeViews({{0.0f, 0.0f, 1.0f}});
    CarPaintBTF btf;
    btf.readFromAxF(node);
    EXPECT_TRUE(btf.views.empty());
    EXPECT_TRUE(btf.isEmpty());

    // With a light as well as a view the reader goes on, so the missing map is now an error and no
    // longer an early return.
    node->writeLights({{0.0f, 0.0f, 1.0f}});
    // Each call reads into a new object, so a failed attempt leaves nothing behind for the next.
    const auto error = [&] {
        try {
            CarPaintBTF other;
            other.readFromAxF(node);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(error(), "Corrupt CarpaintFlakes node: no SynthMap");
    // Width 1, height 1 and one cell for patch 0. A length of 1 lacks the height, a length of 2
    // lacks the cell.
    const std::int32_t shortMap[3] = {1, 1, 0};
    for (const std::uint64_t length : {1u, 2u}) {
        node->writeDataset("SynthMap", shortMap, H5T_NATIVE_INT32, 4, 1, &length, nullptr);
        EXPECT_EQ(error(), "Corrupt CarpaintFlakes node: SynthMap too short") << length;
    }
    const std::uint64_t whole = 3;
    // The complete map is accepted even though this test writes no patches to the node.
    node->writeDataset("SynthMap", shortMap, H5T_NATIVE_INT32, 4, 1, &whole, nullptr);
    EXPECT_EQ(error(), "");
}

}  // namespace
}  // namespace KORVELT::carpaint
