// The tall solve of any other number of unknowns (detail/tall_least_squares.h), in a unit of its own.
#include "processing/minimizer/detail/tall_least_squares_impl.h"

namespace KORVELT::minimizer::detail {

template float solveTall<kAnyUnknowns>(const float*, const float*, std::int64_t, int, float*);

}  // namespace KORVELT::minimizer::detail
