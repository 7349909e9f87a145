// Least absolute deviations within bounds, solved exactly: the minimum of
// sum_k |b_k - A_k y| over lo <= y <= hi is reached at a vertex, where as many constraints as
// unknowns hold (a residual that is zero, or a value at a bound). The solver walks from vertex
// to vertex along the edge that lowers the cost fastest, each time to the lowest point of the
// edge, until no edge lowers it: a simplex method on the problem's own small tableau.
#pragma once

#include <vector>

namespace KORVELT::minimizer {

struct BoundedL1Problem {
    int rows = 0;
    int columns = 0;
    std::vector<double> a;  // rows x columns, row by row
    std::vector<double> b;  // rows
    std::vector<double> lower, upper;  // columns, finite, lower <= upper
};

struct BoundedL1Solution {
    std::vector<double> y;
    double cost = 0.0;  // sum of the residuals' magnitudes at y
    int steps = 0;      // vertices walked
    bool optimal = false;  // false: the step budget ran out first (y is the lowest vertex walked)
};

// `start` picks the first vertex: each value at the bound nearer to it (the lower one when
// empty). At most maxSteps edges are walked.
BoundedL1Solution solveBoundedL1(const BoundedL1Problem& problem, const std::vector<double>& start, int maxSteps);

}  // namespace KORVELT::minimizer
