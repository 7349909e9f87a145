// Minimum-error seams between overlapping patches and the paste along them.
#include "processing/carpaint/patch_merge.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "processing/utils/texture.h"

namespace KORVELT::fitting::carpaint::texsynth {
namespace {

using utils::Texture;
using TexturePtr = std::shared_ptr<Texture<float>>;

TexturePtr texture(int w, int h, int channels, float value) {
    auto t = std::make_shared<Texture<float>>(w, h, 1, channels);
    t->fill(value);
    return t;
}

// A new patch whose distance to a zero neighbour is costs[a][c]: for the top seam a is the
// column and c the overlap row, for the left seam a is the row and c the overlap column.
TexturePtr costPatch(const std::vector<std::vector<float>>& costs, bool top) {
    const int n = static_cast<int>(costs.size());
    const int k = static_cast<int>(costs.front().size());
    auto t = top ? texture(n, k, 1, 0.0f) : texture(k, n, 1, 0.0f);
    for (int a = 0; a < n; ++a)
        for (int c = 0; c < k; ++c) (top ? t->at(a, c, 0, 0) : t->at(c, a, 0, 0)) = costs[a][c];
    return t;
}

TEST(PatchMerge, SeamTieRules) {
    struct Row {
        const char* name;
        std::vector<std::vector<float>> costs;  // along the seam, then across the overlap
        std::vector<int> seam;
        float cost;
    };
    const Row rows[] = {
        // The last cell prefers the middle; before it, the straight step ties with the first
        // diagonal and wins.
        {"straight over diagonal", {{1, 1, 5}, {9, 0, 9}}, {1, 1}, 1.0f},
        // Both diagonals tie below the straight step: the later one wins.
        {"later diagonal", {{1, 5, 1}, {9, 0, 9}}, {2, 1}, 1.0f},
        // The earlier diagonal strictly cheapest, and at the edge the missing neighbour loses.
        {"earlier diagonal", {{0, 5, 9}, {9, 9, 0}}, {1, 2}, 5.0f},
        // Equal end cells: the lowest index.
        {"lowest end", {{3, 5, 3}}, {0}, 3.0f},
        {"one cell across", {{2}, {4}, {1}}, {0, 0, 0}, 7.0f},
    };
    for (const bool top : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << (top ? " top" : " left"));
            const int n = static_cast<int>(row.costs.size());
            const int k = static_cast<int>(row.costs.front().size());
            const TexturePtr zeros = top ? texture(n, k, 1, 0.0f) : texture(k, n, 1, 0.0f);
            PatchView neighbour(zeros, ClosedRect(0, 0, static_cast<int>(zeros->getWidth()),
                                                  static_cast<int>(zeros->getHeight())), false);
            const TexturePtr patch = costPatch(row.costs, top);
            PatchView view(patch, ClosedRect(0, 0, static_cast<int>(patch->getWidth()), static_cast<int>(patch->getHeight())),
                           false);
            PatchMergeMinCut merge;
            merge.setScratchCount(1);
            const float cost = top ? merge.cutTopSeam(neighbour, view, k, 0) : merge.cutLeftSeam(neighbour, view, k, 0);
            EXPECT_EQ(cost, row.cost);
            EXPECT_EQ(top ? view.topSeam : view.leftSeam, row.seam);
            std::vector<int> mirrored;
            for (int s : row.seam) mirrored.push_back(k - s - 1);
            EXPECT_EQ(top ? neighbour.bottomSeam : neighbour.rightSeam, mirrored);
            EXPECT_TRUE(top ? view.leftSeam.empty() : view.topSeam.empty());
        }
    }
}

TEST(PatchMerge, NeighboursByPosition) {
    const TexturePtr canvas = texture(8, 8, 3, 0.0f);
    const TexturePtr patch = texture(4, 4, 3, 1.0f);
    PatchMergeMinCut merge;
    merge.setScratchCount(1);
    const auto placed = [&](int x, int y, const TexturePtr& t) {
        return PlacedPatch{x, y, PatchView(t, ClosedRect(x, y, 4, 4), false)};
    };
    struct Row {
        const char* name;
        std::vector<std::pair<int, int>> neighbours;
        float cost;
        std::size_t top, left;  // seam lengths
    };
    // Every cell of an overlap costs sqrt(3) between black and white.
    const float cell = std::sqrt(3.0f);
    const Row rows[] = {
        {"none", {}, 0.0f, 0, 0},
        {"above, two rows", {{2, 0}}, 4 * cell, 4, 0},
        {"left, one column", {{-1, 2}}, 4 * cell, 0, 4},
        {"both", {{2, 0}, {-1, 2}}, 8 * cell, 4, 4},
        {"touching above: no overlap", {{2, -2}}, 0.0f, 0, 0},
        {"beyond on the left", {{-3, 2}}, 0.0f, 0, 0},
        {"diagonal ignored", {{0, 0}}, 0.0f, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::list<PlacedPatch> neighbours;
        for (const auto& [x, y] : row.neighbours) neighbours.push_back(placed(x, y, canvas));
        PlacedPatch newPatch = placed(2, 2, patch);
        float cost = -1.0f;
        EXPECT_TRUE(merge.computeSeams(newPatch, neighbours, cost, 0));
        EXPECT_FLOAT_EQ(cost, row.cost);
        EXPECT_EQ(newPatch.view.topSeam.size(), row.top);
        EXPECT_EQ(newPatch.view.leftSeam.size(), row.left);
    }
}

TEST(PatchMerge, ViewsAndRectangles) {
    const TexturePtr t = texture(10, 6, 1, 0.0f);
    struct Row {
        const char* name;
        int x, y;
        bool wrap;
        int viewX, viewY;
    };
    const Row rows[] = {
        {"inside", 2, 1, false, 2, 1},
        {"moved inside at the right and bottom", 8, 4, false, 6, 2},
        {"taken modulo first", 13, 7, false, 3, 1},
        {"wrapping views stay", 8, 4, true, 8, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PlacedPatch placed{row.x, row.y, PatchView(t, ClosedRect(row.x, row.y, 4, 4), row.wrap)};
        EXPECT_EQ(placed.view.x, row.viewX);
        EXPECT_EQ(placed.view.y, row.viewY);
        EXPECT_EQ(placed.x, row.x);  // the nominal position stays
        EXPECT_EQ(placed.view.width(), 4);
    }
    // Reads wrap whatever the view says.
    t->at(1, 0, 0, 0) = 5.0f;
    const PatchView view(t, ClosedRect(8, 4, 4, 4), true);
    EXPECT_EQ(*view.pixel(11, 6), 5.0f);

    for (const auto& [w, h] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-2, 3}}) {
        try {
            ClosedRect(0, 0, w, h);
            ADD_FAILURE() << w << " x " << h;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "set cardinality of closed interval must not be less than 1");
        }
    }
}

TEST(PatchMerge, PasteAlongSeams) {
    // A white 4 x 4 patch over a black 6 x 6 target at (0, 0), overlap 3, both seams at 1.
    const TexturePtr white = texture(4, 4, 2, 1.0f);
    PatchView view(white, ClosedRect(0, 0, 4, 4), false);
    view.topSeam = {1, 1, 1, 1};
    view.leftSeam = {1, 1, 1, 1};
    struct Row {
        const char* name;
        float feather;
        std::vector<float> rows;  // the first four rows of the first four columns, row by row
    };
    const Row rows[] = {
        {"hard cut", 0.0f, {0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1}},
        // Only column 3 and row 3 lie in one overlap alone and blend (0, 0.5, 1 across the
        // seam); the corner where both overlaps meet stays a hard cut.
        {"feathered", 2.0f, {0, 0, 0, 0, 0, 1, 1, 0.5f, 0, 1, 1, 1, 0, 0.5f, 1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TexturePtr target = texture(6, 6, 2, 0.0f);
        pastePatch(target, 0, 0, 3, row.feather, view, nullptr, nullptr);
        std::vector<float> got;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) got.push_back(target->at(x, y, 0, 0));
        EXPECT_EQ(got, row.rows);
        EXPECT_EQ(target->at(4, 0, 0, 0), 0.0f);
    }

    // Without seams the patch is copied whole; what lies beyond the target is dropped.
    const PatchView plain(white, ClosedRect(0, 0, 4, 4), false);
    const TexturePtr target = texture(6, 6, 2, 0.0f);
    pastePatch(target, 4, 3, 3, 0.0f, plain, nullptr, nullptr);
    float sum = 0.0f;
    for (std::uint64_t i = 0; i < target->getValueCount(); ++i) sum += target->data()[i];
    EXPECT_EQ(sum, 2.0f * 2 * 3);  // 2 x 3 pixels of two channels
    EXPECT_EQ(target->at(5, 5, 0, 1), 1.0f);
    EXPECT_EQ(target->at(3, 5, 0, 1), 0.0f);

    // Provenance of written pixels: the previous source position moves on, then the new one.
    ov::Image<float> provenance(ov::ImageDimensions(6, 6, 1, 5));
    provenance.fill(-1.0f);
    pastePatch(target, 1, 1, 0, 0.0f, plain, nullptr, &provenance);
    const float* p = provenance.data() + (2 * 6 + 3) * 5;  // target (3, 2) from source (2, 1)
    EXPECT_EQ(std::vector<float>(p, p + 5), (std::vector<float>{2, 1, -1, -1, 1}));
    EXPECT_EQ(provenance.data()[0], -1.0f);
}

}  // namespace
}  // namespace KORVELT::fitting::carpaint::texsynth
