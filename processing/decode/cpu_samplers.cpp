// The Ward and GGX texel samplers.
#include "processing/decode/cpu_samplers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "axf/nodes/ggx_sampler_node.h"
#include "axf/nodes/node_classes.h"
#include "libs/base/uostringstream.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/decode/decoder_base.h"
#include "processing/decode/svbrdf_cpu.h"
#include "processing/utils/logging.h"
#include "processing/utils/tangent_frame.h"
#include "processing/utils/texture.h"

namespace axf::decoding::v1_9::detail {
SamplerInterface::~SamplerInterface() = default;
}

namespace KORVELT::decode {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPiSampler = 6.28318530717959f;

float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void normalizeUnlessZero(float* v) { utils::detail::normalizeUnlessZero(v); }

float frac(float x) { return x - std::floor(x); }

// A direction in the frame (t, b, n) of a texel.
struct Frame {
    // The three axes must be orthonormal, because toWorld uses the transpose of toLocal as its
    // inverse. The normal is copied in first, and t and b are then built around it and turned by
    // the texel's rotation angle.
    float t[3], b[3], n[3];
    Frame(const float* normal, float angle) {
        std::copy_n(normal, 3, n);
        utils::buildTangentFrame(n, angle, t, b);
    }
    void toLocal(const float* d, float* out) const {
        out[0] = dot(d, t);
        out[1] = dot(d, b);
        out[2] = dot(d, n);
    }
    void toWorld(const float* d, float* out) const {
        for (int i = 0; i < 3; ++i) out[i] = d[0] * t[i] + d[1] * b[i] + d[2] * n[i];
    }
};

// The common failure result: a direction pointing straight down together with density 0, so a
// caller that looks at either one can tell that no sample was drawn.
float fail(float wi[3]) {
    wi[0] = 0.0f;
    wi[1] = 0.0f;
    wi[2] = -1.0f;
    return 0.0f;
}

// The normalised half vector and its clamped cosine.
void halfVector(const float* wo, const float* wi, float* h, float& cosH) {
    for (int i = 0; i < 3; ++i) h[i] = wo[i] + wi[i];
    normalizeUnlessZero(h);
    // Rounding can leave the z of a unit vector slightly above 1; the clamp keeps later terms such
    // as 1 - cosH * cosH from going negative.
    cosH = std::clamp(h[2], -1.0f, 1.0f);
}

// Bounding the exponent to [-30, 30] keeps the result above zero (about 9e-14 at the low end) and
// finite, even when tan2 / alpha² is huge for a narrow lobe.
float clampedExp(float x) { return std::exp(std::clamp(x, -30.0f, 30.0f)); }

// Ward density over wi: the half vector's density exp(-tan²/alpha²) / (pi alpha² cos³) divided by
// 4 (wo . h), the change of variable from h to wi. It divides by cosH and woh, so callers pass
// half vectors above the surface.
float wardIsotropic(float cosH, float woh, float alpha) {
    const float tan2 = std::max(0.0f, 1.0f - cosH * cosH) / (cosH * cosH);
    return clampedExp(-tan2 / (alpha * alpha)) * 0.25f / (alpha * alpha * kPi * woh * cosH * cosH * cosH);
}

float wardAnisotropic(const float* h, float cosH, float woh, float ax, float ay) {
    const float tan2 = std::max(0.0f, 1.0f - cosH * cosH) / (cosH * cosH);
    const float phi = std::atan2(h[1], h[0]);
    // Each axis is scaled by its own alpha. With ax == ay the sum c² + s² becomes 1 / ax², and the
    // result equals the isotropic form.
    const float c = std::cos(phi) / ax, s = std::sin(phi) / ay;
    return clampedExp(-tan2 * (c * c + s * s)) * 0.25f / (kPi * ax * ay * woh * cosH * cosH * cosH);
}

float wardDensity(const float* wo, const float* wi, float ax, float ay, bool anisotropic) {
    float h[3], cosH;
    halfVector(wo, wi, h, cosH);
    const float woh = dot(wo, h);
    return anisotropic ? wardAnisotropic(h, cosH, woh, ax, ay) : wardIsotropic(cosH, woh, ax);
}

float ggxIsotropic(float cosH, float woh, float alpha) {
    if (std::fabs(woh) < 1e-8f) return 0.0f;
    // q equals sin² + alpha² cos². For a narrow lobe seen head-on it shrinks towards alpha², so
    // its square is floored before the division.
    const float a2 = alpha * alpha;
    const float q = cosH * cosH * (a2 - 1.0f) + 1.0f;
    const float D = a2 / std::max(kPi * q * q, 1e-10f);
    const float p = D / (4.0f * woh);
    // Densities below 1e-8 are reported as exactly zero, in the anisotropic form as well.
    return p < 1e-8f ? 0.0f : p;
}

float ggxAnisotropic(const float* h, float cosH, float woh, float ax, float ay) {
    const float sin2 = std::max(0.0f, 1.0f - cosH * cosH);
    const float phi = std::atan2(h[1], h[0]);
    const float s = std::sin(phi) / ay, c = std::cos(phi) / ax;
    // With ax == ay == alpha this q is the isotropic one divided by alpha², and the two functions
    // then give the same density.
    const float q = sin2 * (s * s + c * c) + cosH * cosH;
    const float p = 1.0f / (4.0f * woh) / std::max(kPi * ax * ay * q * q, 1e-10f);
    return p < 1e-8f ? 0.0f : p;
}

float ggxDensity(const float* wo, const float* wi, float ax, float ay, bool anisotropic) {
    float h[3], cosH;
    halfVector(wo, wi, h, cosH);
    const float woh = dot(wo, h);
    return anisotropic ? ggxAnisotropic(h, cosH, woh, ax, ay) : ggxIsotropic(cosH, woh, ax);
}

// The cosine-weighted direction of the diffuse branch.
void cosineDirection(float xi1, float xi2, float* wi) {
    // The square root spreads points evenly over the unit disc; lifting them onto the hemisphere
    // gives the density cos / pi that the samplers use for the diffuse part. The max guards the
    // root when rounding pushes the radius past 1.
    const float r = std::sqrt(xi1), phi = kTwoPiSampler * xi2;
    wi[0] = r * std::cos(phi);
    wi[1] = r * std::sin(phi);
    wi[2] = std::sqrt(std::max(0.0f, 1.0f - wi[0] * wi[0] - wi[1] * wi[1]));
}

// The anisotropic azimuth of the half vector from xi and the ratio alpha_y / alpha_x.
float anisotropicAzimuth(float xi, float ax, float ay) {
    float phi = std::atan(std::tan(kTwoPiSampler * xi) * ay / ax);
    // atan returns angles in (-pi/2, pi/2) only, so the quadrant lost by the tangent is restored
    // from xi. For example xi = 0.5 with equal alphas gives atan(0) = 0, and adding pi yields pi,
    // the same angle as 2 pi xi.
    if (xi > 0.25f && xi < 0.75f)
        phi += kPi;
    else if (xi >= 0.75f)
        phi += kTwoPiSampler;
    return phi;
}

// The cosine and sine of the polar angle whose tangent squared is tan2 (infinite: pi / 2).
void polarOfTan2(float tan2, float& cosT, float& sinT) {
    cosT = 1.0f / std::sqrt(1.0f + tan2);
    // For an infinite tan2 the cosine is 0 and the product would be infinity times zero, a NaN, so
    // the sine is set to 1 directly.
    sinT = std::isfinite(tan2) ? std::sqrt(tan2) * cosT : 1.0f;
}

// wo reflected about the half vector of polar cosine and sine (cosT, sinT) and azimuth phiH,
// turned to wo's side; d = h . wo after.
void reflect(const float* wo, float cosT, float sinT, float phiH, float* h, float& d, float* wi) {
    h[0] = sinT * std::cos(phiH);
    h[1] = sinT * std::sin(phiH);
    h[2] = std::max(cosT, 0.0f);
    d = dot(h, wo);
    // Since h starts with z >= 0, flipping it leaves z <= 0. For a wo above the surface, wi then
    // has z = 2 d h[2] - wo[2] < 0, and finish rejects the sample.
    if (d < 0.0f) {
        for (int i = 0; i < 3; ++i) h[i] = -h[i];
        d = -d;
    }
    for (int i = 0; i < 3; ++i) wi[i] = 2.0f * d * h[i] - wo[i];
    normalizeUnlessZero(wi);
}

// World direction and result, shared by both samplers. A direction on or below the texel's
// hemisphere fails like one below the geometric one: pdf gives it no density.
float finish(const Frame& frame, const float* wiLocal, float* wi, float specular, float diffuse, float pd, float ps) {
    frame.toWorld(wiLocal, wi);
    if (wiLocal[2] <= 0.0f || wi[2] <= 0.0f) return fail(wi);
    // The density of the two-branch mixture, whichever branch produced wi: the weights pd and ps
    // multiply both densities, as in pdf.
    return ps * specular + pd * diffuse;
}

// Built once on first use and shared afterwards. Textures are fetched in this origin, and
// setTextureOrigin compares against it to decide on flipping v.
const axf::ImageOrigin& nativeOrigin() {
    static const axf::ImageOrigin origin = [] {
        axf::ImageOrigin o;
        o.assign(axf::EImageOriginBase::TOP_LEFT);
        return o;
    }();
    return origin;
}

std::wstring pixelText(std::uint64_t column, std::uint64_t row, const wchar_t* what) {
    base::UOStringStream text;
    text << L"Pixel " << column << L"," << row << what;
    return text.str();
}

// The textures a texel sampler reads from an SVBRDF decoder, at its size in the native origin.
struct DecoderTextures {
    std::shared_ptr<utils::Texture<float>> normal, diffuse, specular, lobe, rotation;
    bool hasRotation = false;
    std::uint64_t width = 0, height = 0;
    int P = 0;

    // Borrowed from the decoder passed to choose, so this struct must not outlive that decoder.
    // The model is held through a shared pointer instead.
    const SvbrdfCPU* source = nullptr;
    std::shared_ptr<brdf::LambertBasedBrdfModel<float>> model;

    // The SVBRDF decoder behind `decoder` and its model's lobe parameter count; false for a
    // decoder of another kind.
    bool choose(const CPUDecoderInterface& decoder) {
        source = dynamic_cast<const SvbrdfCPU*>(&decoder);
        if (source == nullptr) return false;
        if (source->getModel()) model = source->getModel()->brdfModel;
        P = model ? model->getNumSpecularLobeParameters() : 0;
        return true;
    }

    // Call this after choose, and only with a non-zero P: it dereferences the decoder's model
    // without a check, and P is 0 when there is no model. Both loaders test P first and rely on
    // the short circuit. Every texture must arrive with exactly width * height * channels values,
    // since the loaders index them without further checks.
    bool fetch() {
        const SvbrdfCPU& decoder = *source;
        width = decoder.getWidth();
        height = decoder.getHeight();
        const auto get = [&](std::shared_ptr<utils::Texture<float>>& out, std::int32_t type, std::uint64_t channels) {
            const ov::ImageDimensions size(width, height, 1, channels);
            decoder.getParameterTexture(out, type, nativeOrigin(), &size);
            return out && out->getValueCount() == width * height * channels;
        };
        hasRotation = static_cast<bool>(decoder.getModel()->parameterResources.at(axf::AnisoRotation));
        return get(normal, axf::DiffuseNormal, 3) && get(diffuse, axf::DiffuseColor, 3) &&
               get(specular, axf::SpecularColor, 3) && get(lobe, axf::SpecularLobes, static_cast<std::uint64_t>(P)) &&
               get(rotation, axf::AnisoRotation, 1);
    }

    void normalAt(std::uint64_t k, float* out) const {
        // A material of a single texel has no normal variation to follow, so it gets the
        // straight-up normal whatever the texture holds.
        if (width * height == 1) {
            out[0] = 0.0f, out[1] = 0.0f, out[2] = 1.0f;
            return;
        }
        std::copy_n(normal->data() + 3 * k, 3, out);
    }
    // The plain average of the three colour channels. The loaders need one number per texel to
    // split samples between the diffuse and specular branches.
    static float mean3(const utils::Texture<float>& t, std::uint64_t k) {
        const float* v = t.data() + 3 * k;
        return (v[0] + v[1] + v[2]) / 3.0f;
    }
    float angleAt(std::uint64_t k) const { return hasRotation ? rotation->data()[k] : 0.0f; }
};

}  // namespace

// ---- texel samplers ----

void TexelSamplerCPU::setTextureOrigin(const axf::ImageOrigin& origin) {
    // An origin that is not set counts as the native one, so v is left as it is.
    flip = origin.isSet() && origin != nativeOrigin();
}

// Nearest-texel access with repeat in both directions. The pointer refers into parameters and
// stays valid until the next load replaces them. Null means that nothing is loaded or that uv is
// not finite; the samplers then report density 0.
const float* TexelSamplerCPU::lookup(const float uv[2]) const {
    const std::uint64_t w = parameters.getWidth(), h = parameters.getHeight();
    if (w == 0 || h == 0 || parameters.data() == nullptr) return nullptr;
    // Negating v before frac mirrors it within the tile. With h = 4, v = 0.25 selects row 1, while
    // the flipped value has the fraction 0.75 and selects row 3.
    const float u = uv[0], v = flip ? -uv[1] : uv[1];
    // Converting a NaN or infinite float to an integer is undefined, so such coordinates have to
    // be stopped before the casts.
    if (!std::isfinite(u) || !std::isfinite(v)) return nullptr;
    // frac is below 1, so rounding reaches at most the size, which wraps to 0.
    auto column = static_cast<std::uint64_t>(frac(u) * static_cast<float>(w) + 0.5f);
    auto row = static_cast<std::uint64_t>(frac(v) * static_cast<float>(h) + 0.5f);
    // For example w = 4 and u = 0.9 give 3.6 + 0.5 = 4.1, thus column 4, which becomes column 0.
    if (column >= w) column -= w;
    if (row >= h) row -= h;
    return parameters.data() + (row * w + column) * parameters.getChannels();
}

bool TexelSamplerCPU::readParameters(const axf::AxFBaseNode* sampler, const char* dataset, std::uint64_t recordSize) {
    // The dataset is ordered rows, columns, record, whereas the image takes width first, which is
    // why extent[1] comes before extent[0] below.
    std::uint64_t extent[3] = {0, 0, 0};
    if (sampler == nullptr || !sampler->getDatasetExtent(dataset, 3, extent)) return false;
    // Every record is read up to recordSize: a shorter one would be read past its end.
    if (extent[2] < recordSize) return false;
    ov::Image<float> image(ov::ImageDimensions(extent[1], extent[0], 1, extent[2]));
    if (!sampler->readFloatOrHalf(dataset, image.data(), image.getValueCount())) return false;
    // Replaced only after a complete read, so a failed one leaves the earlier parameters in place.
    parameters = std::move(image);
    return true;
}

// ---- Ward ----

float WardSamplerCPU::pdf(const float wi[3], const float wo[3], const float uv[2], const SamplerCache*) const {
    const float* texel = lookup(uv);
    if (texel == nullptr) return 0.0f;
    // Record layout: normal in 0 to 2, diffuse weight in 3, specular weight in 4, then alpha, or
    // alpha_x, alpha_y and the rotation angle. loadFromCPUDecoder writes the same order, so
    // sample, pdf and the loader must change together.
    const float pd = texel[3], ps = texel[4];
    const float ax = texel[5], ay = anisotropic ? texel[6] : texel[5], angle = anisotropic ? texel[7] : 0.0f;
    const Frame frame(texel, angle);
    float wiL[3], woL[3];
    frame.toLocal(wi, wiL);
    frame.toLocal(wo, woL);
    // Either direction on or below the texel's own hemisphere has no density. The check also keeps
    // the half vector above the surface, which the divisions by cosH need.
    if (wiL[2] <= 0.0f || woL[2] <= 0.0f) return 0.0f;
    return pd * wiL[2] / kPi + ps * wardDensity(woL, wiL, ax, ay, anisotropic);
}

float WardSamplerCPU::sample(float xi0, float xi1, float xi2, const float wo[3], const float uv[2], float wi[3],
                             const SamplerCache*) const {
    const float* texel = lookup(uv);
    if (texel == nullptr) return fail(wi);
    const float pd = texel[3], ps = texel[4];
    const float ax = texel[5], ay = anisotropic ? texel[6] : texel[5], angle = anisotropic ? texel[7] : 0.0f;
    const Frame frame(texel, angle);
    float woL[3], wiL[3];
    frame.toLocal(wo, woL);
    if (woL[2] <= 0.0f) return fail(wi);
    float specular = 0.0f, diffuse = 0.0f;
    // xi0 picks the branch: the diffuse one with probability pd, otherwise the Ward lobe. Both
    // densities are then evaluated for the drawn direction, so the return value matches pdf for
    // the same pair.
    if (pd > xi0) {
        cosineDirection(xi1, xi2, wiL);
        specular = wardDensity(woL, wiL, ax, ay, anisotropic);
        diffuse = std::fabs(wiL[2]) / kPi;
    } else {
        float h[3], d;
        if (!anisotropic) {
            // Inverts the Ward distribution for tan². The floor on xi1 keeps the logarithm finite:
            // at most 18.4 * alpha² comes out. The exponent used for the density below is then
            // simply log(xi1).
            const float tan2 = -std::log(std::max(xi1, 1e-8f)) * ax * ax;
            float cosH, sinH;
            polarOfTan2(tan2, cosH, sinH);
            reflect(woL, cosH, sinH, kTwoPiSampler * xi2, h, d, wiL);
            // The density is skipped for a direction below the surface, where cosH can be 0 and
            // the division would fail.
            specular = wiL[2] > 0.0f ? clampedExp(-tan2 / (ax * ax)) * 0.25f / (ax * ax * kPi * d * cosH * cosH * cosH)
                                     : 0.0f;
        } else {
            // The azimuth is drawn first because the spread of tan² depends on it: s² + c² is the
            // inverse squared width of the lobe in that direction.
            const float phiH = anisotropicAzimuth(xi1, ax, ay);
            const float s = std::sin(phiH) / ay, c = std::cos(phiH) / ax;
            const float tan2 = -std::log(std::max(xi2, 1e-8f)) / (s * s + c * c);
            float cosH, sinH;
            polarOfTan2(tan2, cosH, sinH);
            reflect(woL, cosH, sinH, phiH, h, d, wiL);
            specular = wiL[2] > 0.0f ? wardAnisotropic(h, std::clamp(h[2], -1.0f, 1.0f), d, ax, ay) : 0.0f;
        }
        diffuse = wiL[2] / kPi;
    }
    return finish(frame, wiL, wi, specular, diffuse, pd, ps);
}

bool WardSamplerCPU::loadFromNode(axf::AxFRepresentationNode* node, utils::ProgressListener*) {
    auto* sampler = node != nullptr ? dynamic_cast<axf::AxFWardSamplerNode*>(node->findSamplerNode()) : nullptr;
    // The record size follows the current value of anisotropic, so that flag has to be right
    // before this call; it is not derived from the dataset here.
    return sampler != nullptr && readParameters(sampler, "ndsa", anisotropic ? 8 : 6);
}

bool WardSamplerCPU::loadFromCPUDecoder(axf::AxFRepresentationNode*, const CPUDecoderInterface& decoder,
                                        utils::ProgressListener*) {
    DecoderTextures textures;
    if (!textures.choose(decoder)) return false;
    // The textures are read in the native origin, so the decoder's own origin is passed on here
    // for lookup to apply to uv.
    setTextureOrigin(decoder.getTextureOrigin());
    const auto& model = textures.model;
    const int P = textures.P;
    // One lobe parameter means an isotropic Ward lobe and two mean an anisotropic one; other
    // counts are refused.
    if ((P != 1 && P != 2) || !textures.fetch()) {
        logGlobal(4, L"Creating from CPU decoder failed");
        return false;
    }
    anisotropic = P == 2;
    const std::uint64_t C = anisotropic ? 8 : 6;
    parameters = ov::Image<float>(ov::ImageDimensions(textures.width, textures.height, 1, C));
    for (std::uint64_t row = 0; row < textures.height; ++row) {
        for (std::uint64_t column = 0; column < textures.width; ++column) {
            const std::uint64_t k = row * textures.width + column;
            float* texel = parameters.data() + k * C;
            textures.normalAt(k, texel);
            const float d = DecoderTextures::mean3(*textures.diffuse, k);
            const float s = DecoderTextures::mean3(*textures.specular, k);
            // A black texel would divide zero by zero. It gets all its weight on the diffuse
            // branch.
            if (d + s <= 1e-7f) {
                texel[3] = 1.0f;
                texel[4] = 0.0f;
            } else {
                // Each share is raised to at least 0.1 before normalising, so neither branch
                // starves. With d = 0.02 and s = 0.98 the shares are 0.1 and 0.98, giving pd =
                // 0.093 and ps = 0.907.
                const float pd = std::max(d / (d + s), 0.1f), ps = std::max(s / (d + s), 0.1f);
                texel[3] = pd / (pd + ps);
                texel[4] = ps / (pd + ps);
            }
            const float* lobe = textures.lobe->data() + k * static_cast<std::uint64_t>(P);
            if (anisotropic) {
                texel[5] = lobe[0];
                texel[6] = lobe[1];
                texel[7] = textures.angleAt(k);
            } else {
                texel[5] = model->getLobeWidthScaled(lobe);
                if (!std::isfinite(texel[5])) {
                    logGlobal(3, pixelText(column, row, L" in Ward sampler has !finite alpha"));
                    texel[5] = 0.3f;
                }
            }
        }
    }
    return true;
}

// ---- GGX ----

namespace {

// One texel's lobes unpacked: (alpha_x, alpha_y, weight) each.
struct GGXTexel {
    // Up to eight lobes live inside the object, so the usual sample or pdf call needs no heap
    // allocation.
    static constexpr int kInlineLobes = 8;
    float pd = 0.0f, ps = 0.0f;
    int count = 0;
    std::array<std::array<float, 3>, kInlineLobes> inlineLobes;
    std::vector<std::array<float, 3>> heapLobes;
    std::array<float, 3>* lobes = inlineLobes.data();

    // The lobes' alphas times the widening; the weights as stored (1 for a single lobe).
    GGXTexel(const float* texel, int lobeCount, bool anisotropic, float widening) {
        count = std::max(lobeCount, 1);
        if (count > kInlineLobes) {
            heapLobes.resize(static_cast<std::size_t>(count));
            lobes = heapLobes.data();
        }
        pd = texel[3];
        ps = texel[4];
        // Lobes are packed one after another from index 5: alpha_x, then alpha_y if anisotropic,
        // then a weight if there is more than one lobe. ggxRecordSize counts the same fields and
        // must stay in step.
        const float* p = texel + 5;
        for (int l = 0; l < count; ++l) {
            const float ax = *p++;
            const float ay = anisotropic ? *p++ : ax;
            const float weight = count > 1 ? *p++ : 1.0f;
            lobes[l] = {ax * widening, ay * widening, weight};
        }
    }
    // Copying is disabled because lobes may point into this object's own inline array; a
    // member-wise copy would keep pointing at the source.
    GGXTexel(const GGXTexel&) = delete;
    GGXTexel& operator=(const GGXTexel&) = delete;
};

// Widens the lobes towards grazing view: factor 1 for wo along the normal, 1.1 at a cosine of
// 0.25, and 1.2 at the horizon. pdf and sample both derive it from the local wo, so they work with
// the same alphas.
float widening(const float* woL) { return 1.2f - 0.2f * std::sqrt(std::max(woL[2], 0.0f)); }

std::uint64_t ggxRecordSize(int lobeCount, bool anisotropic) {
    const std::uint64_t n = static_cast<std::uint64_t>(std::max(lobeCount, 1));
    // Two anisotropic lobes take 5 + 2 * 3 + 1 = 12 floats; a single isotropic lobe takes 6.
    return 5 + n * ((anisotropic ? 2 : 1) + (n > 1 ? 1 : 0)) + (anisotropic ? 1 : 0);
}

}  // namespace

float GGXSamplerCPU::angleOf(const float* texel) const {
    // The angle is the last float of the computed record, not of the stored one, so datasets with
    // longer records still work.
    return anisotropic ? texel[ggxRecordSize(lobeCount, true) - 1] : 0.0f;
}

float GGXSamplerCPU::pdf(const float wi[3], const float wo[3], const float uv[2], const SamplerCache*) const {
    const float* texel = lookup(uv);
    if (texel == nullptr) return 0.0f;
    const Frame frame(texel, angleOf(texel));
    float wiL[3], woL[3];
    frame.toLocal(wi, wiL);
    frame.toLocal(wo, woL);
    if (wiL[2] <= 0.0f || woL[2] <= 0.0f) return 0.0f;
    const GGXTexel t(texel, lobeCount, anisotropic, widening(woL));
    float specular = 0.0f;
    for (int l = 0; l < t.count; ++l)
        specular += t.lobes[l][2] * ggxDensity(woL, wiL, t.lobes[l][0], t.lobes[l][1], anisotropic);
    return t.pd * wiL[2] / kPi + t.ps * specular;
}

float GGXSamplerCPU::sample(float xi0, float xi1, float xi2, const float wo[3], const float uv[2], float wi[3],
                            const SamplerCache*) const {
    const float* texel = lookup(uv);
    if (texel == nullptr) return fail(wi);
    const Frame frame(texel, angleOf(texel));
    float woL[3], wiL[3];
    frame.toLocal(wo, woL);
    if (woL[2] <= 0.0f) return fail(wi);
    const GGXTexel t(texel, lobeCount, anisotropic, widening(woL));
    float specular = 0.0f, diffuse = 0.0f;
    if (xi0 < t.pd) {
        cosineDirection(xi1, xi2, wiL);
        for (int l = 0; l < t.count; ++l)
            specular += t.lobes[l][2] * ggxDensity(woL, wiL, t.lobes[l][0], t.lobes[l][1], anisotropic);
        diffuse = std::fabs(wiL[2]) / kPi;
    } else {
        // Reuses the part of xi0 above pd to choose a lobe, stretched to [0, count) and compared
        // with the running sum of weights. With pd = 0.4, two lobes of weight 1 and xi0 = 0.7, x
        // is 1, so the second lobe is taken. The last lobe catches whatever remains.
        const float x = (xi0 - t.pd) / (1.0f - t.pd) * static_cast<float>(t.count);
        int lobe = 0;
        float s = t.lobes[0][2];
        while (lobe < t.count - 1 && x >= s) s += t.lobes[++lobe][2];
        const float ax = t.lobes[lobe][0], ay = t.lobes[lobe][1];
        float h[3], d;
        if (!anisotropic) {
            // Inverts the GGX distribution for cos². With alpha = 0.5 and xi1 = 0.5 this is 0.5 /
            // 0.625 = 0.8. The clamp keeps both square roots below real when rounding oversteps
            // the range.
            const float cos2 = std::clamp((1.0f - xi1) / ((ax * ax - 1.0f) * xi1 + 1.0f), 0.0f, 1.0f);
            reflect(woL, std::sqrt(cos2), std::sqrt(1.0f - cos2), kTwoPiSampler * xi2, h, d, wiL);
            specular = wiL[2] > 0.0f ? ggxIsotropic(std::clamp(h[2], -1.0f, 1.0f), d, ax) : 0.0f;
        } else {
            const float phiH = anisotropicAzimuth(xi1, ax, ay);
            const float sn = std::sin(phiH) / ay, c = std::cos(phiH) / ax;
            // xi2 = 1 makes tan2 infinite, which polarOfTan2 turns into a horizontal half vector;
            // the reflected direction then lies below the surface and fails.
            const float tan2 = xi2 / ((sn * sn + c * c) * (1.0f - xi2));
            float cosH, sinH;
            polarOfTan2(tan2, cosH, sinH);
            reflect(woL, cosH, sinH, phiH, h, d, wiL);
            specular = wiL[2] > 0.0f ? ggxAnisotropic(h, std::clamp(h[2], -1.0f, 1.0f), d, ax, ay) : 0.0f;
        }
        specular *= t.lobes[lobe][2];
        diffuse = wiL[2] / kPi;
    }
    return finish(frame, wiL, wi, specular, diffuse, t.pd, t.ps);
}

bool GGXSamplerCPU::loadFromNode(axf::AxFRepresentationNode* node, utils::ProgressListener*) {
    auto* sampler = node != nullptr ? dynamic_cast<axf::AxFGGXSamplerNode*>(node->findSamplerNode()) : nullptr;
    return sampler != nullptr && readParameters(sampler, "ndsaf", ggxRecordSize(lobeCount, anisotropic));
}

bool GGXSamplerCPU::loadFromCPUDecoder(axf::AxFRepresentationNode*, const CPUDecoderInterface& decoder,
                                       utils::ProgressListener*) {
    DecoderTextures textures;
    if (!textures.choose(decoder)) return false;
    setTextureOrigin(decoder.getTextureOrigin());
    const auto& model = textures.model;
    const int P = textures.P;
    if (P <= 0 || !textures.fetch()) {
        logGlobal(4, L"Creating from CPU decoder failed");
        return false;
    }
    anisotropic = model->isAnisotropic();
    lobeCount = model->getNumLobes();
    // This has to equal ggxRecordSize(lobeCount, anisotropic), since angleOf finds the angle
    // through that function: P must cover the alphas and, for several lobes, the weights.
    const std::uint64_t C = static_cast<std::uint64_t>(P) + 5 + (anisotropic ? 1 : 0);
    parameters = ov::Image<float>(ov::ImageDimensions(textures.width, textures.height, 1, C));
    for (std::uint64_t row = 0; row < textures.height; ++row) {
        for (std::uint64_t column = 0; column < textures.width; ++column) {
            const std::uint64_t k = row * textures.width + column;
            float* texel = parameters.data() + k * C;
            textures.normalAt(k, texel);
            float d = DecoderTextures::mean3(*textures.diffuse, k);
            float s = DecoderTextures::mean3(*textures.specular, k);
            // For a black texel both values are raised to 0.1, so the branches share the samples
            // evenly, 0.5 each, instead of dividing by zero.
            if (std::fabs(d + s) < 1e-8f) {
                if (!(d > 0.1f)) d = 0.1f;
                if (!(s > 0.1f)) s = 0.1f;
            }
            texel[3] = d / (d + s);
            texel[4] = s / (d + s);
            const float* lobe = textures.lobe->data() + k * static_cast<std::uint64_t>(P);
            // Alphas and weights alike are limited to [0, 1]. The widening is applied later, per
            // lookup, so an effective alpha can reach 1.2.
            for (int p = 0; p < P; ++p) texel[5 + p] = std::clamp(lobe[p], 0.0f, 1.0f);
            if (anisotropic) texel[5 + P] = textures.angleAt(k);
            for (std::uint64_t c = 0; c < C; ++c) {
                if (!std::isfinite(texel[c])) {
                    logGlobal(3, pixelText(column, row, L" in GGX sampler has non-finite parameter"));
                }
            }
        }
    }
    return true;
}

}  // namespace KORVELT::decode
