// The polar-angle grids of the slab's streams: a grid given in air refracted into the slab by
// Snell's law and extended beyond the critical angle up to 90 degrees. Grids are 1 x K rows of
// increasing angles in degrees, first 0 and last 90.
#pragma once

#include <cstddef>

#include "processing/radiative_transfer/engine_matrix.h"

// The grid refracted into index n and extended by evenly spaced angles to `total` entries (at
// least the grid's own). Refraction runs from the smaller of n and 1 into the larger; for n = 1 the
// grid is returned as it is.
EngineMatrix<double> RefractedAngleGrid(const EngineMatrix<double>& angles, const double& n, const std::size_t& total);

// The grid refracted into index n and extended in steps of `step` from the tens below its last
// angle up to 90, which only a step of 10 reaches exactly; any other end is EngineException code 2.
EngineMatrix<double> AddAnglesForOneLayer(const EngineMatrix<double>& angles, const double& n, const double& step);
