/*
 * Builds the h x h matrices that return light at the slab's faces and places them in the
 * off-diagonal blocks of the full coupling. Both reflector models start from the same cosine
 * weights over the first hemisphere. The coupling functions take either a finished h x h block or
 * a 1 x N row of interface reflectances, told apart by the column count alone, and turn a row into
 * a diagonal block. A hemisphere's width is half the column count of the row it is read from, so
 * all rows of one slab must have the same width.
 */
#include "processing/radiative_transfer/boundary_matrices.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

namespace {

using Matrix = EngineMatrix<double>;

constexpr double inversePi = 0.3183098861837907;

Matrix firstHalf(const Matrix& row) {
    Matrix half(1, row.cols / 2);
    for (std::uint64_t k = 0; k < half.cols; ++k) half(0, k) = row(0, k);
    return half;
}

// |mu_i Omega_i| / pi over the first hemisphere; the halves must have one width (code 2).
Matrix lambertWeights(const Matrix& omega, const Matrix& mu) {
    const Matrix muHalf = firstHalf(mu);
    Matrix w(1, muHalf.cols);
    w.ElementwiseMultiplication(muHalf, firstHalf(omega));
    for (std::uint64_t i = 0; i < w.cols; ++i) w(0, i) = std::fabs(w(0, i)) * inversePi;
    return w;
}

// The diagonal matrix of row 0's entries from .. to - 1.
Matrix diagonalOfRow(const Matrix& row, std::uint64_t from, std::uint64_t to) {
    // Column `from` lands at (0, 0): for a row of 26 entries, 13 to 26 gives a 13 x 13 matrix that
    // starts with entry 13.
    Matrix d(to - from, to - from);
    for (std::uint64_t k = from; k < to; ++k) d(k - from, k - from) = row(0, k);
    return d;
}

// [[0, X], [Y, 0]] with a x a zero blocks on the diagonal; blocks are read only where they have
// elements.
Matrix placeBlocks(std::uint64_t a, const Matrix& x, const Matrix& y) {
    // With a = 13 and 13 x 13 blocks the result is 26 x 26, x(0, 0) goes to (0, 13) and y(0, 0) to
    // (13, 0). Elements not written stay zero.
    Matrix result(a + y.rows, a + x.cols);
    for (std::uint64_t j = 0; j < x.cols; ++j)
        for (std::uint64_t i = 0; i < std::min(a, x.rows); ++i) result(i, a + j) = x(i, j);
    for (std::uint64_t j = 0; j < std::min(a, y.cols); ++j)
        for (std::uint64_t i = 0; i < y.rows; ++i) result(a + i, j) = y(i, j);
    return result;
}

Matrix topBlock(std::uint64_t a, const Matrix& top) {
    // A row of interface reflectances becomes a diagonal, because a smooth interface returns each
    // stream only into its mirror stream. The top takes the second half of the row.
    return top.cols == a ? top : diagonalOfRow(top, top.cols / 2, top.cols);
}

}  // namespace

Matrix LambertBoundaryMatrix(const double& b, const double& a, const Matrix& omega, const Matrix& mu) {
    const Matrix w = lambertWeights(omega, mu);
    const std::uint64_t h = w.cols;
    Matrix m(h, h);
    // The diffuse part does not depend on the arriving stream, so all columns are equal. For b =
    // 0.5 and a = 0.2 each column is 0.4 w, and the specular part then adds 0.1 on the diagonal.
    for (std::uint64_t col = 0; col < h; ++col)
        for (std::uint64_t l = 0; l < h; ++l) m(l, col) = (1 - a) * b * w(0, l);
    for (std::uint64_t l = 0; l < h; ++l) m(l, l) += a * b;
    return m;
}

Matrix BackingBoundaryMatrix(const double& g, const double& f, const Matrix& omega, const Matrix& mu,
                             const Matrix& R) {
    const Matrix w = lambertWeights(omega, mu);
    const std::uint64_t h = R.cols / 2;
    assert(h <= w.cols && "the interface reflectance belongs to the streams of omega and mu");
    // The streams inside the critical angle: the leading run with R < 1.
    double e = 0;
    // The sum stops at the first stream with total reflection, so it relies on the streams being
    // ordered with those inside the critical angle first.
    for (std::uint64_t i = 0; i < h && R(0, i) < 1; ++i) e += w(0, i);
    std::vector<double> t(h);
    double spread = 0;
    for (std::uint64_t l = 0; l < h; ++l) {
        // Share of the backing's diffuse light that leaves through the interface in stream l. It
        // is 0 where R = 1.
        t[l] = (1 - R(0, l)) * w(0, l) / e;
        spread += t[l];
    }
    // What does not get through is the interface's mean reflectance for diffuse light, as seen
    // from the backing.
    const double v = 1 - spread;
    const double s = f * g;
    const double d = (1 - f) * g;
    // Denominator of the geometric series of reflections between backing and interface. For g =
    // 0.5 and v = 0.1 it is 1 - 0.05 = 0.95.
    const double multiple = 1 - (d + s) * v;
    Matrix m(h, h);
    for (std::uint64_t col = 0; col < h; ++col) {
        const double rm = R(0, col);
        // Light of column col crosses the interface with 1 - rm, may bounce specularly first,
        // which gives the factor 1 / (1 - s rm), and then leaves diffusely by the shares t.
        for (std::uint64_t l = 0; l < h; ++l) m(l, col) = d * t[l] * (1 - rm) / ((1 - s * rm) * multiple);
    }
    for (std::uint64_t l = 0; l < h; ++l) {
        const double rl = R(0, l);
        // The interface's own reflection plus the specular path through it and back. For rl = 0.1
        // and s = 0.5 this is 0.1 + 0.5 * 0.81 / 0.95, about 0.53.
        m(l, l) += rl + s * ((1 - rl) * (1 - rl)) / (1 - s * rl);
    }
    return m;
}

Matrix BlackBackingCoupling(int flag, int a, const std::vector<Matrix>& optics) {
    const Matrix& omega = optics[0];
    const Matrix& mu = optics[1];
    const Matrix& R = optics[2];
    // With reflectance 0 the matrix is all zeros whatever a is; it matters only as a block of the
    // right width.
    const Matrix black = LambertBoundaryMatrix(0.0, static_cast<double>(a), omega, mu);
    if (flag != 0 || a != 1) return TwoInterfaceCoupling(R.cols, R, black);
    return TwoInterfaceCoupling(R.cols, black, R);
}

Matrix BoundaryCoupling(std::size_t n, const Matrix& top, const Matrix& bottom) {
    const std::uint64_t a = n / 2;
    const Matrix x = topBlock(a, top);
    if (bottom.cols == a) return placeBlocks(a, x, bottom);
    return placeBlocks(a, x, Matrix(bottom.rows, bottom.cols));
}

Matrix TwoInterfaceCoupling(std::size_t n, const Matrix& top, const Matrix& bottom) {
    const std::uint64_t a = n / 2;
    const Matrix x = topBlock(a, top);
    if (bottom.cols == a) return placeBlocks(a, x, bottom);
    // The bottom takes the first half of its row and the top the second: for n = 26, entries 0 to
    // 12 and 13 to 25.
    return placeBlocks(a, x, diagonalOfRow(bottom, 0, bottom.cols / 2));
}
