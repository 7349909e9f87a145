// Representation descriptions: order, placeholders of unopened types, layers and filters, the
// multi-layer test of clear coats, and the resource summaries grouped by kind.
#include <gtest/gtest.h>

#include <sstream>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/representation_descriptions.h"
#include "axf/tests/axf_test_support.h"

namespace axf::resource {
namespace representation_descriptions_test {

using Kind = AxFRepresentationKind;

// Builds small trees of representation nodes in a new file and compares the descriptions made from
// them. The helpers write the pieces a description is drawn from: operands, texture links, classes
// and image sizes. Links name resources by their path in the material's resource collection, so a
// resource must be created there before a test relies on its contents. Tests that alter the file
// through the HDF5 C API first keep the paths they need as strings and then reset the file, after
// which the node pointers must not be used.
class RepresentationDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = std::make_unique<AxFFile>(test::wide(folder / "descriptions.axf"), false, false, false);
        ASSERT_TRUE(file->isOpen());
        material = file->getMaterialsNode(true)->createChild<AxFMaterialNode>("m", false);
        resources = material->getResourcesNode(true);
        // Two constant resources that every test can link to. "one" is exactly 1, while "ior"
        // differs from 1 in a single component, which is what the clear-coat test turns on.
        resources->getUniformAtPath("one", true)->writeUniformValues({1.0f});
        resources->getUniformAtPath("ior", true)->writeUniformValues({1.0f, 1.5f, 1.0f});
    }
    AxFRepresentationEnumerationNode* representations() { return material->getRepresentationsNode(true); }
    // Creates the operand list on first use and appends to it afterwards, so the index of an
    // operand follows the order of the calls.
    template <class T>
    static T* addOperand(AxFRepresentationNode* parent) {
        AxFRepresentationEnumerationNode* operands = parent->getOperandsNode();
        if (operands == nullptr)
            operands = parent->createChild<AxFRepresentationEnumerationNode>("com.orvane.Operands", false);
        return operands->appendChild<T>();
    }
    // Stores a list of resource paths for one texture type of the node. Several paths under one
    // type are described together, as the resource summary test shows.
    static void link(AxFRepresentationNode* node, int textureType, const std::vector<std::string>& locations) {
        node->getLookupOperator(textureType, true)->writeStringArray("ResourceLocations", locations);
    }
    // Writes a single-channel image of zeros. The shape takes the height first, and the physical
    // size is 10 x 10 mm whatever the resolution, so the two maxima can be checked apart.
    void addTexture(const std::string& path, std::uint64_t width, std::uint64_t height) {
        auto* node = resources->getOrCreateResourceAt<AxFDataNode>(path, true);
        std::vector<float> values(width * height);
        const std::uint64_t shape[3] = {height, width, 1};
        node->writeFloatDataset("Data", values.data(), 3, shape);
        node->setWidthMM(10);
        node->setHeightMM(10);
    }
    // Lambert and GGX below an SVBRDF node inside `parent` (a representation list or a filter).
    static AxFSvbrdfNode* fillSvbrdf(AxFSvbrdfNode* svbrdf) {
        // The order matters: the diffuse model becomes operand 0 and the specular one operand 1,
        // and the resource summary test fetches them by these indices.
        addOperand<AxFLambertDiffuseModelNode>(svbrdf);
        addOperand<AxFGGXSpecularModelNode>(svbrdf);
        return svbrdf;
    }
    // Also used to change the class of a node that already has one, as the layer test does.
    static void setClass(AxFBaseNode* node, const char* cls) { node->writeStringDataset("RepresentationClass", std::string(cls)); }

    ov::test::TempFolder folder;
    std::unique_ptr<AxFFile> file;
    AxFMaterialNode* material = nullptr;
    AxFResourceCollectionNode* resources = nullptr;
};

TEST_F(RepresentationDescriptionsTest, OrderPlaceholdersAndFilters) {
    // Becomes representation 0. The filter chain after it becomes 1 and the unopened node is
    // created as "2", so the order in the file is plain, filtered, unknown.
    AxFSvbrdfNode* plain = fillSvbrdf(representations()->appendChild<AxFSvbrdfNode>());
    plain->writeStringDataset("RepresentationDescription", std::string("plain"));
    auto* transparency = representations()->appendChild<AxFTransparencyFilterNode>();
    setClass(transparency, "SVBRDF");
    link(transparency, TransparencyAlpha, {"one"});
    // The filters nest through their inputs: transparency holds displacement, and displacement
    // holds the SVBRDF. Each of the three has its own link, so it can be told which map an
    // operator ends up in.
    auto* displacement = transparency->createChild<AxFDisplacementFilterNode>("com.orvane.Input", false);
    link(displacement, DisplacementHeight, {"one"});
    AxFSvbrdfNode* inner = fillSvbrdf(displacement->createChild<AxFSvbrdfNode>("com.orvane.Input", false));
    link(inner, SvbrdfAlpha, {"one"});
    link(plain, SvbrdfAlpha, {"one"});
    // Created with the regular node type and not as a representation, so it cannot be opened as
    // one. Only the datasets written below are there to describe it.
    AxFBaseNode* unknown = representations()->createChild("2", AxFRegularNode::getTypeName(), false);
    ASSERT_NE(unknown, nullptr);
    unknown->writeInt3Dataset("Version", 1, 3, 0);
    setClass(unknown, "SVBSDF");
    unknown->writeStringDataset("RepresentationDescription", std::string("kept"));
    // The preferred representation moves to the front and the others keep their order, which turns
    // 0, 1, 2 into 1, 0, 2.
    material->setPreferredRepresentationIndex(1);

    const auto all = describeRepresentations(material, 0);
    ASSERT_EQ(all.size(), 3u);
    // The filtered one first: its one sub-description is the SVBRDF below both filters.
    const RootRepresentationDescription& filtered = all[0];
    EXPECT_EQ(filtered.representationClass, ERepresentationClassBase::SVBRDF);
    EXPECT_EQ(filtered.version, AxFVersion(1, 5, 0)) << "what the contents need";
    EXPECT_TRUE(filtered.hasResourceMap());
    // Reads 1 although 0 was asked for, while the root's map is filled all the same. This field
    // alone does not tell whether a root has its map; hasResourceMap() does.
    EXPECT_EQ(filtered.summaryOnly, 1);
    ASSERT_EQ(filtered.subRepresentations.size(), 1u);
    EXPECT_EQ(filtered.subRepresentations[0].version, AxFVersion(1, 5, 0));
    EXPECT_TRUE(filtered.subRepresentations[0].hasResourceMap());
    // The root's map: the operators of the filters around the SVBRDF, nearest first.
    ASSERT_EQ(filtered.resourcesByKind.size(), 2u);
    EXPECT_EQ(filtered.resourcesByKind.at(Kind::DisplacementFilter).size(), 1u);
    EXPECT_EQ(filtered.resourcesByKind.at(Kind::TransparencyFilter).size(), 1u);
    // The sub-description's own: the SVBRDF's alpha (type 33) is filed with the filter's 25.
    const auto& innerMap = filtered.subRepresentations[0].resourcesByKind;
    ASSERT_EQ(innerMap.count(Kind::TransparencyFilter), 1u);
    EXPECT_EQ(innerMap.at(Kind::TransparencyFilter)[0].semantic, EResourceTypeBase::Alpha);

    // Representation 0 of the file, pushed to second place by the preferred one. Its linked alpha
    // shows up in its sub-description, which is why the root's own map is empty.
    const RootRepresentationDescription& first = all[1];
    EXPECT_EQ(first.description, L"plain");
    ASSERT_EQ(first.subRepresentations.size(), 1u);
    EXPECT_TRUE(first.resourcesByKind.empty()) << "no filters: nothing encloses the representation";

    const RootRepresentationDescription& placeholder = all[2];
    // Class, version and text are taken as stored. The version is the 1.3.0 written to the node,
    // whereas the filtered representation above reports what its contents need.
    EXPECT_EQ(placeholder.version, AxFVersion(1, 3, 0));
    EXPECT_EQ(placeholder.representationClass, ERepresentationClassBase::SVBSDF);
    EXPECT_EQ(placeholder.description, L"kept");
    EXPECT_TRUE(placeholder.subRepresentations.empty());

    // With 1 the order and the sub-descriptions stay the same and only the maps are left out, at
    // the root as well as below it.
    const auto summaries = describeRepresentations(material, 1);
    ASSERT_EQ(summaries.size(), 3u);
    EXPECT_FALSE(summaries[0].hasResourceMap());
    EXPECT_TRUE(summaries[0].resourcesByKind.empty());
    EXPECT_TRUE(summaries[0].subRepresentations[0].resourcesByKind.empty());
}

TEST_F(RepresentationDescriptionsTest, LayersAndSubRepresentations) {
    auto* layered = representations()->appendChild<AxFLayeringOperatorNode>();
    setClass(layered, "TransmissiveLayered");
    // Three complete SVBRDFs as operands of one layering operator, which give one sub-description
    // each.
    for (int i = 0; i < 3; ++i) fillSvbrdf(addOperand<AxFSvbrdfNode>(layered));
    auto* own = fillSvbrdf(representations()->appendChild<AxFSvbrdfNode>());
    // The class claims layers, but there is just one SVBRDF. It is the count of layers that
    // decides, so this one is not multi-layer.
    setClass(own, "Layered");
    RootRepresentationDescription three(layered, 1);
    EXPECT_EQ(three.subRepresentations.size(), 3u);
    EXPECT_TRUE(three.isMultiLayer);
    RootRepresentationDescription single(own, 1);
    EXPECT_EQ(single.subRepresentations.size(), 1u);
    EXPECT_FALSE(single.isMultiLayer);
    // The same three operands under another class. The description is built anew, because the
    // earlier one was made from the old class.
    setClass(layered, "Volumetric");
    EXPECT_FALSE(RepresentationDescription(layered, 1).isMultiLayer) << "a volume is never multi-layer";
}

TEST_F(RepresentationDescriptionsTest, ClearCoatIndexMakesLayers) {
    struct Case {
        const char* location;
        bool multiLayer;
    };
    int n = 0;
    // A coat makes a layer only if its index of refraction differs from 1. "one" is 1 and does
    // not, "ior" has a component of 1.5 and does, and a coat without any index counts as having no
    // effect.
    for (const Case& c : {Case{"one", false}, Case{"ior", true}, Case{nullptr, false}}) {
        SCOPED_TRACE(c.location ? c.location : "none");
        // Every pass leaves its nodes in the list. That does no harm, because the descriptions are
        // made from the node itself and not from the whole material.
        auto* coat = representations()->appendChild<AxFClearCoatFilterNode>();
        setClass(coat, "SVBRDF");
        fillSvbrdf(coat->createChild<AxFSvbrdfNode>("com.orvane.Input", false));
        if (c.location != nullptr) link(coat, ClearCoatIOR, {c.location});
        EXPECT_EQ(RepresentationDescription(coat, 1).isMultiLayer, c.multiLayer);
        // Found below an enclosing node too.
        auto* outer = representations()->appendChild<AxFTransparencyFilterNode>();
        // Moves the coat with everything below it, so the second check describes the same coat one
        // level deeper and must come to the same answer.
        moveNode(coat, outer, "com.orvane.Input", false);
        EXPECT_EQ(RepresentationDescription(outer, 1).isMultiLayer, c.multiLayer) << ++n;
    }
}

TEST_F(RepresentationDescriptionsTest, ResourceSummaries) {
    // The two images have their long sides in different directions, so neither is the larger one
    // on both axes.
    addTexture("wide", 512, 256);
    addTexture("tall", 256, 512);
    AxFSvbrdfNode* svbrdf = fillSvbrdf(representations()->appendChild<AxFSvbrdfNode>());
    auto* diffuse = svbrdf->getOperandsNode()->getRepresentationChild(0);
    auto* specular = svbrdf->getOperandsNode()->getRepresentationChild(1);
    // Both images are linked under one texture type and so share a single summary.
    link(diffuse, DiffuseColor, {"wide", "tall"});
    // The same constant is linked as a height in three places. Only the link on the SVBRDF itself
    // appears in the result; those on the diffuse and specular models do not.
    link(specular, SpecularHeight, {"one"});
    link(diffuse, DiffuseHeight, {"one"});
    link(svbrdf, SvbrdfHeight, {"one"});
    const RepresentationDescription d(svbrdf, 0);
    EXPECT_TRUE(d.hasSpatialTextures);
    ASSERT_EQ(d.resourcesByKind.count(Kind::DiffuseModel), 1u);
    const ResourceSummary& color = d.resourcesByKind.at(Kind::DiffuseModel).at(0);
    // The maximum is taken for each axis on its own: 512 from the wide image and 512 from the tall
    // one. The result is a size that neither image has.
    EXPECT_EQ(color.maxResolution, (std::pair<std::uint32_t, std::uint32_t>{512, 512}));
    EXPECT_EQ(color.maxPhysicalSize, (std::pair<float, float>{10.0f, 10.0f}));
    EXPECT_EQ(color.semantic, EResourceTypeBase::Color);
    // Heights of types 35 and 36 are left out; 34 is filed with the displacement filter's 26.
    ASSERT_EQ(d.resourcesByKind.size(), 2u);
    EXPECT_EQ(d.resourcesByKind.at(Kind::DisplacementFilter).size(), 1u);
}

TEST_F(RepresentationDescriptionsTest, CopiesAndMoves) {
    AxFSvbrdfNode* svbrdf = fillSvbrdf(representations()->appendChild<AxFSvbrdfNode>());
    svbrdf->writeStringDataset("RepresentationDescription", std::string("text"));
    link(svbrdf, SvbrdfAlpha, {"one"});
    RepresentationDescription source(svbrdf, 0);
    // Copied before the move below empties the source, so the copy must hold its own data.
    const RepresentationDescription copy(source);
    EXPECT_EQ(copy.resourcesByKind.size(), 1u);
    const RepresentationDescription moved(std::move(source));
    EXPECT_EQ(moved.description, L"text");
    EXPECT_EQ(moved.resourcesByKind.size(), 1u);
    // The standard leaves a moved-from string in an unspecified state. This check asks for more:
    // the source must really be empty after the move.
    EXPECT_TRUE(source.description.empty());      // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(source.resourcesByKind.empty());  // NOLINT(bugprone-use-after-move)
    // Closes the file while the copy is still alive. Text that only referred to the file's data
    // would be lost here.
    file.reset();
    EXPECT_EQ(copy.description, L"text") << "nothing points into the closed file";
}

// Every field of a description and of its sub-descriptions, for comparing two.
std::wstring fields(const RepresentationDescription& d) {
    std::wostringstream out;
    // The version is printed with its three numbers, as in "version 1.3.0", and the test of the
    // crowded placeholder searches for that text.
    out << d.summaryOnly << L" class " << d.representationClass.wstring() << L" version " << d.version.toString(1)
        << L" text " << d.description << L" flags " << d.hasSpatialTextures << d.usesSpectralData << d.isMultiLayer;
    for (const auto& [kind, summaries] : d.resourcesByKind) {
        out << L" kind " << kind;
        for (const ResourceSummary& s : summaries)
            out << L" (" << s.semantic.wstring() << L' ' << s.maxResolution.first << L'x' << s.maxResolution.second
                << L' ' << s.maxPhysicalSize.first << L'x' << s.maxPhysicalSize.second << L' '
                << s.namesOnlySpectralData << s.spectralDataComplete << L')';
    }
    // Callers pass roots by reference to the base class, so the cast decides whether there is more
    // to print. Each sub-description is put in brackets, which keeps its fields apart from those
    // of the root.
    if (const auto* root = dynamic_cast<const RootRepresentationDescription*>(&d)) {
        out << L" root " << root->rootSummaryOnly;
        for (const RepresentationDescription& sub : root->subRepresentations) out << L" [" << fields(sub) << L']';
    }
    return out.str();
}

// Opens the file, describes material "m" and turns each description into text while the file is
// still open. The strings stand on their own, so the results from two files or two ways of loading
// can be compared after both are closed.
std::vector<std::wstring> describedFields(const std::filesystem::path& path, bool onDemand, std::int32_t summaryOnly) {
    AxFFile file(test::wide(path), false, true, onDemand);
    std::vector<std::wstring> out;
    test::runBounded([&] {
        for (const RootRepresentationDescription& d : describeRepresentations(file.getMaterial("m"), summaryOnly))
            out.push_back(fields(d));
    });
    return out;
}

TEST_F(RepresentationDescriptionsTest, SharedGroupsInARepresentationAreDescribedOnce) {
    AxFSvbrdfNode* svbrdf = fillSvbrdf(representations()->appendChild<AxFSvbrdfNode>());
    addTexture("tex", 4, 2);
    // Linking a real image gives the full description a map with a resolution of 4 x 2, so the
    // comparison with summary 0 covers more than class and version.
    link(svbrdf, SvbrdfAlpha, {"tex"});
    // The path is kept as text because the node is gone after the reset. The reset in turn has to
    // come before the copy, so that a closed file is copied.
    const std::string representation = svbrdf->getPath();
    file.reset();
    const auto plain = folder / "descriptions.axf";
    const auto shared = folder / "shared.axf";
    std::filesystem::copy_file(plain, shared);
    {
        // Only the copy is changed. The inner block ends the lifetime of both handles before the
        // file is opened again for describing.
        test::H5Id handle(H5Fopen(shared.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
        test::H5Id group(H5Gopen2(handle, representation.c_str(), H5P_DEFAULT));
        // The added groups carry the type name of a layering operator, so by their type they could
        // be taken for parts of the representation.
        test::addSharedChain(group, 25, AxFLayeringOperatorNode::getTypeName());
    }
    for (const bool onDemand : {false, true})
        for (const std::int32_t summaryOnly : {1, 0}) {
            SCOPED_TRACE(std::string(onDemand ? "on demand" : "loaded") + ", summary " + std::to_string(summaryOnly));
            const auto expected = describedFields(plain, onDemand, summaryOnly);
            // Exactly one description is required first; otherwise two empty lists would compare
            // as equal and prove nothing.
            ASSERT_EQ(expected.size(), 1u);
            // All fields must match those of the untouched file: the added groups may add neither
            // sub-descriptions nor resources.
            EXPECT_EQ(describedFields(shared, onDemand, summaryOnly), expected);
        }
}

TEST_F(RepresentationDescriptionsTest, APlaceholderWithThousandsOfChildren) {
    // The only representation in the file, created with the regular node type so that it is
    // described as a placeholder from its own datasets.
    AxFBaseNode* unknown = representations()->createChild("0", AxFRegularNode::getTypeName(), false);
    ASSERT_NE(unknown, nullptr);
    unknown->writeInt3Dataset("Version", 1, 3, 0);
    setClass(unknown, "SVBSDF");
    const std::string placeholder = unknown->getPath();
    file.reset();
    const auto few = folder / "descriptions.axf";
    const auto many = folder / "many.axf";
    // Copied before either file has children. The two differ afterwards only in their number, 3 in
    // one and 1600 in the other.
    std::filesystem::copy_file(few, many);
    for (const auto& [path, children] : {std::pair{few, 3}, std::pair{many, 1600}}) {
        // The handles live for one pass of the loop, so each file is let go before the next is
        // opened and before the descriptions are read.
        test::H5Id handle(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
        test::H5Id group(H5Gopen2(handle, placeholder.c_str(), H5P_DEFAULT));
        // The children are named c0, c1 and so on. Each handle ends with its pass, so 1600 of them
        // are never open together.
        for (int i = 0; i < children; ++i) test::H5Id child(test::makeGroup(group, ("c" + std::to_string(i)).c_str(), ""));
    }
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "on demand" : "loaded");
        const auto expected = describedFields(few, onDemand, 1);
        ASSERT_EQ(expected.size(), 1u);
        // Proves that the description really took the version from the node. Without this, two
        // equally blank descriptions would pass the comparison below.
        EXPECT_NE(expected[0].find(L"version 1.3.0"), std::wstring::npos) << expected[0];
        // The number of children must not show in the result, whether the file is loaded at once
        // or on demand.
        EXPECT_EQ(describedFields(many, onDemand, 1), expected);
    }
}

}  // namespace representation_descriptions_test
}  // namespace axf::resource
