// Resource operators: sizes over operands and located resources, spectral questions,
// selectors, and the properties and images written through lookup operators.
#include <gtest/gtest.h>

#include <climits>
#include <numeric>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"
#include "libs/measurement/data/texture_scale_entry.h"
#include "processing/utils/texture.h"

namespace axf {
namespace resource_operators_test {

using Texture = KORVELT::utils::Texture<float>;

ResourceLocationType kindOf(EResourceLocationTypeBase::value_type value) {
    ResourceLocationType kind;
    kind.assign(value);
    return kind;
}

// Height comes first in the shape. The values are all zero because these tests only need the
// extents.
void writeShape(AxFBaseNode* node, std::uint64_t height, std::uint64_t width) {
    std::vector<float> values(height * width);
    const std::uint64_t shape[2] = {height, width};
    node->writeFloatDataset("Data", values.data(), 2, shape);
}

class ResourceOperatorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = std::make_unique<AxFFile>(test::wide(folder / "operators.axf"), false, false, false);
        ASSERT_TRUE(file->isOpen());
        material = file->getMaterialsNode(true)->createChild<AxFMaterialNode>("m", false);
        representation = material->getRepresentationsNode(true)->appendChild<AxFSvbrdfNode>();
        // Created directly on the representation, not on a BRDF operand, which matters for the
        // names that new locations get.
        lookup = representation->createDiffuseColorLookupOperator();
        resources = material->getResourcesNode(true);
    }
    // The same length is used for both physical sides, and 0 stands for no physical extent.
    AxFDataNode* data(const std::string& path, std::uint64_t height, std::uint64_t width, float mm) {
        auto* node = resources->getOrCreateResourceAt<AxFDataNode>(path, true);
        writeShape(node, height, width);
        node->setWidthMM(mm);
        node->setHeightMM(mm);
        return node;
    }
    ov::test::TempFolder folder;
    std::unique_ptr<AxFFile> file;
    AxFMaterialNode* material = nullptr;
    AxFSvbrdfNode* representation = nullptr;
    AxFResourceLookupOperatorNode* lookup = nullptr;
    AxFResourceCollectionNode* resources = nullptr;
};

TEST_F(ResourceOperatorsTest, SizesOverOperandsAndLocations) {
    auto* sum = representation->getSourcesNode(true)->createChild<AxFArithmeticResourceOperatorNode>("sum", false);
    // Starting at -1 shows that the call really writes 0 x 0: an operator without operands
    // succeeds with an empty size.
    std::int32_t w = -1, h = -1;
    EXPECT_TRUE(sum->getPixelSize(w, h));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(0, 0));
    EXPECT_FALSE(sum->isSpectral());
    EXPECT_FALSE(sum->supportsSpectral(true));
    EXPECT_FALSE(sum->getLookupMode().isSet());
    sum->writeStringDataset("Operation", std::string("add"));
    EXPECT_EQ(sum->getLookupMode(), ELookupModeBase::add);

    // Operands "a" with 4 x 2 and "b" with 3 x 5 pixels combine by the maximum of each side on its
    // own, giving 4 x 5, a size neither of them has. The physical width is max(3, 7) = 7.
    data("a", 2, 4, 3);
    data("b", 5, 3, 7);
    auto* operands = sum->getResourceOperandsNode(true);
    operands->appendChild<AxFResourceLookupOperatorNode>()->writeResourceLocation("a");
    operands->appendChild<AxFResourceLookupOperatorNode>()->writeResourceLocation("b");
    ASSERT_TRUE(sum->getPixelSize(w, h));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(4, 5));
    double mw = 0, mh = 0;
    ASSERT_TRUE(sum->getPhysicalSize(mw, mh));
    EXPECT_EQ(mw, 7);
    EXPECT_TRUE(sum->hasSpatialExtent());
    // One operand that cannot be resolved fails the whole query; the sizes of the others are not
    // used as a partial answer.
    operands->appendChild<AxFResourceLookupOperatorNode>()->writeResourceLocation("missing");
    EXPECT_FALSE(sum->getPixelSize(w, h));

    // Within one lookup operator, by contrast, a location that is not found is skipped and the
    // next one gives the size.
    lookup->writeStringArray("ResourceLocations", std::vector<std::string>{"missing", "big"});
    data("big", 8, 16, 0);
    ASSERT_TRUE(lookup->getPixelSize(w, h));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(16, 8));
    EXPECT_FALSE(lookup->hasSpatialExtent());  // physical width 0

    lookup->writeResourceLocation("missing");
    EXPECT_FALSE(lookup->getPixelSize(w, h));
    // With no location found the size comes from the info node, but only when both sides are
    // stored: the width alone is still refused.
    auto* info = representation->createChild<AxFRepresentationInfoNode>("com.orvane.MetaData", true);
    const std::int32_t size = 32;
    info->writeDataset("WidthPixel", &size, H5T_NATIVE_INT32, 4, 0, nullptr, nullptr);
    EXPECT_FALSE(lookup->getPixelSize(w, h));
    info->writeDataset("HeightPixel", &size, H5T_NATIVE_INT32, 4, 0, nullptr, nullptr);
    ASSERT_TRUE(lookup->getPixelSize(w, h));
    EXPECT_EQ(w, 32);

    // Without locations there is nothing spectral to report, yet the operator still says it
    // supports spectral data.
    lookup->removeDataset("ResourceLocations");
    EXPECT_FALSE(lookup->isSpectral());
    EXPECT_TRUE(lookup->supportsSpectral(false));
}

TEST_F(ResourceOperatorsTest, Selectors) {
    lookup->writeStringArray("ResourceLocations", std::vector<std::string>{"a", "b", "c"});
    AxFDataNode* nodes[3] = {data("a", 1, 1, 0), data("b", 1, 1, 0), data("c", 1, 1, 0)};
    struct Case {
        const char* selector;
        AxFResourceNode* expected;
    };
    // The index counts from 0 and must follow the bracket at the very start of the text. Blanks
    // and a plus sign before the number are accepted, and so is text after the closing bracket.
    // Negative, too large and non-numeric indices give null; 2147483648 is 2^31, one more than a
    // 32-bit int can hold.
    const Case cases[] = {{"", nodes[0]},       {"[2]", nodes[2]},     {"[ +1]x", nodes[1]}, {"[-1]", nullptr},
                          {"2", nullptr},       {"[x]", nullptr},      {"[3]", nullptr},     {"[2147483648]", nullptr},
                          {" [1]", nullptr}};
    for (const Case& c : cases) EXPECT_EQ(lookup->resolveSelector(c.selector), c.expected) << c.selector;

    auto* chunks = representation->getSourcesNode(true)->createChild<AxFChunkLookupOperatorNode>("chunks", false);
    // Location i belongs to pair i, so channel 0 with chunk 1 selects the second location, "b".
    ASSERT_TRUE(chunks->writeChannelChunkPairs({"a", "b", "c"}, {{0, 0}, {0, 1}, {1, 0}}));
    EXPECT_EQ(chunks->resolveSelector("( 0, 1)"), nodes[1]);
    EXPECT_EQ(chunks->resolveSelector("(0;1)"), nullptr);
    std::int32_t w = 0, h = 0;
    EXPECT_FALSE(chunks->getPixelSize(w, h));  // one-element data has no pixel size, no fall-back

    struct Pair {
        const char* text;
        bool ok;
        int first, second;
    };
    // Blanks may stand before a number but not before the comma, signs are allowed, and text after
    // the bracket is ignored. 99999999999 does not fit an int and is refused, not wrapped.
    const Pair pairs[] = {{"(1,3)", true, 1, 3},   {"( 1, 3)tail", true, 1, 3}, {"(1;3)", false, 0, 0},
                          {"(1 ,3)", false, 0, 0}, {"(-2,+4)", true, -2, 4},    {"(1,99999999999)", false, 0, 0},
                          {"1,3", false, 0, 0}};
    for (const Pair& p : pairs) {
        int a = 0, b = 0;
        ASSERT_EQ(scanPairSelector(p.text, a, b), p.ok) << p.text;
        // The numbers are compared only after a success; the zeros in the refused rows are
        // fillers.
        if (p.ok) {
            EXPECT_EQ(std::make_pair(a, b), std::make_pair(p.first, p.second)) << p.text;
        }
    }
}

TEST_F(ResourceOperatorsTest, LocationCountNames) {
    struct Case {
        std::vector<std::string> before;
        std::uint64_t count;
        std::vector<std::string> after;
    };
    const std::string base = composeTextureTypeLabel(DiffuseColor, "");
    // This operator sits under a Lambert operand and has a texture type, from which the base label
    // is composed.
    auto* diffuse = representation->addLambertOperand()->createDiffuseColorLookupOperator();
    // Existing names are kept and new ones built from them. "tex0" loses its digits, and the free
    // names "tex" and "tex1" follow; when "tex" itself is taken, "tex1" and "tex2" do. With no
    // name to start from, the base label is used bare for one location and numbered from 1 for
    // several. Shrinking drops names from the end.
    const Case cases[] = {
        {{}, 3, {base + "/1", base + "/2", base + "/3"}},
        {{}, 1, {base}},
        {{"tex0"}, 3, {"tex0", "tex", "tex1"}},
        {{"tex"}, 3, {"tex", "tex1", "tex2"}},
        {{"a", "b"}, 1, {"a"}},
    };
    for (const Case& c : cases) {
        diffuse->writeStringArray("ResourceLocations", c.before);
        diffuse->setResourceLocationCount(c.count);
        std::vector<std::string> after;
        diffuse->getResourceLocations(after);
        EXPECT_EQ(after, c.after) << c.count;
    }
    EXPECT_EQ(base, "DiffuseModel/Color");
    // Without a texture type the base comes from the top representation.
    lookup->setResourceLocationCount(1);
    EXPECT_EQ(lookup->getResourceLocation(0), "com.orvane.Svbrdf/NewResource");
    lookup->writeStringArray("Sources", std::vector<std::string>{"old"});
    lookup->writeStringArray("ResourceLocations", std::vector<std::string>{"a", "b"});
    // Count 0 removes only "ResourceLocations". The count then falls back to the "Sources" written
    // above, hence 1 and not 0.
    lookup->setResourceLocationCount(0);
    EXPECT_FALSE(lookup->hasDataset("ResourceLocations"));
    EXPECT_EQ(lookup->getResourceLocationCount(), 1u);
}

TEST_F(ResourceOperatorsTest, ReadsAndWritesOfLocatedResources) {
    const ResourceLocationType material = kindOf(EResourceLocationTypeBase::Material);
    lookup->writeStringArray("ResourceLocations", std::vector<std::string>{"x", "y"});
    FloatTextures six;
    six.emplace_back(2, 2, 1, 6);
    std::iota(six[0].data(), six[0].data() + 24, 0.0f);
    // Six channels are split evenly over two locations: "x" gets channels 0 to 2 and "y" 3 to 5,
    // so the first value of "y" is 3.
    ASSERT_TRUE(lookup->writeImages(six, {}, {}, material));
    // One image per location: written as a data node.
    auto* y = resources->getChild<AxFDataNode>("y");
    ASSERT_NE(y, nullptr);
    Texture level;
    ASSERT_TRUE(y->readImage(level, 0, false));
    EXPECT_EQ(level.getChannels(), 3u);
    EXPECT_EQ(level.at(0, 0, 0, 0), 3.0f);
    FloatTextures five;
    // Five channels cannot be divided between two locations.
    five.emplace_back(2, 2, 1, 5);
    EXPECT_FALSE(lookup->writeImages(five, {}, {}, material));
    six.emplace_back(1, 1, 1, 2);  // fewer channels than the first
    EXPECT_FALSE(lookup->writeImages(six, {}, {}, material));

    std::uint16_t half = 0x3C00;
    const std::uint64_t one = 1;
    // "x" still holds floats, so halves in "y" alone do not make the operator half precision.
    y->writeHalfDataset("Data", &half, 1, &one);
    EXPECT_FALSE(lookup->isHalfPrecision());

    // The size goes to the located resource, not to the operator, so it is read back from "x".
    lookup->setPhysicalSize(3.5, 2, material);
    EXPECT_EQ(resources->getChild<AxFResourceNode>("x")->getWidthMM(0, true), 3.5f);
    // Once the operator has a metadata child, the layout is stored there as "Dimensions" and the
    // resources get no "Layout".
    auto* meta = lookup->getMetaDataChild(true);
    lookup->setLayout({L"V", L"U", L"R,G,B"}, material);
    EXPECT_TRUE(meta->hasDataset("Dimensions"));
    EXPECT_FALSE(y->hasDataset("Layout"));
    meta->writeStringDataset("Type", std::string());
    EXPECT_FALSE(lookup->getResourceType(ResourceType(L"Normal")).isSet());

    auto* spec = file->getColorSpecsNode(true)->createChild<AxFColorSpecNode>("named", false);
    EXPECT_EQ(lookup->getColorSpecNode(), nullptr);
    // "RColorSpec" refers to the specification by its name, which is then found among those of the
    // file; until it is written the result is null.
    representation->createChild<AxFRepresentationInfoNode>("com.orvane.MetaData", true)
        ->writeStringDataset("RColorSpec", std::string("named"));
    EXPECT_EQ(lookup->getColorSpecNode(), spec);
    lookup->setColorSpec(spec, material);
    EXPECT_EQ(resources->getChild<AxFResourceNode>("x")->findColorSpecNode(), spec);

    ImageOrigin bottom;
    bottom.assign(EImageOriginBase::BOTTOM_LEFT);
    EXPECT_EQ(lookup->getTextureOrigin(bottom, 0), EImageOriginBase::TOP_LEFT);  // inherited below the collection

    lookup->writeStringArray("ResourceLocations", std::vector<std::string>{""});
    // Read back from the collection itself, so here the origin is not stored on a single resource.
    lookup->setTextureOrigin(bottom, material);
    EXPECT_EQ(resources->readStringOr("TextureOrigin", ""), "BOTTOM_LEFT");
}

TEST_F(ResourceOperatorsTest, TextureScaleEntries) {
    auto* aux = material->createChild<AxFAuxiliaryDataNode>("AuxiliaryData", false);
    std::vector<std::shared_ptr<ov::options::Option>> entries = {
        std::make_shared<ov::measurement::TextureScaleEntry>(L"1", L"Scale", 2.5f)};
    writeTextureScaleEntries(aux, entries);
    AxFTable table;
    ASSERT_TRUE(aux->readTable("TextureScaleEntries", table, {}));
    // at() and std::get throw if the column is missing or not made of floats, so a wrong table
    // fails the test here.
    EXPECT_EQ(std::get<std::vector<float>>(table.at("Value")), std::vector<float>{2.5f});
    // An empty list removes the dataset; no table without rows is left behind.
    writeTextureScaleEntries(aux, {});
    EXPECT_FALSE(aux->hasDataset("TextureScaleEntries"));
}

}  // namespace resource_operators_test
}  // namespace axf
