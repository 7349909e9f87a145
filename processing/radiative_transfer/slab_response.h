// The slab response evaluators of the flux solver: each closes one eigen-system of the slab with
// the incident light as right-hand side, solves the boundary system by Gauss-Jordan elimination
// and reads what an instrument reports from the eigenvectors: a reflectance factor relative to a
// white Lambertian reflector seen in the same geometry, a hemispherical reflectance or a
// hemispherical transmittance. Stream numbers count from 1.
//
// A singular boundary system raises nothing: its line goes to standard output and every value that
// depends on that solve is NaN, never the number the elimination happened to leave.
#pragma once

#include <vector>

#include "processing/radiative_transfer/engine_matrix.h"

// The reflectance factor of detection stream d for illumination stream i plus the offset, or, for
// a negative offset, the hemispherical reflectance. i and d above P - 1 (P = rows of L) are P - 1.
double SolveSlabReflectance(double sigmaA, double sigmaS, const EngineMatrix<double>& mu,
                            const EngineMatrix<double>& R, const EngineMatrix<double>& S,
                            const EngineMatrix<double>& B, const EngineMatrix<double>& L, int illumination,
                            int detection, double offset);

// [hemispherical reflectance over the backing of B_backing, hemispherical transmittance over the
// black backing of B_black].
std::vector<double> SolveSlabReflectanceTransmittance(double sigmaA, double sigmaS, const EngineMatrix<double>& mu,
                                                      const EngineMatrix<double>& R, const EngineMatrix<double>& S,
                                                      const EngineMatrix<double>& B_backing,
                                                      const EngineMatrix<double>& B_black,
                                                      const EngineMatrix<double>& L, int illumination);

// [V, A, w] of the transport matrix K under the coupling B; solutions of A x = r are multiplied
// element-wise by w, which keeps the modes above e^700 finite.
std::vector<EngineMatrix<double>> MultiAngleSlabSystem(const EngineMatrix<double>& K, const EngineMatrix<double>& B);

// The reflectance factors of the U pairs of the two rows (clamped to P - 1 in place) and last the
// hemispherical reflectance for the last pair's illumination stream: 1 x (U + 1). Pairs already
// computed are reused, and the system is solved only when the illumination stream changes.
EngineMatrix<double> SolveMultiAngle(const EngineMatrix<double>& R, EngineMatrix<double> K,
                                     const EngineMatrix<double>& B, const EngineMatrix<double>& L,
                                     EngineMatrix<double>& illuminations, EngineMatrix<double>& detections);

// The reflectance factors (1 x U) of two layers: K1 of depth t1 on the backing, K2 of depth t2
// under the top face. The system is solved once, for the first pair's illumination stream, which
// is every pair's stream in the multi-angle configuration.
EngineMatrix<double> SolveTwoLayerMultiAngle(double t1, double t2, const EngineMatrix<double>& R,
                                             EngineMatrix<double> K1, EngineMatrix<double> K2,
                                             const EngineMatrix<double>& B, const EngineMatrix<double>& L,
                                             EngineMatrix<double>& illuminations, EngineMatrix<double>& detections);

// The four values of the adding formula, 1 x 4: the reflectance factor, the flux reaching the
// bottom for the illuminating stream, the directional exit of diffuse light entering from below,
// and the flux of that light returned to the bottom. SolveTwoLayer describes two layers of one
// depth each (layer 1 under the top face) under the coupling B; SolveSlabThick one layer, with B1
// the coupling of the slab seen from below and B2 that of the slab seen from above.
EngineMatrix<double> SolveTwoLayer(const double* sigmaA1, const double* sigmaS1, const double* sigmaA2,
                                   const double* sigmaS2, const double* depth, const EngineMatrix<double>& omega,
                                   const EngineMatrix<double>& mu, const EngineMatrix<double>& R,
                                   const EngineMatrix<double>& S, const EngineMatrix<double>& B,
                                   const EngineMatrix<double>& L, int illumination, int detection);
EngineMatrix<double> SolveSlabThick(const double* sigmaA, const double* sigmaS, const double* depth,
                                    const EngineMatrix<double>& omega, const EngineMatrix<double>& mu,
                                    const EngineMatrix<double>& R, const EngineMatrix<double>& S,
                                    const EngineMatrix<double>& B1, const EngineMatrix<double>& B2,
                                    const EngineMatrix<double>& L, int illumination, int detection);
