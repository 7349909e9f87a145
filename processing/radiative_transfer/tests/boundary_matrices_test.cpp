#include "processing/radiative_transfer/boundary_matrices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "processing/radiative_transfer/engine_exception.h"
#include "processing/radiative_transfer/slab_setup.h"

namespace boundary_matrices_test {

using Matrix = EngineMatrix<double>;

// [mu, Omega] of the eight external bins of the 0/45 geometry.
std::vector<Matrix> externalStreams() {
    Matrix angles(1, 9);
    const double grid[] = {0, 5, 23.4895, 40, 50, 67.9406, 81.847, 86.4718, 90};
    for (std::uint64_t k = 0; k < 9; ++k) angles(0, k) = grid[k];
    return StreamCosinesAndSolidAngles(angles);
}

std::vector<Matrix> opticsAt(double n) {
    std::vector<Matrix> optics(4), geometry(4);
    SetupSlab_0_45(n, Matrix(1, 1), optics, geometry);
    return optics;
}

double weight(const std::vector<Matrix>& streams, std::uint64_t i) {
    return std::fabs(streams[0](0, i) * streams[1](0, i)) / 3.141592653589793;
}

TEST(BoundaryMatricesTest, LambertReflectorWithSpecularShare) {
    const std::vector<Matrix> s = externalStreams();
    struct Case {
        double b, a;
    };
    for (const Case c : {Case{1, 0}, Case{1, 1}, Case{0.8, 0.3}, Case{0.5, 0}}) {
        const Matrix m = LambertBoundaryMatrix(c.b, c.a, s[1], s[0]);
        ASSERT_EQ(m.rows, 8u);
        for (std::uint64_t col = 0; col < 8; ++col) {
            double sum = 0;
            for (std::uint64_t l = 0; l < 8; ++l) {
                sum += m(l, col);
                const double expected = (1 - c.a) * c.b * weight(s, l) + (l == col ? c.a * c.b : 0);
                EXPECT_NEAR(m(l, col), expected, 1e-15);
            }
            // The weights of a whole hemisphere add up to 1.
            EXPECT_NEAR(sum, c.b, 1e-12);
        }
    }
    Matrix narrow(1, 10);
    try {
        LambertBoundaryMatrix(1.0, 0.0, narrow, s[0]);
        FAIL() << "no exception";
    } catch (const EngineException& e) {
        EXPECT_EQ(e.code(), 2);
        EXPECT_STREQ(e.what(), "Matrices must have equal dimensions in the elementwise multiplication - columns");
    }
}

TEST(BoundaryMatricesTest, BackingBehindTheInterface) {
    const std::vector<Matrix> optics = opticsAt(1.5);
    const Matrix& R = optics[2];
    const std::vector<Matrix> streams{optics[1], optics[0]};
    // Without a backing only the interface reflects.
    const Matrix bare = BackingBoundaryMatrix(0.0, 0.0, optics[0], optics[1], R);
    for (std::uint64_t col = 0; col < 13; ++col)
        for (std::uint64_t l = 0; l < 13; ++l) EXPECT_EQ(bare(l, col), l == col ? R(0, l) : 0.0);

    // Inside the critical angle the cosine-weighted shares add up to sin^2 of it, 1 / n^2, which
    // the diffuse light from the backing is spread over.
    const double e = 1 / 2.25;
    const double g = 0.5;
    std::vector<double> t(13);
    double spread = 0;
    for (std::uint64_t l = 0; l < 13; ++l) spread += t[l] = (1 - R(0, l)) * weight(streams, l) / e;
    const double multiple = 1 - g * (1 - spread);
    const Matrix m = BackingBoundaryMatrix(g, 0.0, optics[0], optics[1], R);
    for (std::uint64_t col = 0; col < 13; ++col)
        for (std::uint64_t l = 0; l < 13; ++l) {
            const double expected = g * t[l] * (1 - R(0, col)) / multiple + (l == col ? R(0, l) : 0);
            EXPECT_NEAR(m(l, col), expected, 1e-12) << l << ", " << col;
        }
    // Streams beyond the critical angle are reflected whole and receive nothing from the backing.
    const Matrix white = BackingBoundaryMatrix(1.0, 0.0, optics[0], optics[1], R);
    for (std::uint64_t l = 8; l < 13; ++l)
        for (std::uint64_t col = 0; col < 13; ++col) EXPECT_EQ(white(l, col), l == col ? 1.0 : 0.0);

    // A specular backing: the path through the gap with its repeated reflections on the diagonal.
    const double f = 0.4, s = f * g, d = (1 - f) * g;
    const double specularMultiple = 1 - (d + s) * (1 - spread);
    const Matrix specular = BackingBoundaryMatrix(g, f, optics[0], optics[1], R);
    for (std::uint64_t l = 0; l < 13; ++l) {
        const double rl = R(0, l);
        const double diffuse = d * t[l] * (1 - rl) / ((1 - s * rl) * specularMultiple);
        EXPECT_NEAR(specular(l, l), diffuse + rl + s * (1 - rl) * (1 - rl) / (1 - s * rl), 1e-12) << l;
    }
}

TEST(BoundaryMatricesTest, BackingWithoutInterfaceIsLambertian) {
    const std::vector<Matrix> s = externalStreams();
    const Matrix noReflection(1, 16);
    for (double g : {0.3, 1.0}) {
        const Matrix backing = BackingBoundaryMatrix(g, 0.0, s[1], s[0], noReflection);
        const Matrix lambert = LambertBoundaryMatrix(g, 0.0, s[1], s[0]);
        for (std::uint64_t k = 0; k < 64; ++k) EXPECT_NEAR(backing.data[k], lambert.data[k], 1e-14) << k;
    }
}

TEST(BoundaryMatricesTest, CouplingsPlaceTopAndBottomBlocks) {
    const std::vector<Matrix> optics = opticsAt(1.5);
    const Matrix& R = optics[2];
    Matrix bottom(13, 13);
    for (std::uint64_t k = 0; k < 169; ++k) bottom.data[k] = 1 + static_cast<double>(k);

    const Matrix b = BoundaryCoupling(26, R, bottom);
    ASSERT_EQ(b.rows, 26u);
    ASSERT_EQ(b.cols, 26u);
    for (std::uint64_t i = 0; i < 26; ++i)
        for (std::uint64_t j = 0; j < 26; ++j) {
            double expected = 0;
            if (i < 13 && j >= 13 && i == j - 13) expected = R(0, j);
            if (i >= 13 && j < 13) expected = bottom(i - 13, j);
            EXPECT_EQ(b(i, j), expected) << i << ", " << j;
        }
    // A bottom of another width becomes a zero block of its size.
    const Matrix other = BoundaryCoupling(26, R, Matrix(4, 5));
    ASSERT_EQ(other.rows, 17u);
    ASSERT_EQ(other.cols, 26u);
    for (std::uint64_t i = 13; i < 17; ++i)
        for (std::uint64_t j = 0; j < 26; ++j) EXPECT_EQ(other(i, j), 0.0);
    // The two-interface form takes the first half of a stream row as the bottom diagonal.
    const Matrix both = TwoInterfaceCoupling(26, R, R);
    for (std::uint64_t i = 0; i < 13; ++i)
        for (std::uint64_t j = 0; j < 13; ++j) {
            EXPECT_EQ(both(13 + i, j), i == j ? R(0, i) : 0.0);
            EXPECT_EQ(both(i, 13 + j), i == j ? R(0, 13 + i) : 0.0);
        }

    // Blocks narrower than half the streams fill only their own part of the coupling.
    Matrix shortRow(1, 10);
    for (std::uint64_t k = 0; k < 10; ++k) shortRow(0, k) = 0.1 * (1 + k);
    const Matrix narrow = TwoInterfaceCoupling(26, shortRow, shortRow);
    ASSERT_EQ(narrow.rows, 18u);
    ASSERT_EQ(narrow.cols, 18u);
    for (std::uint64_t i = 0; i < 18; ++i)
        for (std::uint64_t j = 0; j < 18; ++j) {
            double expected = 0;
            if (i < 5 && j == 13 + i) expected = shortRow(0, 5 + i);
            if (i >= 13 && j == i - 13) expected = shortRow(0, i - 13);
            EXPECT_EQ(narrow(i, j), expected) << i << ", " << j;
        }

    // A black backing: the interface at the top (a = 0, or any flag) or at the bottom (flag 0,
    // a = 1), the same diagonal placed transposed.
    const Matrix top = BlackBackingCoupling(0, 0, optics);
    const Matrix atBottom = BlackBackingCoupling(0, 1, optics);
    const Matrix flagged = BlackBackingCoupling(1, 1, optics);
    ASSERT_EQ(top.rows, 26u);
    ASSERT_EQ(atBottom.rows, 26u);
    for (std::uint64_t i = 0; i < 26; ++i)
        for (std::uint64_t j = 0; j < 26; ++j) {
            EXPECT_EQ(top(i, j), i < 13 && j == i + 13 ? R(0, j) : 0.0) << i << ", " << j;
            EXPECT_EQ(atBottom(i, j), top(j, i)) << i << ", " << j;
            EXPECT_EQ(flagged(i, j), top(i, j)) << i << ", " << j;
        }
}

}  // namespace boundary_matrices_test
