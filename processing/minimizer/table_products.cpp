#include "processing/minimizer/table_products.h"

// Eigen's kernels are templates that every unit using them instantiates; the linker keeps one
// copy of each, often an instrumented one from another unit. Under a name of their own here they
// stay this unit's, compiled as this unit is.
#define Eigen TableProductsEigen
#include <Eigen/Core>

namespace KORVELT::minimizer::detail {

namespace {

using Matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Map = Eigen::Map<Matrix>;
using ConstMap = Eigen::Map<const Matrix>;

}  // namespace

// Flattened, so that the product kernels are this unit's own copies, compiled as this unit is.
__attribute__((flatten)) void timesTransposed(const float* a, const float* h, int rows, int cols, int rank,
                                              float* out) {
    Map(out, rows, rank).noalias() = ConstMap(a, rows, cols) * ConstMap(h, rank, cols).transpose();
}

__attribute__((flatten)) void transposedTimes(const float* w, const float* a, int rows, int cols, int rank,
                                              float* out) {
    Map(out, rank, cols).noalias() = ConstMap(w, rows, rank).transpose() * ConstMap(a, rows, cols);
}

__attribute__((flatten)) void times(const float* w, const float* h, int rows, int cols, int rank, float* out) {
    Map(out, rows, cols).noalias() = ConstMap(w, rows, rank) * ConstMap(h, rank, cols);
}

}  // namespace KORVELT::minimizer::detail
