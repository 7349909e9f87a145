/*
 * Implements colour specs and finds the transforms between them. A non-spectral spec joins a
 * projection, which leads to its channels, with a reconstruction, which leads back to spectra; a
 * spectral spec is just a wavelength grid. Transforms are sought from the cheapest route to the
 * dearest: a matrix within a common canonical space, a stored direct transform, then integration
 * over spectra. A null transform means that no route was found, and callers must test for it.
 * Adapting leaves a spec unchanged and returns either the spec itself or a new one with a derived
 * reconstruction.
 */
#include "axf/resource/color_spec.h"

#include <stdexcept>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/nodes/node_classes.h"
#include "libs/color/cie.h"
#include "libs/color/color_transform.h"
#include "libs/color/spectrum_resampler.h"

namespace axf::resource {
namespace {

// Returns a copy, so the result does not depend on the life of the argument.
Eigen::VectorXf toVector(const std::vector<float>& values) {
    return Eigen::Map<const Eigen::VectorXf>(values.data(), static_cast<Eigen::Index>(values.size()));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation and the shared defaults

ColorSpecPtr ColorSpec::createNonSpectral(const std::string& name, const ProjectionPtr& projection) {
    return createNonSpectral(name, projection, defaultReconstruction());
}

ColorSpecPtr ColorSpec::createNonSpectral(const std::string& name, const ProjectionPtr& projection,
                                          const ReconstructionPtr& reconstruction) {
    return boost::make_shared<const NonSpectralColorSpec>(name, projection, reconstruction);
}

ColorSpecPtr ColorSpec::createSpectral(const Eigen::VectorXf& wavelengths, const std::string& name) {
    return boost::make_shared<const SpectralColorSpec>(wavelengths, name);
}

ColorSpecPtr ColorSpec::createSpectral(const std::vector<float>& wavelengths, const std::string& name) {
    return createSpectral(toVector(wavelengths), name);
}

// The name of a recognised space wins; `name` is used only when the space has none.
ColorSpecPtr ColorSpec::fromColorSpace(const RgbColorSpace& space, bool useMatrix, const std::string& name) {
    const std::optional<std::string> known = space.space.getName();
    return createNonSpectral(known ? *known : name, SpectralProjectionSpec::makeFromColorSpace(space, useMatrix));
}

// With chromaticities, primaries and white point are derived from the matrix, and the spec may
// take the name of a known space. The record still carries the given matrix itself, not one
// recomputed from them. Without chromaticities the matrix goes straight into the projection and
// `name` is kept.
ColorSpecPtr ColorSpec::fromMatrix(const ov::MatrixT<float, 3, 3>& m, bool useChromaticities, const std::string& name) {
    if (useChromaticities) {
        RgbColorSpace record;
        record.toXYZ = m;
        record.space = ov::ColorSpace::fromMatrixToXYZ(m);
        return fromColorSpace(record, true, name);
    }
    return createNonSpectral(name, SpectralProjectionSpec::makeFromMatrix(m));
}

// Callers share one object that lives until the program ends, so holding the returned reference is
// fine.
const ColorSpecPtr& ColorSpec::xyzE() {
    static const ColorSpecPtr spec = createNonSpectral("XYZ,E", xyzEProjection());
    return spec;
}
const ColorSpecPtr& ColorSpec::xyzEConst() { return xyzE(); }

const ColorSpecPtr& ColorSpec::sRgbE() {
    static const ColorSpecPtr spec = createNonSpectral("sRGB,E", sRgbEProjection());
    return spec;
}
const ColorSpecPtr& ColorSpec::sRgbEConst() { return sRgbE(); }

// Works only for specs owned by a shared pointer, as the create functions make them; a spec on the
// stack has no owner to share.
ColorSpecPtr ColorSpec::self() const {
    return boost::static_pointer_cast<const ColorSpec>(shared_from_this());
}

// An empty array stands for "no example spectra", so only a spec without a basis gets a new
// reconstruction.
ColorSpecPtr ColorSpec::adapt(int mode) const { return adaptToSpectra(ov::SpectrumArray(), mode, false); }

// Without a material there are no spectra, and `force` then has no effect.
ColorSpecPtr ColorSpec::adaptToMaterial(AxFMaterialNode* material, bool force) const {
    const ov::SpectrumArray spectra =
        material != nullptr ? readSpectrumArray(material->findExampleSpectraNode()) : ov::SpectrumArray();
    return adaptToSpectra(spectra, 1, force);
}

AxFVersion ColorSpec::getMinimumVersion() const {
    return isSpectral() ? AxFVersion::forFeature(10) : AxFVersion(1, 0, 0);
}

ov::MatrixT<float, 3, 3> ColorSpec::getTrichromaticMatrix(const ColorSpec& source, const ColorSpec& target) {
    if (target.isSpectral() || target.getNumChannels() != 3)
        throw std::runtime_error("Only trichromatic color spaces supported");
    // The last argument allows the source to be adapted if it has no basis of its own. The check
    // below rejects both a missing transform and one that cannot be given as a 3 x 3 matrix.
    const ColorTransformPtr t = source.getTransformTo(target, 1, 1);
    ov::MatrixT<float, 3, 3> m;
    if (!t || !t->getTrichromaticMatrix(m)) throw std::runtime_error("Cannot derive trichromatic color space matrix");
    return m;
}

ov::MatrixT<float, 3, 3> ColorSpec::getTrichromaticMatrix(AxFColorSpecNode* node, const ColorSpec& target) {
    const ColorSpecPtr source = readFromNode(node, true);
    // When no spec can be read from the node, the values are taken to be in the target space
    // already and pass unchanged.
    if (!source) return ov::MatrixT<float, 3, 3>::identity();
    return getTrichromaticMatrix(*source, target);
}

// ---------------------------------------------------------------------------------------------
// Non-spectral colour specs

NonSpectralColorSpec::NonSpectralColorSpec(const std::string& name_, const ProjectionPtr& projection_,
                                           const ReconstructionPtr& reconstruction_)
    : ColorSpec(name_), projection(projection_), reconstruction(reconstruction_) {}

bool NonSpectralColorSpec::hasSpectralDefinition() const { return projection->isComplete(); }

// With `storedOnly` an implicit basis does not count. A canonical space without response spectra
// also answers true: nothing could be derived from it, so callers need not try to adapt.
bool NonSpectralColorSpec::hasReconstructionBasis(bool storedOnly) const {
    if (reconstruction->hasBasis() && !(storedOnly && reconstruction->implicit)) return true;
    return projection->canonical->weightedResponse.getSpectrumCount() == 0;
}

// Tests the weights with which each channel sums a spectrum. If one is negative, some non-negative
// spectrum can give a negative channel. Where the weights cannot be computed the answer is true,
// the cautious one.
bool NonSpectralColorSpec::canProduceNegativeValues() const {
    if (!projection->isComplete()) return true;
    // The transform matrix maps row vectors (canonical -> own); its transpose maps columns.
    const Eigen::MatrixXf m = projection->fromCanonical->getTransformMatrix();
    const ov::RowMajorMatrixXf& w = projection->canonical->weightedResponse.values;
    if (m.rows() != w.rows()) return true;
    // One row per own channel, one column per wavelength. Responses of 0.2 and 0.5 combined with
    // factors 1 and -1 give -0.3, which is enough for a true result.
    const Eigen::MatrixXf p = m.transpose() * w;
    return (p.array() < 0.0f).any();
}

std::size_t NonSpectralColorSpec::getNumChannels() const { return projection->getChannelCount(); }

bool NonSpectralColorSpec::isSupportedBy(const AxFVersion& version, std::wstring* message) const {
    // The reconstruction is asked only if the projection passes, so a message comes from the first
    // part that fails.
    return projection->isSupportedBy(version, message) && reconstruction->isSupportedBy(version, message);
}

bool NonSpectralColorSpec::getRequiredVersion(AxFVersion& version) const {
    // Set before the test, so the caller finds 1.0.0 in `version` even when the result is false.
    version = AxFVersion(1, 0, 0);
    return isSupportedBy(version, nullptr);
}

ColorSpecPtr NonSpectralColorSpec::adaptToSpectra(const ov::SpectrumArray& spectra, int mode, bool force) const {
    const bool given = spectra.getSpectrumCount() > 0;
    const bool forced = force && given;
    // A new reconstruction is due in three cases: there is no basis yet, spectra are given and the
    // present basis is merely implicit, or spectra are given and the caller forces it. A stored
    // basis is thus replaced only by force.
    const bool needed = !reconstruction->hasBasis() || (given && reconstruction->implicit) || forced;
    const auto& canonical = projection->canonical;
    if (!needed || canonical->weightedResponse.getSpectrumCount() == 0) return self();
    // The common case takes the default derived reconstruction instead of deriving one. It
    // requires that there are no direct transforms, because this path would drop them.
    if (canonical->isPlainXYZ() && !given && mode == 1 && reconstruction->directTransforms.empty())
        return createNonSpectral(name, projection, defaultDerivedReconstruction());
    auto derived = SpectralReconstructionSpec::deriveFromProjection(canonical, spectra, mode);
    // The derived reconstruction starts without this spec's direct transforms, so they are carried
    // over one by one.
    for (const auto& [key, transform] : reconstruction->directTransforms)
        derived->addDirectTransform(key, transform, !forced);
    return createNonSpectral(name, projection, derived);
}

ColorTransformPtr NonSpectralColorSpec::getTransformTo(const ProjectionPtr& q, int mode) const {
    const SpectralProjectionSpec& p = *projection;
    if (!q) return nullptr;
    // The pointer comparison comes first because it is cheap; distinct objects with equivalent
    // contents still take the matrix route.
    if (p.canonical == q->canonical || p.canonical->isEquivalent(*q->canonical)) {
        // Equal matrices mean equal channels, so an identity is enough, and this works even
        // without a transform into the canonical space. An identity already at hand is reused.
        if (p.hasEqualTransformMatrix(*q)) {
            if (p.toCanonical && p.toCanonical->isIdentityTransform()) return p.toCanonical;
            return std::make_shared<const ov::IdentityColorTransform>(getNumChannels());
        }
        if (!p.toCanonical || !q->fromCanonical) return nullptr;
        return p.toCanonical->composeWithMatrix(p.toCanonical, q->fromCanonical);
    }
    if (!p.toCanonical || !q->fromCanonical) return nullptr;
    // A direct transform joins the two canonical spaces, so the chain is own channels, own
    // canonical, target canonical, target channels. Once one is found it decides the result: if
    // composing fails, the spectral route is not tried.
    if (const MatrixTransformPtr direct = reconstruction->findDirectTransform(q->canonical)) {
        const MatrixTransformPtr first = p.toCanonical->composeWithMatrixTransform(p.toCanonical, direct);
        return first ? first->composeWithMatrix(first, q->fromCanonical) : nullptr;
    }
    try {
        return spectralRoute(*q, mode);
    } catch (const std::invalid_argument&) {
        return nullptr;  // grids the resampler refuses
    }
}

ColorTransformPtr NonSpectralColorSpec::spectralRoute(const SpectralProjectionSpec& target, int mode) const {
    const SpectralProjectionSpec& p = *projection;
    const SpectralProjectionSpec* q = &target;
    // Copies, because resampling works in place and the basis and responses belong to specs that
    // others share.
    ov::SpectrumArray b = reconstruction->basis;
    ov::SpectrumArray w = q->canonical->weightedResponse;
    if (b.getSpectrumCount() == 0 || w.getSpectrumCount() == 0) return nullptr;
    // Only mode 2 asks for a minimum resolution of the common grid; other modes leave the choice
    // to the two grids.
    const std::optional<ov::WavelengthInterval> resolution =
        mode == 2 ? std::optional<ov::WavelengthInterval>(ov::WavelengthInterval{1.0f}) : std::nullopt;
    const ov::CommonWavelengths common(b.wavelengths, w.wavelengths, resolution);
    // Whichever branch runs, both arrays end on the same wavelengths, which the matrix product
    // below needs. If one grid lies within the other, only one array is resampled; otherwise both
    // move to the common grid.
    if (common.isFirstSubsetOfSecond()) {
        ov::resample(w, Eigen::VectorXf(b.wavelengths));
    } else if (common.isSecondSubsetOfFirst()) {
        ov::resample(b, Eigen::VectorXf(w.wavelengths));
    } else {
        ov::resample(b, common.getCommonWavelengths());
        ov::resample(w, common.getCommonWavelengths());
    }
    // The normalisation is that of the target's canonical space, since the integration delivers
    // values in that space.
    const ov::RowMajorMatrixXf integration =
        q->canonical->normalizeIntegrationMatrix(ov::rectangularIntegrationMatrix(w, mode == 2));
    // Applied from left to right: own channels to canonical values, those to a spectrum through
    // the basis, the spectrum to the target's canonical values, and those to its channels.
    return ov::MatrixColorTransform::makeComposed(p.toCanonical, b.values, integration, q->fromCanonical);
}

ColorTransformPtr NonSpectralColorSpec::getTransformTo(const ColorSpec& target, int mode, int adaptMode) const {
    if (const auto* s = dynamic_cast<const NonSpectralColorSpec*>(&target)) {
        // Three attempts, each made only if the one before gave null: the forward route, the
        // inverse of the target's route back to this spec, and the forward route again after
        // adapting this spec.
        ColorTransformPtr t = getTransformTo(s->projection, mode);
        if (!t && (s->reconstruction->hasBasis() || !s->reconstruction->directTransforms.empty())) {
            // Worth trying only if the target can reconstruct spectra or has direct transforms.
            // The inverse can be null as well, and then adaptation still gets its turn.
            if (const ColorTransformPtr u = s->getTransformTo(projection, mode)) t = u->getInverse(u);
        }
        // Calls the overload that takes a projection, which never adapts, so this step cannot
        // recurse.
        if (!t && adaptMode != 0 && !hasReconstructionBasis(false)) t = adapt(adaptMode)->getTransformTo(s->projection, mode);
        return t;
    }
    if (const auto* s = dynamic_cast<const SpectralColorSpec*>(&target)) {
        // A spectral target needs a basis to expand the channels. `mode` plays no part here;
        // `adaptMode` only decides whether a missing basis is derived first.
        if (hasReconstructionBasis(false) || adaptMode == 0) return getTransformToSpectra(s->wavelengthVector());
        return adapt(adaptMode)->getTransformToSpectra(s->wavelengthVector());
    }
    return nullptr;
}

ColorTransformPtr NonSpectralColorSpec::getTransformFromSpectra(const Eigen::VectorXf& wavelengths, int mode) const {
    return projection->makeSpectralTransform(wavelengths, mode);
}

ColorTransformPtr NonSpectralColorSpec::getTransformFromSpectra(const Eigen::VectorXf& wavelengths) const {
    return projection->makeSpectralTransform(wavelengths);
}

ColorTransformPtr NonSpectralColorSpec::getTransformToSpectra(const Eigen::VectorXf& wavelengths) const {
    // Spectra are rebuilt from canonical values, so without the transform into the canonical space
    // there is nothing to start from.
    if (!projection->toCanonical) return nullptr;
    return reconstruction->makeToSpectralTransform(wavelengths, projection->toCanonical);
}

// Both halves must match. Shared parts are settled by pointer, and a spec of the spectral kind is
// never identical.
bool NonSpectralColorSpec::isIdentical(const ColorSpec& other) const {
    const auto* o = dynamic_cast<const NonSpectralColorSpec*>(&other);
    return o != nullptr && (projection == o->projection || projection->isIdentical(*o->projection)) &&
           (reconstruction == o->reconstruction || reconstruction->isIdentical(*o->reconstruction));
}

bool NonSpectralColorSpec::isEqual(const ColorSpec& other) const {
    const auto* o = dynamic_cast<const NonSpectralColorSpec*>(&other);
    return o != nullptr && (projection == o->projection || projection->isEqual(*o->projection)) &&
           (reconstruction == o->reconstruction || reconstruction->isEqual(*o->reconstruction));
}

// Compares projections only, so two specs with different reconstructions can be equivalent and
// still turn the same channel values into different spectra.
bool NonSpectralColorSpec::isEquivalent(const ColorSpec& other) const {
    const auto* o = dynamic_cast<const NonSpectralColorSpec*>(&other);
    return o != nullptr && (projection == o->projection || projection->isEquivalent(*o->projection));
}

// ---------------------------------------------------------------------------------------------
// Spectral colour specs

SpectralColorSpec::SpectralColorSpec(const Eigen::VectorXf& wavelengths_, const std::string& name_)
    : ColorSpec(name_), wavelengths(wavelengths_) {}

bool SpectralColorSpec::isSupportedBy(const AxFVersion& version, std::wstring* message) const {
    const AxFVersion required = AxFVersion::forFeature(10);
    // The required version itself and all later ones pass. The message is written only on failure,
    // and only if the caller passed a string.
    if (!(version < required)) return true;
    if (message != nullptr)
        *message = L"AxF " + version.toString(1) + L" does not support spectral color specs (requires version " +
                   required.toString(1) + L").";
    return false;
}

bool SpectralColorSpec::getRequiredVersion(AxFVersion& version) const {
    version = AxFVersion::forFeature(10);
    return true;
}

// The values are spectra already, so there is no reconstruction to derive, and even a forced call
// returns the same spec.
ColorSpecPtr SpectralColorSpec::adaptToSpectra(const ov::SpectrumArray&, int, bool) const { return self(); }

ColorTransformPtr SpectralColorSpec::getTransformTo(const ProjectionPtr& projection, int mode) const {
    return projection ? projection->makeSpectralTransform(wavelengths, mode) : nullptr;
}

ColorTransformPtr SpectralColorSpec::getTransformTo(const ColorSpec& target, int mode, int) const {
    // Turns the question round: the target knows how it is reached from spectra, whichever kind it
    // is. The adapt mode is ignored because no basis is needed.
    return target.getTransformFromSpectra(wavelengths, mode);
}

namespace {

// Wavelengths read from a file need not ascend; such grids give no transform.
ColorTransformPtr resampling(const Eigen::VectorXf& source, const Eigen::VectorXf& target) {
    // Only the resampler's refusal of a grid becomes null; other exceptions pass on to the caller.
    try {
        return ov::ColorTransform::makeSpectralToSpectral(source, target);
    } catch (const std::invalid_argument&) {
        return nullptr;
    }
}

}  // namespace

ColorTransformPtr SpectralColorSpec::getTransformFromSpectra(const Eigen::VectorXf& source, int) const {
    return resampling(source, wavelengths);
}

ColorTransformPtr SpectralColorSpec::getTransformToSpectra(const Eigen::VectorXf& target) const {
    // The same helper as above with source and target exchanged, as the own grid is now the
    // starting point.
    return resampling(wavelengths, target);
}

bool SpectralColorSpec::isIdentical(const ColorSpec& other) const {
    const auto* o = dynamic_cast<const SpectralColorSpec*>(&other);
    // The sizes must be compared first, since Eigen requires equal sizes for the element-wise
    // test. The wavelengths must match exactly, with no tolerance.
    return o != nullptr && wavelengths.size() == o->wavelengths.size() &&
           (wavelengths.array() == o->wavelengths.array()).all();
}

bool SpectralColorSpec::isEqual(const ColorSpec& other) const { return isIdentical(other); }

bool SpectralColorSpec::isEquivalent(const ColorSpec& other) const {
    const auto* o = dynamic_cast<const SpectralColorSpec*>(&other);
    if (o == nullptr || wavelengths.size() != o->wavelengths.size()) return false;
    // The float 9.9999994e-11: the square of the float nearest to 1e-5.
    const float factor = 1e-5f * 1e-5f;
    const float diff = (wavelengths - o->wavelengths).squaredNorm();
    // Squared lengths, so the grids may differ by about 1e-5 of their norm. For a single
    // wavelength of 500 the limit is 0.005: 500.004 is equivalent, 500.01 is not. Taking the
    // smaller norm makes the test give the same answer in both directions.
    return diff <= factor * std::min(wavelengths.squaredNorm(), o->wavelengths.squaredNorm());
}

std::vector<float> SpectralColorSpec::getWavelengths() const {
    return std::vector<float>(wavelengths.data(), wavelengths.data() + wavelengths.size());
}

// ---------------------------------------------------------------------------------------------
// Spectra into colour values

bool spectrumToColor(const ov::Spectrum& spectrum, const ColorSpec& spec, Eigen::VectorXf& out, int mode) {
    if (spectrum.isEmpty()) return false;
    const ColorTransformPtr t = spec.getTransformFromSpectra(spectrum.wavelengths, mode);
    if (!t) return false;
    // Sized ahead of the channel count test, so `out` can have changed even when the function
    // returns false.
    out.resize(static_cast<Eigen::Index>(t->getOutputChannelCount()));
    const std::size_t n = static_cast<std::size_t>(spectrum.values.size());
    if (n != t->getInputChannelCount()) return false;
    // The spectrum is handed over as a single pixel with one channel per wavelength, from its
    // first value to its end.
    t->apply({spectrum.values.data(), n, spectrum.values.data() + n}, {out.data(), static_cast<std::size_t>(out.size())});
    return true;
}

bool spectraToColors(const ov::SpectrumArray& spectra, const ColorSpec& spec, std::vector<Eigen::VectorXf>& out,
                     int mode) {
    if (spectra.getSpectrumCount() == 0) return false;
    // One transform serves all spectra, because the array keeps a single wavelength grid for its
    // rows.
    const ColorTransformPtr t = spec.getTransformFromSpectra(spectra.wavelengths, mode);
    if (!t) return false;
    const std::size_t n = static_cast<std::size_t>(spectra.values.cols());
    if (n != t->getInputChannelCount()) return false;
    // All checks are done by now, so a false result leaves `out` untouched.
    out.resize(spectra.getSpectrumCount());
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Copied into a vector of its own, which gives apply() contiguous values however the
        // matrix is laid out.
        const Eigen::VectorXf row = spectra.values.row(static_cast<Eigen::Index>(i)).transpose();
        out[i].resize(static_cast<Eigen::Index>(t->getOutputChannelCount()));
        t->apply({row.data(), n, row.data() + n}, {out[i].data(), static_cast<std::size_t>(out[i].size())});
    }
    return true;
}

}  // namespace axf::resource
