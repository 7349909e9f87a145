// Colour values of an SVBRDF record at one surface position: the BRDF for a direction pair, the
// diffuse colour seen through the coating and the mirror reflection of a smooth coating.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <stdexcept>

#include "axf/resource/color_spec.h"
#include "processing/brdf/clear_coat_models.h"
#include "processing/brdf/detail/model_helpers.h"
#include "processing/brdf/detail/svbrdf_block_layout.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"

namespace KORVELT::brdf {
namespace {

// A parameter block for one evaluation: inline for every usual model, on the heap only for a
// large one (a Gaussian lobe table from a file can make the block long).
class BlockStorage {
public:
    BlockStorage(const svbrdf& record, const float* given, const double* position, const ImageOrigin& origin,
                 bool interpolate, bool wrap, bool coating) {
        if (given != nullptr) {
            data = given;
            return;
        }
        const std::size_t floats = record.getParameterBlockSize() / sizeof(float);
        float* target = inlineBlock;
        if (floats > kInlineFloats) {
            heap = std::make_unique<float[]>(floats);
            target = heap.get();
        }
        record.evaluateParameters(position, origin, target, interpolate, wrap, coating, false);
        data = target;
    }
    BlockStorage(const BlockStorage&) = delete;
    BlockStorage& operator=(const BlockStorage&) = delete;

    const float* get() const { return data; }

    static std::size_t channels(const svbrdf& record) {
        return record.targetColorSpec ? record.targetColorSpec->getNumChannels() : 0;
    }

private:
    static constexpr std::size_t kInlineFloats = 256;
    float inlineBlock[kInlineFloats];
    std::unique_ptr<float[]> heap;
    const float* data = nullptr;
};

// The parts of a block; the coating parts only with coating. Nothing is written through it.
[[gnu::always_inline]] inline SvbrdfParameterLayout locate(const svbrdf& record, const float* block,
                                                          const SvbrdfLayoutCounts& counts, bool coating) {
    return layoutFromCounts(const_cast<float*>(block), counts,
                            coating && hasCoatingColor(record.coatingTransmission.get()),
                            coating && hasCoatingRoughness(record.coatingReflection.get()));
}

using detail::refuse;

inline void checkOutput(const float* values, std::size_t count, std::size_t channels) {
    if (values == nullptr) refuse("Invalid output argument (null pointer)");
    if (channels != count) refuse("Number of color channels does not match target color spec");
}

float absoluteCosine(const float* a, const float* b) { return std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]); }

// Takes from the diffuse colour the share of the energy the specular lobe reflects.
void conserveDiffuseEnergy(const LambertBasedBrdfModel<float>& model, float* values, std::size_t n,
                           const float* specular, const float* fresnel, const float* normal, const float* direction,
                           float weight) {
    if (!model.hasFresnel()) return;
    const float cosine = absoluteCosine(normal, direction);
    if (model.hasColoredFresnel()) {
        for (std::size_t i = 0; i < n; ++i)
            values[i] *= std::max(0.0f, 1.0f - weight * model.evaluateFresnel(cosine, specular[i], fresnel));
        return;
    }
    float m = 0.0f;
    for (std::size_t i = 0; i < n; ++i) m = std::max(m, values[i]);
    m = std::min(1.0f, m);
    if (!(m > 0x1p-23f)) return;
    const float f = model.evaluateFresnel(cosine, 1.0f, fresnel);
    const float f0 = fresnel[0];
    float s = 0.0f;
    for (std::size_t i = 0; i < n; ++i) s = std::max(s, specular[i]);
    s = std::clamp(s, 0.0f, 1.0f);
    // A normalised Fresnel term scales the specular colour by F/F0, so the diffuse budget is
    // taken in units of F0. A plain Fresnel term multiplies the specular colour as it is: the
    // same common factor with the strength capped by the diffuse budget directly, which keeps
    // the diffuse and specular reflectance at normal incidence within one.
    const float e = model.hasNormalizedFresnel() ? std::min((1.0f - m) / f0, s) : std::min(1.0f - m, s);
    const float factor = (1.0f - e * f) / (1.0f - e * f0);
    for (std::size_t i = 0; i < n; ++i) values[i] *= factor;
}

float mirrorReflectance(float c, float eta) {
    if (c < 0.008f) return 1.0f;
    const float d = 1.0f - (1.0f - c * c) / (eta * eta);
    if (d < 0.0f) return 1.0f;
    const float e = std::sqrt(d);
    const float a = c * eta;
    const float b = e * eta;
    const float f = ((e - a) * (e - a) / ((a + e) * (a + e)) + (c - b) * (c - b) / ((b + c) * (b + c))) / 2.0f;
    return std::clamp(f, 0.0f, 1.0f);
}

// svbrdf::evaluate when the record samples the block itself or a coating takes part; kept out of
// the common path so that it stays small.
[[gnu::noinline]] void evaluateSampledOrCoated(const svbrdf& record, const SvbrdfLayoutCounts& counts, float* values,
                                               std::size_t count, const double position[2],
                                               const ImageOrigin& origin, bool interpolate, bool wrap,
                                               const float* block, float* alpha, const float* light,
                                               const float* view, bool coating) {
    if (alpha != nullptr) *alpha = 1.0f;
    const BlockStorage storage(record, block, position, origin, interpolate, wrap, coating);
    const SvbrdfParameterLayout b = locate(record, storage.get(), counts, coating);
    float reflected = 0.0f;
    float transmitted = 1.0f;
    float lightBelow[3] = {light[0], light[1], light[2]};
    float viewBelow[3] = {view[0], view[1], view[2]};
    if (coating) {
        if (b.coatingRoughness != nullptr && record.coatingReflection)
            reflected = record.coatingReflection->evaluate(b.clearCoatNormal, *b.clearCoatIOR, *b.coatingRoughness,
                                                           light, view);
        // Refracting coats leave the directions inside the coat, where the layer below is seen.
        if (record.coatingTransmission)
            transmitted = record.coatingTransmission->transmittanceTwoWay(b.clearCoatNormal, *b.clearCoatIOR,
                                                                          lightBelow, viewBelow);
    }
    record.brdfModel->evaluateBrdf(values, count, b.normal, *b.anisotropyRotation, b.diffuseColor, b.specularColor,
                                   b.specularLobe, b.fresnel, lightBelow, viewBelow, *b.specularAmount, b.sheenColor,
                                   b.sheenLobe);
    if (b.coatingTransmissionColor != nullptr) {
        const float internal = 1.0f + *b.internalReflectionAmount;
        for (std::size_t i = 0; i < count; ++i)
            values[i] *= b.coatingTransmissionColor[i] * b.coatingTransmissionColor[i] * internal;
    }
    if (coating)
        for (std::size_t i = 0; i < count; ++i) values[i] = values[i] * transmitted + reflected;
    if (alpha != nullptr) *alpha = *b.alpha;
}

}  // namespace

void svbrdf::evaluate(float* values, std::size_t count, const double position[2], const ImageOrigin& origin,
                      bool interpolate, bool wrap, const float* block, float* alpha, const float* light,
                      const float* view, bool coating) const {
    if (!brdfModel) {
        checkOutput(values, count, BlockStorage::channels(*this));
        if (alpha != nullptr) *alpha = 1.0f;
        std::fill_n(values, count, 0.0f);
        return;
    }
    const SvbrdfLayoutCounts counts = getLayoutCounts();
    checkOutput(values, count, counts.channels);
    if (block == nullptr || coating) {
        evaluateSampledOrCoated(*this, counts, values, count, position, origin, interpolate, wrap, block, alpha, light,
                                view, coating);
        return;
    }
    // The usual case, evaluated for many direction pairs per sampled block: the model alone.
    const SvbrdfParameterLayout b = locate(*this, block, counts, false);
    brdfModel->evaluateBrdf(values, count, b.normal, *b.anisotropyRotation, b.diffuseColor, b.specularColor,
                            b.specularLobe, b.fresnel, light, view, *b.specularAmount, b.sheenColor, b.sheenLobe);
    if (alpha != nullptr) *alpha = *b.alpha;
}

void svbrdf::evaluate(float* values, std::size_t count, const double position[2], const ImageOrigin& origin,
                      bool interpolate, bool wrap, const float* block, const float* direction, bool coating) const {
    if (!brdfModel) {
        checkOutput(values, count, BlockStorage::channels(*this));
        std::fill_n(values, count, 0.0f);
        return;
    }
    const SvbrdfLayoutCounts counts = getLayoutCounts();
    checkOutput(values, count, counts.channels);
    const BlockStorage storage(*this, block, position, origin, interpolate, wrap, coating);
    const SvbrdfParameterLayout b = locate(*this, storage.get(), counts, coating);
    std::copy_n(b.diffuseColor, count, values);
    conserveDiffuseEnergy(*brdfModel, values, count, b.specularColor, b.fresnel, b.normal, direction,
                          *b.specularAmount);
    if (b.coatingTransmissionColor != nullptr)
        for (std::size_t i = 0; i < count; ++i) values[i] *= b.coatingTransmissionColor[i];
    if (coating && coatingTransmission) {
        const float t = coatingTransmission->transmittance(b.clearCoatNormal, *b.clearCoatIOR, direction);
        for (std::size_t i = 0; i < count; ++i) values[i] *= t;
    }
}

void svbrdf::evaluateMirrorReflection(float* values, std::size_t count, const double position[2],
                                      const ImageOrigin& origin, bool interpolate, bool wrap, const float* block,
                                      const float* view, float* outDirection) const {
    if (outDirection == nullptr) refuse("Invalid output argument (null pointer)");
    checkOutput(values, count, BlockStorage::channels(*this));
    if (!brdfModel || !hasSmoothCoating()) {
        std::fill_n(values, count, 0.0f);
        std::fill_n(outDirection, 3, 0.0f);
        return;
    }
    const BlockStorage storage(*this, block, position, origin, interpolate, wrap, true);
    const SvbrdfParameterLayout b = locate(*this, storage.get(), getLayoutCounts(), true);
    const float* n = b.clearCoatNormal;
    const float c = view[0] * n[0] + view[1] * n[1] + view[2] * n[2];
    for (int i = 0; i < 3; ++i) outDirection[i] = 2.0f * c * n[i] - view[i];
    std::fill_n(values, count, mirrorReflectance(c, *b.clearCoatIOR));
}

}  // namespace KORVELT::brdf
