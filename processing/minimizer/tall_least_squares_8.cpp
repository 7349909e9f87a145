// The tall solve of eight unknowns (detail/tall_least_squares.h), in a unit of its own.
#include "processing/minimizer/detail/tall_least_squares_impl.h"

namespace KORVELT::minimizer::detail {

template float solveTall<8>(const float*, const float*, std::int64_t, int, float*);

}  // namespace KORVELT::minimizer::detail
