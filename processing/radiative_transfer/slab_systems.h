// Eigen-systems of one or two homogeneous layers: the layer matrix sigma_s S - diag((sigma_a +
// sigma_s) / mu), its eigen decomposition, and the square system whose solution gives the
// amplitudes of the eigen-solutions under the boundary conditions at the top, the bottom and, for
// two layers, the interface between them. Rows of the first half of a system are conditions at
// the top; the other rows are evaluated at the depth where they hold. The variants differ in their
// eigenvalue clamps: the clamped values are the ones returned, so a caller that exponentiates
// them sees what entered the system.
#pragma once

#include <vector>

#include "processing/radiative_transfer/engine_matrix.h"

// [Lambda (clamped to +-300), V, M] of one layer of optical depths sigma_a, sigma_s.
std::vector<EngineMatrix<double>> SlabSystem(const double& sigmaA, const double& sigmaS,
                                             const EngineMatrix<double>& mu, const EngineMatrix<double>& S,
                                             const EngineMatrix<double>& B);
// [Lambda (clamped to +-300), V, M1, M2]: one decomposition for the couplings B1 and B2.
std::vector<EngineMatrix<double>> SlabSystemPair(const double& sigmaA, const double& sigmaS,
                                                 const EngineMatrix<double>& mu, const EngineMatrix<double>& S,
                                                 const EngineMatrix<double>& B1, const EngineMatrix<double>& B2);
// As SlabSystemPair for a layer of the given depth, without a clamp.
std::vector<EngineMatrix<double>> SlabSystemPairThick(const double& sigmaA, const double& sigmaS,
                                                      const double& depth, const EngineMatrix<double>& mu,
                                                      const EngineMatrix<double>& S, const EngineMatrix<double>& B1,
                                                      const EngineMatrix<double>& B2);
// [lambda (2N x 1), [[V1, 0], [0, V2]], M (2N x 2N)] of two layers of one depth each, without a
// clamp; layer 1 lies under the top face.
std::vector<EngineMatrix<double>> TwoLayerSystem(const double& sigmaA1, const double& sigmaS1, const double& sigmaA2,
                                                 const double& sigmaS2, const double& depth,
                                                 const EngineMatrix<double>& mu, const EngineMatrix<double>& S,
                                                 const EngineMatrix<double>& B);
// As TwoLayerSystem for the caller's layer matrices (of the block form [[P, Q], [-Q, -P]]) and
// depths d1 (under the top face) and d2, with the eigenvalues clamped to +-250.
std::vector<EngineMatrix<double>> TwoLayerSystemFromMatrices(const double& depth1, const double& depth2,
                                                             const EngineMatrix<double>& A1,
                                                             const EngineMatrix<double>& A2,
                                                             const EngineMatrix<double>& B);
