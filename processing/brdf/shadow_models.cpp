/*
 * Evaluates a light-dependent self-shadowing term for a texel's diffuse reflection on the CPU and
 * lays tabulated shadow values out as a half-float texture. The addShadow methods multiply a
 * shadow value by a factor taken from the diffuse colour and add the product to color, so the
 * caller must have put valid values there first. The table models share one bilinear lookup: it
 * yields four offsets and weights, which the derived classes apply to one value per cell or to one
 * per channel. The models without a table clear the texture image instead.
 */
#include "processing/brdf/shadow_models.h"

#include <algorithm>
#include <cstdint>

#include "libs/image/image.h"

namespace KORVELT::brdf {

namespace {

// Lower bound of the diffuse factor, so that texels without diffuse colour still get a term.
constexpr float kDiffuseClamp = 0.002f;

}  // namespace

void PTMShadowModel::addShadow(float* color, int channels, const float* light, const float* c,
                               const float* texel) const {
    const float x = light[0], y = light[1], z = light[2];
    // The cap at 0 is what keeps the polynomial from brightening: a sum of 0.2 counts as 0, while
    // -0.5 with z 0.8 and diffuse 0.5 adds -0.2.
    const float p = std::min(c[0] * x * x + c[1] * y * y + c[2] * x * y + c[3] * x + c[4] * y + c[5], 0.0f);
    for (int ch = 0; ch < channels; ++ch) color[ch] += std::max(z * texel[3 + ch], kDiffuseClamp) * p;
}

void PTMShadowModel::fillShadowTexture(int, ov::Image<Imath::half>& image, int, int, const float*, int) const {
    image.clear();
}

void CosLobesShadowModel::fillShadowTexture(int, ov::Image<Imath::half>& image, int, int, const float*,
                                            int) const {
    image.clear();
}

void ExplicitShadowModelBase::lookup(const float* light, int* offsets, float* weights) const {
    const float z1 = 1.0f + light[2];
    // For a unit vector with z of 0 or more, x / (1 + z) lies in -1..1, so u and v lie in 0..1.
    // The direction must not have z = -1, which would divide by zero.
    const float u = light[0] / z1 * 0.5f + 0.5f, v = light[1] / z1 * 0.5f + 0.5f;
    const float r = static_cast<float>(resolution);
    // The half-cell shift puts cell centres on whole numbers. With resolution 4, the light (0, 0,
    // 1) gives 0.5 * 4 - 0.5 = 1.5 on both axes, so cells 1 and 2 share it with weights of 0.25.
    const float fu = std::clamp(u * r - 0.5f, 0.0f, maxIndex), fv = std::clamp(v * r - 0.5f, 0.0f, maxIndex);
    const int k = static_cast<int>(fu), j = static_cast<int>(fv);
    const float tu = fu - static_cast<float>(k), tv = fv - static_cast<float>(j);
    // At the last cell the neighbour would lie outside the table. There the fraction is 0, so
    // repeating the cell changes no result.
    const int k1 = std::min(k + 1, resolution - 1), j1 = std::min(j + 1, resolution - 1);
    offsets[0] = (j * resolution + k) * channels;
    offsets[1] = (j * resolution + k1) * channels;
    offsets[2] = (j1 * resolution + k) * channels;
    offsets[3] = (j1 * resolution + k1) * channels;
    weights[0] = (1.0f - tu) * (1.0f - tv);
    weights[1] = tu * (1.0f - tv);
    weights[2] = (1.0f - tu) * tv;
    weights[3] = tu * tv;
}

void ExplicitShadowModelBase::fillShadowTexture(int, ov::Image<Imath::half>& image, int width, int height,
                                                const float* values, int stride) const {
    const auto r = static_cast<std::uint64_t>(resolution), c = static_cast<std::uint64_t>(channels);
    const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
    image.resize(ov::ImageDimensions(w * r, h * r, 1, c));
    Imath::half* pixels = image.data();
    if (!pixels) return;
    const std::uint64_t rowValues = w * r * c;
    for (std::uint64_t row = 0; row < h; ++row)
        for (std::uint64_t col = 0; col < w; ++col) {
            // The stride may exceed the table size, as the shadow values can sit inside a larger
            // parameter block per texel.
            const float* table = values + (row * w + col) * static_cast<std::uint64_t>(stride);
            for (std::uint64_t j = 0; j < r; ++j)
                for (std::uint64_t k = 0; k < r; ++k)
                    for (std::uint64_t ch = 0; ch < c; ++ch)
                        pixels[(row * r + j) * rowValues + (col * r + k) * c + ch] =
                            Imath::half(table[(j * r + k) * c + ch]);
        }
}

void ExplicitShadowModelDiffuse::addShadow(float* color, int channels, const float* light,
                                           const float* shadowValues, const float* texel) const {
    int offsets[4];
    float weights[4];
    lookup(light, offsets, weights);
    float s = 0.0f;
    // One blended value darkens or brightens every channel by the same table entry.
    for (int i = 0; i < 4; ++i) s += weights[i] * shadowValues[offsets[i]];
    const float z = 1.0f - light[2];
    for (int ch = 0; ch < channels; ++ch) color[ch] += std::max(z * texel[3 + ch], kDiffuseClamp) * s;
}

void ExplicitShadowModelColor::addShadow(float* color, int channels, const float* light,
                                         const float* shadowValues, const float* texel) const {
    int offsets[4];
    float weights[4];
    lookup(light, offsets, weights);
    const float z = 1.0f - light[2];
    // The table holds this model's channels per cell; a caller's further channels have no
    // shadow values and stay as they are, rather than reading the next cell's (or past the end).
    const int shadowed = std::min(channels, this->channels);
    for (int ch = 0; ch < shadowed; ++ch) {
        const float factor = std::max(z * texel[3 + ch], kDiffuseClamp);
        for (int i = 0; i < 4; ++i) color[ch] += factor * weights[i] * shadowValues[offsets[i] + ch];
    }
}

}  // namespace KORVELT::brdf
