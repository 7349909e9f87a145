// Resource nodes: what each class answers, values inherited along the resource chain and from
// old files, images read by axis layout, mip chains, enumerations and the writers.
#include <gtest/gtest.h>

#include <numeric>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"
#include "processing/utils/texture.h"

namespace axf {
namespace {

using Texture = KORVELT::utils::Texture<float>;

// Assigns the raw enumerator to a default-constructed ImageOrigin, so tests can pass a set origin
// inline; a plain {} stands for the unset one.
ImageOrigin origin(EImageOriginBase::value_type value) {
    ImageOrigin o;
    o.assign(value);
    return o;
}

ResourceType resourceType(EResourceTypeBase::value_type value) {
    ResourceType t;
    t.assign(value);
    return t;
}

// Values 0, 1, 2, ... in the given shape.
void writeData(AxFBaseNode* node, const std::vector<std::uint64_t>& shape, const std::string& name = "Data") {
    // The count starts at 1, so a shape without axes still writes one value, as a scalar. A shape
    // with a zero extent writes none. For {4, 6, 3} there are 72 values and element (v, u, c)
    // holds (v * 6 + u) * 3 + c, which is how the expected pixels below can be worked out by hand.
    std::uint64_t count = 1;
    for (auto e : shape) count *= e;
    std::vector<float> values(count);
    std::iota(values.begin(), values.end(), 0.0f);
    // Rank 0 goes with a null shape pointer; otherwise the rank is the number of extents.
    node->writeFloatDataset(name, values.data(), static_cast<int>(shape.size()), shape.empty() ? nullptr : shape.data());
}

// Values count up from start in the storage order of the texture, always with a single depth
// slice.
Texture image(std::uint64_t width, std::uint64_t height, std::uint64_t channels, float start = 0) {
    Texture t(width, height, 1, channels);
    std::iota(t.data(), t.data() + t.getValueCount(), start);
    return t;
}

// The result of getDatasetDims is ignored, so a lookup that adds nothing shows up as an empty
// vector in the comparison.
std::vector<std::uint64_t> dims(AxFBaseNode* node, const std::string& name = "Data") {
    std::vector<std::uint64_t> out;
    node->getDatasetDims(name, out);
    return out;
}

class ResourceNodesTest : public ::testing::Test {
protected:
    // A failed open ends SetUp here and gtest then skips the test body, so no test runs with the
    // null node pointers. The resource collection hangs under the material, hence the order.
    void SetUp() override {
        file = std::make_unique<AxFFile>(test::wide(folder / "resources.axf"), false, false, false);
        ASSERT_TRUE(file->isOpen());
        material = file->getMaterialsNode(true)->createChild<AxFMaterialNode>("m", false);
        resources = material->getResourcesNode(true);
    }
    template <class T>
    T* make(const std::string& path) {
        // A path with a slash reaches into a nested collection: "sub/d" lands under the collection
        // "sub".
        return resources->getOrCreateResourceAt<T>(path, true);
    }

    ov::test::TempFolder folder;
    // Declared after folder and therefore destroyed before it, so the file object is gone before
    // the folder that contains it.
    std::unique_ptr<AxFFile> file;
    AxFMaterialNode* material = nullptr;
    AxFResourceCollectionNode* resources = nullptr;
};

TEST_F(ResourceNodesTest, ClassesAnswerFromWhatTheyStore) {
    auto* uniform = make<AxFUniformNode>("u");
    writeData(uniform, {3});
    // The 7 passed as default is ignored: a uniform node counts as one pixel of zero physical
    // size.
    EXPECT_EQ(uniform->getWidthPixel(7, false), 1);
    EXPECT_EQ(uniform->getHeightPixel(7, false), 1);
    EXPECT_EQ(uniform->getWidthMM(7, false), 0);
    EXPECT_EQ(uniform->getExtent(0), 3u);
    EXPECT_FALSE(uniform->isSpatiallyVarying());
    // Even with BOTTOM_LEFT offered as default the answer stays unset, unlike a data node, which
    // hands the default back when nothing else applies.
    EXPECT_FALSE(uniform->getTextureOrigin(origin(EImageOriginBase::BOTTOM_LEFT), false).isSet());
    float color[3] = {};
    EXPECT_TRUE(uniform->getColor3(color));
    EXPECT_EQ(color[2], 2.0f);

    // Two values are neither a colour nor a scalar, so both getters refuse. The getters go by the
    // exact number of stored values and do not take the first of several.
    auto* two = make<AxFDataNode>("two");
    writeData(two, {2});
    float scalar = 0;
    EXPECT_FALSE(two->getColor3(color));
    EXPECT_FALSE(two->getScalar(scalar));
    auto* one = make<AxFDataNode>("one");
    writeData(one, {1});
    EXPECT_TRUE(one->getScalar(scalar));

    auto* colour = make<AxFTrichromaticColorNode>("c");
    // 0x3C00 is 1.0 in IEEE half precision, so the 1.0f read back below shows that the stored
    // halves are converted to float.
    const std::uint16_t halves[3] = {0x3C00, 0x3C00, 0x3C00};
    const std::uint64_t three = 3;
    colour->writeHalfDataset("Values", halves, 1, &three);
    // The values were just written as halves, yet this class answers false. Half precision is
    // reported further down by an enumeration, from the "Data" of its item.
    EXPECT_FALSE(colour->isHalfPrecision());
    EXPECT_TRUE(colour->getColor3(color));
    EXPECT_EQ(color[0], 1.0f);
    EXPECT_EQ(colour->getExtent(0), 3u);
    // An axis beyond the rank has extent 0 and is not an error.
    EXPECT_EQ(colour->getExtent(1), 0u);
    Texture t;
    // The three stored values become the channels of the image.
    EXPECT_TRUE(colour->readImage(t, 0, false));
    EXPECT_EQ(t.getChannels(), 3u);

    // The only level is a uniform node without data. The mip map then has rank 0 and returns the
    // default width 9, where the uniform node above insisted on 1.
    auto* mipMap = make<AxFMipMapNode>("mm");
    mipMap->createChild<AxFUniformNode>("0", false);
    EXPECT_EQ(mipMap->getRank(), 0);
    EXPECT_EQ(mipMap->getWidthPixel(9, false), 9);
    EXPECT_FALSE(mipMap->getColor3(color));
    EXPECT_FALSE(mipMap->getScalar(scalar));

    auto* enumeration = make<AxFResourceEnumerationNode>("e");
    // A child that is a regular node, not a resource, must not upset the question; the answer
    // turns true only once item "0" holds half-precision data.
    enumeration->createChild("1", AxFRegularNode::getTypeName(), false);
    EXPECT_FALSE(enumeration->isHalfPrecision());
    auto* item = enumeration->createChild<AxFDataNode>("0", false);
    std::uint16_t half = 0x3C00;
    const std::uint64_t single = 1;
    item->writeHalfDataset("Data", &half, 1, &single);
    EXPECT_TRUE(enumeration->isHalfPrecision());

    // The pairs hold base class pointers, so one loop can compare the number each class returns.
    // The plain collection is the odd one out with -1, although the enumeration, also a container,
    // gives 0.
    const std::pair<AxFResourceNode*, int> kinds[] = {{resources, -1}, {enumeration, 0}, {one, 1}, {mipMap, 2},
                                                      {uniform, 3},    {colour, 4}};
    for (const auto& [node, kind] : kinds) EXPECT_EQ(node->getResourceKind(), kind) << node->getName();
}

TEST_F(ResourceNodesTest, InheritedValues) {
    auto* sub = make<AxFResourceCollectionNode>("sub");
    auto* data = make<AxFDataNode>("sub/d");
    float mm = 12.5f;
    // Written with rank 0 on the collection only. The data node has no width of its own, so it
    // answers 12.5 from its parent and not the default 1.
    sub->writeFloatDataset("WidthMM", &mm, 0, nullptr);
    EXPECT_EQ(data->getWidthMM(1, false), 12.5f);
    EXPECT_EQ(data->getResourcePath(), "sub/d");

    // The chain always ends in "TOP_LEFT" below a resource parent; a node without one gives the default.
    EXPECT_EQ(data->getTextureOrigin(origin(EImageOriginBase::BOTTOM_LEFT), false), EImageOriginBase::TOP_LEFT);
    // Created directly below the material, outside the resource collection, so there is no
    // resource parent to ask and the default comes back.
    auto* alone = material->createChild<AxFDataNode>("alone", false);
    EXPECT_EQ(alone->getTextureOrigin(origin(EImageOriginBase::BOTTOM_LEFT), false), EImageOriginBase::BOTTOM_LEFT);
    sub->setTextureOrigin(origin(EImageOriginBase::BOTTOM_LEFT));
    // The lower-case text is not accepted as an origin. The search goes on to the parent, which
    // gives BOTTOM_LEFT, so a value that cannot be parsed acts like a missing one.
    data->writeStringDataset("TextureOrigin", std::string("top_left"));
    EXPECT_EQ(data->getTextureOrigin({}, false), EImageOriginBase::BOTTOM_LEFT);

    // The type is set on the collection alone. The data node inherits it and, having no "Layout"
    // stored, derives one from it: Normal makes the channel axis "X,Y,Z".
    sub->setResourceType(resourceType(EResourceTypeBase::Normal), true);
    EXPECT_EQ(data->getResourceType({}, false), EResourceTypeBase::Normal);
    std::vector<std::wstring> layout;
    ASSERT_TRUE(data->getLayout(layout, false));
    EXPECT_EQ(layout, (std::vector<std::wstring>{L"V", L"U", L"X,Y,Z"}));
    data->writeStringDataset("Type", std::string());
    EXPECT_FALSE(data->getResourceType(resourceType(EResourceTypeBase::Color), false).isSet());
}

TEST_F(ResourceNodesTest, LegacyFilesAskTheRepresentation) {
    auto* representation = material->getRepresentationsNode(true)->appendChild<AxFSvbrdfNode>();
    auto* info = representation->createChild<AxFRepresentationInfoNode>("com.orvane.MetaData", true);
    ASSERT_NE(info, nullptr);
    const std::int32_t width = 64;
    // Only the width is stored on the info node; the missing height is what the last check of this
    // test relies on.
    info->writeDataset("WidthPixel", &width, H5T_NATIVE_INT32, 4, 0, nullptr, nullptr);
    auto* data = make<AxFDataNode>("d");
    writeData(data, {4, 6, 3});
    EXPECT_EQ(data->getWidthPixel(1, false), 6);  // not legacy: the extent of axis 1
    // Lowering the file version is all that changes between the two calls: the same question now
    // gives 64 from the info node where it gave 6 from the data.
    file->writeVersion({0, 9, 0});
    EXPECT_EQ(data->getWidthPixel(1, false), 64);
    // With true as second argument the representation is not asked, and the extent of axis 1
    // counts again.
    EXPECT_EQ(data->getWidthPixel(1, true), 6);
    // In a legacy file the missing height yields the passed default 5, not the extent 4 of axis 0.
    EXPECT_EQ(data->getHeightPixel(5, false), 5);  // the info node lacks it
}

TEST_F(ResourceNodesTest, ReadImageByLayout) {
    struct Case {
        std::vector<std::uint64_t> shape;
        std::vector<std::wstring> layout;
        // Passed to readImage as its last argument. Slices are then joined as extra channels: {2,
        // 4, 6, 3} reads as depth 2 with 3 channels when false, and as depth 1 with 6 channels
        // when true.
        bool fold;
        // When false, the read must be refused and the remaining fields of the row are not looked
        // at.
        bool ok;
        std::uint64_t width, height, depth, channels;
        float value;  // at pixel (1, 0), channel 0
        float sliceValue = 0;  // at pixel (0, 0) of slice 1
    };
    // Each value is the stride of the U axis, since pixel (1, 0) is one step along U from element
    // 0. Shape {4, 6, 3} steps over 3 channels, {4, 6, 2, 3} with Z inside over 2 * 3 = 6, and
    // channels first {3, 4, 6} over 1. Slice 1 of {2, 4, 6, 3} starts at 4 * 6 * 3 = 72. Five axes
    // can only be read folded: the 8 puts U on axis 1, with 2 * 2 * 2 values behind it.
    const Case cases[] = {
        {{4, 6, 3}, {}, false, true, 6, 4, 1, 3, 3},
        {{2, 4, 6, 3}, {}, false, true, 6, 4, 2, 3, 3, 72},
        {{2, 4, 6, 3}, {}, true, true, 6, 4, 1, 6, 3},
        {{4, 6, 2, 3}, {L"V", L"U", L"Z", L"R,G,B"}, false, true, 6, 4, 2, 3, 6, 3},
        {{3, 4, 6}, {L"R,G,B", L"V", L"U"}, false, true, 6, 4, 1, 3, 1},
        {{3, 4, 6}, {L"R,G,B", L"U", L"X"}, false, true, 4, 3, 1, 6, 6},  // no "V": identity
        {{3, 4, 6}, {L"V", L"U"}, false, true, 4, 3, 1, 6, 6},              // count differs from rank
        {{4, 6}, {}, false, true, 6, 4, 1, 1, 1},
        {{5}, {}, false, true, 1, 1, 1, 5, 0},
        {{2, 2, 2, 2, 2}, {}, false, false, 0, 0, 0, 0, 0},
        {{2, 2, 2, 2, 2}, {}, true, true, 2, 2, 1, 8, 8},
        {{4, 0, 3}, {}, false, false, 0, 0, 0, 0, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        // The trace takes the index before the node name below increments it, so a failure names
        // the right row.
        SCOPED_TRACE(index);
        // A new node for each row, so that a "Layout" written for one case cannot affect the next.
        auto* data = make<AxFDataNode>("d" + std::to_string(index++));
        writeData(data, c.shape);
        if (!c.layout.empty()) data->writeWStringArray("Layout", c.layout);
        Texture t;
        ASSERT_EQ(data->readImage(t, 0, c.fold), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(t.getWidth(), c.width);
        EXPECT_EQ(t.getHeight(), c.height);
        EXPECT_EQ(t.getDepth(), c.depth);
        EXPECT_EQ(t.getChannels(), c.channels);
        // Pixel (1, 0) exists only from width 2 on. The one-axis row {5} has width 1, so its value
        // is not compared.
        if (c.width > 1) {
            EXPECT_EQ(t.at(1, 0, 0, 0), c.value);
        }
        if (c.depth > 1) {
            EXPECT_EQ(t.at(0, 0, 1, 0), c.sliceValue);
        }
        // A data node has a single level, so level 1 is refused even where level 0 could be read.
        EXPECT_FALSE(data->readImage(t, 1, c.fold));
    }
}

TEST_F(ResourceNodesTest, LayoutOverridesStoredPixelSize) {
    auto* data = make<AxFDataNode>("d");
    writeData(data, {4, 6, 3});
    data->setLayout({L"V", L"U", L"R,G,B"});
    const std::int32_t eight = 8;
    // The stored width 8 disagrees with the data on purpose. The layout marks axis 1 as "U", and
    // its extent 6 wins.
    data->writeDataset("WidthPixel", &eight, H5T_NATIVE_INT32, 4, 0, nullptr, nullptr);
    EXPECT_EQ(data->getWidthPixel(1, false), 6);
    // An image node without layout or stored size takes its width from axis 1 and its height from
    // axis 0.
    auto* image = make<AxFImageNode>("i");
    writeData(image, {4, 6, 3});
    EXPECT_EQ(image->getWidthPixel(1, false), 6);
    EXPECT_EQ(image->getHeightPixel(1, false), 4);
}

TEST(TransposeArrayTest, Cases) {
    const float source[6] = {0, 1, 2, 3, 4, 5};  // 2 x 3
    float out[6] = {};
    std::vector<std::uint64_t> extents = {2, 3};
    // Extents are passed by reference and come back permuted, {2, 3} as {3, 2}. The output walks
    // the source column by column: 0 and 3, then 1 and 4, then 2 and 5.
    ASSERT_TRUE(transposeArray(source, out, extents, {1, 0}));
    EXPECT_EQ(extents, (std::vector<std::uint64_t>{3, 2}));
    EXPECT_EQ(std::vector<float>(out, out + 6), (std::vector<float>{0, 3, 1, 4, 2, 5}));
    // Each entry holds extents and then the axis order. In turn: an axis used twice, an axis out
    // of range, a zero extent, an order shorter than the rank, no axes at all, and 2^40 * 2^40 =
    // 2^80 elements, which overflows 64 bits. All must be refused before copying, as source has
    // just six values.
    const std::vector<std::vector<std::uint64_t>> refused[] = {
        {{2, 3}, {0, 0}}, {{2, 3}, {0, 2}}, {{2, 0}, {1, 0}}, {{2, 3}, {0}}, {{}, {}},
        {{1ull << 40, 1ull << 40}, {1, 0}}};
    for (const auto& c : refused) {
        // A copy, because the function may change its extents argument and the table is const.
        std::vector<std::uint64_t> e = c[0];
        EXPECT_FALSE(transposeArray(source, out, e, c[1]));
    }
}

TEST(MipChainTest, HalvesByFloor) {
    struct Case {
        std::uint64_t width, height;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> levels;
    };
    // The source itself is the first level. Each side is halved rounding down but kept at 1 or
    // more, until both are 1: 7 x 3 gives 3 x 1, then 1 x 1. A zero side gives no levels.
    const Case cases[] = {{1, 1, {{1, 1}}}, {0, 5, {}}, {2, 2, {{2, 2}, {1, 1}}}, {7, 3, {{7, 3}, {3, 1}, {1, 1}}}};
    for (const Case& c : cases) {
        Texture source(c.width, c.height, 1, 2);
        FloatTextures levels;
        buildMipChain(levels, source);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> sizes;
        for (const auto& level : levels) sizes.emplace_back(level.getWidth(), level.getHeight());
        EXPECT_EQ(sizes, c.levels) << c.width << "x" << c.height;
    }
}

TEST_F(ResourceNodesTest, EnumerationsAndMipMapsPassQuestionsOn) {
    auto* three = make<AxFResourceEnumerationNode>("three");
    // The items hold 0, 0.5 and 1. A colour is gathered from one scalar per item, so color[2]
    // comes from the third.
    for (int i = 0; i < 3; ++i) three->appendChild<AxFUniformNode>()->writeUniformScalar(0.5f * i);
    float color[3] = {-1, -1, -1};
    ASSERT_TRUE(three->getColor3(color));
    EXPECT_EQ(color[2], 1.0f);
    Texture t;
    // Three items have the indices 0 to 2, so 3 is past the end.
    EXPECT_FALSE(three->readImage(t, 3, false));

    auto* broken = make<AxFResourceEnumerationNode>("broken");
    // Item 1 gets two values and so has no scalar. Gathering stops there, which leaves the third
    // entry at -1; callers must not rely on the array after a false result.
    for (int i = 0; i < 3; ++i) writeData(broken->appendChild<AxFUniformNode>(), {i == 1 ? 2u : 1u});
    float partial[3] = {-1, -1, -1};
    EXPECT_FALSE(broken->getColor3(partial));
    EXPECT_EQ(partial[2], -1.0f);  // item 2 is never read
    // Appended items are named from "0", so this removes the third one and leaves two, too few for
    // a colour.
    broken->removeChild("2");
    EXPECT_FALSE(broken->getColor3(partial));

    // A plain collection does not pass the question on, even though its only child could answer
    // with three values.
    auto* collection = make<AxFResourceCollectionNode>("col");
    writeData(collection->createChild<AxFUniformNode>("x", false), {3});
    EXPECT_FALSE(collection->getColor3(color));

    auto* mipMap = make<AxFMipMapNode>("mm");
    writeData(mipMap->addLevel(), {2, 2, 3});
    // A level without data makes the whole read fail. The list still gets an entry for it and
    // level 0 stays filled, so the size of the list alone does not tell success.
    mipMap->createChild<AxFUniformNode>("1", false);
    FloatTextures levels;
    EXPECT_FALSE(mipMap->readImages(levels, false));
    EXPECT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].getWidth(), 2u);
}

TEST_F(ResourceNodesTest, WritersChooseTheNodeKind) {
    struct Case {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> images;
        bool forceData;
        std::string type;
        std::vector<std::uint64_t> shape;  // of "Data", or of level "0"
    };
    // A single pixel becomes a uniform node with the channels as its only axis, unless data is
    // forced. One larger image becomes a data node with height first, and several images, or none,
    // a mip map.
    const Case cases[] = {
        {{{1, 1}}, false, AxFUniformNode::getTypeName(), {3}},
        {{{1, 1}}, true, AxFDataNode::getTypeName(), {1, 1, 3}},
        {{{4, 2}}, false, AxFDataNode::getTypeName(), {2, 4, 3}},
        {{{4, 2}, {2, 1}}, false, AxFMipMapNode::getTypeName(), {2, 4, 3}},
        {{}, false, AxFMipMapNode::getTypeName(), {}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        const std::string name = "w" + std::to_string(index++);
        // Each row starts as a data node, so the writer has to convert it wherever another class
        // is expected.
        make<AxFDataNode>(name);
        FloatTextures images;
        for (const auto& [w, h] : c.images) images.push_back(image(w, h, 3));
        ASSERT_TRUE(resources->getChild<AxFResourceNode>(name)->writeImages(images, c.forceData, false));
        // Fetched again by name: the write may have replaced the node by one of another class, so
        // the pointer used for the call must not be kept.
        auto* node = resources->getChild<AxFResourceNode>(name);
        ASSERT_EQ(node->typeName(), c.type);
        // A mip map keeps its pixels in its levels. For the empty list there is no level "0", the
        // holder is null and no shape is compared.
        AxFBaseNode* holder = c.type == AxFMipMapNode::getTypeName() ? node->getChild("0") : node;
        if (holder != nullptr) {
            EXPECT_EQ(dims(holder), c.shape);
        }
        EXPECT_EQ(node->getChildCount(), c.type == AxFMipMapNode::getTypeName() ? c.images.size() : 0u);
    }

    auto* data = make<AxFDataNode>("p");
    // The first flag asks for a mip chain. A 1 x 1 image has a chain of one level, so the node
    // remains a data node.
    ASSERT_TRUE(data->writeImage(image(1, 1, 3), true, false));
    EXPECT_EQ(resources->getChild("p")->typeName(), AxFDataNode::getTypeName());
    // The chain of 7 x 3 is 7 x 3, 3 x 1 and 1 x 1, so level "2" has shape {1, 1, 2}. The last
    // flag selects half precision.
    ASSERT_TRUE(resources->getChild<AxFResourceNode>("p")->writeImage(image(7, 3, 2), true, true));
    auto* pyramid = resources->getChild<AxFMipMapNode>("p");
    ASSERT_NE(pyramid, nullptr);
    EXPECT_EQ(dims(pyramid->getChild("2")), (std::vector<std::uint64_t>{1, 1, 2}));
    EXPECT_TRUE(pyramid->isHalfPrecision());
    // Writing floats over the halves of level 0 must also leave no data type recorded for "Data".
    ASSERT_TRUE(pyramid->getBaseLevel()->writeImage(image(7, 3, 2), false, false));
    EXPECT_FALSE(pyramid->getBaseLevel()->getDatasetDataType("Data").has_value());

    auto* uniform = make<AxFUniformNode>("u");
    // A uniform node has no image axes to describe and stores no layout.
    uniform->setLayout({L"V"});
    EXPECT_FALSE(uniform->hasDataset("Layout"));
    ASSERT_TRUE(uniform->writeUniformValues({1, 2}));
    // An empty list is a valid write that removes "Data"; an empty layout below likewise removes
    // "Layout".
    ASSERT_TRUE(uniform->writeUniformValues({}));
    EXPECT_FALSE(uniform->hasDataset("Data"));
    data = make<AxFDataNode>("l");
    data->setLayout({L"V", L"U"});
    data->setLayout({});
    EXPECT_FALSE(data->hasDataset("Layout"));
}

TEST_F(ResourceNodesTest, ImagePyramidsAppendLevels) {
    auto* mipMap = make<AxFMipMapNode>("pv");
    const Texture source = image(4, 2, 3);
    // 4 x 2 pixels give the levels 4 x 2, 2 x 1 and 1 x 1. The null layout pointer means that no
    // "Layout" is written.
    writeImagePyramid(mipMap, source.data(), 4, 2, 10, 5, 3, resourceType(EResourceTypeBase::Color), nullptr,
                      origin(EImageOriginBase::BOTTOM_LEFT), true);
    EXPECT_EQ(mipMap->getChildCount(), 3u);
    EXPECT_EQ(dims(mipMap->getChild("1")), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(mipMap->getLevelWidthPixel(0, 0), 4);
    EXPECT_EQ(mipMap->getWidthMM(0, false), 10.0f);
    EXPECT_EQ(mipMap->getBaseLevel()->getTextureOrigin({}, false), EImageOriginBase::BOTTOM_LEFT);
    EXPECT_FALSE(mipMap->hasDataset("Layout"));

    auto* twoLevels = make<AxFMipMapNode>("two");
    twoLevels->addLevel();
    twoLevels->addLevel();
    // Levels are appended after those already present: two exist, so the three new ones become
    // "2", "3" and "4", and none is overwritten.
    writeImagePyramid(twoLevels, source.data(), 4, 2, 10, 5, 3, {}, nullptr, {}, true);
    EXPECT_TRUE(twoLevels->hasChild("4"));
    EXPECT_FALSE(twoLevels->hasChild("5"));
}

TEST_F(ResourceNodesTest, LayoutRoundTrip) {
    auto* data = make<AxFDataNode>("d");
    writeData(data, {3, 4, 6});
    data->setLayout({L"R,G,B", L"V", L"U"});
    FloatTextures images;
    std::vector<std::uint64_t> order, extents;
    ASSERT_TRUE(data->readImagesWithLayout(images, order, extents));
    // The order lists the stored axes as V, U, then the rest: V is axis 1, U axis 2 and the
    // channels axis 0. The extents cover only the axes after V and U, here the 3 channels.
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 2, 0}));
    EXPECT_EQ(extents, (std::vector<std::uint64_t>{3}));
    auto* copy = make<AxFDataNode>("copy");
    // The copy has no layout of its own; order and extents alone put the 72 values back in their
    // stored places.
    ASSERT_TRUE(copy->writeImagesInLayout(images, order, extents, false));
    std::vector<float> a(72), b(72);
    ASSERT_TRUE(data->readFloatOrHalf("Data", a.data(), 72));
    ASSERT_TRUE(copy->readFloatOrHalf("Data", b.data(), 72));
    EXPECT_EQ(a, b);
    EXPECT_EQ(dims(copy), (std::vector<std::uint64_t>{3, 4, 6}));
}

TEST_F(ResourceNodesTest, ReadOnlyFilesRefuseInPlaceWrites) {
    make<AxFDataNode>("d");
    make<AxFUniformNode>("u");
    // Closes the writing file before the same path is opened read-only. The node pointers of the
    // fixture came from that file and are not used after this.
    file.reset();
    AxFFile readOnly(test::wide(folder / "resources.axf"), false, true, false);
    auto* found = readOnly.getMaterialByIndex(0, false)->getResourcesNode(false);
    ASSERT_NE(found, nullptr);
    auto* data = found->getChild<AxFDataNode>("d");
    ASSERT_NE(data, nullptr);
    test::LogCapture log;
    EXPECT_FALSE(data->setWidthMM(2));
    EXPECT_FALSE(data->setTextureOrigin(origin(EImageOriginBase::TOP_LEFT)));
    EXPECT_FALSE(data->writeImage(image(2, 2, 1), false, false));
    EXPECT_FALSE(data->writeArray(nullptr, {}, false));
    // A chain for 2 x 2 has two levels and would turn the data node into a mip map. The refusal
    // has to come before the old node is removed, so "d" is looked up once more at the end.
    EXPECT_FALSE(data->writeImage(image(2, 2, 1), true, false));  // conversion refused
    EXPECT_FALSE(found->getChild<AxFUniformNode>("u")->writeUniformScalar(1));
    EXPECT_NE(found->getChild<AxFDataNode>("d"), nullptr);
}

}  // namespace
}  // namespace axf
