// Factor blocks: the components kept, the stored scalar sizes and their conversion, and the
// blocks a damaged file cannot make us allocate for or read past.
#include "processing/legacy/factor_block.h"

#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "processing/legacy/tests/btf_test_writer.h"

namespace KORVELT::legacy::btfdecode {
namespace {

using test::factorBlock;

// Gives each entry its own value, so a swapped row, component or matrix is noticed: the sign tells
// A from B, k adds whole steps and r quarter steps. B at row 2, component 1 is -(0.1 + 0.5 + 1) =
// -1.6. Rows stay distinct from components as long as r is below 4.
double value(int m, std::uint64_t r, std::uint32_t k) { return (m == 0 ? 1.0 : -1.0) * (0.1 + 0.25 * r + k); }

// Returns the message of the refusal, or an empty string if the block was read. Only
// std::runtime_error is caught, so a std::bad_alloc from an oversized allocation would escape and
// fail the test.
template <class T>
std::string readError(const std::string& bytes, std::uint32_t limit = 8) {
    std::istringstream in(bytes);
    FactorBlock<T> block;
    try {
        block.read(in, limit);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

TEST(FactorBlock, KeepsTheLimitedComponentsOfEveryRow) {
    // The reader keeps the smaller of the stored count and the limit, but at least one component:
    // a limit of 0 still gives 1.
    const struct {
        std::uint32_t stored, limit, kept;
    } rows[] = {{3, 8, 3}, {3, 3, 3}, {3, 2, 2}, {3, 0, 1}, {1, 0, 1}};
    for (const auto& row : rows) {
        // The text after the block shows that the dropped components are consumed too; otherwise
        // the next read would start in the middle of the matrix data.
        std::istringstream in(factorBlock(2, row.stored, 3, 2, value) + "tail");
        FactorBlock<Imath::half> block;
        block.read(in, row.limit);
        EXPECT_EQ(block.components, row.kept) << row.stored << " " << row.limit;
        EXPECT_EQ(block.rowsA, 3u);
        EXPECT_EQ(block.rowsB, 2u);
        ASSERT_EQ(block.a.size(), 3 * row.kept);
        ASSERT_EQ(block.b.size(), 2 * row.kept);
        // Rows are packed by the kept count, not the stored one. With 3 stored and 2 kept, row 1
        // starts at a[2], not at a[3].
        for (std::uint32_t r = 0; r < 3; ++r)
            for (std::uint32_t k = 0; k < row.kept; ++k)
                EXPECT_EQ(block.a[r * row.kept + k], Imath::half(static_cast<float>(value(0, r, k))));
        for (std::uint32_t r = 0; r < 2; ++r)
            for (std::uint32_t k = 0; k < row.kept; ++k)
                EXPECT_EQ(block.b[r * row.kept + k], Imath::half(static_cast<float>(value(1, r, k))));
        std::string rest;
        in >> rest;
        EXPECT_EQ(rest, "tail");
    }
}

TEST(FactorBlock, ConvertsEveryStoredScalarSize) {
    for (const int size : {2, 4, 8}) {
        const std::string bytes = factorBlock(size, 2, 2, 1, value);
        // Each reader needs its own stream, because reading one moves its position.
        std::istringstream halfIn(bytes), floatIn(bytes), doubleIn(bytes);
        FactorBlock<Imath::half> h;
        FactorBlock<float> f;
        FactorBlock<double> d;
        h.read(halfIn, 8);
        f.read(floatIn, 8);
        d.read(doubleIn, 8);
        for (std::size_t i = 0; i < 4; ++i) {
            // A has two rows of two components, so i / 2 is the row and i % 2 the component.
            const double v = value(0, i / 2, static_cast<std::uint32_t>(i % 2));
            // What the file holds at its own precision, then the reader's rounding.
            const double stored = size == 2 ? static_cast<double>(Imath::half(static_cast<float>(v)))
                                  : size == 4 ? static_cast<double>(static_cast<float>(v)) : v;
            EXPECT_EQ(h.a[i], Imath::half(static_cast<float>(stored))) << size;
            EXPECT_EQ(f.a[i], static_cast<float>(stored)) << size;
            EXPECT_EQ(d.a[i], size == 8 ? v : stored) << size;
        }
        EXPECT_EQ(h.components, 2u);
        EXPECT_EQ(f.rowsA, 2u);
        EXPECT_EQ(d.rowsB, 1u);
    }
    // 2049 lies halfway between the halves 2048 and 2050: nearest even gives 2048.
    std::istringstream in(factorBlock(4, 1, 1, 0, [](int, std::uint64_t, std::uint32_t) { return 2049.0; }));
    FactorBlock<Imath::half> h;
    h.read(in, 1);
    EXPECT_EQ(static_cast<float>(h.a[0]), 2048.0f);
}

TEST(FactorBlock, EmptyMatricesReadNoBytes) {
    for (const auto& [rowsA, rowsB] : {std::pair{0u, 2u}, std::pair{2u, 0u}}) {
        // The empty matrix must take nothing from the stream and leave the other one in place,
        // which the trailing text confirms.
        std::istringstream in(factorBlock(2, 2, rowsA, rowsB, value) + "tail");
        FactorBlock<Imath::half> block;
        block.read(in, 2);
        EXPECT_EQ(block.a.size(), 2 * rowsA);
        EXPECT_EQ(block.b.size(), 2 * rowsB);
        std::string rest;
        in >> rest;
        EXPECT_EQ(rest, "tail");
    }
}

TEST(FactorBlock, RefusesBadSizesAndShortBlocks) {
    const std::string good = factorBlock(2, 2, 3, 2, value);
    std::string sizeThree = good;
    // The first byte holds the scalar size, and 3 is none of the supported 2, 4 and 8.
    sizeThree[0] = 3;
    EXPECT_EQ(readError<Imath::half>(sizeThree), "Scalarsize doesnt't match (FIXME)");
    EXPECT_EQ(readError<float>(sizeThree), "Scalarsize doesnt't match (FIXME)");
    EXPECT_EQ(readError<Imath::half>(factorBlock(2, 0, 3, 2, value)), "Factor block without components");
    // Truncated at every field: sizes, component values, A, B.
    for (std::size_t length = 0; length < good.size(); ++length)
        EXPECT_EQ(readError<Imath::half>(good.substr(0, length)), "Unexpected end of file") << length;
    // Counts far beyond the stream are refused before anything is allocated.
    std::string huge = good;
    // Four bytes of the size fields become 0xff while the block keeps its few bytes of data.
    huge.replace(5, 4, std::string("\xff\xff\xff\xff", 4));
    EXPECT_EQ(readError<Imath::half>(huge), "Unexpected end of file");
    huge.replace(1, 4, std::string("\xff\xff\xff\xff", 4));
    // Now all twelve bytes after the scalar size are 0xff, and the size in bytes multiplied out
    // from them no longer fits 64 bits. The refusal must not depend on that product being exact.
    huge.replace(9, 4, std::string("\xff\xff\xff\xff", 4));
    EXPECT_EQ(readError<Imath::half>(huge), "Unexpected end of file");
    EXPECT_EQ(readError<double>(huge), "Unexpected end of file");
}

}  // namespace
}  // namespace KORVELT::legacy::btfdecode
