// The general linear minimizer's solve of a tall system (at least as many equations as
// unknowns), by number of unknowns: fixed-size code for the six and eight of the joint colour
// fits, the rest at any size. Each size is compiled in a unit of its own (tall_least_squares_*.cpp):
// Eigen's decompositions for one size take about half a minute to compile, and apart they build
// side by side.
#pragma once

#include <cstdint>

namespace KORVELT::minimizer::detail {

// The fixed sizes; every other count of unknowns takes kAnyUnknowns.
inline constexpr int kAnyUnknowns = -1;

// x (cols values) minimises |A x - b| for A rows x cols, row-major, rows >= cols (Unknowns is cols,
// or kAnyUnknowns). Returns the condition estimate, the ratio of A's largest singular value to
// its smallest, or +infinity with x zero when A has no nonzero singular value.
template <int Unknowns>
float solveTall(const float* A, const float* b, std::int64_t rows, int cols, float* x);

extern template float solveTall<6>(const float*, const float*, std::int64_t, int, float*);
extern template float solveTall<8>(const float*, const float*, std::int64_t, int, float*);
extern template float solveTall<kAnyUnknowns>(const float*, const float*, std::int64_t, int, float*);

}  // namespace KORVELT::minimizer::detail
