// BTF chunked data: light and view tables with their optional columns and legacy places, the
// encoding variant, the image origin and the sizes of old files.
#include <gtest/gtest.h>

#include <variant>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"
#include "libs/base/tests/child_process.h"

namespace axf {
namespace {

using Light = AxFChunkedDataNode::LightEntry;
using View = AxFChunkedDataNode::ViewEntry;

// Checks how BTF data is read from its own tables and chunks and, where these are missing, from
// the places old files use. Each test starts from material "m" with one DFMF node, handled through
// the chunked-data base type. Tables are written by the typed setters or, for old and damaged
// forms, column by column with writeTable. `material` and `btf` are reached through `file` and are
// not used once it is closed.
class ChunkedDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = std::make_unique<AxFFile>(test::wide(path), false, false, false);
        ASSERT_TRUE(file->isOpen());
        material = file->getMaterialsNode(true)->createChild<AxFMaterialNode>("m", false);
        btf = material->getRepresentationsNode(true)->appendChild<AxFDfmfNode>();
        ASSERT_NE(btf, nullptr);
    }
    // Gives the column names in the order the table iterates over them, which the tests expect to
    // be alphabetical and not that of the entry's fields. A table that cannot be read gives an
    // empty list.
    std::vector<std::string> columns(AxFBaseNode* node, const std::string& name) {
        AxFTable table;
        std::vector<std::string> names;
        if (node->readTable(name, table, {}))
            for (const auto& column : table) names.push_back(column.first);
        return names;
    }
    // Makes the metadata node at the first call and returns the existing one later, so a test may
    // call it for each value it writes.
    AxFRepresentationInfoNode* info() {
        return btf->getOrCreateChild<AxFRepresentationInfoNode>("com.orvane.MetaData", true);
    }

    // Declared first and so destroyed last, after the file has been closed.
    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "btf.axf";
    std::unique_ptr<AxFFile> file;
    AxFMaterialNode* material = nullptr;
    AxFChunkedDataNode* btf = nullptr;
};

TEST_F(ChunkedDataTest, OptionalColumnsOnlyWhenSomeEntryNeedsThem) {
    // The fields run LampID, LLSID, Rotation, LLSAngle, Theta, Phi, so 0.4 is the second light's
    // Phi. The middle three are 0 in both lights and get no column; reading gives them back as 0.
    btf->setLights({{1, 0, 0, 0, 0.1f, 0.2f}, {2, 0, 0, 0, 0.3f, 0.4f}});
    EXPECT_EQ(columns(btf, "Lights"), std::vector<std::string>({"LampID", "Phi", "Theta"}));
    std::vector<Light> lights;
    ASSERT_TRUE(btf->getLights(lights));
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(lights[1].LampID, 2);
    EXPECT_EQ(lights[1].Phi, 0.4f);
    EXPECT_EQ(lights[1].LLSID, 0);
    EXPECT_EQ(btf->getLightCount(), 2u);

    // A rotation on the first light and an LLS identifier on a later one: all six columns.
    btf->setLights({{1, 0, 0.5f, 0, 0, 0}, {2, 0, 0, 0, 0, 0}, {3, 2, 0, 0.25f, 0, 0}});
    ASSERT_TRUE(btf->getLights(lights));
    EXPECT_EQ(lights[0].Rotation, 0.5f);
    EXPECT_EQ(lights[2].LLSID, 2);
    EXPECT_EQ(lights[2].LLSAngle, 0.25f);

    btf->setViews({{4, 0, 0.1f, 0.2f}, {5, 1.5f, 0.3f, 0.4f}});
    std::vector<View> views;
    ASSERT_TRUE(btf->getViews(views));
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[1].CameraID, 5);
    EXPECT_EQ(views[1].Rotation, 1.5f);
    EXPECT_EQ(btf->getViewCount(), 2u);

    // The second representation of the material, found as "1" by the script below. It shows that
    // columns are chosen for each table by itself.
    auto* other = material->getRepresentationsNode(false)->appendChild<AxFBdiNode>();
    other->setLights({{7, 0, 0, 0, 0, 0}});
    other->setViews({{1, 0, 0, 0}});
    other->setViews({});
    EXPECT_FALSE(other->hasDataset("Views")) << "empty views remove the table";
    EXPECT_EQ(other->getViewCount(), 0u);

    // Skipping comes after the checks made through the node API, so these run without h5py too.
    if (!ov::test::systemPythonHas("h5py")) GTEST_SKIP() << "h5py is missing";
    file.reset();
    ov::test::ChildProcess check("/usr/bin/python3", {"-c", R"(
import sys, h5py, numpy as np
f = h5py.File(sys.argv[1], "r")
r = f["com.orvane.Materials/m/com.orvane.Representations"]
lights = r["0/Lights"]
assert lights.dtype.names == ('LLSAngle', 'LLSID', 'LampID', 'Phi', 'Rotation', 'Theta'), lights.dtype.names
assert lights.dtype["LLSID"] == np.int32 and lights.dtype["Theta"] == np.float32
assert list(lights["LLSID"]) == [0, 0, 2] and list(lights["Rotation"]) == [0.5, 0, 0]
views = r["0/Views"]
assert views.dtype.names == ('CameraID', 'Phi', 'Rotation', 'Theta'), views.dtype.names
zeros = r["1/Lights"]
assert zeros.dtype.names == ('LampID', 'Phi', 'Theta'), zeros.dtype.names
assert "Views" not in r["1"]
)", path.string()});
    ASSERT_TRUE(check.started());
    EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
}

TEST_F(ChunkedDataTest, LegacyTablesAndDamagedTables) {
    // Old files keep "lights" on the representation info; a capital "Lights" there is not read.
    info()->writeTable("lights", {{"LampID", std::vector<int>{3, 4}}, {"Theta", std::vector<float>{0, 0}},
                                  {"Phi", std::vector<float>{0, 0}}});
    info()->writeTable("Views", {{"CameraID", std::vector<int>{1}}, {"Theta", std::vector<float>{0}},
                                 {"Phi", std::vector<float>{0}}});
    std::vector<Light> lights;
    ASSERT_TRUE(btf->getLights(lights));
    EXPECT_EQ(lights.size(), 2u);
    EXPECT_EQ(btf->getLightCount(), 2u);
    std::vector<View> views;
    EXPECT_FALSE(btf->getViews(views));
    EXPECT_EQ(btf->getViewCount(), 0u);

    // No angles for the identifiers: refused rather than read past the columns.
    btf->writeTable("Lights", {{"LampID", std::vector<int>{1, 2}}, {"Theta", std::vector<float>{0, 0}}});
    EXPECT_FALSE(btf->getLights(lights));
    EXPECT_TRUE(lights.empty());
    btf->writeTable("Views", {{"CameraID", std::vector<int>{1}}, {"Phi", std::vector<float>{0}}});
    EXPECT_FALSE(btf->getViews(views));
    // A missing identifier or a column of another element type throws, leaving the output empty.
    btf->writeTable("Lights", {{"Theta", std::vector<float>{0}}, {"Phi", std::vector<float>{0}}});
    EXPECT_THROW(btf->getLights(lights), std::bad_variant_access);
    btf->writeTable("Views", {{"CameraID", std::vector<float>{1}}, {"Theta", std::vector<float>{0}},
                              {"Phi", std::vector<float>{0}}});
    // Puts an entry in first, so that the check after the exception shows the output was emptied
    // before the columns were read.
    views.push_back({});
    EXPECT_THROW(btf->getViews(views), std::bad_variant_access);
    EXPECT_TRUE(views.empty());
}

TEST_F(ChunkedDataTest, VariantFromTheNodeOrTheLegacyColourSpecName) {
    struct Case {
        const char* variant;  // null: no dataset
        const char* colorSpec;
        const char* expected;  // null: unset
    };
    // A Variant on the node decides even when empty: "" with "YUVg" stays unset. Without one, the
    // old colour name counts only if it equals "YUVg" apart from case: "yuvG" gives SqrtY, while a
    // shorter name, a trailing space or a non-ASCII letter gives nothing.
    const Case cases[] = {
        {"SqrtY", nullptr, "SqrtY"}, {"", "YUVg", nullptr},  {"Other", nullptr, "Other"},
        {nullptr, "yuvG", "SqrtY"},  {nullptr, "YUV", nullptr}, {nullptr, "YUVg ", nullptr},
        {nullptr, "Y\xC3\x9CVg", nullptr}, {nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // All cases share one file, so the datasets of the case before have to go first.
        btf->removeDataset("Variant");
        info()->removeDataset("RColorSpec");
        if (c.variant != nullptr) btf->writeStringDataset("Variant", std::string(c.variant));
        if (c.colorSpec != nullptr) info()->writeStringDataset("RColorSpec", std::string(c.colorSpec));
        const BtfVariant variant = btf->getVariant();
        if (c.expected == nullptr)
            EXPECT_FALSE(variant.isSet()) << (c.colorSpec ? c.colorSpec : "-");
        else
            EXPECT_EQ(variant.string(), c.expected) << (c.colorSpec ? c.colorSpec : "-");
    }
}

TEST_F(ChunkedDataTest, OriginAndSizesOfFilesWithoutChunks) {
    // With neither a chunk nor processing information, the origin is the top left.
    EXPECT_EQ(btf->getTextureOrigin().string(), "TOP_LEFT");
    auto* processing = material->getProcessingInfosNode(true)->createChild<AxFProcessingInfoNode>("scan", false);
    // The node is reached through a link that stores its path. Only after this does the
    // RightHanded value below affect the origin, turning it to the bottom left.
    btf->writeLink("ProcessingInfo", processing->getPath());
    ASSERT_EQ(btf->getProcessingInfo(), processing);
    const std::uint8_t one = 1;
    processing->writeDataset("RightHanded", &one, H5T_NATIVE_UINT8, 1, 0, nullptr, nullptr);
    EXPECT_EQ(btf->getTextureOrigin().string(), "BOTTOM_LEFT");

    // Without chunks, sizes come from the metadata, and a size missing there, such as the pixel
    // width, is 0.
    const float width = 12.5f;
    info()->writeFloatDataset("WidthMM", &width, 0, nullptr);
    const std::int32_t pixels = 640;
    info()->writeDataset("HeightPixel", &pixels, H5T_NATIVE_INT32, 4, 0, nullptr, nullptr);
    EXPECT_EQ(btf->getWidthMM(), 12.5f);
    EXPECT_EQ(btf->getHeightPixel(), 640);
    EXPECT_EQ(btf->getWidthPixel(), 0);

    // A plain lookup in place of the chunks: no channels.
    btf->getSourcesNode(true)->createChild<AxFResourceLookupOperatorNode>("Chunks", false);
    EXPECT_NE(btf->getChunksOperator(), nullptr);
    EXPECT_EQ(btf->getChannelCount(), 0u);
    EXPECT_EQ(btf->getChunkCount(0), 0u);
}

TEST_F(ChunkedDataTest, TheFirstChunkAnswersBeforeTheLegacyValues) {
    auto* chunks = btf->getSourcesNode(true)->createChild<AxFChunkLookupOperatorNode>("Chunks", false);
    // Each pair is channel, then chunk: channels 0 and 1 make two, and channel 0 has the chunks 0
    // and 1. Only "c00" gets a resource below, so the counts come from the pairs and not from the
    // data present.
    ASSERT_TRUE(chunks->writeChannelChunkPairs({"c00", "c01", "c10"}, {{0, 0}, {0, 1}, {1, 0}}));
    auto* first = material->getMaterialResourcesNode(true)->createChild<AxFPcaCompressedDataNode>("c00", false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(btf->getChannelCount(), 2u);
    EXPECT_EQ(btf->getChunkCount(0), 2u);

    // Both old sizes are 12.5, so each result tells its source: the height of 30 can only be the
    // chunk's, the width of 12.5 only the metadata's.
    const float legacy = 12.5f;
    info()->writeFloatDataset("WidthMM", &legacy, 0, nullptr);
    info()->writeFloatDataset("HeightMM", &legacy, 0, nullptr);
    first->setWidthMM(0);
    first->setHeightMM(30);
    EXPECT_EQ(btf->getWidthMM(), 12.5f) << "a chunk width of 0 falls through";
    EXPECT_EQ(btf->getHeightMM(), 30.0f);

    auto* processing = material->getProcessingInfosNode(true)->createChild<AxFProcessingInfoNode>("scan", false);
    btf->writeLink("ProcessingInfo", processing->getPath());
    const std::uint8_t one = 1;
    // Right-handed processing alone would give the bottom left, so the top left below can only
    // come from the chunk.
    processing->writeDataset("RightHanded", &one, H5T_NATIVE_UINT8, 1, 0, nullptr, nullptr);
    ImageOrigin topLeft;
    topLeft.assign(EImageOriginBase::TOP_LEFT);
    first->setTextureOrigin(topLeft);
    EXPECT_EQ(btf->getTextureOrigin().string(), "TOP_LEFT") << "the chunk's own origin wins";
}

}  // namespace
}  // namespace axf
