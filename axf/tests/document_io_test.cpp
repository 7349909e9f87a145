// Documents read from and written to node subtrees: the dataset form of every alternative, the
// read limit and filter, tables, links to outside nodes, and refused reads and writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/function.hpp>

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/detail/hdf5.h"
#include "axf/document.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"
#include "libs/base/tests/child_process.h"

namespace axf {
namespace document_io_test {

using test::H5Id;
using test::wide;

// Interpreter that runs the outside check script.
constexpr const char* kPython = "/usr/bin/python3";

// The copy does not check sizes: values must hold no more than rows * cols numbers, or it writes
// past the array.
AxFDocArray2D array2(std::size_t rows, std::size_t cols, std::vector<float> values) {
    AxFDocArray2D a(std::array<std::size_t, 2>{rows, cols});
    std::copy(values.begin(), values.end(), a.data());
    return a;
}

// All opens in a test go to the same path, so one pass can write a file and the next can read it.
// Tests close the earlier file first, by a block or by reset().
class DocumentIoTest : public ::testing::Test {
protected:
    std::filesystem::path path() const { return folder.path() / "d.axf"; }
    std::unique_ptr<AxFFile> open(bool readOnly = false) {
        auto file = std::make_unique<AxFFile>(wide(path()), false, readOnly, false);
        // EXPECT is used because gtest's ASSERT macros return without a value, which does not
        // compile in a function that returns one.
        EXPECT_TRUE(file->isOpen());
        return file;
    }
    ov::test::TempFolder folder;
};

// One metadata entry with every alternative, written below the file's root.
std::unique_ptr<AxFDocument> metadataDocument() {
    auto doc = AxFDocument::create();
    // The document keeps the entry; e is a plain pointer for filling it in and is not used once
    // the document has been returned.
    AxFDocEntry* e = doc->root->addEntry("com.orvane.MetaData", AxFMetaDataNode::getTypeName(), true, nullptr);
    e->setValue(L"int", 7, 0, false);
    e->setValue(L"dec", 2.5f, 0, false);
    e->setValue(L"bool", true, 0, false);
    // Several values below do not keep their type in the file. This size, for instance, is read
    // back as a list of two floats. The reading test lists what each one turns into.
    e->setValue(L"size", AxFDocSizeInt{640, 480}, 0, false);
    e->setValue(L"mat", AxFDocMat33{1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, false);
    e->setValue(L"vec", AxFDocVec3{1, 2, 3}, 0, false);
    e->setValue(L"arr2", array2(2, 2, {1, 2, 3, 4}), 0, false);
    e->setValue(L"str", L"abc", 0, false);
    e->setValue(L"strs", std::vector<std::wstring>{L"a", L"\u20ac"}, 0, false);
    // The two empty lists behave differently: the empty string list does not come back at all,
    // while the empty float list does.
    e->setValue(L"nostrs", std::vector<std::wstring>{}, 0, false);
    e->setValue(L"empty", std::vector<float>{}, 0, false);
    // A slash separates path parts in HDF5, so this name cannot be used as a link name unchanged.
    // It still has to read back as "a/b".
    e->setValue(L"a/b", 1, 0, false);
    // Flags of 2 are read back as 3.
    e->setValue(L"flagged", 1, 2, false);
    e->setValue(L"ints", std::vector<std::int32_t>{4}, 0, false);
    e->setValue(L"floats3", std::vector<float>{1, 2, 3}, 0, false);
    e->setValue(L"float1", std::vector<float>{5}, 0, false);
    e->setValue(L"one string", std::vector<std::wstring>{L"s"}, 0, false);
    e->setValue(L"mat as array", array2(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), 0, false);
    AxFDocFloatArray multi;
    const float four[] = {1, 2, 3, 4};
    multi.assign({2, 2}, four);
    e->setValue(L"multi", multi, 0, false);
    e->setValue(L"multi none", AxFDocFloatArray(), 0, false);
    e->id = L"the id";
    // "z" is added before "a" so that creation order can be told apart from name order when the
    // children are read.
    e->addEntry("z", AxFRegularNode::getTypeName(), true, nullptr)->setValue(L"x", 1, 0, false);
    e->addEntry("a", AxFRegularNode::getTypeName(), true, nullptr);
    return doc;
}

TEST_F(DocumentIoTest, WritesEveryAlternativeAndReadsItBack) {
    {
        // The block closes the file before another process opens it and before it is read again.
        auto file = open();
        auto doc = metadataDocument();
        ASSERT_TRUE(doc->writeToNode(file->getRootNode(), false));
        // A successful write clears both the document's modified mark and the dirty mark of each
        // property. The next unforced write relies on those marks to decide what to skip.
        EXPECT_FALSE(doc->modified);
        const AxFDocEntry* entry = static_cast<AxFDocEntry*>(doc->root->findChild("com.orvane.MetaData"));
        for (const auto& [name, property] : entry->properties) EXPECT_FALSE(property.dirty) << ov::to_utf8(name);
    }
    std::string missing;
    if (::access("/usr/bin/h5dump", X_OK) == 0) {
        // The script is looked up below OV_SOURCE_DIR, or below the working directory when that is
        // not set.
        const std::string script = std::string(std::getenv("OV_SOURCE_DIR") ? std::getenv("OV_SOURCE_DIR") : ".") +
                                   "/axf/tests/document_outside_check.py";
        ov::test::ChildProcess check(kPython, {script, path().string()});
        ASSERT_TRUE(check.started());
        EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
    } else {
        // A missing tool counts as a failure, not a skip. The failure is not fatal, so the
        // read-back below still runs.
        ADD_FAILURE() << "h5dump is not installed; the outside check did not run";
    }

    auto file = open(true);
    test::LogCapture log;
    // The document starts at a node below the root, yet its node path is counted from the file's
    // root.
    AxFDocument doc(file->getRootNode()->getChild("com.orvane.MetaData"), nullptr, false);
    EXPECT_TRUE(log.has(L"info", L"Load AxFDocument from AxFNode com.orvane.MetaData(:com.orvane.MetaData)"))
        << log.dump();
    EXPECT_FALSE(doc.modified);
    EXPECT_EQ(doc.nodePath, "/com.orvane.MetaData");
    EXPECT_EQ(doc.filePath, file->getPath());
    const AxFDocEntry* e = doc.root;
    EXPECT_EQ(e->id, L"the id");
    struct Case {
        const wchar_t* name;
        AxFDocValue expected;
        int flags;
    };
    // The alternative is chosen from the dataset's shape, not from what was written. A list of one
    // becomes a single value ({4} reads as 4), three floats become a vector, a 3x3 array becomes a
    // matrix, and the 2x2 multi-dimensional array becomes a plain 2D array.
    const Case cases[] = {
        {L"int", 7, 0},
        {L"dec", 2.5f, 0},
        {L"bool", true, 0},
        {L"size", std::vector<float>{640, 480}, 0},
        {L"mat", AxFDocMat33{1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
        {L"vec", AxFDocVec3{1, 2, 3}, 0},
        {L"arr2", array2(2, 2, {1, 2, 3, 4}), 0},
        {L"str", L"abc", 0},
        {L"strs", std::vector<std::wstring>{L"a", L"\u20ac"}, 0},
        {L"empty", std::vector<float>{}, 0},
        {L"a/b", 1, 0},
        {L"flagged", 1, 3},
        {L"ints", 4, 0},
        {L"floats3", AxFDocVec3{1, 2, 3}, 0},
        {L"float1", 5.0f, 0},
        {L"one string", L"s", 0},
        {L"mat as array", AxFDocMat33{1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
        {L"multi", array2(2, 2, {1, 2, 3, 4}), 0},
        {L"multi none", std::vector<float>{}, 0},
    };
    for (const auto& c : cases) {
        // The check for presence comes first, so a property that was not read is reported by name
        // and not compared by a stand-alone default.
        ASSERT_TRUE(e->hasValue(c.name)) << ov::to_utf8(c.name);
        const AxFDocValue value = e->getValue(c.name);
        // The type is compared apart from the value, so a failure shows whether the alternative or
        // its content differs.
        EXPECT_EQ(value.getTypeKeyName(), c.expected.getTypeKeyName()) << ov::to_utf8(c.name);
        EXPECT_TRUE(value == c.expected) << ov::to_utf8(c.name);
        EXPECT_EQ(e->getValueFlags(c.name), c.flags) << ov::to_utf8(c.name);
        EXPECT_FALSE(e->properties.at(c.name).dirty);
    }
    EXPECT_FALSE(e->hasValue(L"nostrs"));
    std::vector<std::string> children;
    e->getChildNames(children, true);
    EXPECT_EQ(children, (std::vector<std::string>{"z", "a"}));
    EXPECT_TRUE(e->findChild("z")->getValue(L"x") == AxFDocValue(1));
}

TEST_F(DocumentIoTest, WritesOnlyWhatChangedUnlessForced) {
    auto file = open();
    AxFBaseNode* root = file->getRootNode();
    auto doc = metadataDocument();
    ASSERT_TRUE(doc->writeToNode(root, false));
    AxFBaseNode* node = root->getChild("com.orvane.MetaData");
    // The dataset is removed behind the document's back. The document still counts the property as
    // clean, so an unforced write does not notice the loss and only a forced one restores it.
    node->removeDataset("int");
    node->setComment(L"theirs");
    ASSERT_TRUE(doc->writeToNode(root, false));
    EXPECT_FALSE(node->hasDataset("int"));  // clean: not written again
    EXPECT_EQ(node->getComment(), L"");      // comments are written when they differ
    ASSERT_TRUE(doc->writeToNode(root, true));
    // The node is looked up again, because a forced write can replace the group and leave the old
    // pointer useless.
    node = root->getChild("com.orvane.MetaData");
    EXPECT_TRUE(node->hasDataset("int"));

    // A group of another type is written into with a warning, or replaced when forced.
    root->createChild("com.orvane.MetaData", AxFRegularNode::getTypeName(), true)->writeWStringDataset("old", L"x");
    // One property is made dirty so that the unforced write has something to store. The group then
    // holds the foreign "old" and the new "dec", but not the clean "int".
    doc->root->findChild("com.orvane.MetaData")->markModified(L"dec");
    test::LogCapture log;
    ASSERT_TRUE(doc->writeToNode(root, false));
    EXPECT_TRUE(log.has(L"warning", L"Typekey mismatch detected: AxF file may be corrupted! Set bForceOverwrite to "
                                    L"true in order to avoid typekey mismatches."))
        << log.dump();
    node = root->getChild("com.orvane.MetaData");
    EXPECT_EQ(node->typeName(), AxFRegularNode::getTypeName());
    EXPECT_TRUE(node->hasDataset("old") && node->hasDataset("dec") && !node->hasDataset("int"));
    // Forcing replaces the mismatched group: the type is right again, the foreign dataset is gone
    // and every property is written.
    ASSERT_TRUE(doc->writeToNode(root, true));
    node = root->getChild("com.orvane.MetaData");
    EXPECT_EQ(node->typeName(), AxFMetaDataNode::getTypeName());
    EXPECT_TRUE(!node->hasDataset("old") && node->hasDataset("int"));
}

TEST_F(DocumentIoTest, RefusedDatasetsFailTheEntryAndStopTheWrite) {
    auto file = open();
    AxFBaseNode* root = file->getRootNode();
    // A group where the dataset should go: HDF5 refuses the dataset.
    root->createChild("first", AxFRegularNode::getTypeName(), false)
        ->createChild("taken", AxFRegularNode::getTypeName(), false);
    auto doc = AxFDocument::create();
    doc->root->addEntry("first", AxFRegularNode::getTypeName(), true, nullptr)->setValue(L"taken", 1, 0, false);
    doc->root->addEntry("second", AxFRegularNode::getTypeName(), true, nullptr)->setValue(L"v", 1, 0, false);
    test::LogCapture log;
    // The failed first entry ends the write, so "second" never gets a group. The document stays
    // modified and the property dirty, which lets a later write try again.
    EXPECT_FALSE(doc->writeToNode(root, false));
    EXPECT_TRUE(doc->modified);
    EXPECT_TRUE(doc->root->findChild("first")->properties.at(L"taken").dirty);
    EXPECT_EQ(root->getChild("second"), nullptr);

    // A value without alternative is an error line and a failed entry; the rest is written.
    auto broken = AxFDocument::create();
    AxFDocEntry* entry = broken->root->addEntry("third", AxFRegularNode::getTypeName(), true, nullptr);
    entry->setValue(L"a", 1, 0, false);
    entry->setValue(L"b", 1, 0, false);
    // The conversion throws while the new array is being built, after the variant has given up its
    // old value. That leaves the variant without any alternative, a state that plain assignments
    // here do not produce.
    struct Thrower {
        operator std::array<std::size_t, 2>() const { throw std::runtime_error("no"); }
    };
    try {
        entry->properties[L"a"].value.emplace<AxFDocValue::ArrayDec2D>(Thrower{});
    } catch (const std::runtime_error&) {
    }
    // Unlike a refused dataset elsewhere in the tree, this failure does not keep the entry's other
    // property from being written.
    EXPECT_FALSE(broken->writeToNode(root, false));
    EXPECT_TRUE(log.has(L"error", L"Unknown Datatype!")) << log.dump();
    EXPECT_TRUE(root->getChild("third")->hasDataset("b"));

    // A read-only file: nothing is written and the entry fails.
    file.reset();
    // The document is built afresh, so all its properties are dirty and the write really has
    // something to refuse.
    auto readOnly = open(true);
    EXPECT_FALSE(metadataDocument()->writeToNode(readOnly->getRootNode(), false));
}

// Builds the reading fixtures through the store.
void writeReadingFixtures(AxFFile& file) {
    AxFBaseNode* meta = file.getRootNode()->createChild("meta", AxFMetaDataNode::getTypeName(), false);
    // The sizes lie around the read limit: 255 values are always read, while 256 and 300 are left
    // out when the limit applies.
    for (std::uint64_t n : {255u, 256u, 300u}) {
        std::vector<float> values(n, 0.5f);
        meta->writeFloatArray("f" + std::to_string(n), values.data(), {n});
    }
    // The columns are given as x, A, b but are listed by name when read, as "A,b,x".
    meta->writeTable("table", {{"x", std::vector<float>{1}}, {"A", std::vector<int>{2}}, {"b", std::vector<double>{3}}});
    AxFBaseNode* data = file.getRootNode()
                            ->createChild("com.orvane.PreviewImages", AxFRegularNode::getTypeName(), false)
                            ->createChild("p", AxFRegularNode::getTypeName(), false)
                            ->createChild("d", AxFDataNode::getTypeName(), false);
    // 300 values are above the limit, yet this data node below the preview images is read in full
    // whichever filter is given.
    std::vector<float> big(300, 1.0f);
    data->writeFloatArray("pixels", big.data(), {300});
}

TEST_F(DocumentIoTest, ReadsUpToTheLimitUnlessReadFully) {
    {
        auto file = open();
        writeReadingFixtures(*file);
    }
    auto file = open(true);
    // A filter lifts the limit only where it accepts a node; without a filter everything is read
    // in full. A refused node is still read, but its large arrays are not.
    AxFDocReadFilter refuse;
    refuse.predicate = [](AxFBaseNode*, const AxFDocReadFilter&) { return false; };
    AxFDocReadFilter accept;
    accept.predicate = [](AxFBaseNode*, const AxFDocReadFilter&) { return true; };
    AxFDocReadFilter otherTypes = accept;
    // The accepting predicate is kept and only the type name differs, so this case shows that both
    // have to agree before the limit is lifted.
    otherTypes.typeNames = {"com.orvane.Other"};
    struct Case {
        const char* label;
        const AxFDocReadFilter* filter;
        bool f256;
        bool f300;
    };
    const Case cases[] = {
        {"no filter", nullptr, true, true},
        {"refusing predicate", &refuse, false, false},
        {"accepting predicate", &accept, true, true},
        {"other type names", &otherTypes, false, false},
    };
    for (const auto& c : cases) {
        AxFDocument doc(file->getRootNode(), c.filter, false);
        const AxFDocBaseNode* meta = doc.root->findChild("meta");
        ASSERT_NE(meta, nullptr);
        EXPECT_EQ(meta->getValue(L"f255").index(), AxFDocValue::ArrayDec1D) << c.label;
        // An array above the limit leaves a Boolean in its place. The property therefore still
        // exists, and a caller has to look at the alternative before taking it for data.
        EXPECT_EQ(meta->getValue(L"f256").index(), c.f256 ? AxFDocValue::ArrayDec1D : AxFDocValue::Boolean) << c.label;
        EXPECT_EQ(meta->getValue(L"f300").index(), c.f300 ? AxFDocValue::ArrayDec1D : AxFDocValue::Boolean) << c.label;
        EXPECT_TRUE(meta->hasValue(L"f300"));
        EXPECT_TRUE(meta->getValue(L"table") == AxFDocValue(L"Table (cols: A,b,x)")) << c.label;
        const AxFDocBaseNode* preview = doc.root->findByPath("com.orvane.PreviewImages/p/d");
        ASSERT_NE(preview, nullptr);
        // std::get throws when another alternative is held, so a Boolean placeholder would fail
        // the test here as well.
        EXPECT_EQ(std::get<std::vector<float>>(preview->getValue(L"pixels")).size(), 300u) << c.label;
    }
    // A filter without a predicate is not taken as "accept all": calling the empty function throws
    // out of the constructor.
    AxFDocReadFilter empty;
    EXPECT_THROW(AxFDocument(file->getRootNode(), &empty, false), boost::bad_function_call);
}

TEST_F(DocumentIoTest, UnreadableDatasetsNameThePropertyOrKeepTheValue) {
    {
        auto file = open();
        AxFBaseNode* n = file->getRootNode()->createChild("n", AxFRegularNode::getTypeName(), false);
        const std::uint8_t two[2] = {1, 1};
        const std::uint64_t extent = 2;
        n->writeBooleanDataset("bools", two, 1, &extent);
    }
    {
        // The raw API is used because these datasets need extents and types that the fixtures'
        // node writers are not asked for. AxFFile has been closed by then.
        H5Id h5(H5Fopen(path().c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
        H5Id group(H5Gopen2(h5, "n", H5P_DEFAULT));
        // Extents whose product overflows, and ones far beyond what the file holds.
        const hsize_t huge[2] = {hsize_t{1} << 40, hsize_t{1} << 40};
        const hsize_t big[2] = {hsize_t{1} << 32, 16};
        const hsize_t chunk[2] = {1, 1};
        for (const auto& [name, dims] : {std::pair{"overflow", huge}, std::pair{"big", big}}) {
            H5Id space(H5Screate_simple(2, dims, nullptr));
            // Chunked storage is allocated as data is written. Nothing is written here, so the
            // file stays small despite the extents.
            H5Id list(H5Pcreate(H5P_DATASET_CREATE));
            H5Pset_chunk(list, 2, chunk);
            H5Id set(H5Dcreate2(group, name, H5T_NATIVE_FLOAT, space, H5P_DEFAULT, list, H5P_DEFAULT));
            ASSERT_GE(set.id, 0) << name;
        }
        // A table whose first member (in name order) has a type tables do not hold.
        H5Id colour(H5Tenum_create(H5T_NATIVE_INT));
        int zero = 0;
        H5Tenum_insert(colour, "zero", &zero);
        // Each row is eight bytes: the enum at offset 0 and the float at offset 4.
        H5Id row(H5Tcreate(H5T_COMPOUND, 8));
        H5Tinsert(row, "a", 0, colour);
        H5Tinsert(row, "b", 4, H5T_NATIVE_FLOAT);
        const hsize_t one = 1;
        H5Id space(H5Screate_simple(1, &one, nullptr));
        H5Id table(H5Dcreate2(group, "cut table", row, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        ASSERT_GE(table.id, 0);
    }
    {
        auto file = open(true);
        AxFDocument doc(file->getRootNode()->getChild("n"), nullptr, false);
        EXPECT_TRUE(doc.root->hasValue(L"overflow"));
        // Sizes that cannot be read do not fail the document. The property keeps its name and gets
        // false as its value.
        EXPECT_TRUE(doc.root->getValue(L"overflow") == AxFDocValue(false));
        EXPECT_TRUE(doc.root->getValue(L"big") == AxFDocValue(false));
        // Reading the columns stops at the enum "a", so the valid float column "b" is not listed
        // either.
        EXPECT_TRUE(doc.root->getValue(L"cut table") == AxFDocValue(L"Table (cols: )"));
        // Boolean datasets of more than one element read as nothing: the value stays.
        AxFDocProperty property;
        property.value = 5;
        // The call answers true although nothing was read: the old value 5 stays and the property
        // ends up dirty, as the last argument asks. Only the null node below makes it answer
        // false.
        EXPECT_TRUE(doc.readProperty(property, file->getRootNode()->getChild("n"), "bools", 1000, true));
        EXPECT_TRUE(property.value == AxFDocValue(5));
        EXPECT_TRUE(property.dirty);
        EXPECT_FALSE(doc.readProperty(property, nullptr, "bools", 1000, false));
    }
    {
        // The scalar enum is added only now because it makes the whole document read throw; with
        // it in place the checks above could not have run.
        H5Id h5(H5Fopen(path().c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
        H5Id group(H5Gopen2(h5, "n", H5P_DEFAULT));
        H5Id type(H5Tenum_create(H5T_NATIVE_INT));
        int value = 0;
        H5Tenum_insert(type, "zero", &value);
        H5Id space(H5Screate(H5S_SCALAR));
        H5Id set(H5Dcreate2(group, "colour", type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value);
    }
    auto file = open(true);
    try {
        AxFDocument doc(file->getRootNode()->getChild("n"), nullptr, false);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // The message names the node and the property, so the offending dataset can be found in a
        // large file.
        EXPECT_STREQ(e.what(), "Error converting property n.colour: Unknown scalar type");
    }
}

TEST_F(DocumentIoTest, LinksToOutsideNodesAreReadOnceEach) {
    {
        auto file = open();
        AxFResourceCollectionNode* resources = file->getResourcesNode(true);
        // Two outside resources whose lookup operators name each other; lookups record links
        // only when they have child groups.
        for (const auto& [name, other] : {std::pair{"A", "B"}, std::pair{"B", "A"}}) {
            // A names B and B names A, so following the links without noting what has been read
            // would never end.
            AxFBaseNode* collection = resources->createChild(name, AxFResourceCollectionNode::getTypeName(), false);
            AxFBaseNode* lookup = collection->createChild("op", AxFResourceLookupOperatorNode::getTypeName(), false);
            ASSERT_NE(lookup, nullptr);
            lookup->writeResourceLocation(other);
            lookup->createChild("g", AxFRegularNode::getTypeName(), false);
        }
        AxFBaseNode* inside = file->getRootNode()->createChild("doc", AxFRegularNode::getTypeName(), false);
        AxFBaseNode* lookup = inside->createChild("op", AxFResourceLookupOperatorNode::getTypeName(), false);
        lookup->writeResourceLocation("A");
        lookup->createChild("g", AxFRegularNode::getTypeName(), false);
        // An extent of 0 goes with a null pointer, since there are no values to read from it.
        inside->createChild("sub", AxFRegularNode::getTypeName(), false)->writeFloatArray("v", nullptr, {0});
        // A representation info names its colour spec in the file's colour specs.
        file->getColorSpecsNode(true)->createChild("spec", AxFColorSpecNode::getTypeName(), false);
        AxFBaseNode* info = inside->createChild("info", AxFRepresentationInfoNode::getTypeName(), false);
        info->writeStringDataset("RColorSpec", std::string("spec"));
        info->createChild("g", AxFRegularNode::getTypeName(), false);
    }
    {
        // A hard link from inside the subtree back to its top.
        H5Id h5(H5Fopen(path().c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
        H5Id top(H5Gopen2(h5, "doc", H5P_DEFAULT));
        // The name "." stands for the group itself, so "up" makes doc its own child. Reading has
        // to recognise the group it started from.
        ASSERT_GE(H5Lcreate_hard(top, ".", top, "up", H5P_DEFAULT, H5P_DEFAULT), 0);
    }
    // Both ways of opening the file must give the same result.
    for (const bool onDemand : {false, true}) {
        AxFFile file(wide(path()), false, true, onDemand);
        ASSERT_TRUE(file.isOpen());
        AxFDocument doc(file.getRootNode()->getChild("doc"), nullptr, true);
        // The three are A, B and the colour spec. A is reached both from the document and from B,
        // but is stored once.
        EXPECT_EQ(doc.externalEntries.size(), 3u) << onDemand;
        const auto* info = static_cast<const AxFDocEntry*>(doc.root->findChild("info"));
        ASSERT_NE(info, nullptr);
        // The count is asserted before at(), which would throw on a missing key and end the test
        // with less to go on.
        ASSERT_EQ(info->links.count("spec"), 1u);
        EXPECT_EQ(info->links.at("spec"), "/com.orvane.ColorSpecs/spec");
        EXPECT_EQ(doc.externalEntries.at("/com.orvane.ColorSpecs/spec")->typeName, AxFColorSpecNode::getTypeName());
        const auto* op = static_cast<const AxFDocEntry*>(doc.root->findChild("op"));
        ASSERT_NE(op, nullptr);
        ASSERT_EQ(op->links.count("A"), 1u);
        const std::string keyA = op->links.at("A");
        ASSERT_EQ(doc.externalEntries.count(keyA), 1u);
        const auto* aOp = static_cast<const AxFDocEntry*>(doc.externalEntries.at(keyA)->findChild("op"));
        ASSERT_NE(aOp, nullptr);
        ASSERT_EQ(aOp->links.count("B"), 1u);
        const auto* bOp = static_cast<const AxFDocEntry*>(doc.externalEntries.at(aOp->links.at("B"))->findChild("op"));
        ASSERT_NE(bOp, nullptr);
        // B's link back leads to the very key the document's own link uses, so the cycle is closed
        // by name and not by a second copy.
        EXPECT_EQ(bOp->links.at("A"), keyA);

        // With false as the last argument, outside nodes are not read and the entries do not
        // record links to them either.
        AxFDocument flat(file.getRootNode()->getChild("doc"), nullptr, false);
        EXPECT_TRUE(flat.externalEntries.empty());
        EXPECT_TRUE(static_cast<const AxFDocEntry*>(flat.root->findChild("op"))->links.empty());
    }
}

// Entries of a document below `entry`, and how many of them are named `name`.
void countEntries(const AxFDocBaseNode* entry, const std::string& name, std::size_t& all, std::size_t& named) {
    // Both totals are added to and never reset, so the caller starts them at zero. The entry
    // passed in is not counted itself, only what lies below it.
    for (std::uint64_t i = 0; i < entry->getChildCount(); ++i) {
        const AxFDocBaseNode* child = entry->getChildAt(static_cast<std::int32_t>(i), true);
        ++all;
        named += child->name == name;
        countEntries(child, name, all, named);
    }
}

TEST_F(DocumentIoTest, AGroupLinkedUnderSeveralParentsIsReadOnce) {
    // If a shared group were read again under each parent, the number of entries would grow with
    // the number of paths and not with the number of groups.
    test::makeAxFFile(path(), [](hid_t root) { test::addSharedChain(root, 25, "com.orvane.Regular"); });
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "on demand" : "loaded");
        AxFFile file(wide(path()), false, true, onDemand);
        ASSERT_TRUE(file.isOpen());
        // Each pass writes its own copy, so the second cannot profit from groups left by the
        // first.
        const auto copy = folder.path() / (onDemand ? "copy1.axf" : "copy0.axf");
        std::size_t all = 0, ops = 0;
        test::runBounded([&] {
            AxFDocument doc(file.getRootNode(), nullptr, true);
            countEntries(doc.root, "op", all, ops);
            // The output file is local to the lambda and is closed when it returns, before the
            // copy is opened for reading.
            AxFFile out(wide(copy), false, false, false);
            ASSERT_TRUE(doc.writeToNode(out.getRootNode(), true));
        });
        EXPECT_EQ(ops, 1u);
        // 2 * 25 + 1 gives 51 entries, one of which is the single "op".
        EXPECT_EQ(all, 2u * 25 + 1) << "every group once, at its first place";
        AxFFile written(wide(copy), false, true, false);
        std::size_t nodes = 0;
        // The walk starts after the root, so the root is not counted and the total compares
        // directly with the 51 entries of the document.
        for (AxFBaseNode* n = nextNodeInTree(written.getRootNode(), false); n != nullptr; n = nextNodeInTree(n, false))
            ++nodes;
        EXPECT_EQ(nodes, 2u * 25 + 1) << "the copy is a tree";
    }
}

}  // namespace document_io_test
}  // namespace axf
