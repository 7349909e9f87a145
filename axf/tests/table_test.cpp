/*
 * Writes tables, which map column names to typed vectors, and checks both what reads back and what
 * lies on disk. The first fixture keeps a writable file open and looks at the written dataset
 * through the HDF5 C API, so a mistake shared by writer and reader still shows. The second goes
 * the other way: HDF5 calls lay down a compound dataset, then the file is opened read-only and the
 * library has to accept or refuse it. Refusal shows as a false return, in several places together
 * with an emptied output table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"

namespace axf {
namespace {

using test::H5Id;
using test::LogCapture;
using test::wide;

// The members depend on their order: path is built from folder, and destruction runs backwards, so
// the file closes before the folder goes. The node pointer is borrowed from the file and is stale
// once the file is reset.
class TableTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = std::make_unique<AxFFile>(wide(path), false, false, false);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null node.
        ASSERT_TRUE(file->isOpen());
        node = file->getRootNode()->createChild("t", AxFRegularNode::getTypeName(), false);
    }
    // The dataset through the C API: layout, chunk, filters and member layout.
    struct Stored {
        H5D_layout_t layout = H5D_LAYOUT_ERROR;
        std::vector<hsize_t> chunk;
        std::vector<H5Z_filter_t> filters;
        std::size_t size = 0;
        std::vector<std::pair<std::string, std::size_t>> members;  // name, offset
        bool hasDataTypeMarker = true;
    };
    // Opens the dataset through the node's own group, so the file can stay open while its stored
    // form is examined.
    Stored stored(const char* name) {
        Stored out;
        H5Id set(H5Dopen2(node->getGroup(), name, H5P_DEFAULT));
        H5Id list(H5Dget_create_plist(set));
        H5Id type(H5Dget_type(set));
        out.layout = H5Pget_layout(list);
        // H5Pget_chunk is valid for chunked layouts only. One dimension is enough because a table
        // is a one-dimensional array of records.
        if (out.layout == H5D_CHUNKED) {
            out.chunk.resize(1);
            H5Pget_chunk(list, 1, out.chunk.data());
        }
        // Filter ids are collected in pipeline order, so comparing the vector also checks that
        // shuffling comes before deflating. The zero count and null buffers say that parameters
        // and name are not wanted.
        for (int i = 0; i < H5Pget_nfilters(list); ++i) {
            unsigned flags = 0, config = 0;
            std::size_t count = 0;
            out.filters.push_back(H5Pget_filter2(list, i, &flags, &count, nullptr, 0, nullptr, &config));
        }
        out.size = H5Tget_size(type);
        for (int i = 0; i < H5Tget_nmembers(type); ++i) {
            // HDF5 allocates the name. It is freed with H5free_memory after emplace_back has
            // copied it into a std::string.
            char* member = H5Tget_member_name(type, i);
            out.members.emplace_back(member, H5Tget_member_offset(type, i));
            H5free_memory(member);
        }
        // H5Aexists returns a negative value on error, so only a positive result counts as
        // present.
        out.hasDataTypeMarker = H5Aexists(set, "axf.datatype") > 0;
        return out;
    }

    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "tables.axf";
    std::unique_ptr<AxFFile> file;
    AxFBaseNode* node = nullptr;
};

TEST_F(TableTest, MembersInNameOrderWithoutGaps) {
    const AxFTable table = {{"b", std::vector<float>{1.5f, -2}}, {"a", std::vector<std::string>{"xy", "z"}}};
    ASSERT_TRUE(node->writeTable("T", table));
    const Stored s = stored("T");
    // The longest string in "a" is "xy", two characters plus a terminator, and a float takes 4
    // bytes: 3 + 4 = 7. So "b" starts at the unaligned offset 3, although it was listed first.
    EXPECT_EQ(s.size, 7u);
    EXPECT_EQ(s.members, (std::vector<std::pair<std::string, std::size_t>>{{"a", 0}, {"b", 3}}));
    EXPECT_EQ(s.layout, H5D_COMPACT);
    EXPECT_FALSE(s.hasDataTypeMarker);

    AxFTable read;
    ASSERT_TRUE(node->readTable("T", read, {}));
    EXPECT_EQ(read, table);
    ASSERT_TRUE(node->readTable("T", read, {"b"}));
    // The table still held both columns from the previous read, so this also shows that a read
    // replaces the content instead of adding to it.
    EXPECT_EQ(read, (AxFTable{{"b", std::vector<float>{1.5f, -2}}}));
    EXPECT_FALSE(node->readTable("T", read, {"c"}));
    // Asking for an unknown column fails the whole read and clears what the previous read left in
    // the table.
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(node->readTable("missing", read, {}));
}

TEST_F(TableTest, EveryColumnKind) {
    // long and unsigned long are 32 bits in the file and read back as int and unsigned int.
    const AxFTable table = {
        {"c00", std::vector<float>{0.25f}},
        {"c01", std::vector<double>{-1e300}},
        {"c02", std::vector<signed char>{-128}},
        {"c03", std::vector<short>{-32768}},
        {"c04", std::vector<int>{-7}},
        {"c05", std::vector<AxFLong32>{AxFLong32{-2147483647 - 1}}},
        {"c06", std::vector<long long>{-(1LL << 62)}},
        {"c07", std::vector<unsigned char>{255}},
        {"c08", std::vector<unsigned short>{65535}},
        {"c09", std::vector<unsigned int>{4000000000u}},
        {"c10", std::vector<AxFULong32>{AxFULong32{4294967295u}}},
        {"c11", std::vector<unsigned long long>{~0ULL}},
        {"c12", std::vector<std::string>{""}},
    };
    // The keys are zero-padded so that name order equals listing order. Member 5 is therefore c05
    // and member 10 is c10 in the type checks further down; a key such as "c5" would break that.
    ASSERT_TRUE(node->writeTable("K", table));
    // Packed without padding the record is 51 bytes. The last 1 is the empty string, which still
    // takes a byte for its terminator.
    EXPECT_EQ(stored("K").size, 4u + 8 + 1 + 2 + 4 + 4 + 8 + 1 + 2 + 4 + 4 + 8 + 1);
    AxFTable read;
    ASSERT_TRUE(node->readTable("K", read, {}));
    // The two 32-bit long wrappers are the only columns whose type changes on the way back, so
    // only they are replaced in the expectation.
    AxFTable expected = table;
    expected["c05"] = std::vector<int>{-2147483647 - 1};
    expected["c10"] = std::vector<unsigned int>{4294967295u};
    EXPECT_EQ(read, expected);
    // Names the column whose variant alternative differs, which matters for types that hold equal
    // numbers, such as int and a long wrapper.
    for (const auto& [name, column] : read) EXPECT_EQ(column.index(), expected[name].index()) << name;

    H5Id set(H5Dopen2(node->getGroup(), "K", H5P_DEFAULT));
    H5Id type(H5Dget_type(set));
    H5Id longMember(H5Tget_member_type(type, 5));
    // H5Tequal gives a positive value for equal, zero for different and a negative one for an
    // error, hence the comparison with zero.
    EXPECT_GT(H5Tequal(longMember, H5T_STD_I32LE), 0);
    H5Id ulongMember(H5Tget_member_type(type, 10));
    EXPECT_GT(H5Tequal(ulongMember, H5T_STD_U32LE), 0);
}

TEST_F(TableTest, RefusedTablesLeaveNoDataset) {
    // In order: columns of unequal length, no columns, and a column without rows.
    const std::vector<AxFTable> refused = {
        {{"a", std::vector<int>{1, 2}}, {"b", std::vector<int>{1, 2, 3}}},
        {},
        {{"a", std::vector<int>{}}},
    };
    for (const auto& table : refused) {
        // A valid "T" is written before each refused one. The check that no dataset remains thus
        // proves that a refused write also removes the old table, not merely that nothing new
        // appears.
        ASSERT_TRUE(node->writeTable("T", {{"x", std::vector<int>{1}}}));
        EXPECT_FALSE(node->writeTable("T", table));
        EXPECT_FALSE(node->hasDataset("T"));
    }
}

TEST_F(TableTest, LargeTablesAreOneCompressedChunk) {
    // 3840 rows of 8 bytes: 30720 bytes, the first size that leaves the object header.
    struct Case {
        std::size_t rows;
        int level;
        H5D_layout_t layout;
    };
    // 3839 rows make 30712 bytes and stay compact; 3840 rows make 30720 and do not. At level 0
    // there is no filter to apply, so the large table is contiguous, since HDF5 filters need
    // chunks.
    const Case cases[] = {{3839, 1, H5D_COMPACT}, {3840, 1, H5D_CHUNKED}, {3840, 0, H5D_CONTIGUOUS}};
    for (const auto& c : cases) {
        // The level belongs to the file and has to be set before the write it should affect.
        ASSERT_TRUE(file->setCompressionLevel(c.level));
        std::vector<double> values(c.rows);
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) / 3;
        const AxFTable table = {{"v", values}};
        // The same name is written in each round with another size or layout, so the earlier
        // dataset has to be replaced, not written into.
        ASSERT_TRUE(node->writeTable("L", table));
        const Stored s = stored("L");
        EXPECT_EQ(s.layout, c.layout) << c.rows << " rows, level " << c.level;
        if (c.layout == H5D_CHUNKED) {
            // The chunk is as long as the table, 3840 rows, so the data forms exactly one chunk.
            EXPECT_EQ(s.chunk, std::vector<hsize_t>{c.rows});
            EXPECT_EQ(s.filters, (std::vector<H5Z_filter_t>{H5Z_FILTER_SHUFFLE, H5Z_FILTER_DEFLATE}));
        }
        AxFTable read;
        ASSERT_TRUE(node->readTable("L", read, {}));
        EXPECT_EQ(read, table);
    }
}

TEST_F(TableTest, ReadOnlyFilesTakeNoTable) {
    ASSERT_TRUE(node->writeTable("T", {{"x", std::vector<int>{1}}}));
    // The writer must be closed first. Without this reset, make_unique would open the path a
    // second time before the assignment destroyed the old file.
    file.reset();
    file = std::make_unique<AxFFile>(wide(path), false, true, false);
    // The old node pointer died with the old file, so the node is looked up again.
    node = file->getNodeByPath("t");
    LogCapture log;
    EXPECT_FALSE(node->writeTable("T", {{"x", std::vector<int>{2}}}));
    EXPECT_TRUE(log.has(L"warning", L"File is read-only. No data written or removed."));
    AxFTable read;
    ASSERT_TRUE(node->readTable("T", read, {}));
    // The value is still 1: the refused write neither changed nor removed the existing table,
    // unlike a refused table in a writable file.
    EXPECT_EQ(read, (AxFTable{{"x", std::vector<int>{1}}}));
}

// Compound datasets as other programs write them.
class ForeignTableTest : public ::testing::Test {
protected:
    // One dataset "T" of `type` with `rank` axes of `rows` each, filled from `bytes`.
    void writeForeign(hid_t type, int rank, hsize_t rows, const void* bytes) {
        test::makeAxFFile(path, [&](hid_t root) {
            H5Id group(test::makeGroup(root, "t", AxFRegularNode::getTypeName()));
            // Both entries hold the same length and rank decides how many are used, so bytes must
            // supply rows records for rank 1 and rows * rows for rank 2.
            const hsize_t dims[2] = {rows, rows};
            H5Id space(H5Screate_simple(rank, dims, nullptr));
            H5Id set(H5Dcreate2(group, "T", type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
            // The same type describes file and memory, so HDF5 converts nothing and the records
            // land exactly as given.
            H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes);
        });
    }
    // Opens the file afresh and read-only. False can mean a missing node as well as a refused
    // table, so a test that expects false does not show which of the two happened.
    bool read(AxFTable& table) {
        AxFFile file(wide(path), false, true, false);
        AxFBaseNode* node = file.getNodeByPath("t");
        return node != nullptr && node->readTable("T", table, {});
    }

    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "foreign.axf";
};

TEST_F(ForeignTableTest, StringMembers) {
    struct Case {
        H5T_str_t pad;
        H5T_cset_t cset;
        bool accepted;
    };
    // A string exactly as wide as its text, followed by another member.
    const Case cases[] = {{H5T_STR_NULLTERM, H5T_CSET_ASCII, true},
                          {H5T_STR_NULLPAD, H5T_CSET_ASCII, false},
                          {H5T_STR_NULLTERM, H5T_CSET_UTF8, false}};
    for (const auto& c : cases) {
        H5Id text(H5Tcopy(H5T_C_S1));
        // Two bytes leave no room for a terminator after "ab", even where the type claims to be
        // null-terminated.
        H5Tset_size(text, 2);
        H5Tset_strpad(text, c.pad);
        H5Tset_cset(text, c.cset);
        H5Id compound(H5Tcreate(H5T_COMPOUND, 3));
        H5Tinsert(compound, "s", 0, text);
        H5Tinsert(compound, "u", 2, H5T_NATIVE_UCHAR);
        // Two records of 3 bytes: 'a','b' with 'c', then 'x',0 with 'd'. A reader that looked for
        // a terminator in the first record would run on into 'c' instead of stopping at the
        // member's width.
        const unsigned char bytes[] = {'a', 'b', 'c', 'x', 0, 'd'};
        writeForeign(compound, 1, 2, bytes);
        AxFTable table;
        EXPECT_EQ(read(table), c.accepted) << c.pad << " " << c.cset;
        if (c.accepted) {
            EXPECT_EQ(table, (AxFTable{{"s", std::vector<std::string>{"ab", "x"}},
                                       {"u", std::vector<unsigned char>{'c', 'd'}}}));
        }
    }
}

TEST_F(ForeignTableTest, UnsupportedMembersAndShapes) {
    // A variable-length string member (HDF5 allocates it), a big-endian number, rank 2.
    H5Id variable(H5Tcopy(H5T_C_S1));
    H5Tset_size(variable, H5T_VARIABLE);
    // In memory a variable-length string is a char pointer, so the record is one pointer wide and
    // the texts array can serve directly as two records.
    H5Id compound(H5Tcreate(H5T_COMPOUND, sizeof(char*)));
    H5Tinsert(compound, "v", 0, variable);
    const char* texts[] = {"one", "two"};
    writeForeign(compound, 1, 2, texts);
    AxFTable table;
    EXPECT_FALSE(read(table));

    H5Id big(H5Tcreate(H5T_COMPOUND, 4));
    H5Tinsert(big, "f", 0, H5T_IEEE_F32BE);
    const float values[] = {1.5f, 2.5f};
    // The memory type is native while the file type is big-endian, so HDF5 swaps the bytes on
    // writing. writeForeign uses one type for both sides and cannot do this.
    H5Id memory(H5Tcreate(H5T_COMPOUND, 4));
    H5Tinsert(memory, "f", 0, H5T_NATIVE_FLOAT);
    test::makeAxFFile(path, [&](hid_t root) {
        H5Id group(test::makeGroup(root, "t", AxFRegularNode::getTypeName()));
        const hsize_t rows = 2;
        H5Id space(H5Screate_simple(1, &rows, nullptr));
        H5Id set(H5Dcreate2(group, "T", big, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        H5Dwrite(set, memory, H5S_ALL, H5S_ALL, H5P_DEFAULT, values);
    });
    // Byte order alone is no ground for refusal: the member reads back as native floats.
    ASSERT_TRUE(read(table));
    EXPECT_EQ(table, (AxFTable{{"f", std::vector<float>{1.5f, 2.5f}}}));

    H5Id pair(H5Tcreate(H5T_COMPOUND, 8));
    H5Tinsert(pair, "a", 0, H5T_NATIVE_INT32);
    H5Tinsert(pair, "b", 4, H5T_NATIVE_INT32);
    // Rank 2 with 2 rows makes 2 * 2 = 4 records of two integers, hence 8 cells.
    const std::int32_t cells[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    writeForeign(pair, 2, 2, cells);
    EXPECT_FALSE(read(table));
    // The table still held column "f" from the read before, so being empty shows that a refusal
    // clears it.
    EXPECT_TRUE(table.empty());
}

// A member offset patched in the file's bytes: HDF5 itself never writes such members. (Members
// that overlap inside the compound are left to the fuzz target: HDF5 1.10.8 leaks while it opens
// such a dataset, whatever reads it.)
TEST_F(ForeignTableTest, OverlappingAndOutlyingMembers) {
    struct Case {
        const char* member;
        std::uint32_t offset;
    };
    // "memberA" at 6 lies after "memberB" (4 to 8) and into it, and leaves the 8 bytes.
    const Case cases[] = {{"memberA", 6}, {"memberB", 6}, {"memberB", 5}};
    // A member is 4 bytes wide and the record 8. "memberA" at 6 covers 6 to 10; "memberB" at 6
    // ends at 10 without touching "memberA", and at 5 it ends at 9, one byte too far.
    for (const auto& c : cases) {
        H5Id pair(H5Tcreate(H5T_COMPOUND, 8));
        H5Tinsert(pair, "memberA", 0, H5T_NATIVE_INT32);
        H5Tinsert(pair, "memberB", 4, H5T_NATIVE_INT32);
        const std::int32_t cells[4] = {1, 2, 3, 4};
        {
            H5Id file(test::createPlainFile(path));  // earliest format: no checksums
            // The version and type attributes are written by hand because this file does not come
            // from makeAxFFile.
            test::writeVersionAttributes(file, 1, 9, 0);
            H5Id group(H5Gcreate2(file, "t", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
            test::writeTextAttribute(group, "axf.type", AxFRegularNode::getTypeName());
            const hsize_t rows = 2;
            H5Id space(H5Screate_simple(1, &rows, nullptr));
            H5Id set(H5Dcreate2(group, "T", pair, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
            H5Dwrite(set, pair, H5S_ALL, H5S_ALL, H5P_DEFAULT, cells);
        }
        // The HDF5 handles above sit in their own scope so that the file is closed before its
        // bytes are read.
        std::string bytes = test::readFileBytes(path);
        // Version 1 compound members: the name padded to 8 bytes, then the 32-bit offset.
        const std::size_t at = bytes.find(std::string(c.member, 8));
        ASSERT_NE(at, std::string::npos);
        // The name field is the seven letters plus the literal's terminator, 8 bytes in all, so at
        // + 8 is the offset. A member name of another length would need other arithmetic. HDF5
        // stores the number little-endian, and memcpy copies host order, so this presumes a
        // little-endian host.
        std::memcpy(&bytes[at + 8], &c.offset, 4);
        // The stream is a temporary and closes at the end of the statement, so the patched bytes
        // are on disk before read opens the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        AxFTable table;
        EXPECT_FALSE(read(table)) << c.member << " at " << c.offset;
    }
}

}  // namespace
}  // namespace axf
