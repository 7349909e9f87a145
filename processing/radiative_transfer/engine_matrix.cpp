/*
 * Keeps a matrix in one owned block of 8-byte elements and provides the arithmetic the solver is
 * built from. The elementwise, scalar, Diag, Tile and Linspace operations write into an object
 * that already has the result's shape; they check shapes before touching an element and throw code
 * 2 on a mismatch. The free arithmetic functions return a new matrix and abort the program if the
 * operands do not fit. A matrix constructed from a size starts as zeros, which MatrixProduct needs
 * for its sums. The explicit instantiations at the end fix the element types.
 */
#include "processing/radiative_transfer/engine_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "processing/radiative_transfer/engine_exception.h"

namespace {

using Matrix = EngineMatrix<double>;

// rows x cols elements of 8 bytes; a count whose byte size does not fit 64 bits must fail as the
// allocator's out-of-memory error, never wrap to a small block.
template <class T>
T* allocateBlock(std::uint64_t rows, std::uint64_t cols) {
    static_assert(sizeof(T) == 8);
    constexpr std::uint64_t maxElements = std::numeric_limits<std::uint64_t>::max() / 8;
    // Dividing the limit avoids the overflow that rows * cols could have: for 2^32 x 2^32 the
    // product would wrap to 0, whereas the limit divided by 2^32 is 2^29 - 1, less than cols, and
    // the request is refused. Zero rows skip the division and get an empty block.
    if (rows != 0 && cols > maxElements / rows) throw std::bad_alloc();
    return new T[rows * cols];
}

[[noreturn]] void shapeError(const char* message) { throw EngineException(2, message); }

// Rows are compared before columns, so when both differ the rows message is the one thrown.
void checkSameShape(const Matrix& m, const Matrix& out, const char* rowsMessage, const char* colsMessage) {
    if (m.rows != out.rows) shapeError(rowsMessage);
    if (m.cols != out.cols) shapeError(colsMessage);
}

// The sizes of a free operation's operands are the caller's business; a mismatch is a bug.
void requireSizes(bool fits, const char* operation, const Matrix& a, const Matrix& b) {
    // Unlike shapeError this cannot be caught: the process ends after the sizes are printed.
    if (fits) return;
    std::fprintf(stderr, "%s: operands of %llu x %llu and %llu x %llu do not fit\n", operation,
                 static_cast<unsigned long long>(a.rows), static_cast<unsigned long long>(a.cols),
                 static_cast<unsigned long long>(b.rows), static_cast<unsigned long long>(b.cols));
    std::abort();
}

// Operands rows, operands columns, result rows, result columns; compared in that order.
struct ElementwiseTexts {
    const char* operandRows;
    const char* operandCols;
    const char* resultRows;
    const char* resultCols;
};

template <class Operation>
Matrix& elementwiseOperation(Matrix& out, const Matrix& a, const Matrix& b, const ElementwiseTexts& texts,
                             Operation operation) {
    // The operands are checked against each other first and then against the result. An element is
    // read before the same position is written, so out may be one of the operands.
    checkSameShape(a, b, texts.operandRows, texts.operandCols);
    checkSameShape(a, out, texts.resultRows, texts.resultCols);
    for (std::uint64_t i = 0; i < out.rows; ++i)
        for (std::uint64_t j = 0; j < out.cols; ++j) out(i, j) = operation(a(i, j), b(i, j));
    return out;
}

template <class Operation>
Matrix& scalarOperation(Matrix& out, const Matrix& m, const char* rowsMessage, const char* colsMessage,
                        Operation operation) {
    checkSameShape(m, out, rowsMessage, colsMessage);
    // With equal shapes the elements correspond by position in the block, so one loop over the
    // block is enough; out may be m itself.
    const std::uint64_t count = out.rows * out.cols;
    for (std::uint64_t k = 0; k < count; ++k) out.data[k] = operation(m.data[k]);
    return out;
}

}  // namespace

template <class T>
EngineMatrix<T>::EngineMatrix(std::uint64_t rows_, std::uint64_t cols_)
    : data(allocateBlock<T>(rows_, cols_)), rows(rows_), cols(cols_) {
    // Callers rely on the zeros: sums are accumulated straight into a new matrix, and an identity
    // sets its diagonal only.
    std::fill(data, data + rows * cols, T(0));
}

template <class T>
EngineMatrix<T>::EngineMatrix(const EngineMatrix& other) : rows(other.rows), cols(other.cols) {
    if (other.data) {
        data = allocateBlock<T>(rows, cols);
        std::copy(other.data, other.data + rows * cols, data);
    }
}

// Takes over the block and leaves the source as an empty 0 x 0 matrix without one, so that its
// destructor has nothing to release.
template <class T>
EngineMatrix<T>::EngineMatrix(EngineMatrix&& other) noexcept
    : data(std::exchange(other.data, nullptr)), rows(std::exchange(other.rows, 0)),
      cols(std::exchange(other.cols, 0)) {}

template <class T>
EngineMatrix<T>& EngineMatrix<T>::operator=(const EngineMatrix& other) {
    if (this == &other) return *this;
    // The new block is allocated and filled before the old one is released; if the allocation
    // throws, this matrix keeps its contents.
    T* block = other.data ? allocateBlock<T>(other.rows, other.cols) : nullptr;
    if (block) std::copy(other.data, other.data + other.rows * other.cols, block);
    delete[] data;
    data = block;
    rows = other.rows;
    cols = other.cols;
    return *this;
}

template <class T>
EngineMatrix<T>& EngineMatrix<T>::operator=(EngineMatrix&& other) noexcept {
    // Without this test a self-assignment would delete the block and then take it over.
    if (this == &other) return *this;
    delete[] data;
    data = std::exchange(other.data, nullptr);
    rows = std::exchange(other.rows, 0);
    cols = std::exchange(other.cols, 0);
    return *this;
}

template <class T>
EngineMatrix<T>::~EngineMatrix() {
    delete[] data;
}

// Sorts each column on its own in ascending order and returns the sorted matrix and, in the same
// shape, the row each element came from. The column (3, 1, 2) gives (1, 2, 3) and the rows (1, 2,
// 0). Equal neighbours are not exchanged, so they keep their order.
template <class T>
std::vector<EngineMatrix<T>> EngineMatrix<T>::Sort() const {
    EngineMatrix sorted(*this);
    EngineMatrix indices(rows, cols);
    for (std::uint64_t j = 0; j < cols; ++j)
        for (std::uint64_t i = 0; i < rows; ++i) indices(i, j) = static_cast<T>(i);
    // Bubble passes over every column until no neighbouring pair is out of order; a pair with a
    // NaN is exchanged in a pass but never counts as out of order, so the passes end.
    for (;;) {
        for (std::uint64_t j = 0; j < cols; ++j)
            for (std::uint64_t k = 1; k < rows; ++k)
                if (!(sorted(k - 1, j) <= sorted(k, j))) {
                    std::swap(sorted(k - 1, j), sorted(k, j));
                    std::swap(indices(k - 1, j), indices(k, j));
                }
        bool finished = true;
        for (std::uint64_t j = 0; j < cols && finished; ++j)
            for (std::uint64_t k = 1; k < rows; ++k)
                if (sorted(k, j) < sorted(k - 1, j)) {
                    finished = false;
                    break;
                }
        if (finished) break;
    }
    // Moving into a sized vector avoids the copies of both matrices that a braced list would make.
    std::vector<EngineMatrix> result(2);
    result[0] = std::move(sorted);
    result[1] = std::move(indices);
    return result;
}

template <class T>
EngineMatrix<T>& EngineMatrix<T>::Diag(const EngineMatrix& in)
    requires std::same_as<T, double>
{
    // The shape of the input picks the direction: a vector fills the diagonal of a square output,
    // a matrix hands its diagonal to a vector output. A 1 x 1 input counts as a vector and ends in
    // a shape exception, since it would need a 1 x 1 output, which is refused.
    if (in.rows == 1 || in.cols == 1) {
        if (rows == 1 || cols == 1) shapeError("Output must be declared as matrix");
        if (rows != cols)
            shapeError("Output matrix is not square -> possibly not all the vector elements are placed on the diagonal");
        if (in.cols == 1 && rows != in.rows)
            shapeError("Size of the input and output columns are not matching (vector input)");
        if (in.rows == 1 && cols != in.cols)
            shapeError("Size of the input and output rows are not matching (vector input)");
        // Earlier contents are cleared, so everything off the diagonal is zero afterwards.
        std::fill(data, data + rows * cols, 0.0);
        for (std::uint64_t i = 0; i < rows; ++i) (*this)(i, i) = in.cols == 1 ? in(i, 0) : in(0, i);
        return *this;
    }
    if (rows >= 2 && cols >= 2) shapeError("Output must be declared as column or row vector (matrix input)");
    if (cols == 1 && rows != in.rows) shapeError("Size of the input and output rows are not matching (matrix input)");
    if (rows == 1 && cols != in.cols) shapeError("Size of the input and output are not matching (matrix input)");
    // The vector output, in contrast, is not cleared. A 5 x 3 input has a diagonal of three, so in
    // a 5 x 1 output the last two elements keep what they held.
    const std::uint64_t diagonal = std::min(in.rows, in.cols);
    // An output without elements passes the checks above but has no room for the diagonal.
    if (diagonal > 0 && rows * cols == 0) shapeError("Size of the input and output are not matching (matrix input)");
    const bool column = cols == 1 && rows >= 2;
    for (std::uint64_t i = 0; i < diagonal; ++i) {
        if (column)
            (*this)(i, 0) = in(i, i);
        else
            (*this)(0, i) = in(i, i);
    }
    return *this;
}

template <class T>
EngineMatrix<T>& EngineMatrix<T>::ElementwiseDivision(const EngineMatrix& a, const EngineMatrix& b)
    requires std::same_as<T, double>
{
    static constexpr ElementwiseTexts texts{
        "Matrices must have equal dimensions in the elementwise division - rows",
        "Matrices must have equal dimensions in the elementwise division - columns",
        "Resulting matrix must have equal dimensions as argument matrices in the elementwise division - rows",
        "Resulting matrix must have equal dimensions as argument matrices in the elementwise division - columns"};
    // A zero in b is not caught: the quotient follows floating-point rules and becomes infinite,
    // or NaN for 0 / 0.
    return elementwiseOperation(*this, a, b, texts, [](double x, double y) { return x / y; });
}

template <class T>
EngineMatrix<T>& EngineMatrix<T>::ElementwiseMultiplication(const EngineMatrix& a, const EngineMatrix& b)
    requires std::same_as<T, double>
{
    static constexpr ElementwiseTexts texts{
        "Matrices must have equal dimensions in the elementwise multiplication - rows",
        "Matrices must have equal dimensions in the elementwise multiplication - columns",
        "Resulting matrix must have equal dimensions as argument matrices in the elementwise multiplication - rows",
        "Resulting matrix must have equal dimensions as argument matrices in the elementwise multiplication - "
        "columns"};
    return elementwiseOperation(*this, a, b, texts, [](double x, double y) { return y * x; });
}

template <class T>
EngineMatrix<T>& EngineMatrix<T>::ScalarDivision(double s, const EngineMatrix& m)
    requires std::same_as<T, double>
{
    // The scalar is the numerator: s = 1 turns an element 4 into 0.25.
    return scalarOperation(
        *this, m, "Resulting matrix must have equal dimensions as argument matrix in the elementwise division - rows",
        "Resulting matrix must have equal dimensions as argument matrix in the elementwise division - columns",
        [s](double v) { return s / v; });
}

template <class T>
EngineMatrix<T>& EngineMatrix<T>::ScalarMultiplication(double s, const EngineMatrix& m)
    requires std::same_as<T, double>
{
    return scalarOperation(
        *this, m,
        "Resulting matrix must have equal dimensions as argument matrix in the elementwise multiplication - rows",
        "Resulting matrix must have equal dimensions as argument matrix in the elementwise multiplication - columns",
        [s](double v) { return v * s; });
}

template <class T>
EngineMatrix<T>& EngineMatrix<T>::ScalarAddition(double s, const EngineMatrix& m)
    requires std::same_as<T, double>
{
    return scalarOperation(
        *this, m, "Resulting matrix must have equal dimensions as argument matrix in the elementwise addition - rows",
        "Resulting matrix must have equal dimensions as argument matrix in the elementwise addition - columns",
        [s](double v) { return v + s; });
}

template <class T>
EngineMatrix<T>& EngineMatrix<T>::ScalarSubtraction(double s, const EngineMatrix& m)
    requires std::same_as<T, double>
{
    // The scalar is what is subtracted from: s = 1 turns an element 0.25 into 0.75. Adding a
    // negative s with ScalarAddition gives the opposite sign.
    return scalarOperation(
        *this, m,
        "Resulting matrix must have equal dimensions as argument matrix in the elementwise subtraction - rows",
        "Resulting matrix must have equal dimensions as argument matrix in the elementwise subtraction - columns",
        [s](double v) { return s - v; });
}

template <class T>
EngineMatrix<T>& EngineMatrix<T>::Tile(const EngineMatrix& m, unsigned rowFactor, unsigned colFactor)
    requires std::same_as<T, double>
{
    if (m.rows * rowFactor != rows) shapeError("Tiling factor and size of the output matrix do not fit - rows");
    if (m.cols * colFactor != cols) shapeError("Tiling factor and size of the output matrix do not fit - columns");
    // The remainders repeat the source block: a 1 x 3 row with factors 2 and 1 fills both rows of
    // a 2 x 3 output. An empty source requires an empty output, so the loop body, and with it a
    // remainder by zero, is not reached.
    for (std::uint64_t j = 0; j < cols; ++j)
        for (std::uint64_t i = 0; i < rows; ++i) (*this)(i, j) = m(i % m.rows, j % m.cols);
    return *this;
}

template <class T>
EngineMatrix<T>& EngineMatrix<T>::Linspace(double start, double end, unsigned count)
    requires std::same_as<T, double>
{
    if (rows != 1) shapeError("Number of rows must be equal 1 - Linspace");
    // The text keeps its placeholder, and the number travels separately as the exception's
    // argument.
    if (cols != count) throw EngineException(2, "Number of columns must be equal %1 - Linspace", std::to_string(count));
    if (count == 1) {
        // One value has no step: (end - start) / 0.
        data[0] = start;
        return *this;
    }
    const double step = (end - start) / static_cast<double>(count - 1);
    // Each value is computed from start rather than from its predecessor, so rounding errors do
    // not add up; from 0 to 1 with 5 values the step is 0.25. The last value can still miss end by
    // rounding. A count of 0 writes nothing.
    for (unsigned k = 0; k < count; ++k) data[k] = start + k * step;
    return *this;
}

template <class T>
EngineMatrix<T>& EngineMatrix<T>::Transpose()
    requires std::same_as<T, double>
{
    // Works through a second matrix because the shape changes as well: a 2 x 3 matrix becomes 3 x
    // 2. References to elements of the old block are invalid afterwards.
    EngineMatrix t(cols, rows);
    for (std::uint64_t j = 0; j < cols; ++j)
        for (std::uint64_t i = 0; i < rows; ++i) t(j, i) = (*this)(i, j);
    *this = std::move(t);
    return *this;
}

EngineMatrix<double> MatrixProduct(const EngineMatrix<double>& a, const EngineMatrix<double>& b) {
    requireSizes(a.cols == b.rows, "MatrixProduct", a, b);
    Matrix c(a.rows, b.cols);
    // Every c(i, j) sums its products in the order k = 0, 1, ... from +0, so the sum is never -0
    // and a term 0 x b(k, j) with a finite b(k, j) leaves it as it is. A left factor that is
    // mostly zeros (the boundary couplings) is therefore multiplied by its other elements only,
    // with the same result to the bit.
    const std::uint64_t count = a.rows * a.cols;
    // The zeros of a are counted first, so the scan of b is made only if at least half of a is
    // zero. b has to be finite throughout because 0 times infinity or NaN is NaN, which skipping
    // the term would lose. A 2 x 2 factor with two zeros already qualifies.
    const std::uint64_t zeros = static_cast<std::uint64_t>(std::count(a.data, a.data + count, 0.0));
    const bool sparse = 2 * zeros >= count && std::all_of(b.data, b.data + b.rows * b.cols,
                                                           [](double v) { return std::isfinite(v); });
    if (!sparse) {
        for (std::uint64_t j = 0; j < b.cols; ++j)
            for (std::uint64_t k = 0; k < a.cols; ++k) {
                const double bkj = b(k, j);
                for (std::uint64_t i = 0; i < a.rows; ++i) c(i, j) += a(i, k) * bkj;
            }
        return c;
    }
    // Column k of a meets row k of b: its other elements, gathered once, serve every column of
    // c, which thus still receives its terms in the order of k.
    std::vector<std::pair<std::uint64_t, double>> column;
    // One column has at most a.rows elements to keep, so the list does not grow again while it is
    // reused.
    column.reserve(a.rows);
    for (std::uint64_t k = 0; k < a.cols; ++k) {
        column.clear();
        // A NaN in a compares unequal to zero and is therefore kept, so it reaches the result as
        // in the full loop.
        for (std::uint64_t i = 0; i < a.rows; ++i)
            if (a(i, k) != 0.0) column.emplace_back(i, a(i, k));
        for (std::uint64_t j = 0; j < b.cols; ++j) {
            const double bkj = b(k, j);
            for (const auto& [i, aik] : column) c(i, j) += aik * bkj;
        }
    }
    return c;
}

EngineMatrix<double> MatrixSum(const EngineMatrix<double>& a, const EngineMatrix<double>& b) {
    requireSizes(a.rows == b.rows && a.cols == b.cols, "MatrixSum", a, b);
    // The copy gives the result its shape and first operand; both operands stay unchanged.
    Matrix c(a);
    for (std::uint64_t k = 0; k < a.rows * a.cols; ++k) c.data[k] += b.data[k];
    return c;
}

EngineMatrix<double> MatrixDifference(const EngineMatrix<double>& a, const EngineMatrix<double>& b) {
    requireSizes(a.rows == b.rows && a.cols == b.cols, "MatrixDifference", a, b);
    Matrix c(a);
    for (std::uint64_t k = 0; k < a.rows * a.cols; ++k) c.data[k] -= b.data[k];
    return c;
}

bool IdenticalMatrices(const EngineMatrix<double>& a, const EngineMatrix<double>& b) {
    if (a.rows != b.rows || a.cols != b.cols) return false;
    const std::uint64_t count = a.rows * a.cols;
    // Compares bits, not values: +0 and -0 count as different, while NaNs with the same bits count
    // as equal. Empty matrices are settled before memcmp, because their blocks may be null.
    return count == 0 || std::memcmp(a.data, b.data, count * sizeof(double)) == 0;
}

// Instantiates the members whose definitions are visible here; Eigensolver and BlockEigensolver
// are defined and instantiated in eigen_solver.cpp.
template class EngineMatrix<double>;
// Member by member: the double-only members must not be instantiated for the counts.
template EngineMatrix<std::uint64_t>::EngineMatrix(std::uint64_t, std::uint64_t);
template EngineMatrix<std::uint64_t>::EngineMatrix(const EngineMatrix&);
template EngineMatrix<std::uint64_t>::EngineMatrix(EngineMatrix&&) noexcept;
template EngineMatrix<std::uint64_t>& EngineMatrix<std::uint64_t>::operator=(const EngineMatrix&);
template EngineMatrix<std::uint64_t>& EngineMatrix<std::uint64_t>::operator=(EngineMatrix&&) noexcept;
template EngineMatrix<std::uint64_t>::~EngineMatrix();
// Another member used on matrices of counts needs a line of its own in this list, or the program
// will not link.
template std::vector<EngineMatrix<std::uint64_t>> EngineMatrix<std::uint64_t>::Sort() const;
