/*
 * Builds and manages the basis spectra that turn canonical channel values back into full spectra,
 * along with direct matrices that reach another canonical space without a spectrum in between.
 * Derivation brings the weighted responses and the training spectra to one wavelength grid, solves
 * for a basis, rescales it and, for suitable three-channel spaces, adds a direct transform to XYZ.
 * Later calls resample that basis to the caller's grid and join it with a colour matrix. Unusable
 * spectra give a spec without a basis instead of a null pointer, so callers test hasBasis(). A
 * basis marked implicit can be derived again, so it is not written to the file.
 */
#include "axf/resource/spectral_reconstruction.h"

#include <exception>
#include <stdexcept>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/nodes/node_classes.h"
#include "axf/resource/reconstruction_matrices.h"
#include "libs/color/cie.h"
#include "libs/color/color_transform.h"
#include "libs/color/spectrum_resampler.h"
#include "processing/utils/color_conversion.h"

namespace axf::resource {
namespace {

using CanonicalPtr = boost::shared_ptr<const CanonicalSpectralProjectionSpec>;

// The n x n correlation of the training spectra grows with the square of the wavelength
// count, which comes from the file: beyond this no basis is derived.
constexpr Eigen::Index kMaxBasisWavelengths = 2048;

// With no spectra there is nothing to interpolate, so the grid is simply replaced. This lets an
// empty training set go through grid matching like a filled one.
void resampleArray(ov::SpectrumArray& spectra, const Eigen::VectorXf& grid) {
    if (spectra.getSpectrumCount() == 0)
        spectra.wavelengths = grid;
    else
        ov::resample(spectra, grid);
}

// Afterwards both arrays share one grid. When one grid is contained in the other, the smaller one
// wins: 400, 410, 420 against 400, 405, 410, 415, 420 leaves the three-point grid. Otherwise both
// move to the common wavelengths.
void toOneGrid(ov::SpectrumArray& first, ov::SpectrumArray& second) {
    const ov::CommonWavelengths common(first.wavelengths, second.wavelengths);
    if (common.isFirstSubsetOfSecond()) {
        resampleArray(second, Eigen::VectorXf(first.wavelengths));
    } else if (common.isSecondSubsetOfFirst()) {
        resampleArray(first, Eigen::VectorXf(second.wavelengths));
    } else {
        resampleArray(first, common.getCommonWavelengths());
        resampleArray(second, common.getCommonWavelengths());
    }
}

template <class A>
bool sameMatrix(const A& a, const A& b) {
    // The sizes must be compared first, because Eigen requires equal dimensions for the
    // element-wise test. The comparison is exact, without tolerance; two empty matrices of the
    // same shape match, and a NaN matches nothing.
    return a.rows() == b.rows() && a.cols() == b.cols() && (a.array() == b.array()).all();
}

bool sameTransform(const std::shared_ptr<const ov::MatrixColorTransform>& a,
                   const std::shared_ptr<const ov::MatrixColorTransform>& b) {
    // Two null pointers count as the same, one null does not. The pointer test also spares
    // comparing a matrix with itself.
    return a == b || (a && b && sameMatrix(a->getTransformMatrix(), b->getTransformMatrix()));
}

// Returns the 3 x 3 matrix from canonical values to XYZ, found by way of a reconstructed spectrum.
// A null result means no such matrix could be made, and addDirectTransform ignores it.
std::shared_ptr<const ov::MatrixColorTransform> directXYZTransform(const CanonicalSpectralProjectionSpec& canonical,
                                                                   const ov::SpectrumArray& exampleSpectra,
                                                                   int trainingSet) {
    const ov::SpectrumArray& o2 = canonical.weightedResponse;
    ov::SpectrumArray e2 = exampleSpectra;
    if (e2.getSpectrumCount() > 0) ov::resample(e2, Eigen::VectorXf(o2.wavelengths));
    Eigen::MatrixXd a = o2.values.cast<double>();
    const Eigen::VectorXf& w = canonical.whiteNormalization;
    // normalizeIntegrationMatrix expects one row per wavelength, while the responses have one row
    // per channel, hence the transpose on the way in and again on the way out.
    if (w.size() != 0)
        a = canonical.normalizeIntegrationMatrix(ov::RowMajorMatrixXf(o2.values.transpose())).transpose().cast<double>();
    Eigen::MatrixXd t;
    try {
        t = reconstructedXYZMatrix(o2.wavelengths, a, e2.values.cast<double>(), trainingSet);
    } catch (const std::exception&) {
        return nullptr;  // a grid the resampler cannot use
    }
    if (t.rows() != 3 || t.cols() != 3) return nullptr;
    // After the transpose, columns stand for input channels and rows for XYZ, which the product
    // with the white below relies on.
    ov::MatrixT<float, 3, 3> x = KORVELT::utils::checkEigenConversion(t.transpose());
    // Scales the matrix so that the XYZ of the white sums to 3, as for an equal-energy white of
    // (1, 1, 1). If the white maps to (0.9, 1.0, 0.6), the sum is 2.5 and all nine entries are
    // multiplied by 1.2.
    if (w.size() == 3) {
        float sum = 0.0f;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) sum += x(r, c) * w[c];
        for (std::size_t i = 0; i < 9; ++i) x[i] *= 3.0f / sum;
    }
    return ov::MatrixColorTransform::makeFromTransformMatrix(x);
}

}  // namespace

SpectralReconstructionSpec::SpectralReconstructionSpec(const ov::SpectrumArray& basis_, bool implicit_)
    : basis(basis_), implicit(implicit_) {}

boost::shared_ptr<SpectralReconstructionSpec> SpectralReconstructionSpec::deriveFromProjection(
    const CanonicalPtr& canonical, const ov::SpectrumArray& exampleSpectra, int trainingSet) {
    ov::SpectrumArray result;
    const bool usable = canonical && canonical->weightedResponse.getSpectrumCount() > 0;
    if (usable) try {
        // Working copies, because toOneGrid resamples in place and the canonical spec is shared
        // and const.
        ov::SpectrumArray o = canonical->weightedResponse;
        ov::SpectrumArray e = exampleSpectra;
        // Without examples, a grid from 380 to 730 nm in 10 nm steps (36 points with both ends)
        // stands in for the training grid. Starting from a fresh array drops wavelengths left in
        // an array that has no spectra.
        if (e.getSpectrumCount() == 0) {
            e = ov::SpectrumArray();
            e.wavelengths = ov::getRegularWavelengths(380.0f, 730.0f, ov::WavelengthInterval{10.0f});
        }
        toOneGrid(o, e);
        const Eigen::Index n = o.wavelengths.size();
        // At the limit of 2048 wavelengths, an n x n matrix of doubles already takes 32 MiB. The
        // column check keeps the products below valid; if the test fails, the basis stays empty.
        if (n > 0 && n <= kMaxBasisWavelengths && o.values.cols() == n) {
            const Eigen::MatrixXd m =
                canonical->normalizeIntegrationMatrix(ov::rectangularIntegrationMatrix(o, false)).cast<double>();
            Eigen::MatrixXd training = e.values.cast<double>();
            // Examples that do not have one value per wavelength are dropped as a whole, leaving
            // zero rows of the right width.
            if (training.rows() > 0 && training.cols() != n) training.resize(0, n);
            Eigen::MatrixXd b = reconstructionMatrix(o.wavelengths, m.transpose(), training, trainingSet);
            // Round trip of the basis through the integration matrix, C x N times N x C. For a
            // perfect reconstruction it would be the identity.
            const Eigen::MatrixXd q = b * m;
            const Eigen::Index c = q.rows();
            double t = 0.0;
            const Eigen::VectorXf& w = canonical->whiteNormalization;
            // With a white, t sums the ratios y[i] / w[i], and the factor c / t brings their mean
            // to 1. Three ratios of 0.9 give t = 2.7 and a factor of about 1.11. Without a white,
            // the entries of q are made to sum to c, as those of an identity matrix do.
            if (w.size() == c && c > 0) {
                const Eigen::VectorXd y = q * w.cast<double>();
                for (Eigen::Index i = 0; i < c; ++i) t += y[i] / w[i];
            } else {
                t = q.sum();
            }
            b *= static_cast<double>(c) / t;
            result.wavelengths = o.wavelengths;
            result.values = b.cast<float>();
        }
    } catch (const std::invalid_argument&) {
        result = ov::SpectrumArray();  // grids from a file that cannot be resampled: no basis
    }
    // No examples and training set 1 are the arguments of the default derivation, so such a basis
    // can be recreated and is marked implicit.
    auto spec = boost::make_shared<SpectralReconstructionSpec>(
        result, exampleSpectra.getSpectrumCount() == 0 && trainingSet == 1);
    // The direct transform works on a fixed 2 nm grid, whatever the file's wavelengths.
    if (usable && canonical->getChannelCount() == 3 && !canonical->isPlainXYZ() &&
        canonical->weightedResponse.getSpectrumCount() == 3)
        spec->addDirectTransform(defaultCanonicalProjection(),
                                 directXYZTransform(*canonical, exampleSpectra, trainingSet), true);
    // The basis and the direct transform are obtained separately, so either can be present without
    // the other. Plain XYZ gets no direct transform because its values need no conversion.
    return spec;
}

std::shared_ptr<const ov::MatrixColorTransform> SpectralReconstructionSpec::findDirectTransform(
    const CanonicalPtr& canonical) const {
    const auto it = directTransforms.find(canonical);
    return it != directTransforms.end() ? it->second : nullptr;
}

// Dropping null transforms here matters because the checks below dereference the map's values
// without testing them. An existing entry stays unless replace is set.
void SpectralReconstructionSpec::addDirectTransform(const CanonicalPtr& canonical,
                                                    const std::shared_ptr<const ov::MatrixColorTransform>& transform,
                                                    bool replace) {
    if (!transform) return;
    const auto it = directTransforms.find(canonical);
    if (it == directTransforms.end())
        directTransforms.emplace(canonical, transform);
    else if (replace)
        it->second = transform;
}

// Returns null when there is no basis or it cannot be resampled to the requested grid. The stored
// basis keeps its own grid.
std::shared_ptr<const ov::ColorTransform> SpectralReconstructionSpec::makeToSpectralTransform(
    const Eigen::VectorXf& wavelengths, const std::shared_ptr<const ov::MatrixColorTransform>& toCanonical) const {
    if (!hasBasis()) return nullptr;
    try {
        const ov::SpectrumArray onGrid = ov::resampled(basis, wavelengths);
        return ov::GenericMatrixColorTransform::makeToSpectral(toCanonical, onGrid.values);
    } catch (const std::invalid_argument&) {
        return nullptr;
    }
}

// Nothing is resampled for the comparison, so the same curves sampled on different grids count as
// different.
bool SpectralReconstructionSpec::hasBasis(const ov::SpectrumArray& spectra) const {
    return sameMatrix(basis.values, spectra.values) && sameMatrix(basis.wavelengths, spectra.wavelengths);
}

// A spec with neither a basis nor direct transforms fits any channel count.
bool SpectralReconstructionSpec::isCompatibleWith(std::size_t channelCount) const {
    if (hasBasis() && basis.getSpectrumCount() != channelCount) return false;
    for (const auto& [key, transform] : directTransforms)
        if (transform->getInputChannelCount() != channelCount) return false;
    return true;
}

bool SpectralReconstructionSpec::isSupportedBy(const AxFVersion& version, std::wstring* message) const {
    if (directTransforms.empty()) return true;
    // A missing basis does not rule out three channels; the direct transforms then decide alone.
    bool trichromatic = basis.getSpectrumCount() == 0 || basis.getSpectrumCount() == 3;
    for (const auto& [key, transform] : directTransforms)
        trichromatic = trichromatic && transform->getInputChannelCount() == 3;
    if (trichromatic) return true;
    if (message != nullptr)
        *message = L"AxF " + version.toString(0) +
                   L" does not support direct transform maps for non-trichromatic color spaces.";
    return false;
}

namespace {

template <class KeyCompare>
bool compareReconstructions(const SpectralReconstructionSpec& a, const SpectralReconstructionSpec& b,
                            KeyCompare keysMatch) {
    // A basis matters here only if at least one side would write it to a file. An implicit basis
    // therefore equals a missing one, but an explicit basis must be matched exactly by the other
    // side.
    const bool storable = (a.hasBasis() && !a.implicit) || (b.hasBasis() && !b.implicit);
    if (storable && !a.hasBasis(b.basis)) return false;
    // With equal sizes and unique keys, finding each key of a in b is enough; no second pass from
    // b to a is needed.
    if (a.directTransforms.size() != b.directTransforms.size()) return false;
    for (const auto& [key, transform] : a.directTransforms) {
        const auto it = b.directTransforms.find(key);
        if (it == b.directTransforms.end()) return false;
        // The map's ordering may treat distinct pointers as one key, so keysMatch decides whether
        // their contents agree closely enough. A null key matches only another null key.
        if (it->first != key && !(it->first && key && keysMatch(*it->first, *key))) return false;
        if (!sameTransform(it->second, transform)) return false;
    }
    return true;
}

}  // namespace

bool SpectralReconstructionSpec::isEqual(const SpectralReconstructionSpec& o) const {
    return compareReconstructions(*this, o, [](const auto& x, const auto& y) { return x.isEqual(y); });
}

// Differs from isEqual only in how keys are compared; basis and matrices are compared exactly in
// both.
bool SpectralReconstructionSpec::isIdentical(const SpectralReconstructionSpec& o) const {
    return compareReconstructions(*this, o, [](const auto& x, const auto& y) { return x.isIdentical(y); });
}

bool SpectralReconstructionSpec::writeToNode(AxFColorSpecNode* node, bool notify) const {
    if (node == nullptr) return false;
    // Having nothing to store counts as success; false is kept for a missing node or child. Direct
    // transforms are not written here.
    if (!hasBasis() || implicit) return true;
    AxFSpectrumArrayNode* child = node->getToSpectralMatrix(true, notify);
    if (child == nullptr) return false;
    writeSpectrumArray(child, basis);
    return true;
}

// A null node gives a null pointer, whereas missing or unreadable spectra give a spec without a
// basis. What was read is marked explicit, so writing the spec stores it again.
boost::shared_ptr<const SpectralReconstructionSpec> readSpectralReconstructionSpec(AxFColorSpecNode* node) {
    if (node == nullptr) return nullptr;
    return boost::make_shared<const SpectralReconstructionSpec>(readSpectrumArray(node->findToSpectralMatrix()), false);
}

const boost::shared_ptr<const SpectralReconstructionSpec>& defaultReconstruction() {
    static const boost::shared_ptr<const SpectralReconstructionSpec> spec =
        boost::make_shared<const SpectralReconstructionSpec>();
    return spec;
}

const boost::shared_ptr<const SpectralReconstructionSpec>& defaultDerivedReconstruction() {
    // The derivation runs once, on the first call, and C++ makes that initialisation safe across
    // threads. These arguments make the basis implicit.
    static const boost::shared_ptr<const SpectralReconstructionSpec> spec =
        SpectralReconstructionSpec::deriveFromProjection(defaultCanonicalProjection(), ov::SpectrumArray(), 1);
    return spec;
}

}  // namespace axf::resource
