// Lookup grids and camera calibrations in AxF nodes, with the grid's datasets read back by
// h5py, and the tables a damaged file must not bring in.
#include "processing/utils/axf_records.h"

#include <gtest/gtest.h>
#include <hdf5.h>
#include <unistd.h>

#include <cmath>
#include <stdexcept>

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"
#include "libs/base/tests/child_process.h"

namespace KORVELT::utils {
namespace {

// Two rows covering the columns 0..3 and 1..2 of a 4 x 4 grid over three samples.
HemisphereLerpLUT twoRows() {
    HemisphereLerpLUT table;
    table.interpolationToZero = false;
    table.interpolationType = 2;
    // A line holds the first column, the cell count and the index of its first cell in entries.
    // The second row's two cells are therefore entries 4 and 5, right after the four of the first
    // row.
    table.lines = {{0, 4, 0}, {1, 2, 4}};
    // Cell 4 gets the samples {1, 2, 0}, which the round trip looks for.
    for (int i = 0; i < 6; ++i) table.entries.push_back({{i % 3, (i + 1) % 3, 0}, {0.5f, 0.25f, 0.25f}});
    table.samples = {{0.5f, 0.5f}, {0.25f, 0.5f}, {0.5f, 0.75f}};
    return table;
}

// The same rows in a whole 4 x 4 grid: the last two rows cover nothing.
HemisphereLerpLUT squareGrid() {
    HemisphereLerpLUT table = twoRows();
    // Start 6 equals the number of cells. That is allowed for a row with count 0, since nothing is
    // read from there.
    table.lines.push_back({-1, 0, 6});
    table.lines.push_back({-1, 0, 6});
    return table;
}

// Gives a test a new AxF file in a temporary folder and a lookup table node named "lut" in it.
// Members are destroyed in reverse order, so the file is closed before folder_ goes. node_ is a
// plain pointer got through the open file and must not be used after close().
class AxFRecords : public testing::Test {
protected:
    void SetUp() override {
        file_ = std::make_unique<axf::AxFFile>(axf::test::wide(path()), true, false, false);
        ASSERT_TRUE(file_->isOpen());
        node_ = file_->getRootNode()->createChild("lut", axf::AxFHemisphereLUTNode::getTypeName(), true);
        ASSERT_NE(node_, nullptr);
    }
    std::filesystem::path path() const { return folder_ / "records.axf"; }
    void close() { file_.reset(); }

    template <class T>
    void writeArray(const char* name, const std::vector<T>& values, hid_t type) {
        // Writes a flat dataset. type has to describe T, because sizeof(T) is passed as the
        // element size next to it. Tests call this on names that already exist, with another
        // length, to replace good data with damaged data.
        const std::uint64_t extent = values.size();
        node_->writeDataset(name, values.data(), type, sizeof(T), 1, &extent, nullptr);
    }

    ov::test::TempFolder folder_;
    std::unique_ptr<axf::AxFFile> file_;
    axf::AxFBaseNode* node_ = nullptr;
};

TEST_F(AxFRecords, LookupTableRoundTripAndAnOutsideReader) {
    writeLookupTable(squareGrid(), node_);
    HemisphereLerpLUT read;
    readLookupTable(node_, read);
    EXPECT_FALSE(read.interpolationToZero);
    EXPECT_EQ(read.interpolationType, 2);
    EXPECT_EQ(read.resolution, 4);
    EXPECT_EQ(read.lines[3].firstColumn, -1);
    ASSERT_EQ(read.entries.size(), 6u);
    // The resolution is not set by the writer's side here: 4 follows from the four lines, the last
    // two of which are empty.
    EXPECT_EQ(read.entries[4].indices, (std::array<std::int32_t, 3>{1, 2, 0}));
    EXPECT_EQ(read.lines[1].start, 4);
    EXPECT_EQ(read.samples.size(), 3u);
    EXPECT_EQ(node_->getDatasetFlags("InterpolationType"), 1);

    // Without samples the reader keeps its own; an empty grid removes the grid datasets.
    HemisphereLerpLUT noSamples = squareGrid();
    noSamples.samples.clear();
    writeLookupTable(noSamples, node_);
    HemisphereLerpLUT kept;
    // Four samples of its own, so that a count of 3 after reading can come from the file alone.
    kept.samples = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
    readLookupTable(node_, kept);
    EXPECT_EQ(kept.samples.size(), 3u);  // the dataset written first stays

    // The two rows alone, as the outside reader sees them.
    writeLookupTable(twoRows(), node_);

    const std::string path = this->path().string();
    // The child process opens the same file, so HDF5 must have written everything out and closed
    // it first. From here on node_ is unusable.
    close();
    if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is missing";
    ov::test::ChildProcess reader("/usr/bin/python3",
                                  {"-c",
                                   "import sys, h5py\n"
                                   "g = h5py.File(sys.argv[1], 'r')['lut']\n"
                                   "print(list(g['Lines'][()]), g['Indices'].shape, g['Weights'].shape, g['Samples'].shape,\n"
                                   "      g['InterpolationType'][()], g['InterpolationType'].attrs['axf.flags'])\n",
                                   path});
    ASSERT_TRUE(reader.started());
    const std::optional<int> status = reader.waitForExit(std::chrono::seconds(60));
    // A missing h5py skips the test; another failure of the script falls through to the assertion
    // below and shows its output.
    if (status != 0 && reader.output().find("No module named 'h5py'") != std::string::npos)
        GTEST_SKIP() << "h5py (python3-h5py) is not installed";
    ASSERT_EQ(status, 0) << reader.output();
    // All grid datasets are flat: two lines of 3 numbers, 6 cells x 3 = 18 indices and 18 weights,
    // 3 samples x 2 = 6 floats. Then come interpolation type 2 and its flags 1.
    EXPECT_EQ(reader.output(), "[0, 4, 0, 1, 2, 4] (18,) (18,) (6,) 2 1\n");
}

TEST_F(AxFRecords, TwoDimensionalWeightsLeaveTheGrid) {
    writeLookupTable(squareGrid(), node_);
    const std::vector<float> weights(18, 1.0f);
    // The same 18 floats as a valid dataset, but shaped 6 x 3. The number of dimensions alone
    // makes the reader pass over the grid, without an exception.
    const std::uint64_t extent[2] = {6, 3};
    node_->writeDataset("Weights", weights.data(), H5T_NATIVE_FLOAT, 4, 2, extent, nullptr);
    HemisphereLerpLUT table;
    // Differs from the 2 in the file, so the check below shows that the setting was read.
    table.interpolationType = 9;
    readLookupTable(node_, table);
    EXPECT_TRUE(table.entries.empty());
    // Not the 4 that the four lines in the file would give.
    EXPECT_EQ(table.resolution, 512);
    EXPECT_EQ(table.interpolationType, 2);  // the settings are read all the same
    EXPECT_EQ(table.samples.size(), 3u);
}

TEST_F(AxFRecords, DamagedTablesAreRefused) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> lines;
        std::vector<std::int32_t> indices;
    };
    const std::vector<std::int32_t> goodIndices(18, 0);
    // Pads two rows to four lines, so the grid has resolution 4 and six cells and the damage lies
    // in the first two rows alone.
    const std::vector<std::int32_t> emptyRows = {-1, 0, 6, -1, 0, 6};
    const auto grid = [&emptyRows](std::vector<std::int32_t> rows) {
        rows.insert(rows.end(), emptyRows.begin(), emptyRows.end());
        return rows;
    };
    std::vector<std::int32_t> beyondSamples = goodIndices, negativeIndex = goodIndices;
    // The table has three samples, so 2 is the last valid index and 3 the first one outside.
    beyondSamples.back() = 3;
    negativeIndex.back() = -1;
    std::vector<std::int32_t> tooManyRows;
    // Empty rows are valid in themselves; 4097 of them are one more than the limit.
    for (int i = 0; i < 4097; ++i) tooManyRows.insert(tooManyRows.end(), {-1, 0, 0});
    // The undamaged rows are {0, 4, 0} and {1, 2, 4}. {0, 2, 5} would need cells 5 and 6 where 5
    // is the last, and {1, 4, 0} would cover columns 1 to 4 where 3 is the last.
    const Case cases[] = {
        {"more than 4096 lines", tooManyRows, goodIndices},
        {"lines not in threes", {0, 4, 0, 1}, goodIndices},
        {"negative count", grid({0, -1, 0, 1, 2, 4}), goodIndices},
        {"negative first column of a covered row", grid({-1, 2, 0, 1, 2, 4}), goodIndices},
        {"negative start", grid({0, 4, -1, 1, 2, 4}), goodIndices},
        {"row beyond the cells", grid({0, 4, 0, 0, 2, 5}), goodIndices},
        {"row beyond the resolution", grid({1, 4, 0, 0, 2, 4}), goodIndices},
        {"index beyond the samples", grid({0, 4, 0, 1, 2, 4}), beyondSamples},
        {"negative index", grid({0, 4, 0, 1, 2, 4}), negativeIndex},
    };
    for (const Case& c : cases) {
        // Writing a good table first undoes the damage of the previous case and supplies matching
        // weights and samples.
        writeLookupTable(squareGrid(), node_);
        writeArray("Lines", c.lines, H5T_NATIVE_INT32);
        writeArray("Indices", c.indices, H5T_NATIVE_INT32);
        HemisphereLerpLUT table = squareGrid();
        // The file holds type 2. Type 7 and the six entries must survive the exception, so the
        // reader has to check the whole table before it changes the caller's.
        table.interpolationType = 7;
        try {
            readLookupTable(node_, table);
            ADD_FAILURE() << c.what;
        } catch (const std::runtime_error& e) {
            // The message has to contain the node's path in the file.
            EXPECT_NE(std::string(e.what()).find("/lut"), std::string::npos) << e.what();
        }
        EXPECT_EQ(table.interpolationType, 7) << c.what;
        EXPECT_EQ(table.entries.size(), 6u) << c.what;
    }

    // An odd sample count drops the last value.
    writeLookupTable(squareGrid(), node_);
    writeArray("Samples", std::vector<float>{0.5f, 0.5f, 0.25f, 0.5f, 0.5f, 0.75f, 0.9f}, H5T_NATIVE_FLOAT);
    HemisphereLerpLUT table;
    readLookupTable(node_, table);
    EXPECT_EQ(table.samples.size(), 3u);
    EXPECT_EQ(table.samples[2], (std::array<float, 2>{0.5f, 0.75f}));
    // A null node is accepted by both functions; the test passes if neither crashes nor throws.
    readLookupTable(nullptr, table);
    writeLookupTable(table, nullptr);
}

TEST_F(AxFRecords, EveryBuiltGridReadsBackUnchanged) {
    // Rows above and below the disc carry first column -1 and no cells.
    std::vector<Point2f> samples{{0.5f, 0.5f}};
    // Six points on a circle of radius 0.3 around the middle, pi/3 apart: k = 0 gives (0.8, 0.5).
    for (int k = 0; k < 6; ++k)
        samples.push_back({0.5f + 0.3f * std::cos(k * 1.0471976f), 0.5f + 0.3f * std::sin(k * 1.0471976f)});
    // The second pass writes a larger grid over the first one in the same node, so datasets must
    // change their size.
    for (const std::int32_t resolution : {7, 64}) {
        HemisphereLerpLUT built;
        built.resolution = resolution;
        built.build(samples, nullptr);
        writeLookupTable(built, node_);
        HemisphereLerpLUT read;
        // Ties build() to the reader's checks: a row that build() makes and the reader refuses
        // would fail here.
        ASSERT_NO_THROW(readLookupTable(node_, read)) << resolution;
        EXPECT_EQ(read.resolution, resolution);
        ASSERT_EQ(read.lines.size(), built.lines.size());
        for (std::size_t i = 0; i < read.lines.size(); ++i) {
            EXPECT_EQ(read.lines[i].firstColumn, built.lines[i].firstColumn);
            EXPECT_EQ(read.lines[i].count, built.lines[i].count);
            EXPECT_EQ(read.lines[i].start, built.lines[i].start);
        }
        ASSERT_EQ(read.entries.size(), built.entries.size());
        for (std::size_t i = 0; i < read.entries.size(); ++i) {
            EXPECT_EQ(read.entries[i].indices, built.entries[i].indices);
            // Exact comparison is right, since the weights are stored as the same 32-bit floats.
            EXPECT_EQ(read.entries[i].weights, built.entries[i].weights);
        }
        EXPECT_EQ(read.samples, built.samples);
    }
}

TEST_F(AxFRecords, CameraCalibration) {
    // No node at all gives the standard calibration, with a 1 in the middle of the 3 x 3 matrix. A
    // node that lacks datasets gives zeros instead, as the end of this test shows.
    const CameraCalibration standard = readCameraCalibrationNode(nullptr);
    EXPECT_EQ(standard.calibrationMatrix[4], 1.0f);
    EXPECT_EQ(cameraMountedLightPosition(standard), (std::array<float, 3>{-2.048f, -3.415f, 2.5f}));

    auto* camera = file_->getRootNode()->createChild("camera", axf::AxFCameraNode::getTypeName(), true);
    ASSERT_NE(camera, nullptr);
    // A quarter turn about z together with a translation of 1 along x puts the camera at (0, 1,
    // 0). The tolerance is needed because the cosine of a float pi/2 is not exactly 0.
    const float rotation[3] = {0.0f, 0.0f, static_cast<float>(M_PI / 2)};
    const float translation[3] = {1.0f, 0.0f, 0.0f};
    const float phi = 0.75f;
    const std::uint64_t three = 3;
    camera->writeFloatDataset("Rotation", rotation, 1, &three);
    camera->writeFloatDataset("Translation", translation, 1, &three);
    // A scalar: zero dimensions and therefore no extent.
    camera->writeFloatDataset("IdealPhi", &phi, 0, nullptr);
    const CameraCalibration read = readCameraCalibrationNode(camera);
    EXPECT_NEAR(read.position[0], 0.0f, 1e-6f);
    EXPECT_NEAR(read.position[1], 1.0f, 1e-6f);
    EXPECT_NEAR(read.position[2], 0.0f, 1e-6f);
    EXPECT_EQ(read.idealPhi, 0.75f);
    EXPECT_EQ(read.idealTheta, 0.0f);
    EXPECT_EQ(read.calibrationMatrix, (std::array<float, 9>{}));  // missing: zeros, not the identity
    EXPECT_EQ(read.distortion, (std::array<float, 4>{}));
}

}  // namespace
}  // namespace KORVELT::utils
