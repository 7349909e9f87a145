/*
 * Rebuilds spectra from XYZ colours in two ways, both resting on a transform that is made once in
 * the constructor and only read afterwards. One way reconstructs linearly from the basis, after
 * adding training spectra if the colours of its rows do not span three dimensions. The other
 * subtracts the best-fitting scaled basis row from the colour, reconstructs the remainder with the
 * general transform and adds the scaled row back. A transform that cannot be built ends in the
 * same exception on either path.
 */
#include "processing/fitting/utils/spectralizer.h"

#include <algorithm>
#include <cfloat>
#include <stdexcept>

#include <Eigen/LU>

#include "axf/resource/color_spec.h"
#include "axf/resource/reconstruction_matrices.h"
#include "libs/color/color_transform.h"

namespace KORVELT::fitting::utils {
namespace {

using axf::resource::ColorSpec;

[[noreturn]] void spectralizationFailed() { throw std::runtime_error("spectralization failed"); }

std::vector<float> applied(const ov::ColorTransform& transform, const std::array<float, 3>& xyz) {
    std::vector<float> out(transform.getOutputChannelCount());
    transform.apply({xyz.data(), 3, xyz.data() + 3}, {out.data(), out.size()});
    return out;
}

// The "XYZ,E" colours of the rows of `spectra`; false when there are no rows or no projection.
bool xyzOfRows(const ov::SpectrumArray& spectra, std::vector<std::array<float, 3>>& out) {
    std::vector<Eigen::VectorXf> colors;
    if (!axf::resource::spectraToColors(spectra, *ColorSpec::xyzE(), colors, 1)) return false;
    out = detail::toTriples(colors);
    return true;
}

// Summed over all colours, these products give a 3 x 3 matrix whose rank is the number of
// independent directions among the colours.
Eigen::Matrix3f outer(const std::array<float, 3>& c) {
    const Eigen::Map<const Eigen::Vector3f> v(c.data());
    return v * v.transpose();
}

// With the decomposition's default threshold (3 FLT_EPSILON times the largest pivot for 3 x 3),
// nearly collinear colours count as rank-deficient and get completed.
int rankOf(const Eigen::Matrix3f& m) { return static_cast<int>(Eigen::FullPivLU<Eigen::Matrix3f>(m).rank()); }

// A basis that cannot be completed is passed on as it is, so a failure shows up only if the
// transform cannot be built from it.
ov::SpectrumArray completedOrUnchanged(const ov::SpectrumArray& basis) {
    std::optional<ov::SpectrumArray> completed = completeSpectralBasisRank(basis, 1);
    return completed ? std::move(*completed) : basis;
}

}  // namespace

namespace detail {

std::vector<std::array<float, 3>> toTriples(const std::vector<Eigen::VectorXf>& colors) {
    std::vector<std::array<float, 3>> out(colors.size());
    for (std::size_t i = 0; i < colors.size(); ++i) {
        // Checked before indexing, since the three components are read unconditionally below.
        if (colors[i].size() != 3)
            throw std::invalid_argument("Dynamic Eigen Matrix columns do not match the conversion template");
        out[i] = {colors[i][0], colors[i][1], colors[i][2]};
    }
    return out;
}

}  // namespace detail

std::shared_ptr<const ov::ColorTransform> makeXyzToSpectralTransform(const ov::SpectrumArray& reconstructionBasis,
                                                                     const Eigen::VectorXf& wavelengths) {
    const axf::resource::ColorSpecPtr spec = ColorSpec::xyzE()->adaptToSpectra(reconstructionBasis, 1, false);
    // A null spec skips the second step, so both possible failures meet in the one check below.
    std::shared_ptr<const ov::ColorTransform> transform = spec ? spec->getTransformToSpectra(wavelengths) : nullptr;
    if (!transform) spectralizationFailed();
    return transform;
}

std::optional<ov::SpectrumArray> completeSpectralBasisRank(ov::SpectrumArray basis, int candidateSet) {
    std::vector<std::array<float, 3>> colors;
    if (!xyzOfRows(basis, colors)) return std::nullopt;
    Eigen::Matrix3f gram = Eigen::Matrix3f::Zero();
    for (const auto& c : colors) gram += outer(c);
    int rank = rankOf(gram);
    if (rank == 3) return basis;
    // Rank 0 means that no row has a usable colour, for example when all are black; such a basis
    // is not filled up from training spectra alone.
    if (rank == 0) return std::nullopt;

    ov::SpectrumArray candidates;
    // The candidates are sampled on the basis's own wavelengths, so that a chosen row can be
    // appended without resampling.
    candidates.wavelengths = basis.wavelengths;
    const Eigen::MatrixXd candidateValues = axf::resource::trainingSpectra(basis.wavelengths, candidateSet);
    candidates.values = candidateValues.cast<float>();
    std::vector<std::array<float, 3>> candidateColors;
    if (!xyzOfRows(candidates, candidateColors)) return std::nullopt;

    Eigen::MatrixXd added(3 - rank, basis.wavelengths.size());
    // Greedy search that adds one row per round. From rank 1 there are two rounds: next 0 lifts
    // the rank to 2, next 1 lifts it to 3 and fills the last row of `added`.
    for (Eigen::Index next = 0; rank < 3; ++next, ++rank) {
        float best = 0.0f;
        std::size_t winner = 0;
        Eigen::Matrix3f winnerGram = gram;
        for (std::size_t i = 0; i < candidateColors.size(); ++i) {
            const Eigen::Matrix3f grown = gram + outer(candidateColors[i]);
            const Eigen::FullPivLU<Eigen::Matrix3f> lu(grown);
            // A candidate that adds no new direction is passed over, however well it would score.
            if (lu.rank() <= rank) continue;
            // Eigen's estimate is 0 for a zero 1-norm or a zero inverse estimate; the strict
            // comparison keeps the earliest of equal candidates.
            const float rcond = lu.rcond();
            if (rcond > best) {
                best = rcond;
                winner = i;
                winnerGram = grown;
            }
        }
        // Still 0 when no candidate raised the rank with a positive estimate; the whole completion
        // is then given up, including rows already chosen.
        if (best == 0.0f) return std::nullopt;
        added.row(next) = candidateValues.row(static_cast<Eigen::Index>(winner));
        // The winner joins the matrix, so the next round looks for a direction that is still
        // missing.
        gram = winnerGram;
    }
    // The choice above was made on unweighted candidates; the weight 0.25 enters only here. The
    // wavelengths stay as they were.
    basis.values = axf::resource::appendWeightedSpectra(basis.values.cast<double>(), added, 0.25).cast<float>();
    return basis;
}

Spectralizer::Spectralizer(const Eigen::VectorXf& wavelengths)
    : colorSpec(ColorSpec::createSpectral(wavelengths, "spectral")) {}

Spectralizer::~Spectralizer() = default;

SimpleSpectralizer::SimpleSpectralizer(const ov::SpectrumArray& basis)
    : Spectralizer(basis.wavelengths), transform(makeXyzToSpectralTransform(basis, basis.wavelengths)) {}

std::vector<float> SimpleSpectralizer::spectralize(const std::array<float, 3>& xyz) const {
    return applied(*transform, xyz);
}

// The completed basis exists only while the base class is constructed; just the transform made
// from it is kept.
RankCompletingSpectralizer::RankCompletingSpectralizer(const ov::SpectrumArray& basis)
    : SimpleSpectralizer(completedOrUnchanged(basis)) {}

LookupSpectralizer::LookupSpectralizer(const ov::SpectrumArray& basis_)
    : Spectralizer(basis_.wavelengths),
      basis(basis_),
      fallback(makeXyzToSpectralTransform(ov::SpectrumArray(), basis_.wavelengths)) {
    // An empty basis is accepted: no row is then ever chosen, and each colour goes through the
    // fallback alone.
    if (basis.getSpectrumCount() > 0 && !xyzOfRows(basis, basisXyz)) spectralizationFailed();
    maxScales.reserve(basis.getSpectrumCount());
    // Runs parallel to the row colours. A row peaking at 0.25 may be scaled by up to 4, one
    // peaking at 2 by 1; the lower clamp avoids a division by zero for a black row.
    for (Eigen::Index i = 0; i < basis.values.rows(); ++i)
        maxScales.push_back(1.0f / std::clamp(basis.values.row(i).maxCoeff(), FLT_MIN, 1.0f));
}

// Example: target (0.4, 0.5, 0.3), row colour (0.2, 0.2, 0.2), limit 4. The components cut f to 2
// and then 1.5, and halving the excess gives 1.25. The remainder is (0.15, 0.25, 0.05), whose sum
// 0.45 beats the initial 1.2, so the result is the reconstructed remainder plus 1.25 times the
// row.
std::vector<float> LookupSpectralizer::spectralize(const std::array<float, 3>& xyz) const {
    std::array<float, 3> best = xyz;
    std::size_t bestIndex = 0;
    float bestScale = 0.0f;
    for (std::size_t i = 0; i < basisXyz.size(); ++i) {
        const std::array<float, 3>& c = basisXyz[i];
        // The largest scale up to the row's own limit that keeps every component of the scaled
        // row's colour at or below the target; each test starts from the previous one's f.
        float f = maxScales[i];
        for (int k = 0; k < 3; ++k)
            if (c[k] * f > xyz[k]) f = xyz[k] / c[k];
        if (f > 1.0f) f = 0.5f * f + 0.5f;  // only half of the excess scale is used
        const std::array<float, 3> r = {xyz[0] - f * c[0], xyz[1] - f * c[1], xyz[2] - f * c[2]};
        // The smallest remainder sum wins, and the earlier row on a tie. A target component of 0
        // where the row's is positive forces f to 0 and rules the row out.
        if (f > 0.0f && best[0] + best[1] + best[2] > r[0] + r[1] + r[2]) {
            best = r;
            bestIndex = i;
            bestScale = f;
        }
    }
    std::vector<float> out = applied(*fallback, best);
    if (bestScale > 0.0f) {
        const auto row = basis.values.row(static_cast<Eigen::Index>(bestIndex));
        for (std::size_t j = 0; j < out.size() && j < static_cast<std::size_t>(row.size()); ++j)
            out[j] += bestScale * row[static_cast<Eigen::Index>(j)];
    }
    return out;
}

}  // namespace KORVELT::fitting::utils
