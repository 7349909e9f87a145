/*
 * Exercises how a node stores and reads back datasets: storage layout, type markers, half-float
 * conversion, shapes, strided regions, strings and timestamps. Each fixture test writes through
 * one node of a fresh file and checks the result either through the same node or through the HDF5
 * API on the node's group. The raw API also creates datasets that the tests need in a particular
 * form, such as fixed-length strings and null entries. Refused calls are judged by their return
 * value, by what is left in the file and, in places, by the captured log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/detail/hdf5.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"

namespace axf {
namespace {

using test::H5Id;
using test::wide;

// The storage properties of one dataset as HDF5 reports them. The chunk list stays empty unless
// the layout is chunked.
struct Layout {
    H5D_layout_t layout;
    int filters;
    std::vector<hsize_t> chunk;
    H5D_fill_time_t fillTime;
};

Layout layoutOf(hid_t group, const char* name) {
    H5Id set(H5Dopen2(group, name, H5P_DEFAULT));
    H5Id list(H5Dget_create_plist(set));
    // The fill time starts as the error value, so a failed query cannot pass for a real setting.
    Layout l{H5Pget_layout(list), H5Pget_nfilters(list), {}, H5D_FILL_TIME_ERROR};
    // HDF5 answers the chunk query only for chunked layouts. It returns the rank, which trims the
    // eight slots to the used ones: a 10 by 50 chunk leaves two entries.
    if (l.layout == H5D_CHUNKED) {
        l.chunk.resize(8);
        l.chunk.resize(static_cast<std::size_t>(H5Pget_chunk(list, 8, l.chunk.data())));
    }
    H5Pget_fill_time(list, &l.fillTime);
    return l;
}

// The node pointer comes from the file, so it is only good while that file object lives. The
// folder is declared first and is therefore destroyed last.
class DatasetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = std::make_unique<AxFFile>(wide(folder / "d.axf"), false, false, false);
        ASSERT_TRUE(file->isOpen());
        node = file->getRootNode()->createChild("n", AxFRegularNode::getTypeName(), false);
    }
    ov::test::TempFolder folder;
    std::unique_ptr<AxFFile> file;
    AxFBaseNode* node = nullptr;
};

TEST_F(DatasetsTest, LayoutFollowsTheByteSizeAndTheCompressionLevel) {
    struct Case {
        const char* name;
        std::uint64_t bytes;  // of uint8 elements, one dimension
        int level;
        H5D_layout_t layout;
        int filters;
    };
    // The threshold is 30720 bytes. One byte less is stored compact with no filter even at level
    // 1. From the threshold on, level 0 gives contiguous storage, and a higher level gives one
    // chunk with two filters.
    const Case cases[] = {
        {"below", 30719, 1, H5D_COMPACT, 0},
        {"at", 30720, 1, H5D_CHUNKED, 2},
        {"plain", 30720, 0, H5D_CONTIGUOUS, 0},
        {"level6", 100000, 6, H5D_CHUNKED, 2},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(file->setCompressionLevel(c.level));
        const std::vector<std::uint8_t> data(c.bytes, 7);
        // With one-byte elements the extent equals the byte count, so c.bytes serves as both. The
        // null last argument leaves the choice of chunk to the writer.
        ASSERT_TRUE(node->writeDataset(c.name, data.data(), H5T_NATIVE_UINT8, 1, 1, &c.bytes, nullptr));
        const Layout l = layoutOf(node->getGroup(), c.name);
        EXPECT_EQ(l.layout, c.layout) << c.name;
        EXPECT_EQ(l.filters, c.filters) << c.name;
        if (c.layout == H5D_CHUNKED) {
            EXPECT_EQ(l.chunk, std::vector<hsize_t>{c.bytes}) << "one chunk covers the extent";
            EXPECT_EQ(l.fillTime, H5D_FILL_TIME_ALLOC);
        }
        std::vector<std::uint8_t> back(c.bytes);
        EXPECT_TRUE(node->readDataset(c.name, back.data(), c.bytes, H5T_NATIVE_UINT8));
        EXPECT_EQ(back, data);
    }
    // 100 x 100 floats take 40000 bytes, which is above the threshold, so the data is chunked and
    // the caller's chunk shape is used as given.
    const std::uint64_t extent[2] = {100, 100}, chunk[2] = {10, 50};
    const std::vector<float> values(10000, 1.5f);
    file->setCompressionLevel(1);
    ASSERT_TRUE(node->writeDataset("chunked", values.data(), H5T_NATIVE_FLOAT, 4, 2, extent, chunk));
    EXPECT_EQ(layoutOf(node->getGroup(), "chunked").chunk, (std::vector<hsize_t>{10, 50}));
}

TEST_F(DatasetsTest, OneChunkStaysBelowFourGiB) {
    struct Case {
        std::vector<hsize_t> dims;
        std::uint64_t elementSize;
        std::vector<hsize_t> chunk;
    };
    // HDF5 limits a chunk to less than 4 GiB. The first array takes 192 MiB and stays whole.
    // Otherwise only the outer extent shrinks, and never below 1. In the last case 4294967295 / 8
    // rounds down to 536870911 elements.
    const Case cases[] = {
        {{4096, 4096, 3}, 4, {4096, 4096, 3}},
        {{1u << 20, 1024}, 4, {1048575, 1024}},  // 4 GiB exactly would be 1048576 rows
        {{3, 1u << 31}, 4, {1, 1u << 31}},       // a row of 8 GiB cannot be split along the outer axis
        {{1u << 30}, 8, {536870911}},
    };
    // The chunk computation is called directly, so no dataset of these sizes is ever created.
    for (const auto& c : cases) EXPECT_EQ(detail::wholeArrayChunk(c.dims, c.elementSize), c.chunk);
}

TEST_F(DatasetsTest, RewritingInPlaceKeepsMarkers) {
    const std::uint64_t four = 4, five = 5;
    const float a[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(node->writeDataset("f", a, H5T_NATIVE_FLOAT, 4, 1, &four, nullptr));
    ASSERT_TRUE(node->setDatasetDataType("f", makeDataType(EAxFDataTypeBase::link)));
    // Same type and extent: the values are overwritten in the existing dataset, so its link marker
    // survives. Starting at a + 1 stores 2, 3, 4, 5, hence the 2 read back first.
    ASSERT_TRUE(node->writeDataset("f", a + 1, H5T_NATIVE_FLOAT, 4, 1, &four, nullptr));
    EXPECT_EQ(node->getDatasetDataType("f"), makeDataType(EAxFDataTypeBase::link));
    float back[4] = {};
    ASSERT_TRUE(node->readDataset("f", back, 4, H5T_NATIVE_FLOAT));
    EXPECT_EQ(back[0], 2.0f);
    EXPECT_FALSE(node->readDataset("f", back, 3, H5T_NATIVE_FLOAT)) << "the count must match";
    // Going from four to five elements changes the extent. The dataset is then replaced, and a
    // caller who needs the marker has to set it again.
    ASSERT_TRUE(node->writeDataset("f", a, H5T_NATIVE_FLOAT, 4, 1, &five, nullptr));
    EXPECT_EQ(node->getDatasetDataType("f"), std::nullopt) << "recreated without markers";
    EXPECT_EQ(node->getDatasetSize("f"), 5u);
}

TEST_F(DatasetsTest, DataTypeMarkersAndScalarTypes) {
    const std::uint64_t two = 2;
    // 0x3C00 is 1.0 as a half. Halves are stored as 16-bit integers plus a marker, so the second
    // argument decides whether the marker counts (half) or not (integer).
    const std::uint16_t bits[2] = {0x3C00, 0};
    node->writeHalfDataset("h", bits, 1, &two);
    EXPECT_EQ(node->getDatasetScalarType("h", true), AxFScalarType::half);
    EXPECT_EQ(node->getDatasetScalarType("h", false), AxFScalarType::integer);
    const std::uint8_t flags[2] = {1, 0};
    node->writeBooleanDataset("b", flags, 1, &two);
    EXPECT_EQ(node->getDatasetScalarType("b", false), AxFScalarType::boolean);
    // The euro sign lies outside ASCII, so the text is stored as UTF-8 and the flag reports that.
    // The query for a missing dataset then has to reset the flag, not leave it true.
    node->writeStringDataset("s", EncodedString::fromWide(L"\u20AC"));
    bool utf8 = false;
    EXPECT_EQ(node->getDatasetScalarType("s", false, &utf8), AxFScalarType::string);
    EXPECT_TRUE(utf8);
    EXPECT_EQ(node->getDatasetScalarType("missing", false, &utf8), AxFScalarType::none);
    EXPECT_FALSE(utf8);

    // An older file's "axf.boolean" marker: "half" removes it, "boolean" keeps it.
    const float f = 1;
    node->writeDataset("old", &f, H5T_NATIVE_FLOAT, 4, 0, nullptr, nullptr);
    {
        H5Id set(H5Dopen2(node->getGroup(), "old", H5P_DEFAULT));
        test::writeIntAttribute(set, "axf.boolean", 1);
    }
    EXPECT_EQ(node->getDatasetDataType("old"), makeDataType(EAxFDataTypeBase::boolean));
    EXPECT_TRUE(node->setDatasetDataType("old", makeDataType(EAxFDataTypeBase::boolean)));
    EXPECT_EQ(H5Aexists_by_name(node->getGroup(), "old", "axf.boolean", H5P_DEFAULT), 1);
    EXPECT_TRUE(node->setDatasetDataType("old", makeDataType(EAxFDataTypeBase::half)));
    EXPECT_EQ(H5Aexists_by_name(node->getGroup(), "old", "axf.boolean", H5P_DEFAULT), 0);
    // The marker wins over the stored type here: the dataset still holds a 32-bit float.
    EXPECT_EQ(node->getDatasetScalarType("old", true), AxFScalarType::half);
    node->clearDatasetDataType("old");
    EXPECT_EQ(node->getDatasetDataType("old"), std::nullopt);

    // An enum with the single member "zero" matches none of the scalar types. That is an
    // exception, whereas a missing dataset merely answers none.
    H5Id enumType(H5Tenum_create(H5T_NATIVE_INT));
    int v = 0;
    H5Tenum_insert(enumType, "zero", &v);
    H5Id space(H5Screate(H5S_SCALAR));
    H5Id set(H5Dcreate2(node->getGroup(), "enum", enumType, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    EXPECT_THROW(node->getDatasetScalarType("enum", false), std::runtime_error);
}

TEST_F(DatasetsTest, HalfFromFloat) {
    struct Case {
        float value;
        std::uint16_t bits;
    };
    // 65504 is the largest finite half and the next step would be 65536, so 65520 is the midpoint
    // and goes to infinity while 65519 falls back. The smallest subnormal is 2^-24; half of it
    // ties to zero and keeps its sign. 2^-14 is the smallest normal value.
    const Case cases[] = {
        {1.0f, 0x3C00},
        {65504.0f, 0x7BFF},
        {65519.0f, 0x7BFF},
        {65520.0f, 0x7C00},
        {-65520.0f, 0xFC00},
        {std::ldexp(1.0f, -25), 0x0000},
        {-std::ldexp(1.0f, -25), 0x8000},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.5f, -24), 0x0002},  // a tie rounds to even
        {std::ldexp(1.0f, -14), 0x0400},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {std::numeric_limits<float>::quiet_NaN(), 0x7E00},
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},  // halfway to the next half: to even
    };
    const std::uint64_t n = std::size(cases);
    std::vector<float> values;
    for (const auto& c : cases) values.push_back(c.value);
    // The values are stored as 32-bit floats, so reading them as halves has to convert each one. A
    // buffer count that differs from the dataset's is refused, as the check after the loop shows.
    ASSERT_TRUE(node->writeDataset("f", values.data(), H5T_NATIVE_FLOAT, 4, 1, &n, nullptr));
    std::vector<std::uint16_t> bits(n);
    ASSERT_TRUE(node->readHalfOrFloat("f", bits.data(), n));
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(bits[i], cases[i].bits) << values[i];
    EXPECT_FALSE(node->readHalfOrFloat("f", bits.data(), n - 1));

    // A NaN whose top ten mantissa bits are zero stays a NaN.
    std::uint32_t pattern = 0x7F800001;
    // The lowest mantissa bit is the only one set. Cutting the mantissa to ten bits would give
    // 0x7C00, which is infinity, so the conversion sets a low bit and yields 0x7C01. Copying the
    // bytes keeps the pattern exact.
    float nan;
    std::memcpy(&nan, &pattern, 4);
    const std::uint64_t one = 1;
    node->writeDataset("nan", &nan, H5T_NATIVE_FLOAT, 4, 1, &one, nullptr);
    std::uint16_t half = 0;
    ASSERT_TRUE(node->readHalfOrFloat("nan", &half, 1));
    EXPECT_EQ(half, 0x7C01);
}

TEST_F(DatasetsTest, ShapesOfScalarsAndArrays) {
    const double d = 2;
    node->writeDataset("scalar", &d, H5T_NATIVE_DOUBLE, 8, 0, nullptr, nullptr);
    // A scalar dataset reports rank 1 and extent {1}, so callers can treat it like an array of one
    // element. Rank 0 is left to mean that the dataset is missing.
    EXPECT_EQ(node->getDatasetRank("scalar"), 1);
    std::vector<std::uint64_t> dims;
    EXPECT_TRUE(node->getDatasetDims("scalar", dims));
    EXPECT_EQ(dims, std::vector<std::uint64_t>{1});
    std::uint64_t extent[2] = {};
    EXPECT_TRUE(node->getDatasetExtent("scalar", 1, extent));
    EXPECT_EQ(extent[0], 1u);
    const std::uint64_t shape[2] = {2, 3};
    const std::int32_t ints[6] = {};
    node->writeDataset("m", ints, H5T_NATIVE_INT32, 4, 2, shape, nullptr);
    EXPECT_EQ(node->getDatasetRank("m"), 2);
    // The caller names the rank its buffer can hold. A two-dimensional dataset asked for with rank
    // 1 is refused, not cut short.
    EXPECT_FALSE(node->getDatasetExtent("m", 1, extent));
    EXPECT_TRUE(node->getDatasetExtent("m", 2, extent));
    EXPECT_EQ(extent[1], 3u);
    EXPECT_EQ(node->getDatasetRank("missing"), 0);
    std::vector<std::string> names;
    node->getDatasetNames(names, true);
    // The names come in creation order; sorted by name, "m" would be first.
    EXPECT_EQ(names, (std::vector<std::string>{"scalar", "m"}));
    EXPECT_EQ(node->getDatasetCount(), 2u);
    node->removeDataset("scalar");
    EXPECT_FALSE(node->hasDataset("scalar"));

    const std::int32_t version[3] = {1, 8, 0};
    const std::uint64_t three = 3;
    // A version is exactly three integers. The six values of "m" and a null node both turn found
    // back to false, although it was true from the call before.
    node->writeDataset("MinSDKVersion", version, H5T_NATIVE_INT32, 4, 1, &three, nullptr);
    bool found = false;
    EXPECT_EQ(AxFBaseNode::readVersionDataset(node, "MinSDKVersion", found), AxFVersion(1, 8, 0));
    EXPECT_TRUE(found);
    AxFBaseNode::readVersionDataset(node, "m", found);  // six values
    EXPECT_FALSE(found);
    AxFBaseNode::readVersionDataset(nullptr, "MinSDKVersion", found);
    EXPECT_FALSE(found);
}

TEST_F(DatasetsTest, Regions) {
    const std::uint64_t extent[2] = {2, 2};
    const float zeros[4] = {};
    node->writeDataset("r", zeros, H5T_NATIVE_FLOAT, 4, 2, extent, nullptr);
    float buffer[12];
    for (int i = 0; i < 12; ++i) buffer[i] = static_cast<float>(i);
    const std::uint64_t offsets[2] = {0, 0}, counts[2] = {2, 2};
    // The last argument is the step between elements in memory, not in the file. A step of 3 picks
    // buffer elements 0, 3, 6 and 9 for the four dataset elements in row order.
    ASSERT_TRUE(node->writeDatasetRegion("r", buffer, H5T_NATIVE_FLOAT, 2, offsets, counts, nullptr, 3));
    float back[4] = {};
    ASSERT_TRUE(node->readDataset("r", back, 4, H5T_NATIVE_FLOAT));
    EXPECT_EQ(std::vector<float>(back, back + 4), (std::vector<float>{0, 3, 6, 9}));
    float read[8] = {};
    // Starting at read + 1 with step 2 fills slots 1, 3, 5 and 7, the last one in the buffer. The
    // even slots keep their zeros, which shows that the gaps are not touched.
    ASSERT_TRUE(node->readDatasetRegion("r", read + 1, H5T_NATIVE_FLOAT, 2, offsets, counts, nullptr, 2));
    EXPECT_EQ(std::vector<float>(read, read + 8), (std::vector<float>{0, 0, 0, 3, 0, 6, 0, 9}));
    // A rank that is not the dataset's, and a region outside it, are refused.
    EXPECT_FALSE(node->readDatasetRegion("r", read, H5T_NATIVE_FLOAT, 1, offsets, counts, nullptr, 1));
    const std::uint64_t three[3] = {1, 1, 1};
    EXPECT_FALSE(node->writeDatasetRegion("r", read, H5T_NATIVE_FLOAT, 3, three, three, nullptr, 1));
    // Rows are numbered 0 and 1, so an offset of 2 starts past the end.
    const std::uint64_t outside[2] = {2, 0};
    EXPECT_FALSE(node->readDatasetRegion("r", read, H5T_NATIVE_FLOAT, 2, outside, counts, nullptr, 1));
}

TEST_F(DatasetsTest, Strings) {
    node->writeWStringDataset("w", L"Caf\u00E9");
    std::wstring w;
    ASSERT_TRUE(node->readWString("w", w));
    EXPECT_EQ(w, L"Caf\u00E9");
    // A failed read leaves the caller's string alone, so a preset default survives it.
    std::string narrow = "untouched";
    EXPECT_FALSE(node->readString("missing", narrow));
    EXPECT_EQ(narrow, "untouched");
    EXPECT_EQ(node->readStringOr("missing", "fallback"), "fallback");
    EXPECT_EQ(node->readWStringOr("w", L"x"), L"Caf\u00E9");

    // Compact up to 30719 stored bytes (terminator included); longer texts are contiguous, also
    // beyond the 64 KiB that compact storage can hold.
    struct Case {
        std::size_t length;
        H5D_layout_t layout;
    };
    // 30718 characters plus the terminator make 30719 bytes, still compact; one character more
    // reaches 30720. The dataset name is reused, so the layout has to change along with the
    // length.
    for (const Case c : {Case{30718, H5D_COMPACT}, Case{30719, H5D_CONTIGUOUS}, Case{70000, H5D_CONTIGUOUS}}) {
        const std::string text(c.length, 'x');
        node->writeStringDataset("long", text);
        EXPECT_EQ(layoutOf(node->getGroup(), "long").layout, c.layout) << c.length;
        EXPECT_EQ(node->readStringOr("long", ""), text);
    }

    node->writeWStringArray("list", {L"a", L"\u20AC", L""});
    std::vector<std::wstring> list;
    ASSERT_TRUE(node->readWStringList("list", list));
    EXPECT_EQ(list, (std::vector<std::wstring>{L"a", L"\u20AC", L""}));
    EncodedStringList encoded;
    // One flag covers the whole list: the euro sign alone makes it UTF-8.
    ASSERT_TRUE(node->readStringArray("list", encoded));
    EXPECT_TRUE(encoded.utf8);
    // Writing an empty list removes the dataset that was there, so an empty list and a missing one
    // look the same afterwards.
    node->writeStringArray("list", std::vector<std::string>{});
    EXPECT_FALSE(node->hasDataset("list"));

    // A fixed-length string dataset of two elements is no list; a single one is.
    H5Id fixed(H5Tcopy(H5T_C_S1));
    // The predefined type cannot be altered, so a copy gets the length: four bytes per element,
    // which splits "abcdefgh" into two texts.
    H5Tset_size(fixed, 4);
    const hsize_t two = 2, one = 1;
    H5Id space2(H5Screate_simple(1, &two, nullptr)), space1(H5Screate_simple(1, &one, nullptr));
    H5Id pair(H5Dcreate2(node->getGroup(), "pair", fixed, space2, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    H5Dwrite(pair, fixed, H5S_ALL, H5S_ALL, H5P_DEFAULT, "abcdefgh");
    H5Id single(H5Dcreate2(node->getGroup(), "single", fixed, space1, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    // The embedded null ends the text, so "ab" comes back without the d.
    H5Dwrite(single, fixed, H5S_ALL, H5S_ALL, H5P_DEFAULT, "ab\0d");
    std::vector<std::string> texts{"untouched"};
    EXPECT_FALSE(node->readStringList("pair", texts));
    EXPECT_EQ(texts, std::vector<std::string>{"untouched"});
    EXPECT_TRUE(node->readStringList("single", texts));
    EXPECT_EQ(texts, std::vector<std::string>{"ab"});

    // Null entries of a variable-length list, and a null scalar string, read as empty text.
    H5Id variable(H5Tcopy(H5T_C_S1));
    H5Tset_size(variable, H5T_VARIABLE);
    H5Id nulls(H5Dcreate2(node->getGroup(), "nulls", variable, space2, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    // Variable-length strings are written as an array of pointers. For the scalar further down,
    // the address of the one pointer is passed.
    const char* entries[2] = {"x", nullptr};
    H5Dwrite(nulls, variable, H5S_ALL, H5S_ALL, H5P_DEFAULT, entries);
    EXPECT_TRUE(node->readStringList("nulls", texts));
    EXPECT_EQ(texts, (std::vector<std::string>{"x", ""}));
    H5Id scalar(H5Screate(H5S_SCALAR));
    H5Id nullValue(H5Dcreate2(node->getGroup(), "nullValue", variable, scalar, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    const char* nothing = nullptr;
    H5Dwrite(nullValue, variable, H5S_ALL, H5S_ALL, H5P_DEFAULT, &nothing);
    // The stale text proves that reading a null string succeeds and clears the old value.
    EncodedString value{"stale", true};
    EXPECT_TRUE(node->readStringValue("nullValue", value));
    EXPECT_EQ(value.text, "");
    EXPECT_FALSE(node->readStringValue("pair", value)) << "two points are no single text";
    EXPECT_EQ(value.text, "");
}

TEST_F(DatasetsTest, Timestamps) {
    using Ticks = AxFBaseNode::TimePoint::duration;
    node->writeTimestamp("t0", AxFBaseNode::TimePoint(Ticks(0)));
    EXPECT_EQ(node->readStringOr("t0", ""), "1970-01-01T00:00:00Z");
    EXPECT_EQ(node->getDatasetDataType("t0"), makeDataType(EAxFDataTypeBase::timestamp));
    // A tick is 100 ns, so 17000000000000000 ticks are 1700000000 s. The extra 9999999 ticks, just
    // under a second, are cut off and not rounded up to :21.
    node->writeTimestamp("t1", AxFBaseNode::TimePoint(Ticks(17000000000000000LL + 9999999)));
    EXPECT_EQ(node->readStringOr("t1", ""), "2023-11-14T22:13:20Z");
    // A time before 1970 is not stored, not even as an empty text.
    node->writeTimestamp("before", AxFBaseNode::TimePoint(Ticks(-1)));
    EXPECT_FALSE(node->hasDataset("before"));
}

TEST_F(DatasetsTest, ARefusedDatasetIsReported) {
    // Groups and datasets share one set of names within an HDF5 group, so this child blocks a
    // dataset called "taken". The failed write must leave the group in place.
    node->createChild("taken", AxFRegularNode::getTypeName(), false);
    test::LogCapture log;
    const float f = 1;
    EXPECT_FALSE(node->writeDataset("taken", &f, H5T_NATIVE_FLOAT, 4, 0, nullptr, nullptr));
    // The assertion has to stop the test here, since back() on an empty list is undefined.
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back().severity, L"error") << log.dump();
    EXPECT_TRUE(node->hasChildGroup("taken"));
}

TEST_F(DatasetsTest, ReadOnlyWritersRefuse) {
    const std::uint64_t one = 1;
    const float f = 1;
    node->writeDataset("d", &f, H5T_NATIVE_FLOAT, 4, 1, &one, nullptr);
    // The writing file is closed before the same path is opened again. The old node belonged to
    // it, so n is fetched from the read-only file.
    file.reset();
    AxFFile readOnly(wide(folder / "d.axf"), false, true, false);
    auto* n = readOnly.getRootNode()->getChild("n");
    test::LogCapture log;
    EXPECT_FALSE(n->writeDataset("e", &f, H5T_NATIVE_FLOAT, 4, 1, &one, nullptr));
    n->removeDataset("d");
    EXPECT_FALSE(n->setDatasetDataType("d", makeDataType(EAxFDataTypeBase::half)));
    EXPECT_FALSE(n->writeDatasetRegion("d", &f, H5T_NATIVE_FLOAT, 1, &one, &one, nullptr, 1));
    EXPECT_TRUE(n->hasDataset("d"));
    // One line for each refused call: the write, the removal, the marker and the region.
    EXPECT_EQ(log.count(L"File is read-only. No data written or removed."), 4);
}

}  // namespace
}  // namespace axf
