// Eigenvalues and eigenvectors of the flux solver's real matrices: balancing, reduction to upper
// Hessenberg form by stabilised elimination, shifted double-step QR iteration and back
// substitution. The transport matrices have real eigenvalues, so only real arithmetic is used: a
// pair of roots is always taken as real and every root as a 1 x 1 block. Downstream results are
// compared in their last bits, so the order of the operations is kept as it is.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "processing/radiative_transfer/engine_exception.h"
#include "processing/radiative_transfer/engine_matrix.h"

namespace {

// Sets the level at which a number counts as rounding noise: a subdiagonal element this small
// beside its diagonal neighbours splits the matrix in hessenbergQR, and a zero divisor in
// backSubstitute becomes eps times the norm.
constexpr double eps = 2.220446049250313e-16;  // 2^-52

// n rows of n doubles in one block, addressed as a[i][j].
class RowArray {
public:
    // block_ starts as zeros and rows_[i] points at its element i * n. Swapping two pointers
    // exchanges whole rows without moving an element, as undoBalancing does, so the contents must
    // be read through get() and not by their position in the block.
    explicit RowArray(int n) : block_(static_cast<std::size_t>(n) * static_cast<std::size_t>(n)), rows_(n) {
        for (int i = 0; i < n; ++i) rows_[i] = block_.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(n);
    }
    double** get() { return rows_.data(); }

private:
    std::vector<double> block_;
    std::vector<double*> rows_;
};

void exchangeRows(double** a, int i, int k, int fromColumn, int toColumn) {
    for (int j = fromColumn; j <= toColumn; ++j) std::swap(a[i][j], a[k][j]);
}

// Exchanging two columns together with the two rows of the same indices is a similarity transform,
// which keeps the eigenvalues; the callers therefore pair this with exchangeRows on the same
// indices.
void exchangeColumns(double** a, int j, int k, int fromRow, int toRow) {
    for (int i = fromRow; i <= toRow; ++i) std::swap(a[i][j], a[i][k]);
}

// Isolates the rows and columns that already hold an eigenvalue and scales the rest by powers of
// the radix until row and column norms are close. Returns 1 for a matrix with a non-finite
// element, whose sums would never leave the scaling loops.
int balanceMatrix(int n, double** a, double* scale, int& low, int& high, int radix) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (!std::isfinite(a[i][j])) return 1;
    const double b = radix;
    const double b2 = b * b;
    // m and k bound the block still being worked on and end up as low and high. A diagonal 3 x 3
    // matrix takes k from 2 to -1, so low is 0 and high is -1: the later loops from low to high
    // are empty and hessenbergQR reads the roots off the diagonal.
    int k = n - 1;
    int m = 0;
    for (bool found = true; found;) {
        found = false;
        // A row that is zero off the diagonal in columns 0 to k has an eigenvalue as its diagonal
        // element. It is moved to position k and left out from then on, which can make another row
        // qualify, hence the repeated scan.
        for (int j = k; j >= 0; --j) {
            double sum = 0;
            for (int i = 0; i <= k; ++i)
                if (i != j) sum += std::fabs(a[j][i]);
            if (sum != 0) continue;
            // Outside low to high, scale holds the index of the exchange partner; inside, it holds
            // the scale factor. undoBalancing tells the two apart by position alone.
            scale[k] = j;
            if (j != k) {
                exchangeColumns(a, j, k, 0, k);
                exchangeRows(a, j, k, m, n - 1);
            }
            --k;
            found = true;
        }
    }
    for (bool found = true; found;) {
        found = false;
        // The same search by columns: a column that is zero off the diagonal within m to k goes to
        // the front of the block.
        for (int j = m; j <= k; ++j) {
            double sum = 0;
            for (int i = m; i <= k; ++i)
                if (i != j) sum += std::fabs(a[i][j]);
            if (sum != 0) continue;
            scale[m] = j;
            if (j != m) {
                exchangeColumns(a, j, m, 0, k);
                exchangeRows(a, j, m, m, n - 1);
            }
            ++m;
            found = true;
        }
    }
    low = m;
    high = k;
    for (int i = low; i <= high; ++i) scale[i] = 1;
    for (bool scaled = true; scaled;) {
        scaled = false;
        for (int i = low; i <= high; ++i) {
            double c = 0;
            double r = 0;
            for (int j = low; j <= high; ++j)
                if (j != i) {
                    c += std::fabs(a[j][i]);
                    r += std::fabs(a[i][j]);
                }
            // A zero or overflowing sum would keep one of the loops below going for ever.
            if (c == 0 || r == 0 || !std::isfinite(c) || !std::isfinite(r)) continue;
            const double s = c + r;
            double f = 1;
            // Column i is multiplied by f and row i by 1 / f, while c is carried as c times f
            // squared, so that (c + r) / f is the new sum of both norms. With c = 1 and r = 16
            // this loop ends at f = 4 and c = 16; the new sum (16 + 16) / 4 = 8 is below 0.95 x
            // 17, so the scaling is applied.
            while (c < r / b) {
                f *= b;
                c *= b2;
            }
            while (c >= r * b) {
                f /= b;
                c /= b2;
            }
            // Asking for a gain of more than 5 percent keeps the outer loop from repeating for
            // negligible improvements.
            if ((c + r) / f < 0.95 * s) {
                scale[i] *= f;
                scaled = true;
                const double g = 1 / f;
                // The row is scaled out to column n - 1 and the column up to row 0, beyond the
                // block itself, because the elements right of and above the block enter the
                // eigenvectors and must fit the scaled ones.
                for (int j = low; j < n; ++j) a[i][j] *= g;
                for (int j = 0; j <= high; ++j) a[j][i] *= f;
            }
        }
    }
    return 0;
}

// Gaussian elimination as a similarity transform. For column m - 1 the largest element from row m
// down becomes the pivot, so no multiplier exceeds 1 in magnitude. The pivot's row goes to
// pivotRows, and the multipliers stay in the places they have just eliminated, where
// accumulateTransform finds them.
int reduceToHessenberg(int n, int low, int high, double** a, int* pivotRows) {
    for (int m = low + 1; m < high; ++m) {
        double x = 0;
        int i = m;
        for (int j = m; j <= high; ++j)
            if (std::fabs(a[j][m - 1]) > std::fabs(x)) {
                x = a[j][m - 1];
                i = j;
            }
        pivotRows[m] = i;
        if (i != m) {
            exchangeRows(a, i, m, m - 1, n - 1);
            exchangeColumns(a, i, m, 0, high);
        }
        if (x != 0) {
            for (i = m + 1; i <= high; ++i) {
                double y = a[i][m - 1];
                if (y == 0) continue;
                y = y / x;
                a[i][m - 1] = y;
                for (int j = m; j < n; ++j) a[i][j] -= y * a[m][j];
                // Subtracting y times row m from row i has to be matched by adding y times column
                // i to column m, or the eigenvalues would change.
                for (int j = 0; j <= high; ++j) a[j][m] += y * a[j][i];
            }
        }
    }
    return 0;
}

// Rebuilds the product of the elimination steps from the stored multipliers and exchanges, last
// step first, so that z takes a vector of the Hessenberg matrix back to the balanced one. It has
// to run before hessenbergQR, which overwrites both a and the array holding the pivot rows.
int accumulateTransform(int n, int low, int high, double** a, const int* pivotRows, double** z) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) z[i][j] = i == j ? 1.0 : 0.0;
    for (int i = high - 1; i > low; --i) {
        for (int k = i + 1; k <= high; ++k) z[k][i] = a[k][i - 1];
        const int j = pivotRows[i];
        if (j != i) {
            for (int k = i; k <= high; ++k) {
                z[i][k] = z[j][k];
                z[j][k] = 0;
            }
            z[j][i] = 1;
        }
    }
    return 0;
}

// Eigenvectors of the quasi-triangular matrix left by the QR step, every root a 1 x 1 block,
// transformed back with z. Returns 1 for a matrix that is zero on and above the subdiagonal.
int backSubstitute(int n, int low, int high, double** a, const double* wr, double** z) {
    double norm = 0;
    for (int i = 0; i < n; ++i)
        for (int j = std::max(i - 1, 0); j < n; ++j) norm += std::fabs(a[i][j]);
    if (norm == 0) return 1;
    // The columns are solved from the last to the first, because column en is overwritten with its
    // vector while the columns left of it are still needed. For [[2, 1], [0, 3]] the root 3 gives
    // w = 2 - 3 = -1, r = 1 and a[0][1] = 1, thus the vector (1, 1).
    for (int en = n - 1; en >= 0; --en) {
        const double p = wr[en];
        a[en][en] = 1;
        for (int i = en - 1; i >= 0; --i) {
            double w = a[i][i] - p;
            double r = a[i][en];
            for (int j = i + 1; j < en; ++j) r += a[i][j] * a[j][en];
            // A repeated root makes the divisor zero; the substitute stands for a difference at
            // rounding level.
            if (w == 0) w = eps * norm;
            a[i][en] = -r / w;
        }
    }
    // Rows outside low to high took no part in the reduction, so their vector elements are taken
    // over directly; the 1 on the diagonal is already in z from the identity.
    for (int i = 0; i < n; ++i)
        if (i < low || i > high)
            for (int j = i + 1; j < n; ++j) z[i][j] = a[i][j];
    // Multiplies z by the triangular vectors in place. Column j needs columns of z no further
    // right than j, so going downwards from the last column reads none that is already
    // overwritten.
    for (int j = n - 1; j >= low; --j) {
        const int m = std::min(j, high);
        for (int i = low; i <= high; ++i) {
            double sum = 0;
            for (int k = low; k <= m; ++k) sum += z[i][k] * a[k][j];
            z[i][j] = sum;
        }
    }
    return 0;
}

// Returns 0, the position of a root that did not converge in 30 steps, or 99 when the back
// substitution found the matrix zero.
int hessenbergQR(int wantVectors, int n, int low, int high, double** a, double* wr, double** z, int* iterations) {
    for (int i = 0; i < n; ++i)
        if (i < low || i > high) {
            wr[i] = a[i][i];
            iterations[i] = 0;
        }
    // Sum of the shifts taken off the diagonal so far; it is added back when a root is stored.
    double t = 0;
    int en = high;
    while (en >= low) {
        int iter = 0;
        for (;;) {
            // Walks up from en to the first negligible subdiagonal element, which separates the
            // block l to en. A block of one or two rows yields its roots directly, a larger one
            // goes through another sweep.
            int l = en;
            while (l > low && std::fabs(a[l][l - 1]) > eps * (std::fabs(a[l - 1][l - 1]) + std::fabs(a[l][l]))) --l;
            double x = a[en][en];
            if (l == en) {
                a[en][en] = x + t;
                wr[en] = x + t;
                iterations[en] = iter;
                en -= 1;
                break;
            }
            const int na = en - 1;
            double y = a[na][na];
            double w = a[en][na] * a[na][en];
            if (l == na) {
                // The absolute value under the square root is what makes a pair come out real, and
                // giving the square root the sign of p avoids cancellation. For the block [[5, 2],
                // [1, 4]]: p = 0.5, w = 2, q = 2.25 and zz = 0.5 + 1.5 = 2, so the roots are 4 + 2
                // = 6 and 4 - 2 / 2 = 3.
                double p = (y - x) / 2;
                double q = p * p + w;
                double zz = std::sqrt(std::fabs(q));
                a[en][en] = x + t;
                a[na][na] = y + t;
                iterations[en] = -iter;
                iterations[na] = iter;
                x = x + t;
                zz = p < 0 ? p - zz : p + zz;
                wr[na] = x + zz;
                wr[en] = x - w / zz;
                if (wantVectors) {
                    x = a[en][na];
                    // A plane rotation of rows and then columns removes the block's subdiagonal
                    // element; z takes the same column rotation to stay the transform that belongs
                    // to a.
                    const double r = std::sqrt(x * x + zz * zz);
                    p = x / r;
                    q = zz / r;
                    for (int j = na; j < n; ++j) {
                        zz = a[na][j];
                        a[na][j] = q * zz + p * a[en][j];
                        a[en][j] = q * a[en][j] - p * zz;
                    }
                    auto rotateColumns = [&](double** m, int from, int to) {
                        for (int i = from; i <= to; ++i) {
                            const double u = m[i][na];
                            m[i][na] = q * u + p * m[i][en];
                            m[i][en] = q * m[i][en] - p * u;
                        }
                    };
                    rotateColumns(a, 0, en);
                    rotateColumns(z, low, high);
                }
                en -= 2;
                break;
            }
            if (iter == 30) {
                // en is at least 2 here, since blocks of one and two rows were dealt with above,
                // so the returned position cannot be confused with the 0 of success.
                iterations[en] = 31;
                return en;
            }
            // After 10 and 20 sweeps without a split the regular shifts may be going in circles. x
            // is moved from the diagonal into t, and this one sweep runs with shifts made from the
            // size of the last subdiagonal elements.
            if (iter == 10 || iter == 20) {
                t += x;
                for (int i = low; i <= en; ++i) a[i][i] -= x;
                const double s = std::fabs(a[en][na]) + std::fabs(a[na][en - 2]);
                x = y = 0.75 * s;
                w = -0.4375 * s * s;
            }
            ++iter;
            // Searches for a starting row m as far down the block as possible: p, q and r are the
            // scaled first column of the doubly shifted matrix, and two successive small
            // subdiagonal elements allow the sweep to begin below l.
            int m = en - 2;
            double p = 0;
            double q = 0;
            double r = 0;
            double zz = 0;
            for (;; --m) {
                zz = a[m][m];
                r = x - zz;
                double s = y - zz;
                p = (r * s - w) / a[m + 1][m] + a[m][m + 1];
                q = a[m + 1][m + 1] - zz - r - s;
                r = a[m + 2][m + 1];
                s = std::fabs(p) + std::fabs(q) + std::fabs(r);
                p /= s;
                q /= s;
                r /= s;
                if (m == l) break;
                if (std::fabs(a[m][m - 1]) * (std::fabs(q) + std::fabs(r)) <=
                    eps * std::fabs(p) * (std::fabs(a[m - 1][m - 1]) + std::fabs(zz) + std::fabs(a[m + 1][m + 1])))
                    break;
            }
            // reduceToHessenberg left multipliers in these places. The sweep reads them as matrix
            // elements, so they have to be zero before it starts.
            for (int i = m + 2; i <= en; ++i) a[i][i - 2] = 0;
            for (int i = m + 3; i <= en; ++i) a[i][i - 3] = 0;
            for (int k = m; k <= na; ++k) {
                if (k != m) {
                    p = a[k][k - 1];
                    q = a[k + 1][k - 1];
                    // The last reflection spans two rows only, because row k + 2 would lie below
                    // the block.
                    r = k != na ? a[k + 2][k - 1] : 0;
                    x = std::fabs(p) + std::fabs(q) + std::fabs(r);
                    if (x == 0) continue;
                    p /= x;
                    q /= x;
                    r /= x;
                }
                double s = std::sqrt(p * p + q * q + r * r);
                // With the sign of p, the sum p += s adds like signs and cannot cancel.
                if (p < 0) s = -s;
                // Past the first step the reflection leaves a single element in column k - 1; it
                // is multiplied by x because p, q and r were divided by it. In the first step that
                // element merely changes sign, and only if rows above m belong to the same block.
                if (k != m)
                    a[k][k - 1] = -s * x;
                else if (l != m)
                    a[k][k - 1] = -a[k][k - 1];
                p += s;
                x = p / s;
                y = q / s;
                zz = r / s;
                q /= p;
                r /= p;
                // The rows are changed out to column n - 1 and the columns from row 0, not just
                // inside the block, because backSubstitute needs the complete triangle.
                for (int j = k; j < n; ++j) {
                    p = a[k][j] + q * a[k + 1][j];
                    if (k != na) {
                        p += r * a[k + 2][j];
                        a[k + 2][j] -= p * zz;
                    }
                    a[k + 1][j] -= p * y;
                    a[k][j] -= p * x;
                }
                // The same column modification of a and of the accumulated transform.
                auto modifyColumns = [&](double** m, int from, int to) {
                    for (int i = from; i <= to; ++i) {
                        double c = x * m[i][k] + y * m[i][k + 1];
                        if (k != na) {
                            c += zz * m[i][k + 2];
                            m[i][k + 2] -= c * r;
                        }
                        m[i][k + 1] -= c * q;
                        m[i][k] -= c;
                    }
                };
                // Below row k + 3 these columns are zero in a Hessenberg matrix with its bulge, so
                // the change can stop there; z has no such zeros and is changed from low to high.
                modifyColumns(a, 0, std::min(en, k + 3));
                if (wantVectors) modifyColumns(z, low, high);
            }
        }
    }
    if (wantVectors && backSubstitute(n, low, high, a, wr, z) != 0) return 99;
    return 0;
}

// Undoes balanceMatrix in reverse: first the scaling, then the exchanges of the column search from
// low - 1 down, then those of the row search from high + 1 up. Overlapping exchanges undone in
// another order would leave elements in the wrong rows.
int undoBalancing(int n, int low, int high, const double* scale, double** z) {
    for (int i = low; i <= high; ++i)
        for (int j = 0; j < n; ++j) z[i][j] *= scale[i];
    auto exchange = [&](int i) {
        const int k = static_cast<int>(scale[i]);
        if (k != i) std::swap(z[i], z[k]);
    };
    for (int i = low - 1; i >= 0; --i) exchange(i);
    for (int i = high + 1; i < n; ++i) exchange(i);
    return 0;
}

// Divides a column by its element of largest magnitude, sign included, so that this element
// becomes 1: (2, -4) becomes (-0.5, 1). Of equal magnitudes the uppermost counts, and a zero
// column stays as it is.
int normalizeVectors(int n, double** z) {
    for (int j = 0; j < n; ++j) {
        double v = z[0][j];
        for (int i = 1; i < n; ++i)
            if (std::fabs(z[i][j]) > std::fabs(v)) v = z[i][j];
        if (v == 0) continue;
        const double f = 1 / v;
        for (int i = 0; i < n; ++i) z[i][j] *= f;
    }
    return 0;
}

// Overwrites a and returns 0 or a code whose hundreds name the stage: 101 is a non-finite element,
// 405 a root at position 5 that did not converge, 499 a zero matrix. Sizes below 2 give 1, a
// failed allocation 2. iterations first carries the pivot rows from the reduction to
// accumulateTransform and then receives the sweep counts.
int eigenSolve(int wantVectors, int n, double** a, double** z, double* wr, int* iterations) {
    if (n < 2) return 1;
    std::unique_ptr<double[]> scale(new (std::nothrow) double[static_cast<std::size_t>(n)]);
    if (!scale) return 2;
    int low = 0;
    int high = 0;
    if (const int c = balanceMatrix(n, a, scale.get(), low, high, 2)) return 100 + c;
    if (const int c = reduceToHessenberg(n, low, high, a, iterations)) return 200 + c;
    if (wantVectors)
        if (const int c = accumulateTransform(n, low, high, a, iterations, z)) return 300 + c;
    if (const int c = hessenbergQR(wantVectors, n, low, high, a, wr, z, iterations)) return 400 + c;
    if (wantVectors) {
        if (const int c = undoBalancing(n, low, high, scale.get(), z)) return 500 + c;
        if (const int c = normalizeVectors(n, z)) return 600 + c;
    }
    return 0;
}

using Matrix = EngineMatrix<double>;

}  // namespace

template <class T>
std::vector<EngineMatrix<T>> EngineMatrix<T>::Eigensolver() const
    requires std::same_as<T, double>
{
    if (rows != cols) throw EngineException(2, "Eigensolver: Matrix not square");
    // A square block of 8-byte elements has fewer than 2^31 rows.
    const int n = static_cast<int>(rows);
    RowArray a(n);
    RowArray z(n);
    std::vector<double> wr(static_cast<std::size_t>(n), 0.0);
    std::vector<int> iterations(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a.get()[i][j] = (*this)(i, j);
    if (const int c = eigenSolve(1, n, a.get(), z.get(), wr.data(), iterations.data()))
        throw EngineException(1, "Eigensolver: Error " + std::to_string(c));
    // Column j of the first matrix is the vector for row j of the second. The roots keep the
    // positions where they were found and are not sorted.
    std::vector<Matrix> result{Matrix(rows, rows), Matrix(rows, 1)};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) result[0](i, j) = z.get()[i][j];
        result[1](i, 0) = wr[static_cast<std::size_t>(i)];
    }
    return result;
}

template <class T>
std::vector<EngineMatrix<T>> EngineMatrix<T>::BlockEigensolver() const
    requires std::same_as<T, double>
{
    const std::uint64_t n = rows / 2;
    if (rows == 0 || cols <= std::max<std::uint64_t>(n, 1)) {
        std::fprintf(stderr, "BlockEigensolver: a %llu x %llu matrix has no elements (0, 1) and (0, %llu)\n",
                     static_cast<unsigned long long>(rows), static_cast<unsigned long long>(cols),
                     static_cast<unsigned long long>(n));
        std::abort();
    }
    // The transport matrices of layers without scattering are diagonal; two elements decide.
    if (std::fabs((*this)(0, 1)) <= 1e-10 && std::fabs((*this)(0, n)) <= 1e-10) {
        Matrix identity(rows, cols);
        for (std::uint64_t i = 0; i < std::min(rows, cols); ++i) identity(i, i) = 1;
        return {identity, *this};
    }
    // Only the upper half of the matrix is read; the result is that of [[a, b], [-b, -a]], whose
    // roots come in pairs +k and -k. For a vector (x, y), v = x + y satisfies (a - b)(a + b) v =
    // k^2 v, so a problem of half the size is enough. That one needs n of at least 2, or
    // Eigensolver throws.
    Matrix a(n, n);
    Matrix b(n, cols - n);
    for (std::uint64_t i = 0; i < n; ++i) {
        for (std::uint64_t j = 0; j < n; ++j) a(i, j) = (*this)(i, j);
        for (std::uint64_t j = n; j < cols; ++j) b(i, j - n) = (*this)(i, j);
    }
    const Matrix sum = MatrixSum(a, b);
    const std::vector<Matrix> squared = MatrixProduct(MatrixDifference(a, b), sum).Eigensolver();
    const Matrix& v = squared[0];
    // The squared roots are exact only to the rounding of the product's largest: a nearly
    // lossless, very thick layer's smallest comes out as zero or below, whose root would divide
    // the eigenvectors by zero. Such a root is taken at that rounding level instead.
    double largest = 0;
    for (std::uint64_t j = 0; j < n; ++j) largest = std::max(largest, std::fabs(squared[1](j, 0)));
    const double resolved = static_cast<double>(n) * eps * largest;
    Matrix k(n, 1);
    for (std::uint64_t j = 0; j < n; ++j) k(j, 0) = std::sqrt(std::max(squared[1](j, 0), resolved));
    // w becomes (a + b) v / k, which is the difference x - y of the two halves of the vector.
    Matrix w = MatrixProduct(sum, v);
    for (std::uint64_t j = 0; j < n; ++j)
        for (std::uint64_t i = 0; i < n; ++i) w(i, j) /= k(j, 0);
    // Half the sum and half the difference of v and w would be x and y; the factor 2 does not
    // matter to an eigenvector. In scalars, a = 5 and b = 4 give k^2 = 1 x 9, k = 3, w = 3 for v =
    // 1, and the vector (4, -2): 5 x 4 - 4 x 2 = 12 = 3 x 4. For -k the two halves change places.
    Matrix e(2 * n, 2 * n);
    for (std::uint64_t j = 0; j < n; ++j)
        for (std::uint64_t i = 0; i < n; ++i) {
            const double plus = v(i, j) + w(i, j);
            const double minus = v(i, j) - w(i, j);
            e(i, j) = plus;
            e(i, n + j) = minus;
            e(n + i, j) = minus;
            e(n + i, n + j) = plus;
        }
    Matrix values(2 * n, 1);
    for (std::uint64_t j = 0; j < n; ++j) {
        values(j, 0) = k(j, 0);
        values(n + j, 0) = -k(j, 0);
    }
    // Diag accepts only a square d with 2n rows, so an odd number of rows ends in a shape
    // exception here.
    Matrix d(rows, cols);
    d.Diag(values);
    return {e, d};
}

// The definitions are in this source file, so other files can link to them only through these
// instantiations.
template std::vector<Matrix> Matrix::Eigensolver() const;
template std::vector<Matrix> Matrix::BlockEigensolver() const;
