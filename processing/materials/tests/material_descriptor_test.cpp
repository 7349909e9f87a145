/*
 * Checks the identity rules of origins and descriptors, what their clones copy or share, and how a
 * descriptor files thumbnails, picks a representation and answers path questions. A descriptor's
 * equality rests on its origin, so the origin rules come first and the descriptor tests build on
 * them. Small factory functions supply origins and thumbnails. Each test makes its own objects, so
 * the tests share no state and may run in any order.
 */
#include "processing/materials/material_descriptor.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace Libraries::Materials::Descriptor;
namespace Thumbnails = Libraries::Materials::Thumbnails;

// Returns the base pointer, so code that needs fields of the concrete class has to create an
// AxFFileMaterialOrigin itself, as the version case below does.
std::shared_ptr<MaterialOrigin> materialOrigin(const std::wstring& path, const std::string& node) {
    return std::make_shared<AxFFileMaterialOrigin>(path, node);
}

TEST(MaterialOriginTest, EqualityRules) {
    struct Case {
        const char* what;
        // Factories instead of ready objects: each call builds a new origin, so two origins can't
        // compare equal merely by being the same object.
        std::function<std::shared_ptr<MaterialOrigin>()> a;
        std::function<std::shared_ptr<MaterialOrigin>()> b;
        bool equal;
    };
    const Case cases[] = {
        {"path letter case ignored", [] { return materialOrigin(L"/A/B/x.axf", "Red"); },
         [] { return materialOrigin(L"/a/b/X.AXF", "Red"); }, true},
        {"node name letter case counts", [] { return materialOrigin(L"/A/B/x.axf", "Red"); },
         [] { return materialOrigin(L"/A/B/x.axf", "red"); }, false},
        {"material and combined material differ",
         [] { return materialOrigin(L"/A/x.axf", "Red"); },
         [] { return std::make_shared<AxFMultiLayeredFileOrigin>(L"/A/x.axf", "Red"); }, false},
        {"combined materials alike", [] { return std::make_shared<AxFMultiLayeredFileOrigin>(L"/A/x.axf", "Red"); },
         [] { return std::make_shared<AxFMultiLayeredFileOrigin>(L"/A/X.axf", "Red"); }, true},
        {"version and write time ignored",
         [] {
             auto o = std::make_shared<AxFFileMaterialOrigin>(L"/A/x.axf", "Red");
             o->version = {1, 9, 0};
             o->lastWriteTime = boost::posix_time::ptime(boost::gregorian::date(2020, 1, 1));
             return o;
         },
         [] { return materialOrigin(L"/A/x.axf", "Red"); }, true},
        {"catalogue and folder differ", [] { return std::make_shared<AxFCatalogFileOrigin>(L"/A/x"); },
         [] { return std::make_shared<FolderOrigin>(L"/A/x"); }, false},
        {"folders by path", [] { return std::make_shared<FolderOrigin>(L"/A/x"); },
         [] { return std::make_shared<FolderOrigin>(L"/A/y"); }, false},
        {"nothing", [] { return materialOrigin(L"/A/x.axf", "Red"); }, [] { return nullptr; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a()->isEqual(c.b()), c.equal);
        // Equality has to hold in both directions. The "nothing" case has no object on its right
        // side to call, so only the first direction is tested there.
        if (auto b = c.b()) {
            EXPECT_EQ(b->isEqual(c.a()), c.equal);
        }
    }
}

TEST(MaterialOriginTest, CloneKeepsEveryField) {
    AxFFileMaterialOrigin origin(L"/A/x.axf", "Red");
    origin.version = {1, 7, 2};
    origin.lastWriteTime = boost::posix_time::ptime(boost::gregorian::date(2021, 3, 4));
    // If clone() built another class, the cast would give an empty pointer, and the ASSERT stops
    // the test before the pointer is used.
    auto copy = std::dynamic_pointer_cast<AxFFileMaterialOrigin>(origin.clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->kind, 1);
    EXPECT_EQ(copy->path, origin.path);
    EXPECT_EQ(copy->nodeName, "Red");
    // Version and write time need their own checks, because isEqual ignores both and would accept
    // a clone that had lost them.
    EXPECT_EQ(copy->version, origin.version);
    EXPECT_EQ(copy->lastWriteTime, origin.lastWriteTime);
    // A new origin starts with version -1, -1, -1 and a time that is not a date, which tells "not
    // set" from a real value.
    EXPECT_EQ(AxFCatalogFileOrigin(L"/x").version, axf::AxFVersion(-1, -1, -1));
    EXPECT_TRUE(AxFCatalogFileOrigin(L"/x").lastWriteTime.is_not_a_date_time());
}

// No class of the system makes origins of kind 7; their descriptors compare by source handle.
class HandleOrigin : public FileOrigin {
public:
    // Kind and path are fixed, so two of these origins differ in nothing and the source handles
    // alone decide the comparison.
    HandleOrigin() : FileOrigin(7, L"/A/x.axf") {}
    // Copies through the concrete class, so the clone keeps its own clone() as well as kind and
    // path.
    std::shared_ptr<MaterialOrigin> clone() const override { return std::make_shared<HandleOrigin>(*this); }
};

TEST(MaterialDescriptorTest, Equality) {
    auto single = std::make_shared<SingleMaterialDescriptor>();
    EXPECT_FALSE(single->isEqual(single.get())) << "without origin a descriptor equals nothing, not even itself";
    single->origin = materialOrigin(L"/A/x.axf", "Red");
    EXPECT_TRUE(single->isEqual(single.get()));

    // Has an origin equal to the one of the single descriptor, so only the descriptor kind, 5
    // against 0, can make the two unequal.
    LayeredPartialMaterialDescriptor partial;
    partial.origin = materialOrigin(L"/A/x.axf", "Red");
    EXPECT_FALSE(single->isEqual(&partial)) << "kinds differ";
    EXPECT_FALSE(single->isEqual(nullptr));

    SingleMaterialDescriptor a, b;
    a.origin = std::make_shared<HandleOrigin>();
    b.origin = std::make_shared<HandleOrigin>();
    // Both ints hold 1 but live at different addresses. A comparison by value would give true
    // here, one by identity gives false.
    a.sourceHandle = std::make_shared<int>(1);
    b.sourceHandle = std::make_shared<int>(1);
    EXPECT_FALSE(a.isEqual(&b)) << "kind 7 origins compare the source handles by identity";
    b.sourceHandle = a.sourceHandle;
    EXPECT_TRUE(a.isEqual(&b));

    MaterialCatalogDescriptor catalogue, other;
    // The paths differ only in letter case, so the descriptors take over the case rule of their
    // origins.
    catalogue.origin = std::make_shared<AxFCatalogFileOrigin>(L"/A/x.axf");
    other.origin = std::make_shared<AxFCatalogFileOrigin>(L"/a/X.axf");
    EXPECT_TRUE(catalogue.isEqual(&other));
}

// Keeps the order and the duplicates of the given types, which the grouping test relies on.
ThumbnailListPtr thumbnailsOfTypes(std::initializer_list<Thumbnails::EThumbnailTypeBase::value_type> types) {
    auto list = std::make_shared<ThumbnailList>();
    for (auto type : types) {
        auto thumbnail = std::make_shared<Thumbnails::Thumbnail>(nullptr);
        thumbnail->type.assign(type);
        list->push_back(thumbnail);
    }
    return list;
}

// The thumbnail map is keyed by the wrapper type and not by the raw enumeration value, so look-ups
// need a wrapped key.
ThumbnailType typeKey(Thumbnails::EThumbnailTypeBase::value_type value) {
    ThumbnailType key;
    key.assign(value);
    return key;
}

TEST(MaterialDescriptorTest, ThumbnailsFiledByType) {
    using T = Thumbnails::EThumbnailTypeBase;
    SingleMaterialDescriptor d;
    // Default, Custom, Default must become two groups: Default with elements 0 and 2, Custom with
    // element 1.
    ThumbnailListPtr list = thumbnailsOfTypes({T::Default, T::Custom, T::Default});
    d.setThumbnails(list);
    ASSERT_EQ(d.thumbnails.size(), 2u);
    const ThumbnailList& defaults = *d.thumbnails.at(typeKey(T::Default));
    ASSERT_EQ(defaults.size(), 2u);
    // Compares pointers: the groups hold the very thumbnails of the input list, in their input
    // order.
    EXPECT_EQ(defaults[0], (*list)[0]);
    EXPECT_EQ(defaults[1], (*list)[2]);
    ASSERT_EQ(d.thumbnails.at(typeKey(T::Custom))->size(), 1u);
    EXPECT_EQ(d.thumbnails.begin()->first, typeKey(T::Default)) << "keys in the enumeration's order";

    d.setThumbnails(nullptr);
    EXPECT_EQ(d.thumbnails.size(), 2u) << "an empty pointer changes nothing";
    // Unlike an empty pointer, an empty list replaces what was filed before, so it removes every
    // group.
    d.setThumbnails(std::make_shared<ThumbnailList>());
    EXPECT_TRUE(d.thumbnails.empty());
}

TEST(MaterialDescriptorTest, SelectedRepresentationOutsideTheListIsTheFirst) {
    SingleMaterialDescriptor d;
    std::vector<axf::resource::RootRepresentationDescription> list;
    // Null nodes are enough, since only the length of the list matters: with two entries the valid
    // indices are 0 and 1.
    list.emplace_back(static_cast<axf::AxFRegularNode*>(nullptr), 1);
    list.emplace_back(static_cast<axf::AxFRegularNode*>(nullptr), 1);
    d.setRepresentations("Red", list);
    EXPECT_EQ(d.nodeName, "Red");
    for (auto [given, stored] : {std::pair{1, 1}, {-1, 0}, {2, 0}, {0, 0}}) {
        // Starts from 1 so that a fallback to 0 can be told from a call that was ignored: for -1
        // and 2 an ignored call would leave 1 behind.
        d.setSelectedRepresentation(1);
        d.setSelectedRepresentation(given);
        EXPECT_EQ(d.selectedRepresentation, stored) << given;
    }
}

TEST(MaterialDescriptorTest, ClonesKeepKindAndShareOnlyWhatIsShared) {
    using T = Thumbnails::EThumbnailTypeBase;
    const std::function<std::shared_ptr<MaterialDescriptor>()> makers[] = {
        [] { return std::make_shared<SingleMaterialDescriptor>(); },
        [] { return std::make_shared<MaterialCatalogDescriptor>(); },
        [] { return std::make_shared<MultiLayeredMaterialDescriptor>(); },
        [] { return std::make_shared<LayeredCombinedMaterialDescriptor>(); },
        [] { return std::make_shared<LayeredPartialMaterialDescriptor>(); },
        [] { return std::make_shared<FileSystemFolderDescriptor>(); },
    };
    // Runs parallel to makers: entry i is the kind that maker i must produce. A new maker needs
    // its kind at the same position, as the loop is bounded by makers alone.
    const int kinds[] = {0, 2, 3, 4, 5, 7};
    for (std::size_t i = 0; i < std::size(makers); ++i) {
        SCOPED_TRACE(kinds[i]);
        auto d = makers[i]();
        EXPECT_EQ(d->kind, kinds[i]);
        d->name = L"Red";
        d->origin = materialOrigin(L"/A/x.axf", "Red");
        d->syncParameters = std::make_shared<MaterialSyncParameters>(MaterialSyncParameters{L"t", 5});
        d->tag = 42;
        d->inMultiLayered = true;
        d->setThumbnails(thumbnailsOfTypes({T::Default}));
        auto copy = std::dynamic_pointer_cast<MaterialDescriptor>(d->clone());
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->kind, kinds[i]);
        // Kind is only a stored number. The typeid check also catches a clone() inherited from a
        // base class, which would copy the number but lose the derived type.
        EXPECT_EQ(typeid(*copy), typeid(*d));
        EXPECT_EQ(copy->name, L"Red");
        // The origin is copied deeply: another object with equal content, so replacing a field in
        // one descriptor's origin leaves the other alone.
        EXPECT_NE(copy->origin, d->origin);
        EXPECT_TRUE(copy->origin->isEqual(d->origin));
        EXPECT_TRUE(copy->isEqual(d.get()));
        EXPECT_NE(copy->syncParameters, d->syncParameters);
        EXPECT_EQ(copy->syncParameters->text, L"t");
        EXPECT_EQ(copy->syncParameters->value, 5);
        EXPECT_EQ(copy->tag, 42u);
        EXPECT_TRUE(copy->inMultiLayered);
        EXPECT_EQ(copy->thumbnails.begin()->second, d->thumbnails.begin()->second) << "thumbnail lists are shared";
    }
}

TEST(MaterialDescriptorTest, CloneOfMaterialMembers) {
    MultiLayeredMaterialDescriptor d;
    d.nodeName = "Red";
    d.setApproval(true);
    d.setInMultiMaterialFile(true);
    d.sourceHandle = std::make_shared<int>(3);
    d.setMeasurements({MeasurementSummary{L"m", {1, 0, 0}, L"X Y"}});
    // An empty vector and not a null pointer, so that the check for shared layers below can't pass
    // by comparing null with null.
    d.layers = std::make_shared<std::vector<MaterialDescriptorPtr>>();
    auto copy = std::dynamic_pointer_cast<MultiLayeredMaterialDescriptor>(d.clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->nodeName, "Red");
    EXPECT_EQ(copy->approval, std::optional<bool>(true));
    EXPECT_TRUE(copy->isInMultiMaterialFile());
    EXPECT_EQ(copy->sourceHandle, d.sourceHandle);
    EXPECT_EQ(copy->layers, d.layers);
    ASSERT_EQ(copy->measurements.size(), 1u);
    EXPECT_EQ(copy->measurements[0].instrument, L"X Y");
    EXPECT_FALSE(MaterialCatalogDescriptor().isInMultiMaterialFile());

    MaterialCatalogDescriptor catalogue;
    catalogue.materialCount = 7;
    EXPECT_EQ(std::dynamic_pointer_cast<MaterialCatalogDescriptor>(catalogue.clone())->materialCount, 7);

    // With neither origin nor sync parameters there is nothing to copy deeply, and clone() must
    // pass the empty pointers on instead of following them.
    SingleMaterialDescriptor empty;
    auto emptyCopy = std::dynamic_pointer_cast<MaterialDescriptor>(empty.clone());
    EXPECT_FALSE(emptyCopy->origin);
    EXPECT_FALSE(emptyCopy->syncParameters);
}

TEST(MaterialDescriptorTest, PathQueries) {
    SingleMaterialDescriptor d;
    // Without an origin every path question has a negative or empty answer.
    EXPECT_FALSE(d.isInFolder("/A"));
    EXPECT_FALSE(d.hasFilePath("/A/B/x.axf"));
    EXPECT_TRUE(d.getFileName().empty());
    EXPECT_FALSE(d.hasOriginKind(1));

    d.origin = materialOrigin(L"/A/B/x.axf", "Red");
    EXPECT_EQ(d.getFileName(), "x.axf");
    EXPECT_TRUE(d.hasOriginKind(1));
    EXPECT_FALSE(d.hasOriginKind(2));
    EXPECT_TRUE(d.hasFilePath("/a/b/X.axf"));
    EXPECT_FALSE(d.hasFilePath("/A/B"));

    // Any ancestor counts as a folder of the file, up to the root, but the file's own path does
    // not. Letter case matters here: "/a/B" is rejected, although hasFilePath accepts
    // "/a/b/X.axf".
    const std::pair<const char*, bool> folders[] = {
        {"/A/B", true}, {"/A", true}, {"/", true}, {"/A/B/x.axf", false}, {"/A/C", false}, {"/a/B", false},
    };
    for (const auto& [folder, inside] : folders) EXPECT_EQ(d.isInFolder(folder), inside) << folder;
}

}  // namespace
