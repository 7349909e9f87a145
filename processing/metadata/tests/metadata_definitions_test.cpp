// The definition model, dependencies, the set and collection rules and the representation
// texts, without files.
#include "processing/metadata/metadata_definitions.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/document.h"
#include "axf/node_names.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/metadata/definition_sets.h"
#include "processing/metadata/metadata_dependencies.h"
#include "processing/metadata/representation_type_text.h"
#include "processing/utils/exceptions.h"

namespace Libraries::Materials::MetaData {
namespace {

using Libraries::Basics::Exceptions::FileFormatException;
using Libraries::Basics::Exceptions::InternalException;

// Builds a definition of the requested class with only its id filled in, so every other field
// keeps what the class's constructor gives it.
template <class T>
std::shared_ptr<T> named(const std::wstring& id) {
    auto definition = std::make_shared<T>();
    definition->id = id;
    return definition;
}

// Each call allocates a new list. DependentList is a shared pointer, so the dependency tests that
// compare two lists check that they are the same object, not that their contents match.
DependentList listOf(std::vector<std::shared_ptr<AxFBaseDefinition>> definitions) {
    return std::make_shared<std::vector<std::shared_ptr<AxFBaseDefinition>>>(std::move(definitions));
}

// EMetaDataKey is default-constructed and then assigned; this folds both steps into one expression
// for use as an argument.
EMetaDataKey key(EMetaDataKeyBase::value_type value) {
    EMetaDataKey k;
    k.assign(value);
    return k;
}

// Runs on plain stack objects: first the constructor defaults, then the independence of two
// definitions once one gets a path, then inheritance of a field that already holds a value.
TEST(MetaDataDefinitions, FreshDefinitionsShareTheEmptyPathAndStartWithApprovalFalse) {
    AxFStringDefinition a;
    AxFIntDefinition b;
    EXPECT_EQ(a.axfNodePath, b.axfNodePath);
    EXPECT_EQ(a.pelmoApproval, std::optional<bool>(false));
    EXPECT_FALSE(a.required);
    EXPECT_FALSE(a.editable);
    EXPECT_EQ(a.dataType, DataType::String);
    EXPECT_EQ(b.dataType, DataType::Integer);
    // Giving one definition a path must leave the other's alone. If the setter changed the common
    // empty path in place, b would report "x" as well.
    a.setAxFNodePath({"x"});
    EXPECT_NE(a.axfNodePath, b.axfNodePath);
    EXPECT_TRUE(b.getAxFNodePath().empty());
    // An unset pelmoApproval is the only way inheritance reaches it.
    AxFStringDefinition other;
    other.pelmoApproval = true;
    b.pelmoApproval.reset();
    // The constructor already put false into a.pelmoApproval. False counts as a set value, so the
    // true in other finds no gap to fill and a keeps false.
    a.inheritFrom(other);
    EXPECT_EQ(a.pelmoApproval, std::optional<bool>(false));
    // The property name contains a slash, so the node name has to be the escaped form rather than
    // the raw text.
    a.axfProperty = L"a/b";
    EXPECT_EQ(a.getAxFPropertyNodeName(), axf::escapeNodeName(L"a/b"));
}

// Cloning is shallow: the copy gets its own vectors, but their elements are the same shared
// objects. Changing a property through the clone therefore changes it for the original too.
TEST(MetaDataDefinitions, ClonesShareWhatTheyHold) {
    AxFGroupDefinition group;
    group.properties.push_back(named<AxFStringDefinition>(L"p"));
    group.groups.push_back(named<AxFGroupDefinition>(L"g"));
    group.setAxFNodePath({"n"});
    const auto copy = std::dynamic_pointer_cast<AxFGroupDefinition>(group.clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->properties[0], group.properties[0]);
    EXPECT_EQ(copy->groups[0], group.groups[0]);
    EXPECT_EQ(copy->axfNodePath, group.axfNodePath);
    // Cloning has to yield the most derived class, not a base. The temporary pointer returned by
    // clone() lives until the end of the full expression, so get() is still valid inside the cast.
    EXPECT_NE(dynamic_cast<AxFListItemDefinition*>(AxFListItemDefinition().clone().get()), nullptr);
}

// Two passes over the same seven objects: none reports a default while unset, then each one that
// stores a default reports it as the value type of its class.
TEST(MetaDataDefinitions, DefaultValuesByClass) {
    AxFStringDefinition text;
    AxFBoolDefinition flag;
    AxFIntDefinition integer;
    AxFFloatDefinition decimal;
    AxFEnumerationDefinition enumeration;
    AxFDateTimeDefinition date;
    AxFStructureDefinition structure;
    const AxFPropertyDefinition* all[] = {&text, &flag, &integer, &decimal, &enumeration, &date, &structure};
    // The data type is streamed as a number because a failure inside the loop would not otherwise
    // tell which class caused it.
    for (const AxFPropertyDefinition* d : all) EXPECT_FALSE(d->getDefaultValue()) << static_cast<int>(d->dataType);

    text.setDefaultValue(L"t");
    flag.defaultValue = true;
    integer.defaultValue = 7;
    decimal.defaultValue = 0.5f;
    enumeration.setDefaultValue(L"E");
    // This is a flag, not a stored value, so getDefaultValue stays empty for the date even when
    // the flag is on. Callers have to look at the flag themselves.
    date.useCurrentAsDefault = true;
    EXPECT_EQ(*text.getDefaultValue(), MetaDataValue(std::wstring(L"t")));
    EXPECT_EQ(*flag.getDefaultValue(), MetaDataValue(true));
    EXPECT_EQ(*integer.getDefaultValue(), MetaDataValue(std::int32_t{7}));
    EXPECT_EQ(*decimal.getDefaultValue(), MetaDataValue(0.5f));
    EXPECT_EQ(*enumeration.getDefaultValue(), MetaDataValue(std::wstring(L"E")));
    EXPECT_FALSE(date.getDefaultValue());
    // Passing nullopt removes a default that was set before; it does not leave the old "E" in
    // place.
    enumeration.setDefaultValue(std::nullopt);
    EXPECT_FALSE(enumeration.getDefaultValue());
}

// The two operations have opposite priority. Inheriting keeps what the receiver has and takes the
// rest from the base; overriding takes what the argument has and keeps the rest.
TEST(MetaDataDefinitions, InheritFillsGapsAndOverrideTakesWhatIsSet) {
    AxFIntDefinition base;
    base.displayName = L"Base";
    base.description = L"About";
    base.visible = false;
    base.required = true;
    base.minValue = 1;
    base.maxValue = 9;
    base.defaultValue = 5;
    base.stepSize = 3;

    AxFIntDefinition linked;
    linked.displayName = L"Mine";
    linked.maxValue = 4;
    // displayName and maxValue are already set, so "Mine" and 4 survive. The gaps are filled from
    // base: the description, visible false, required true, minimum 1 and default 5.
    linked.inheritFrom(base);
    EXPECT_EQ(linked.displayName, L"Mine");
    EXPECT_EQ(linked.description, L"About");
    EXPECT_EQ(linked.visible, std::optional<bool>(false));
    EXPECT_EQ(linked.required, std::optional<bool>(true));
    EXPECT_EQ(linked.minValue, std::optional<std::int32_t>(1));
    EXPECT_EQ(linked.maxValue, std::optional<std::int32_t>(4));
    EXPECT_EQ(linked.defaultValue, std::optional<std::int32_t>(5));
    EXPECT_EQ(linked.stepSize, 1);  // never inherited

    // Another class: only the levels both share.
    AxFStringDefinition text;
    // The source is an integer definition and the receiver a string one. The description sits on a
    // level common to both and is passed on, while the integer default 5 has no counterpart and is
    // dropped.
    text.inheritFrom(base);
    EXPECT_EQ(text.description, L"About");
    EXPECT_FALSE(text.defaultValue);

    AxFIntDefinition override;
    override.defaultValue = 8;
    override.editable = false;
    // Only set fields of the argument count: the default goes from the inherited 5 to 8 and
    // editable becomes false. required and minValue are unset in the argument, so the inherited
    // true and 1 remain.
    linked.overrideFrom(override);
    EXPECT_EQ(linked.defaultValue, std::optional<std::int32_t>(8));
    EXPECT_EQ(linked.editable, std::optional<bool>(false));
    EXPECT_EQ(linked.required, std::optional<bool>(true));
    EXPECT_EQ(linked.minValue, std::optional<std::int32_t>(1));
}

// The value list is treated as one unit, and an empty list means "not given". Lists are never
// merged value by value.
TEST(MetaDataDefinitions, EnumerationValuesInheritWhenEmptyAndOverrideWhenGiven) {
    auto value = [](const std::wstring& text) {
        auto v = std::make_shared<AxFEnumerationValue>();
        v->setAxFValue(text);
        return v;
    };
    AxFEnumerationDefinition one, two, none;
    one.values = {value(L"A")};
    two.values = {value(L"B"), value(L"C")};
    one.inheritFrom(two);
    // The list already holds A, so inheriting from a list with B and C adds nothing. A merge would
    // have given three entries.
    EXPECT_EQ(one.values.size(), 1u);
    none.inheritFrom(two);
    // Comparing vectors of shared pointers compares the pointers, so this also shows that the
    // value objects are shared with the source and not duplicated.
    EXPECT_EQ(none.values, two.values);
    one.overrideFrom(two);
    EXPECT_EQ(one.values, two.values);
    // An override without values must not wipe the list; B and C stay.
    one.overrideFrom(AxFEnumerationDefinition());
    EXPECT_EQ(one.values, two.values);
    // Lookup is by exact text, so the lower-case spelling of an existing value is not found.
    EXPECT_TRUE(one.hasValue(L"B"));
    EXPECT_FALSE(one.hasValue(L"b"));
}

TEST(MetaDataDefinitions, RemovePropertiesKeepsTheOrderOfTheRest) {
    AxFGroupDefinition group;
    for (const wchar_t* id : {L"a", L"b", L"c", L"d"}) group.properties.push_back(named<AxFStringDefinition>(id));
    // The argument holds its own shared pointers, built before the call, so the two definitions
    // stay alive while the group's vector shrinks. Removing the second and the last of four covers
    // both a gap and the end.
    group.removeProperties({group.properties[1], group.properties[3]});
    ASSERT_EQ(group.properties.size(), 2u);
    EXPECT_EQ(group.properties[0]->id, L"a");
    EXPECT_EQ(group.properties[1]->id, L"c");
}

// Gives each test a fresh in-memory document and a definition whose value belongs at First/Second
// under the property Name.
struct WriteFixture : ::testing::Test {
    std::shared_ptr<axf::AxFDocument> document = std::make_shared<axf::AxFDocument>("", "");
    AxFStringDefinition definition;
    WriteFixture() {
        definition.setAxFNodePath({"First", "Second"});
        definition.axfProperty = L"Name";
        definition.description = L"The name";
    }
    // Looks the node up again on each call and returns null if either level is missing, so a test
    // can call it before and after the path is created.
    axf::AxFDocBaseNode* target() const {
        axf::AxFDocBaseNode* first = document->root->findChild("First");
        return first == nullptr ? nullptr : first->findChild("Second");
    }
};

// The last argument of writePropertyValue is the overwrite flag. The steps build on each other:
// nothing written, first write, refused second write, deletion, and finally a document without a
// root.
TEST_F(WriteFixture, AbsentValuesCreateNothingAndPresentOnesCreateThePath) {
    writePropertyValue(document, &definition, std::nullopt, true);
    EXPECT_EQ(document->root->getChildCount(), 0u);
    // Cleared here so that the check after the next write proves that this write set it.
    document->modified = false;

    // Overwrite is off, yet the value is written, because the flag only protects a value that
    // already exists. Both missing nodes are created on the way.
    writePropertyValue(document, &definition, MetaDataValue(std::wstring(L"one")), false);
    ASSERT_NE(target(), nullptr);
    EXPECT_EQ(document->root->findChild("First")->typeName, "com.orvane.MetaData");
    EXPECT_EQ(target()->typeName, "com.orvane.MetaData");
    EXPECT_TRUE(document->modified);
    EXPECT_EQ(target()->getValue(L"Name"), MetaDataValue(std::wstring(L"one")));
    EXPECT_EQ(target()->getValueFlags(L"Name"), 3);
    EXPECT_EQ(target()->comment, L"The name");

    // Without overwrite the first value and comment stay, an absent value deletes nothing.
    definition.description = L"Changed";
    writePropertyValue(document, &definition, MetaDataValue(std::wstring(L"two")), false);
    writePropertyValue(document, &definition, std::nullopt, false);
    EXPECT_EQ(target()->getValue(L"Name"), MetaDataValue(std::wstring(L"one")));
    EXPECT_EQ(target()->comment, L"The name");

    // With overwrite on, an absent value deletes the stored one. The node itself remains, and its
    // comment is now refreshed from the changed description.
    writePropertyValue(document, &definition, std::nullopt, true);
    EXPECT_FALSE(target()->hasValue(L"Name"));
    EXPECT_EQ(target()->comment, L"Changed");

    // Silent no-ops and the one failure.
    writePropertyValue(nullptr, &definition, MetaDataValue(true), true);
    writePropertyValue(document, nullptr, MetaDataValue(true), true);
    // Its node path is empty, so there is no target node and the call returns without an error.
    AxFStringDefinition pathless;
    writePropertyValue(document, &pathless, MetaDataValue(true), true);
    document->root->release();
    document->root = nullptr;
    // Without a root, an absent value is still accepted silently since there is nothing to store.
    // Only a present value, as in the next call, raises the exception.
    writePropertyValue(document, &definition, std::nullopt, true);
    try {
        writePropertyValue(document, &definition, MetaDataValue(true), true);
        ADD_FAILURE() << "no exception";
    } catch (const InternalException& e) {
        EXPECT_EQ(e.getMessage(), L"Internal error: Could not write property \"Name\"");
    }
}

// The flags 3 reach the file as the dataset's "axf.flags", read back by h5py.
TEST_F(WriteFixture, WrittenDatasetCarriesFlagsThree) {
    if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 with h5py";
    ov::test::TempFolder folder;
    const auto path = folder / "meta.axf";
    writePropertyValue(document, &definition, MetaDataValue(std::int32_t{4}), true);
    {
        // The inner block ends the file object's lifetime before the child process opens the same
        // path, so the reader sees a finished file.
        axf::AxFFile file(ov::from_utf8(path.string()), false, false, false);
        ASSERT_TRUE(file.isOpen());
        ASSERT_TRUE(document->writeToNode(file.getRootNode(), false));
    }
    // The script exits with 0 only if the flags attribute is 3 and the stored number is 4. The
    // path is passed as an argument, not pasted into the script, so it needs no quoting.
    ov::test::ChildProcess check("/usr/bin/python3",
                                 {"-c",
                                  "import h5py,sys\n"
                                  "d=h5py.File(sys.argv[1],'r')['First/Second/Name']\n"
                                  "sys.exit(0 if int(d.attrs['axf.flags'])==3 and int(d[()])==4 else 1)",
                                  path.string()});
    ASSERT_TRUE(check.started());
    EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
}

// Covers both ways to insert: the one taking a MetaDataValue reports success as a bool, the one
// taking a plain bool throws on a duplicate.
TEST(MetaDataDependencies, BooleanFallsBackForUnlistedAbsentAndWrongKinds) {
    auto source = named<AxFBoolDefinition>(L"S");
    AxFBoolDependency dependency(source);
    const DependentList onTrue = listOf({named<AxFStringDefinition>(L"A")});
    const DependentList fallback = listOf({named<AxFStringDefinition>(L"B")});
    EXPECT_TRUE(dependency.addSourceValue(MetaDataValue(true), onTrue));
    // A string is no valid source value for a boolean dependency, so it is rejected with false and
    // not stored.
    EXPECT_FALSE(dependency.addSourceValue(MetaDataValue(std::wstring(L"x")), fallback));
    // Without fallback each unlisted value gets a list of its own.
    EXPECT_NE(dependency.getDependents(MetaDataValue(false)), dependency.getDependents(MetaDataValue(false)));
    EXPECT_TRUE(dependency.getDependents(std::nullopt)->empty());
    dependency.setAllDependents(fallback);
    EXPECT_EQ(dependency.getDependents(MetaDataValue(true)), onTrue);
    for (const std::optional<MetaDataValue>& value :
         {std::optional<MetaDataValue>(MetaDataValue(false)), std::optional<MetaDataValue>(),
          std::optional<MetaDataValue>(MetaDataValue(std::wstring(L"true")))})
        EXPECT_EQ(dependency.getDependents(value), fallback);
    // A is found through the list registered for true. The order matters, as the replacement below
    // drops that list.
    EXPECT_TRUE(dependency.hasDependent(L"A"));
    EXPECT_FALSE(dependency.hasDependent(L"B"));  // the fallback is not searched

    // The virtual insertion replaces; the reader's insertion refuses.
    EXPECT_TRUE(dependency.addSourceValue(MetaDataValue(true), fallback));
    EXPECT_EQ(dependency.getDependents(MetaDataValue(true)), fallback);
    try {
        // The plain bool selects the overload that refuses duplicates. True is already listed, and
        // the message names the id of the source definition, S.
        dependency.addSourceValue(true, onTrue);
        ADD_FAILURE() << "no exception";
    } catch (const FileFormatException& e) {
        EXPECT_EQ(e.getMessage(), L"The file has an invalid format (Duplicate source value found in dependency \"S\").");
    }
    // The clone shares the source definition and the lists but owns its table of source values.
    // Clearing the original therefore leaves the clone's single entry for true in place.
    const auto copy = dependency.clone();
    EXPECT_EQ(copy->getDependents(MetaDataValue(true)), fallback);
    EXPECT_EQ(copy->getSource(), source);
    dependency.clear();
    EXPECT_TRUE(dependency.getSourceValues().empty());
    EXPECT_EQ(copy->getSourceValues().size(), 1u);
}

TEST(MetaDataDependencies, EnumerationValuesOrderByUtf16Units) {
    AxFEnumerationDependency dependency(named<AxFEnumerationDefinition>(L"E"));
    // U+10000 is a surrogate pair in UTF-16 and orders before U+E000 there, unlike in UTF-32.
    for (const wchar_t* value : {L"b", L"a", L"\U00010000", L"\uE000"}) dependency.addSourceValue(std::wstring(value), listOf({}));
    // The values come back sorted, not in insertion order. U+10000 is stored as 0xD800 0xDC00, and
    // 0xD800 is below 0xE000; by code point, 0x10000 would come after 0xE000.
    const std::vector<MetaDataValue> values = dependency.getSourceValues();
    const std::vector<MetaDataValue> expected = {std::wstring(L"a"), std::wstring(L"b"), std::wstring(L"\U00010000"),
                                                 std::wstring(L"\uE000")};
    EXPECT_EQ(values, expected);
    EXPECT_THROW(dependency.addSourceValue(std::wstring(L"a"), listOf({})), FileFormatException);
    // Matching is case-sensitive, and with no fallback set an unlisted value yields an empty list,
    // not a null pointer.
    EXPECT_TRUE(dependency.getDependents(MetaDataValue(std::wstring(L"A")))->empty());
}

// Checks which duplicates a collection of sets rejects with false and which a single set rejects
// with an exception, then what a copied set shares.
TEST(MetaDataDefinitionSets, DuplicatesAreRefusedByIdOrNode) {
    AxFMetaDataDefinitions fresh;
    EXPECT_EQ(fresh.root->id, L"Root");
    EXPECT_EQ(fresh.xmlEncoding, L"utf-8");

    auto make = [](const std::wstring& id, const std::string& node) {
        auto set = std::make_shared<AxFMetaDataDefinitions>();
        set->id = id;
        set->axfNode = node;
        return set;
    };
    AxFMetaDataDefinitionSets sets;
    EXPECT_TRUE(sets.add(make(L"S1", "n1")));
    // A match on either field is enough: here the id S1 repeats with a new node, and in the next
    // line the node n1 repeats with a new id.
    EXPECT_FALSE(sets.add(make(L"S1", "n2")));
    EXPECT_FALSE(sets.add(make(L"S2", "n1")));
    // Both id and node differ from the stored set only in case, which counts as different.
    EXPECT_FALSE(sets.contains(make(L"s1", "N1")));
    EXPECT_EQ(sets.sets.size(), 1u);

    AxFMetaDataDefinitions set;
    auto dependency = std::make_shared<AxFBoolDependency>(named<AxFBoolDefinition>(L"S"));
    set.addDependency(L"S", dependency);
    EXPECT_THROW(set.addDependency(L"S", dependency), FileFormatException);
    auto list = named<AxFListDefinition>(L"L");
    const EMetaDataKey sub = key(EMetaDataKeyBase::SubMaterialsList);
    set.addDedicatedDefinition(sub, list);
    // A null definition is ignored without an error, so only the list entry is counted below.
    set.addDedicatedDefinition(key(EMetaDataKeyBase::MaterialName), nullptr);
    EXPECT_EQ(set.dedicatedProperties.size(), 1u);
    EXPECT_EQ(set.getDedicatedList(sub), list);
    // The key is occupied by a list, so asking for a property under it gives null instead of a
    // wrongly typed object.
    EXPECT_EQ(set.getDedicatedProperty(sub), nullptr);
    try {
        set.addDedicatedDefinition(sub, list);
        ADD_FAILURE() << "no exception";
    } catch (const FileFormatException& e) {
        EXPECT_EQ(e.getMessage(),
                  L"The file has an invalid format (More than one dedicated property defined for enum SubMaterialsList).");
    }
    // Copies share the tree.
    AxFMetaDataDefinitions copy;
    // Assignment replaces the root that the copy created for itself with the one from set; nodes
    // and dependencies are then common to both objects.
    copy = set;
    EXPECT_EQ(copy.root, set.root);
    EXPECT_EQ(copy.dependencies.at(L"S"), dependency);
}

TEST(MaterialRepresentationTypeText, TextsByClassAndFlags) {
    using Descriptor::MaterialRepresentationTypeText;
    struct Case {
        axf::ERepresentationClassBase::value_type value;
        bool markDeprecated;
        std::optional<bool> varying;
        const wchar_t* text;
    };
    // An unknown varying state shows as "(SV)BRDF", while false drops the prefix to give "BRDF".
    // The deprecated mark affects only some classes: CarPaint and Layered get the suffix,
    // DodAzuze2 and TransmissiveLayered do not.
    const Case cases[] = {
        {axf::ERepresentationClassBase::SVBRDF, false, std::nullopt, L"(SV)BRDF"},
        {axf::ERepresentationClassBase::SVBRDF, false, false, L"BRDF"},
        {axf::ERepresentationClassBase::EnergyPreservingSVBRDF, true, true, L"EP-SVBRDF"},
        {axf::ERepresentationClassBase::SVBSDF, false, false, L"BSDF"},
        {axf::ERepresentationClassBase::CarPaint, true, std::nullopt, L"CPA (Deprecated)"},
        {axf::ERepresentationClassBase::DodAzuze2, true, std::nullopt, L"CPA2"},
        {axf::ERepresentationClassBase::Layered, false, std::nullopt, L"Layered"},
        {axf::ERepresentationClassBase::Layered, true, true, L"Layered (Deprecated)"},
        {axf::ERepresentationClassBase::TransmissiveLayered, true, false, L"Transmissive Layered"},
    };
    for (const Case& c : cases) {
        axf::RepresentationClass representationClass;
        representationClass.assign(c.value);
        const ov::LocalizableString text = MaterialRepresentationTypeText(&representationClass, c.markDeprecated, c.varying);
        EXPECT_EQ(text.untranslated(), c.text);
        EXPECT_EQ(text.context(), "Libraries::Materials::Descriptor::MaterialRepresentationTypeText") << text.untranslated();
    }
    axf::RepresentationClass carPaint;
    carPaint.assign(axf::ERepresentationClassBase::CarPaint);
    const ov::LocalizableString deprecated = MaterialRepresentationTypeText(&carPaint, true, std::nullopt);
    // The suffix is a translatable pattern and the class text is its one operand. Filling in "CPA"
    // gives the "CPA (Deprecated)" expected in the table above.
    EXPECT_EQ(deprecated.formatText(), L"%1% (Deprecated)");
    EXPECT_EQ(deprecated.operands().size(), 1u);

    // A null class is allowed and gives an empty text.
    EXPECT_TRUE(MaterialRepresentationTypeText(nullptr, true, true).untranslated().empty());
    // A class known only by its name shows that name unchanged, even with the deprecated and
    // varying arguments set. Its text has no translation context and no operands.
    const axf::RepresentationClass other(std::wstring(L"Fancy"));
    const ov::LocalizableString named = Descriptor::materialRepresentationTypeTextFor(&other, true, true);
    EXPECT_EQ(named.untranslated(), L"Fancy");
    EXPECT_TRUE(named.context().empty());
    EXPECT_TRUE(named.operands().empty());
}

}  // namespace
}  // namespace Libraries::Materials::MetaData
