/*
 * Checks how text and flags are stored as HDF5 attributes, from the choice of encoding up to the
 * node methods that use it. The first test works on the encoding alone; the others share a fixture
 * that gives each test its own file path. Where the stored form matters, a file is written through
 * one interface and inspected through the other: node methods against raw HDF5 calls. Inner scopes
 * close a file before it is opened again, so what is checked comes from the stored file.
 */
#include "axf/attributes.h"

#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"

namespace axf {
namespace {

using test::H5Id;
using test::wide;

// Text made of ASCII and U+00A0 to U+00FF is kept as one byte per character; a character outside
// that switches the whole text to UTF-8. U+0080 needs UTF-8 because the single byte 0x80 reads
// back as the euro sign. In the fifth row U+0100 forces UTF-8, so toNarrow still yields the byte
// E9 for the first character while toAscii gives "?" for both.
TEST(EncodedStringTest, StorageFormOfWideText) {
    struct Case {
        std::wstring text;
        std::string bytes;
        bool utf8;
        std::string narrow;
        std::string ascii;
    };
    const Case cases[] = {
        {L"Caf\u00E9", "Caf\xE9", false, "Caf\xE9", "Caf\xE9"},
        {L"\u00A0\u00FF", "\xA0\xFF", false, "\xA0\xFF", "\xA0\xFF"},
        {L"5 \u20AC", "5 \xE2\x82\xAC", true, "5 ?", "5 ?"},
        {L"\u0080", "\xC2\x80", true, "?", "?"},
        {L"\u00E9\u0100", "\xC3\xA9\xC4\x80", true, "\xE9?", "??"},
        {std::wstring{L'a', wchar_t(0xDC00)}, "a\xEF\xBF\xBD", true, "a?", "a?"},
        {L"\U0001F600", "\xF0\x9F\x98\x80", true, "??", "?"},  // one "?" per UTF-16 unit in Latin-1
    };
    for (const auto& c : cases) {
        const auto encoded = EncodedString::fromWide(c.text);
        EXPECT_EQ(encoded.text, c.bytes);
        EXPECT_EQ(encoded.utf8, c.utf8);
        EXPECT_EQ(encoded.toNarrow(), c.narrow);
        EXPECT_EQ(encoded.toAscii(), c.ascii);
        // The lone surrogate was stored as U+FFFD (EF BF BD), so that row cannot return its
        // original text.
        if (c.text.find(wchar_t(0xDC00)) == std::wstring::npos) {
            EXPECT_EQ(encoded.toWide(), c.text);
        }
    }
    EXPECT_EQ(EncodedString::fromNarrow("\x80").toWide(), L"\u20AC");

    // A list has one flag for all its texts: U+00E9 is the byte E9 on its own, but C3 A9 once the
    // euro sign beside it requires UTF-8.
    const auto single = EncodedStringList::fromWide({L"a", L"\u00E9"});
    EXPECT_FALSE(single.utf8);
    EXPECT_EQ(single.texts, (std::vector<std::string>{"a", "\xE9"}));
    const auto mixed = EncodedStringList::fromWide({L"\u00E9", L"\u20AC"});
    EXPECT_TRUE(mixed.utf8);
    EXPECT_EQ(mixed.texts, (std::vector<std::string>{"\xC3\xA9", "\xE2\x82\xAC"}));
    EXPECT_EQ(mixed.toWide(), (std::vector<std::wstring>{L"\u00E9", L"\u20AC"}));
}

// The folder must stay declared before the path, whose initializer uses it.
class AttributesTest : public ::testing::Test {
protected:
    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "attributes.axf";
};

TEST_F(AttributesTest, CommentsAndIdsKeepTheirCharacterSet) {
    {
        AxFFile file(wide(path), false, false, false);
        auto* node = file.getRootNode()->createChild("n", AxFRegularNode::getTypeName(), false);
        node->setComment(L"Caf\u00E9");
        node->setId(L"5 \u20AC");
        EXPECT_EQ(node->getComment(), L"Caf\u00E9");
        EXPECT_EQ(node->getId(), L"5 \u20AC");
        node->setComment(L"again");  // replaces
        EXPECT_EQ(node->getComment(), L"again");
        node->setComment(L"Caf\u00E9");
        // Unlike setComment, which replaces, the plain writer refuses a name that already exists.
        EXPECT_FALSE(writeStringAttribute(node->getGroup(), "axf.comment", EncodedString::fromNarrow("x")));
    }
    H5Id file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    H5Id group(H5Gopen2(file, "n", H5P_DEFAULT));
    // The one-byte form is labelled ASCII even though it holds E9; only the UTF-8 form carries the
    // UTF-8 label.
    for (const auto& [name, cset] : {std::pair{"axf.comment", H5T_CSET_ASCII}, std::pair{"axf.id", H5T_CSET_UTF8}}) {
        H5Id attribute(H5Aopen(group, name, H5P_DEFAULT));
        H5Id type(H5Aget_type(attribute));
        EXPECT_EQ(H5Tget_cset(type), cset) << name;
        EXPECT_GT(H5Tis_variable_str(type), 0);
    }
}

TEST_F(AttributesTest, AttributesWrittenByOtherPrograms) {
    test::makeAxFFile(path, [](hid_t root) {
        H5Id group(test::makeGroup(root, "n", AxFRegularNode::getTypeName()));
        test::writeTextAttribute(group, "axf.comment", "\x80");  // Windows-1252 euro sign
        // A fixed-length attribute, and a null variable-length one.
        H5Id fixed(H5Tcopy(H5T_C_S1));
        H5Tset_size(fixed, 8);
        H5Id space(H5Screate(H5S_SCALAR));
        H5Id id(H5Acreate2(group, "axf.id", fixed, space, H5P_DEFAULT, H5P_DEFAULT));
        // HDF5 reads the full 8 bytes of the type from this pointer, so the literal spells out
        // five nulls after "abc".
        H5Awrite(id, fixed, "abc\0\0\0\0\0");
        H5Id variable(H5Tcopy(H5T_C_S1));
        H5Tset_size(variable, H5T_VARIABLE);
        H5Id null(H5Acreate2(group, "null", variable, space, H5P_DEFAULT, H5P_DEFAULT));
        const char* nothing = nullptr;
        H5Awrite(null, variable, &nothing);
    });
    AxFFile file(wide(path), false, true, false);
    auto* node = file.getRootNode()->getChild("n");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getComment(), L"\u20AC");
    EXPECT_EQ(node->getId(), L"abc");
    // Both fields start with values the read must overwrite: a null string counts as present and
    // gives empty text with the flag cleared.
    EncodedString value{"stale", true};
    EXPECT_TRUE(readStringAttribute(node->getGroup(), "null", value));
    EXPECT_EQ(value.text, "");
    EXPECT_FALSE(value.utf8);
    EXPECT_FALSE(readStringAttribute(node->getGroup(), "absent", value));
}

TEST_F(AttributesTest, DatasetFlags) {
    AxFFile file(wide(path), false, false, false);
    auto* node = file.getRootNode()->createChild("n", AxFRegularNode::getTypeName(), false);
    const float value = 1.0f;
    node->writeDataset("d", &value, H5T_NATIVE_FLOAT, 4, 0, nullptr, nullptr);
    // Zero is the answer for a dataset without flags and also for a missing one, so it does not
    // tell them apart.
    EXPECT_EQ(node->getDatasetFlags("d"), 0);
    EXPECT_TRUE(node->setDatasetFlags("d", 5));
    EXPECT_EQ(node->getDatasetFlags("d"), 5);
    EXPECT_TRUE(node->setDatasetFlags("d", -2));
    EXPECT_EQ(node->getDatasetFlags("d"), -2);
    EXPECT_FALSE(node->setDatasetFlags("missing", 1));
    EXPECT_EQ(node->getDatasetFlags("missing"), 0);
}

TEST_F(AttributesTest, ReadOnlyWritersOnlyWarn) {
    {
        AxFFile file(wide(path), false, false, false);
        file.getRootNode()->createChild("n", AxFRegularNode::getTypeName(), false)->setComment(L"kept");
    }
    AxFFile file(wide(path), false, true, false);
    auto* node = file.getRootNode()->getChild("n");
    // The capture begins after the file is open, so the count concerns the refused write.
    test::LogCapture log;
    node->setComment(L"changed");
    EXPECT_EQ(node->getComment(), L"kept");
    EXPECT_EQ(log.count(L"File is read-only. No data written or removed."), 1);
}

}  // namespace
}  // namespace axf
