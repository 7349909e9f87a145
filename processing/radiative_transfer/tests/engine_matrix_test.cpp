/*
 * Checks EngineMatrix and its free functions on small matrices whose results can be worked out by
 * hand. matrixOf builds operands from rows in reading order, and elements flattens a result in
 * storage order so that two lists can be compared. Diag, Tile, Linspace and the elementwise and
 * scalar operations write into the matrix they are called on, so expectShapeError runs a
 * misfitting call on a prefilled output and demands both the exception and an unchanged output.
 * MatrixProduct, MatrixSum and MatrixDifference end the process on a misfit instead, hence the
 * death test at the end.
 */
#include "processing/radiative_transfer/engine_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "processing/radiative_transfer/engine_exception.h"

namespace engine_matrix_test {

using Matrix = EngineMatrix<double>;

// Rows as written.
Matrix matrixOf(const std::vector<std::vector<double>>& rows) {
    // The width comes from the first row alone, so every row must be at least that long or the
    // loop reads past its end. An empty list gives a 0 x 0 matrix.
    Matrix m(rows.size(), rows.empty() ? 0 : rows[0].size());
    for (std::uint64_t i = 0; i < m.rows; ++i)
        for (std::uint64_t j = 0; j < m.cols; ++j) m(i, j) = rows[i][j];
    return m;
}

// Copies the block in storage order, column by column: {{1, 2}, {3, 4}} comes out as 1, 3, 2, 4.
// The shape is lost, so a 1 x 2 and a 2 x 1 matrix can give the same list.
std::vector<double> elements(const Matrix& m) { return std::vector<double>(m.data, m.data + m.rows * m.cols); }

// A matrix whose every element is `value`, to show what a call left untouched.
Matrix filled(std::uint64_t rows, std::uint64_t cols, double value) {
    Matrix m(rows, cols);
    for (std::uint64_t k = 0; k < rows * cols; ++k) m.data[k] = value;
    return m;
}

// Runs `call` on an output filled with 7, expects code 2 with `message`, and the output untouched.
void expectShapeError(Matrix output, const std::function<void(Matrix&)>& call, const std::string& message) {
    // The snapshot must come before the call, since the call works on this very matrix and there
    // is no other record of its old elements.
    const std::vector<double> before = elements(output);
    try {
        call(output);
        // ADD_FAILURE records the failure without leaving the function, so the comparison after
        // the handler still runs.
        ADD_FAILURE() << "no exception, expected \"" << message << "\"";
    } catch (const EngineException& e) {
        EXPECT_EQ(e.code(), 2);
        EXPECT_EQ(std::string(e.what()), message);
        // Only messages without a placeholder fit this helper. One that carries arguments, such as
        // the column message of Linspace, has to be checked by hand.
        EXPECT_TRUE(e.arguments().empty());
    }
    EXPECT_EQ(elements(output), before) << message;
}

TEST(EngineMatrixTest, StoresColumnMajorZeroFilledAndCopiesDeeply) {
    Matrix m(2, 3);
    // Has to be checked before the first write, as it shows that the constructor itself clears the
    // block.
    EXPECT_EQ(elements(m), std::vector<double>(6, 0.0));
    m(1, 2) = 5;
    m(0, 1) = 3;
    // Element (i, j) lies at i + j * rows, so (1, 2) of a 2 x 3 matrix is at 1 + 2 * 2 = 5, the
    // last of the six.
    EXPECT_EQ(m.data[1 + 2 * 2], 5);
    EXPECT_EQ(m.data[0 + 1 * 2], 3);

    Matrix copy(m);
    // Writing through the copy and reading the source shows whether the two share a block; a
    // shallow copy would turn the 5 into -1.
    copy(1, 2) = -1;
    EXPECT_EQ(m(1, 2), 5);
    // The target starts with one element and has to take six, so assignment must replace both the
    // block and the sizes.
    Matrix assigned(1, 1);
    assigned = m;
    assigned(0, 1) = -2;
    EXPECT_EQ(m(0, 1), 3);
    EXPECT_EQ(assigned.rows, 2u);
    EXPECT_EQ(assigned.cols, 3u);

    Matrix& self = m;
    // An assignment that released its own block before copying would read freed memory here. The 3
    // written at (0, 1) has to be at index 2 and the 5 at index 5 afterwards.
    m = self;
    EXPECT_EQ(elements(m), (std::vector<double>{0, 0, 3, 0, 0, 5}));

    // A default matrix owns no block, so copying it has to work from a null pointer and sizes of
    // 0.
    const Matrix empty;
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.rows, 0u);
    const Matrix emptyCopy(empty);
    EXPECT_EQ(emptyCopy.rows, 0u);
    EXPECT_EQ(emptyCopy.cols, 0u);

    // Repeats the copy check for the integer instance, whose untouched element must be 0 as well.
    EngineMatrix<std::uint64_t> counts(1, 2);
    counts(0, 1) = 9;
    EngineMatrix<std::uint64_t> countsCopy(counts);
    countsCopy(0, 1) = 1;
    EXPECT_EQ(counts(0, 1), 9u);
    EXPECT_EQ(counts(0, 0), 0u);
}

TEST(EngineMatrixTest, BlockTooLargeForItsByteCountIsOutOfMemory) {
    const std::uint64_t big = std::uint64_t{1} << 32;
    // 2^61 elements are 2^64 bytes; 2^32 x 2^32 wraps to 0 elements.
    EXPECT_THROW(Matrix(std::uint64_t{1} << 61, 1), std::bad_alloc);
    EXPECT_THROW(Matrix(big, big), std::bad_alloc);
    EXPECT_THROW(EngineMatrix<std::uint64_t>(big, big), std::bad_alloc);
    // The count wraps without reaching 0: (2^64 - 1) * 3 leaves 2^64 - 3. Testing the wrapped
    // product for zero alone would therefore miss this case.
    EXPECT_THROW(Matrix(std::numeric_limits<std::uint64_t>::max(), 3), std::bad_alloc);
}

TEST(EngineMatrixTest, ExceptionCopyKeepsCodeArgumentsAndText) {
    try {
        try {
            Matrix(1, 9).Linspace(0, 90, 10);
        } catch (const EngineException& e) {
            // The caught exception is destroyed when this handler is left, so the outer handler
            // reads the code, text and arguments from copies alone. A copy that merely pointed
            // into the first object would fail there.
            EngineException copy(e);
            throw copy;
        }
        FAIL() << "no exception";
    } catch (const EngineException& e) {
        EXPECT_EQ(e.code(), 2);
        EXPECT_STREQ(e.what(), "Number of columns must be equal %1 - Linspace");
        EXPECT_EQ(e.arguments(), std::vector<std::string>{"10"});
    }
    // Two arguments must keep their order, and the text keeps its %1 and %2: what() returns the
    // template, not a filled-in sentence.
    const EngineException two(1, "a %1 and %2", "x", "y");
    const EngineException copy(two);
    EXPECT_EQ(copy.code(), 1);
    EXPECT_EQ(copy.arguments(), (std::vector<std::string>{"x", "y"}));
    EXPECT_STREQ(copy.what(), "a %1 and %2");
}

TEST(EngineMatrixTest, DiagRefusesEveryMisfitInOrder) {
    struct Case {
        std::uint64_t inRows, inCols, outRows, outCols;
        const char* message;
    };
    // For a vector input, an output with a single row or column is refused first, then one that is
    // not square, then one of the wrong size. That is why 3 x 2 is reported as not square although
    // its 3 rows fit. A 1 x 1 input is treated as a column, as the word "columns" in its size
    // message shows.
    const Case cases[] = {
        {1, 1, 1, 1, "Output must be declared as matrix"},
        {1, 1, 3, 3, "Size of the input and output columns are not matching (vector input)"},
        {3, 1, 3, 1, "Output must be declared as matrix"},
        {1, 4, 1, 4, "Output must be declared as matrix"},
        {3, 1, 3, 2, "Output matrix is not square -> possibly not all the vector elements are placed on the diagonal"},
        {3, 1, 4, 4, "Size of the input and output columns are not matching (vector input)"},
        {1, 3, 4, 4, "Size of the input and output rows are not matching (vector input)"},
        {3, 2, 2, 2, "Output must be declared as column or row vector (matrix input)"},
        {3, 2, 2, 1, "Size of the input and output rows are not matching (matrix input)"},
        {3, 2, 1, 3, "Size of the input and output are not matching (matrix input)"},
        // No room for a diagonal of two.
        {3, 2, 0, 4, "Size of the input and output are not matching (matrix input)"},
        {3, 2, 5, 0, "Size of the input and output are not matching (matrix input)"},
    };
    for (const Case& c : cases) {
        const Matrix in = filled(c.inRows, c.inCols, 1);
        expectShapeError(filled(c.outRows, c.outCols, 7), [&](Matrix& out) { out.Diag(in); }, c.message);
    }
}

TEST(EngineMatrixTest, DiagBuildsAndReadsDiagonals) {
    // The 7s matter: the zeros off the diagonal are right only if Diag writes them itself.
    Matrix square = filled(4, 4, 7);
    square.Diag(matrixOf({{1, 2, 3, 4}}));
    EXPECT_EQ(elements(square), elements(matrixOf({{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 4}})));
    Matrix fromColumn = filled(2, 2, 7);
    fromColumn.Diag(matrixOf({{5}, {6}}));
    EXPECT_EQ(elements(fromColumn), (std::vector<double>{5, 0, 0, 6}));

    const Matrix m = matrixOf({{1, 2}, {3, 4}, {5, 6}});
    Matrix column = filled(3, 1, 7);
    column.Diag(m);
    // A 3 x 2 matrix has a diagonal of min(3, 2) = 2 elements. The output needs 3 rows all the
    // same, and its third element keeps the 7 it had.
    EXPECT_EQ(elements(column), (std::vector<double>{1, 4, 7}));
    Matrix row = filled(1, 2, 7);
    row.Diag(m);
    EXPECT_EQ(elements(row), (std::vector<double>{1, 4}));
}

TEST(EngineMatrixTest, ElementwiseAndScalarOperationsCheckOperandsThenOutput) {
    // a33 differs from a23 in the number of rows only and a22 in the number of columns only, so
    // each mismatch can be provoked by itself.
    const Matrix a23 = filled(2, 3, 1), a33 = filled(3, 3, 1), a22 = filled(2, 2, 1);
    using Call = std::function<void(Matrix&)>;
    // The calls hold references to the operands above, so the list must not outlive them; the
    // outputs are held by value.
    struct Case {
        Matrix output;
        Call call;
        const char* message;
    };
    const std::vector<Case> cases = {
        {filled(2, 3, 7), [&](Matrix& o) { o.ElementwiseDivision(a23, a33); },
         "Matrices must have equal dimensions in the elementwise division - rows"},
        {filled(2, 3, 7), [&](Matrix& o) { o.ElementwiseDivision(a23, a22); },
         "Matrices must have equal dimensions in the elementwise division - columns"},
        {filled(3, 2, 7), [&](Matrix& o) { o.ElementwiseDivision(a23, a23); },
         "Resulting matrix must have equal dimensions as argument matrices in the elementwise division - rows"},
        {filled(2, 2, 7), [&](Matrix& o) { o.ElementwiseDivision(a23, a23); },
         "Resulting matrix must have equal dimensions as argument matrices in the elementwise division - columns"},
        // The operands are compared before the output.
        {filled(3, 2, 7), [&](Matrix& o) { o.ElementwiseDivision(a23, a33); },
         "Matrices must have equal dimensions in the elementwise division - rows"},
        {filled(2, 3, 7), [&](Matrix& o) { o.ElementwiseMultiplication(a23, a33); },
         "Matrices must have equal dimensions in the elementwise multiplication - rows"},
        {filled(2, 3, 7), [&](Matrix& o) { o.ElementwiseMultiplication(a23, a22); },
         "Matrices must have equal dimensions in the elementwise multiplication - columns"},
        {filled(3, 3, 7), [&](Matrix& o) { o.ElementwiseMultiplication(a23, a23); },
         "Resulting matrix must have equal dimensions as argument matrices in the elementwise multiplication - rows"},
        {filled(2, 2, 7), [&](Matrix& o) { o.ElementwiseMultiplication(a23, a23); },
         "Resulting matrix must have equal dimensions as argument matrices in the elementwise multiplication - "
         "columns"},
        {filled(3, 2, 7), [&](Matrix& o) { o.ScalarDivision(1, a23); },
         "Resulting matrix must have equal dimensions as argument matrix in the elementwise division - rows"},
        {filled(2, 2, 7), [&](Matrix& o) { o.ScalarDivision(1, a23); },
         "Resulting matrix must have equal dimensions as argument matrix in the elementwise division - columns"},
        {filled(3, 3, 7), [&](Matrix& o) { o.ScalarMultiplication(1, a23); },
         "Resulting matrix must have equal dimensions as argument matrix in the elementwise multiplication - rows"},
        {filled(2, 2, 7), [&](Matrix& o) { o.ScalarMultiplication(1, a23); },
         "Resulting matrix must have equal dimensions as argument matrix in the elementwise multiplication - columns"},
        {filled(3, 2, 7), [&](Matrix& o) { o.ScalarAddition(1, a23); },
         "Resulting matrix must have equal dimensions as argument matrix in the elementwise addition - rows"},
        {filled(2, 1, 7), [&](Matrix& o) { o.ScalarAddition(1, a23); },
         "Resulting matrix must have equal dimensions as argument matrix in the elementwise addition - columns"},
        {filled(1, 3, 7), [&](Matrix& o) { o.ScalarSubtraction(1, a23); },
         "Resulting matrix must have equal dimensions as argument matrix in the elementwise subtraction - rows"},
        {filled(2, 4, 7), [&](Matrix& o) { o.ScalarSubtraction(1, a23); },
         "Resulting matrix must have equal dimensions as argument matrix in the elementwise subtraction - columns"},
    };
    // expectShapeError takes its output by value, so each call changes a copy and the cases stay
    // as listed.
    for (const Case& c : cases) expectShapeError(c.output, c.call, c.message);
}

TEST(EngineMatrixTest, ElementwiseAndScalarOperationsCompute) {
    const Matrix a = matrixOf({{1, 2}, {3, 4}});
    const Matrix b = matrixOf({{2, 8}, {-3, 0.5}});
    Matrix out(2, 2);
    // The quotients 1 / 2, 2 / 8, 3 / -3 and 4 / 0.5 are exact in binary, which allows comparison
    // without a tolerance.
    EXPECT_EQ(elements(out.ElementwiseDivision(a, b)), elements(matrixOf({{0.5, 0.25}, {-1, 8}})));
    Matrix x = a;
    // In place, as callers write x = x .* y.
    EXPECT_EQ(elements(x.ElementwiseMultiplication(x, b)), elements(matrixOf({{2, 16}, {-9, 2}})));
    // The scalar is the dividend, not the divisor: 12 / 2 = 6 at (0, 1).
    EXPECT_EQ(elements(out.ScalarDivision(12, a)), elements(matrixOf({{12, 6}, {4, 3}})));
    EXPECT_EQ(elements(out.ScalarMultiplication(3, a)), elements(matrixOf({{3, 6}, {9, 12}})));
    EXPECT_EQ(elements(out.ScalarAddition(-1, a)), elements(matrixOf({{0, 1}, {2, 3}})));
    // Here too the scalar comes first: 1 - 2 = -1 at (0, 1), where the element minus the scalar
    // would give 1.
    EXPECT_EQ(elements(out.ScalarSubtraction(1, a)), elements(matrixOf({{0, -1}, {-2, -3}})));
}

TEST(EngineMatrixTest, TileRepeatsAndChecksRowsBeforeColumns) {
    Matrix out(4, 1);
    EXPECT_EQ(elements(out.Tile(matrixOf({{1}, {2}}), 2, 1)), (std::vector<double>{1, 2, 1, 2}));
    Matrix wide(2, 6);
    wide.Tile(matrixOf({{1, 2}, {3, 4}}), 1, 3);
    // In storage order, tiling along the columns repeats the whole block 1, 3, 2, 4 three times.
    EXPECT_EQ(elements(wide), (std::vector<double>{1, 3, 2, 4, 1, 3, 2, 4, 1, 3, 2, 4}));
    const Matrix m = matrixOf({{1}, {2}});
    // A 2 x 1 matrix tiled 2 by 1 needs an output of 4 x 1. Here 3 x 5 misfits both ways and must
    // be reported for its rows; 4 x 5 below misfits in its columns alone.
    expectShapeError(filled(3, 5, 7), [&](Matrix& o) { o.Tile(m, 2, 1); },
                     "Tiling factor and size of the output matrix do not fit - rows");
    expectShapeError(filled(4, 5, 7), [&](Matrix& o) { o.Tile(m, 2, 1); },
                     "Tiling factor and size of the output matrix do not fit - columns");
}

TEST(EngineMatrixTest, LinspaceSpacesEvenlyAndNamesTheCount) {
    Matrix row(1, 10);
    row.Linspace(0, 90, 10);
    // Ten points leave nine intervals, so the step is 90 / 9 = 10.
    for (std::uint64_t k = 0; k < 10; ++k) EXPECT_DOUBLE_EQ(row(0, k), 10.0 * k);
    Matrix one = filled(1, 1, 7);
    // A single point leaves no interval, and count - 1 would be a divisor of 0; the start has to
    // come back, not NaN.
    EXPECT_EQ(one.Linspace(3, 90, 1)(0, 0), 3);
    // The last element is start + (count - 1) * step, not forced to the end.
    Matrix twelve(1, 12);
    twelve.Linspace(1.116, 90, 12);
    // Compared exactly, so a rewrite that reorders the arithmetic or sets the last element to 90
    // fails here.
    EXPECT_EQ(twelve(0, 11), 89.99999999999999);
    expectShapeError(filled(2, 10, 7), [](Matrix& o) { o.Linspace(0, 90, 10); },
                     "Number of rows must be equal 1 - Linspace");
    // Checked without expectShapeError, because this exception carries the wanted count "10" as an
    // argument.
    Matrix nine = filled(1, 9, 7);
    try {
        nine.Linspace(0, 90, 10);
        FAIL() << "no exception";
    } catch (const EngineException& e) {
        EXPECT_EQ(e.code(), 2);
        EXPECT_STREQ(e.what(), "Number of columns must be equal %1 - Linspace");
        EXPECT_EQ(e.arguments(), std::vector<std::string>{"10"});
    }
    EXPECT_EQ(elements(nine), std::vector<double>(9, 7));
}

TEST(EngineMatrixTest, SortOrdersColumnsStablyWithOrigins) {
    // Sort returns two matrices, the sorted values and the row each value came from. Every column
    // is sorted by itself: 2, 1, 2, 0 becomes 0, 1, 2, 2 from rows 3, 1, 0, 2, and the equal 2s
    // keep their order.
    const std::vector<Matrix> sorted = matrixOf({{2, 5}, {1, 5}, {2, -1}, {0, 5}}).Sort();
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(elements(sorted[0]), (std::vector<double>{0, 1, 2, 2, -1, 5, 5, 5}));
    EXPECT_EQ(elements(sorted[1]), (std::vector<double>{3, 1, 0, 2, 2, 0, 1, 3}));

    // The integer instance, and a reversed column that needs every pass.
    EngineMatrix<std::uint64_t> counts(5, 1);
    // Fills the column with 10, 9, 8, 7, 6, so value 6 + i must come from row 4 - i.
    for (std::uint64_t i = 0; i < 5; ++i) counts(i, 0) = 10 - i;
    const auto sortedCounts = counts.Sort();
    for (std::uint64_t i = 0; i < 5; ++i) {
        EXPECT_EQ(sortedCounts[0](i, 0), 6 + i);
        EXPECT_EQ(sortedCounts[1](i, 0), 4 - i);
    }

    // Each column of a single row has one element, so nothing moves and every origin is 0.
    const std::vector<Matrix> row = matrixOf({{3, 1, 2}}).Sort();
    EXPECT_EQ(elements(row[0]), (std::vector<double>{3, 1, 2}));
    EXPECT_EQ(elements(row[1]), (std::vector<double>{0, 0, 0}));

    // A NaN never counts as out of order, so sorting ends.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Matrix> withNan = matrixOf({{2}, {nan}, {1}}).Sort();
    // Only the size is checked, so the place of the NaN among the sorted values is not fixed by
    // this test.
    EXPECT_EQ(withNan[0].rows, 3u);
}

TEST(EngineMatrixTest, TransposeProductSumAndDifference) {
    Matrix m = matrixOf({{1, 2, 3}, {4, 5, 6}});
    // Works in place and swaps the sizes, so a matrix that is not square shows whether rows and
    // columns were exchanged along with the elements.
    m.Transpose();
    EXPECT_EQ(m.rows, 3u);
    EXPECT_EQ(elements(m), elements(matrixOf({{1, 4}, {2, 5}, {3, 6}})));
    const Matrix a = matrixOf({{1, 2}, {3, 4}});
    const Matrix b = matrixOf({{5, 6, 7}, {8, 9, 10}});
    // The first element is 1 * 5 + 2 * 8 = 21.
    EXPECT_EQ(elements(MatrixProduct(a, b)), elements(matrixOf({{21, 24, 27}, {47, 54, 61}})));
    EXPECT_EQ(elements(MatrixSum(a, a)), elements(matrixOf({{2, 4}, {6, 8}})));
    EXPECT_EQ(elements(MatrixDifference(a, matrixOf({{1, 1}, {1, 1}}))), elements(matrixOf({{0, 1}, {2, 3}})));
}

// Mostly zeros on the left (as the boundary couplings are), with negative zeros among them, and on
// the right values that cancel, negative zeros, and in one case an infinity and a NaN: the product
// has the bits of the plain sum over k = 0, 1, ... from +0.
TEST(EngineMatrixTest, ProductsOfMostlyZeroFactorsKeepEveryBit) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto plainProduct = [](const Matrix& a, const Matrix& b) {
        Matrix c(a.rows, b.cols);
        for (std::uint64_t i = 0; i < a.rows; ++i)
            for (std::uint64_t j = 0; j < b.cols; ++j) {
                double sum = 0.0;
                // No term is left out, not even for a zero factor, because 0 * inf and 0 * NaN are
                // NaN. Starting from +0 also matters: +0 + -0 is +0, so adding negative zeros
                // cannot turn the sum into -0.
                for (std::uint64_t k = 0; k < a.cols; ++k) sum = sum + a(i, k) * b(k, j);
                c(i, j) = sum;
            }
        return c;
    };
    const Matrix a = matrixOf({{0, 0, 0.5, -0.0}, {0, -0.0, 0, 0.25}, {2, 0, 0, 0}, {0, -1, 0, 0}});
    struct Case {
        const char* name;
        Matrix b;
    };
    const Case cases[] = {
        {"finite", matrixOf({{1, -0.0, 3, 1e-300}, {-0.0, 2, -0.0, 1e300}, {-2, 0.1, 0, -0.0}, {4, -0.0, 0.3, 5}})},
        {"not finite", matrixOf({{1, inf, 3, 1}, {-0.0, 2, nan, 1}, {-2, 0.1, 0, -0.0}, {4, -0.0, 0.3, 5}})},
    };
    for (const Case& c : cases) {
        const Matrix product = MatrixProduct(a, c.b);
        // In the second case a(0, 0) * b(0, 1) is 0 * inf, so element (0, 1) must be NaN, while 2
        // * inf makes element (2, 1) infinite. A product that skips zero factors without looking
        // at the other operand loses that NaN.
        EXPECT_TRUE(IdenticalMatrices(product, plainProduct(a, c.b))) << c.name;
    }
    // Dense factors take the plain route too.
    const Matrix dense = matrixOf({{1, 2, 3, 4}, {5, 6, 7, 8}, {-1, 0.5, 0.25, 2}, {3, -3, 1, 1}});
    EXPECT_TRUE(IdenticalMatrices(MatrixProduct(dense, cases[0].b), plainProduct(dense, cases[0].b)));
}

TEST(EngineMatrixTest, IdenticalMatricesCompareShapesAndBits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Comparing bits differs from == in two ways: a NaN matches a NaN of the same bits, and 0.0
    // does not match -0.0.
    EXPECT_TRUE(IdenticalMatrices(matrixOf({{1, nan}}), matrixOf({{1, nan}})));
    EXPECT_FALSE(IdenticalMatrices(matrixOf({{1, 0.0}}), matrixOf({{1, -0.0}})));
    // Both blocks hold 1, 2 in that order, so only the shapes tell these two apart.
    EXPECT_FALSE(IdenticalMatrices(matrixOf({{1, 2}}), matrixOf({{1}, {2}})));
    EXPECT_TRUE(IdenticalMatrices(Matrix(), Matrix(0, 0)));
}

TEST(EngineMatrixDeathTest, FreeOperationsNameMisfittingSizes) {
    const Matrix a(2, 3), b(2, 2);
    // EXPECT_DEATH runs the statement in a child process and searches its error output for the
    // pattern, so the test process itself survives.
    EXPECT_DEATH(MatrixProduct(a, b), "MatrixProduct: operands of 2 x 3 and 2 x 2 do not fit");
    EXPECT_DEATH(MatrixSum(a, b), "MatrixSum: operands of 2 x 3 and 2 x 2");
    // The operands are swapped here, and the sizes must be named in the order of the call.
    EXPECT_DEATH(MatrixDifference(b, a), "MatrixDifference: operands of 2 x 2 and 2 x 3");
}

}  // namespace engine_matrix_test
