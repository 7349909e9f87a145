// Importance sampling of tabulated BRDFs through a two-level non-negative factorisation: the
// BRDF over (outgoing direction, half vector) ~ sum_j F_j(outgoing) G_j(half vector), each G_j
// over (cos theta_h, relative azimuth) ~ sum_k u_jk(theta_h) v_jk(phi_h). Every component j*K+k
// gets a 1D density over cos theta_h, one over the relative azimuth and a weight table over
// the outgoing direction. Builds are deterministic: every factorisation starts from the fixed
// seed 5489.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ov {
class ProgressListener;
}

namespace KORVELT::utils {

using Vector3f = std::array<float, 3>;

// A piecewise-constant density on [0, 1] with at most N bins.
template <int N>
struct Density1D {
    std::array<float, N> func{};
    std::array<float, N + 1> cdf{};
    std::int32_t count = 1;
    float funcInt = 0.0f;     // the mean of the bins in use
    float invFuncInt = 0.0f;  // 0 for a degenerate density

    // More than N values throw std::runtime_error "Static data assumption violated (Density1D)".
    void setValues(const float* values, int n);
    // A density whose integral is not above 2^-23 (or NaN) becomes one empty bin.
    void computeCdf();
    // A position in [0, 1]; `pdf` is the bin's density, `bin` (when not null) its index.
    float sampleContinuous(float u, float& pdf, int* bin = nullptr) const;
    // The density of the bin that holds x (x limited to [0, 1]).
    float densityAt(float x) const;
};

extern template struct Density1D<128>;
extern template struct Density1D<8>;

// Row-major {rows, columns, values}.
struct FactorMatrix {
    int rows = 0;
    int cols = 0;
    std::vector<float> values;
};

class FactorizedBRDFSampler {
public:
    // G: numThetaH * numPhiH rows (theta_h fastest) by J columns; F: J rows by
    // numThetaO * numPhiO columns (phi_o fastest). Sizes that do not fit together throw
    // std::invalid_argument before anything is built (the tables usually come from files).
    void build(int numThetaO, int numPhiO, int numThetaH, int numPhiH, int K, const FactorMatrix& G,
               const FactorMatrix& F);
    // Factorises data (the rows of G by the columns of F) into J terms first; the factors are
    // copied out when asked; progress reaches the listener when one is given.
    void buildFromData(int numThetaO, int numPhiO, int numThetaH, int numPhiH, int J, int K, const FactorMatrix& data,
                       FactorMatrix* G, FactorMatrix* F, ov::ProgressListener* listener);

    // The component choice for one outgoing direction; more than 8 components throw.
    void componentDensity(const Vector3f& wo, Density1D<8>& choice) const;
    // Draws wi for wo from u0, u1, u2 in [0, 1); returns its pdf. 0 without writing wi when the
    // draw hits a zero density; 0 with wi written when wi is below the surface.
    float sample(const Density1D<8>& choice, const Vector3f& wo, float u0, float u1, float u2, Vector3f& wi) const;
    float pdf(const Density1D<8>& choice, const Vector3f& wo, const Vector3f& wi) const;

    int getNumThetaO() const { return numThetaO; }
    int getNumPhiO() const { return numPhiO; }
    int getNumThetaH() const { return numThetaH; }
    int getNumPhiH() const { return numPhiH; }
    std::uint64_t getComponentCount() const { return componentCount; }
    const std::vector<Density1D<128>>& getThetaDensities() const { return thetaDensities; }
    const std::vector<Density1D<128>>& getPhiDensities() const { return phiDensities; }
    const std::vector<std::vector<float>>& getWeightTables() const { return weightTables; }

private:
    float pdfSum(const Density1D<8>& choice, float cosThetaH, float relativePhi, float d) const;

    int numThetaO = 0;
    int numPhiO = 0;
    int numThetaH = 0;
    int numPhiH = 0;
    std::vector<Density1D<128>> thetaDensities;
    std::vector<Density1D<128>> phiDensities;
    std::vector<std::vector<float>> weightTables;  // numThetaO x numPhiO each, row-major
    std::uint64_t componentCount = 0;
};

}  // namespace KORVELT::utils
