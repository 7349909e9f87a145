/*
 * Builds and evaluates an importance sampler for reflection data given as non-negative matrix
 * factors over half-vector and outgoing directions. Building splits each half-vector column into
 * products of a polar and an azimuth density, and gives each product a weight table over outgoing
 * directions. For one outgoing direction, componentDensity first turns those weights into a choice
 * density, which is then passed to sample and pdf together with the same direction. Both end in
 * the same mixture sum, so a sampled direction and a later density query use one formula.
 */
#include "processing/utils/brdf_sampler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include "libs/base/progress.h"
#include "processing/minimizer/non_negative_factorization.h"

namespace KORVELT::utils {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;

// A grid index from a continuous one: floor, kept inside [0, n - 1] (a NaN counts as 0).
int clampedIndex(float t, int n) {
    if (!(t > 0.0f)) return 0;
    // Testing the upper end before the cast keeps huge values away from an int conversion that
    // could not represent them.
    if (t >= static_cast<float>(n - 1)) return n - 1;
    return static_cast<int>(std::floor(t));
}

// atan2 gives -pi to pi, and negative angles move up by a full turn: y = -1, x = 0 gives -pi/2 and
// becomes 3 pi/2.
float azimuth(float y, float x) {
    float phi = std::atan2(y, x);
    if (phi < 0.0f) phi += kTwoPi;
    return phi;
}

Vector3f normalized(const Vector3f& v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector comes back unchanged instead of becoming NaN through a division by zero.
    if (length == 0.0f) return v;
    return {v[0] / length, v[1] / length, v[2] / length};
}

float dot(const Vector3f& a, const Vector3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// W then H, row by row, from one engine output each scaled by 2^-64, kept strictly positive.
void randomStart(std::mt19937_64& engine, std::vector<float>& W, std::vector<float>& H) {
    for (std::vector<float>* m : {&W, &H})
        for (float& v : *m) {
            // Large engine outputs can round up to 2^64 as a double, so the scaled value may reach
            // 1. The small addition lifts a zero, and the minimum keeps the sum from passing 1.
            const double x = static_cast<double>(engine()) * 0x1p-64;
            v = static_cast<float>(std::min(1.0, x + 2.220446049250313e-16));
        }
}

struct ProgressForward {
    ov::ProgressListener* listener;
};

void forwardProgress(double fraction, void* context) {
    auto* forward = static_cast<ProgressForward*>(context);
    if (forward->listener != nullptr) forward->listener->setProgress(fraction);
}

// V (rows x cols) ~ W (rows x rank) H (rank x cols) from a random start.
void factorize(std::mt19937_64& engine, const std::vector<float>& values, int rows, int cols, int rank,
               std::vector<float>& W, std::vector<float>& H, ov::ProgressListener* listener) {
    W.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(rank), 0.0f);
    H.assign(static_cast<std::size_t>(rank) * static_cast<std::size_t>(cols), 0.0f);
    randomStart(engine, W, H);
    std::vector<float> product(values.size());
    // This lives on the stack, so the callback context is valid just for the duration of the
    // factorisation call.
    ProgressForward forward{listener};
    // Without weights the factorisation only reads the data.
    minimizer::factorizeWeightedNonNegative(
        const_cast<float*>(values.data()), nullptr, rows, cols, W.data(), H.data(), rank, product.data(), 10, 3000,
        listener != nullptr ? &forwardProgress : nullptr, &forward, nullptr, nullptr, nullptr);
}

// Resolutions come from files: their products are taken in 64 bits.
std::int64_t product(int a, int b) { return static_cast<std::int64_t>(a) * b; }

// The dimensions are tested for being positive before they are converted to unsigned, so a
// negative one cannot turn into a huge size.
bool fits(const FactorMatrix& m) {
    return m.rows > 0 && m.cols > 0 &&
           m.values.size() == static_cast<std::size_t>(m.rows) * static_cast<std::size_t>(m.cols);
}

}  // namespace

// Loads n bin values and normalises them. A negative n counts as none, and computeCdf then leaves
// a single zero bin, so count is at least 1 after this call.
template <int N>
void Density1D<N>::setValues(const float* values, int n) {
    if (n > N) throw std::runtime_error("Static data assumption violated (Density1D)");
    count = std::max(n, 0);
    std::copy(values, values + count, func.begin());
    computeCdf();
}

// Turns the bins into a cumulative table over [0, 1] for equally wide bins. For values 1 and 3 the
// running sums are 0, 0.5 and 2, so funcInt is 2 and the table becomes 0, 0.25, 1. The densities
// are then 0.5 and 1.5, which average to 1.
template <int N>
void Density1D<N>::computeCdf() {
    const int n = count;
    cdf[0] = 0.0f;
    for (int i = 0; i < n; ++i) cdf[i + 1] = cdf[i] + func[i] / static_cast<float>(n);
    funcInt = cdf[n];
    // Written as a negated comparison so that a NaN integral also lands here. The density
    // collapses to one bin of value 0, which makes densityAt return 0 everywhere.
    if (!(funcInt > 1.1920929e-7f)) {
        invFuncInt = 0.0f;
        count = 1;
        funcInt = 0.0f;
        cdf[0] = 0.0f;
        func[0] = 0.0f;
        return;
    }
    invFuncInt = 1.0f / funcInt;
    for (int i = 1; i < n; ++i) cdf[i] *= invFuncInt;
    // Set exactly, so rounding in the running sum cannot leave the table ending just below or
    // above 1.
    cdf[n] = 1.0f;
}

// Inverts the cumulative table: finds the bin that holds u, then interpolates linearly inside it.
// With bins 1 and 3 and u = 0.625, u is past 0.25, so bin 1 is taken with density 1.5, and the
// result is (1 + 0.375 / 0.75) / 2 = 0.75.
template <int N>
float Density1D<N>::sampleContinuous(float u, float& pdf, int* bin) const {
    int offset = 0;
    if (u > cdf[0] && count > 0) {
        int hi = count - 1;
        if (u >= cdf[hi]) {
            offset = hi;
        } else {
            int lo = 0;
            // The search keeps cdf[lo] <= u < cdf[hi]. It ends on neighbouring entries, so the
            // chosen bin has a width above zero, and bins of value 0 in between are passed over.
            while (lo + 1 < hi) {
                const int mid = (lo + hi) / 2;
                if (u < cdf[mid])
                    hi = mid;
                else
                    lo = mid;
            }
            offset = lo;
        }
    }
    if (bin != nullptr) *bin = offset;
    pdf = func[offset] * invFuncInt;
    return (static_cast<float>(offset) + (u - cdf[offset]) / (cdf[offset + 1] - cdf[offset])) /
           static_cast<float>(count);
}

template <int N>
float Density1D<N>::densityAt(float x) const {
    // Clamps to [0, 1], with NaN going to 0. An x of 1 would give bin = count, which the next test
    // moves back to the last bin.
    x = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
    int bin = static_cast<int>(x * static_cast<float>(count));
    if (bin > count - 1) bin = count - 1;
    return func[bin] * invFuncInt;
}

// The member definitions are in this source file, so each size used elsewhere needs its
// instantiation here: 128 bins for the half-vector angles and 8 for the component choice.
template struct Density1D<128>;
template struct Density1D<8>;

// G has one row per half-vector cell and J columns; F has J rows and one column per outgoing cell.
// Each of the J columns is split into K products, and product k of column j is component j * K +
// k. The theta and phi resolutions of the half vector may be at most 128, since setValues throws
// beyond that.
void FactorizedBRDFSampler::build(int numThetaO_, int numPhiO_, int numThetaH_, int numPhiH_, int K,
                                  const FactorMatrix& G, const FactorMatrix& F) {
    if (numThetaO_ < 1 || numPhiO_ < 1 || numThetaH_ < 1 || numPhiH_ < 1 || K < 1 || !fits(G) || !fits(F) ||
        G.rows != product(numThetaH_, numPhiH_) || F.cols != product(numThetaO_, numPhiO_) || F.rows != G.cols)
        throw std::invalid_argument("factor matrices do not match the sampler resolution");
    // The component choice holds at most 8 components; K comes from files, so a larger count
    // is refused here, before it sizes the tables, rather than at the first sample.
    if (product(K, G.cols) > 8) throw std::runtime_error("Static data assumption violated (Density1D)");

    numThetaO = numThetaO_;
    numPhiO = numPhiO_;
    numThetaH = numThetaH_;
    numPhiH = numPhiH_;
    const int J = G.cols;
    componentCount = static_cast<std::uint64_t>(K * J);
    thetaDensities.assign(componentCount, Density1D<128>());
    phiDensities.assign(componentCount, Density1D<128>());
    weightTables.assign(componentCount, std::vector<float>());

    // The fixed seed makes the same input give the same tables. One engine runs through all
    // columns in turn, so the start values of column j depend on the columns before it.
    std::mt19937_64 engine(5489u);
    std::vector<float> V(static_cast<std::size_t>(numThetaH) * static_cast<std::size_t>(numPhiH));
    std::vector<float> U;
    std::vector<float> P;
    std::vector<float> column(static_cast<std::size_t>(numThetaH));
    std::vector<float> row(static_cast<std::size_t>(numPhiH));
    for (int j = 0; j < J; ++j) {
        // Copies one column of G while swapping the order: in G theta runs fastest, in V phi does.
        // With 4 theta and 3 phi cells, theta 1 and phi 2 is row 9 of G and entry 5 of V.
        for (int theta = 0; theta < numThetaH; ++theta)
            for (int phi = 0; phi < numPhiH; ++phi)
                V[static_cast<std::size_t>(theta * numPhiH + phi)] =
                    G.values[static_cast<std::size_t>(phi * numThetaH + theta) * static_cast<std::size_t>(J) +
                             static_cast<std::size_t>(j)];
        factorize(engine, V, numThetaH, numPhiH, K, U, P, nullptr);
        // U holds the K polar factors as columns and P the K azimuth factors as rows, hence the
        // different strides when they are copied out.
        for (int k = 0; k < K; ++k) {
            const std::size_t c = static_cast<std::size_t>(j * K + k);
            for (int theta = 0; theta < numThetaH; ++theta)
                column[static_cast<std::size_t>(theta)] = U[static_cast<std::size_t>(theta * K + k)];
            for (int phi = 0; phi < numPhiH; ++phi)
                row[static_cast<std::size_t>(phi)] = P[static_cast<std::size_t>(k * numPhiH + phi)];
            thetaDensities[c].setValues(column.data(), numThetaH);
            phiDensities[c].setValues(row.data(), numPhiH);
            // The total mass of the product. Both densities are defined on [0, 1], and the factor
            // 2 pi turns the azimuth fraction back into radians. The mass lost by normalising the
            // densities goes into the weight table instead.
            float s = thetaDensities[c].funcInt * phiDensities[c].funcInt * 2.0f * kPi;
            // Overflow in the factors would spread into every later sum through this weight, so
            // such a component is replaced by one with zero density and zero weight.
            if (!std::isfinite(s)) {
                const float zero = 0.0f;
                thetaDensities[c].setValues(&zero, 1);
                phiDensities[c].setValues(&zero, 1);
                s = 0.0f;
            }
            std::vector<float>& table = weightTables[c];
            table.resize(static_cast<std::size_t>(numThetaO) * static_cast<std::size_t>(numPhiO));
            for (int to = 0; to < numThetaO; ++to)
                for (int po = 0; po < numPhiO; ++po)
                    table[static_cast<std::size_t>(to * numPhiO + po)] =
                        s * F.values[static_cast<std::size_t>(j) * static_cast<std::size_t>(F.cols) +
                                     static_cast<std::size_t>(to * numPhiO + po)];
        }
    }
}

void FactorizedBRDFSampler::buildFromData(int numThetaO_, int numPhiO_, int numThetaH_, int numPhiH_, int J, int K,
                                          const FactorMatrix& data, FactorMatrix* G, FactorMatrix* F,
                                          ov::ProgressListener* listener) {
    if (numThetaO_ < 1 || numPhiO_ < 1 || numThetaH_ < 1 || numPhiH_ < 1 || J < 1 || K < 1 || !fits(data) ||
        data.rows != product(numThetaH_, numPhiH_) || data.cols != product(numThetaO_, numPhiO_))
        throw std::invalid_argument("factor matrices do not match the sampler resolution");
    // build seeds an engine of its own, so calling it later with the returned G and F, the same
    // resolutions and the same K gives the same sampler. The listener follows this first
    // factorisation alone.
    std::mt19937_64 engine(5489u);
    FactorMatrix w{data.rows, J, {}};
    FactorMatrix h{J, data.cols, {}};
    factorize(engine, data.values, data.rows, data.cols, J, w.values, h.values, listener);
    // The factors are handed out before build runs, so the caller has them even if build throws.
    if (G != nullptr) *G = w;
    if (F != nullptr) *F = h;
    build(numThetaO_, numPhiO_, numThetaH_, numPhiH_, K, w, h);
}

// Interpolates each component's weight table bilinearly at wo and makes the results the bins of
// the choice density. The weights need no common scale, because setValues normalises them.
void FactorizedBRDFSampler::componentDensity(const Vector3f& wo, Density1D<8>& choice) const {
    // Rounding can push the z of a unit vector slightly past 1, where acos would return NaN.
    const float thetaO = std::acos(std::clamp(wo[2], -1.0f, 1.0f));
    const float phiO = azimuth(wo[1], wo[0]);
    // Maps 0 to pi/2 onto 0 to numThetaO: with 8 rows, pi/4 gives 4, so row 4 is used with
    // fraction 0.
    const float tTheta = static_cast<float>(numThetaO) * thetaO / kHalfPi;
    const float tPhi = static_cast<float>(numPhiO) * phiO / kTwoPi;
    const int i0 = clampedIndex(tTheta, numThetaO);
    // At the last row both indices are equal, so the fraction has no effect. Directions below the
    // horizon use that row too.
    const int i1 = std::min(i0 + 1, numThetaO - 1);
    const float fTheta = tTheta - std::floor(tTheta);
    const int p0 = clampedIndex(tPhi, numPhiO);
    const int p1 = std::min(p0 + 1, numPhiO - 1);
    const float fPhi = tPhi - std::floor(tPhi);
    std::array<float, 8> values{};
    if (componentCount > values.size()) throw std::runtime_error("Static data assumption violated (Density1D)");
    for (std::size_t c = 0; c < componentCount; ++c) {
        const std::vector<float>& T = weightTables[c];
        auto at = [&](int i, int p) { return T[static_cast<std::size_t>(i * numPhiO + p)]; };
        values[c] = ((1 - fTheta) * at(i0, p0) + fTheta * at(i1, p0)) * (1 - fPhi) +
                    ((1 - fTheta) * at(i0, p1) + fTheta * at(i1, p1)) * fPhi;
    }
    choice.setValues(values.data(), static_cast<int>(componentCount));
}

// Sums over all components, not just the one that was drawn, because any of them could have
// produced the same half vector. In the divisor, n turns the choice density into a probability, 2
// pi turns the azimuth fraction into radians, and 4 d converts from half-vector to incident
// direction. With one component, uniform densities and d = 1 the result is 1 / (8 pi), about 0.04.
float FactorizedBRDFSampler::pdfSum(const Density1D<8>& choice, float cosThetaH, float relativePhi, float d) const {
    const auto n = static_cast<float>(componentCount);
    float sum = 0.0f;
    for (std::size_t i = 0; i < componentCount; ++i)
        sum += choice.densityAt(static_cast<float>(i) / n) * thetaDensities[i].densityAt(cosThetaH) *
               phiDensities[i].densityAt(relativePhi);
    return sum / (2.0f * n * 4.0f * d * kPi);
}

// Uses u0 for the component, u1 for the cosine of the half-vector angle and u2 for its azimuth
// relative to wo. A return of 0 means the sample must be dropped: wi may then be unchanged or
// point below the surface.
float FactorizedBRDFSampler::sample(const Density1D<8>& choice, const Vector3f& wo, float u0, float u1, float u2,
                                    Vector3f& wi) const {
    if (componentCount == 0) return 0.0f;
    float choicePdf = 0.0f;
    int bin = 0;
    const float s = choice.sampleContinuous(u0, choicePdf, &bin);
    std::size_t c = static_cast<std::size_t>(std::max(0.0f, s * static_cast<float>(componentCount)));
    c = std::min<std::size_t>(c, componentCount - 1);
    if (choice.func[static_cast<std::size_t>(bin)] * choice.invFuncInt <= 0.0f) return 0.0f;

    float p1 = 0.0f;
    const float cosThetaH = thetaDensities[c].sampleContinuous(u1, p1);
    // A zero density is rejected before the cosine is used, since an empty density gives no
    // meaningful position.
    if (p1 <= 0.0f) return 0.0f;
    const float thetaH = std::acos(cosThetaH);
    float p2 = 0.0f;
    const float a = phiDensities[c].sampleContinuous(u2, p2);
    if (p2 <= 0.0f) return 0.0f;
    // The azimuth density is relative to wo, so its angle is added here. Both terms are at most a
    // full turn, so one subtraction brings the sum back into range.
    float phiH = kTwoPi * a + azimuth(wo[1], wo[0]);
    if (phiH > kTwoPi) phiH -= kTwoPi;

    const float sinThetaH = std::sin(thetaH);
    Vector3f h{sinThetaH * std::cos(phiH), sinThetaH * std::sin(phiH), cosThetaH};
    float d = dot(wo, h);
    // Flipping h keeps d positive for the division in pdfSum and does not change the mirrored
    // direction. With wo above the surface, a flipped h gives a wi that is not above it, and the
    // test below drops it.
    if (d < 0.0f) {
        h = {-h[0], -h[1], -h[2]};
        d = -d;
    }
    // Mirrors wo about h. For wo = (0, 0, 1) and h tilted by 30 degrees, (0.5, 0, 0.866), d is
    // 0.866 and wi is (0.866, 0, 0.5), tilted by 60 degrees.
    wi = normalized({2 * d * h[0] - wo[0], 2 * d * h[1] - wo[1], 2 * d * h[2] - wo[2]});
    if (wi[2] <= 0.0f) return 0.0f;
    return pdfSum(choice, cosThetaH, a, d);
}

// Recovers the half vector from the two directions and expresses it in the coordinates sample
// draws in: its z, and its azimuth relative to wo as a fraction of a turn. The choice density must
// have been made for this same wo.
float FactorizedBRDFSampler::pdf(const Density1D<8>& choice, const Vector3f& wo, const Vector3f& wi) const {
    if (wi[2] <= 0.0f || componentCount == 0) return 0.0f;
    const Vector3f h = normalized({wo[0] + wi[0], wo[1] + wi[1], wo[2] + wi[2]});
    float relative = azimuth(h[1], h[0]) - azimuth(wo[1], wo[0]);
    // The difference can be negative when wo has the larger azimuth: 0.5 - 6.0 = -5.5 becomes
    // about 0.78 radians.
    if (relative < 0.0f) relative += kTwoPi;
    return pdfSum(choice, h[2], relative / kTwoPi, std::fabs(dot(wi, h)));
}

}  // namespace KORVELT::utils
