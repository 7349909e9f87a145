// The dense matrix of the discretised flux solver. Storage is column-major; a vector is a matrix
// with one row or one column. Most operations are members called on an output that the caller
// has already made with the size the result must have: the member checks that size against its
// arguments before it writes anything, so a failed call leaves the output as it was, and
// otherwise overwrites the output in place without allocating.
#pragma once

#include <concepts>
#include <cstdint>
#include <vector>

template <class T>
class EngineMatrix {
public:
    // The empty matrix: no block, 0 x 0.
    EngineMatrix() = default;
    // Every element zero. A block whose byte count does not fit 64 bits is the allocator's
    // out-of-memory error.
    EngineMatrix(std::uint64_t rows, std::uint64_t cols);
    EngineMatrix(const EngineMatrix& other);
    EngineMatrix(EngineMatrix&& other) noexcept;
    EngineMatrix& operator=(const EngineMatrix& other);
    EngineMatrix& operator=(EngineMatrix&& other) noexcept;
    ~EngineMatrix();

    T& operator()(std::uint64_t i, std::uint64_t j) { return data[i + j * rows]; }
    const T& operator()(std::uint64_t i, std::uint64_t j) const { return data[i + j * rows]; }

    // Every column sorted ascending on its own (equal elements keep their order), and the row each
    // element came from: [sorted, indices].
    std::vector<EngineMatrix> Sort() const;

    // Output-declared members; each failure is EngineException code 2.
    // A diagonal matrix from a vector, or the diagonal of a matrix into a vector.
    EngineMatrix& Diag(const EngineMatrix& in)
        requires std::same_as<T, double>;
    EngineMatrix& ElementwiseDivision(const EngineMatrix& a, const EngineMatrix& b)
        requires std::same_as<T, double>;
    // The output may be a or b.
    EngineMatrix& ElementwiseMultiplication(const EngineMatrix& a, const EngineMatrix& b)
        requires std::same_as<T, double>;
    // s / m(i, j)
    EngineMatrix& ScalarDivision(double s, const EngineMatrix& m)
        requires std::same_as<T, double>;
    // m(i, j) * s
    EngineMatrix& ScalarMultiplication(double s, const EngineMatrix& m)
        requires std::same_as<T, double>;
    // m(i, j) + s
    EngineMatrix& ScalarAddition(double s, const EngineMatrix& m)
        requires std::same_as<T, double>;
    // s - m(i, j)
    EngineMatrix& ScalarSubtraction(double s, const EngineMatrix& m)
        requires std::same_as<T, double>;
    // m repeated rowFactor times downwards and colFactor times across.
    EngineMatrix& Tile(const EngineMatrix& m, unsigned rowFactor, unsigned colFactor)
        requires std::same_as<T, double>;
    // count evenly spaced values from start towards end in a 1 x count output.
    EngineMatrix& Linspace(double start, double end, unsigned count)
        requires std::same_as<T, double>;

    // Replaced by its transpose.
    EngineMatrix& Transpose()
        requires std::same_as<T, double>;

    // [V, lambda]: eigenvector j in column j of V (largest component 1), eigenvalue j in row j of
    // the n x 1 lambda, in the order the roots converged. Only real eigenvalues are computed.
    std::vector<EngineMatrix> Eigensolver() const
        requires std::same_as<T, double>;
    // [E, D] of a 2n x 2n matrix of the form [[A, B], [-B, -A]], of which only the top half is
    // read: column j < n of E belongs to +k_j, column n + j to -k_j, and D = diag(k, -k).
    std::vector<EngineMatrix> BlockEigensolver() const
        requires std::same_as<T, double>;

    T* data = nullptr;
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
};

// a * b, a + b and a - b; the sizes must fit.
EngineMatrix<double> MatrixProduct(const EngineMatrix<double>& a, const EngineMatrix<double>& b);
EngineMatrix<double> MatrixSum(const EngineMatrix<double>& a, const EngineMatrix<double>& b);
EngineMatrix<double> MatrixDifference(const EngineMatrix<double>& a, const EngineMatrix<double>& b);
// The same shape and the same bits in every element: whatever is computed from one is computed
// from the other.
bool IdenticalMatrices(const EngineMatrix<double>& a, const EngineMatrix<double>& b);
