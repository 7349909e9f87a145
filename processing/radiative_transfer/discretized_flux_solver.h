// The discretised flux solver: reflectance and transmittance of a homogeneous, plane-parallel
// slab of refractive index n between smooth interfaces to air, on a diffuse backing, one channel
// at a time. The single-geometry configuration describes one measurement geometry (0/45, or 45/0
// for mode 1); the multi-angle configuration 19 illumination-detection pairs on a finer grid with
// tabulated anisotropic phase matrices.
//
// Parameter triples are [backing reflectance rho, absorption optical thickness tau_a, scattering
// optical thickness tau_s]. The sets that depend on n are built once and rebuilt whole when an
// operation is asked for another index, always with the set-up the constructor chose, so a solver
// keeps its geometry. A solver is for one thread: the index-taking operations rebuild its sets.
#pragma once

#include <cstdint>
#include <vector>

#include "processing/radiative_transfer/engine_matrix.h"

class DiscretizedFluxSolver {
public:
    using Matrix = EngineMatrix<double>;

    // Single-geometry: mode 1 is 45/0 over a backing touching the slab; modes below 2 otherwise
    // 0/45 over that backing; modes 2 and above 0/45 over a backing behind the lower interface. A
    // negative offset makes computeReflectance return the hemispherical reflectance, any other the
    // directional reflectance factor plus the offset.
    DiscretizedFluxSolver(int mode, double n, double offset);
    // Multi-angle; the mode is kept and not read.
    DiscretizedFluxSolver(int mode, double n);
    ~DiscretizedFluxSolver();

    // NaN for a parameter that is not finite, without solving.
    double computeReflectance(const double params[3], double n);
    double computeReflectance(const double params[3]) const;
    // [hemispherical reflectance over the backing, hemispherical transmittance with nothing
    // behind the slab], both NaN for a parameter that is not finite.
    std::vector<double> computeAngularResponse(const double params[3], double n);
    // The adding-formula blend of a two-layer and a one-layer description of the slab on a
    // Lambertian backing of reflectance rho.
    double computeLayeredReflectance(double n, double backingReflectance, double a, double b, double ea, double eb,
                                     double split, double spread, double weight);

    // params: the triple and c scattering optical thicknesses of anisotropic parts; positions: the
    // c positions of those parts in the phase table (0 to 40, fractions interpolate). 1 x 20: the
    // 19 reflectance factors and the hemispherical reflectance.
    Matrix computeMultiAngleReflectance(const double* params, const double* positions, int c);
    // Two stacked layers: the lower one (depth t1, on the backing, whose reflectance is
    // lowerParams[0]) and the upper one (depth t2, under the top face). 1 x 19.
    Matrix computeTwoLayerMultiAngleReflectance(double t1, double t2, const double* lowerParams,
                                                const double* upperParams, const double* lowerPositions,
                                                const double* upperPositions, int cLower, int cUpper);

    std::int32_t mode;
    // The index the sets were built for.
    double refractiveIndex;
    double resultOffset = 0;
    // Single-geometry: [Omega, mu, R, S]; multi-angle: [Omega, mu, sigma, R, S].
    std::vector<Matrix> optics;
    // Single-geometry: [L, illumination stream, detection stream, offset]; multi-angle: its 9 rows.
    std::vector<Matrix> geometry;
    std::vector<Matrix> phaseMatrices;
    Matrix omega, mu, sigma, interfaceReflectance, scattering;
    Matrix lambertMatrix, geometryRow1, geometryRow2, geometryRow3, geometryRow4, geometryRow5, geometryRow6,
        geometryRow7, geometryRow8;
    std::vector<Matrix> phaseTable;
    std::vector<Matrix> grids;
    Matrix grid0, grid1, grid2, grid3, grid4, grid5;

private:
    void setIndex(double n);
    Matrix multiAngleTransport(const double* params, const double* positions, int c) const;
};
