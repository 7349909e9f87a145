// Item trees written into AxF files: a whole SVBRDF read by h5py and by our reader, the order
// and numbering of a material's representations, the node-class datasets of the parameters,
// filters and operators, and what refused or inconsistent input leaves in the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/axf_file.h"
#include "axf/detail/hdf5.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/material_item.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"
#include "axf/tests/axf_test_support.h"
#include "libs/base/tests/child_process.h"

namespace axf::resource {
namespace representation_writing_test {

using K = AxFRepresentationKind;

// Marks the values as a colour whatever their number. Some tests pass a single value this way, for
// an index of refraction or a specular amount.
std::unique_ptr<AxFResourceItem> uniformColor(std::vector<float> values) {
    ResourceType color;
    color.assign(EResourceTypeBase::Color);
    auto item = std::make_unique<AxFResourceItem>(values, color);
    item->resource->setColorSpec(ColorSpec::sRgbE());
    return item;
}

// One piece with one level, filled throughout with the same value, so reading the first value back
// is enough to tell which data was stored.
ResourcePtr textureData(std::uint64_t size, float value) {
    const double physical[2] = {10, 10};
    ResourceType color;
    color.assign(EResourceTypeBase::Color);
    auto resource = boost::make_shared<Resource>(1, color, physical, ImageOrigin());
    auto levels = boost::make_shared<Levels>(1, Texture(size, size, 1, 3));
    std::fill_n(levels->front().data(), levels->front().getValueCount(), value);
    resource->addPiece(levels, {}, {});
    resource->setColorSpec(ColorSpec::sRgbE());
    return resource;
}

std::unique_ptr<AxFRepresentationItem> lambert() {
    auto item = std::make_unique<AxFRepresentationItem>(K::DiffuseModel);
    item->setParameter<std::wstring>("Model", L"Lambert");
    return item;
}

// "Normalized" is left out on purpose, as the tests check what the writer stores for a missing
// parameter.
std::unique_ptr<AxFRepresentationItem> ggx() {
    auto item = std::make_unique<AxFRepresentationItem>(K::SpecularModel);
    item->setParameter<std::wstring>("Model", L"GGX");
    item->setParameter<std::int32_t>("NumLobes", 1);
    item->setParameter<bool>("Fresnel", false);
    return item;
}

// addChild hands back the child it has taken over, so textures can be set after the move. Lambert
// becomes child 0 and GGX child 1, and the class stays unset.
std::unique_ptr<AxFRepresentationItem> svbrdf() {
    auto item = std::make_unique<AxFRepresentationItem>(K::Svbrdf);
    item->addChild(lambert())->setResourceItem(DiffuseColor, uniformColor({0.5f, 0.4f, 0.3f}));
    item->addChild(ggx());
    return item;
}

// Returns false both for a stored 0 and for a dataset that is missing or unreadable. A test that
// must tell these apart has to check hasDataset as well.
bool readBool(AxFBaseNode* node, const std::string& name) {
    std::uint8_t value = 0;
    return node->readDataset(name, &value, 1, H5T_NATIVE_UINT8) && value != 0;
}

// Keeps one path for the whole test, so a file can be closed and opened again in another mode.
class RepresentationWritingTest : public ::testing::Test {
protected:
    void SetUp() override { open(false); }
    void open(bool readOnly) {
        // The old file object has to go before the same path is opened again, otherwise two
        // handles with different access modes would exist at once.
        file.reset();
        file = std::make_unique<AxFFile>(test::wide(path), false, readOnly, false);
        ASSERT_TRUE(file->isOpen());
    }
    AxFMaterialNode* material(const std::string& name = "m") {
        // The collection is created only when the file can be written. In a read-only file without
        // materials this returns null, which the next line handles.
        AxFMaterialCollectionNode* materials = file->getMaterialsNode(!file->isReadOnly());
        return materials != nullptr ? materials->getChild<AxFMaterialNode>(name) : nullptr;
    }
    AxFMaterialNode* makeMaterial(const std::string& name = "m") {
        return file->getMaterialsNode(true)->createChild<AxFMaterialNode>(name, false);
    }
    // Writes the single item as representation of a fresh material; the node it went to.
    AxFRepresentationNode* writeOne(AxFRepresentationItem& item, bool toEditGroup = false) {
        // Reuses the material "m" when it exists, so several calls in one test add further
        // representations to it.
        AxFMaterialNode* m = material() != nullptr ? material() : makeMaterial();
        // -1 asks for a new entry. The call replaces it with the index it used, which then leads
        // to the node in the material or in the edit group.
        std::int32_t index = -1;
        EXPECT_TRUE(item.writeToNode(m, index, 0, toEditGroup, nullptr));
        return toEditGroup ? m->getEditNode(false)->getInputSemantic(static_cast<std::uint64_t>(index))
                           : m->getRepresentationByIndex(static_cast<std::uint64_t>(index));
    }
    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "items.axf";
    std::unique_ptr<AxFFile> file;
};

// Writes once and checks the result twice: first with a Python script that runs in its own
// process, then with the library's own reader.
TEST_F(RepresentationWritingTest, SvbrdfReadByOutsideReadersAndBack) {
    AxFMaterialItem item;
    item.addChild(svbrdf());
    ASSERT_TRUE(item.writeToFile(*file, "m", 0, false, nullptr, nullptr));
    // Writing also updates the tree in memory, so the item now knows its entry.
    EXPECT_EQ(item.children[0]->storageIndex, 0);
    // Closes the file so that its content is on disk and it is not held open while the other
    // process reads it.
    file.reset();

    ov::test::ChildProcess probe("/usr/bin/python3", {"-c", "import h5py"});
    // Checks for h5dump first, then that Python can import h5py. Missing tools count as a failure
    // and not as a skip, but the part below still runs.
    if (::access("/usr/bin/h5dump", X_OK) == 0 && probe.started() && probe.waitForExit(std::chrono::seconds(30)) == 0) {
        // Without OV_SOURCE_DIR the script is looked up relative to the current directory.
        const std::string script = std::string(std::getenv("OV_SOURCE_DIR") ? std::getenv("OV_SOURCE_DIR") : ".") +
                                   "/axf/resource/tests/representation_writing_check.py";
        ov::test::ChildProcess check("/usr/bin/python3", {script, path.string(), "m"});
        ASSERT_TRUE(check.started());
        EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
    } else {
        ADD_FAILURE() << "h5py or h5dump missing";
    }

    open(true);
    AxFMaterialItem back(material(), false);
    ASSERT_EQ(back.children.size(), 1u);
    const AxFRepresentationItem& top = *back.children[0];
    EXPECT_EQ(top.kind, K::Svbrdf);
    // GGX without Fresnel is what asks for 1.5.0, and the whole representation carries that
    // version.
    EXPECT_EQ(top.version, AxFVersion(1, 5, 0));
    ASSERT_EQ(top.children.size(), 2u);
    EXPECT_EQ(top.children[0]->kind, K::DiffuseModel);
    EXPECT_EQ(top.children[1]->kind, K::SpecularModel);
    // The reader takes a missing "Normalized" as true, so false can only come back if the writer
    // stored it explicitly.
    EXPECT_FALSE(top.children[1]->getParameter<bool>("Normalized", true));
    EXPECT_EQ(top.children[1]->getParameter<std::int32_t>("NumLobes", 0), 1);
    const AxFResourceItem* color = top.children[0]->findResourceItem(DiffuseColor, false);
    ASSERT_NE(color, nullptr);
    ASSERT_TRUE(color->resource);
    ASSERT_TRUE(color->resource->getColorSpec());
    EXPECT_TRUE(color->resource->getColorSpec()->isEqual(*ColorSpec::sRgbE()));
    EXPECT_FLOAT_EQ(color->resource->pieces[0]->front().data()[1], 0.4f);
}

// The file starts with three entries. Children that name a stored entry keep its node, the others
// get new nodes, and entries no child claims are gone afterwards. For storage {2, -1, 0} the nodes
// are written in the order c (0), a (2), b (new) and then renumbered to the order of the tree.
TEST_F(RepresentationWritingTest, StoredRepresentationsKeepTheirPlacesAndAreRenumbered) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> storage;
        std::vector<AxFVersion> versions;
        std::vector<std::wstring> writeOrder;
        std::vector<std::wstring> entries;  // descriptions of entries 0.. after the write
        std::int32_t preferred;
    };
    // In the third case b needs only 1.0.0 and moves to entry 0, in front of a. The stored
    // preference follows a, the first child, to entry 1.
    const AxFVersion v15(1, 5, 0), v10(1, 0, 0);
    const Case cases[] = {
        {"2, -1, 0", {2, -1, 0}, {v15, v15, v15}, {L"c", L"a", L"b"}, {L"a", L"b", L"c"}, 0},
        {"two new", {-1, -1}, {v15, v15}, {L"a", L"b"}, {L"a", L"b"}, 0},
        {"second is 1.0.0", {-1, -1}, {v15, v10}, {L"a", L"b"}, {L"b", L"a"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        open(false);
        AxFMaterialNode* m = makeMaterial();
        for (int i = 0; i < 3; ++i) m->getRepresentationsNode(true)->appendChild<AxFLambertDiffuseModelNode>();
        AxFMaterialItem item;
        // All children share one data object, so the map gets a single key, and the lookups listed
        // under it show the order in which the children were written.
        const ResourcePtr shared = textureData(2, 0.5f);
        for (std::size_t i = 0; i < c.storage.size(); ++i) {
            auto child = lambert();
            child->storageIndex = c.storage[i];
            child->version = c.versions[i];
            // Child 0 is called a, child 1 b and child 2 c, so an entry's description tells which
            // child it came from.
            child->description = std::wstring(1, L'a' + static_cast<wchar_t>(i));
            child->setResourceItem(DiffuseColor, std::make_unique<AxFResourceItem>(shared, 0));
            item.addChild(std::move(child));
        }
        auto written = std::make_shared<WrittenResourceMap>();
        ASSERT_TRUE(item.writeToFile(*file, "m", 0, false, written, nullptr));
        ASSERT_EQ(written->size(), 1u) << "one data object, written once";
        std::vector<std::wstring> order;
        for (AxFResourceLookupOperatorNode* lookup : written->begin()->second)
            order.push_back(lookup->getParentRepresentation()->getDescription());
        EXPECT_EQ(order, c.writeOrder);
        ASSERT_EQ(m->getRepresentationCount(), c.entries.size());
        for (std::size_t k = 0; k < c.entries.size(); ++k) {
            EXPECT_EQ(m->getRepresentationByIndex(k)->getDescription(), c.entries[k]) << k;
            // With the preference at 1 the two entries are swapped: child 0 is stored at 1 and
            // child 1 at 0. Otherwise the child's place and its entry agree.
            EXPECT_EQ(item.children[k]->storageIndex, c.preferred == 1 ? 1 - static_cast<int>(k) : static_cast<int>(k));
        }
        std::int32_t preferred = -1;
        ASSERT_TRUE(m->readDataset("IndexOfPreferredRepresentation", &preferred, 1, H5T_NATIVE_INT32));
        EXPECT_EQ(preferred, c.preferred);
        // A second write of the same tree reuses the same entries.
        ASSERT_TRUE(item.writeToFile(*file, "m", 3, false, nullptr, nullptr));
        // The first write set the storage indices, so the second one finds its entries again
        // instead of adding to them.
        EXPECT_EQ(m->getRepresentationCount(), c.entries.size());
    }
}

// Two items claim the same stored path. With the same data object both keep it; with different
// data the second is given another path, so the first one's values are not overwritten.
TEST_F(RepresentationWritingTest, SharedPathsNeedTheSameData) {
    struct Case {
        const char* name;
        bool sameData;
    };
    for (const Case c : {Case{"same data", true}, Case{"other data", false}}) {
        SCOPED_TRACE(c.name);
        AxFMaterialItem item;
        // Sameness means the same object here: b is either the very pointer of a or a separate
        // texture filled with 0.9.
        const ResourcePtr a = textureData(2, 0.1f), b = c.sameData ? a : textureData(2, 0.9f);
        for (const ResourcePtr& data : {a, b}) {
            auto child = lambert();
            // The path is set on the item returned by setResourceItem, that is, on the one the
            // child already owns.
            child->setResourceItem(DiffuseColor, std::make_unique<AxFResourceItem>(data, 0))->resourcePaths = {"stored"};
            item.addChild(std::move(child));
        }
        ASSERT_TRUE(item.writeToFile(*file, c.name, 0, false, nullptr, nullptr));
        // Reads the paths after the write, because writing replaces the path of an item that could
        // not keep its own.
        const auto paths = [&](int i) { return item.children[i]->findResourceItem(DiffuseColor, false)->resourcePaths; };
        EXPECT_EQ(paths(0), std::vector<std::string>{"stored"});
        EXPECT_EQ(paths(1) == paths(0), c.sameData);
        AxFMaterialItem back(material(c.name), false);
        ASSERT_EQ(back.children.size(), 2u);
        // The second child decides the test, since it would read 0.1 if its data had been dropped
        // in favour of the first.
        EXPECT_FLOAT_EQ(back.children[1]->findResourceItem(DiffuseColor, false)->resource->pieces[0]->front().data()[0],
                        c.sameData ? 0.1f : 0.9f);
    }
}

// Sharing across materials moves the texture to the resources of the file, which needs 1.8.0. The
// items ask for 1.0.0 only, so the higher version comes from the sharing alone.
TEST_F(RepresentationWritingTest, TextureSharedWithAnotherMaterialNeedsTheFilesResources) {
    const ResourcePtr shared = textureData(4, 0.6f);
    // The same map goes into both writes. It is what lets the second material find the texture the
    // first has already stored.
    auto written = std::make_shared<WrittenResourceMap>();
    for (const char* name : {"first", "second"}) {
        AxFMaterialItem item;
        auto diffuse = lambert();
        diffuse->version = AxFVersion(1, 0, 0);
        diffuse->setResourceItem(DiffuseColor, std::make_unique<AxFResourceItem>(shared, 0));
        item.addChild(std::move(diffuse));
        ASSERT_TRUE(item.writeToFile(*file, name, 0, false, written, nullptr)) << name;
    }
    // The first material is raised as well, although it was complete before the second one came to
    // share its texture.
    for (const char* name : {"first", "second"})
        EXPECT_EQ(material(name)->getRepresentationByIndex(0)->getVersion(), AxFVersion(1, 8, 0)) << name;
    // One data object, with one lookup from each material.
    EXPECT_EQ(written->at(shared).size(), 2u);
    ASSERT_NE(file->findResourcesNode(), nullptr);
    EXPECT_EQ(file->findResourcesNode()->getChildCount(), 1u) << "stored once, where both materials reach it";
    EXPECT_FALSE(file->readVersion() < AxFVersion(1, 8, 0));
}

TEST_F(RepresentationWritingTest, RefusedAndEmptyMaterials) {
    AxFMaterialItem empty;
    // Two spectra of three samples each, hence the six values expected in "Data" below.
    empty.exampleSpectra = ov::SpectrumArray(Eigen::VectorXf::LinSpaced(3, 400, 600), 2);
    AxFMaterialNode* m = makeMaterial();
    // An index left behind in the material must not survive a write that stores no representation.
    std::int32_t stale = 4;
    m->writeDataset("IndexOfPreferredRepresentation", &stale, H5T_NATIVE_INT32, 4, 0, nullptr, nullptr);
    ASSERT_TRUE(empty.writeToFile(*file, "m", 0, false, nullptr, nullptr));
    EXPECT_FALSE(m->hasDataset("IndexOfPreferredRepresentation")) << "no representation, no preference";
    ASSERT_NE(m->findExampleSpectraNode(), nullptr);
    EXPECT_EQ(m->findExampleSpectraNode()->getDatasetSize("Data"), 6u);
    EXPECT_EQ(file->readVersion(), AxFVersion(1, 0, 0));

    AxFMaterialItem item;
    item.addChild(svbrdf());
    // Reopening replaces the file object, so the node pointer m from above must not be used from
    // here on; material() fetches the node again.
    open(true);
    test::LogCapture log;
    EXPECT_FALSE(item.writeToFile(*file, "m", 0, false, nullptr, nullptr)) << "a read-only file stores nothing";
    // A refused write leaves the tree without an entry index, so a later attempt still counts the
    // child as new.
    EXPECT_EQ(item.children[0]->storageIndex, -1);
    EXPECT_EQ(material()->getRepresentationCount(), 0u);

    // A placeholder for a type this system cannot write has no entry: nothing is renumbered.
    open(false);
    AxFMaterialItem placeholder;
    placeholder.addChild(std::make_unique<AxFRepresentationItem>(K::None, AxFVersion(1, 0, 0)));
    // The write fails, yet the material "p" is already there, so the next check can look at its
    // datasets.
    EXPECT_FALSE(placeholder.writeToFile(*file, "p", 0, false, nullptr, nullptr));
    EXPECT_FALSE(material("p")->hasDataset("IndexOfPreferredRepresentation"));
}

// The target flag sends the children to the input semantics of the edit node, numbered from 0 in
// the order of the tree, and leaves the ordinary representations empty.
TEST_F(RepresentationWritingTest, MaterialWrittenIntoTheEditGroup) {
    AxFMaterialItem item;
    item.addChild(svbrdf());
    item.addChild(lambert())->setResourceItem(DiffuseColor, uniformColor({0.1f, 0.2f, 0.3f}));
    ASSERT_TRUE(item.writeToFile(*file, "m", 0, true, nullptr, nullptr));
    AxFMaterialNode* m = material();
    EXPECT_EQ(m->getRepresentationCount(), 0u) << "the material's own representations are not touched";
    AxFKorveltEditNode* edit = m->findEditNode();
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(edit->getInputSemantic(0), nullptr);
    EXPECT_EQ(edit->getInputSemantic(0)->typeName(), "com.orvane.Svbrdf");
    EXPECT_EQ(edit->getInputSemantic(1)->typeName(), "com.orvane.LambertDiffuseModel");
    AxFResourceLookupOperatorNode* color = edit->getInputSemantic(1)->getLookupOperator(DiffuseColor, false);
    ASSERT_NE(color, nullptr);
    // Lookups written into the edit group carry this extra dataset.
    EXPECT_TRUE(color->hasDataset("korvelt.edit.enabled"));
    // An item can also be built from a single representation node and then has just that one
    // child.
    AxFMaterialItem back(edit->getInputSemantic(1));
    ASSERT_EQ(back.children.size(), 1u);
    EXPECT_EQ(back.children[0]->kind, K::DiffuseModel);
    EXPECT_FLOAT_EQ(back.children[0]->findResourceItem(DiffuseColor, false)->resource->pieces[0]->front().data()[2], 0.3f);
}

// The index goes in as a wish and comes out as the entry really used. An entry that exists is
// reused at its place, and its node is replaced when the type differs, as for index 1, which turns
// from Lambert to GGX.
TEST_F(RepresentationWritingTest, EntriesForNewAndStoredIndices) {
    AxFMaterialNode* m = makeMaterial();
    for (int i = 0; i < 3; ++i) m->getRepresentationsNode(true)->appendChild<AxFLambertDiffuseModelNode>();
    AxFKorveltEditNode* edit = m->getEditNode(true);
    // The names leave a gap at the start, so counting the two children would give 2, while the
    // next name after the highest is 5.
    for (const char* name : {"3", "4"}) edit->getInputSemantics(true)->createChild<AxFLambertDiffuseModelNode>(name, false);
    struct Case {
        std::int32_t index;
        bool toEditGroup;
        std::int32_t expected;
        const char* type;
    };
    // The rows build on each other. The first appends entry 3 to the stored 0 to 2, so index 7,
    // which lies beyond the end, becomes 4 in the last row and leaves no gap.
    const Case cases[] = {{-1, false, 3, "com.orvane.LambertDiffuseModel"},
                          {1, false, 1, "com.orvane.GGXSpecularModel"},
                          {-1, true, 5, "com.orvane.LambertDiffuseModel"},
                          {7, false, 4, "com.orvane.LambertDiffuseModel"}};
    for (const Case& c : cases) {
        // A copy, because the call overwrites its argument.
        std::int32_t index = c.index;
        AxFRepresentationNode* node = findOrCreateRepresentationNode(m, index, c.toEditGroup, c.type);
        ASSERT_NE(node, nullptr) << c.index;
        EXPECT_EQ(index, c.expected);
        EXPECT_EQ(node->getName(), std::to_string(c.expected));
        EXPECT_EQ(node->typeName(), c.type);
    }
    std::int32_t index = 0;
    // Entry 0 exists, but without a type name no node is returned for it.
    EXPECT_EQ(findOrCreateRepresentationNode(m, index, false, ""), nullptr);
}

// Looks at the raw datasets and not at a tree read back, since the reader's own defaults would
// hide what the writer left out.
TEST_F(RepresentationWritingTest, ParameterDatasetsOfTheNodeClasses) {
    auto gaussian = std::make_unique<AxFRepresentationItem>(K::SpecularModel);
    gaussian->setParameter<std::wstring>("Model", L"Gaussian");
    gaussian->setParameter<std::vector<float>>("GaussThetaAngles", {});
    AxFRepresentationNode* node = writeOne(*gaussian);
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(readBool(node, "Normalized")) << "absent means false when writing";
    EXPECT_TRUE(node->hasDataset("Normalized"));
    // The item has no phi angles, and the node gets a single 0. The empty list of theta angles
    // leaves no "Angles" dataset behind.
    std::vector<float> phi;
    EXPECT_TRUE(node->readFloatVector("PhiAngles", phi));
    EXPECT_EQ(phi, std::vector<float>{0.0f});
    EXPECT_FALSE(node->hasDataset("Angles"));
    // The fallback "?" would show up if the dataset were missing, so an empty text must really be
    // stored.
    EXPECT_EQ(node->readWStringOr("OriginalSpecularModel", L"?"), L"");

    auto transmission = std::make_unique<AxFRepresentationItem>(K::TransmissionModel);
    // The model picks the node class. The geometry term and the Fresnel variant are written
    // although the item does not set them, while "Variant" is left out.
    transmission->setParameter<std::wstring>("TransmissionModel", L"GGX");
    node = writeOne(*transmission);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->typeName(), "com.orvane.GGXTransmissionModel");
    EXPECT_EQ(node->readWStringOr("GeometryTerm", L""), L"Ross2005");
    EXPECT_FALSE(node->hasDataset("Variant"));
    EXPECT_TRUE(node->hasDataset("FresnelVariant"));

    struct CoatCase {
        const wchar_t* variant;
        bool compression;
        const wchar_t* storedVariant;  // null: removed
    };
    // The variant NoSolidAngleCompression is not stored as a text. It is expressed by setting
    // "UseSolidAngleCompression" to false, and any other variant here leaves that flag true.
    for (const CoatCase c : {CoatCase{L"DSPBR2020x", true, L"DSPBR2020x"},
                             CoatCase{L"NoSolidAngleCompression", false, nullptr}}) {
        AxFRepresentationItem coat(K::ClearCoatFilter);
        coat.setParameter<std::wstring>("TransmissionModel", L"RefractiveDirac");
        coat.setParameter<std::wstring>("TransmissionVariant", c.variant);
        coat.setResourceItem(ClearCoatIOR, uniformColor({1.5f}));
        // The coat needs an input below it, since writing a filter chain that ends without one
        // fails.
        coat.addChild(lambert());
        node = writeOne(coat);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(readBool(node, "UseSolidAngleCompression"), c.compression) << c.variant;
        EXPECT_TRUE(node->hasDataset("NoRefraction"));
        // readBool gives false for a missing dataset too, which is why its presence is checked
        // first.
        EXPECT_FALSE(readBool(node, "NoRefraction"));
        EXPECT_EQ(node->hasDataset("TransmissionVariant"), c.storedVariant != nullptr) << c.variant;
        if (c.storedVariant != nullptr) {
            EXPECT_EQ(node->readWStringOr("TransmissionVariant", L""), c.storedVariant);
        }
    }
}

// The processing info "p" exists and "q" does not. The link is stored only for a path that leads
// to a node, and a path that leads nowhere does not make the write fail.
TEST_F(RepresentationWritingTest, ProcessingInfoLinkOnlyWhenItLeadsToOne) {
    AxFMaterialNode* m = makeMaterial();
    auto* info = m->getProcessingInfosNode(true)->createChild<AxFProcessingInfoNode>("p", false);
    ASSERT_NE(info, nullptr);
    for (const char* text : {"$(MATERIAL)/com.orvane.ProcessingInfos/p", "$(MATERIAL)/com.orvane.ProcessingInfos/q"}) {
        auto diffuse = lambert();
        diffuse->setParameter("ProcessingInfo", std::string(text));
        AxFRepresentationNode* node = writeOne(*diffuse);
        ASSERT_NE(node, nullptr);
        // The last letter of the path decides what is expected.
        EXPECT_EQ(node->hasDataset("ProcessingInfo"), text[std::strlen(text) - 1] == 'p') << text;
    }
}

// The table is written as rows times columns, so its length must match that product exactly.
// Otherwise the write reports failure and the dataset is left out.
TEST_F(RepresentationWritingTest, FlakesTableOnlyWithItsExactSize) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> table;
        std::int32_t rows, columns;
        bool written;
    };
    // In the last row -1 * -2 = 2 equals the length of the table, so comparing the product alone
    // would accept it. The extents have to be checked for their sign as well.
    const Case cases[] = {
        {"exact", {0, 1, -1, 2, 3, 4}, 2, 3, true},
        {"short", {0, 1, 2}, 2, 3, false},
        {"long", {0, 1, 2, 3, 4, 5, 6}, 2, 3, false},
        {"negative extent", {0, 1}, -1, -2, false},
    };
    for (const Case& c : cases) {
        AxFRepresentationItem flakes(K::FlakesBtf);
        flakes.setParameter<std::wstring>("Type", L"ThetaFI");
        flakes.setParameter<std::vector<std::int32_t>>("PatchesLookupTable", c.table);
        flakes.setParameter<std::int32_t>("MaxThetaI", c.rows);
        flakes.setParameter<std::int32_t>("MaxThetaF", c.columns);
        flakes.setResourceItem(FlakesData, std::make_unique<AxFResourceItem>(textureData(2, 0.5f), 0));
        AxFMaterialNode* m = makeMaterial(c.name);
        std::int32_t index = -1;
        EXPECT_EQ(flakes.writeToNode(m, index, 0, false, nullptr), c.written) << c.name;
        // The node exists even after a failed write, so a false result does not mean that the
        // material was left untouched.
        AxFRepresentationNode* node = m->getRepresentationByIndex(0);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->hasDataset("PatchesLookupTable"), c.written) << c.name;
        if (!c.written) continue;
        std::vector<std::uint64_t> dims;
        ASSERT_TRUE(node->getDatasetDims("PatchesLookupTable", dims));
        EXPECT_EQ(dims, (std::vector<std::uint64_t>{2, 3}));
        AxFMaterialItem back(m, false);
        // The round trip must also keep the -1 that marks a slice without a piece.
        EXPECT_EQ(back.children.at(0)->getParameter<std::vector<std::int32_t>>("PatchesLookupTable", {}), c.table);
    }
}

// The coat has neither parameters nor textures. Outside the edit group its child is written in its
// place and takes over the description and the class of the filter, so neither is lost.
TEST_F(RepresentationWritingTest, UneditedFiltersAreSkippedOutsideTheEditGroup) {
    auto coat = std::make_unique<AxFRepresentationItem>(K::ClearCoatFilter);
    coat->representationClass.assign(ERepresentationClassBase::SVBSDF);
    coat->description = L"coated";
    coat->addChild(svbrdf());
    AxFRepresentationNode* top = writeOne(*coat, false);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->typeName(), "com.orvane.Svbrdf");
    EXPECT_EQ(top->getDescription(), L"coated");
    EXPECT_EQ(top->readWStringOr("RepresentationClass", L""), L"SVBSDF");

    // The same tree goes into the edit group this time, where the filter is kept as a node of its
    // own with the SVBRDF as its input.
    AxFRepresentationNode* edited = writeOne(*coat, true);
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(edited->typeName(), "com.orvane.ClearCoatFilter");
    ASSERT_NE(dynamic_cast<AxFRepresentationFilterNode*>(edited)->findInput(), nullptr);
    EXPECT_EQ(dynamic_cast<AxFRepresentationFilterNode*>(edited)->findInput()->typeName(), "com.orvane.Svbrdf");

    // With the filter skipped and no child below it, there is nothing left to write.
    AxFRepresentationItem empty(K::TransparencyFilter);
    std::int32_t index = -1;
    EXPECT_FALSE(empty.writeToNode(material(), index, 0, false, nullptr)) << "a filter chain without input";
}

// The kind in the middle has no node class to write. Its siblings are still stored, but the result
// is false, so the caller learns that the sum is incomplete.
TEST_F(RepresentationWritingTest, OperatorChildWithoutNodeType) {
    AxFRepresentationItem sum(K::AdditionOperator);
    sum.addChild(lambert());
    sum.addChild(std::make_unique<AxFRepresentationItem>(K::DecorrelatedPerViewFactorization));
    sum.addChild(ggx());
    AxFMaterialNode* m = makeMaterial();
    std::int32_t index = -1;
    EXPECT_FALSE(sum.writeToNode(m, index, 0, false, nullptr));
    auto* node = dynamic_cast<AxFRepresentationOperatorNode*>(m->getRepresentationByIndex(0));
    ASSERT_NE(node, nullptr);
    AxFRepresentationEnumerationNode* operands = node->getOperands(false);
    ASSERT_NE(operands, nullptr);
    EXPECT_EQ(operands->getChildCount(), 2u);
    // GGX is the third child of the tree but gets the name "1": operands are numbered by what was
    // written, without a gap for the one left out.
    EXPECT_EQ(operands->getChild("1")->typeName(), "com.orvane.GGXSpecularModel");
}

// The compensation item sets no amount of its own, but its node gets a lookup for one in a class
// that preserves energy. It also gets a link to the specular model beside it in the sum.
TEST_F(RepresentationWritingTest, CompensationCarriesTheDefaultSpecularAmount) {
    AxFRepresentationItem sum(K::AdditionOperator);
    sum.representationClass.assign(ERepresentationClassBase::EnergyPreservingSVBRDF);
    AxFRepresentationItem* specular = sum.addChild(ggx());
    specular->setResourceItem(SpecularAmount, uniformColor({0.25f}));
    sum.addChild(std::make_unique<AxFRepresentationItem>(K::SpecularEnergyCompensationModel));
    AxFRepresentationNode* node = writeOne(sum);
    ASSERT_NE(node, nullptr);
    AxFRepresentationNode* compensation = node->getOperandsNode()->getChild<AxFRepresentationNode>("1");
    ASSERT_NE(compensation, nullptr);
    EXPECT_NE(findOperatorNode(compensation, SpecularAmount), nullptr);
    AxFBaseNode* linked = compensation->followLink("SpecularModel", "");
    // The link must lead to the very node of operand 0, not to a copy of it.
    EXPECT_EQ(linked, node->getOperandsNode()->getChild("0"));
    // An empty text is stored for the missing variant. The reader's default applies to a node
    // without the dataset, so the two cases differ in the file.
    EXPECT_EQ(compensation->readWStringOr("Variant", L"?"), L"");
}

}  // namespace representation_writing_test
}  // namespace axf::resource
