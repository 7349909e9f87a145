// The slab's adding-formula values over a grid of material parameters: one evaluator call per
// element of equally sized parameter matrices (rows outer, columns inner), gathered into four
// matrices of that size, over a black backing. The second and further parameter matrices must be
// at least as large as the first, whose size is the grid's.
#pragma once

#include <vector>

#include "processing/radiative_transfer/engine_matrix.h"

// Two layers of depth d each: absorption and scattering of layer 1 (under the top face), then of
// layer 2. Absorptions below 1e-9 are 1e-9; the geometry set's offset is added to the first table.
std::vector<EngineMatrix<double>> TabulateTwoLayer(const EngineMatrix<double>& sigmaA1,
                                                   const EngineMatrix<double>& sigmaS1,
                                                   const EngineMatrix<double>& sigmaA2,
                                                   const EngineMatrix<double>& sigmaS2, const double& depth,
                                                   const std::vector<EngineMatrix<double>>& optics,
                                                   const std::vector<EngineMatrix<double>>& geometry);

// One layer of depth d, with the same floor and offset.
std::vector<EngineMatrix<double>> TabulateSlab(const EngineMatrix<double>& sigmaA, const EngineMatrix<double>& sigmaS,
                                               const double& depth, const std::vector<EngineMatrix<double>>& optics,
                                               const std::vector<EngineMatrix<double>>& geometry);
