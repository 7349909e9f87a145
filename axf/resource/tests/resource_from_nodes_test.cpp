// Resources loaded from AxF nodes: pieces of several locations, values the file leaves out,
// sizes, axis names and origins, arithmetic operators and colour specs that do not fit.
#include "axf/resource/resource.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "axf/tests/axf_test_support.h"

namespace axf::resource {
namespace resource_from_nodes_test {

// The lookup's whole location list is written at once. Tests call this again on the same lookup
// and count on the new list taking the place of the old one.
void locate(AxFResourceLookupOperatorNode* lookup, const std::vector<std::string>& locations) {
    lookup->writeStringArray("ResourceLocations", locations);
}

ResourceLocationType materialKind() {
    ResourceLocationType kind;
    kind.assign(EResourceLocationTypeBase::Material);
    return kind;
}

class ResourceFromNodesTest : public ::testing::Test {
protected:
    // The order matters: the file must be open before nodes are made in it, and the representation
    // must exist before its lookup can be asked for. A fatal assertion here keeps the test body
    // from running, so tests use these pointers without checking them again.
    void SetUp() override {
        file = std::make_unique<AxFFile>(test::wide(folder / "resources.axf"), false, false, false);
        ASSERT_TRUE(file->isOpen());
        material = file->getMaterialsNode(true)->createChild<AxFMaterialNode>("m", false);
        resources = material->getResourcesNode(true);
        diffuse = material->getRepresentationsNode(true)->appendChild<AxFLambertDiffuseModelNode>();
        color = diffuse->getLookupOperator(DiffuseColor, true);
        ASSERT_NE(color, nullptr);
    }
    // Values 0, 1, 2, ... plus `offset`, shaped (height, width, channels).
    AxFDataNode* data(const std::string& path, std::uint64_t height, std::uint64_t width, std::uint64_t channels,
                      float offset = 0) {
        // An existing node at the path is reused, so a second call rewrites "Data" but does
        // nothing about sizes or a layout set on the node earlier.
        auto* node = resources->getOrCreateResourceAt<AxFDataNode>(path, true);
        std::vector<float> values(height * width * channels);
        // The flat order puts channels innermost, then columns, then rows: element (y, x, c) is
        // offset + (y * width + x) * channels + c. With shape (2, 3, 3) and offset 0, row 1
        // therefore starts at 9.
        std::iota(values.begin(), values.end(), offset);
        const std::uint64_t shape[3] = {height, width, channels};
        node->writeFloatDataset("Data", values.data(), 3, shape);
        return node;
    }
    // Members are destroyed in reverse order, so the file object goes before the folder it lies
    // in. The raw node pointers below are never deleted by the fixture.
    ov::test::TempFolder folder;
    std::unique_ptr<AxFFile> file;
    AxFMaterialNode* material = nullptr;
    AxFResourceCollectionNode* resources = nullptr;
    AxFLambertDiffuseModelNode* diffuse = nullptr;
    AxFResourceLookupOperatorNode* color = nullptr;
};

TEST_F(ResourceFromNodesTest, LocationsBecomePiecesAndMerge) {
    // One node stores just a width and the other just a height. The resource still reports 20 by
    // 30, so the two sizes may come from different pieces.
    data("rgb", 2, 3, 3)->setWidthMM(20);
    data("a", 2, 3, 1)->setHeightMM(30);
    // The empty and the missing location are skipped without failing the load: four entries give
    // two pieces, with 3 + 1 = 4 channels.
    locate(color, {"rgb", "", "missing", "a"});
    // Merging changes the number of pieces but not the total channel count, so the checks other
    // than the piece count are the same for both passes.
    for (const bool merge : {false, true}) {
        Resource resource(color, merge, false);
        EXPECT_EQ(resource.pieces.size(), merge ? 1u : 2u) << merge;
        EXPECT_EQ(resource.getChannelCount(), 4u);
        EXPECT_TRUE(resource.isTexture);
        EXPECT_EQ(resource.type, EResourceTypeBase::Color);
        EXPECT_FALSE(resource.getColorSpec()) << "none stored, none assumed";
        EXPECT_EQ(resource.physicalWidth, 20);
        EXPECT_EQ(resource.physicalHeight, 30);
        EXPECT_EQ(resource.getWidth(0), 3u);
        EXPECT_EQ(resource.textureOrigin, EImageOriginBase::TOP_LEFT);
    }
}

TEST_F(ResourceFromNodesTest, AxisNamesAndOriginFollowThePhysicalSize) {
    struct Case {
        bool sized;
        std::vector<std::wstring> stored;
        std::vector<std::wstring> expected;  // empty: the texture type's labels
        bool hasOrigin;
    };
    const std::vector<std::wstring> vu = {L"V", L"U", L"R,G,B"};
    // Stored names survive here when the node has a size and they include V and U. Without a size
    // the same names give way to the type's labels and no origin is set; with a size but X, Y, C
    // as names, the labels are used while the origin stays.
    const Case cases[] = {
        {true, vu, vu, true},
        {false, vu, {}, false},
        {true, {}, {}, true},
        {true, {L"X", L"Y", L"C"}, {}, true},
    };
    for (const Case& c : cases) {
        AxFDataNode* node = data("rgb", 2, 2, 3);
        // The cases share the node "rgb", so what an earlier case stored has to be removed first.
        // Otherwise the unsized second case would still see the 20 by 30 of the first.
        node->removeDataset("WidthMM");
        node->removeDataset("HeightMM");
        node->removeDataset("Layout");
        if (c.sized) {
            node->setWidthMM(20);
            node->setHeightMM(30);
        }
        // An empty list in the table stands for no stored layout at all, not for a layout with no
        // entries.
        if (!c.stored.empty()) node->setLayout(c.stored);
        locate(color, {"rgb"});
        Resource resource(color, false, false);
        EXPECT_EQ(resource.axisNames, c.expected.empty() ? getTextureTypeAxisLabels(DiffuseColor) : c.expected)
            << c.sized << " " << c.stored.size();
        EXPECT_EQ(resource.textureOrigin.isSet(), c.hasOrigin) << c.sized;
    }
}

TEST_F(ResourceFromNodesTest, MissingValuesTakeTheTextureTypeDefault) {
    // The node exists but gets no "Data", which is different from a location that leads nowhere:
    // it still yields one piece, filled with the default.
    resources->getOrCreateResourceAt<AxFDataNode>("empty", true);
    locate(color, {"empty"});
    const ResourcePtr resource = makeResourceFromNode(color, false, false);
    ASSERT_TRUE(resource);
    EXPECT_FALSE(resource->isTexture);
    EXPECT_EQ(resource->physicalWidth * resource->physicalHeight, 0);
    EXPECT_FALSE(resource->textureOrigin.isSet());
    EXPECT_EQ(resource->type, EResourceTypeBase::Color);
    ASSERT_EQ(resource->pieces.size(), 1u);
    EXPECT_EQ(resource->getChannelCount(), 3u);
    EXPECT_EQ(resource->pieces[0]->front().data()[0], getTextureTypeDefault(DiffuseColor, 0));

    // Another kind of node that fails to load is no missing value.
    resources->getOrCreateResourceAt<AxFMipMapNode>("chain", true);
    locate(color, {"chain"});
    // The same failure shows in two ways: the factory returns an empty pointer, while the
    // constructor throws. Callers of the constructor have to be ready for the exception.
    EXPECT_FALSE(makeResourceFromNode(color, false, false));
    EXPECT_THROW(Resource(color, false, false), std::runtime_error);
}

// The transmission colour defaults to 1 inside a layer other than the last and to 0 in the last.
TEST_F(ResourceFromNodesTest, DefaultsDependOnTheLayer) {
    auto* layering = material->getRepresentationsNode(true)->appendChild<AxFLayeringOperatorNode>();
    AxFRepresentationEnumerationNode* operands = layering->getOperands(true);
    resources->getOrCreateResourceAt<AxFDataNode>("empty", true);
    // Both operands are created before either is loaded, because the default depends on which
    // layer is last. Loading the first lookup inside the creation loop would find it in the last
    // layer and give 0 instead of 1.
    std::vector<AxFResourceLookupOperatorNode*> lookups;
    for (int i = 0; i < 2; ++i) {
        lookups.push_back(operands->appendChild<AxFGGXTransmissionModelNode>()->getLookupOperator(TransmissionColor, true));
        ASSERT_NE(lookups.back(), nullptr);
        locate(lookups.back(), {"empty"});
    }
    std::vector<float> values;
    for (AxFResourceLookupOperatorNode* lookup : lookups) {
        const ResourcePtr resource = makeResourceFromNode(lookup, false, false);
        ASSERT_TRUE(resource);
        values.push_back(resource->pieces[0]->front().data()[0]);
    }
    EXPECT_EQ(values, (std::vector<float>{1.0f, 0.0f}));
}

TEST_F(ResourceFromNodesTest, UniformTabulatedDataIsATextureOfTenMillimetres) {
    auto* tabulated = material->getRepresentationsNode(true)->appendChild<AxFTabulatedBrdfNode>();
    AxFResourceLookupOperatorNode* lookup = tabulated->getLookupOperator(TabulatedBrdfData, true);
    ASSERT_NE(lookup, nullptr);
    // Three plain values are stored, with no size. The expected texture flag and the 10 by 10
    // extent thus come from the tabulated lookup and not from the data.
    resources->getUniformAtPath("u", true)->writeUniformValues({0.1f, 0.2f, 0.3f});
    locate(lookup, {"u"});
    const ResourcePtr resource = makeResourceFromNode(lookup, false, false);
    ASSERT_TRUE(resource);
    EXPECT_TRUE(resource->isTexture);
    EXPECT_EQ(resource->physicalWidth, 10);
    EXPECT_EQ(resource->physicalHeight, 10);
}

TEST_F(ResourceFromNodesTest, ArithmeticOperatorsCombineLeftToRight) {
    data("a", 1, 1, 3, 1);  // 1 2 3
    data("b", 1, 1, 3, 2);  // 2 3 4
    data("c", 1, 1, 3, 3);  // 3 4 5
    struct Case {
        const char* operation;
        std::vector<std::string> operands;
        bool loads;
        float first;
    };
    // The subtraction shows the grouping: (3 - 1) - 2 is 0, whereas 3 - (1 - 2) would be 4. A
    // single operand passes through unchanged. An unsuitable operation name or one missing operand
    // fails the whole resource, unlike a missing location in a plain lookup, which is skipped.
    const Case cases[] = {
        {"mul", {"a", "b", "c"}, true, 1 * 2 * 3},
        {"sub", {"c", "a", "b"}, true, 3 - 1 - 2},
        {"div", {"c", "b"}, true, 1.5f},
        {"add", {"b"}, true, 2},
        {"lookup", {"a", "b"}, false, 0},
        {"", {"a", "b"}, false, 0},
        {"add", {"a", "missing"}, false, 0},
    };
    AxFResourceOperatorCollectionNode* sources = diffuse->getSourcesNode(true);
    for (const Case& c : cases) {
        // The name "Color" is used again for every case, so the results depend on starting without
        // the previous operands. If a, b, c stayed from the first case, the subtraction would run
        // 1 - 2 - 3 - 3 - 1 - 2 and give -10 instead of 0.
        auto* op = sources->createChild<AxFArithmeticResourceOperatorNode>("Color", true);
        ASSERT_NE(op, nullptr);
        op->writeStringDataset("Operation", std::string(c.operation));
        // The order of appending is the order of evaluation, which matters for "sub" and "div".
        for (const std::string& location : c.operands)
            op->getResourceOperandsNode(true)->appendChild<AxFResourceLookupOperatorNode>()->writeResourceLocation(
                location);
        const ResourcePtr resource = makeResourceFromNode(op, false, false);
        ASSERT_EQ(bool(resource), c.loads) << c.operation;
        // Cases that must not load have an empty pointer here and nothing to read.
        if (resource) {
            EXPECT_FLOAT_EQ(resource->pieces[0]->front().data()[0], c.first) << c.operation;
        }
    }
}

TEST_F(ResourceFromNodesTest, ColorSpecOfAnotherChannelCountFallsBackToSrgb) {
    const ColorSpecPtr four = ColorSpec::createSpectral(std::vector<float>{400, 500, 600, 700}, "four");
    // The lookup refers to a colour spec by its node, so the spec has to be written into the file
    // before it can be attached.
    AxFColorSpecNode* node = four->writeToFile(file.get(), AxFVersion(1, 6, 1));
    ASSERT_NE(node, nullptr);
    data("rgb", 2, 2, 3);
    locate(color, {"rgb"});
    color->setColorSpec(node, materialKind());
    // The capture has to exist before the resource is built, since the warning is issued during
    // loading.
    test::LogCapture log;
    Resource resource(color, false, false);
    EXPECT_EQ(resource.getColorSpec(), ColorSpec::sRgbE());
    EXPECT_TRUE(log.has(L"warning", L"Resource (3 channels) has a non-matching color spec (4 channels), assuming "
                                    L"sRGB,E instead"))
        << log.dump();
}

// A class that forbids a texture of the type refuses spatially varying data, not uniform values.
TEST_F(ResourceFromNodesTest, RepresentationClassesForbidTextures) {
    struct Case {
        const char* representationClass;
        bool uniform;
        bool loads;
    };
    // The first two rows differ just in the data: the 2 by 2 texture "f" is refused and the single
    // value "u" is accepted. The third row loads the same texture under another class, so the
    // refusal comes from the class and not from the data.
    const Case cases[] = {
        {"EnergyPreservingSVBRDF", false, false},
        {"EnergyPreservingSVBRDF", true, true},
        {"SVBRDF", false, true},
    };
    data("f", 2, 2, 1);
    resources->getUniformAtPath("u", true)->writeUniformValues({0.5f});
    for (const Case& c : cases) {
        // A fresh model node per case keeps the class written for one case from reaching the next.
        // The class is written before the load, which depends on it.
        auto* specular = material->getRepresentationsNode(true)->appendChild<AxFGGXSpecularModelNode>();
        specular->writeStringDataset("RepresentationClass", std::string(c.representationClass));
        AxFResourceLookupOperatorNode* fresnel = specular->getLookupOperator(Fresnel, true);
        ASSERT_NE(fresnel, nullptr);
        locate(fresnel, {c.uniform ? "u" : "f"});
        EXPECT_EQ(bool(makeResourceFromNode(fresnel, false, false)), c.loads) << c.representationClass << c.uniform;
    }
}

TEST(ResourceFromNodes, DefaultResources) {
    // std::nullopt leaves the choice of colour spec to the function: none for a normal, sRGB,E for
    // a colour. An empty ColorSpecPtr instead says outright that there is none, which a specular
    // amount accepts and a diffuse colour answers with an exception.
    const ResourcePtr normal = makeDefaultResource(DiffuseNormal, false, 3, std::nullopt);
    ASSERT_EQ(normal->getChannelCount(), 3u);
    const float* n = normal->pieces[0]->front().data();
    EXPECT_EQ(std::vector<float>(n, n + 3), (std::vector<float>{0, 0, 1}));
    EXPECT_FALSE(normal->getColorSpec());
    EXPECT_EQ(makeDefaultResource(DiffuseColor, false, 3, std::nullopt)->getColorSpec(), ColorSpec::sRgbE());
    EXPECT_EQ(makeDefaultResource(SpecularAmount, false, 1, ColorSpecPtr())->getChannelCount(), 1u);
    EXPECT_THROW(makeDefaultResource(DiffuseColor, false, 3, ColorSpecPtr()), std::runtime_error);
    // One channel cannot go with the three-channel sRGB,E, so the mismatch throws; here there is
    // no fallback with a warning as there is when loading from nodes.
    EXPECT_THROW(makeDefaultResource(DiffuseColor, false, 1, ColorSpec::sRgbE()), std::runtime_error);
}

TEST(ResourceFromNodes, UVAxes) {
    EXPECT_TRUE(hasUVAxes({L"V", L"U", L"R,G,B"}));
    // Names are matched whole: "UV" does not count as the missing "V".
    EXPECT_FALSE(hasUVAxes({L"U", L"UV"}));
    EXPECT_FALSE(hasUVAxes({}));
}

}  // namespace resource_from_nodes_test
}  // namespace axf::resource
