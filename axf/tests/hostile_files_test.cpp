// Files that another program, or damage, could produce: the store must read them without
// looping, following links out of the file or allocating what the file cannot hold.
#include <gtest/gtest.h>

#include <tuple>

#include "axf/attributes.h"
#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"
#include "processing/utils/texture.h"

namespace axf {
namespace {

using test::H5Id;
using test::wide;

// Written for ordinary groups, and also the type name expected for a node whose own type attribute
// cannot be used.
const std::string kRegular = "com.orvane.Regular";

// Counts the nodes below the root; the root itself is only the starting point. The limit of 1000
// turns a walk that goes in circles into a wrong count instead of a test that hangs.
std::size_t countNodes(AxFFile& file) {
    std::size_t n = 0;
    for (AxFBaseNode* node = nextNodeInTree(file.getRootNode(), false); node != nullptr && n < 1000;
         node = nextNodeInTree(node, false))
        ++n;
    return n;
}

class HostileFilesTest : public ::testing::Test {
protected:
    // Has to stay above path, whose initialiser reads it: members are initialised in the order of
    // their declaration.
    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "hostile.axf";
};

// A type attribute holding several texts or a null text must count as absent, so both nodes come
// out as regular ones, and a null comment reads as empty.
TEST_F(HostileFilesTest, TypeAttributesThatAreNoSingleText) {
    test::makeAxFFile(path, [](hid_t root) {
        // The empty type name leaves axf.type unwritten, so the test can create that attribute
        // itself in an unusual form.
        H5Id three(test::makeGroup(root, "three", ""));
        H5Id type(H5Tcopy(H5T_C_S1));
        H5Tset_size(type, H5T_VARIABLE);
        const hsize_t n = 3;
        H5Id space(H5Screate_simple(1, &n, nullptr));
        H5Id attribute(H5Acreate2(three, "axf.type", type, space, H5P_DEFAULT, H5P_DEFAULT));
        // The first text is a real type name. A reader that took only the first element would make
        // this a material node instead of a regular one.
        const char* texts[3] = {"com.orvane.Material", "b", "c"};
        H5Awrite(attribute, type, texts);

        H5Id null(test::makeGroup(root, "null", ""));
        H5Id scalar(H5Screate(H5S_SCALAR));
        H5Id nullType(H5Acreate2(null, "axf.type", type, scalar, H5P_DEFAULT, H5P_DEFAULT));
        // HDF5 passes variable-length texts as char pointers, so a null pointer can be stored, and
        // reading returns null where a text is expected.
        const char* nothing = nullptr;
        H5Awrite(nullType, type, &nothing);
        H5Id comment(H5Acreate2(null, "axf.comment", type, scalar, H5P_DEFAULT, H5P_DEFAULT));
        H5Awrite(comment, type, &nothing);
    });
    // Nodes are built by a different route in each mode, so both have to give the same answers.
    for (const bool onDemand : {false, true}) {
        AxFFile file(wide(path), false, true, onDemand);
        ASSERT_TRUE(file.isOpen());
        EXPECT_EQ(file.getNodeByPath("three")->typeName(), kRegular);
        EXPECT_EQ(file.getNodeByPath("null")->typeName(), kRegular);
        EXPECT_EQ(file.getNodeByPath("null")->getComment(), L"");
        EncodedString value;
        // Asks the attribute reader directly: it must report failure for three texts rather than
        // hand out the first.
        EXPECT_FALSE(readStringAttribute(file.getNodeByPath("three")->getGroup(), "axf.type", value));
    }
}

TEST_F(HostileFilesTest, VersionAttributesOfSeveralValuesAreNoVersion) {
    {
        // The handles live in this inner block so that the file is closed before AxFFile opens it.
        H5Id file(test::createPlainFile(path));
        const hsize_t n = 3;
        H5Id space(H5Screate_simple(1, &n, nullptr));
        for (const char* name : {"axf.version.major", "axf.version.minor", "axf.version.revision"}) {
            H5Id attribute(H5Acreate2(file, name, H5T_NATIVE_INT32, space, H5P_DEFAULT, H5P_DEFAULT));
            // Each attribute holds all three numbers, so taking the first element of each would
            // give version 1.1.1. H5Aread delivers the whole attribute, here 12 bytes, so a reader
            // with room for one int32 has to check the extent first.
            const std::int32_t values[3] = {1, 9, 0};
            H5Awrite(attribute, H5T_NATIVE_INT32, values);
        }
    }
    // Created before the file object because the error is logged while that is constructed.
    test::LogCapture log;
    AxFFile file(wide(path), false, true, false);
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(log.has(L"error", L"AxF file \"" + wide(path) + L"\": Unversioned AxF files are not supported anymore!"));
}

// HDF5 allows links that turn a group tree into a graph with cycles. The store must recognise a
// group it is already inside, whichever kind of link leads there.
TEST_F(HostileFilesTest, LinksBackToTheNodeOrAnAncestorAreNotFollowed) {
    test::makeAxFFile(path, [](hid_t root) {
        H5Id a(test::makeGroup(root, "a", kRegular));
        H5Id b(test::makeGroup(a, "b", kRegular));
        // The name "." stands for the group itself, so this adds a second hard link to a, placed
        // below its own child b. The next calls do the same for b and for the root.
        H5Lcreate_hard(a, ".", b, "up", H5P_DEFAULT, H5P_DEFAULT);
        H5Lcreate_hard(b, ".", b, "self", H5P_DEFAULT, H5P_DEFAULT);
        // A soft link stores a path, yet it opens the same group as the hard link "up". Looking at
        // the kind of link is therefore not enough to detect the loop.
        H5Lcreate_soft("/a", b, "softUp", H5P_DEFAULT, H5P_DEFAULT);
        H5Lcreate_hard(root, ".", b, "root", H5P_DEFAULT, H5P_DEFAULT);
    });
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "on demand" : "loaded");
        test::LogCapture log;
        AxFFile file(wide(path), false, false, onDemand);
        ASSERT_TRUE(file.isOpen());
        auto* b = file.getNodeByPath("a/b");
        ASSERT_NE(b, nullptr);
        for (const char* name : {"up", "self", "softUp", "root"}) EXPECT_EQ(b->getChild(name), nullptr) << name;
        // Only a and b are left. Following any of the four links would add nodes.
        EXPECT_EQ(countNodes(file), 2u);
        // Only a lower bound, so the number of warnings may differ between the two modes.
        EXPECT_GE(log.count(L"Multiple-linked node found. Parent pointer will be invalid.\n"), 1);
    }
}

TEST_F(HostileFilesTest, DanglingSoftLinksAreAbsent) {
    test::makeAxFFile(path, [](hid_t root) {
        H5Id g(test::makeGroup(root, "g", kRegular));
        // HDF5 does not check the target of a soft link, so "gone" exists as a name in the group
        // although nothing can be opened through it. Group g thus has two links but one child, and
        // count, name list and access by index must agree on that.
        H5Lcreate_soft("/nowhere", g, "gone", H5P_DEFAULT, H5P_DEFAULT);
        H5Id child(test::makeGroup(g, "child", kRegular));
    });
    for (const bool onDemand : {false, true}) {
        AxFFile file(wide(path), false, true, onDemand);
        auto* g = file.getNodeByPath("g");
        ASSERT_NE(g, nullptr);
        EXPECT_FALSE(g->hasChildGroup("gone"));
        EXPECT_FALSE(g->hasDataset("gone"));
        EXPECT_EQ(g->getChild("gone"), nullptr);
        EXPECT_EQ(g->getChildCount(), 1u);
        EXPECT_EQ(g->getChildNames("", false), std::vector<std::string>{"child"});
        EXPECT_EQ(g->getChildNameByIndex(0, false), "child");
        EXPECT_EQ(g->getDatasetCount(), 0u);
    }
}

// The other file holds a group and a dataset, so both kinds of access are tried through an
// external link.
TEST_F(HostileFilesTest, ExternalLinksAreNeverFollowed) {
    const auto other = folder / "other.h5";
    {
        H5Id file(test::createPlainFile(other));
        H5Id g(test::makeGroup(file, "g", ""));  // untyped: a writable load would type it
        const float f = 1;
        H5Id space(H5Screate(H5S_SCALAR));
        H5Id d(H5Dcreate2(file, "d", H5T_NATIVE_FLOAT, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        H5Dwrite(d, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, &f);
    }
    // Taken after the block above has closed the other file, so that its content is completely on
    // disk.
    const std::string before = test::readFileBytes(other);
    test::makeAxFFile(path, [&](hid_t root) {
        H5Lcreate_external(other.c_str(), "/g", root, "ext", H5P_DEFAULT, H5P_DEFAULT);
        H5Lcreate_external(other.c_str(), "/d", root, "extData", H5P_DEFAULT, H5P_DEFAULT);
    });
    for (const bool onDemand : {false, true}) {
        // Opened for writing on purpose: if the link were followed, loading would add a type to
        // the untyped group, and the byte comparison at the end would show it.
        AxFFile file(wide(path), false, false, onDemand);
        ASSERT_TRUE(file.isOpen());
        auto* root = file.getRootNode();
        EXPECT_EQ(root->getChild("ext"), nullptr);
        EXPECT_FALSE(root->hasChildGroup("ext"));
        EXPECT_FALSE(root->hasDataset("extData"));
        EXPECT_EQ(root->getChildCount(), 0u);
        float f = 0;
        // Reads without asking hasDataset first, so the read itself must refuse the link too.
        EXPECT_FALSE(root->readDataset("extData", &f, 1, H5T_NATIVE_FLOAT));
    }
    EXPECT_EQ(test::readFileBytes(other), before) << "the other file is unchanged";
}

TEST_F(HostileFilesTest, CountsBeyondWhatTheFileCanHold) {
    test::makeAxFFile(path, [](hid_t root) {
        H5Id g(test::makeGroup(root, "g", kRegular));
        H5Id type(H5Tcopy(H5T_C_S1));
        H5Tset_size(type, H5T_VARIABLE);
        // A chunked dataset takes storage only for chunks that were written, so an extent of 2^40
        // can be declared in a tiny file.
        const hsize_t huge = hsize_t{1} << 40, chunk = 1024;
        H5Id space(H5Screate_simple(1, &huge, nullptr));
        H5Id list(H5Pcreate(H5P_DATASET_CREATE));
        H5Pset_chunk(list, 1, &chunk);
        H5Id strings(H5Dcreate2(g, "strings", type, space, H5P_DEFAULT, list, H5P_DEFAULT));
        // A fixed-length text of 1 GiB that was never written.
        H5Id big(H5Tcopy(H5T_C_S1));
        H5Tset_size(big, std::size_t{1} << 30);
        H5Id scalar(H5Screate(H5S_SCALAR));
        H5Id late(H5Pcreate(H5P_DATASET_CREATE));
        // With late allocation the declared 1 GiB takes no space in the file, because nothing is
        // written to it.
        H5Pset_alloc_time(late, H5D_ALLOC_TIME_LATE);
        H5Id text(H5Dcreate2(g, "text", big, scalar, H5P_DEFAULT, late, H5P_DEFAULT));
        H5Id attribute(H5Acreate2(g, "axf.comment", big, scalar, H5P_DEFAULT, H5P_DEFAULT));
        // Numbers of a declared extent of 2^40 with a few bytes written: 4 TiB if believed.
        H5Id data(test::makeGroup(root, "data", AxFDataNode::getTypeName()));
        // The casts store plain ids. Without them the tuples would deduce H5Id and no longer share
        // one type, as the loop's list requires.
        for (const auto& [parent, name, type] : {std::tuple{hid_t(g), "floats", H5T_NATIVE_FLOAT},
                                                 std::tuple{hid_t(g), "ints", H5T_NATIVE_INT32},
                                                 std::tuple{hid_t(data), "Data", H5T_NATIVE_FLOAT}}) {
            H5Id set(H5Dcreate2(parent, name, type, space, H5P_DEFAULT, list, H5P_DEFAULT));
            const hsize_t start = 0, count = 4;
            H5Id memory(H5Screate_simple(1, &count, nullptr));
            H5Id region(H5Dget_space(set));
            // Selects the first four elements only, so one chunk of 1024 values, or 4 KiB, is
            // stored. The datasets are therefore not empty, and a reader must compare the stored
            // size with the declared one, not just look for any storage.
            H5Sselect_hyperslab(region, H5S_SELECT_SET, &start, nullptr, &count, nullptr);
            const std::int32_t values[4] = {1, 2, 3, 4};
            H5Dwrite(set, H5T_NATIVE_INT32, memory, region, H5P_DEFAULT, values);
        }
    });
    AxFFile file(wide(path), false, true, true);
    auto* g = file.getNodeByPath("g");
    ASSERT_NE(g, nullptr);
    // The declared size is still reported as it stands; the refusal comes when the values are
    // read.
    EXPECT_EQ(g->getDatasetSize("strings"), hsize_t{1} << 40);
    EncodedStringList list;
    EXPECT_FALSE(g->readStringArray("strings", list));
    EncodedString value;
    EXPECT_FALSE(g->readStringValue("text", value));
    EXPECT_EQ(g->getComment(), L"");
    // The 7 shows whether a refused read cleared or resized the vector of the caller.
    std::vector<float> floats{7.0f};
    EXPECT_FALSE(g->readFloatVector("floats", floats));
    EXPECT_EQ(floats, std::vector<float>{7.0f}) << "nothing allocated, nothing changed";
    std::vector<std::int32_t> ints;
    EXPECT_FALSE(g->readIntVector("ints", ints));
    auto* data = dynamic_cast<AxFDataNode*>(file.getNodeByPath("data"));
    ASSERT_NE(data, nullptr);
    // The data node reads through its own methods, so the same refusal is checked there for values
    // and for images.
    EXPECT_FALSE(data->getValues(floats));
    FloatImage image;
    EXPECT_FALSE(data->readImage(image, 0, false));
}

}  // namespace
}  // namespace axf
