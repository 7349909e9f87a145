/*
 * Computes slab reflectances from matrix sets that depend only on the mode and the refractive
 * index. The constructors fill these sets, and the methods that take an index rebuild them when it
 * changes, so they alter the object and must not run on it from several threads at once. Each
 * evaluation turns the backing's reflectance into a boundary coupling, and the coefficients into
 * transport terms or layer tables, and passes both to the slab solvers. The multi-angle
 * constructor fills a different layout, which the multi-angle methods read through named members.
 */
#include "processing/radiative_transfer/discretized_flux_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "processing/radiative_transfer/boundary_matrices.h"
#include "processing/radiative_transfer/parameter_tables.h"
#include "processing/radiative_transfer/slab_response.h"
#include "processing/radiative_transfer/slab_setup.h"

namespace {

using Matrix = EngineMatrix<double>;

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

Matrix oneByOne(double value) {
    Matrix m(1, 1);
    m(0, 0) = value;
    return m;
}

bool finiteTriple(const double params[3]) {
    return std::isfinite(params[0]) && std::isfinite(params[1]) && std::isfinite(params[2]);
}

// Fills fresh sets and moves them into place only after the set-up has returned, so an exception
// leaves the caller's sets as they were. setIndex depends on this. Every mode other than 1 uses
// the 0/45 set-up.
void runSetup(int mode, double n, double offset, std::vector<Matrix>& optics, std::vector<Matrix>& geometry) {
    std::vector<Matrix> newOptics(4), newGeometry(4);
    if (mode == 1)
        SetupSlab_45_0(n, oneByOne(offset), newOptics, newGeometry);
    else
        SetupSlab_0_45(n, oneByOne(offset), newOptics, newGeometry);
    optics = std::move(newOptics);
    geometry = std::move(newGeometry);
}

// Stream numbers are stored as doubles in the geometry matrices; the cast cuts off any fraction.
int geometryStream(const Matrix& m) { return static_cast<int>(m(0, 0)); }

}  // namespace

DiscretizedFluxSolver::DiscretizedFluxSolver(int mode_, double n, double offset)
    : mode(mode_), refractiveIndex(n), resultOffset(offset) {
    runSetup(mode, n, offset, optics, geometry);
}

DiscretizedFluxSolver::DiscretizedFluxSolver(int mode_, double n) : mode(mode_), refractiveIndex(n) {
    // The four sets are sized before the call: optics, geometry, phase matrices and grids. The 41
    // phase matrices have the indices 0 to 40, which is where multiAngleTransport gets its upper
    // limit for positions.
    std::vector<Matrix> configuration[4] = {std::vector<Matrix>(5), std::vector<Matrix>(9), std::vector<Matrix>(41),
                                            std::vector<Matrix>(6)};
    SetupMultiAngleSlab(configuration, n);
    optics = std::move(configuration[0]);
    geometry = std::move(configuration[1]);
    phaseMatrices = std::move(configuration[2]);
    grids = std::move(configuration[3]);
    // The order differs from the single-angle sets: the interface reflectance is entry 3 and the
    // scattering matrix entry 4, where computeReflectance reads entries 2 and 3.
    omega = optics[0];
    mu = optics[1];
    sigma = optics[2];
    interfaceReflectance = optics[3];
    scattering = optics[4];
    lambertMatrix = geometry[0];
    geometryRow1 = geometry[1];
    geometryRow2 = geometry[2];
    geometryRow3 = geometry[3];
    geometryRow4 = geometry[4];
    geometryRow5 = geometry[5];
    geometryRow6 = geometry[6];
    geometryRow7 = geometry[7];
    geometryRow8 = geometry[8];
    phaseTable = phaseMatrices;
    grid0 = grids[0];
    grid1 = grids[1];
    grid2 = grids[2];
    grid3 = grids[3];
    grid4 = grids[4];
    grid5 = grids[5];
}

DiscretizedFluxSolver::~DiscretizedFluxSolver() = default;

void DiscretizedFluxSolver::setIndex(double n) {
    // The comparison is exact, so repeated calls with one index cost nothing, while the smallest
    // change of it runs the whole set-up again.
    if (n == refractiveIndex) return;
    // A set-up that fails keeps the old sets, so the old index stays with them: the next call
    // with the failed index must fail again, not use the old geometry.
    const double previous = refractiveIndex;
    refractiveIndex = n;
    try {
        runSetup(mode, n, resultOffset, optics, geometry);
    } catch (...) {
        refractiveIndex = previous;
        throw;
    }
}

// The set-up comes first, because the const overload works with whatever sets are in place.
double DiscretizedFluxSolver::computeReflectance(const double params[3], double n) {
    setIndex(n);
    return computeReflectance(params);
}

double DiscretizedFluxSolver::computeReflectance(const double params[3]) const {
    // A NaN would pass the absorption floor and an infinity fail the eigen solver.
    if (!finiteTriple(params)) return notANumber;
    const Matrix& omega_ = optics[0];
    const Matrix& mu_ = optics[1];
    const Matrix& R = optics[2];
    // From mode 2 on, the backing lies behind the slab's lower interface, whose reflections enter
    // the matrix; below that it is a plain diffuse reflector. The specular fraction is 0 in both
    // cases.
    const Matrix M = mode >= 2 ? BackingBoundaryMatrix(params[0], 0.0, omega_, mu_, R)
                               : LambertBoundaryMatrix(params[0], 0.0, omega_, mu_);
    // R is a row of all N streams, so the coupling takes its second half as the top's diagonal,
    // while M already has hemisphere width and is placed as it is.
    const Matrix B = BoundaryCoupling(R.cols, R, M);
    return SolveSlabReflectance(params[1], params[2], mu_, R, optics[3], B, geometry[0], geometryStream(geometry[1]),
                                geometryStream(geometry[2]), geometry[3](0, 0));
}

std::vector<double> DiscretizedFluxSolver::computeAngularResponse(const double params[3], double n) {
    setIndex(n);
    // The index has been applied by now, so a call with a NaN or infinite parameter still leaves
    // the solver set to n.
    if (!finiteTriple(params)) return {notANumber, notANumber};
    const Matrix& omega_ = optics[0];
    const Matrix& mu_ = optics[1];
    const Matrix& R = optics[2];
    // Black here means a backing of reflectance 0. The interface in front of it still reflects, so
    // the lower block is not zero but the diagonal of R.
    const Matrix black = BoundaryCoupling(R.cols, R, BackingBoundaryMatrix(0.0, 0.0, omega_, mu_, R));
    // A black backing (+0, not -0, whose zeros keep their sign) is the black coupling itself.
    const bool isBlack = params[0] == 0.0 && !std::signbit(params[0]);
    const Matrix backing =
        isBlack ? black : BoundaryCoupling(R.cols, R, BackingBoundaryMatrix(params[0], 0.0, omega_, mu_, R));
    return SolveSlabReflectanceTransmittance(params[1], params[2], mu_, R, optics[3], backing, black, geometry[0],
                                             geometryStream(geometry[1]));
}

double DiscretizedFluxSolver::computeLayeredReflectance(double n, double backingReflectance, double a, double b,
                                                        double ea, double eb, double split, double spread,
                                                        double weight) {
    setIndex(n);
    const double depth = 1.0;
    // The layer's absorption a and scattering b are divided: the share `split` sinks into the
    // lower layer and adds to that layer's own ea and eb. With a = 2, split = 0.25 and ea = 0.1,
    // the upper layer gets 1.5 and the lower 0.6.
    const Matrix upperA = oneByOne((1 - split) * a), upperS = oneByOne((1 - split) * b);
    const Matrix lowerA = oneByOne(split * a + ea), lowerS = oneByOne(split * b + eb);
    std::vector<Matrix> two;
    if (spread != 0) {
        // An uneven upper layer is taken as the mean of a heavier and a lighter one. With 1.5 and
        // spread = 0.2 these are 1.8 and 1.2. The responses are averaged, not the coefficients,
        // because the response is not linear in them.
        const Matrix moreA = oneByOne(upperA(0, 0) * (1 + spread)), moreS = oneByOne(upperS(0, 0) * (1 + spread));
        const Matrix lessA = oneByOne(upperA(0, 0) * (1 - spread)), lessS = oneByOne(upperS(0, 0) * (1 - spread));
        two = TabulateTwoLayer(moreA, moreS, lowerA, lowerS, depth, optics, geometry);
        const std::vector<Matrix> other = TabulateTwoLayer(lessA, lessS, lowerA, lowerS, depth, optics, geometry);
        for (std::size_t k = 0; k < 4; ++k) two[k](0, 0) = (two[k](0, 0) + other[k](0, 0)) / 2;
    } else {
        two = TabulateTwoLayer(upperA, upperS, lowerA, lowerS, depth, optics, geometry);
    }
    // The slab without the layer, with ea and eb alone. It stands for the share 1 - weight of the
    // area.
    const std::vector<Matrix> one = TabulateSlab(oneByOne(ea), oneByOne(eb), depth, optics, geometry);
    const double w = weight;
    // All four quantities are mixed by area before the backing is added, so light that the backing
    // returns may leave through either kind of area.
    const double reflected = (1 - w) * one[0](0, 0) + w * two[0](0, 0);
    const double inward = (1 - w) * one[1](0, 0) + w * two[1](0, 0);
    const double outward = (1 - w) * one[2](0, 0) + w * two[2](0, 0);
    const double back = (1 - w) * one[3](0, 0) + w * two[3](0, 0);
    // Direct reflection plus the light that goes in, meets the backing and comes out, with the
    // repeated reflections summed in the denominator. For 0.05, inward 0.8, outward 0.5, back 0.4
    // and a backing of 0.5 the result is 0.05 + 0.2 / 0.8 = 0.3.
    return reflected + inward * backingReflectance * outward / (1 - back * backingReflectance);
}

DiscretizedFluxSolver::Matrix DiscretizedFluxSolver::multiAngleTransport(const double* params,
                                                                         const double* positions, int c) const {
    // params holds the backing reflectance, absorption, base scattering and then the scattering of
    // c parts from index 3. All scattering counts in the extinction.
    double scatteringSum = params[2];
    for (int k = 0; k < c; ++k) scatteringSum += params[3 + k];
    Matrix e(1, mu.cols);
    // The floor keeps absorption above zero, so a slab given as purely scattering still loses a
    // little light. With absorption 0, base scattering 2 and one part of 1, the numerator is -(3 +
    // 1e-9).
    e.ScalarDivision(-std::max(params[1], 1e-9) - scatteringSum, mu);
    Matrix K(mu.cols, mu.cols);
    K.Diag(e);
    const std::uint64_t count = K.rows * K.cols;
    // Runs over the raw storage, which requires the scattering and phase matrices to have the
    // shape and element order of K.
    for (std::uint64_t k = 0; k < count; ++k) K.data[k] += params[2] * scattering.data[k];
    for (int part = 0; part < c; ++part) {
        const double tau = params[3 + part];
        // Parts without scattering count in the extinction only.
        if (!(tau > 0)) continue;
        // Positions above 40 use the last phase matrix. They must not be negative, since the
        // rounded value indexes the table.
        const double q = std::min(positions[part], 40.0);
        const int lo = static_cast<int>(std::floor(q));
        const int hi = static_cast<int>(std::ceil(q));
        // Linear weights between neighbouring tables: q = 12.3 gives 0.3 for table 13 and 0.7 for
        // table 12. A whole q makes lo equal to hi and both differences 0, so the weights are set
        // to 0 and 1 instead.
        const double wHi = lo >= hi ? 0.0 : q - lo;
        const double wLo = lo >= hi ? 1.0 : hi - q;
        const Matrix& upper = phaseTable[static_cast<std::size_t>(hi)];
        const Matrix& lower = phaseTable[static_cast<std::size_t>(lo)];
        for (std::uint64_t k = 0; k < count; ++k) K.data[k] += tau * (wHi * upper.data[k] + wLo * lower.data[k]);
    }
    return K;
}

DiscretizedFluxSolver::Matrix DiscretizedFluxSolver::computeMultiAngleReflectance(const double* params,
                                                                                  const double* positions, int c) {
    // The backing is the plain diffuse reflector whatever the mode, and the named members must
    // have been filled by the multi-angle constructor.
    const Matrix M = LambertBoundaryMatrix(params[0], 0.0, omega, mu);
    const Matrix B = BoundaryCoupling(interfaceReflectance.cols, interfaceReflectance, M);
    return SolveMultiAngle(interfaceReflectance, multiAngleTransport(params, positions, c), B, lambertMatrix,
                           geometryRow1, geometryRow3);
}

DiscretizedFluxSolver::Matrix DiscretizedFluxSolver::computeTwoLayerMultiAngleReflectance(
    double t1, double t2, const double* lowerParams, const double* upperParams, const double* lowerPositions,
    const double* upperPositions, int cLower, int cUpper) {
    // The backing lies under the lower layer, so its reflectance comes from lowerParams[0];
    // upperParams[0] is not read, but its place must be kept because the coefficients start at
    // index 1.
    const Matrix M = LambertBoundaryMatrix(lowerParams[0], 0.0, omega, mu);
    const Matrix B = BoundaryCoupling(interfaceReflectance.cols, interfaceReflectance, M);
    // The lower layer's transport goes before the upper one's, and swapping them would turn the
    // stack over.
    return SolveTwoLayerMultiAngle(t1, t2, interfaceReflectance, multiAngleTransport(lowerParams, lowerPositions, cLower),
                                   multiAngleTransport(upperParams, upperPositions, cUpper), B, lambertMatrix,
                                   geometryRow1, geometryRow3);
}
