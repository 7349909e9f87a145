/*
 * Describes how spectra are projected to colour channels, compares such descriptions, and reads
 * and writes them as colour-spec nodes. A canonical projection holds the channel responses and an
 * optional light; initialize derives from them the weighted response and a hash that its
 * comparisons check first. A projection adds a matrix from its own channels to the canonical ones,
 * and derive, which must run once the inputs are set, completes that matrix and its inverse.
 * Factories and readers drop or merely log a failed derivation and still return the spec, so its
 * spectral transform then comes out null.
 */
#include "axf/resource/spectral_projection.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/detail/hdf5.h"
#include "axf/detail/log.h"
#include "axf/detail/widen.h"
#include "axf/nodes/node_classes.h"
#include "libs/color/cie.h"
#include "libs/color/color_transform.h"
#include "libs/color/spectrum_resampler.h"

namespace axf::resource {

using CanonicalPtr = boost::shared_ptr<const CanonicalSpectralProjectionSpec>;
using ProjectionPtr = boost::shared_ptr<const SpectralProjectionSpec>;

namespace detail {

std::int64_t quantizeSigned(float value, float scale) {
    const float q = scale * value + 0.5f;
    if (std::isnan(q)) return 0;
    // 2^63 is exact in float; anything from there up saturates.
    if (q >= 9.2233720368547758e18f) return std::numeric_limits<std::int64_t>::max();
    if (q <= -9.2233720368547758e18f) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(q);
}

// Goes through the signed version, so a negative result wraps modulo 2^64: -1 at scale 10 becomes
// -9 and then 2^64 - 9. Different negative steps thus stay different in the equality tests.
// Results from 2^63 up to just below 2^64 share the signed maximum.
std::uint64_t quantizeUnsigned(float value, float scale) {
    const float q = scale * value + 0.5f;
    if (q >= 1.8446744073709552e19f) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(quantizeSigned(value, scale));
}

// The seed is mixed anew on each call, so the result depends on the order in which values are fed
// in. The sum is unsigned, hence a negative q wraps instead of overflowing.
std::uint64_t hashCombine(std::uint64_t seed, std::int64_t q) {
    std::uint64_t x = seed + 0x9e3779b9u + static_cast<std::uint64_t>(q);
    x ^= x >> 32;
    x *= 0xe9846af9b1a615dULL;
    x ^= x >> 32;
    x *= 0xe9846af9b1a615dULL;
    x ^= x >> 28;
    return x;
}

// Wavelengths count in steps of 0.1 and values in steps of 1e-8, so 550.04 is hashed as 5500. The
// scales have to match those in isEquivalent; otherwise the hash could reject a pair that the
// quantised comparison accepts. An empty spectrum returns the seed unchanged.
std::uint64_t hashSpectrum(const ov::Spectrum& spectrum, std::uint64_t seed) {
    for (Eigen::Index i = 0; i < spectrum.wavelengths.size(); ++i)
        seed = hashCombine(seed, quantizeSigned(spectrum.wavelengths[i], 10.0f));
    for (Eigen::Index i = 0; i < spectrum.values.size(); ++i)
        seed = hashCombine(seed, quantizeSigned(spectrum.values[i], 1e8f));
    return seed;
}

std::uint64_t hashSpectrumArray(const ov::SpectrumArray& spectra, std::uint64_t seed) {
    for (Eigen::Index i = 0; i < spectra.wavelengths.size(); ++i)
        seed = hashCombine(seed, quantizeSigned(spectra.wavelengths[i], 10.0f));
    // Values enter row by row, but the shape itself does not. The comparisons therefore check rows
    // and columns on their own after the hashes agree.
    for (Eigen::Index r = 0; r < spectra.values.rows(); ++r)
        for (Eigen::Index c = 0; c < spectra.values.cols(); ++c)
            seed = hashCombine(seed, quantizeSigned(spectra.values(r, c), 1e8f));
    return seed;
}

// A relative test: the squared norm of the difference may reach a fixed fraction of the smaller
// squared norm, so scaling both matrices alike does not change the answer. The limit is inclusive,
// which lets two zero matrices count as close.
bool frobeniusClose(const ov::RowMajorMatrixXf& a, const ov::RowMajorMatrixXf& b) {
    if (a.rows() != b.rows() || a.cols() != b.cols()) return false;
    // The factor is given by its bit pattern; memcpy turns it into a float without breaking the
    // aliasing rules as a pointer cast would.
    std::uint32_t bits = 0x2EDBE6FEu;
    float factor;
    std::memcpy(&factor, &bits, sizeof factor);
    const float diff = (a - b).squaredNorm();
    return diff <= factor * std::min(a.squaredNorm(), b.squaredNorm());
}

}  // namespace detail

namespace {

// Compares steps, not distances. At scale 10, 0.96 and 1.04 both give 10 and match, while 1.04 and
// 1.06 give 10 and 11 and differ although they lie closer together.
bool quantizedEqual(const Eigen::VectorXf& a, const Eigen::VectorXf& b, float scale) {
    if (a.size() != b.size()) return false;
    for (Eigen::Index i = 0; i < a.size(); ++i)
        if (detail::quantizeUnsigned(a[i], scale) != detail::quantizeUnsigned(b[i], scale)) return false;
    return true;
}

bool quantizedEqual(const ov::RowMajorMatrixXf& a, const ov::RowMajorMatrixXf& b, float scale) {
    if (a.rows() != b.rows() || a.cols() != b.cols()) return false;
    // Both matrices are row-major and of one shape by now, so equal flat positions mean equal row
    // and column. The VectorXf copies in the call below select the vector overload.
    const Eigen::Map<const Eigen::VectorXf> av(a.data(), a.size()), bv(b.data(), b.size());
    return quantizedEqual(Eigen::VectorXf(av), Eigen::VectorXf(bv), scale);
}

template <class A>
bool exactlyEqual(const A& a, const A& b) {
    // The shapes must be checked first, since Eigen requires equal sizes for a coefficient-wise
    // comparison. Two empty arrays of one shape are equal; an array holding NaN is not even equal
    // to itself.
    return a.rows() == b.rows() && a.cols() == b.cols() && (a.array() == b.array()).all();
}

bool sameArray(const ov::SpectrumArray& a, const ov::SpectrumArray& b) {
    return exactlyEqual(a.values, b.values) && exactlyEqual(a.wavelengths, b.wavelengths);
}

bool sameSpectrum(const ov::Spectrum& a, const ov::Spectrum& b) {
    return exactlyEqual(a.values, b.values) && exactlyEqual(a.wavelengths, b.wavelengths);
}

Illuminant illuminantE() {
    Illuminant e;
    e.assign(EIlluminantBase::E);
    return e;
}

// Lets an unset method and an explicit Default compare as the same in isEquivalent and isEqual.
TristimulusMethod methodOrDefault(const TristimulusMethod& method) {
    if (method.isSet()) return method;
    TristimulusMethod d;
    d.assign(ETristimulusMethodBase::Default);
    return d;
}

void setMessage(std::wstring* message, const AxFVersion& version, const std::wstring& reason) {
    if (message != nullptr) *message = L"AxF " + version.toString(0) + reason;
}

// Brings two grids together the way every spectral comparison here does.
template <class A, class B>
void toOneGrid(A& first, B& second, const std::optional<ov::WavelengthInterval>& resolution) {
    // If one grid is contained in the other, only the finer side is resampled and the other keeps
    // its samples untouched. Otherwise both move to the common grid. Afterwards the two have the
    // same sample positions, which element-wise products rely on.
    const ov::CommonWavelengths common(first.wavelengths, second.wavelengths, resolution);
    if (common.isFirstSubsetOfSecond()) {
        ov::resample(second, Eigen::VectorXf(first.wavelengths));
    } else if (common.isSecondSubsetOfFirst()) {
        ov::resample(first, Eigen::VectorXf(second.wavelengths));
    } else {
        ov::resample(first, common.getCommonWavelengths());
        ov::resample(second, common.getCommonWavelengths());
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Canonical projections

CanonicalSpectralProjectionSpec::CanonicalSpectralProjectionSpec(
    const CIEObserver& observer_, const std::vector<float>& observerParameters_,
    const ov::SpectrumArray& spectralResponse_, const TristimulusMethod& method_, const Illuminant& illuminant_,
    const ov::Spectrum& lightSpectrum_, const Eigen::VectorXf& whiteNormalization_)
    : observer(observer_),
      observerParameters(observerParameters_),
      spectralResponse(spectralResponse_),
      method(method_),
      illuminant(illuminant_),
      lightSpectrum(lightSpectrum_),
      whiteNormalization(whiteNormalization_) {
    // The result is not passed on. A failure shows as an empty weightedResponse, which
    // makeProjectionTransform and SpectralProjectionSpec::isComplete test for.
    initialize();
}

CanonicalPtr CanonicalSpectralProjectionSpec::makeWithWhitePoint(const CIEObserver& observer,
                                                                 const std::vector<float>& parameters,
                                                                 const TristimulusMethod& method,
                                                                 const Illuminant& illuminant,
                                                                 const Chromaticity& white) {
    Eigen::VectorXf normalization(3);
    // Chromaticity (x, y) to XYZ with Y fixed at 1: X = x / y and Z = (1 - x - y) / y. For (0.3,
    // 0.4) this gives 0.75, 1, 0.75. A y of zero has no such form, so it must not be passed.
    normalization << white[0] / white[1], 1.0f, (1.0f - white[0] - white[1]) / white[1];
    return boost::make_shared<const CanonicalSpectralProjectionSpec>(observer, parameters, ov::SpectrumArray(), method,
                                                                     illuminant, ov::Spectrum(), normalization);
}

CanonicalPtr CanonicalSpectralProjectionSpec::makeFromResponse(const ov::SpectrumArray& response,
                                                               const ov::Spectrum& lightSpectrum,
                                                               const Eigen::VectorXf& whiteNormalization) {
    TristimulusMethod method;
    // The light only counts if a method is set, because getEffectiveIlluminant reports E without
    // one and the weighting is then skipped.
    if (!lightSpectrum.isEmpty()) method.assign(ETristimulusMethodBase::Default);
    return boost::make_shared<const CanonicalSpectralProjectionSpec>(CIEObserver(), std::vector<float>(), response,
                                                                     method, Illuminant(), lightSpectrum,
                                                                     whiteNormalization);
}

CanonicalPtr CanonicalSpectralProjectionSpec::makeForObserver(int observerIndex) {
    CIEObserver observer;
    // An index outside 0 to 2 leaves the observer unset. As no response is given either,
    // initialize then fails and the spec yields no transforms.
    if (observerIndex >= 0 && observerIndex < 3) observer.assign(static_cast<EObserverBase::value_type>(observerIndex));
    return boost::make_shared<const CanonicalSpectralProjectionSpec>(observer, std::vector<float>(),
                                                                     ov::SpectrumArray(), TristimulusMethod(),
                                                                     Illuminant(), ov::Spectrum(), Eigen::VectorXf());
}

const CanonicalPtr& defaultCanonicalProjection() {
    // Built on the first call and shared from then on. Projections based on it hold the same
    // pointer, which lets their comparisons skip the canonical part.
    static const CanonicalPtr spec = CanonicalSpectralProjectionSpec::makeForObserver(0);
    return spec;
}

std::size_t CanonicalSpectralProjectionSpec::getChannelCount() const {
    // A standard observer decides the count even where a response is stored as well, in line with
    // getObserverResponse, which also prefers the observer.
    return hasStandardObserver() ? 3 : spectralResponse.getSpectrumCount();
}

// Without a method the projection is unweighted and this reports E, whatever illuminant or light
// is stored. With a method the result can be unset, which means that the light spectrum has to
// supply the weights.
Illuminant CanonicalSpectralProjectionSpec::getEffectiveIlluminant() const {
    return method.isSet() ? illuminant : illuminantE();
}

// Marks the case where the canonical channels are CIE 1931 XYZ without light weighting. The
// projection code below accepts a bare matrix to XYZ for such a spec only.
bool CanonicalSpectralProjectionSpec::isPlainXYZ() const {
    return observer == EObserverBase::CIE1931_2Degree && getEffectiveIlluminant() == EIlluminantBase::E;
}

bool CanonicalSpectralProjectionSpec::initialize() {
    // Three conditions come before any computation: there is an observer or a response, a method
    // has an illuminant or a light to work with, and a white normalization has one entry per
    // channel. Failing one returns before weightedResponse is assigned.
    if (!(observer.isSet() || spectralResponse.getSpectrumCount() > 0)) return false;
    if (method.isSet() && !illuminant.isSet() && lightSpectrum.isEmpty()) return false;
    if (whiteNormalization.size() != 0 && static_cast<std::size_t>(whiteNormalization.size()) != getChannelCount())
        return false;
    try {
        weightedResponse = getWeightedResponse(Eigen::VectorXf());
    } catch (const std::invalid_argument&) {
        // File grids that are not strictly ascending cannot be resampled.
        weightedResponse = ov::SpectrumArray();
    }
    if (weightedResponse.getSpectrumCount() == 0) return false;
    // Response and light are hashed separately, the first hash seeding the second, and not as
    // their product. The empty vectors ask for the data without resampling, so the hash does not
    // depend on a caller's grid.
    hash = detail::hashSpectrum(getIlluminantSpectrum(Eigen::VectorXf()),
                                detail::hashSpectrumArray(getObserverResponse(Eigen::VectorXf()), 0));
    return true;
}

// An empty wavelength vector means the data's own grid. Once a standard observer is recognised,
// anything but the 1931 and 1960 values falls through to the 2006 curves; without one the stored
// response is used.
ov::SpectrumArray CanonicalSpectralProjectionSpec::getObserverResponse(const Eigen::VectorXf& wavelengths) const {
    if (hasStandardObserver()) {
        ov::SpectrumArray response = observer == EObserverBase::CIE1931_2Degree    ? ov::getCIEXYZ_1931()
                                     : observer == EObserverBase::CIE1960_10Degree ? ov::getCIEXYZ_1960()
                                                                                   : ov::getCIEXYZ_2006();
        if (wavelengths.size() > 0) ov::resample(response, wavelengths);
        return response;
    }
    // An empty response is returned before the resampler sees it, so callers can test the spectrum
    // count.
    if (wavelengths.size() == 0 || spectralResponse.getSpectrumCount() == 0) return spectralResponse;
    return ov::resampled(spectralResponse, wavelengths);
}

ov::Spectrum CanonicalSpectralProjectionSpec::getIlluminantSpectrum(const Eigen::VectorXf& wavelengths) const {
    const Illuminant effective = getEffectiveIlluminant();
    if (effective.isKnownValue()) {
        ov::Spectrum spectrum;
        // The qualified name is needed: inside this method the unqualified one finds the members,
        // which hide the free function.
        axf::resource::getIlluminantSpectrum(
            effective, std::vector<float>(wavelengths.data(), wavelengths.data() + wavelengths.size()), spectrum);
        return spectrum;
    }
    // For an illuminant that is not a known value the stored light is the only source. It may be
    // empty, and getWeightedResponse turns that into an empty response.
    if (wavelengths.size() > 0 && !lightSpectrum.isEmpty()) return ov::resampled(lightSpectrum, wavelengths);
    return lightSpectrum;
}

ov::SpectrumArray CanonicalSpectralProjectionSpec::getWeightedResponse(const Eigen::VectorXf& wavelengths) const {
    // E is constant over wavelength, so weighting by it would change nothing but the scale and is
    // left out.
    if (getEffectiveIlluminant() == EIlluminantBase::E) return getObserverResponse(wavelengths);
    ov::SpectrumArray response = getObserverResponse(wavelengths);
    if (response.getSpectrumCount() == 0) return response;
    ov::Spectrum light = getIlluminantSpectrum(wavelengths);
    if (light.isEmpty()) return ov::SpectrumArray();
    // With wavelengths given, both parts were already resampled to them. Only the parts' own grids
    // can differ and need aligning before the product.
    if (wavelengths.size() == 0) toOneGrid(response, light, std::nullopt);
    // One light value is needed per response column. An empty result tells initialize that no
    // weighting was possible.
    if (light.values.size() != response.values.cols()) return ov::SpectrumArray();
    for (Eigen::Index r = 0; r < response.values.rows(); ++r)
        response.values.row(r).array() *= light.values.transpose().array();
    return response;
}

// Columns are channels here. With a white normalization each column is scaled to sum to its entry,
// so a constant spectrum of 1 maps to that white. With a three-channel observer one factor makes
// the second column, Y, sum to 1 and keeps the channel ratios. Otherwise the sums average 1:
// column sums 1 and 3 total 4, the factor is 2 / 4, and they become 0.5 and 1.5.
ov::RowMajorMatrixXf CanonicalSpectralProjectionSpec::normalizeIntegrationMatrix(const ov::RowMajorMatrixXf& m) const {
    ov::RowMajorMatrixXf out = m;
    if (m.size() == 0) return out;
    const Eigen::Index c = m.cols();
    if (whiteNormalization.size() != 0 && c == whiteNormalization.size()) {
        for (Eigen::Index j = 0; j < c; ++j) out.col(j) *= whiteNormalization[j] / m.col(j).sum();
    } else if (observer.isSet() && c == 3) {
        out /= m.col(1).sum();
    } else {
        out *= static_cast<float>(c) / m.sum();
    }
    return out;
}

std::shared_ptr<const ov::ColorTransform> CanonicalSpectralProjectionSpec::makeProjectionTransform(
    const Eigen::VectorXf& wavelengths, int mode,
    const std::shared_ptr<const ov::MatrixColorTransform>& fromCanonical) const {
    // An empty weighted response is how a failed initialize shows, so nothing is attempted then.
    if (weightedResponse.getSpectrumCount() == 0) return nullptr;
    try {
        return makeProjection(wavelengths, mode, fromCanonical);
    } catch (const std::invalid_argument&) {
        return nullptr;  // a grid the resampler refuses: no transform
    }
}

std::shared_ptr<const ov::ColorTransform> CanonicalSpectralProjectionSpec::makeProjection(
    const Eigen::VectorXf& wavelengths, int mode,
    const std::shared_ptr<const ov::MatrixColorTransform>& fromCanonical) const {
    if (wavelengths.size() == 0) return nullptr;
    // Mode 0 samples the weighted response right at the caller's wavelengths. The other modes
    // first bring the input and the response to a common grid, so response detail between coarse
    // input samples still counts; mode 2 also passes an interval of 1.0 for that grid.
    if (mode == 0) {
        const ov::SpectrumArray w = ov::resampled(weightedResponse, wavelengths);
        return ov::GenericMatrixColorTransform::makeFromSpectral(
            normalizeIntegrationMatrix(ov::rectangularIntegrationMatrix(w, false)), fromCanonical);
    }
    const std::optional<ov::WavelengthInterval> resolution =
        mode == 2 ? std::optional<ov::WavelengthInterval>(ov::WavelengthInterval{1.0f}) : std::nullopt;
    const Eigen::VectorXf grid = ov::getCommonWavelengths(wavelengths, weightedResponse.wavelengths, resolution);
    if (grid.size() == 0) return nullptr;
    const auto resampling = ov::ColorTransform::makeSpectralToSpectral(wavelengths, grid);
    // Normalization comes after resampling, in both paths, because the column sums depend on the
    // grid that is integrated over. Scaling the original curves instead would leave the final sums
    // off their targets.
    const ov::SpectrumArray w = ov::resampled(weightedResponse, grid);
    const auto projection = ov::GenericMatrixColorTransform::makeFromSpectral(
        normalizeIntegrationMatrix(ov::rectangularIntegrationMatrix(w, false)), fromCanonical);
    if (!resampling || !projection) return nullptr;
    // Resampling has to come first: the matrix expects one input per point of the common grid, not
    // per wavelength of the caller.
    return resampling->composeWithMatrix(resampling, projection);
}

bool CanonicalSpectralProjectionSpec::isEquivalent(const CanonicalSpectralProjectionSpec& o) const {
    // Quick rejection. Equal hashes prove nothing, so the full comparison follows.
    if (hash != o.hash) return false;
    if (methodOrDefault(method) != methodOrDefault(o.method)) return false;
    // Two named observers are compared by name and parameters. If either is unnamed the curves
    // decide, so a stored response can match a standard observer that has the same curves.
    if (observer.isSet() && o.observer.isSet()) {
        if (observer != o.observer || observerParameters != o.observerParameters) return false;
    } else {
        const ov::SpectrumArray a = getObserverResponse(Eigen::VectorXf()), b = o.getObserverResponse(Eigen::VectorXf());
        if (!quantizedEqual(a.values, b.values, 1e8f) || !quantizedEqual(a.wavelengths, b.wavelengths, 10.0f))
            return false;
    }
    const Illuminant mine = getEffectiveIlluminant(), theirs = o.getEffectiveIlluminant();
    // Two set illuminants settle the question by themselves. If one is unset, the light spectra
    // are compared after quantisation.
    if (mine.isSet() && theirs.isSet()) return mine == theirs;
    const ov::Spectrum a = getIlluminantSpectrum(Eigen::VectorXf()), b = o.getIlluminantSpectrum(Eigen::VectorXf());
    return quantizedEqual(a.values, b.values, 1e8f) && quantizedEqual(a.wavelengths, b.wavelengths, 10.0f);
}

// Follows isEquivalent step by step but compares curves bit for bit in value instead of in
// quantised steps. Unset and Default methods still count as the same.
bool CanonicalSpectralProjectionSpec::isEqual(const CanonicalSpectralProjectionSpec& o) const {
    if (hash != o.hash) return false;
    if (methodOrDefault(method) != methodOrDefault(o.method)) return false;
    if (observer.isSet() && o.observer.isSet()) {
        if (observer != o.observer || observerParameters != o.observerParameters) return false;
    } else if (!sameArray(getObserverResponse(Eigen::VectorXf()), o.getObserverResponse(Eigen::VectorXf()))) {
        return false;
    }
    const Illuminant mine = getEffectiveIlluminant(), theirs = o.getEffectiveIlluminant();
    if (mine.isSet() && theirs.isSet()) return mine == theirs;
    return sameSpectrum(getIlluminantSpectrum(Eigen::VectorXf()), o.getIlluminantSpectrum(Eigen::VectorXf()));
}

// Compares the stored fields without filling in defaults. A spec with an unset method and one with
// Default can be equal under isEqual and yet not identical.
bool CanonicalSpectralProjectionSpec::isIdentical(const CanonicalSpectralProjectionSpec& o) const {
    return hash == o.hash && observer == o.observer && observerParameters == o.observerParameters &&
           sameArray(spectralResponse, o.spectralResponse) && method == o.method && illuminant == o.illuminant &&
           sameSpectrum(lightSpectrum, o.lightSpectrum);
}

bool CanonicalSpectralProjectionSpec::isSupportedBy(const AxFVersion& version, std::wstring* message) const {
    if (!observerParameters.empty()) {
        setMessage(message, version, L" does not support CIE-observer-specific parameters.");
        return false;
    }
    // This case only leaves a message and the answer stays true, so a caller has to go by the
    // return value and not by whether text was set.
    if (whiteNormalization.size() != 0)
        setMessage(message, version,
                   L" does not support explicit specification of illuminant normalization (as used for reflectance "
                   L"specs with CIE observer).");
    return true;
}

// Writes piece by piece; when a child node cannot be obtained it returns false and what was
// written before stays. Absent curves create no child nodes.
bool CanonicalSpectralProjectionSpec::writeToNode(AxFColorSpecNode* node, bool notify) const {
    if (node == nullptr) return false;
    node->setObserver(observer, notify);
    if (spectralResponse.getSpectrumCount() > 0) {
        AxFSpectralSpecNode* spec = node->getSpectralSpec(true, notify);
        AxFSpectrumArrayNode* response = spec != nullptr ? spec->getSpectralResponse(true) : nullptr;
        if (response == nullptr) return false;
        writeSpectrumArray(response, spectralResponse);
    }
    // Default together with a light is written as an unset method, since the reader restores
    // Default wherever it finds a light spectrum.
    const bool implied = !lightSpectrum.isEmpty() && method == ETristimulusMethodBase::Default;
    node->setMethod(implied ? TristimulusMethod() : method, notify);
    node->setIlluminant(illuminant, notify);
    if (!lightSpectrum.isEmpty()) {
        AxFSpectralSpecNode* spec = node->getSpectralSpec(true, notify);
        AxFSpectrumNode* light = spec != nullptr ? spec->getLightSpectrum(true) : nullptr;
        if (light == nullptr) return false;
        writeSpectrum(light, lightSpectrum);
    }
    return true;
}

CanonicalPtr readCanonicalSpectralProjectionSpec(AxFColorSpecNode* node) {
    if (node == nullptr) return nullptr;
    auto spec = boost::make_shared<CanonicalSpectralProjectionSpec>();
    if (AxFSpectralSpecNode* spectral = node->findSpectralSpec()) {
        // Both read functions accept null and return empty data, so a missing child simply leaves
        // its field empty.
        spec->spectralResponse = readSpectrumArray(spectral->getSpectralResponse(false));
        spec->lightSpectrum = readSpectrum(spectral->findLightSpectrum());
    }
    spec->observer = node->getObserver();
    // A node that names neither observer nor response is read as CIE 1931. Without this,
    // initialize would reject it for want of any response.
    if (!spec->observer.isSet() && spec->spectralResponse.getSpectrumCount() == 0)
        spec->observer.assign(EObserverBase::CIE1931_2Degree);
    spec->method = node->getMethod();
    // The method must be settled before the illuminant is read, because without a method an
    // illuminant has no effect and is not fetched.
    if (!spec->method.isSet() && !spec->lightSpectrum.isEmpty()) spec->method.assign(ETristimulusMethodBase::Default);
    if (spec->method.isSet()) spec->illuminant = node->getIlluminant();
    // A failure is only logged. The caller still gets the spec, with an empty weightedResponse,
    // and null is returned for a null node alone.
    if (!spec->initialize())
        axf::detail::log(axf::detail::kWarning,
                         L"Invalid or incompatible color spec '" + axf::detail::widen(node->getName()) +
                             L"' encountered in AxF file: Could not derive a valid (canonical) spectral projection.");
    return spec;
}

// ---------------------------------------------------------------------------------------------
// Projections

ProjectionPtr SpectralProjectionSpec::makeFromCanonical(const CanonicalPtr& canonical,
                                                        const std::shared_ptr<const ov::MatrixColorTransform>& toCanonical) {
    auto spec = boost::make_shared<SpectralProjectionSpec>();
    spec->canonical = canonical;
    spec->toCanonical = toCanonical;
    spec->derive();
    return spec;
}

ProjectionPtr SpectralProjectionSpec::makeFromChromaticities(
    const CanonicalPtr& canonical, const ov::Primaries& primaries, const Chromaticity& white,
    const std::shared_ptr<const ov::MatrixColorTransform>& toCanonical) {
    auto spec = boost::make_shared<SpectralProjectionSpec>();
    spec->canonical = canonical;
    // The order is fixed: three primaries, then the white point. derive and writeToNode address
    // the entries by these positions.
    spec->chromaticities = {primaries[0], primaries[1], primaries[2], white};
    spec->toCanonical = toCanonical;
    spec->derive();
    return spec;
}

ProjectionPtr SpectralProjectionSpec::makeFromMatrix(const ov::MatrixT<float, 3, 3>& m) {
    return makeFromCanonical(defaultCanonicalProjection(), ov::MatrixColorTransform::makeFromTransformMatrix(m));
}

// With useMatrix the space's own matrix is only a proposal: derive keeps it if it equals the one
// computed from the chromaticities exactly, and otherwise replaces it.
ProjectionPtr SpectralProjectionSpec::makeFromColorSpace(const RgbColorSpace& space, bool useMatrix) {
    return makeFromChromaticities(defaultCanonicalProjection(), space.space.primaries, space.space.whitePoint,
                                  useMatrix ? ov::MatrixColorTransform::makeFromTransformMatrix(space.toXYZ) : nullptr);
}

const ProjectionPtr& xyzEProjection() {
    static const ProjectionPtr spec = SpectralProjectionSpec::makeFromColorSpace(xyzColorSpace(), false);
    return spec;
}

const ProjectionPtr& sRgbEProjection() {
    static const ProjectionPtr spec = SpectralProjectionSpec::makeFromColorSpace(sRgbEqualEnergyColorSpace(), false);
    return spec;
}

std::size_t SpectralProjectionSpec::getChannelCount() const { return canonical ? canonical->getChannelCount() : 0; }

// Both conditions matter: four entries on a spec with another channel count do not describe
// primaries and a white point.
bool SpectralProjectionSpec::hasChromaticities() const { return getChannelCount() == 3 && chromaticities.size() == 4; }

bool SpectralProjectionSpec::isComplete() const {
    return canonical && canonical->weightedResponse.getSpectrumCount() > 0 && toCanonical && fromCanonical;
}

// Settles toCanonical from the chromaticities, a given matrix or the identity, in that order of
// precedence, and then inverts it. Every early return leaves fromCanonical unassigned, and
// makeSpectralTransform answers that with null.
bool SpectralProjectionSpec::derive() {
    if (!canonical) return false;
    const std::size_t channels = getChannelCount();
    if (!chromaticities.empty() && !(channels == 3 && chromaticities.size() == 4)) return false;
    if (!chromaticities.empty()) {
        const ov::MatrixT<float, 3, 3> x =
            ov::conversion_to_XYZ({chromaticities[0], chromaticities[1], chromaticities[2]}, chromaticities[3]);
        ov::MatrixT<float, 3, 3> current;
        // An exactly matching matrix object is kept instead of rebuilt, so specs sharing it still
        // share the pointer that the comparisons check first. Any difference lets the
        // chromaticities win.
        const bool keep = canonical->isPlainXYZ() && toCanonical && toCanonical->getTrichromaticMatrix(current) &&
                          current == x;
        if (!keep) toCanonical = ov::MatrixColorTransform::makeFromTransformMatrix(x);
    }
    if (toCanonical) {
        // The matrix must be square with one row and column per channel, or it could neither
        // follow the projection nor be inverted to the same size.
        if (toCanonical->getInputChannelCount() != channels || toCanonical->getOutputChannelCount() != channels)
            return false;
    } else {
        // With neither chromaticities nor a matrix the spec's channels are the canonical channels
        // themselves.
        toCanonical = std::make_shared<const ov::IdentityColorTransform>(channels);
    }
    fromCanonical = toCanonical->getInverseMatrixTransform(toCanonical);
    return fromCanonical != nullptr;
}

std::shared_ptr<const ov::ColorTransform> SpectralProjectionSpec::makeSpectralTransform(
    const Eigen::VectorXf& wavelengths) const {
    // Mode 0 integrates directly at the given wavelengths, without a common grid.
    return makeSpectralTransform(wavelengths, 0);
}

std::shared_ptr<const ov::ColorTransform> SpectralProjectionSpec::makeSpectralTransform(
    const Eigen::VectorXf& wavelengths, int mode) const {
    if (!fromCanonical || !canonical) return nullptr;
    return canonical->makeProjectionTransform(wavelengths, mode, fromCanonical);
}

bool SpectralProjectionSpec::hasEqualTransformMatrix(const SpectralProjectionSpec& o) const {
    return toCanonical && o.toCanonical && exactlyEqual(toCanonical->getTransformMatrix(), o.toCanonical->getTransformMatrix());
}

namespace {

// Runs over the entries of a alone, so callers must make sure both lists have the same length. The
// negated tests make NaN count as different. In the tolerant form 0.3127 and 0.31274 agree, being
// 4e-5 apart, while 0.3127 and 0.3128 do not.
bool chromaticitiesWithin(const std::vector<Chromaticity>& a, const std::vector<Chromaticity>& b, bool exact) {
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t k = 0; k < 2; ++k) {
            if (exact ? !(a[i][k] == b[i][k]) : !(std::fabs(a[i][k] - b[i][k]) < 5e-5f)) return false;
        }
    return true;
}

}  // namespace

bool SpectralProjectionSpec::isEquivalent(const SpectralProjectionSpec& o) const {
    // A shared pointer settles this without a deep comparison, and also covers two specs that both
    // have no canonical part. One null against one non-null is a mismatch.
    if (canonical != o.canonical && !(canonical && o.canonical && canonical->isEquivalent(*o.canonical))) return false;
    if (chromaticities.size() == o.chromaticities.size()) {
        if (!chromaticitiesWithin(chromaticities, o.chromaticities, false)) return false;
        // Matching chromaticities are enough, since derive makes the matrix follow from them. The
        // matrices are compared only if neither spec has a full set or just one of them has
        // chromaticities.
        if (hasChromaticities()) return true;
    } else if (!toCanonical || !o.toCanonical) {
        return false;
    }
    if (toCanonical == o.toCanonical) return true;
    if (!toCanonical || !o.toCanonical) return false;
    return detail::frobeniusClose(toCanonical->getTransformMatrix(), o.toCanonical->getTransformMatrix());
}

bool SpectralProjectionSpec::isEqual(const SpectralProjectionSpec& o) const {
    if (canonical != o.canonical && !(canonical && o.canonical && canonical->isEqual(*o.canonical))) return false;
    if (chromaticities.size() == o.chromaticities.size()) {
        if (!chromaticitiesWithin(chromaticities, o.chromaticities, true)) return false;
        // As in isEquivalent the matrices are not looked at here, but the chromaticities had to
        // match exactly to get this far.
        if (hasChromaticities()) return true;
    } else if (!toCanonical || !o.toCanonical) {
        return false;
    }
    return toCanonical == o.toCanonical || hasEqualTransformMatrix(o);
}

// Stricter than isEqual: the number of chromaticities must agree, and the matrices are compared
// even when the chromaticities match. A spec given by matrix is thus never identical to one given
// by primaries.
bool SpectralProjectionSpec::isIdentical(const SpectralProjectionSpec& o) const {
    if (canonical != o.canonical && !(canonical && o.canonical && canonical->isIdentical(*o.canonical))) return false;
    if (chromaticities.size() != o.chromaticities.size() || !chromaticitiesWithin(chromaticities, o.chromaticities, true))
        return false;
    return toCanonical == o.toCanonical || hasEqualTransformMatrix(o);
}

bool SpectralProjectionSpec::isSupportedBy(const AxFVersion& version, std::wstring* message) const {
    if (!canonical || !canonical->isSupportedBy(version, message)) return false;
    // An identity adds nothing to the canonical part, so that part's answer stands for any channel
    // count.
    if (!toCanonical || toCanonical->isIdentityTransform()) return true;
    if (getChannelCount() == 3) {
        // Three channels may carry a matrix if chromaticities express it or if the canonical
        // channels are plain XYZ. Other channel counts pass only with the identity handled above.
        if (hasChromaticities() || canonical->isPlainXYZ()) return true;
        setMessage(message, version,
                   L" requires the given linear transform to be specified via chromaticities rather than via matrix.");
        return false;
    }
    setMessage(message, version, L" does not support linear transforms for non-trichromatic color spaces.");
    return false;
}

// The canonical part goes first, and a failure there leaves the chromaticities unwritten. The
// matrix is not stored here; the reader takes it as a separate argument.
bool SpectralProjectionSpec::writeToNode(AxFColorSpecNode* node, bool notify) const {
    if (node == nullptr || !canonical || !canonical->writeToNode(node, notify)) return false;
    if (hasChromaticities()) {
        node->writePrimaries(chromaticities[0].data(), chromaticities[1].data(), chromaticities[2].data(), notify);
        node->writeWhitePoint(chromaticities[3].data(), notify);
    }
    return true;
}

ProjectionPtr readSpectralProjectionSpec(AxFColorSpecNode* node,
                                         const std::shared_ptr<const ov::MatrixColorTransform>& xyzTransform) {
    const CanonicalPtr canonical = readCanonicalSpectralProjectionSpec(node);
    // The canonical reader returns null only for a null node, so the node can be used freely from
    // here on.
    if (!canonical) return nullptr;
    auto spec = boost::make_shared<SpectralProjectionSpec>();
    spec->canonical = canonical;
    const std::wstring name = axf::detail::widen(node->getName());
    Chromaticity white;
    const bool hasWhite = node->readWhitePoint(white.data());
    if (canonical->getChannelCount() == 3) {
        std::vector<std::array<float, 2>> primaries;
        const bool hasPrimaries = node->readPrimaries(primaries);
        if (hasWhite && hasPrimaries) {
            // White goes in last, as derive expects. A primaries list of any length but three
            // gives a wrong total and makes derive fail.
            for (const auto& p : primaries) spec->chromaticities.emplace_back(p[0], p[1]);
            spec->chromaticities.push_back(white);
        } else if (hasWhite != hasPrimaries) {
            axf::detail::log(axf::detail::kWarning,
                             L"AxF color spec '" + name +
                                 L"': Incomplete chromaticities specification encountered (both primaries and white "
                                 L"point must be given). Ignored.");
        }
    } else if (hasWhite) {
        axf::detail::log(axf::detail::kWarning,
                         L"AxF color spec '" + name +
                             L"': Specification of chromaticities not supported for non-trichromatic color spaces. "
                             L"Ignored.");
    }
    // The given matrix refers to XYZ and is ignored for any other canonical projection, where
    // chromaticities or the identity take its place. It has to be set before derive, which checks
    // it against the chromaticities.
    if (canonical->isPlainXYZ()) spec->toCanonical = xyzTransform;
    if (!spec->derive())
        axf::detail::log(axf::detail::kWarning, L"Invalid or incompatible color spec '" + name +
                                                    L"' encountered in AxF file: Could not derive a valid spectral "
                                                    L"projection.");
    return spec;
}

// ---------------------------------------------------------------------------------------------
// Spectrum datasets

ov::Spectrum readSpectrum(const AxFBaseNode* node) {
    if (node == nullptr) return {};
    const std::uint64_t n = node->getDatasetSize("Data");
    // Sizes are checked before anything is allocated, so a file's claimed extent alone cannot
    // force a huge buffer. Each failure here gives an empty spectrum, which callers see just like
    // a missing one.
    if (n == 0 || node->getDatasetSize("Wavelengths") != n ||
        !axf::detail::plausibleDatasetBuffer(node->getGroup(), "Data", n, sizeof(float)))
        return {};
    ov::Spectrum spectrum;
    spectrum.values.resize(static_cast<Eigen::Index>(n));
    spectrum.wavelengths.resize(static_cast<Eigen::Index>(n));
    if (!node->readFloatOrHalf("Data", spectrum.values.data(), n) ||
        !node->readFloatOrHalf("Wavelengths", spectrum.wavelengths.data(), n))
        return {};
    return spectrum;
}

ov::SpectrumArray readSpectrumArray(const AxFBaseNode* node) {
    if (node == nullptr) return {};
    std::vector<std::uint64_t> dims;
    if (!node->getDatasetDims("Data", dims) || dims.size() != 2) return {};
    // Rows are channels and columns wavelengths. The limit below divides instead of multiplying,
    // so rows * cols cannot overflow before it is tested: 1000 columns allow at most 2147483 rows.
    const std::uint64_t rows = dims[0], cols = dims[1];
    // One float per element must fit in memory; the dataset's own extents are what is checked.
    if (rows == 0 || cols == 0 || rows > (std::uint64_t(1) << 31) / cols) return {};
    if (node->getDatasetSize("Wavelengths") != cols ||
        !axf::detail::plausibleDatasetBuffer(node->getGroup(), "Data", rows * cols, sizeof(float)))
        return {};
    ov::SpectrumArray spectra;
    spectra.values.resize(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(cols));
    spectra.wavelengths.resize(static_cast<Eigen::Index>(cols));
    // If either read fails the half-filled arrays are dropped and an empty result is returned.
    if (!node->readFloatOrHalf("Data", spectra.values.data(), rows * cols) ||
        !node->readFloatOrHalf("Wavelengths", spectra.wavelengths.data(), cols))
        return {};
    return spectra;
}

// The wavelength count sets the length of both datasets, so values must hold at least as many
// entries. The node must not be null.
void writeSpectrum(AxFBaseNode* node, const ov::Spectrum& spectrum) {
    const std::uint64_t n = static_cast<std::uint64_t>(spectrum.wavelengths.size());
    node->writeFloatDataset("Wavelengths", spectrum.wavelengths.data(), 1, &n);
    node->writeFloatDataset("Data", spectrum.values.data(), 1, &n);
}

void writeSpectrumArray(AxFBaseNode* node, const ov::SpectrumArray& spectra) {
    const std::uint64_t n = static_cast<std::uint64_t>(spectra.wavelengths.size());
    // The column count has to equal the number of wavelengths, or readSpectrumArray will reject
    // the pair when it is read back.
    const std::uint64_t shape[2] = {static_cast<std::uint64_t>(spectra.values.rows()),
                                    static_cast<std::uint64_t>(spectra.values.cols())};
    node->writeFloatDataset("Wavelengths", spectra.wavelengths.data(), 1, &n);
    node->writeFloatDataset("Data", spectra.values.data(), 2, shape);
}

}  // namespace axf::resource
