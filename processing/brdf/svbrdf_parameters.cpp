// The per-texel parameter block of an SVBRDF record: its layout, its size and how the record's
// resources fill it at one surface position.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "processing/brdf/clear_coat_models.h"
#include "processing/brdf/detail/svbrdf_block_layout.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/utils/logging.h"

namespace KORVELT::brdf {
namespace {

// Counted in floats, not bytes: getParameterBlockSize adds it to the other float counts before it
// multiplies the sum by four.
constexpr std::size_t kHeaderFloats = kSvbrdfBlockHeaderFloats;

void warn(const wchar_t* text) { BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(3)) << text; }

// Samples one resource of a table into out; an absent entry leaves out alone and counts as success.
class Sampler {
public:
    // Origin and target are kept as references, so both must outlive the sampler.
    // evaluateParameters builds one on its stack for a single call.
    Sampler(const double* position, const ImageOrigin& origin, bool interpolate, bool wrap,
            const SvbrdfColorSpecPtr& target)
        : position(position), origin(origin), interpolate(interpolate), wrap(wrap), target(target) {}

    // A failed resource only sets the flag and sampling goes on, so one bad entry does not keep
    // the remaining parameters from being read.
    void operator()(const SvbrdfResourcePtr& resource, float* out, std::size_t count, std::size_t slice = 0) {
        if (!resource || count == 0) return;
        if (!resource->sampleAtPosition(out, count, position, origin, 0, interpolate, target, wrap, slice))
            failed = true;
    }

    // Sticky: nothing resets it. evaluateParameters also sets it directly when the Gaussian lobes
    // do not fit, and reads it once after the last sample.
    bool failed = false;

private:
    const double* position;
    const ImageOrigin& origin;
    bool interpolate;
    bool wrap;
    const SvbrdfColorSpecPtr& target;
};

void multiplyInPlace(float* values, const float* factors, std::size_t n) {
    std::size_t i = 0;
    // Written as i + 4 <= n because n is unsigned: n - 4 would wrap for n below four. With n = 6
    // this loop handles 0 to 3 and the tail loop 4 and 5.
    for (; i + 4 <= n; i += 4) {
        values[i] *= factors[i];
        values[i + 1] *= factors[i + 1];
        values[i + 2] *= factors[i + 2];
        values[i + 3] *= factors[i + 3];
    }
    for (; i < n; ++i) values[i] *= factors[i];
}

void divideInPlace(float* values, const float* divisors, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        values[i] /= divisors[i];
        values[i + 1] /= divisors[i + 1];
        values[i + 2] /= divisors[i + 2];
        values[i + 3] /= divisors[i + 3];
    }
    for (; i < n; ++i) values[i] /= divisors[i];
}

// A colour factor sampled at the position, in scratch on the stack for short pixels.
void applyFactor(Sampler& sample, const SvbrdfResourcePtr& factor, float* values, std::size_t n) {
    // An absent factor means no scaling, so the values stay as they are.
    if (!factor || n == 0) return;
    constexpr std::size_t kStack = 64;
    float stack[kStack];
    std::vector<float> heap;
    // Only pixels of more than 64 channels get heap storage; scratch then points into the vector,
    // which must not be resized afterwards.
    if (n > kStack) heap.resize(n);
    float* scratch = n > kStack ? heap.data() : stack;
    // Ones are the neutral factor: a channel that the sampling does not write leaves its value
    // unscaled.
    std::fill_n(scratch, n, 1.0f);
    sample(factor, scratch, n);
    multiplyInPlace(values, scratch, n);
}

// Tilts a unit normal further from the z axis for e between 0 and 1 while keeping its azimuth. It
// works in polar angles, so the result has unit length again.
void exaggerateNormal(float* n, float e) {
    const float halfPi = 1.5707964f;
    const float twoPi = 6.2831855f;
    // Rounding during normalisation can push z slightly past one, where acos would return NaN.
    const float theta = std::acos(std::clamp(n[2], -1.0f, 1.0f));
    float phi = std::atan2(n[1], n[0]);
    if (phi < 0.0f) phi += twoPi;
    // The angle is taken as a fraction of a right angle and raised to 1 - e. With e = 0.5 a tilt
    // of 22.5 degrees is 0.25, becomes 0.5 and so 45 degrees; for e below one, 0 and 90 degrees
    // stay put.
    const float exaggerated = std::pow(theta / halfPi, 1.0f - e) * halfPi;
    n[0] = std::cos(phi) * std::sin(exaggerated);
    n[1] = std::sin(phi) * std::sin(exaggerated);
    n[2] = std::cos(exaggerated);
}

}  // namespace

namespace {

// Shared by computeParameterBlockLayout and computeLayoutCounts, so a layout made from a bare
// model and one made from a record count their parameters alike.
SvbrdfLayoutCounts countsOf(const LambertBasedBrdfModel<float>& model, std::size_t channels) {
    SvbrdfLayoutCounts c;
    c.L = model.getNumSpecularLobeParameters();
    c.G = model.getNumGaussianLobeParameters();
    c.F = model.getNumFresnelParameters();
    c.sheen = model.hasSheenLobe();
    // Forced to zero without a sheen lobe, whatever parameter count the model reports, so that no
    // sheen floats are reserved.
    c.S = c.sheen ? model.getNumSheenLobeParameters() : 0;
    c.channels = channels;
    return c;
}

}  // namespace

// Lays out a block for models handed in directly, without a record. The coating colour slot
// depends on the transmission model and the coating roughness slot on the reflection model.
SvbrdfParameterLayout computeParameterBlockLayout(float* block, const LambertBasedBrdfModel<float>& model,
                                                  const ClearCoatReflectionModel* coatingReflection,
                                                  const ClearCoatTransmissionModel* coatingTransmission,
                                                  std::size_t channels) {
    return layoutFromCounts(block, countsOf(model, channels), hasCoatingColor(coatingTransmission),
                            hasCoatingRoughness(coatingReflection));
}

// Dereferences the model, so one must be set; evaluateParameters returns early without one. With
// no target colour spec the channel count is zero and the colour slots are empty.
SvbrdfLayoutCounts svbrdf::computeLayoutCounts() const {
    const SvbrdfLayoutCounts counts = countsOf(*brdfModel, targetColorSpec ? targetColorSpec->getNumChannels() : 0);
    // Stored together with the model and the colour spec because the counts follow from these two
    // alone.
    layoutCache.store(brdfModel, targetColorSpec, counts);
    return counts;
}

// Size in bytes of the block that evaluateParameters fills, zero without a model. The sum has to
// stay in step with layoutFromCounts: a slot added there but not here would let writes run past
// the caller's buffer.
std::size_t svbrdf::getParameterBlockSize() const {
    if (!brdfModel) return 0;
    const std::size_t n = targetColorSpec ? targetColorSpec->getNumChannels() : 0;
    const bool sheen = brdfModel->hasSheenLobe();
    const std::size_t s = sheen ? static_cast<std::size_t>(brdfModel->getNumSheenLobeParameters()) : 0;
    // Three colours are present in each block (diffuse, specular, transmission) and sheen adds a
    // fourth. With two lobe floats, one Fresnel float, three channels and neither sheen nor
    // coating slots this gives the header plus 2 + 1 + 9 = 12 floats, or 48 bytes beyond the
    // header.
    const std::size_t floats = kHeaderFloats + static_cast<std::size_t>(brdfModel->getNumSpecularLobeParameters()) +
                               static_cast<std::size_t>(brdfModel->getNumGaussianLobeParameters()) +
                               static_cast<std::size_t>(brdfModel->getNumFresnelParameters()) + s +
                               (3 + (sheen ? 1 : 0)) * n + (hasCoatingColor(coatingTransmission.get()) ? n : 0) +
                               (hasCoatingRoughness(coatingReflection.get()) ? 1 : 0);
    return 4 * floats;
}

// Writes defaults first, then samples over them, then repairs the normal, so a parameter without a
// resource ends at its default. The block must hold getParameterBlockSize() bytes.
void svbrdf::evaluateParameters(const double position[2], const ImageOrigin& origin, float* block, bool interpolate,
                                bool wrap, bool coatingParameters, bool keepCoatingAndSheen) const {
    if (!brdfModel) return;
    const SvbrdfLayoutCounts counts = getLayoutCounts();
    const std::size_t n = counts.channels;
    const SvbrdfParameterLayout b = layoutFromCounts(block, counts, hasCoatingColor(coatingTransmission.get()),
                                                     hasCoatingRoughness(coatingReflection.get()));
    const auto L = static_cast<std::size_t>(b.L);
    const auto G = static_cast<std::size_t>(b.G);
    const auto F = static_cast<std::size_t>(b.F);
    const auto S = static_cast<std::size_t>(b.S);
    const bool sheen = counts.sheen;
    const auto& res = parameterResources;
    const auto& coat = coatingParameterResources;

    *b.alpha = 1.0f;
    b.normal[0] = 0.0f;
    b.normal[1] = 0.0f;
    b.normal[2] = 1.0f;
    *b.anisotropyRotation = 0.0f;
    *b.specularAmount = 1.0f;
    // One fill covers the specular and the Gaussian lobes, which relies on the Gaussian range
    // following directly after the specular one in the block.
    std::fill_n(b.specularLobe, L + G, 0.5f);
    std::fill_n(b.fresnel, F, 1.0f);
    std::fill_n(b.diffuseColor, n, 0.0f);
    std::fill_n(b.specularColor, n, 1.0f);
    std::fill_n(b.transmissionColor, n, 0.0f);
    // With keepCoatingAndSheen set and coatingParameters off, these slots are not touched, so
    // values the caller put there earlier survive.
    if (coatingParameters || !keepCoatingAndSheen) {
        b.clearCoatNormal[0] = 0.0f;
        b.clearCoatNormal[1] = 0.0f;
        b.clearCoatNormal[2] = 1.0f;
        *b.clearCoatIOR = 1.0f;
        *b.internalReflectionAmount = 0.0f;
        if (b.coatingTransmissionColor != nullptr) std::fill_n(b.coatingTransmissionColor, n, 1.0f);
        if (b.coatingRoughness != nullptr) *b.coatingRoughness = 0.0f;
    }
    // Same rule for sheen: a model without a sheen lobe leaves the slots alone only when the
    // caller asked to keep them.
    if (sheen || !keepCoatingAndSheen) {
        if (b.sheenLobe != nullptr) std::fill_n(b.sheenLobe, S, 0.5f);
        if (b.sheenColor != nullptr) std::fill_n(b.sheenColor, n, 0.0f);
    }

    Sampler sample(position, origin, interpolate, wrap, targetColorSpec);
    // Where this sample is skipped the Fresnel slots keep their ones, and a division by them
    // further down changes nothing.
    if (hasFresnel && fresnelVariant != EFresnelVariantBase::Schlick1994ColoredNoSeparateF0)
        sample(res.at(axf::Fresnel), b.fresnel, F);
    sample(res.at(axf::DiffuseColor), b.diffuseColor, n);
    sample(res.at(axf::TransmissionColor), b.transmissionColor, n);

    // The division cancels the Fresnel factor: with a single Fresnel value of 0.04 each specular
    // channel becomes 1 / 0.04 = 25, and 25 times 0.04 is one again. If F is neither one nor the
    // channel count, the colour stays at one.
    if (const SvbrdfResourcePtr& specular = res.at(axf::SpecularColor)) {
        sample(specular, b.specularColor, n);
    } else if (!specularColorFactor && F > 0 && !brdfModel->hasNormalizedFresnel()) {
        // Without a specular colour the Fresnel term carries the whole reflectance.
        if (F == n)
            divideInPlace(b.specularColor, b.fresnel, n);
        else if (F == 1)
            for (std::size_t i = 0; i < n; ++i) b.specularColor[i] /= b.fresnel[0];
    }
    // The factors come after the colours are sampled, since they scale what is already in the
    // block. A factor that cannot be sampled sets the same failure flag.
    applyFactor(sample, diffuseColorFactor, b.diffuseColor, n);
    applyFactor(sample, specularColorFactor, b.specularColor, n);

    // The specular normal is used only when there is no diffuse normal at all; a diffuse normal
    // that fails to sample does not fall back to it.
    if (const SvbrdfResourcePtr& normal = res.at(axf::DiffuseNormal))
        sample(normal, b.normal, 3);
    else
        sample(res.at(axf::SpecularNormal), b.normal, 3);

    // If the model expects Gaussian lobes but the table has none, neither lobe range is sampled
    // and both keep 0.5.
    const SvbrdfResourcePtr& gaussian = res.at(axf::SpecularGaussianLobes);
    if (G == 0) {
        sample(res.at(axf::SpecularLobes), b.specularLobe, L);
    } else if (gaussian) {
        if (const SvbrdfResourcePtr& lobes = res.at(axf::SpecularLobes); lobes && L > 0) {
            // A lobe resource may have fewer channels than the model has parameters; its last
            // channel then fills the rest. With L = 4 and two channels a, b the slots become a, b,
            // b, b.
            const std::size_t k = std::min(L, lobes->getChannelCount());
            sample(lobes, b.specularLobe, k);
            if (k > 0) std::fill(b.specularLobe + k, b.specularLobe + L, b.specularLobe[k - 1]);
        }
        const std::size_t c = gaussian->getChannelCount();
        // A resource without channels cannot fill any layer: a failed sampling, not a division by zero.
        if (c == 0 || gaussian->getFirstPieceDepth() < G / c) {
            if (!resourceWarningIssued) warn(L"Invalid GaussianLobe resource");
            sample.failed = true;
        } else {
            // Each depth slice holds one layer of c floats, written one after another. With G = 6
            // and c = 3, slice 0 goes to offset 0 and slice 1 to offset 3, so the resource needs a
            // depth of at least two.
            for (std::size_t layer = 0; layer < G / c; ++layer)
                sample(gaussian, b.gaussianLobe + layer * c, c, layer);
        }
    }

    sample(res.at(axf::TransparencyAlpha), b.alpha, 1);
    *b.alpha = std::clamp(*b.alpha, 0.0f, 1.0f);
    sample(res.at(axf::AnisoRotation), b.anisotropyRotation, 1);
    // Without energy compensation the amount stays at one, even if the table holds a resource for
    // it.
    if (energyCompensation) sample(res.at(axf::SpecularAmount), b.specularAmount, 1);

    // Normal and IOR follow one precedence: the record's own clear coat entry, then the coating's
    // transmission entry, then its specular entry. Only absence moves on to the next, not a failed
    // sample.
    if (coatingParameters) {
        if (const SvbrdfResourcePtr& r = res.at(axf::ClearCoatNormal))
            sample(r, b.clearCoatNormal, 3);
        else if (const SvbrdfResourcePtr& t = coat.at(axf::TransmissionNormal))
            sample(t, b.clearCoatNormal, 3);
        else
            sample(coat.at(axf::SpecularNormal), b.clearCoatNormal, 3);
        if (const SvbrdfResourcePtr& r = res.at(axf::ClearCoatIOR))
            sample(r, b.clearCoatIOR, 1);
        else if (const SvbrdfResourcePtr& t = coat.at(axf::TransmissionIOR))
            sample(t, b.clearCoatIOR, 1);
        else
            sample(coat.at(axf::SpecularIOR), b.clearCoatIOR, 1);
        // The layout gives a null pointer when the coating models have no such slot, hence the
        // test before each write.
        if (b.coatingTransmissionColor != nullptr)
            sample(coat.at(axf::TransmissionColor), b.coatingTransmissionColor, n);
        if (b.coatingRoughness != nullptr) sample(coat.at(axf::SpecularLobes), b.coatingRoughness, 1);
        if (needsInternalReflectionAmount())
            sample(coat.at(axf::InternalReflectionAmount), b.internalReflectionAmount, 1);
    }
    if (sheen) {
        sample(res.at(axf::SheenColor), b.sheenColor, n);
        sample(res.at(axf::SheenLobes), b.sheenLobe, S);
    }

    // trySet stands last so that the flag is taken only when something really failed; a clean
    // evaluation leaves the warning available for a later one.
    if (sample.failed && resourceWarningIssued.trySet()) {
        warn(L"Invalid resources for given SVBRDF representation (e.g. wrong number of channels)! Ignoring "
             L"respective resources.");
    }

    float* nv = b.normal;
    const float length = std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]);
    // Written as a negated comparison because NaN compares false with everything: a NaN length
    // lands in this branch, as a zero one does, and isfinite catches infinity.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        // A zero or broken normal would turn into NaN; the flat normal stands in for it.
        nv[0] = 0.0f;
        nv[1] = 0.0f;
        nv[2] = 1.0f;
    } else {
        nv[0] /= length;
        nv[1] /= length;
        nv[2] /= length;
    }
    // Must follow the normalisation, since exaggerateNormal reads the polar angle straight from z
    // and needs a unit vector.
    if (normalExaggeration != 0.0f) exaggerateNormal(nv, normalExaggeration);
}

}  // namespace KORVELT::brdf
