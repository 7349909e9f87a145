/*
 * Turns a refractive index into the fixed angular inputs of a flux calculation. A built-in row of
 * external angles is refracted into an internal grid, and streamRows converts the bins of either
 * grid to cosines and solid angles. The internal rows feed the interface reflectance and the
 * scattering matrix, the external ones the Lambert boundary matrix. Stream rows are mirrored:
 * entry h + k is bin k with its cosine negated, and the functions that split a row at h depend on
 * this.
 */
#include "processing/radiative_transfer/slab_setup.h"

#include <cassert>
#include <cmath>
#include <initializer_list>

#include "processing/radiative_transfer/angle_grids.h"
#include "processing/radiative_transfer/boundary_matrices.h"
#include "processing/radiative_transfer/engine_exception.h"
#include "processing/radiative_transfer/numerical_integration.h"
#include "processing/radiative_transfer/phase_function.h"

namespace {

using Matrix = EngineMatrix<double>;

Matrix rowOf(std::initializer_list<double> values) {
    Matrix row(1, values.size());
    std::uint64_t k = 0;
    for (double v : values) row(0, k++) = v;
    return row;
}

Matrix constantRow(std::uint64_t count, double value) {
    Matrix row(1, count);
    for (std::uint64_t k = 0; k < count; ++k) row(0, k) = value;
    return row;
}

Matrix scalar(double value) { return constantRow(1, value); }

// External bins of the 0/45 and 45/0 geometries in air.
Matrix slabSeedGrid() { return rowOf({0, 5, 23.4895, 40, 50, 67.9406, 81.847, 86.4718, 90}); }

// Sixteen angles bound 15 bins. Streams 2 to 10 are centred on multiples of 5 degrees, 5 (k - 1)
// for stream k: stream 10 spans 42.5 to 47.5 and so stands for 45. The stream numbers in
// SetupMultiAngleSlab refer to this numbering.
Matrix multiAngleSeedGrid() {
    return rowOf({0, 2.5, 7.5, 12.5, 17.5, 22.5, 27.5, 32.5, 37.5, 42.5, 47.5, 60, 72.5, 77.5, 82.5, 90});
}

// [mu, Omega] or [mu, sigma, Omega] of the bins of the row.
std::vector<Matrix> streamRows(const Matrix& angles, double pi, double twoPi, bool withSines) {
    assert(angles.rows >= 1 && angles.cols >= 1 && "an angle grid has a first row with at least one angle");
    // m + 1 angles bound m bins, so a row with a single angle gives empty stream rows.
    const std::uint64_t m = angles.cols - 1;
    Matrix mu(1, 2 * m);
    Matrix omega(1, 2 * m);
    for (std::uint64_t i = 0; i < m; ++i) {
        const double c0 = std::cos(pi * angles(0, i) / 180);
        const double c1 = std::cos(pi * angles(0, i + 1) / 180);
        // The midpoint of the two cosines is the exact mean of the cosine over the bin's solid
        // angle, not an approximation. For 0 to 5 degrees the cosines are 1 and 0.99619, giving mu
        // = 0.99810 and Omega = 2 pi * 0.00381 = 0.0239. Angles must ascend, or Omega turns
        // negative.
        mu(0, i) = 0.5 * (c0 + c1);
        mu(0, m + i) = -mu(0, i);
        omega(0, i) = twoPi * (c0 - c1);
        omega(0, m + i) = omega(0, i);
    }
    if (!withSines) return {mu, omega};
    Matrix sigma(1, 2 * m);
    // This is the sine belonging to the mean cosine, not the mean of the sine over the bin.
    for (std::uint64_t j = 0; j < 2 * m; ++j) sigma(0, j) = std::sqrt(1 - mu(0, j) * mu(0, j));
    return {mu, sigma, omega};
}

// Every matrix is computed before either output is resized or assigned, so an exception from a
// helper leaves both sets as they were. Entries after the fourth of a longer vector are kept.
void setupSlab(const double& n, const Matrix& offset, std::vector<Matrix>& optics, std::vector<Matrix>& geometry,
               double illumination, double detection) {
    // Entries 9 .. 12 of the internal grid are fixed angles from 52 degrees on; a critical angle
    // beyond 52 (or no refraction at all) would leave the grid unordered or too short.
    static const double smallestIndex = 1 / std::sin(52 * 0.017453292519943295);
    // The limit is about 1.269. The comparison is negated so that a NaN index is rejected too;
    // infinity passes it and needs the second test.
    if (!(n >= smallestIndex) || !std::isfinite(n)) throw EngineException(2, "Refractive index out of range");
    const Matrix external = slabSeedGrid();
    Matrix internal = RefractedAngleGrid(external, n, 14);
    internal(0, 9) = 52;
    internal(0, 10) = 63;
    internal(0, 11) = 73;
    internal(0, 12) = 82;
    const std::vector<Matrix> streams = StreamCosinesAndSolidAngles(internal);
    const Matrix& mu = streams[0];
    const Matrix& omega = streams[1];
    Matrix s = LinearPhaseScatteringMatrix(omega, mu, 0.0);
    // The count 9 is the number of external angles: the 8 bins between their refracted images get
    // an integrated reflectance, and the bins from the critical angle on keep 1. It has to change
    // together with slabSeedGrid.
    Matrix r = InterfaceStreamReflectance(n, internal, omega, mu, 9);
    const std::vector<Matrix> externalStreams = StreamCosinesAndSolidAngles(external);
    Matrix lambert = LambertBoundaryMatrix(1.0, 0.0, externalStreams[1], externalStreams[0]);
    if (optics.size() < 4) optics.resize(4);
    if (geometry.size() < 4) geometry.resize(4);
    // The stream helpers return mu first, whereas the optics set stores Omega first.
    optics[0] = omega;
    optics[1] = mu;
    optics[2] = std::move(r);
    optics[3] = std::move(s);
    geometry[0] = std::move(lambert);
    geometry[1] = scalar(illumination);
    geometry[2] = scalar(detection);
    geometry[3] = offset;
}

}  // namespace

void SetupSlab_0_45(const double& n, const Matrix& offset, std::vector<Matrix>& optics,
                    std::vector<Matrix>& geometry) {
    // Stream 1 is the external bin from 0 to 5 degrees, stream 4 the one from 40 to 50, which
    // contains 45.
    setupSlab(n, offset, optics, geometry, 1, 4);
}

void SetupSlab_45_0(const double& n, const Matrix& offset, std::vector<Matrix>& optics,
                    std::vector<Matrix>& geometry) {
    setupSlab(n, offset, optics, geometry, 4, 1);
}

void SetupMultiAngleSlab(std::vector<Matrix> (&configuration)[4], const double& n) {
    const Matrix external = multiAngleSeedGrid();
    const Matrix internal = AddAnglesForOneLayer(external, n, 10);
    const std::vector<Matrix> streams = StreamCosinesSinesAndSolidAngles(internal);
    const Matrix& mu = streams[0];
    const Matrix& sigma = streams[1];
    const Matrix& omega = streams[2];
    // As in setupSlab, the count equals the number of external angles, here 16, which leaves 15
    // bins inside the critical angle.
    const Matrix r = InterfaceStreamReflectance(n, internal, omega, mu, 16);
    const Matrix s = LinearPhaseScatteringMatrix(omega, mu, 0.0);
    Matrix g(1, 41);
    g(0, 0) = 0.05;
    // Runs from 0.05 to 0.25 in 40 steps. The values are accumulated, so their last bits can
    // differ from 0.05 + 0.005 k; an exact comparison with such a product may fail.
    for (std::uint64_t k = 1; k < 41; ++k) g(0, k) = g(0, k - 1) + 0.005;
    std::vector<Matrix> phases = PhaseFunctionMatrices(omega, mu, sigma, 0, g);
    const std::vector<Matrix> externalStreams = StreamCosinesSinesAndSolidAngles(external);
    const Matrix& externalMu = externalStreams[0];
    const Matrix& externalOmega = externalStreams[2];
    Matrix lambert = LambertBoundaryMatrix(1.0, 0.0, externalOmega, externalMu);
    Matrix pairs(1, 19);
    for (std::uint64_t k = 0; k < 19; ++k) pairs(0, k) = static_cast<double>(k + 1);

    configuration[0] = {omega, mu, sigma, r, s};
    configuration[1] = {lambert,
                        constantRow(19, 1),
                        constantRow(4, 1),
                        rowOf({3, 6, 10, 11, 12, 1, 11, 11, 7, 7, 3, 4, 10, 11, 9, 10, 10, 8, 8}),
                        rowOf({6, 10, 4, 10}),
                        pairs,
                        rowOf({2, 3, 12, 13}),
                        scalar(0),
                        constantRow(19, 1)};
    configuration[2] = std::move(phases);
    configuration[3] = {external, internal, g, externalMu, externalStreams[1], externalOmega};
}

std::vector<Matrix> StreamCosinesAndSolidAngles(const Matrix& angles) {
    const double pi = 2 * std::asin(1.0);
    const std::vector<Matrix> rows = streamRows(angles, pi, 2 * pi, false);
    return {rows[0], rows[1]};
}

std::vector<Matrix> StreamCosinesSinesAndSolidAngles(const Matrix& angles) {
    return streamRows(angles, 3.141592653589793, 6.283185307179586, true);
}

Matrix InterfaceStreamReflectance(const double& n, const Matrix& angles, const Matrix& omega, const Matrix& mu,
                                  const std::uint64_t& count) {
    const std::uint64_t streams = omega.cols;
    const std::uint64_t h = streams / 2;
    Matrix R(1, streams);
    // No interface; a NaN index counts as different.
    if (n == 1) return R;
    assert(count >= 1 && count - 1 <= h && angles.cols >= count && mu.cols >= h &&
           "the bins inside the critical angle are streams of the grid");
    // Total reflection is the default; the loop below overwrites just the bins inside the critical
    // angle. A count of 1 overwrites none.
    Matrix r = constantRow(h, 1);
    const double toRadians = 0.017453292519943295;
    IntegrandParameters p;
    p.c0 = n;
    p.c1 = 1;
    for (std::uint64_t k = 0; k + 1 < count; ++k) {
        const double integral =
            NumericalIntegration(angles(0, k) * toRadians, angles(0, k + 1) * toRadians, 50, p, 0);
        // Omega times mu is pi (c0^2 - c1^2), exactly 2 pi times the integral of cos sin over the
        // bin, so the division turns the integral into a weighted mean.
        r(0, k) = 6.283185307179586 * integral / std::fabs(omega(0, k) * mu(0, k));
    }
    for (std::uint64_t k = 0; k < h; ++k) R(0, k) = R(0, h + k) = r(0, k);
    return R;
}

Matrix LinearPhaseScatteringMatrix(const Matrix& omega, const Matrix& mu, const double& D) {
    const double pi = 2 * std::asin(1.0);
    const std::uint64_t n = omega.cols;
    const std::uint64_t h = n / 2;
    assert(mu.cols >= n && "one cosine per stream");
    Matrix s(n, n);
    for (std::uint64_t k = 0; k < n; ++k) {
        // The sign follows the direction of travel. With mirrored rows it gives S the block form
        // [[P, Q], [-Q, -P]] for whatever D. For D = 0 and a grid from 0 to 90 degrees the solid
        // angles sum to 4 pi, so the absolute values in column l add up to 1 / |mu_l|: scattering
        // then redistributes flux without creating or losing it.
        const double w = k < h ? omega(0, k) / (4 * pi) : -omega(0, k) / (4 * pi);
        for (std::uint64_t l = 0; l < n; ++l)
            s(k, l) = w * (1 / std::fabs(mu(0, l))) * (1 + D * mu(0, k) * mu(0, l));
    }
    return s;
}
