// The products of the non-negative factorisation over the whole table, in a unit of their own
// (see the minimizer's CMakeLists). Dense row-major float arrays: A is rows x cols, W rows x rank,
// H rank x cols.
#pragma once

namespace KORVELT::minimizer::detail {

// out (rows x rank) = A H^T
void timesTransposed(const float* a, const float* h, int rows, int cols, int rank, float* out);
// out (rank x cols) = W^T A
void transposedTimes(const float* w, const float* a, int rows, int cols, int rank, float* out);
// out (rows x cols) = W H
void times(const float* w, const float* h, int rows, int cols, int rank, float* out);

}  // namespace KORVELT::minimizer::detail
