// Resource items: evaluation of operator trees without touching shared data, structural hashes,
// the lookup modes that only some queries count, copies and loading with a shared cache.
#include "axf/resource/resource_item.h"

#include <gtest/gtest.h>

#include <limits>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/resource.h"
#include "axf/tests/axf_test_support.h"

namespace axf::resource {
namespace resource_item_test {

// An unknown name is accepted too: "xor" below gives an operator that can hold operands but
// evaluates to nothing.
LookupMode modeOf(const wchar_t* name) { return LookupMode(std::wstring(name)); }

// Builds a leaf item that owns a one-float colour resource, so a whole operator tree can be
// checked through a single number.
std::unique_ptr<AxFResourceItem> value(float v) {
    ResourceType color;
    color.assign(EResourceTypeBase::Color);
    return std::make_unique<AxFResourceItem>(std::vector<float>{v}, color);
}

// Reads the first number of the first level of the first piece, which is the whole content of a
// value() leaf. The resource must not be null, so a result that may be missing is asserted before
// it gets here.
float first(const ResourcePtr& resource) { return resource->pieces.at(0)->front().data()[0]; }

// Operands are added in list order, which matters for "sub" and "div".
std::unique_ptr<AxFResourceItem> op(const wchar_t* name, std::initializer_list<float> values) {
    auto item = std::make_unique<AxFResourceItem>(modeOf(name));
    for (const float v : values) item->addChild(value(v));
    return item;
}

TEST(ResourceItem, OperatorsEvaluateIntoACopy) {
    struct Case {
        const wchar_t* mode;
        std::vector<float> values;
        float expected;
    };
    // Three operands fix the grouping from the left: 9 - 2 - 3 = 4 and 12 / 2 / 3 = 2, where
    // grouping from the right would give 10 and 18.
    const Case cases[] = {
        {L"add", {1, 2, 4}, 7}, {L"mul", {2, 3, 4}, 24}, {L"sub", {9, 2, 3}, 4}, {L"div", {12, 2, 3}, 2},
    };
    for (const Case& c : cases) {
        // Built by hand because op() takes an initializer_list, which the vector of a table row
        // cannot be turned into.
        auto item = std::make_unique<AxFResourceItem>(modeOf(c.mode));
        for (const float v : c.values) item->addChild(value(v));
        bool copied = false;
        // No copy is asked for, yet the flag must come back true: a combination of several
        // operands needs storage of its own.
        const ResourcePtr result = item->evaluateResource(false, &copied);
        ASSERT_TRUE(result) << c.mode;
        EXPECT_FLOAT_EQ(first(result), c.expected) << c.mode;
        EXPECT_TRUE(copied);
        // Accumulating into the first operand would show here, for example as 7 instead of 1 in
        // the "add" row.
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(first(item->children[i]->resource), c.values[i]) << "operands unchanged";
    }
}

TEST(ResourceItem, OneOperandIsSharedUnlessACopyIsAsked) {
    auto item = op(L"add", {5});
    // Starts as the opposite of the expected answer, so the check below proves that the call
    // writes the flag.
    bool copied = true;
    // Compares pointers, not numbers: with one operand there is nothing to combine, and the
    // operand's own resource is handed out. Whoever changes the result in place must therefore ask
    // for a copy.
    EXPECT_EQ(item->evaluateResource(false, &copied), item->children[0]->resource);
    EXPECT_FALSE(copied);
    const ResourcePtr copy = item->evaluateResource(true, &copied);
    EXPECT_NE(copy, item->children[0]->resource);
    EXPECT_TRUE(copied);
    EXPECT_EQ(first(copy), 5);

    item->setEnabled(false);
    // The flag pointer is optional.
    EXPECT_FALSE(item->evaluateResource(false, nullptr)) << "a disabled operator gives nothing";
}

// An operand of unknown mode counts as holding data (its own operand does) but evaluates to
// nothing: it is left out of the combination.
TEST(ResourceItem, OperandsThatEvaluateToNothingAreSkipped) {
    auto item = op(L"add", {1});
    auto unknown = std::make_unique<AxFResourceItem>(modeOf(L"xor"));
    unknown->addChild(value(100));
    // The raw pointer returned by addChild is kept because ownership has moved into the parent.
    AxFResourceItem* odd = item->addChild(std::move(unknown));
    item->addChild(value(2));
    EXPECT_TRUE(odd->hasEnabledResource());
    EXPECT_FALSE(odd->evaluateResource(false, nullptr));
    // 1 + 2 = 3; had the operand below the unknown operator been counted, the sum would be 103.
    EXPECT_EQ(first(item->evaluateResource(false, nullptr)), 3);
}

TEST(ResourceItem, HashesFollowTheContributingStructure) {
    auto sub = op(L"sub", {1});
    AxFResourceItem* child = sub->children[0].get();
    EXPECT_EQ(sub->hashValue(true), child->hashValue(true)) << "one operand hashes like the operand";
    // With its one operand disabled, the operator must hash like one that never had operands,
    // since hashValue(true) leaves disabled items out.
    child->setEnabled(false);
    AxFResourceItem empty(modeOf(L"sub"));
    EXPECT_EQ(sub->hashValue(true), empty.hashValue(true));
    // The operands are equal, so the difference has to come from the mode.
    EXPECT_NE(op(L"add", {1, 2})->hashValue(false), op(L"mul", {1, 2})->hashValue(false));
}

TEST(ResourceItem, ChunkLookupsHoldDataButOnlyLookupsAreMeasured) {
    auto chunk = value(3);
    // Changing the mode leaves the resource in place, so the zeros below come from the mode and
    // not from missing data.
    chunk->mode = modeOf(L"chunklookup");
    EXPECT_TRUE(chunk->isEnabled());
    EXPECT_TRUE(chunk->hasEnabledResource());
    EXPECT_EQ(chunk->evaluateResource(false, nullptr), chunk->resource);
    EXPECT_EQ(chunk->getChannelCount(), 0u);
    EXPECT_EQ(chunk->getRequiredVersion(), AxFVersion(0, 0, 0));
    EXPECT_FALSE(chunk->hasSpectralColorResource());

    const double largest = std::numeric_limits<double>::max();
    // An operator without operands reports the neutral start of a minimum search, so that a real
    // size compared with it would win; for the maximum resolution the neutral value is zero.
    EXPECT_EQ(AxFResourceItem(modeOf(L"add")).getMinPhysicalSize(), std::make_pair(largest, largest));
    // The extra parentheses keep the commas of the template arguments from being read as separate
    // macro arguments.
    EXPECT_EQ(AxFResourceItem(modeOf(L"lookup")).getMaxResolution(), (std::pair<std::uint32_t, std::uint32_t>(0, 0)));
}

TEST(ResourceItem, CopiesShareOrOwnData) {
    auto item = op(L"add", {1, 2});
    // Both operands now point to one resource, which lets the test see whether a deep copy keeps
    // that sharing or splits it in two.
    item->children[1]->resource = item->children[0]->resource;
    const AxFResourceItem shared(*item, 0);
    EXPECT_EQ(shared.children[0]->resource, item->children[0]->resource);
    EXPECT_TRUE(isSameResourceTree(&shared, item.get()));

    AxFResourceItem own(*item, 0);
    makeResourcesUnique(&own);
    EXPECT_NE(own.children[0]->resource, item->children[0]->resource);
    EXPECT_EQ(own.children[0]->resource, own.children[1]->resource) << "sharing inside the copy is kept";
    // The trees have the same shape, so what tells them apart is the identity of their resources.
    EXPECT_FALSE(isSameResourceTree(&own, item.get()));
    // A copied child must point to its new parent; keeping the old pointer would lead back into
    // the source tree.
    EXPECT_EQ(own.children[0]->parent, &own);
}

TEST(ResourceItem, EqualLocationsShareDataThroughOneCache) {
    // Declared before the file and so destroyed after it, when the file is already closed.
    ov::test::TempFolder folder;
    AxFFile file(test::wide(folder / "items.axf"), false, false, false);
    ASSERT_TRUE(file.isOpen());
    auto* material = file.getMaterialsNode(true)->createChild<AxFMaterialNode>("m", false);
    material->getResourcesNode(true)->getUniformAtPath("u", true)->writeUniformValues({0.25f, 0.5f, 0.75f});
    auto* diffuse = material->getRepresentationsNode(true)->appendChild<AxFLambertDiffuseModelNode>();
    AxFResourceLookupOperatorNode* a = diffuse->getLookupOperator(DiffuseColor, true);
    auto* sum = diffuse->getSourcesNode(true)->createChild<AxFArithmeticResourceOperatorNode>("Normal", false);
    // An operation name the mode does not know must survive loading as set but unknown, with its
    // operand still loaded.
    sum->writeStringDataset("Operation", std::string("nand"));
    auto* b = sum->getResourceOperandsNode(true)->appendChild<AxFResourceLookupOperatorNode>();
    for (AxFResourceLookupOperatorNode* lookup : {a, b}) lookup->writeResourceLocation("u");
    const std::uint8_t off = 0;
    const std::uint64_t one = 1;
    // Loading takes the enabled state from this one-element dataset: b has it and comes out
    // disabled, while a has none and comes out enabled.
    b->writeBooleanDataset("korvelt.edit.enabled", &off, 1, &one);

    ResourceCache cache;
    // Both items name "u" in the same material and go through one cache, so they must receive the
    // same resource object. The third item, loaded through a cache of its own, gets a separate
    // one.
    const AxFResourceItem first(a, cache), second(sum, cache);
    ResourceCache other;
    const AxFResourceItem third(a, other);
    ASSERT_EQ(second.children.size(), 1u);
    EXPECT_EQ(first.resource, second.children[0]->resource);
    EXPECT_NE(first.resource, third.resource);
    EXPECT_EQ(first.resourcePaths, std::vector<std::string>{"u"});
    EXPECT_TRUE(first.enabled);
    EXPECT_FALSE(second.children[0]->enabled);
    EXPECT_TRUE(second.mode.isSetButUnknown());
    EXPECT_FALSE(second.evaluateResource(false, nullptr));
}

}  // namespace resource_item_test
}  // namespace axf::resource
