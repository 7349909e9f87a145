// The item tree: the combined child view of representation items, walks, searches, layers and
// scopes, copies of materials with shared or own data and the node types items are written as.
#include <gtest/gtest.h>

#include <boost/smart_ptr/make_shared.hpp>
#include <boost/variant/get.hpp>

#include "axf/resource/material_item.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"
#include "axf/tests/axf_test_support.h"

namespace axf::resource {
namespace item_tree_test {

using Kind = AxFRepresentationKind;

// Builds small item trees in memory and checks how they are walked, searched, layered, copied and
// named for storage. Representation items own two kinds of children, resource items in texture
// type slots and nested representations, and one combined index runs over both. Adding an item
// moves its ownership into the tree and returns a plain pointer, which the tests keep for later
// comparison and which is good only while the tree lives. Parent links lead back up, and layer,
// scope and class lookups depend on them. This helper makes a resource item with a single value
// and the SpecularAmount semantic, whatever slot it later goes into.
std::unique_ptr<AxFResourceItem> value(float v) {
    return std::make_unique<AxFResourceItem>(std::vector<float>{v}, getTextureTypeSemantic(SpecularAmount));
}

std::unique_ptr<AxFRepresentationItem> item(std::int32_t kind) { return std::make_unique<AxFRepresentationItem>(kind); }

TEST(ItemTree, ResourceItemsComeBeforeChildren) {
    AxFRepresentationItem svbrdf(Kind::Svbrdf);
    AxFResourceItem* alpha = svbrdf.setResourceItem(SvbrdfAlpha, value(1));
    AxFResourceItem* height = svbrdf.setResourceItem(SvbrdfHeight, value(2));
    AxFRepresentationItem* diffuse = svbrdf.addChild(item(Kind::DiffuseModel));
    EXPECT_EQ(svbrdf.getChildCount(), 3u);
    EXPECT_EQ(svbrdf.getChild(0), alpha);
    EXPECT_EQ(svbrdf.getChild(1), height);
    // The two resource items take indices 0 and 1, so the first nested representation has combined
    // index 2 although it is the first entry among the nested ones. Index 3 is past the end and
    // gives null.
    EXPECT_EQ(svbrdf.getChild(2), diffuse);
    EXPECT_EQ(svbrdf.getChild(3), nullptr);
    EXPECT_EQ(svbrdf.getTextureTypeOf(height), SvbrdfHeight);
    // The slot decides the type: this item was made with the SpecularAmount semantic but reports
    // SvbrdfHeight. An item that sits in no slot reports None.
    EXPECT_EQ(height->getTextureType(), SvbrdfHeight);
    EXPECT_EQ(value(0)->getTextureType(), None);

    // Pre-order over the combined view.
    std::vector<AxFItem*> order;
    for (AxFItem* i = &svbrdf; i != nullptr; i = getNextItem(i, false)) order.push_back(i);
    EXPECT_EQ(order, (std::vector<AxFItem*>{&svbrdf, alpha, height, diffuse}));
    // A null item is accepted and returned as null, and the slot count stays at two, so the size
    // of resourceItems does not tell how many items are present.
    EXPECT_EQ(svbrdf.setResourceItem(SvbrdfAlpha, nullptr), nullptr);
    EXPECT_EQ(svbrdf.resourceItems.size(), 2u);
}

TEST(ItemTree, SearchesOverTheSubtree) {
    AxFRepresentationItem top(Kind::Layered);
    top.representationClass.assign(ERepresentationClassBase::SVBSDF);
    AxFRepresentationItem* first = top.addChild(item(Kind::TransparencyFilter));
    AxFRepresentationItem* second = top.addChild(item(Kind::Svbrdf));
    AxFRepresentationItem* grandchild = second->addChild(item(Kind::SpecularModel));
    AxFResourceItem* amount = grandchild->setResourceItem(SpecularAmount, value(1));

    // The item lies three steps down, through second and grandchild, so it is found only when the
    // search may descend.
    EXPECT_EQ(top.findResourceItem(SpecularAmount, true), amount);
    EXPECT_EQ(top.findResourceItem(SpecularAmount, false), nullptr);
    // The class was set on top alone. With true the lookup climbs the parents until it finds one;
    // with false it looks at the item itself and finds it unset.
    EXPECT_EQ(grandchild->getRepresentationClass(true), ERepresentationClassBase::SVBSDF);
    EXPECT_FALSE(grandchild->getRepresentationClass(false).isSet());
    EXPECT_EQ(grandchild->findAncestorOfKind(Kind::Layered), &top);
    EXPECT_EQ(top.findChildOfKind(Kind::Svbrdf), second);
    EXPECT_EQ(top.collectItemsOfKind(Kind::SpecularModel), std::vector<AxFRepresentationItem*>{grandchild});
    EXPECT_EQ(findRootRepresentation(amount), &top);
    EXPECT_EQ(top.indexOfChild(first), 0);
    // Only direct children have an index; a deeper descendant gives -1, not the index of the
    // branch it lies in.
    EXPECT_EQ(top.indexOfChild(amount), -1);
    EXPECT_TRUE(isInParentChain(&top, amount));
    EXPECT_EQ(getRootItem(amount), &top);

    // The old entry must be gone afterwards: the function replaces the contents of the set instead
    // of adding to them.
    std::set<std::string> paths{"stale"};
    amount->resourcePaths = {"a/b", "c"};
    getAllResourcePaths(&top, paths);
    EXPECT_EQ(paths, (std::set<std::string>{"a/b", "c"}));
}

TEST(ItemTree, LayersAndScopes) {
    struct Case {
        std::size_t layers;
        std::vector<std::int32_t> scopes;
        std::vector<std::int32_t> itemScopes;  // of each layer's first child
    };
    // The last layer has scope 0. With two layers both views give 1, 0, but with three they part:
    // the list for the whole item reads 1, 1, 0, while an item inside the top layer reports 3.
    // Code must not take one view for the other once there are more than two layers.
    const Case cases[] = {
        {0, {}, {}},
        {1, {0}, {0}},
        {2, {1, 0}, {1, 0}},
        {3, {1, 1, 0}, {3, 1, 0}},
    };
    for (const Case& c : cases) {
        AxFRepresentationItem layered(Kind::Layered);
        AxFRepresentationItem* layering = layered.addChild(item(Kind::LayeringOperator));
        std::vector<AxFRepresentationItem*> inner;
        for (std::size_t i = 0; i < c.layers; ++i)
            inner.push_back(layering->addChild(item(Kind::Svbrdf))->addChild(item(Kind::SpecularModel)));
        EXPECT_EQ(getLayerCount(&layered), c.layers);
        EXPECT_EQ(getLayerScopes(&layered), c.scopes) << c.layers;
        for (std::size_t i = 0; i < c.layers; ++i) {
            EXPECT_EQ(getLayerScope(inner[i]), c.itemScopes[i]) << c.layers << " " << i;
            EXPECT_EQ(getLayerIndex(inner[i]), int(i));
        }
        // Scope 2 stands for the layered item as a whole, and this holds even in the case with no
        // layers.
        EXPECT_EQ(getScopeItem(&layered, 2), &layered);
    }

    // Without a layering operator the filters lead to the only layer.
    AxFRepresentationItem transparency(Kind::TransparencyFilter);
    AxFRepresentationItem* svbrdf = transparency.addChild(item(Kind::Svbrdf));
    EXPECT_EQ(getLayer(&transparency, 0), svbrdf);
    EXPECT_EQ(getLayer(&transparency, 1), nullptr);
    EXPECT_EQ(getLayerScope(svbrdf), 0);
    // The filter stands above the layer and reports 3, as the top one of three layers did, while
    // the layer beneath it reports 0.
    EXPECT_EQ(getLayerScope(&transparency), 3);
}

TEST(ItemTree, ResourceItemsByLayerAndScope) {
    AxFRepresentationItem layering(Kind::LayeringOperator);
    AxFRepresentationItem* top = layering.addChild(item(Kind::Svbrdf));
    AxFRepresentationItem* bottom = layering.addChild(item(Kind::Svbrdf));
    AxFResourceItem* alpha = top->setResourceItem(SvbrdfAlpha, value(1));
    AxFResourceItem* height = bottom->setResourceItem(SvbrdfHeight, value(2));
    const ResourceItemsByLayer byLayer = collectResourceItemsByLayer(&layering, true);
    // The keys are layer index, then type, and the slot types are translated: SvbrdfAlpha becomes
    // TransparencyAlpha and SvbrdfHeight becomes DisplacementHeight.
    EXPECT_EQ(byLayer, (ResourceItemsByLayer{{{0, TransparencyAlpha}, alpha}, {{1, DisplacementHeight}, height}}));
    // Here the key order is swapped to type, then scope. Of two layers, layer 0 has scope 1 and
    // layer 1 has scope 0, so alpha lands at 1 and height at 0.
    EXPECT_EQ(collectResourceItemsByScope(&layering, byLayer),
              (ResourceItemsByLayer{{{TransparencyAlpha, 1}, alpha}, {{DisplacementHeight, 0}, height}}));
    // There are two layers, so layer 5 has no scope; the call throws instead of dropping the
    // entry.
    EXPECT_THROW(collectResourceItemsByScope(&layering, {{{5, 0}, alpha}}), std::out_of_range);
}

TEST(ItemTree, ParametersAreTyped) {
    AxFRepresentationItem specular(Kind::SpecularModel);
    EXPECT_EQ(specular.getParameter<float>("F0", 0.04f), 0.04f);
    specular.setParameter<float>("F0", 0.5f);
    EXPECT_EQ(specular.getParameter<float>("F0", 0), 0.5f);
    // The default covers a missing parameter only. One stored as float and read as an integer
    // throws, so reader and writer must agree on the type.
    EXPECT_THROW(specular.getParameter<std::int32_t>("F0", 0), boost::bad_get);
    specular.setParameter("Model", std::string("GGX"));
    // Narrow and wide strings are the exception: text stored narrow can be read as wide.
    EXPECT_EQ(specular.getParameter<std::wstring>("Model", L""), L"GGX");
    EXPECT_EQ(specular.getParameter("Model"), "GGX");
    // Setting a parameter again replaces its type along with its value, here from string to
    // integer list.
    specular.setParameter<std::vector<std::int32_t>>("Model", {1, 2});
    EXPECT_EQ(specular.getParameter<std::vector<std::int32_t>>("Model", {}), (std::vector<std::int32_t>{1, 2}));
}

TEST(ItemTree, NodeTypeNames) {
    struct Case {
        std::int32_t kind;
        const char* parameter;
        const wchar_t* model;
        const char* expected;
    };
    // An empty expected name means there is no node type to write. Operators and Svbrdf are named
    // by kind alone, while model kinds also need their parameter, which is called
    // TransmissionModel for transmission and Model for the others.
    const Case cases[] = {
        {Kind::Svbrdf, nullptr, nullptr, "com.orvane.Svbrdf"},
        {Kind::DiffuseModel, "Model", L"Lambert", "com.orvane.LambertDiffuseModel"},
        {Kind::DiffuseModel, "Model", L"OrenNayar", ""},
        {Kind::SpecularModel, "Model", L"GGX", "com.orvane.GGXSpecularModel"},
        {Kind::SpecularModel, "Model", L"Ward", "com.orvane.WardSpecularModel"},
        {Kind::SpecularModel, "Model", L"Unknown", ""},
        {Kind::TransmissionModel, "TransmissionModel", L"NonRefractiveDirac",
         "com.orvane.NonRefractiveDiracTransmissionModel"},
        {Kind::SubtractionOperator, nullptr, nullptr, "com.orvane.AxFSubtractionOperator"},
        {Kind::SheenModel, "Model", L"Charlie", "com.orvane.CharlieSheenModel"},
        {Kind::DecorrelatedFullMatrixFactorization, nullptr, nullptr, ""},
        {Kind::None, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        AxFRepresentationItem representation(c.kind);
        // Rows without a parameter hold null pointers, and a wide string must not be built from
        // null.
        if (c.parameter != nullptr) representation.setParameter<std::wstring>(c.parameter, c.model);
        EXPECT_EQ(representation.getNodeTypeName(), c.expected) << c.kind;
    }
    AxFRepresentationItem gaussian2(Kind::SpecularModel);
    gaussian2.setParameter<std::wstring>("Model", L"Gaussian2");
    // The capture has to exist before the call, since the refusal is logged while the name is
    // looked up.
    test::LogCapture log;
    EXPECT_EQ(gaussian2.getNodeTypeName(), "");
    EXPECT_TRUE(log.has(L"error", L"Gaussian2 model not intended for storage in AxF file")) << log.dump();
}

TEST(ItemTree, MaterialCopiesShareOrOwnData) {
    AxFMaterialItem material;
    material.name = "m";
    AxFRepresentationItem* diffuse = material.addChild(item(Kind::DiffuseModel));
    AxFResourceItem* a = diffuse->setResourceItem(DiffuseColor, value(1));
    AxFResourceItem* b = diffuse->setResourceItem(DiffuseNormal, value(2));
    // Two slots now share one resource. An owning copy must duplicate it once and keep both copied
    // slots on that duplicate, which the comparison of ownA and ownB checks.
    b->resource = a->resource;

    const auto shared = material.clone(0);
    const auto own = material.clone(1);
    const AxFResourceItem* ownA = own->children[0]->findResourceItem(DiffuseColor, false);
    const AxFResourceItem* ownB = own->children[0]->findResourceItem(DiffuseNormal, false);
    EXPECT_EQ(shared->children[0]->findResourceItem(DiffuseColor, false)->resource, a->resource);
    EXPECT_NE(ownA->resource, a->resource);
    EXPECT_EQ(ownA->resource, ownB->resource);
    EXPECT_EQ(own->name, "m");
    // Parent links must lead into the copy; a link left on the source would send upward searches
    // to the wrong material.
    EXPECT_EQ(own->children[0]->parent, own.get());
    EXPECT_TRUE(isPreferredRepresentation(const_cast<AxFResourceItem*>(ownA)));
    EXPECT_EQ(findMaterialItem(const_cast<AxFResourceItem*>(ownA)), own.get());
}

TEST(ItemTree, FirstSupportedChildAndTexturedness) {
    AxFMaterialItem material;
    EXPECT_EQ(material.getPreferredIndex(), -1);
    material.addChild(std::make_unique<AxFRepresentationItem>(Kind::Svbrdf, AxFVersion(-1, -1, -1)));
    material.addChild(std::make_unique<AxFRepresentationItem>(Kind::Svbrdf, AxFVersion(2, 0, 0)));
    AxFRepresentationItem* supported =
        material.addChild(std::make_unique<AxFRepresentationItem>(Kind::Svbrdf, AxFVersion(1, 9, 0)));
    // The unset version -1.-1.-1 and 2.0.0 are both passed over, leaving 1.9.0 in third place.
    EXPECT_EQ(material.findFirstSupportedChild(), supported);
    EXPECT_TRUE(supported->isSupported());
    EXPECT_FALSE(material.children[0]->isSupported());
    // The preferred index does not follow support: it is 0 although child 0 is unsupported, and -1
    // only while there were no children.
    EXPECT_EQ(material.getPreferredIndex(), 0);

    EXPECT_FALSE(isTextured(&material));
    const double size[2] = {20, 30};
    auto texture = boost::make_shared<Resource>(1, getTextureTypeSemantic(DiffuseColor), size, ImageOrigin());
    texture->setValues({0.5f, 0.5f, 0.5f});
    texture->pieces[0]->front() = Texture(2, 2, 1, 3);
    supported->setResourceItem(DiffuseColor, std::make_unique<AxFResourceItem>(texture, 0));
    EXPECT_TRUE(isTextured(&material));
    EXPECT_EQ(material.getMaxPhysicalSize(), std::make_pair(20.0, 30.0));
    material.setPhysicalWidth(5);
    // The size set on the material reaches the resource itself, so other holders of the same
    // resource see it too.
    EXPECT_EQ(texture->physicalWidth, 5);
}

}  // namespace item_tree_test
}  // namespace axf::resource
