/*
 * Computes what a slab of one or two layers reflects and transmits. Each solver obtains the
 * eigenmodes and a boundary system, solves for the mode amplitudes under a given incidence, and
 * sums modes times amplitudes over the streams wanted. In a layer's mode matrix the first half of
 * the rows is the downward streams and the second half the upward ones. Amplitudes refer to the
 * top, so values at the bottom need them multiplied by the modes' exponentials first.
 */
#include "processing/radiative_transfer/slab_response.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "processing/radiative_transfer/console_line.h"
#include "processing/radiative_transfer/linear_systems.h"
#include "processing/radiative_transfer/slab_systems.h"

namespace {

using Matrix = EngineMatrix<double>;
using Vector = std::vector<double>;

// Diffuse light of radiance 1 / pi in all directions of a hemisphere carries unit flux through the
// surface.
constexpr double oneOverPi = 0.3183098861837907;

enum class Elimination { simeqsolver, simqKEM };

Matrix transmittanceOf(const Matrix& R) {
    Matrix t(R.rows, R.cols);
    t.ScalarSubtraction(1.0, R);
    return t;
}

// Keeps the singular flag beside the values so that the caller decides how often the failure is
// printed.
struct Solution {
    Vector x;
    bool singular = false;
};

void reportSingular(Elimination routine) {
    writeConsoleLine(routine == Elimination::simeqsolver ? std::string_view("*****Singular matrix in simeqsolver*****\n")
                                                         : std::string_view("*****Singular matrix in simq_KEM*****\n"));
}

// The solution of a x = r, NaN for a singular system so that nothing computed from it passes for
// a result.
Solution solveQuietly(const Matrix& a, Vector r, Elimination routine) {
    const std::uint64_t n = a.rows;
    // The routines work on a row-major copy, a(i, j) at i * n + j, so the caller's matrix stays
    // intact and can be solved again. The solution comes back in r.
    Vector rows(n * n);
    for (std::uint64_t i = 0; i < n; ++i)
        for (std::uint64_t j = 0; j < n; ++j) rows[i * n + j] = a(i, j);
    const int size = static_cast<int>(n);
    const bool singular = routine == Elimination::simeqsolver ? simeqsolver(rows.data(), r.data(), size) != 0
                                                              : simq_KEM(rows.data(), r.data(), size) != 0;
    if (singular) std::fill(r.begin(), r.end(), std::numeric_limits<double>::quiet_NaN());
    return {std::move(r), singular};
}

// As solveQuietly; a singular system keeps its line on the console.
Vector solveBoundarySystem(const Matrix& a, Vector r, Elimination routine) {
    Solution s = solveQuietly(a, std::move(r), routine);
    if (s.singular) reportSingular(routine);
    return std::move(s.x);
}

// Unit flux in stream i, reduced by the top interface's transmittance.
Vector incidence(std::uint64_t size, int i, const Matrix& T) {
    Vector r(size, 0.0);
    // Streams count from 1, so i = 3 fills entry 2. An i of 0 would wrap to a huge index, so
    // callers must pass at least 1.
    r[static_cast<std::uint64_t>(i - 1)] = T(0, static_cast<std::uint64_t>(i - 1));
    return r;
}

// sum_j V(row, j) x_j over the first `count` coefficients.
double rowTimes(const Matrix& V, std::uint64_t row, const Vector& x, std::uint64_t count) {
    double s = 0;
    // The count may be smaller than x: the two-layer solvers hold 2n amplitudes and pass n to sum
    // over the first layer's modes alone.
    for (std::uint64_t j = 0; j < count; ++j) s += V(row, j) * x[j];
    return s;
}

// R[0] + the flux leaving through the top face over the P external streams.
double hemispherical(const Matrix& V, const Vector& x, const Matrix& R, const Matrix& T, std::uint64_t P) {
    // Rows from h on are the upward streams, of which the first P count as external, so P must not
    // exceed h.
    const std::uint64_t h = V.rows / 2;
    double out = R(0, 0);
    for (std::uint64_t k = 0; k < P; ++k) out += T(0, k) * rowTimes(V, h + k, x, x.size());
    return out;
}

// The cosine-weighted Lambertian distribution over the first h streams, from `first` on.
Vector diffuseIncidence(std::uint64_t size, std::uint64_t first, const Matrix& omega, const Matrix& mu) {
    Vector r(size, 0.0);
    for (std::uint64_t l = 0; l < mu.cols / 2; ++l) r[first + l] = std::fabs(mu(0, l) * omega(0, l)) * oneOverPi;
    return r;
}

// The directional reflectance factor of detection stream d from the upward flux u of that stream
// at the top; directional incidence adds the mirror term when i and d are one stream.
double reflectanceFactor(double u, const Matrix& R, const Matrix& T, const Matrix& L, int i, int d,
                         bool directional) {
    const std::uint64_t ui = static_cast<std::uint64_t>(i - 1), ud = static_cast<std::uint64_t>(d - 1);
    // The mirror term is added before the division, so it is scaled by L as well. With u = 0.5, T
    // = 0.9, R = 0.1 and L = 0.5 the result is 1.1 when i equals d and 0.9 otherwise.
    return (u * T(0, ud) + (directional && i == d ? R(0, ui) : 0.0)) / L(ud, ui);
}

}  // namespace

// The sign of offset selects the result. A negative one asks for the hemispherical reflectance,
// returned without any offset; otherwise the reflectance factor of the detection stream is
// returned with the offset added.
double SolveSlabReflectance(double sigmaA, double sigmaS, const Matrix& mu, const Matrix& R, const Matrix& S,
                            const Matrix& B, const Matrix& L, int illumination, int detection, double offset) {
    if (sigmaA < 1e-9) sigmaA = 1e-9;
    const Matrix T = transmittanceOf(R);
    // Stream numbers above L.rows - 1 are lowered to it: with five rows, stream 7 becomes 4.
    // Nothing raises a number below 1.
    const int last = static_cast<int>(L.rows) - 1;
    const int i = std::min(illumination, last);
    const int d = std::min(detection, last);
    const std::vector<Matrix> system = SlabSystem(sigmaA, sigmaS, mu, S, B);
    const Matrix& V = system[1];
    const Vector x = solveBoundarySystem(system[2], incidence(mu.cols, i, T), Elimination::simeqsolver);
    if (offset < 0) return hemispherical(V, x, R, T, L.rows);
    const std::uint64_t h = V.rows / 2;
    const double u = rowTimes(V, h + static_cast<std::uint64_t>(d - 1), x, x.size());
    return reflectanceFactor(u, R, T, L, i, d, true) + offset;
}

// Returns the reflectance over the actual backing, then the flux transmitted over the black one.
// Both come from the same modes and incidence, and only the boundary systems differ.
std::vector<double> SolveSlabReflectanceTransmittance(double sigmaA, double sigmaS, const Matrix& mu,
                                                      const Matrix& R, const Matrix& S, const Matrix& B_backing,
                                                      const Matrix& B_black, const Matrix& L, int illumination) {
    sigmaA = std::max(sigmaA, 1e-9);
    const Matrix T = transmittanceOf(R);
    const int i = std::min(illumination, static_cast<int>(L.rows) - 1);
    const std::vector<Matrix> system = SlabSystemPair(sigmaA, sigmaS, mu, S, B_backing, B_black);
    const Matrix& lambda = system[0];
    const Matrix& V = system[1];
    const Vector r = incidence(mu.cols, i, T);
    // Over a black backing the two systems are one: one solve serves both, its line printed for each.
    const Solution overBacking = solveQuietly(system[2], r, Elimination::simeqsolver);
    if (overBacking.singular) reportSingular(Elimination::simeqsolver);
    const Vector& xb = overBacking.x;
    // Has to be a copy: x0 is scaled to the bottom below, while xb must keep its values at the top
    // for the reflectance.
    Solution overBlack =
        IdenticalMatrices(system[2], system[3]) ? overBacking : solveQuietly(system[3], r, Elimination::simeqsolver);
    if (overBlack.singular) reportSingular(Elimination::simeqsolver);
    Vector& x0 = overBlack.x;
    // Moves the amplitudes from the top to the bottom. Depth does not appear because
    // SlabSystemPair takes none; SolveSlabThick has to multiply by it.
    for (std::uint64_t j = 0; j < x0.size(); ++j) x0[j] *= std::exp(lambda(j, j));
    double transmitted = 0;
    for (std::uint64_t k = 0; k < L.rows; ++k) transmitted += T(0, k) * rowTimes(V, k, x0, x0.size());
    return {hemispherical(V, xb, R, T, L.rows), transmitted};
}

// Returns the modes, the boundary matrix and a weight per mode. A solution of the boundary matrix
// becomes the mode amplitudes only after each entry is multiplied by its weight, as
// SolveMultiAngle does.
std::vector<Matrix> MultiAngleSlabSystem(const Matrix& K, const Matrix& B) {
    std::vector<Matrix> vd = K.BlockEigensolver();
    Matrix& V = vd[0];
    Matrix a = MatrixDifference(V, MatrixProduct(B, V));
    const std::uint64_t n = V.rows;
    const std::uint64_t h = n / 2;
    Matrix lambda(n, 1);
    lambda.Diag(vd[1]);
    Matrix w(n, 1);
    for (std::uint64_t j = 0; j < n; ++j) {
        w(j, 0) = 1;
        // exp overflows a double a little above 709, so such a mode is solved for as its amplitude
        // times exp(lambda). Its upper rows shrink by exp(-lambda) and its lower rows keep the
        // factor 1, which setting lambda to 0 brings about in the next loop. At lambda = 800 the
        // scale underflows to 0, and the mode drops out of the upper rows.
        if (lambda(j, 0) > 700) {
            const double scale = std::exp(-lambda(j, 0));
            for (std::uint64_t r = 0; r < h; ++r) a(r, j) *= scale;
            w(j, 0) = scale;
            lambda(j, 0) = 0;
        }
    }
    for (std::uint64_t j = 0; j < n; ++j) {
        const double e = std::exp(lambda(j, 0));
        for (std::uint64_t r = h; r < n; ++r) a(r, j) *= e;
    }
    return {std::move(V), std::move(a), std::move(w)};
}

// Gives one value per pair of illumination and detection streams, followed by one hemispherical
// value, hence U + 1 entries. The two stream matrices belong to the caller and are clamped in
// place to L.rows - 1.
Matrix SolveMultiAngle(const Matrix& R, Matrix K, const Matrix& B, const Matrix& L, Matrix& illuminations,
                       Matrix& detections) {
    const Matrix T = transmittanceOf(R);
    const std::uint64_t P = L.rows;
    const double last = static_cast<double>(P) - 1;
    for (Matrix* row : {&illuminations, &detections})
        for (std::uint64_t k = 0; k < row->rows * row->cols; ++k) row->data[k] = std::min(row->data[k], last);
    const std::vector<Matrix> system = MultiAngleSlabSystem(K, B);
    const Matrix& V = system[0];
    const Matrix& w = system[2];
    const std::uint64_t n = V.rows;
    const std::uint64_t h = n / 2;
    const std::uint64_t U = illuminations.cols;
    Matrix out(1, U + 1);
    Matrix computed(P, P);
    // A negative entry marks a pair still to be computed, so a negative result is simply worked
    // out again when its pair recurs.
    for (std::uint64_t k = 0; k < P * P; ++k) computed.data[k] = -1;
    Vector y(n, 0.0);
    int solvedFor = -1;
    for (std::uint64_t k = 0; k < U; ++k) {
        const int i = static_cast<int>(illuminations(0, k));
        const int d = static_cast<int>(detections(0, k));
        const std::uint64_t ui = static_cast<std::uint64_t>(i - 1), ud = static_cast<std::uint64_t>(d - 1);
        // A pair is cached once computed, NaN from a singular solve included.
        if (!(computed(ui, ud) < 0)) {
            out(0, k) = computed(ui, ud);
            continue;
        }
        // The amplitudes depend on the illumination stream alone, so neighbouring pairs that share
        // it share one solve: illuminations 2, 2, 3 with different detections take two.
        if (i != solvedFor) {
            y = solveBoundarySystem(system[1], incidence(n, i, T), Elimination::simeqsolver);
            for (std::uint64_t j = 0; j < n; ++j) y[j] *= w(j, 0);
            solvedFor = i;
        }
        out(0, k) = rowTimes(V, h + ud, y, n) * T(0, ud) / L(ud, ui);
        computed(ui, ud) = out(0, k);
    }
    // Uses the amplitudes of the stream solved last. Without any pair y is still zero and the
    // entry is just R(0, 0).
    out(0, U) = hemispherical(V, y, R, T, P);
    return out;
}

// Needs one value per pair and no hemispherical one, so the result has U entries. Like
// SolveMultiAngle it clamps the caller's stream numbers in place.
Matrix SolveTwoLayerMultiAngle(double t1, double t2, const Matrix& R, Matrix K1, Matrix K2, const Matrix& B,
                               const Matrix& L, Matrix& illuminations, Matrix& detections) {
    const Matrix T = transmittanceOf(R);
    const double last = static_cast<double>(L.rows) - 1;
    for (Matrix* row : {&illuminations, &detections})
        for (std::uint64_t k = 0; k < row->rows * row->cols; ++k) row->data[k] = std::min(row->data[k], last);
    const std::uint64_t n = R.cols;
    const std::uint64_t U = illuminations.cols;
    Matrix out(1, U);
    // No pair, no stream to solve for.
    if (U == 0) return out;
    // Layer 2 is passed before layer 1, in the thicknesses and in the matrices alike; the two
    // orders have to be changed together.
    const std::vector<Matrix> system = TwoLayerSystemFromMatrices(t2, t1, K2, K1, B);
    const Matrix& V = system[1];
    const int first = static_cast<int>(illuminations(0, 0));
    // One solve, for the first pair's illumination stream, serves all pairs; a pair's own i enters
    // through the column of L. The system has 2n unknowns, n for each layer.
    const Vector x = solveBoundarySystem(system[2], incidence(2 * n, first, T), Elimination::simqKEM);
    for (std::uint64_t k = 0; k < U; ++k) {
        const int d = static_cast<int>(detections(0, k));
        const int i = static_cast<int>(illuminations(0, k));
        const std::uint64_t ui = static_cast<std::uint64_t>(i - 1), ud = static_cast<std::uint64_t>(d - 1);
        out(0, k) = rowTimes(V, n / 2 + ud, x, n) * T(0, ud) / L(ud, ui);
    }
    return out;
}

// Returns four values: reflectance factor and bottom flux for directional light, then the same two
// for diffuse light. Stream numbers are not clamped here and must lie between 1 and half the
// number of streams.
Matrix SolveTwoLayer(const double* sigmaA1, const double* sigmaS1, const double* sigmaA2, const double* sigmaS2,
                     const double* depth, const Matrix& omega, const Matrix& mu, const Matrix& R, const Matrix& S,
                     const Matrix& B, const Matrix& L, int illumination, int detection) {
    const Matrix T = transmittanceOf(R);
    const std::vector<Matrix> system = TwoLayerSystem(*sigmaA1, *sigmaS1, *sigmaA2, *sigmaS2, *depth, mu, S, B);
    const Matrix& lambda = system[0];
    const Matrix& V = system[1];
    const std::uint64_t n = mu.cols;
    const std::uint64_t h = n / 2;
    const std::uint64_t ud = static_cast<std::uint64_t>(detection - 1);
    Vector e(n);
    // Both layers have the same depth, so the bottom of layer 2 lies at 2 * depth; with a depth of
    // 0.5 the factor is exp(lambda). Layer 2's eigenvalues follow the n of layer 1.
    for (std::uint64_t j = 0; j < n; ++j) e[j] = std::exp(2 * *depth * lambda(n + j, 0));
    // The downward streams of layer 2 at its bottom, summed.
    auto bottomFlux = [&](const Vector& x) {
        double s = 0;
        for (std::uint64_t k = 0; k < h; ++k)
            for (std::uint64_t j = 0; j < n; ++j) s += V(n + k, n + j) * x[n + j] * e[j];
        return s;
    };
    const Vector x = solveBoundarySystem(system[2], incidence(2 * n, illumination, T), Elimination::simqKEM);
    // Diffuse light enters through the last h equations, directional light through the first h.
    // The matrix is the same, and solving it twice is possible because each solve works on a copy.
    const Vector xd = solveBoundarySystem(system[2], diffuseIncidence(2 * n, n + h, omega, mu), Elimination::simqKEM);
    Matrix out(1, 4);
    out(0, 0) = reflectanceFactor(rowTimes(V, h + ud, x, n), R, T, L, illumination, detection, true);
    out(0, 1) = bottomFlux(x);
    out(0, 2) = reflectanceFactor(rowTimes(V, h + ud, xd, n), R, T, L, illumination, detection, false);
    out(0, 3) = bottomFlux(xd);
    return out;
}

// Directional light is solved with the fourth matrix of the system and diffuse light with the
// third, so the order of B1 and B2 matters. The four results are the reflectance factor and bottom
// flux for directional light, then the factor at the bottom and the upward flux at the top for
// diffuse light.
Matrix SolveSlabThick(const double* sigmaA, const double* sigmaS, const double* depth, const Matrix& omega,
                      const Matrix& mu, const Matrix& R, const Matrix& S, const Matrix& B1, const Matrix& B2,
                      const Matrix& L, int illumination, int detection) {
    const Matrix T = transmittanceOf(R);
    const std::vector<Matrix> system = SlabSystemPairThick(*sigmaA, *sigmaS, *depth, mu, S, B1, B2);
    const Matrix& lambda = system[0];
    const Matrix& V = system[1];
    const std::uint64_t n = mu.cols;
    const std::uint64_t h = n / 2;
    const std::uint64_t ud = static_cast<std::uint64_t>(detection - 1);
    Vector e(n);
    // The eigenvalues are read from a diagonal matrix here, whereas SolveTwoLayer reads them from
    // a column.
    for (std::uint64_t j = 0; j < n; ++j) e[j] = std::exp(*depth * lambda(j, j));
    const Vector x = solveBoundarySystem(system[3], incidence(n, illumination, T), Elimination::simqKEM);
    Vector xd = solveBoundarySystem(system[2], diffuseIncidence(n, 0, omega, mu), Elimination::simqKEM);
    // The values at the top are still needed for the first and fourth results, so the scaling to
    // the bottom is done on copies.
    Vector xAtBottom = x;
    Vector xdAtBottom = xd;
    for (std::uint64_t j = 0; j < n; ++j) {
        xAtBottom[j] *= e[j];
        xdAtBottom[j] *= e[j];
    }
    Matrix out(1, 4);
    out(0, 0) = reflectanceFactor(rowTimes(V, h + ud, x, n), R, T, L, illumination, detection, true);
    // Adds to an entry that has to start at zero, which a newly made matrix provides.
    for (std::uint64_t k = 0; k < h; ++k) out(0, 1) += rowTimes(V, k, xAtBottom, n);
    // Row ud without h is a downward stream, taken at the bottom, unlike the directional factor,
    // which reads the upward stream h + ud at the top.
    out(0, 2) = reflectanceFactor(rowTimes(V, ud, xdAtBottom, n), R, T, L, illumination, detection, false);
    for (std::uint64_t k = h; k < n; ++k) out(0, 3) += rowTimes(V, k, xd, n);
    return out;
}
