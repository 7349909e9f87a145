// Root behaviour of the BRDF model family: the Lambert defaults of every operation, the full
// evaluator and the per-sample caches.
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/detail/vector3.h"
#include "processing/brdf/model_evaluation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "axf/nodes/texture_types.h"
#include "libs/image/image.h"

namespace KORVELT::brdf {

namespace {

// Supplies the fallback behaviour of a BRDF model and the shared evaluator that combines its
// parts. The evaluator adds a Lambert diffuse term and the model's normalised specular lobe, then
// applies Fresnel, energy compensation and sheen as far as the model's feature flags ask for them.
// Single, batched and cached evaluation all end in that one path. Many defaults are neutral, such
// as a factor of 1, an added term of 0 or a feature switched off, while some operations throw
// until a model provides them. Cache records must be filled by the matching precompute method
// before they are read.
template <class T>
constexpr T invPiOf() {
    if constexpr (sizeof(T) == sizeof(float))
        return T(invPi);
    else
        return T(0.3183098861837907);
}

using detail::dot3;
using detail::halfVector;

// Record layouts; the records are raw caller bytes, so they are read and written through
// memcpy only.
template <class T>
struct GeometryRecord {
    // Eleven scalars without padding: three vectors of three, then weight and rotation.
    T normal[3];
    T view[3];
    T light[3];
    T weight;
    T rotation;
};

template <class T>
struct LambertTermsRecord {
    // The geometry must stay the first member: precomputeTerms lets precomputeGeometry fill the
    // front of the record and reads it back from the same address.
    GeometryRecord<T> geometry;
    T cosLight;
    T diffuseTerm;
    T fresnelTerm;
};

// These pin the layout, since callers allocate by the reported sizes: 11 scalars give 44 or 88
// bytes, 14 give 56 or 112. A new field or padding stops the build here.
static_assert(sizeof(GeometryRecord<float>) == 44 && sizeof(GeometryRecord<double>) == 88);
static_assert(sizeof(LambertTermsRecord<float>) == 56 && sizeof(LambertTermsRecord<double>) == 112);

template <class T>
GeometryRecord<T> readGeometry(const void* record) {
    GeometryRecord<T> g;
    std::memcpy(&g, record, sizeof g);
    return g;
}

// Stands in for operations that have no usable default, so a call fails loudly with the
// operation's name instead of leaving output unset.
[[noreturn]] void missing(const char* operation) {
    throw std::runtime_error(std::string("MISSING IMPLEMENTATION of ") + operation + "() for this BRDF model!");
}

// A per-channel scratch buffer: inline up to the capacity, else one heap block.
template <class T, std::uint64_t N>
class ChannelBuffer {
public:
    explicit ChannelBuffer(std::uint64_t count) {
        // A count equal to N still fits inline. Neither storage is initialised, so each element
        // must be written before it is read.
        if (count > N) heap_.reset(new T[count]);
    }
    T* data() { return heap_ ? heap_.get() : inline_; }

private:
    T inline_[N];
    std::unique_ptr<T[]> heap_;
};

// The evaluator's steps with the model's feature flags already queried: the batch form asks
// for them once, not once per direction pair.
struct EvaluationFlags {
    // colored and energy can be true only together with fresnel, because queryFlags does not ask
    // for them otherwise.
    bool fresnel, colored, energy, sheen;
};

// A model that reports energy preservation but no Fresnel gets no compensation, as the flag stays
// false. Without withSheen the model is not asked about sheen at all.
template <class T>
EvaluationFlags queryFlags(const LambertBasedBrdfModel<T>& model, bool withSheen) {
    EvaluationFlags f{model.hasFresnel(), false, false, false};
    if (f.fresnel) {
        f.colored = model.hasColoredFresnel();
        f.energy = model.isEnergyPreserving();
    }
    f.sheen = withSheen && model.hasSheenLobe();
    return f;
}

// Writes channelCount results. The base layer is built first, in one of three forms: plain, with
// Fresnel, or with Fresnel and energy compensation. Sheen is then laid over it. specularWeight
// takes effect only in the compensated form.
template <class T>
[[gnu::always_inline]] inline void evaluateWith(const LambertBasedBrdfModel<T>& model, const EvaluationFlags& flags, T* values,
                  std::uint64_t channelCount, const T* normal, T rotation, const T* diffuse, const T* specular,
                  const T* lobe, const T* fresnel, const T* light, const T* view, T specularWeight,
                  const T* sheenColor, const T* sheenParams) {
    // Directions below the surface are clamped to a cosine of 0, which removes the diffuse term;
    // the specular lobe is still evaluated and receives the clamped cosine.
    const T cosLight = std::max(dot3(normal, light), T(0));
    const T cosView = std::max(dot3(normal, view), T(0));
    const T d = cosLight * invPiOf<T>();
    const T s = model.evaluateNormalizedSpecularLobe(normal, rotation, lobe, light, view, cosLight);

    if (!flags.fresnel) {
        for (std::uint64_t k = 0; k < channelCount; ++k) {
            values[k] = d * diffuse[k];
            values[k] += s * specular[k];
        }
    } else {
        T h[3];
        halfVector(light, view, h);
        const T cosHalf = std::max(dot3(view, h), T(0));
        const bool colored = flags.colored;
        // Up to the inline capacity this costs no heap allocation, which matters because it
        // happens for each direction pair.
        ChannelBuffer<T, LambertBasedBrdfModel<T>::inlineChannelCapacity> fresnelBuffer(channelCount);
        T* F = fresnelBuffer.data();
        detail::applyFresnelToColor(model, true, colored, F, channelCount, cosHalf, specular, fresnel);
        if (!flags.energy) {
            for (std::uint64_t k = 0; k < channelCount; ++k) {
                values[k] = d * diffuse[k];
                values[k] += s * F[k];
            }
        } else {
            // e scales the diffuse part, whereas M below is added as a separate term.
            const T e = detail::evaluateEnergyCompensationForColor(model, colored, cosLight, cosView, specular,
                                                                   channelCount, lobe, fresnel);
            ChannelBuffer<T, LambertBasedBrdfModel<T>::inlineChannelCapacity> compensationBuffer(channelCount);
            T* M = compensationBuffer.data();
            // Without coloured Fresnel one result serves all channels, so the model is called
            // once.
            if (!colored) {
                const T m = model.evaluateEnergyCompensationWithFresnel(cosLight, cosView, lobe, fresnel, specularWeight);
                for (std::uint64_t k = 0; k < channelCount; ++k) M[k] = m;
            } else {
                for (std::uint64_t k = 0; k < channelCount; ++k) {
                    // Coloured Fresnel needs a call per channel with its own base value:
                    // fresnel[0] = 0.04 and specular[k] = 0.5 pass 0.02. The pointer refers to
                    // this single value, so the model must not read beyond index 0 in this case.
                    const T f0k = fresnel[0] * specular[k];
                    M[k] = model.evaluateEnergyCompensationWithFresnel(cosLight, cosView, lobe, &f0k, specularWeight);
                }
            }
            // Blends between an untouched diffuse term and the compensated one: e = 0.8 with a
            // weight of 0.5 gives 0.4 + 0.5 = 0.9, and a weight of 0 gives 1.
            const T diffuseFactor = e * specularWeight + (T(1) - specularWeight);
            for (std::uint64_t k = 0; k < channelCount; ++k) {
                values[k] = diffuseFactor * d * diffuse[k];
                values[k] += s * specularWeight * F[k];
                // Not multiplied by specularWeight here, because the weight was already passed to
                // the call that produced M.
                values[k] += M[k];
            }
        }
    }

    if (flags.sheen && sheenColor && sheenParams) {
        T a = T(0);
        const T L = model.evaluateSheenLobe(&a, normal, light, view, cosLight, sheenParams);
        // The albedo written by evaluateSheenLobe determines how far the base layer is scaled, so
        // the lobe has to be evaluated first.
        const T g = model.getSheenAlbedoScaling(sheenColor, channelCount, a);
        for (std::uint64_t k = 0; k < channelCount; ++k) {
            // Scaling comes before adding, so the sheen itself is not attenuated: g = 0.9, a value
            // of 0.2, L = 0.1 and a sheen colour of 0.5 give 0.18 + 0.05 = 0.23.
            values[k] = g * values[k];
            values[k] += L * sheenColor[k];
        }
    }
}

}  // namespace

template <class T>
LambertBasedBrdfModel<T>::~LambertBasedBrdfModel() = default;

template <class T>
ov::SmartEnum<EBrdfModelVariantBase> LambertBasedBrdfModel<T>::getModelVariant() const {
    return {};
}

template <class T>
T LambertBasedBrdfModel<T>::evaluateNormalizedSpecularLobe(const T* normal, T rotation, const T* lobe,
                                                           const T* light, const T* view, T cosLight) const {
    return evaluateSpecularLobe(normal, rotation, lobe, light, view, cosLight) * getSpecularNormalization(lobe);
}

// With a factor of 1 here and an added term of 0 in the Fresnel variant below, the compensated
// branch of the evaluator reduces to weighted diffuse plus specular.
template <class T>
T LambertBasedBrdfModel<T>::evaluateEnergyCompensation(T, T, const T*, const T*) const {
    return T(1);
}

template <class T>
T LambertBasedBrdfModel<T>::evaluateEnergyCompensationWithFresnel(T, T, const T*, const T*, T) const {
    return T(0);
}

template <class T>
T LambertBasedBrdfModel<T>::evaluateFresnel(T, T specularValue, const T*) const {
    return specularValue;
}

template <class T>
T LambertBasedBrdfModel<T>::evaluateSheenLobe(T* sheenAlbedo, const T*, const T*, const T*, T, const T*) const {
    // The albedo pointer may be null. Otherwise it is set to 0 so that the caller does not read a
    // stale value.
    if (sheenAlbedo) *sheenAlbedo = T(0);
    return T(0);
}

template <class T>
T LambertBasedBrdfModel<T>::getSheenAlbedoScaling(const T*, std::uint64_t, T) const {
    return T(1);
}

// Evaluates count direction pairs against one set of material parameters and one normal. Each
// result is a single channel, so only the first diffuse and specular value is used, with full
// specular weight and no sheen.
template <class T>
void LambertBasedBrdfModel<T>::evaluateBatch(const T* normal, T rotation, const T* diffuse, const T* specular,
                                             const T* lobe, const T* fresnel, const T* lights, const T* views,
                                             T* values, std::uint64_t count) const {
    const EvaluationFlags flags = queryFlags(*this, false);
    // Directions are packed as xyz triples; pair 2 starts at index 6 of both arrays.
    for (std::uint64_t i = 0; i < count; ++i)
        evaluateWith(*this, flags, values + i, 1, normal, rotation, diffuse, specular, lobe, fresnel, lights + 3 * i,
                     views + 3 * i, T(1), static_cast<const T*>(nullptr), static_cast<const T*>(nullptr));
}

template <class T>
T LambertBasedBrdfModel<T>::evaluateGeometryTerm(T, const T*, const T*, const T*, const T*) const {
    return T(1);
}

template <class T>
T LambertBasedBrdfModel<T>::evaluateGrazingFactor(T, const T*, const T*) const {
    return T(0);
}

template <class T>
T LambertBasedBrdfModel<T>::getLobeWidth(T* lobe) const {
    // The cast selects the const overload. Without it the call would resolve to this method again
    // and never end.
    return getLobeWidth(static_cast<const T*>(lobe));
}

template <class T>
std::pair<T, T> LambertBasedBrdfModel<T>::getLobeWidths(const T* lobe) const {
    // One width serves both axes, which fits an isotropic lobe; a model with two differing widths
    // has to supply its own pair.
    const T w = getLobeWidth(lobe);
    return {w, w};
}

template <class T>
T LambertBasedBrdfModel<T>::getLobeWidthScaled(const T* lobe) const {
    // The factor is 1/sqrt(2), so a width of 0.5 yields about 0.354. The double version also uses
    // the float-rounded constant.
    return getLobeWidth(lobe) * T(0.70710678f);
}

template <class T>
int LambertBasedBrdfModel<T>::getNumParameters(axf::AxFTextureType type) const {
    // The four multi-valued kinds come first, in this order.
    if (type == axf::SpecularLobes) return getNumSpecularLobeParameters();
    if (type == axf::SpecularGaussianLobes) return getNumGaussianLobeParameters();
    if (type == axf::Fresnel) return getNumFresnelParameters();
    if (type == axf::SheenLobes) return getNumSheenLobeParameters();
    // The kinds tested above have a count that depends on the model; for the others the texture
    // type alone decides.
    return axf::getTextureTypeChannelCount(type);
}

template <class T>
int LambertBasedBrdfModel<T>::getNumGaussianLobeParameters() const {
    return 0;
}

template <class T>
int LambertBasedBrdfModel<T>::getNumLobes() const {
    return 1;
}

template <class T>
int LambertBasedBrdfModel<T>::getNumFresnelParameters() const {
    return 0;
}

template <class T>
int LambertBasedBrdfModel<T>::getNumSheenLobeParameters() const {
    return 0;
}

template <class T>
bool LambertBasedBrdfModel<T>::isEnergyPreserving() const {
    return false;
}

template <class T>
bool LambertBasedBrdfModel<T>::isAnisotropic() const {
    return false;
}

template <class T>
bool LambertBasedBrdfModel<T>::hasFresnel() const {
    return false;
}

template <class T>
bool LambertBasedBrdfModel<T>::hasSheenLobe() const {
    return false;
}

template <class T>
bool LambertBasedBrdfModel<T>::hasColoredFresnel() const {
    return false;
}

// A model without a Fresnel factor counts as normalised.
template <class T>
bool LambertBasedBrdfModel<T>::hasNormalizedFresnel() const {
    return true;
}

// Leaves the buffer untouched, so a caller must not expect initial values from a model that has no
// Fresnel parameters.
template <class T>
void LambertBasedBrdfModel<T>::getInitialFresnel(T*, int) const {}

template <class T>
void LambertBasedBrdfModel<T>::setInitialUserFresnel(T) {}

template <class T>
void LambertBasedBrdfModel<T>::setFresnelUpperBound(T) {}

// Infinity is returned only for a model that reports a Fresnel factor which is not normalised and
// does not supply its own normalisation.
template <class T>
T LambertBasedBrdfModel<T>::getFresnelNormalization(T) const {
    if (!hasFresnel() || hasNormalizedFresnel()) return T(1);
    return std::numeric_limits<T>::infinity();
}

// Spreads one value derived from the gloss over all lobe parameters, so a lobe with two widths
// starts out with both equal.
template <class T>
void LambertBasedBrdfModel<T>::initSpecularLobeParameters(T* lobe, T gloss, T) const {
    const T v = lobeParameterFromGloss(gloss, 0);
    const int n = getNumSpecularLobeParameters();
    for (int i = 0; i < n; ++i) lobe[i] = v;
}

template <class T>
T* LambertBasedBrdfModel<T>::getSheenLobeParameters(T* params) const {
    return params;
}

template <class T>
const T* LambertBasedBrdfModel<T>::getSheenLobeParameters(const T* params) const {
    return params;
}

// Both sheen limits return -1, in line with hasSheenLobe() being false by default.
template <class T>
T LambertBasedBrdfModel<T>::getMinSheenRoughness() const {
    return T(-1);
}

template <class T>
T LambertBasedBrdfModel<T>::getMaxSheenRoughness() const {
    return T(-1);
}

template <class T>
void LambertBasedBrdfModel<T>::initSheenLobeParameters(T*, T) const {
    missing("initSheenLobeParameters");
}

template <class T>
void LambertBasedBrdfModel<T>::initSheenLobeParameters(T*) const {
    missing("initSheenLobeParameters");
}

// Copies the values unchanged, lobe parameters first and Fresnel parameters directly after them.
// With two lobe values and one Fresnel value, the latter lands at index 2, even when lobe is null
// and the first two slots stay untouched.
template <class T>
void LambertBasedBrdfModel<T>::prepareSpecularParametersForBoundedOptimization(const T* lobe, const T* fresnel,
                                                                               T* optimizerValues, int) const {
    const int n = getNumSpecularLobeParameters();
    if (lobe) std::copy(lobe, lobe + n, optimizerValues);
    if (fresnel && hasFresnel()) {
        const int m = getNumFresnelParameters();
        if (m > 0) std::copy(fresnel, fresnel + m, optimizerValues + n);
    }
}

// Unlike the preparing step, the way back has no default, so a model used in bounded optimisation
// must provide it.
template <class T>
void LambertBasedBrdfModel<T>::restoreSpecularParametersFromBoundedOptimization(const T*, T*, int) const {
    missing("restoreSpecularParametersFromBoundedOptimization");
}

template <class T>
T LambertBasedBrdfModel<T>::prepareFresnelParametersForBoundedOptimization(const T*, T*) const {
    return T(0);
}

template <class T>
void LambertBasedBrdfModel<T>::restoreFresnelParametersFromBoundedOptimization(const T*, T*) const {}

template <class T>
void LambertBasedBrdfModel<T>::prepareSheenLobeParametersForBoundedOptimization(const T*, T*) const {
    missing("prepareSheenLobeParametersForBoundedOptimization");
}

template <class T>
void LambertBasedBrdfModel<T>::restoreSheenLobeParametersFromBoundedOptimization(const T*, T*) const {
    missing("restoreSheenLobeParametersFromBoundedOptimization");
}

// The regularisation weights default to a factor of 1 and the bound violation costs to 0, so a
// model without bounds adds no penalty.
template <class T>
T LambertBasedBrdfModel<T>::getSheenRegularizationWeight(T, const T*) const {
    return T(1);
}

template <class T>
T LambertBasedBrdfModel<T>::getSheenBoundViolationCost(const T*, const T*) const {
    return T(0);
}

template <class T>
void LambertBasedBrdfModel<T>::canonicalizeAnisotropy(T*, T*) const {}

template <class T>
T LambertBasedBrdfModel<T>::getSpecularRegularizationWeight(T, const T*, const T*, int) const {
    return T(1);
}

template <class T>
T LambertBasedBrdfModel<T>::getSpecularBoundViolationCost(const T*, int, const T*) const {
    return T(0);
}

template <class T>
T LambertBasedBrdfModel<T>::getFresnelBoundViolationCost(const T*) const {
    return T(0);
}

template <class T>
int LambertBasedBrdfModel<T>::getGeometryCacheSize() const {
    return static_cast<int>(sizeof(GeometryRecord<T>));
}

// The record needs getGeometryCacheSize() bytes but no particular alignment, because it is
// assembled locally and then copied as bytes.
template <class T>
void LambertBasedBrdfModel<T>::precomputeGeometry(const T* normal, T rotation, T weight, const T* light,
                                                  const T* view, void* record) const {
    GeometryRecord<T> g;
    std::copy(normal, normal + 3, g.normal);
    std::copy(view, view + 3, g.view);
    std::copy(light, light + 3, g.light);
    g.weight = weight;
    g.rotation = rotation;
    std::memcpy(record, &g, sizeof g);
}

template <class T>
void LambertBasedBrdfModel<T>::evaluateFromGeometryCache(T* value, const T* diffuse, const T* specular,
                                                         const T* lobe, const T* fresnel,
                                                         const void* record) const {
    const GeometryRecord<T> g = readGeometry<T>(record);
    T v;
    // Runs the normal evaluator for one channel with full specular weight and without sheen; the
    // stored sample weight is applied to the finished result.
    evaluateBrdf(&v, 1, g.normal, g.rotation, diffuse, specular, lobe, fresnel, g.light, g.view, T(1), nullptr,
                 nullptr);
    *value = g.weight * v;
}

template <class T>
int LambertBasedBrdfModel<T>::getTermsCacheSize() const {
    return static_cast<int>(sizeof(LambertTermsRecord<T>));
}

// Stores what does not depend on material parameters, so that computeBrdfTermsFromCache has only
// the specular lobe left to evaluate. The record must hold getTermsCacheSize() bytes, which is
// more than the geometry alone needs.
template <class T>
void LambertBasedBrdfModel<T>::precomputeTerms(const T* normal, T rotation, T weight, const T* light,
                                               const T* view, void* record) const {
    precomputeGeometry(normal, rotation, weight, light, view, record);
    LambertTermsRecord<T> r;
    r.geometry = readGeometry<T>(record);
    r.cosLight = std::max(dot3(normal, light), T(0));
    // The sample weight is already included here, so it must not be applied to this term again
    // when the cache is read.
    r.diffuseTerm = r.cosLight * invPiOf<T>() * weight;
    r.fresnelTerm = T(0);
    if (hasFresnel()) {
        T h[3];
        halfVector(light, view, h);
        const T c = std::max(dot3(h, view), T(0));
        // Computes the Schlick factor (1 - c)^5 with three multiplications: c = 0.5 gives 0.25,
        // then 0.0625 * 0.5 = 0.03125. It carries no sample weight.
        const T x = T(1) - c;
        const T x2 = x * x;
        r.fresnelTerm = x2 * x2 * x;
    }
    std::memcpy(record, &r, sizeof r);
}

template <class T>
void LambertBasedBrdfModel<T>::computeBrdfTermsFromCache(T* terms, const T* lobe, const void* record) const {
    LambertTermsRecord<T> r;
    std::memcpy(&r, record, sizeof r);
    const GeometryRecord<T>& g = r.geometry;
    terms[0] = r.diffuseTerm;
    // The lobe changes with its parameters and cannot be stored, so it is evaluated from the
    // cached geometry and weighted here.
    terms[1] = evaluateNormalizedSpecularLobe(g.normal, g.rotation, lobe, g.light, g.view, r.cosLight) * g.weight;
    terms[2] = r.fresnelTerm;
}

template <class T>
bool LambertBasedBrdfModel<T>::canConvertParameterImage(int direction, axf::AxFTextureType type,
                                                        const ov::Image<T>*) const {
    // Only direction 1 is offered, and only for anisotropic models; the image argument plays no
    // part in the answer.
    return direction == 1 && (type == axf::SpecularLobes || type == axf::AnisoRotation) && isAnisotropic();
}

// Turns lobe widths into mean and signed anisotropy, or a rotation angle into a cosine and sine
// pair. The target always gets two channels. A null source is allowed and yields a constant image;
// unsupported requests and mismatched sizes return false before the target is changed.
template <class T>
bool LambertBasedBrdfModel<T>::convertParameterImage(int direction, axf::AxFTextureType type,
                                                     ov::Image<T>* target, std::uint64_t width,
                                                     std::uint64_t height, std::uint64_t depth,
                                                     const ov::Image<T>* source, const ov::Image<T>*) const {
    if (direction != 1 || !isAnisotropic() || !target) return false;
    const ov::ImageDimensions dims(width, height, depth, 2);
    const std::uint64_t texels = width * height * depth;
    if (type == axf::SpecularLobes) {
        if (source && !(source->getDimensions() == dims)) return false;
        target->resize(dims);
        // Without a source both widths are 0.5, which comes out as a mean of 0.5 and an anisotropy
        // of 0.
        const T fallback = T(0.5);
        const T* in = source ? source->data() : nullptr;
        T* out = target->data();
        for (std::uint64_t i = 0; i < texels; ++i) {
            const T a0 = in ? in[2 * i] : fallback;
            const T a1 = in ? in[2 * i + 1] : fallback;
            // The geometric mean of the two widths; the clamp keeps a negative product from
            // producing NaN.
            const T s = std::sqrt(std::max(a0 * a1, T(0)));
            T anisotropy = T(1);
            // Widths 0.2 and 0.8 give s = 0.4 and 1 - 0.2 / 0.4 = 0.5. If s is practically 0 the
            // division is skipped and the value stays 1, the limit reached as the smaller width
            // goes to 0. The outer clamp absorbs rounding when the widths are equal.
            if (s > std::numeric_limits<T>::min()) anisotropy = std::max(T(1) - std::min(a0, a1) / s, T(0));
            out[2 * i] = s;
            // The sign records which width is larger: 0.2 and 0.8 store 0.5, swapped they store
            // -0.5.
            out[2 * i + 1] = a1 >= a0 ? anisotropy : -anisotropy;
        }
        return true;
    }
    if (type == axf::AnisoRotation) {
        // The angle source has one channel, although the target has two.
        if (source && !(source->getDimensions() == ov::ImageDimensions(width, height, depth, 1))) return false;
        target->resize(dims);
        const T* in = source ? source->data() : nullptr;
        T* out = target->data();
        for (std::uint64_t i = 0; i < texels; ++i) {
            const T t = in ? in[i] : T(0);
            // Doubling the angle makes t and t + pi store the same pair, as both describe the same
            // axis. An angle of pi/2 gives about (-1, 0); a null source gives (1, 0).
            out[2 * i] = std::cos(T(2) * t);
            out[2 * i + 1] = std::sin(T(2) * t);
        }
        return true;
    }
    return false;
}

// Sheen is considered only if both the colour and the parameters are given; passing one of them
// alone has the same effect as passing none.
template <class T>
void LambertBasedBrdfModel<T>::evaluateBrdf(T* values, std::uint64_t channelCount, const T* normal, T rotation,
                                            const T* diffuse, const T* specular, const T* lobe, const T* fresnel,
                                            const T* light, const T* view, T specularWeight, const T* sheenColor,
                                            const T* sheenParams) const {
    evaluateWith(*this, queryFlags(*this, sheenColor && sheenParams), values, channelCount, normal, rotation,
                 diffuse, specular, lobe, fresnel, light, view, specularWeight, sheenColor, sheenParams);
}

// The member definitions are in this source file, so these two lines provide them for other
// translation units. A further scalar type would need its own line.
template class LambertBasedBrdfModel<float>;
template class LambertBasedBrdfModel<double>;

}  // namespace KORVELT::brdf
