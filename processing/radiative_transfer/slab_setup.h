// The streams of the flux solver and everything about them that depends only on the slab's
// refractive index: the internal angle grid, the mean cosine, sine and solid angle of every stream,
// the interface reflectance per stream, the isotropic scattering matrix and the measurement
// geometries. A stream row is 1 x 2m for m angular bins: bins of the first hemisphere (positive
// cosine), then the same bins of the opposite one; stream numbers count from 1.
#pragma once

#include <cstdint>
#include <vector>

#include "processing/radiative_transfer/engine_matrix.h"

// The slab optics set [Omega, mu, R, S] and the geometry set [L, illumination stream, detection
// stream, offset] of the 0/45 geometry (illumination stream 1, detection stream 4) for index n.
// An index below 1 / sin 52 degrees, whose critical angle lies beyond the fixed grid entries
// above it, or one that is not finite is EngineException code 2, raised before anything is
// written.
void SetupSlab_0_45(const double& n, const EngineMatrix<double>& offset, std::vector<EngineMatrix<double>>& optics,
                    std::vector<EngineMatrix<double>>& geometry);
// As SetupSlab_0_45 with illumination stream 4 and detection stream 1.
void SetupSlab_45_0(const double& n, const EngineMatrix<double>& offset, std::vector<EngineMatrix<double>>& optics,
                    std::vector<EngineMatrix<double>>& geometry);

// The multi-angle configuration for index n: [Omega, mu, sigma, R, S]; the geometry rows; the 41
// phase matrices; the grids [external, internal, G, external mu, sigma, Omega].
void SetupMultiAngleSlab(std::vector<EngineMatrix<double>> (&configuration)[4], const double& n);

// [mu, Omega] and [mu, sigma, Omega] of the bins between consecutive angles of the row.
std::vector<EngineMatrix<double>> StreamCosinesAndSolidAngles(const EngineMatrix<double>& angles);
std::vector<EngineMatrix<double>> StreamCosinesSinesAndSolidAngles(const EngineMatrix<double>& angles);

// The cosine-weighted mean reflectance of the interface to air for every stream: the first
// count - 1 bins lie inside the critical angle, the others are totally reflected. Zero for n = 1.
EngineMatrix<double> InterfaceStreamReflectance(const double& n, const EngineMatrix<double>& angles,
                                                const EngineMatrix<double>& omega, const EngineMatrix<double>& mu,
                                                const std::uint64_t& count);

// S[k][l] = (+-Omega_k / 4 pi) (1 / |mu_l|) (1 + D mu_k mu_l), negative in the second hemisphere's
// rows; D = 0 is isotropic scattering.
EngineMatrix<double> LinearPhaseScatteringMatrix(const EngineMatrix<double>& omega, const EngineMatrix<double>& mu,
                                                 const double& D);
