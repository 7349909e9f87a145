// Weighted non-negative matrix factorisation: V (rows x cols) ~ W (rows x rank) * H (rank x
// cols) by multiplicative updates of the weighted squared error, the columns of W normalised to
// sum 1 after every update. All matrices are dense row-major float arrays owned by the caller.
#pragma once

#include <vector>

namespace KORVELT::minimizer {

using FactorizationProgress = void (*)(double fraction, void* context);
using FactorizationIteration = void (*)(unsigned iteration, float* W, float* H, unsigned rows, int cols, int rank);

// `data` is multiplied by `weights` in place when weights are given (null: all weights 1).
// W and H hold the start values and receive the factors; `product` is work space and receives
// W * H. The error is measured every 100 iterations; after more than minIterations the run
// stops when it rose or fell by less than 0.001, or became NaN or infinite; maxIterations 0
// means no limit. `times` and `errors` receive the start values and one entry per measurement.
// Returns the last error measured.
float factorizeWeightedNonNegative(float* data, const float* weights, int rows, int cols, float* W, float* H,
                                   int rank, float* product, int minIterations, int maxIterations,
                                   FactorizationProgress progress, void* context, FactorizationIteration onIteration,
                                   std::vector<double>* times, std::vector<double>* errors);

}  // namespace KORVELT::minimizer
