// Tree-view items: conversion of plain trees (editable, locked and hidden parts), the channel
// rules of resource items (pairs, collapsing, flat normals, rotations, swatches), Fresnel
// normalisation, default resources and linked slots, and writing back only what changed,
// checked with h5dump.
#include "axf/resource/tree_view_item.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <limits>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "axf/tests/axf_test_support.h"
#include "libs/base/tests/child_process.h"

namespace axf::resource {
namespace tree_view_item_test {

using K = AxFRepresentationKind;
// Version given to test representations unless a case asks for another. It lies in the range the
// tree takes apart, unlike the 2.0.0 and -1.-1.-1 used in the conversion test.
const AxFVersion kV15(1, 5, 0);

ResourceType typeOf(EResourceTypeBase::value_type value) {
    ResourceType type;
    type.assign(value);
    return type;
}

// Makes a constant resource from one value per channel. Only colours get a colour spec; normals,
// lobes and Fresnel values stay plain numbers.
ResourcePtr uniform(std::vector<float> values, EResourceTypeBase::value_type type = EResourceTypeBase::Color) {
    auto data = makeUniformResource(values, typeOf(type));
    if (type == EResourceTypeBase::Color) data->setColorSpec(ColorSpec::sRgbE());
    return data;
}

// Makes a square texture with one level in which every pixel equals `pixel`, so the channel count
// follows from its length. The physical size of 10 matters to the width setter test, which first
// sets that same value and expects no change.
ResourcePtr texture(std::vector<float> pixel, EResourceTypeBase::value_type type = EResourceTypeBase::Color,
                    std::uint64_t size = 2) {
    const double physical[2] = {10, 10};
    auto data = boost::make_shared<Resource>(1, typeOf(type), physical, ImageOrigin());
    auto levels = boost::make_shared<Levels>(1, Texture(size, size, 1, pixel.size()));
    float* v = levels->front().data();
    // Channels are interleaved: in a 2 x 2 texture with three channels, the last pixel starts at
    // v[9].
    for (std::uint64_t i = 0; i < size * size; ++i)
        for (std::size_t c = 0; c < pixel.size(); ++c) v[i * pixel.size() + c] = pixel[c];
    data->addPiece(levels, {}, {});
    if (type == EResourceTypeBase::Color) data->setColorSpec(ColorSpec::sRgbE());
    return data;
}

// The item shares `data` instead of copying it. Tests that compare resource pointers, or link two
// slots through one resource, depend on this.
std::unique_ptr<AxFResourceItem> lookup(const ResourcePtr& data) { return std::make_unique<AxFResourceItem>(data, 0); }

// Builds a multiplication node with `a` and `b` as lookup children in that order. The order lets a
// test show that the texture and uniform channels are found by their data, not by their position.
std::unique_ptr<AxFResourceItem> product(const ResourcePtr& a, const ResourcePtr& b) {
    LookupMode mul;
    mul.assign(ELookupModeBase::mul);
    auto item = std::make_unique<AxFResourceItem>(mul);
    item->addChild(lookup(a));
    item->addChild(lookup(b));
    return item;
}

// Makes a representation with just the parameters its kind needs here. Specular models start with
// "Fresnel" false, so a test of Fresnel handling has to switch it on itself.
std::unique_ptr<AxFRepresentationItem> rep(std::int32_t kind, AxFVersion version = kV15) {
    auto item = std::make_unique<AxFRepresentationItem>(kind, version);
    if (kind == K::DiffuseModel) item->setParameter<std::wstring>("Model", L"Lambert");
    if (kind == K::SpecularModel) {
        item->setParameter<std::wstring>("Model", L"GGX");
        item->setParameter<std::int32_t>("NumLobes", 1);
        item->setParameter<bool>("Fresnel", false);
    }
    return item;
}

// Gives null both when the slot is absent and when its item is not a tree-view item, so callers
// assert the pointer before using it.
TreeViewResourceItem* slot(AxFRepresentationItem& item, std::int32_t type) {
    return dynamic_cast<TreeViewResourceItem*>(item.findResourceItem(type, false));
}

// Points at the first pixel of the first level of the first piece. The resource must have that
// piece and level, and must outlive the pointer.
const float* firstValues(const ResourcePtr& data) { return data->pieces.front()->front().data(); }

// ---- conversion

TEST(TreeViewConversionTest, EditableLockedAndHiddenParts) {
    AxFMaterialItem plain;
    // Three of the same kind side by side: the first stays free, and the second and third are
    // expected to be locked.
    for (int i = 0; i < 3; ++i) plain.addChild(rep(K::DiffuseModel));
    // The colour slot is there so that a child count of 0 after conversion proves the
    // representation was not taken apart.
    plain.addChild(rep(K::DiffuseModel, AxFVersion(2, 0, 0)))->setResourceItem(DiffuseColor, lookup(uniform({1, 1, 1})));
    plain.addChild(rep(K::DiffuseModel, AxFVersion(-1, -1, -1)))
        ->setResourceItem(DiffuseColor, lookup(uniform({1, 1, 1})));
    plain.addChild(rep(K::Svbrdf))->representationClass.assign(ERepresentationClassBase::Layered);
    auto* dod = plain.addChild(rep(K::Svbrdf));
    dod->representationClass.assign(ERepresentationClassBase::DodAzuze2);
    // The model is locked because of the class of its parent; it is the only specular model here,
    // so repetition is not the cause.
    auto* model = dod->addChild(rep(K::SpecularModel));
    model->setResourceItem(DiffuseRoughnessThreshold, lookup(uniform({0.5f}, EResourceTypeBase::Lobe)));
    auto* coat = dod->addChild(rep(K::ClearCoatFilter));
    coat->addChild(rep(K::DiffuseModel));

    TreeViewMaterialItem tree;
    // Conversion keeps the order and number of the representations, which lets the checks below
    // address them by index, including those that are not taken apart.
    tree.assign(plain, 0);
    ASSERT_EQ(tree.children.size(), 7u);
    const auto tv = [&](std::size_t i) { return dynamic_cast<TreeViewRepresentationItem*>(tree.children[i].get()); };
    for (std::size_t i = 0; i < 7; ++i) ASSERT_NE(tv(i), nullptr) << i;
    EXPECT_FALSE(tv(0)->locked);
    EXPECT_TRUE(tv(1)->locked);
    EXPECT_TRUE(tv(2)->locked);
    EXPECT_FALSE(tv(3)->isEditable()) << "2.0.0";
    EXPECT_EQ(tv(3)->getChildCount(), 0u);
    EXPECT_TRUE(tv(4)->editable) << "-1.-1.-1 is not stored yet";
    EXPECT_EQ(tv(4)->getChildCount(), 0u) << "but outside the range, so not taken apart";
    EXPECT_FALSE(tv(5)->isEditable()) << "Layered";

    auto* dodModel = dynamic_cast<TreeViewRepresentationItem*>(tv(6)->children[0].get());
    auto* dodCoat = dynamic_cast<TreeViewRepresentationItem*>(tv(6)->children[1].get());
    ASSERT_NE(dodModel, nullptr);
    ASSERT_NE(dodCoat, nullptr);
    EXPECT_TRUE(dodModel->locked);
    EXPECT_FALSE(dodCoat->locked) << "clear coat stays free";
    ASSERT_NE(slot(*dodModel, DiffuseRoughnessThreshold), nullptr);
    EXPECT_TRUE(slot(*dodModel, DiffuseRoughnessThreshold)->hidden);
    // Hidden slots still count as children. Exactly one is hidden here, the roughness threshold,
    // so the two counts differ by one.
    EXPECT_EQ(dodModel->getVisibleChildCount() + 1, dodModel->getChildCount());
}

// Both representations have the same kind and version; the extra parameter alone makes the first
// one read-only.
TEST(TreeViewConversionTest, EnergyCompensationWithOwnSpecularModelIsNotEditable) {
    AxFMaterialItem plain;
    plain.addChild(rep(K::DiffuseEnergyCompensationModel))->setParameter<std::wstring>("NonDefaultSpecularModel", L"x");
    plain.addChild(rep(K::DiffuseEnergyCompensationModel));
    TreeViewMaterialItem tree;
    tree.assign(plain, 0);
    EXPECT_FALSE(dynamic_cast<TreeViewItem*>(tree.children[0].get())->isEditable());
    EXPECT_TRUE(dynamic_cast<TreeViewItem*>(tree.children[1].get())->isEditable());
}

TEST(TreeViewConversionTest, ClonesAndFactoryStayTreeViewItems) {
    AxFMaterialItem plain;
    plain.addChild(rep(K::DiffuseModel))->setResourceItem(DiffuseColor, lookup(uniform({0.2f, 0.3f, 0.4f})));
    plain.addChild(rep(K::DiffuseModel));
    TreeViewMaterialItem tree;
    tree.assign(plain, 0);

    const AxFMaterialItem& asPlain = tree;
    // The call goes through a reference to the plain base class, so the result is a tree-view item
    // only if cloning follows the dynamic type. A plain copy would lose the edit flags.
    const std::unique_ptr<AxFMaterialItem> copy = asPlain.clone(1);
    auto* copied = dynamic_cast<TreeViewMaterialItem*>(copy.get());
    ASSERT_NE(copied, nullptr);
    auto* second = dynamic_cast<TreeViewRepresentationItem*>(copied->children[1].get());
    ASSERT_NE(second, nullptr);
    // The second diffuse model was locked during conversion. The copy has to carry that flag over.
    EXPECT_TRUE(second->locked) << "flags survive the copy";
    auto* color = slot(*copied->children[0], DiffuseColor);
    ASSERT_NE(color, nullptr);
    EXPECT_NE(color->getUniformResource(), slot(*tree.children[0], DiffuseColor)->getUniformResource())
        << "copy mode 1 owns its data";

    // The cast picks the base class `clone`, as code that knows only plain items would call it.
    const std::unique_ptr<AxFRepresentationItem> repCopy = static_cast<const AxFRepresentationItem&>(*second).clone(0);
    ASSERT_NE(dynamic_cast<TreeViewRepresentationItem*>(repCopy.get()), nullptr);
    EXPECT_TRUE(dynamic_cast<TreeViewRepresentationItem*>(repCopy.get())->locked);

    const auto factory = tree.children[0]->createFactory();
    const auto made = factory->createItem(K::DiffuseModel, kV15);
    auto* fresh = dynamic_cast<TreeViewRepresentationItem*>(made.get());
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->isModified()) << "a new representation counts as changed";
    // The source is a plain item, so the factory must convert it and not merely clone it.
    EXPECT_NE(dynamic_cast<TreeViewRepresentationItem*>(factory->createCopy(*plain.children[0]).get()), nullptr);
}

// ---- channels and edit state

TEST(TreeViewEditingTest, PairsStayEditableAndOtherProductsCollapse) {
    const ResourcePtr tex = texture({0.5f, 0.5f, 0.5f}), other = texture({0.5f, 0.5f, 0.5f}), u = uniform({0.5f, 1, 2});
    TreeViewRepresentationItem model(*rep(K::DiffuseModel), 0, false);
    // The slot takes ownership of the item and returns a raw pointer to it. This pointer is used
    // only while the item stays in its slot.
    auto* pair = static_cast<TreeViewResourceItem*>(
        model.setResourceItem(DiffuseColor, std::make_unique<TreeViewResourceItem>(*product(tex, u), 0)));
    EXPECT_EQ(pair->getTextureResource(), tex);
    EXPECT_EQ(pair->getUniformResource(), u);
    EXPECT_TRUE(pair->editable);
    EXPECT_FALSE(pair->locked);
    // The operands are swapped, yet the items count as equal: the comparison goes by texture and
    // uniform channel, not by child order.
    TreeViewResourceItem same(*product(u, tex), 0);
    EXPECT_TRUE(TreeViewResourceItem::haveSameResources(pair, &same));

    auto textures = product(tex, other);
    // A path is set beforehand so that the check below can show it is dropped. The collapsed data
    // is a computed product and no longer what was stored under that path.
    textures->resourcePaths = {"/some/where"};
    auto* collapsed = static_cast<TreeViewResourceItem*>(
        model.setResourceItem(SpecularColor, std::make_unique<TreeViewResourceItem>(*textures, 0)));
    EXPECT_EQ(collapsed->mode, ELookupModeBase::lookup);
    EXPECT_TRUE(collapsed->children.empty());
    EXPECT_TRUE(collapsed->resourcePaths.empty());
    // Editable and locked are separate flags: a collapsed product has both set, while an intact
    // texture and uniform pair is editable and not locked.
    EXPECT_TRUE(collapsed->editable);
    EXPECT_TRUE(collapsed->locked);
    ASSERT_TRUE(collapsed->resource);
    // The two textures are multiplied pixel by pixel: 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(firstValues(collapsed->resource)[0], 0.25f) << "the product";
}

TEST(TreeViewEditingTest, NormalsFlatSwitchedOffOthersCollapsed) {
    // (0, 0, 1) points straight along the surface normal and changes nothing, so its channel can
    // be switched off without locking the slot.
    const ResourcePtr flat = uniform({0, 0, 1}, EResourceTypeBase::Normal);
    AxFMaterialItem plain;
    auto* top = plain.addChild(rep(K::Svbrdf));
    top->addChild(rep(K::DiffuseModel))->setResourceItem(DiffuseNormal, lookup(flat));
    top->addChild(rep(K::SpecularModel))->setResourceItem(SpecularNormal, lookup(flat));
    TreeViewMaterialItem tree;
    tree.assign(plain, 0);
    AxFRepresentationItem& converted = *tree.children[0];
    for (auto [index, type] : {std::pair{0, DiffuseNormal}, std::pair{1, SpecularNormal}}) {
        TreeViewResourceItem* normal = slot(*converted.children[static_cast<std::size_t>(index)], type);
        ASSERT_NE(normal, nullptr);
        EXPECT_FALSE(normal->isUniformEnabled()) << type;
        // The saved state has to agree with the current one; otherwise the automatic switch-off
        // would look like an edit.
        EXPECT_FALSE(normal->savedUniformEnabled);
        EXPECT_FALSE(normal->locked);
        EXPECT_EQ(normal->mode, ELookupModeBase::lookup) << "structure kept";
        // -1 in all three components means there is no swatch colour to show.
        EXPECT_EQ(normal->swatchRed, -1);
        EXPECT_EQ(normal->swatchGreen, -1);
        EXPECT_EQ(normal->swatchBlue, -1);
    }

    TreeViewRepresentationItem model(*rep(K::DiffuseModel), 0, false);
    // With x, y or z away from (0, 0, 1) the normal has an effect, so it stays switched on and the
    // slot is locked.
    auto* tilted = static_cast<TreeViewResourceItem*>(model.setResourceItem(
        DiffuseNormal, std::make_unique<TreeViewResourceItem>(*lookup(uniform({0, 0.1f, 0.99f}, EResourceTypeBase::Normal)), 0)));
    EXPECT_TRUE(tilted->isUniformEnabled());
    EXPECT_TRUE(tilted->locked);
    EXPECT_TRUE(tilted->editable);
    // Both operands hold (0, 0, 1), but beside a texture the uniform normal is not simply switched
    // off: the pair is folded into one lookup and locked. The same slot is set several times in
    // this test, so each returned pointer is checked before the next call.
    auto* both = static_cast<TreeViewResourceItem*>(model.setResourceItem(
        DiffuseNormal, std::make_unique<TreeViewResourceItem>(
                           *product(texture({0, 0, 1}, EResourceTypeBase::Normal), flat), 0)));
    EXPECT_TRUE(both->locked) << "texture and uniform normal both on";
    EXPECT_TRUE(both->children.empty());

    // Empty data is never flat and is not read past its end.
    auto empty = boost::make_shared<Resource>(0, typeOf(EResourceTypeBase::Normal), nullptr, ImageOrigin());
    auto* hollow = static_cast<TreeViewResourceItem*>(
        model.setResourceItem(DiffuseNormal, std::make_unique<TreeViewResourceItem>(*lookup(empty), 0)));
    EXPECT_TRUE(hollow->locked);
}

TEST(TreeViewEditingTest, AnisotropicRotationsWrap) {
    struct Case {
        float in;
        double out;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Rotations repeat after pi and are brought into [-pi/2, pi/2): 2 - pi = -1.1416, -3.5 + pi =
    // -0.3584 and 7 - 2 pi = 0.7168. The float nearest to -pi/2 lies slightly below it and still
    // has to stay as it is. Infinities pass through unchanged.
    const Case cases[] = {
        {2.0f, -1.1415927410125732},
        {-3.5f, -0.35840725898742676},
        {7.0f, 0.7168145179748535},
        {-1.5707963705062866f, -1.5707963705062866},
        {inf, static_cast<double>(inf)},
        {-inf, static_cast<double>(-inf)},
    };
    // Comparing as double demands the exact float result, with no tolerance.
    for (const Case& c : cases) EXPECT_EQ(static_cast<double>(wrapAnisotropicRotation(c.in)), c.out) << c.in;
    EXPECT_TRUE(std::isnan(wrapAnisotropicRotation(std::nanf(""))));
    // At 1e8 neighbouring floats are 8 apart, more than two periods, so only the range is checked
    // and not a particular angle.
    for (const float big : {1e8f, -1e8f, 3e38f}) {
        const float v = wrapAnisotropicRotation(big);
        EXPECT_GE(static_cast<double>(v), -1.5707963705062866) << big;
        // The upper limit is compared in double because the float nearest to pi/2 is slightly
        // larger than pi/2 and must not be returned.
        EXPECT_LT(static_cast<double>(v), 1.5707963267948966) << big;
    }

    TreeViewRepresentationItem model(*rep(K::SpecularModel), 0, false);
    auto* rotation = static_cast<TreeViewResourceItem*>(model.setResourceItem(
        AnisoRotation, std::make_unique<TreeViewResourceItem>(*lookup(texture({2.0f}, EResourceTypeBase::AnisoRotation)), 0)));
    // Index 3 is the last pixel of the 2 x 2 single-channel texture, which shows that wrapping
    // reaches the whole image and not only its first value.
    EXPECT_EQ(static_cast<double>(firstValues(rotation->getTextureResource())[3]), -1.1415927410125732);
}

TEST(TreeViewEditingTest, LinkedItemsAndSetters) {
    // One resource in two slots is what links them. The second representation is also locked, as a
    // repeated diffuse model.
    const ResourcePtr shared = texture({0.5f, 0.5f, 0.5f});
    AxFMaterialItem plain;
    plain.addChild(rep(K::DiffuseModel))->setResourceItem(DiffuseColor, lookup(shared));
    plain.addChild(rep(K::DiffuseModel))->setResourceItem(DiffuseColor, lookup(shared));
    TreeViewMaterialItem tree;
    tree.assign(plain, 0);
    TreeViewResourceItem* first = slot(*tree.children[0], DiffuseColor);
    TreeViewResourceItem* second = slot(*tree.children[1], DiffuseColor);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->swatchRed, -1) << "no uniform channel";
    EXPECT_EQ(first->collectLinkedResourceItems(true, false, false).count(second), 1u);

    first->setPhysicalWidth(10.0);
    EXPECT_FALSE(first->isModified()) << "the same width";
    // The width belongs to the shared resource, so the change marks every linked slot and makes
    // the second representation out of date, although that one is locked.
    first->setPhysicalWidth(20.0);
    EXPECT_TRUE(first->textureModified);
    EXPECT_TRUE(second->textureModified);
    EXPECT_FALSE(dynamic_cast<TreeViewRepresentationItem*>(tree.children[1].get())->upToDate);
    // A lock blocks edits that start in the locked representation, not those that arrive through a
    // link. The width therefore stays at 20 from the previous call.
    second->setPhysicalWidth(30.0);
    EXPECT_EQ(shared->physicalWidth, 20.0) << "locked representation refuses";

    auto* model = dynamic_cast<TreeViewRepresentationItem*>(tree.children[0].get());
    // The arguments are the slot, the texture data and the uniform data. With one of the two null,
    // a single lookup is made instead of a product.
    AxFResourceItem* made = model->setResourceData(SpecularColor, nullptr, uniform({0.5f, 0.5f, 0.5f}));
    auto* lookupItem = dynamic_cast<TreeViewResourceItem*>(made);
    ASSERT_NE(lookupItem, nullptr);
    EXPECT_EQ(lookupItem->mode, ELookupModeBase::lookup);
    EXPECT_TRUE(lookupItem->uniformModified);
    EXPECT_GT(lookupItem->swatchRed, 100);
    // Equal channel values must give a neutral grey swatch.
    EXPECT_EQ(lookupItem->swatchRed, lookupItem->swatchBlue);

    // The product is checked before its operands exist: it starts locked.
    auto* pair = dynamic_cast<TreeViewResourceItem*>(
        model->setResourceData(DiffuseNormal, texture({0, 0, 1}, EResourceTypeBase::Normal), uniform({1, 1, 1})));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->children.size(), 2u);
    EXPECT_TRUE(pair->locked);
    EXPECT_TRUE(pair->textureModified);
}

// ---- Fresnel

std::unique_ptr<AxFRepresentationItem> coloredSchlick(const ResourcePtr& fresnel, const ResourcePtr& specular) {
    // Makes a specular model whose Fresnel value and colour are separate resources, the form that
    // conversion folds into the colour. Both "Fresnel" and the variant are set, since a specular
    // model with "Fresnel" false is not normalised.
    auto model = rep(K::SpecularModel);
    model->setParameter<bool>("Fresnel", true);
    model->setParameter<std::wstring>("FresnelVariant", L"Schlick1994Colored");
    model->setResourceItem(Fresnel, lookup(fresnel));
    model->setResourceItem(SpecularColor, lookup(specular));
    return model;
}

TEST(TreeViewFresnelTest, ColoredSchlickNormalisedTogetherAndDetached) {
    // Two models share both resources, and the third shares only the colour and has no Fresnel.
    // Folding must change the first two together and leave the third alone.
    const ResourcePtr f = uniform({0.5f}, EResourceTypeBase::Fresnel);
    const ResourcePtr s = uniform({0.4f, 0.4f, 0.4f});
    AxFMaterialItem plain;
    auto* top = plain.addChild(rep(K::Svbrdf));
    top->addChild(coloredSchlick(f, s));
    top->addChild(coloredSchlick(f, s));
    auto third = rep(K::SpecularModel);
    third->setResourceItem(SpecularColor, lookup(s));
    top->addChild(std::move(third));
    TreeViewMaterialItem tree;
    tree.assign(plain, 0);
    AxFRepresentationItem& converted = *tree.children[0];
    for (std::size_t i = 0; i < 2; ++i) {
        AxFRepresentationItem& model = *converted.children[i];
        EXPECT_EQ(model.getParameter<std::wstring>("FresnelVariant", L""), L"Schlick1994ColoredNoSeparateF0");
        // The variant before folding is kept in its own parameter, while the active one says that
        // the Fresnel value is now part of the colour.
        EXPECT_EQ(model.getParameter<std::wstring>("FresnelVariantExternal", L""), L"Schlick1994Colored");
        EXPECT_FALSE(model.hasResourceItem(Fresnel));
    }
    const ResourcePtr together = slot(*converted.children[0], SpecularColor)->getUniformResource();
    // The first two models still share one resource after folding, so an edit of one keeps
    // reaching the other.
    EXPECT_EQ(together, slot(*converted.children[1], SpecularColor)->getUniformResource());
    // 0.5 * 0.4 = 0.2. Folding once per model instead of once per resource would give 0.1.
    EXPECT_FLOAT_EQ(firstValues(together)[0], 0.2f) << "multiplied once";
    const ResourcePtr own = slot(*converted.children[2], SpecularColor)->getUniformResource();
    // The third model must be detached from the shared colour, or it would turn darker without
    // having any Fresnel value.
    EXPECT_NE(own, together);
    EXPECT_FLOAT_EQ(firstValues(own)[0], 0.4f);
}

TEST(TreeViewFresnelTest, OtherVariantsAndKindsAreLeftAlone) {
    auto simple = rep(K::SpecularModel);
    simple->setParameter<bool>("Fresnel", true);
    simple->setParameter<std::wstring>("FresnelVariant", L"SimpleFresnel");
    EXPECT_FALSE(isFresnelNormalizable(*simple));
    auto off = rep(K::SpecularModel);
    off->setParameter<std::wstring>("FresnelVariant", L"Schlick1994");
    EXPECT_FALSE(isFresnelNormalizable(*off)) << "\"Fresnel\" false";
    // No "Fresnel" parameter is set here at all: for transmission the variant is enough, unlike
    // the specular model above.
    auto transmission = rep(K::TransmissionModel);
    transmission->setParameter<std::wstring>("FresnelVariant", L"Schlick1994");
    EXPECT_TRUE(isFresnelNormalizable(*transmission));
}

// ---- defaults and links

TEST(TreeViewDefaultsTest, MissingSlotsGetDefaults) {
    AxFMaterialItem plain;
    auto* top = plain.addChild(rep(K::Svbrdf));
    top->addChild(rep(K::DiffuseModel));
    top->addChild(rep(K::SpecularModel))->setParameter<bool>("Fresnel", true);
    TreeViewMaterialItem tree;
    tree.assign(plain, 0);
    AxFRepresentationItem& diffuse = *tree.children[0]->children[0];
    TreeViewResourceItem* color = slot(diffuse, DiffuseColor);
    ASSERT_NE(color, nullptr);
    ASSERT_TRUE(color->getUniformResource());
    EXPECT_EQ(color->getUniformResource()->getChannelCount(), 3u);
    // The default colour is black with three channels.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(firstValues(color->getUniformResource())[c], 0.0f);
    TreeViewResourceItem* normal = slot(diffuse, DiffuseNormal);
    ASSERT_NE(normal, nullptr);
    // The default normal is present but switched off, and holds the flat direction (0, 0, 1).
    EXPECT_FALSE(normal->isEnabled());
    const float* n = firstValues(normal->getUniformResource());
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[1], 0.0f);
    EXPECT_EQ(n[2], 1.0f);
    // Defaults added during conversion must not count as edits, or merely opening a material would
    // cause it to be written again.
    EXPECT_FALSE(color->isModified()) << "defaults are no change";
    EXPECT_FALSE(normal->isModified());

    AxFRepresentationItem& specular = *tree.children[0]->children[1];
    EXPECT_TRUE(specular.hasResourceItem(SpecularIOR));
    // "Fresnel" is true but no variant was given, so conversion fills in the simple one, which
    // takes its strength from the index of refraction slot.
    EXPECT_EQ(specular.getParameter<std::wstring>("FresnelVariant", L""), L"SimpleFresnel");
}

TEST(TreeViewDefaultsTest, RequestedSlotsPerKind) {
    struct Case {
        const char* name;
        std::int32_t kind;
        std::wstring fresnelVariant;  // set with "Fresnel" true when not empty
        std::vector<std::int32_t> present, absent;
    };
    // For specular models the Fresnel settings decide the slots: none without Fresnel, a Fresnel
    // slot for Schlick, and neither Fresnel nor IOR when F0 is already part of the colour. The
    // `absent` lists matter as much as `present`, since a surplus default would show a control
    // without effect.
    const Case cases[] = {
        {"clear coat", K::ClearCoatFilter, L"", {ClearCoatIOR, ClearCoatNormal}, {}},
        {"transparency", K::TransparencyFilter, L"", {TransparencyAlpha}, {}},
        {"displacement", K::DisplacementFilter, L"", {DisplacementHeight}, {}},
        {"sheen", K::SheenModel, L"", {SheenColor, SheenLobes, SheenNormal}, {}},
        {"specular without Fresnel", K::SpecularModel, L"", {SpecularColor, SpecularLobes, SpecularNormal},
         {SpecularAmount, SpecularIOR, Fresnel, AnisoRotation}},
        {"Schlick", K::SpecularModel, L"Schlick1994", {Fresnel}, {SpecularIOR}},
        {"no separate F0", K::SpecularModel, L"Schlick1994ColoredNoSeparateF0", {}, {Fresnel, SpecularIOR}},
        {"transmission", K::TransmissionModel, L"", {TransmissionNormal, TransmissionColor, TransmissionIOR},
         {TransmissionSpecularColor, TransmissionFresnel, TransmissionLobes}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AxFMaterialItem plain;
        auto* top = plain.addChild(rep(K::Svbrdf));
        auto model = rep(c.kind);
        // An empty variant leaves the parameters as `rep` made them: "Fresnel" false for specular
        // models and unset for the other kinds.
        if (!c.fresnelVariant.empty()) {
            model->setParameter<bool>("Fresnel", true);
            model->setParameter<std::wstring>("FresnelVariant", c.fresnelVariant);
        }
        if (c.kind == K::ClearCoatFilter || c.kind == K::TransparencyFilter || c.kind == K::DisplacementFilter)
            model->addChild(rep(K::DiffuseModel));
        top->addChild(std::move(model));
        TreeViewMaterialItem tree;
        tree.assign(plain, 0);
        const AxFRepresentationItem& converted = *tree.children[0]->children[0];
        for (const std::int32_t type : c.present) EXPECT_TRUE(converted.hasResourceItem(type)) << type;
        for (const std::int32_t type : c.absent) EXPECT_FALSE(converted.hasResourceItem(type)) << type;
    }
}

TEST(TreeViewDefaultsTest, LockedRepresentationsGetNoDefaults) {
    AxFMaterialItem plain;
    plain.addChild(rep(K::DiffuseModel));
    plain.addChild(rep(K::DiffuseModel));
    TreeViewMaterialItem tree;
    tree.assign(plain, 0);
    EXPECT_TRUE(tree.children[0]->hasResourceItem(DiffuseColor));
    // Both models lack a colour. Only the free one is completed; the locked one stays as it was
    // read.
    EXPECT_FALSE(tree.children[1]->hasResourceItem(DiffuseColor));
}

TEST(TreeViewDefaultsTest, EqualNormalsLinkedOthersReadOnly) {
    for (const bool equal : {true, false}) {
        SCOPED_TRACE(equal ? "equal" : "different");
        AxFMaterialItem plain;
        auto* top = plain.addChild(rep(K::Svbrdf));
        // The two normals are separate resource objects in both rounds, so any link found later
        // comes from comparing their values.
        top->addChild(rep(K::DiffuseModel))
            ->setResourceItem(DiffuseNormal, lookup(texture({0, 0.6f, 0.8f}, EResourceTypeBase::Normal)));
        top->addChild(rep(K::SpecularModel))
            ->setResourceItem(SpecularNormal,
                              lookup(texture({0, equal ? 0.6f : 0.0f, equal ? 0.8f : 1.0f}, EResourceTypeBase::Normal)));
        TreeViewMaterialItem tree;
        tree.assign(plain, 0);
        TreeViewResourceItem* diffuse = slot(*tree.children[0]->children[0], DiffuseNormal);
        TreeViewResourceItem* specular = slot(*tree.children[0]->children[1], SpecularNormal);
        ASSERT_NE(diffuse, nullptr);
        ASSERT_NE(specular, nullptr);
        // Equal textures end up as one shared resource, so one edit serves both models. Different
        // ones stay apart, and the specular normal then becomes read-only.
        EXPECT_EQ(diffuse->getTextureResource() == specular->getTextureResource(), equal);
        EXPECT_EQ(specular->isEditable(), equal);
    }
}

TEST(TreeViewDefaultsTest, ZeroUpperLobesReadFromAFileStayLocked) {
    AxFMaterialItem plain;
    auto* layers = plain.addChild(rep(K::LayeringOperator));
    auto* upper = layers->addChild(rep(K::Svbrdf));
    auto stored = lookup(uniform({0.0f}, EResourceTypeBase::Lobe));
    // The path marks the lobes as stored in a file, which sets this case apart from lobes created
    // in memory.
    stored->resourcePaths = {"/com.orvane.Resources/lobes"};
    upper->addChild(rep(K::SpecularModel))->setResourceItem(SpecularLobes, std::move(stored));
    // The value 0.3 differs from the zero specular lobes, so replacing one resource by the other
    // would show.
    upper->addChild(rep(K::TransmissionModel))->setResourceItem(TransmissionLobes, lookup(uniform({0.3f}, EResourceTypeBase::Lobe)));
    layers->addChild(rep(K::Svbrdf))->addChild(rep(K::DiffuseModel));
    TreeViewMaterialItem tree;
    tree.assign(plain, 0);
    AxFRepresentationItem& convertedUpper = *tree.children[0]->children[0];
    TreeViewResourceItem* lobes = slot(*convertedUpper.children[0], SpecularLobes);
    TreeViewResourceItem* transmission = slot(*convertedUpper.children[1], TransmissionLobes);
    ASSERT_NE(lobes, nullptr);
    ASSERT_NE(transmission, nullptr);
    EXPECT_TRUE(lobes->locked);
    // The zero lobes are locked as they are and are not linked to the transmission lobes of the
    // same layer.
    EXPECT_NE(lobes->getUniformResource(), transmission->getUniformResource());
    EXPECT_TRUE(transmission->isEditable()) << "left alone";
}

TEST(TreeViewDefaultsTest, VolumetricColoursAreSpectral) {
    auto volume = rep(K::Volumetric);
    // The class is set as well as the kind. The resulting default spec has 35 spectral channels
    // instead of three colour values.
    volume->representationClass.assign(ERepresentationClassBase::Volumetric);
    const ColorSpecPtr spec = getDefaultColorSpec(*volume);
    ASSERT_TRUE(spec);
    EXPECT_TRUE(spec->isSpectral());
    EXPECT_EQ(spec->getNumChannels(), 35u);
}

// ---- writing

std::string h5dump(const std::filesystem::path& path, const std::string& group = "") {
    std::vector<std::string> args;
    // Without a group the whole file is dumped. The text serves as a fingerprint of the stored
    // content, compared before and after a write.
    if (!group.empty()) args = {"-g", group};
    args.push_back(path.string());
    ov::test::ChildProcess dump("/usr/bin/h5dump", args);
    EXPECT_TRUE(dump.started());
    EXPECT_EQ(dump.waitForExit(std::chrono::seconds(60)), 0);
    return dump.output();
}

class TreeViewWritingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so no test meets a missing
        // file.
        if (::access("/usr/bin/h5dump", X_OK) != 0) GTEST_SKIP() << "h5dump missing";
        // The file is closed when SetUp ends, before a test opens it again by path.
        AxFFile file(test::wide(path), true, false, false);
        ASSERT_TRUE(file.isOpen());
        // The material is written through the plain item class, so the starting file does not
        // depend on the tree-view code being tested.
        AxFMaterialItem plain;
        // The diffuse values 0.25 and 0.75 identify the two representations when their order or
        // content is checked later.
        for (float value : {0.25f, 0.75f}) {
            auto* top = plain.addChild(rep(K::Svbrdf));
            top->addChild(rep(K::DiffuseModel))->setResourceItem(DiffuseColor, lookup(uniform({value, value, value})));
            top->addChild(rep(K::SpecularModel))->setResourceItem(SpecularColor, lookup(uniform({0.1f, 0.2f, 0.3f})));
        }
        ASSERT_TRUE(plain.writeToFile(file, "m", 0, false, nullptr, nullptr));
    }
    // Returns the group path as a string, which stays valid after the file is closed here and can
    // be given to h5dump.
    std::string representationGroup(std::size_t index) {
        AxFFile file(test::wide(path), false, true, false);
        return file.getMaterialsNode(false)->getChild<AxFMaterialNode>("m")->getRepresentationByIndex(index)->getPath();
    }
    // Must be declared before `path`, which is initialised from it.
    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "tree.axf";
};

TEST_F(TreeViewWritingTest, UnchangedWritesNothing) {
    const std::string before = h5dump(path);
    {
        // The inner block closes the file before h5dump reads it; the other writing tests follow
        // the same pattern.
        AxFFile file(test::wide(path), false, false, false);
        TreeViewMaterialItem tree(file.getMaterialsNode(false)->getChild<AxFMaterialNode>("m"), false);
        EXPECT_FALSE(tree.isModified());
        // Having nothing to write still counts as success.
        EXPECT_TRUE(tree.writeToFile(file, "m", 0, false, nullptr, nullptr));
    }
    EXPECT_EQ(h5dump(path), before);
}

TEST_F(TreeViewWritingTest, OneChangeRewritesOneRepresentation) {
    // The group paths are taken before the change, so both dumps of a representation look at the
    // same place in the file.
    const std::string first = representationGroup(0), second = representationGroup(1);
    const std::string firstBefore = h5dump(path, first), secondBefore = h5dump(path, second);
    {
        AxFFile file(test::wide(path), false, false, false);
        TreeViewMaterialItem tree(file.getMaterialsNode(false)->getChild<AxFMaterialNode>("m"), false);
        auto* diffuse = dynamic_cast<TreeViewRepresentationItem*>(tree.children[0]->children[0].get());
        ASSERT_NE(diffuse, nullptr);
        // Only one of the two data arguments is set, so the slot holds a single lookup and its
        // resource can be read back directly below.
        diffuse->setResourceData(DiffuseColor, uniform({0.5f, 0.5f, 0.5f}), nullptr);
        EXPECT_TRUE(tree.isModified());
        EXPECT_TRUE(tree.writeToFile(file, "m", 0, false, nullptr, nullptr));
        // After a successful write the walk over the whole tree must find no item still marked, or
        // the next save would write again.
        for (AxFItem* item = &tree; item != nullptr; item = getNextItem(item, false))
            if (auto* tv = dynamic_cast<TreeViewItem*>(item)) {
                EXPECT_FALSE(tv->isModified());
            }
    }
    EXPECT_NE(h5dump(path, first), firstBefore);
    // The untouched representation keeps its exact content, which a rewrite of the whole material
    // would not guarantee.
    EXPECT_EQ(h5dump(path, second), secondBefore);
    AxFFile file(test::wide(path), false, true, false);
    AxFMaterialItem back(file.getMaterialsNode(false)->getChild<AxFMaterialNode>("m"), false);
    EXPECT_FLOAT_EQ(firstValues(back.children[0]->children[0]->findResourceItem(DiffuseColor, false)->resource)[0], 0.5f);
}

TEST_F(TreeViewWritingTest, MovedRepresentationRewritesTheMaterial) {
    {
        AxFFile file(test::wide(path), false, false, false);
        TreeViewMaterialItem tree(file.getMaterialsNode(false)->getChild<AxFMaterialNode>("m"), false);
        // The swap goes past every setter, so no item is marked as modified by it. Writing has to
        // notice the new order by itself.
        std::swap(tree.children[0], tree.children[1]);
        EXPECT_TRUE(tree.writeToFile(file, "m", 0, false, nullptr, nullptr));
    }
    AxFFile file(test::wide(path), false, true, false);
    AxFMaterialItem back(file.getMaterialsNode(false)->getChild<AxFMaterialNode>("m"), false);
    // The representation with 0.75 was second and now comes first.
    EXPECT_FLOAT_EQ(firstValues(back.children[0]->children[0]->findResourceItem(DiffuseColor, false)->resource)[0], 0.75f);
}

TEST_F(TreeViewWritingTest, ColoredSchlickStoredInTheFileForm) {
    struct Case {
        float maximum;
        float fresnel;
    };
    // Both maxima lie outside the range of the stored Fresnel value: 2.5 is stored as 1.0 and
    // 0.001 as 0.005. The colour is divided by that value, giving 2.5 / 1.0 = 2.5 and 0.001 /
    // 0.005 = 0.2 in the first channel.
    for (const Case c : {Case{2.5f, 1.0f}, Case{0.001f, 0.005f}}) {
        SCOPED_TRACE(c.maximum);
        {
            AxFFile file(test::wide(path), false, false, false);
            AxFMaterialItem plain;
            plain.addChild(rep(K::Svbrdf))
                ->addChild(coloredSchlick(uniform({1.0f}, EResourceTypeBase::Fresnel),
                                          uniform({c.maximum, c.maximum / 2, c.maximum / 4})));
            TreeViewMaterialItem tree;
            tree.assign(plain, 0);
            ASSERT_FALSE(tree.children[0]->children[0]->hasResourceItem(Fresnel));
            ASSERT_TRUE(tree.writeToFile(file, "f", 0, false, nullptr, nullptr));
            // Writing switches the model to the file form for a while. Afterwards the tree must be
            // as before, including the undivided colour, so that editing can go on.
            AxFRepresentationItem& model = *tree.children[0]->children[0];
            EXPECT_EQ(model.getParameter<std::wstring>("FresnelVariant", L""), L"Schlick1994ColoredNoSeparateF0")
                << "back in the editing form";
            EXPECT_FALSE(model.hasResourceItem(Fresnel));
            EXPECT_FLOAT_EQ(firstValues(slot(model, SpecularColor)->getUniformResource())[0], c.maximum);
        }
        AxFFile file(test::wide(path), false, true, false);
        AxFMaterialItem back(file.getMaterialsNode(false)->getChild<AxFMaterialNode>("f"), false);
        AxFRepresentationItem* model = back.children[0]->findChildOfKind(K::SpecularModel);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->getParameter<std::wstring>("FresnelVariant", L""), L"Schlick1994Colored");
        // The parameter that remembers the variant serves editing only and must not reach the
        // file.
        EXPECT_FALSE(model->hasParameter("FresnelVariantExternal"));
        AxFResourceItem* fresnel = model->findResourceItem(Fresnel, false);
        ASSERT_NE(fresnel, nullptr);
        ASSERT_TRUE(fresnel->resource);
        EXPECT_FLOAT_EQ(firstValues(fresnel->resource)[0], c.fresnel);
        // The tolerance is relative to the expected value, because the two cases differ by a
        // factor of more than ten.
        EXPECT_NEAR(firstValues(model->findResourceItem(SpecularColor, false)->resource)[0], c.maximum / c.fresnel,
                    1e-4 * c.maximum / c.fresnel);
    }
}

}  // namespace tree_view_item_test
}  // namespace axf::resource
