// Representation items read from nodes: the parameters each model class stores and their
// defaults, which resources become items, legacy flakes data, compensation models, clear coats,
// node classes without a reader and whole materials.
#include <gtest/gtest.h>

#include <Imath/half.h>

#include "axf/axf_file.h"
#include "axf/detail/hdf5.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/material_item.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"
#include "axf/tests/axf_test_support.h"

namespace axf::resource {
namespace representation_loading_test {

using Kind = AxFRepresentationKind;

// The flag is stored as exactly 0 or 1 in a one-dimensional dataset with a single element.
void writeBool(AxFBaseNode* node, const std::string& name, bool value) {
    const std::uint8_t v = value ? 1 : 0;
    const std::uint64_t one = 1;
    node->writeBooleanDataset(name, &v, 1, &one);
}

// Gives each test a fresh file with one material "m" and three stored values for lookups to name.
// The folder is declared before the file, so the file object is destroyed first and the folder
// outlives it.
class RepresentationLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = std::make_unique<AxFFile>(test::wide(folder / "loading.axf"), false, false, false);
        ASSERT_TRUE(file->isOpen());
        material = file->getMaterialsNode(true)->createChild<AxFMaterialNode>("m", false);
        resources = material->getResourcesNode(true);
        // The paths "one", "half" and "rgb" are the locations that link() stores. "one" and "half"
        // differ so that a test can tell a specular amount of 1.0 from any other.
        resources->getUniformAtPath("one", true)->writeUniformValues({1.0f});
        resources->getUniformAtPath("half", true)->writeUniformValues({0.5f});
        resources->getUniformAtPath("rgb", true)->writeUniformValues({0.5f, 0.4f, 0.3f});
    }
    AxFRepresentationEnumerationNode* representations() { return material->getRepresentationsNode(true); }
    // Creates the lookup for the texture type and points it at a stored value. The assertion
    // leaves only this helper, so the calling test carries on after a failure here.
    void link(AxFRepresentationNode* node, int textureType, const std::string& location) {
        AxFResourceLookupOperatorNode* lookup = node->getLookupOperator(textureType, true);
        ASSERT_NE(lookup, nullptr) << textureType;
        lookup->writeResourceLocation(location);
    }
    ov::test::TempFolder folder;
    std::unique_ptr<AxFFile> file;
    AxFMaterialNode* material = nullptr;
    AxFResourceCollectionNode* resources = nullptr;
};

// Links the same three textures in every case, so which of them become resource items depends on
// the Fresnel datasets alone.
TEST_F(RepresentationLoadingTest, SpecularDefaultsAndFresnelResources) {
    struct Case {
        const char* variant;  // null: no "Fresnel"; "": no "FresnelVariant"
        bool ior;
        bool fresnel;
    };
    const Case cases[] = {
        {nullptr, false, false},
        {"", true, false},
        {"SimpleFresnel", true, false},
        {"Schlick1994", false, true},
        {"Schlick1994ColoredNoSeparateF0", false, false},
    };
    for (const Case& c : cases) {
        auto* ggx = representations()->appendChild<AxFGGXSpecularModelNode>();
        link(ggx, SpecularIOR, "one");
        link(ggx, Fresnel, "one");
        link(ggx, SpecularAmount, "one");
        // A null variant writes neither dataset, while an empty one writes only "Fresnel", which
        // leaves the reader to supply the variant.
        if (c.variant != nullptr) writeBool(ggx, "Fresnel", true);
        if (c.variant != nullptr && *c.variant != '\0') ggx->writeStringDataset("FresnelVariant", std::string(c.variant));
        const AxFRepresentationItem item(ggx, nullptr);
        const std::string label = c.variant != nullptr ? c.variant : "none";
        EXPECT_EQ(item.kind, Kind::SpecularModel);
        // The fallback handed to getParameter is the opposite of the expected value, so a
        // parameter the reader failed to store cannot pass by accident.
        EXPECT_EQ(item.getParameter<bool>("Normalized", false), true) << label;
        EXPECT_EQ(item.getParameter<bool>("Anisotropic", true), false);
        EXPECT_EQ(item.parameters.count("AnisotropyVariant"), 0u);
        // The count is 1 for the empty variant too: once "Fresnel" is true, the item holds a
        // variant even though the node has none.
        EXPECT_EQ(item.parameters.count("FresnelVariant"), c.variant != nullptr ? 1u : 0u) << label;
        EXPECT_EQ(item.getParameter<std::wstring>("Model", L""), L"GGX");
        EXPECT_EQ(item.getParameter<std::int32_t>("NumLobes", 0), 1);
        // The index of refraction survives with no stored variant and with SimpleFresnel, and the
        // Fresnel texture only with Schlick1994. Schlick1994ColoredNoSeparateF0 takes neither of
        // the two.
        EXPECT_EQ(item.findResourceItem(SpecularIOR, false) != nullptr, c.ior) << label;
        EXPECT_EQ(item.findResourceItem(Fresnel, false) != nullptr, c.fresnel) << label;
        EXPECT_EQ(item.findResourceItem(SpecularAmount, false), nullptr) << "SVBRDF reads no specular amount";
    }
}

TEST_F(RepresentationLoadingTest, EnergyPreservingClassesReadTheSpecularAmount) {
    auto* ggx = representations()->appendChild<AxFGGXSpecularModelNode>();
    // Storing the class on the node is what makes the amount readable; the same link on a GGX node
    // without it gives no item.
    ggx->writeStringDataset("RepresentationClass", std::string("EnergyPreservingSVBRDF"));
    link(ggx, SpecularAmount, "half");
    const AxFRepresentationItem item(ggx, nullptr);
    EXPECT_EQ(item.representationClass, ERepresentationClassBase::EnergyPreservingSVBRDF);
    ASSERT_NE(item.findResourceItem(SpecularAmount, false), nullptr);
    EXPECT_EQ(item.storageIndex, 0);
}

// A stored amount of 1.0 gives no resource item, while 0.5 does. The node stores no "Variant", so
// Dassault2019 is the reader's default.
TEST_F(RepresentationLoadingTest, CompensationKeepsOnlyItsOwnSpecularAmount) {
    struct Case {
        const char* location;
        bool kept;
    };
    for (const Case& c : {Case{"one", false}, Case{"half", true}}) {
        auto* compensation = representations()->appendChild<AxFSpecularCompensationModelNode>();
        link(compensation, SpecularAmount, c.location);
        const AxFRepresentationItem item(compensation, nullptr);
        EXPECT_EQ(item.findResourceItem(SpecularAmount, false) != nullptr, c.kept) << c.location;
        EXPECT_EQ(item.getParameter<std::wstring>("Variant", L""), L"Dassault2019");
    }
}

// Covers three states of "BinderIOR": absent gives no item, a readable float gives 1.6, and a
// dataset of the wrong type still gives an item, holding 1.0.
TEST_F(RepresentationLoadingTest, ClearCoatBinderIor) {
    struct Case {
        bool present;
        bool readable;
    };
    for (const Case& c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
        auto* coat = representations()->appendChild<AxFClearCoatFilterNode>();
        if (c.present && c.readable) {
            const float ior = 1.6f;
            const std::uint64_t one = 1;
            coat->writeFloatDataset("BinderIOR", &ior, 1, &one);
        } else if (c.present) {
            // Text under the name makes the dataset exist without being readable as a float, which
            // separates the fallback value from plain absence.
            coat->writeStringDataset("BinderIOR", std::string("n/a"));
        }
        const AxFRepresentationItem item(coat, nullptr);
        const AxFResourceItem* ior = item.findResourceItem(ClearCoatIOR, false);
        ASSERT_EQ(ior != nullptr, c.present);
        if (ior != nullptr) {
            EXPECT_FLOAT_EQ(ior->resource->pieces[0]->front().data()[0], c.readable ? 1.6f : 1.0f);
            EXPECT_EQ(ior->resource->type, EResourceTypeBase::IOR);
        }
        EXPECT_EQ(item.getParameter<std::wstring>("TransmissionModel", L""), L"RefractiveDirac");
    }
}

// Legacy flakes: slices (2, 3, h, w, c) in the node; all-zero slices get no piece.
TEST_F(RepresentationLoadingTest, LegacyFlakesSlices) {
    auto* flakes = representations()->appendChild<AxFFlakesBtfNode>();
    // Two by three slices of 2 * 2 * 3 = 12 values each, so the buffer holds 72 halves.
    const std::uint64_t dims[5] = {2, 3, 2, 2, 3};
    const std::uint64_t slice = 2 * 2 * 3;
    std::vector<std::uint16_t> halves(6 * slice, Imath::half(0.0f).bits());
    // Slice s is filled with s + 1, so slices 0, 2 and 5 hold 1, 3 and 6 and the others stay zero.
    // The value read back tells which slice a piece came from.
    for (const std::uint64_t s : {0u, 2u, 5u})
        for (std::uint64_t k = 0; k < slice; ++k) halves[s * slice + k] = Imath::half(float(s + 1)).bits();
    flakes->writeHalfDataset("Data", halves.data(), 5, dims);
    const AxFRepresentationItem item(flakes, nullptr);
    EXPECT_EQ(item.kind, Kind::FlakesBtf);
    EXPECT_EQ(item.getParameter<std::int32_t>("MaxThetaI", 0), 2);
    EXPECT_EQ(item.getParameter<std::int32_t>("MaxThetaF", 0), 3);
    // The table runs row by row, with slice (i, f) at i * 3 + f. Pieces are numbered over the
    // filled slices only: slice 2 becomes piece 1, slice 5, at (1, 2), becomes piece 2, and empty
    // slices hold -1.
    EXPECT_EQ(item.getParameter<std::vector<std::int32_t>>("PatchesLookupTable", {}),
              (std::vector<std::int32_t>{0, -1, 1, -1, -1, 2}));
    const AxFResourceItem* data = item.findResourceItem(FlakesData, false);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->resource->pieces.size(), 3u);
    EXPECT_EQ(data->resource->pieces[2]->front().data()[0], 6.0f);
    EXPECT_EQ(data->resource->storagePrecision, 2u);

    // Legacy "Data" of another rank gives no resource; unreadable counts read 0.
    auto* hostile = representations()->appendChild<AxFFlakesBtfNode>();
    // Rank 4 uses only the first four extents, 2 * 3 * 2 * 2 = 24 values, which the buffer of 72
    // covers.
    hostile->writeHalfDataset("Data", halves.data(), 4, dims);
    hostile->writeStringDataset("NumThetaF", std::string("x"));
    const AxFRepresentationItem damaged(hostile, nullptr);
    // The fallback of -1 shows that the parameter is present with the value 0 and not merely
    // missing.
    EXPECT_EQ(damaged.getParameter<std::int32_t>("NumThetaF", -1), 0);
    EXPECT_EQ(damaged.findResourceItem(FlakesData, false), nullptr);
}

// A node class without a reader still yields an item, which keeps the type name. The sparse node
// stays in the material as its first representation.
TEST_F(RepresentationLoadingTest, ClassesWithoutReaderAndOperandLists) {
    auto* sparse = representations()->appendChild<AxFSparseRepresentationNode>();
    AxFRepresentationItem uninterpreted(sparse, nullptr);
    EXPECT_EQ(uninterpreted.kind, Kind::None);
    EXPECT_EQ(uninterpreted.uninterpretedTypeName, sparse->typeName());

    // Lambert and GGX below an SVBRDF, both sharing one stored colour.
    auto* svbrdf = representations()->appendChild<AxFSvbrdfNode>();
    // The order of appending fixes the order of the children read back: Lambert first, then GGX.
    AxFRepresentationEnumerationNode* operands = svbrdf->getOperands(true);
    auto* lambert = operands->appendChild<AxFLambertDiffuseModelNode>();
    auto* ggx = operands->appendChild<AxFGGXSpecularModelNode>();
    link(lambert, DiffuseColor, "rgb");
    link(ggx, SpecularColor, "rgb");
    writeBool(ggx, "Normalized", false);
    AxFMaterialItem item(material, false);
    ASSERT_EQ(item.children.size(), 2u);
    // Index 1, because the sparse node added above takes entry 0.
    const AxFRepresentationItem* top = item.children[1].get();
    EXPECT_EQ(top->kind, Kind::Svbrdf);
    EXPECT_EQ(top->storageIndex, 1);
    EXPECT_EQ(top->representationClass, ERepresentationClassBase::SVBRDF);
    ASSERT_EQ(top->children.size(), 2u);
    EXPECT_EQ(top->children[0]->kind, Kind::DiffuseModel);
    EXPECT_EQ(top->children[1]->kind, Kind::SpecularModel);
    EXPECT_FALSE(top->children[1]->representationClass.isSet()) << "operands keep no class of their own";
    EXPECT_EQ(top->children[1]->getParameter<bool>("Normalized", true), false);
    // Compares the resource pointers, not the values: two lookups with the same location must end
    // up at one shared object when the whole material is read.
    EXPECT_EQ(top->children[0]->findResourceItem(DiffuseColor, false)->resource,
              top->children[1]->findResourceItem(SpecularColor, false)->resource);
    EXPECT_EQ(item.name, "m");
}

}  // namespace representation_loading_test
}  // namespace axf::resource
