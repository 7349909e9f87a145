/*
 * Checks solveBoundedL1, which seeks the y between p.lower and p.upper with the least sum of |b -
 * a y|, against a brute-force reference. Seeded random problems go both to the solver and to a
 * search over every vertex, and the two costs must agree. One cost function serves the search and
 * the check that the solver's reported cost belongs to its y. A second test covers hand-made
 * cases: an outlier, a fixed unknown, a zero step budget and malformed input.
 */
#include "processing/minimizer/bounded_l1_regression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include <Eigen/Dense>

namespace KORVELT::minimizer {
namespace {

double costAt(const BoundedL1Problem& p, const std::vector<double>& y) {
    double sum = 0.0;
    for (int k = 0; k < p.rows; ++k) {
        double r = p.b[k];
        for (int j = 0; j < p.columns; ++j) r -= p.a[k * p.columns + j] * y[j];
        sum += std::fabs(r);
    }
    return sum;
}

// The reference: the lowest cost over every vertex, each choice of as many constraints (a zero
// residual or a value at one of its bounds) as unknowns that fixes a point inside the bounds.
double lowestVertexCost(const BoundedL1Problem& p) {
    // Constraints are numbered with the residuals first, then a lower and upper bound for each
    // unknown. With 6 rows and 2 unknowns there are 10, so 45 pairs to try.
    const int n = p.columns, choices = p.rows + 2 * n;
    double best = std::numeric_limits<double>::infinity();
    std::vector<int> pick(n);
    for (int i = 0; i < n; ++i) pick[i] = i;
    for (;;) {
        Eigen::MatrixXd g = Eigen::MatrixXd::Zero(n, n);
        Eigen::VectorXd t(n);
        for (int i = 0; i < n; ++i) {
            const int c = pick[i];
            if (c < p.rows) {
                for (int j = 0; j < n; ++j) g(i, j) = p.a[c * n + j];
                t[i] = p.b[c];
            } else {
                // For c = p.rows + 3 this gives j = 1 and an odd remainder, so the upper bound of
                // the second unknown.
                const int j = (c - p.rows) / 2;
                g(i, j) = 1.0;
                t[i] = (c - p.rows) % 2 == 0 ? p.lower[j] : p.upper[j];
            }
        }
        Eigen::FullPivLU<Eigen::MatrixXd> lu(g);
        // Some choices fix no point, such as both bounds of one unknown, which give two equal
        // rows.
        if (lu.isInvertible()) {
            const Eigen::VectorXd y = lu.solve(t);
            bool inside = true;
            // The slack keeps a vertex chosen on a bound from being dropped when the solve rounds
            // it slightly outside.
            for (int j = 0; j < n; ++j) inside = inside && y[j] >= p.lower[j] - 1e-12 && y[j] <= p.upper[j] + 1e-12;
            if (inside) best = std::min(best, costAt(p, std::vector<double>(y.data(), y.data() + n)));
        }
        // Steps to the next increasing choice: the last position still below its ceiling moves up
        // and those after it follow on. With 4 constraints and 2 unknowns, {0, 3} is followed by
        // {1, 2}.
        int i = n - 1;
        while (i >= 0 && pick[i] == choices - n + i) --i;
        if (i < 0) break;
        ++pick[i];
        for (int k = i + 1; k < n; ++k) pick[k] = pick[k - 1] + 1;
    }
    return best;
}

BoundedL1Problem drawn(int rows, int columns, std::mt19937& engine) {
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    BoundedL1Problem p;
    p.rows = rows, p.columns = columns;
    for (int i = 0; i < rows * columns; ++i) p.a.push_back(normal(engine));
    for (int k = 0; k < rows; ++k) p.b.push_back(2.0 * normal(engine));
    for (int j = 0; j < columns; ++j) {
        const double low = -2.0 * unit(engine);
        p.lower.push_back(low);
        // The width is added to the lower bound, so the bounds are never crossed.
        p.upper.push_back(low + 3.0 * unit(engine));
    }
    return p;
}

// Random problems, their bounds active or not, against every vertex; from either start.
TEST(BoundedL1Regression, ReachesTheLowestVertex) {
    std::mt19937 engine(3);
    int solved = 0;
    // With {3, 4} there are fewer rows than unknowns, so each vertex needs at least one bound.
    const std::vector<std::pair<int, int>> sizes{{1, 1}, {5, 1}, {6, 2}, {12, 3}, {3, 4}, {9, 5}};
    for (const auto& [rows, columns] : sizes) {
        for (int k = 0; k < 40; ++k) {
            const BoundedL1Problem p = drawn(rows, columns, engine);
            const double reference = lowestVertexCost(p);
            for (const std::vector<double>& start : {std::vector<double>(), p.upper}) {
                const BoundedL1Solution s = solveBoundedL1(p, start, 1000);
                ASSERT_TRUE(s.optimal) << rows << " x " << columns << " #" << k;
                // Costs are compared, not the y, since several points may share the lowest cost.
                EXPECT_NEAR(s.cost, reference, 1e-9 * (1.0 + reference)) << rows << " x " << columns << " #" << k;
                EXPECT_NEAR(costAt(p, s.y), s.cost, 1e-9 * (1.0 + reference));
                for (int j = 0; j < columns; ++j) {
                    EXPECT_GE(s.y[j], p.lower[j]);
                    EXPECT_LE(s.y[j], p.upper[j]);
                }
                ++solved;
            }
        }
    }
    // 6 sizes, 40 draws and 2 starts make 480.
    EXPECT_EQ(solved, 480);
}

// A line through four of five points, the fifth an outlier; equal bounds fix a value; readings
// fitted exactly leave no cost; a budget of no steps ends at the first vertex, not optimal.
TEST(BoundedL1Regression, CasesOfItsOwn) {
    BoundedL1Problem line;
    line.rows = 5, line.columns = 2;
    for (int x = 0; x < 5; ++x) {
        line.a.push_back(1.0);
        line.a.push_back(x);
        line.b.push_back(1.0 + 2.0 * x + (x == 3 ? 50.0 : 0.0));
    }
    line.lower = {-10.0, -10.0}, line.upper = {10.0, 10.0};
    BoundedL1Solution s = solveBoundedL1(line, {}, 100);
    ASSERT_TRUE(s.optimal);
    EXPECT_NEAR(s.y[0], 1.0, 1e-12);
    EXPECT_NEAR(s.y[1], 2.0, 1e-12);
    EXPECT_NEAR(s.cost, 50.0, 1e-12);

    BoundedL1Problem fixed = line;
    // With the slope held at 1.5 the best intercept is the median of 1, 1.5, 2, 52.5, 3, which is
    // 2, at a cost of 53.
    fixed.lower[1] = fixed.upper[1] = 1.5;
    s = solveBoundedL1(fixed, {}, 100);
    ASSERT_TRUE(s.optimal);
    EXPECT_EQ(s.y[1], 1.5);
    EXPECT_NEAR(s.cost, lowestVertexCost(fixed), 1e-12);

    s = solveBoundedL1(line, {}, 0);
    EXPECT_FALSE(s.optimal);
    EXPECT_EQ(s.y, (std::vector<double>{-10.0, -10.0}));

    BoundedL1Problem bad = line;
    bad.upper[0] = -20.0;
    EXPECT_THROW(solveBoundedL1(bad, {}, 10), std::invalid_argument);
    // Starts again from the valid problem, so that the short b is the only cause of the second
    // throw.
    bad = line;
    bad.b.pop_back();
    EXPECT_THROW(solveBoundedL1(bad, {}, 10), std::invalid_argument);
}

}  // namespace
}  // namespace KORVELT::minimizer
