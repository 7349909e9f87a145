/*
 * Corrects fitted diffuse, specular and sheen colour maps in place: it splits a uniform Fresnel
 * factor off the specular map, scales colours by measured or separately fitted luminance, and
 * replaces colours that stray from a per-cluster result. Each step checks its converter and maps
 * before it changes a map, then works on the pixels and records its run time in the statistics.
 * Colours pass through FittingSpace for the arithmetic and back before they are stored. That
 * helper holds a scratch buffer, so parallel loops create one per row instead of sharing it.
 */
#include "processing/svbrdffitting/color_adjustment_steps.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/svbrdffitting/color_space_access.h"
#include "processing/svbrdffitting/svbrdf_input_data.h"
#include "processing/utils/cie_lab.h"
#include "processing/utils/guarded_parallel_for.h"
#include "processing/utils/progress.h"
#include "processing/utils/timer.h"

namespace KORVELT::fitting::svbrdffitting {

namespace {

using KORVELT::utils::Texture;
using Vec3 = std::array<float, 3>;

// Turns the optional pointer into a reference, so that the steps fail before touching a map.
const ColorConverter<float>& requireConverter(const boost::shared_ptr<ColorConverter<float>>& converter) {
    if (!converter) throw std::runtime_error("Color converter not set!");
    return *converter;
}

// Pixels are read as three consecutive floats, so fewer channels would read into the next pixel.
// Sheen is not checked here; the steps test its channel count themselves.
void requireTrichromatic(const FittingData& data) {
    if (!data.diffuse || !data.specular || data.diffuse->getChannels() != 3 || data.specular->getChannels() != 3)
        throw std::runtime_error("Fitting step requires trichromatic data!");
}

// A null image counts as a mismatch, which lets callers use this as the presence test too.
bool sameSize(const TexturePtr& image, const Texture<float>& reference) {
    return image && image->getWidth() == reference.getWidth() && image->getHeight() == reference.getHeight();
}

// A stored result read at the colour maps' pixels must cover them.
void requireMatchingResult(const FittingData& result, const Texture<float>& reference, bool withSheen,
                           const char* what) {
    // Diffuse and specular must exist, while a missing sheen map is accepted and left for the
    // caller to handle.
    if (!sameSize(result.diffuse, reference) || !sameSize(result.specular, reference) ||
        (withSheen && result.sheen && !sameSize(result.sheen, reference)))
        throw std::runtime_error(std::string(what) + " does not match the size of the color maps!");
}

// Lets optional single-value maps be read without a branch at the call: the fallback stands in for
// a missing map.
float first(const TexturePtr& image, std::uint64_t x, std::uint64_t y, float otherwise) {
    return image ? image->at(x, y, 0, 0) : otherwise;
}

}  // namespace

// --- colour conversions ---------------------------------------------------------------------

FittingSpace::FittingSpace(const ColorConverter<float>& converter) : converter(&converter) {
    // Fetched once, so that luminance() needs neither the converter nor the scratch buffer.
    const LuminanceWeights w = converter.getLuminanceWeights(3);
    weights = {w(0), w(1), w(2)};
}

// The result is read from scratch after the luminance call, so it relies on computeLuminance
// leaving the converted colour in that vector.
Vec3 FittingSpace::toFitting(const float* pixel, float* luminanceOut) {
    scratch.assign(pixel, pixel + 3);
    const float l = converter->computeLuminance(scratch);
    if (luminanceOut != nullptr) *luminanceOut = l;
    return {scratch[0], scratch[1], scratch[2]};
}

// Writes three values only; further channels of the pixel keep their content.
void FittingSpace::fromFitting(const Vec3& v, float* pixel) {
    scratch.assign(v.begin(), v.end());
    converter->convertInPlace(scratch);
    std::copy_n(scratch.data(), 3, pixel);
}

// Expects a colour that is already in fitting space. For a stored pixel use toFitting, which
// converts and returns the luminance together.
float FittingSpace::luminance(const Vec3& v) const {
    return static_cast<float>(weights[0] * v[0] + weights[1] * v[1] + weights[2] * v[2]);
}

// Scales v, whose brightness is a, to the brightness target. Beyond a factor of 1.5 it fades
// towards grey, fully so from 7.5, because strong brightening would also blow up the colour noise
// of a dark pixel. With v = (0.2, 0.1, 0.05), a = 0.1 and target = 0.45 the factor is 4.5 and the
// grey share 0.5, giving (0.675, 0.45, 0.3375). If a is not positive, v comes back unchanged.
Vec3 rescaleTowards(const Vec3& v, float a, float target) {
    const float s = a > 0.0f ? target / a : 1.0f;
    const float e = s > 1.0f ? std::clamp((s - 1.5f) / 6.0f, 0.0f, 1.0f) : 0.0f;
    Vec3 out;
    for (int k = 0; k < 3; ++k) out[k] = s * v[k] * (1.0f - e) + e * target;
    return out;
}

// --- the energy rule -------------------------------------------------------------------------

bool applyEnergyConservation(Vec3& d, Vec3& s, float fresnel, bool normalizedFresnel, float alpha, bool cap) {
    // Becomes true once the cap alone has altered the specular colour, so that the early return
    // below still reports it.
    bool changed = false;
    // Limits the largest specular channel to 1, or to the Fresnel value in normalized mode. All
    // channels share the factor, which keeps their ratios: (2, 1, 0.5) becomes (1, 0.5, 0.25).
    if (cap) {
        const float t = *std::max_element(s.begin(), s.end());
        const float c = normalizedFresnel ? fresnel : 1.0f;
        if (t > c) {
            for (float& v : s) v *= c / t;
            changed = true;
        }
    }
    // In normalized mode the specular colour already contains the Fresnel factor and must not be
    // multiplied by it again.
    const float f = normalizedFresnel ? 1.0f : fresnel;
    Vec3 a, b;
    for (int k = 0; k < 3; ++k) {
        a[k] = s[k] * f;
        b[k] = d[k] * alpha;
    }
    // The rule is that specular plus diffuse share stays at or below 1 in each channel. Here g
    // collects the largest diffuse share among the violating channels and never falls below 1, so
    // diffuse is reduced only where it exceeds the limit by itself.
    bool violated = false;
    float g = 1.0f;
    for (int k = 0; k < 3; ++k)
        if (a[k] + b[k] > 1.0f) {
            violated = true;
            g = std::max(g, b[k]);
        }
    if (!violated) return changed;

    // Diffuse has priority and specular gives way to what is left. For a grey pixel with shares
    // 0.8 and 0.4, g is 1 and diffuse stays, while r = (1 - 0.8) / 0.4 = 0.5 halves the specular
    // share to 0.2.
    for (float& v : d) v /= g;
    float r = 1.0f;
    // The smallest factor over the channels is applied to all three, so the strictest channel
    // decides and the hue is kept. Shares up to 1e-5 are skipped to avoid dividing by almost
    // nothing.
    for (int k = 0; k < 3; ++k) {
        const float bk = d[k] * alpha;
        if (bk + a[k] > 1.0f && a[k] > 1e-5f) r = std::min(r, (1.0f - bk) / a[k]);
    }
    for (float& v : s) v *= r;
    return true;
}

// --- Fresnel factorisation -------------------------------------------------------------------

template <typename T>
void FactorizeFresnelStep<T>::execInternal(InputData& input, FittingData& data,
                                           KORVELT::utils::ProgressListener* listener) {
    // Moves the mean specular luminance into the Fresnel map and divides the specular map by it,
    // so the product of both maps equals the old specular colour. With a mean of 0.04, a specular
    // value of 0.02 becomes 0.5.
    KORVELT::utils::Timer timer;
    timer.start();
    ownStatistics.reset();
    const KORVELT::utils::SubProgress progress(listener, 0.0, 1.0, std::wstring(), std::wstring());
    progress.setProgress(0.0);
    progress.setActionText(std::wstring(L"Factorize uniform Fresnel factor..."));

    const ColorConverter<float>& converter = requireConverter(this->converter);
    if (!data.specular) throw std::runtime_error("FactorizeFresnelStep: the specular color map is missing!");
    if (!data.fresnel) throw std::runtime_error("FactorizeFresnelStep: the Fresnel map is missing!");
    Texture<float>& specular = *data.specular;
    const std::uint64_t width = specular.getWidth(), height = specular.getHeight();
    const Texture<float>* mask = input.getMask();

    // Row sums added in row order: the factor does not depend on the thread count.
    std::vector<double> rowSums(height, 0.0);
    // Each row writes only its own entry, so the threads need no lock.
    std::vector<std::uint64_t> rowCounts(height, 0);
    KORVELT::utils::guardedParallelFor(
        static_cast<std::int64_t>(height), omp_get_max_threads(), "Compute Mean Integral", [&](std::int64_t row) {
            const auto y = static_cast<std::uint64_t>(row);
            FittingSpace space(converter);
            for (std::uint64_t x = 0; x < width; ++x) {
                if (!isValidPixel(mask, x, y)) continue;
                float l = 0.0f;
                space.toFitting(&specular.at(x, y, 0, 0), &l);
                rowSums[y] += l;
                ++rowCounts[y];
            }
        });
    double sum = 0.0;
    std::uint64_t count = 0;
    for (std::uint64_t y = 0; y < height; ++y) {
        sum += rowSums[y];
        count += rowCounts[y];
    }
    progress.setProgress(0.6);

    // The factor is limited to 1. If the mask leaves no pixel, it is 0 and both maps stay as they
    // are.
    const float f = count > 0 ? static_cast<float>(std::min(1.0, sum / static_cast<double>(count))) : 0.0f;
    if (f > 0.0f && std::isfinite(f)) {
        data.fresnel->fill(f);
        progress.setProgress(0.8);
        // Masked pixels did not count towards the mean but are divided too, because the Fresnel
        // map was filled everywhere and the product has to hold for them as well.
        float* values = specular.data();
        for (std::uint64_t i = 0; i < specular.getValueCount(); ++i) values[i] /= f;
    }
    progress.setProgress(1.0);
    ownStatistics.addExecution(timer.stop(), 0.0, 0.0, 0, 1);
}

// --- integral correction ---------------------------------------------------------------------

template <typename T>
void IntegralCorrectionStep<T>::execInternal(InputData& input, FittingData& data,
                                             KORVELT::utils::ProgressListener* listener) {
    // Scales each pixel by the weighted mean ratio between the luminance of its colour samples and
    // the separately stored luminance samples of the same measurements.
    KORVELT::utils::Timer timer;
    timer.start();
    this->statistics.reset();
    const KORVELT::utils::SubProgress progress(listener, 0.0, 1.0, std::wstring(), std::wstring());
    progress.setProgress(0.0);

    const ColorConverter<float>& converter = requireConverter(this->converter);
    requireTrichromatic(data);
    progress.setActionText(std::wstring(L"Adjust integral result..."));

    Texture<float>& diffuse = *data.diffuse;
    Texture<float>& specular = *data.specular;
    // Sheen takes part only if the model has such a lobe and the map exists; null makes the loop
    // below skip it.
    Texture<float>* sheen = model != nullptr && model->hasSheenLobe() && data.sheen ? data.sheen.get() : nullptr;
    const std::uint64_t width = diffuse.getWidth(), height = diffuse.getHeight();
    const Texture<float>* mask = input.getMask();

    std::vector<SampleIndex> indices;
    std::vector<float> values;
    for (std::uint64_t y = 0; y < height; ++y)
        for (std::uint64_t x = 0; x < width; ++x) {
            if (!isValidPixel(mask, x, y)) continue;
            input.collectPixelSampleIndices(x, y, indices, false, ColorType::Trichromatic,
                                            LightType::DirectionalLight);
            double sumW = 0.0, sumWG = 0.0;
            for (SampleIndex index : indices) {
                input.getRadiance(index, values);
                const double c = converter.computeLuminance(values);
                // The loop variable is a copy, so the list keeps its trichromatic indices. From
                // here on the index means the luminance sample, and the weight below is looked up
                // for that one.
                index.colorType = ColorType::Luminance;
                input.getRadiance(index, values);
                if (values.empty()) continue;
                const double g = c / static_cast<double>(values[0]);
                // Ratios far from 1 are dropped as unusable: 0.6 / 0.5 = 1.2 counts, 0.9 / 0.5 =
                // 1.8 does not. The negated form also rejects NaN, and the range excludes the
                // infinity of a zero luminance.
                if (!(g > 0.5 && g < 1.5)) continue;
                const double w = input.getWeight(index);
                sumW += w;
                sumWG += w * g;
            }
            // Without usable samples the pixel keeps its colours, and the division below cannot
            // meet a zero weight.
            if (!(sumW > 1e-6)) continue;
            // Ratios 1.2 and 0.8 with weights 1 and 3 give (1.2 + 2.4) / 4 = 0.9.
            const auto k = static_cast<float>(sumWG / sumW);
            // One factor for all lobes keeps their balance and hues.
            for (Texture<float>* map : {&diffuse, &specular, sheen}) {
                if (map == nullptr) continue;
                float* px = &map->at(x, y, 0, 0);
                // The minimum matters for a sheen map with fewer than three channels.
                for (std::uint64_t c = 0; c < std::min<std::uint64_t>(3, map->getChannels()); ++c) px[c] *= k;
            }
        }
    progress.setProgress(1.0);
    this->statistics.addExecution(timer.stop(), 0.0, 0.0, 0, 1);
}

// --- colour scaled by the integral -----------------------------------------------------------

template <typename T>
void ScaleColorByIntegralStep<T>::execInternal(InputData& input, FittingData& data,
                                               KORVELT::utils::ProgressListener* listener) {
    // Keeps the hue of each fitted colour but takes its luminance from a separate result, whose
    // first channel is the target.
    KORVELT::utils::Timer timer;
    timer.start();
    this->statistics.reset();
    const KORVELT::utils::SubProgress progress(listener, 0.0, 1.0, std::wstring(), std::wstring());
    progress.setProgress(0.0);

    const ColorConverter<float>& converter = requireConverter(this->converter);
    requireTrichromatic(data);
    progress.setActionText(std::wstring(L"Scale color..."));
    if (!integralResult) throw std::runtime_error("ScaleColorByIntegralStep: no integral result given!");
    const FittingData& integral = *integralResult;
    Texture<float>& diffuse = *data.diffuse;
    // Checked before the parallel loop, which reads both results at the same coordinates without
    // further tests.
    requireMatchingResult(integral, diffuse, true, "The integral result");
    if (!sameSize(data.specular, diffuse) || (data.sheen && !sameSize(data.sheen, diffuse)))
        throw std::runtime_error("The color maps differ in size!");

    struct Pair {
        Texture<float>* colour;
        const Texture<float>* target;
    };
    // Pairs each colour map with its target. The pointers are borrowed and stay valid because data
    // and the integral result outlive the loop.
    std::vector<Pair> pairs{{&diffuse, integral.diffuse.get()}, {data.specular.get(), integral.specular.get()}};
    // Conversion reads three floats per pixel, so a sheen map with fewer channels is left alone.
    if (data.sheen && integral.sheen && data.sheen->getChannels() >= 3)
        pairs.push_back({data.sheen.get(), integral.sheen.get()});

    const std::uint64_t width = diffuse.getWidth(), height = diffuse.getHeight();
    const Texture<float>* mask = input.getMask();
    KORVELT::utils::guardedParallelFor(
        static_cast<std::int64_t>(height), omp_get_max_threads(), "Scale Color", [&](std::int64_t row) {
            const auto y = static_cast<std::uint64_t>(row);
            FittingSpace space(converter);
            for (std::uint64_t x = 0; x < width; ++x) {
                if (!isValidPixel(mask, x, y)) continue;
                for (const Pair& p : pairs) {
                    float* px = &p.colour->at(x, y, 0, 0);
                    float l = 0.0f;
                    const Vec3 v = space.toFitting(px, &l);
                    // A pixel of zero luminance has no colour to scale and passes through
                    // rescaleTowards unscaled, whatever its target.
                    space.fromFitting(rescaleTowards(v, l, p.target->at(x, y, 0, 0)), px);
                }
            }
        });
    progress.setProgress(1.0);
    this->statistics.addExecution(timer.stop(), 0.0, 0.0, 0, 1);
}

// --- colour outliers -------------------------------------------------------------------------

namespace {

// Fades very dark colours to grey, where hue carries little information: fully at a luminance of
// 0.001 or less, not at all from 0.005, and by half at 0.003.
Vec3 ramp(const FittingSpace& space, const Vec3& v) {
    const float l = space.luminance(v);
    const float u = std::clamp((l - 0.001f) / (0.005f - 0.001f), 0.0f, 1.0f);
    Vec3 out;
    for (int i = 0; i < 3; ++i) out[i] = u * v[i] + (1.0f - u) * l;
    return out;
}

// Treats the fitting-space values as XYZ, so component 1 is Y, the only one that determines L*.
Vec3 lab(const Vec3& xyz) {
    Vec3 out;
    KORVELT::utils::xyzToLab(xyz, out);
    return out;
}

struct Hsv {
    float hue, saturation, value;
};

// Hue in degrees from 0 up to 360, computed on stored-space RGB clamped to 0 ... 1. For (0.2, 0.4,
// 0.8) the span is 0.6, the hue 60 * (-0.2 / 0.6 + 4) = 220 and the saturation 0.6 / 0.8 = 0.75.
// Grey gives hue 0 and saturation 0, so callers have to look at saturation before they trust the
// hue.
Hsv hsvOf(FittingSpace& space, const Vec3& v) {
    float rgb[3];
    space.fromFitting(v, rgb);
    for (float& c : rgb) c = std::clamp(c, 0.0f, 1.0f);
    const float mx = std::max({rgb[0], rgb[1], rgb[2]});
    const float mn = std::min({rgb[0], rgb[1], rgb[2]});
    float hue = 0.0f;
    if (mx > mn) {
        const float span = mx - mn;
        // Exact comparison works because mx is a copy of one of the three values.
        if (mx == rgb[0])
            hue = 60.0f * (rgb[1] - rgb[2]) / span;
        else if (mx == rgb[1])
            hue = 60.0f * ((rgb[2] - rgb[0]) / span + 2.0f);
        else
            hue = 60.0f * ((rgb[0] - rgb[1]) / span + 4.0f);
        // Only the red branch can go below zero, when blue exceeds green.
        if (hue < 0.0f) hue += 360.0f;
    }
    return {hue, mx > 0.0f ? (mx - mn) / mx : 0.0f, mx};
}

// Only ever darkens: luminance 0.5 against an integral of 0.2 is scaled by 0.4, against 0.8 it
// stays. A colour without positive luminance becomes black, which also avoids the division.
void scaleToIntegral(const FittingSpace& space, Vec3& v, float integral) {
    const float l = space.luminance(v);
    if (l > 0.0f) {
        const float k = std::min(integral / l, 1.0f);
        for (float& c : v) c *= k;
    } else {
        v = {0.0f, 0.0f, 0.0f};
    }
}

}  // namespace

// Applies the optional corrections to one pixel in a fixed order: integral check, energy rule,
// cluster comparison, desaturation, capped energy rule. Later stages work on the output of earlier
// ones, so reordering them changes the result. The colours stay in fitting space throughout and
// are written back once at the end.
template <typename T>
void ColorOutlierHandlingStep<T>::execInternal(InputData& input, FittingData& data,
                                               KORVELT::utils::ProgressListener* listener) {
    KORVELT::utils::Timer timer;
    timer.start();
    this->statistics.reset();
    const ColorConverter<float>& converter = requireConverter(this->converter);
    requireTrichromatic(data);
    const KORVELT::utils::SubProgress progress(listener, 0.0, 1.0, std::wstring(), std::wstring());
    progress.setProgress(0.0);
    progress.setActionText(std::wstring(L"Detect outliers..."));

    Texture<float>& diffuse = *data.diffuse;
    Texture<float>& specular = *data.specular;
    if (!sameSize(data.specular, diffuse) || (data.sheen && !sameSize(data.sheen, diffuse)))
        throw std::runtime_error("The color maps differ in size!");
    Texture<float>* sheen = data.sheen && data.sheen->getChannels() >= 3 ? data.sheen.get() : nullptr;
    // A check runs only if its option is on and its result was supplied; otherwise the pointer is
    // null and the stage is skipped without an error.
    const FittingData* integral = options.checkIntegralLuminance ? integralResult.get() : nullptr;
    const FittingData* cluster = options.checkClusterColor ? clusterColorResult.get() : nullptr;
    if (integral != nullptr) requireMatchingResult(*integral, diffuse, true, "The integral result");
    if (cluster != nullptr) requireMatchingResult(*cluster, diffuse, true, "The per-cluster color result");
    // Without usable cluster sheen, the pixel's sheen is never replaced by the cluster stage.
    const bool clusterSheen = cluster != nullptr && cluster->sheen && cluster->sheen->getChannels() >= 3;
    const TexturePtr& fresnel = data.fresnel;
    const TexturePtr& alpha = data.alpha;
    if ((fresnel && !sameSize(fresnel, diffuse)) || (alpha && !sameSize(alpha, diffuse)))
        throw std::runtime_error("The color maps differ in size!");

    const std::uint64_t width = diffuse.getWidth(), height = diffuse.getHeight();
    const Texture<float>* mask = input.getMask();
    KORVELT::utils::guardedParallelFor(
        static_cast<std::int64_t>(height), threadCount, "Detect Outliers", [&](std::int64_t row) {
            const auto y = static_cast<std::uint64_t>(row);
            FittingSpace space(converter);
            for (std::uint64_t x = 0; x < width; ++x) {
                if (!isValidPixel(mask, x, y)) continue;
                Vec3 d = space.toFitting(&diffuse.at(x, y, 0, 0));
                Vec3 s = space.toFitting(&specular.at(x, y, 0, 0));
                Vec3 h = sheen != nullptr ? space.toFitting(&sheen->at(x, y, 0, 0)) : Vec3{0.0f, 0.0f, 0.0f};

                if (integral != nullptr) {
                    const float iS = integral->specular->at(x, y, 0, 0);
                    // Comparing square roots allows a larger excess on brighter pixels: an
                    // integral of 0.04 tolerates luminance up to 0.2025, one of 0.25 up to 0.5625.
                    // Only specular that is too bright triggers this, but all lobes are then
                    // limited.
                    if (std::sqrt(space.luminance(s)) - std::sqrt(iS) > 0.25f) {
                        scaleToIntegral(space, d, integral->diffuse->at(x, y, 0, 0));
                        scaleToIntegral(space, s, iS);
                        // A missing integral sheen map counts as 0 and turns the sheen black here.
                        scaleToIntegral(space, h, first(integral->sheen, x, y, 0.0f));
                    }
                }
                // Missing Fresnel or alpha maps act as a factor of 1 in the energy rule.
                const float f = first(fresnel, x, y, 1.0f);
                const float a = first(alpha, x, y, 1.0f);
                // Runs before the cluster comparison, so that the comparison sees colours already
                // within the energy limit.
                if (options.conserveEnergy) applyEnergyConservation(d, s, f, normalizedFresnel, a, false);

                if (cluster != nullptr) {
                    const Vec3 cD = space.toFitting(&cluster->diffuse->at(x, y, 0, 0));
                    const Vec3 cS = space.toFitting(&cluster->specular->at(x, y, 0, 0));
                    const Vec3 cH =
                        clusterSheen ? space.toFitting(&cluster->sheen->at(x, y, 0, 0)) : Vec3{0.0f, 0.0f, 0.0f};
                    const float lD = space.luminance(cD), lS = space.luminance(cS);
                    const float lH = clusterSheen ? space.luminance(cH) : 0.0f;
                    // A threshold of 0 or less turns the respective test off. The cluster colour
                    // is first brought to the pixel's Y, so both have the same L* and the distance
                    // measures chroma and hue, not brightness.
                    bool flagD = false;
                    if (options.diffuseDeltaEThreshold > 0.0f)
                        flagD = KORVELT::utils::deltaE94(lab(rescaleTowards(cD, cD[1], d[1])), lab(d)) >
                                options.diffuseDeltaEThreshold;
                    // A diffuse outlier drags specular along, since both were fitted to the same
                    // pixel; the specular test is needed only when diffuse passed.
                    bool flagS = flagD;
                    if (!flagD && options.specularDeltaEThreshold > 0.0f)
                        flagS = KORVELT::utils::deltaE94(lab(rescaleTowards(cS, cS[1], s[1])), lab(s)) >
                                options.specularDeltaEThreshold;
                    const bool flagH = clusterSheen && (flagD || flagS);
                    // The replacement takes the cluster's colour but aims at the luminance the
                    // pixel had, so the brightness detail inside a cluster survives.
                    if (flagD) d = rescaleTowards(cD, lD, space.luminance(d));
                    if (flagS) s = rescaleTowards(cS, lS, space.luminance(s));
                    if (flagH) h = rescaleTowards(cH, lH, space.luminance(h));
                }

                if (options.desaturateDarkDiffuse) d = ramp(space, d);
                if (options.desaturateDarkSpecular) s = ramp(space, s);

                // Greys out a specular colour whose hue opposes a clearly coloured diffuse one.
                if (options.desaturateContraryHueSpecular) {
                    const float lD = space.luminance(d);
                    if (lD > 0.005f) {
                        const Hsv hD = hsvOf(space, d), hS = hsvOf(space, s);
                        float dh = std::fabs(hD.hue - hS.hue);
                        // Hue is circular: 350 and 10 degrees differ by 20, not by 340.
                        dh = std::min(dh, 360.0f - dh);
                        // Each factor fades in, so there is no hard edge between neighbouring
                        // pixels. Full weight needs a diffuse saturation of 0.5, a hue difference
                        // of 165 degrees and a luminance of 0.01. Saturation 0.3 and a difference
                        // of 127.5 degrees at that luminance give 0.5 * 0.5 * 1 = 0.25.
                        const float w = std::clamp((hD.saturation - 0.1f) / 0.4f, 0.0f, 1.0f) *
                                        std::clamp((dh - 90.0f) / 75.0f, 0.0f, 1.0f) *
                                        std::clamp((lD - 0.005f) / 0.005f, 0.0f, 1.0f);
                        const float lS = space.luminance(s);
                        for (float& c : s) c = c * (1.0f - w) + w * lS;
                    }
                }
                // Comes last because cluster replacement and desaturation can raise single
                // channels above the limit again.
                if (options.conserveEnergyCapped) applyEnergyConservation(d, s, f, normalizedFresnel, a, true);

                space.fromFitting(d, &diffuse.at(x, y, 0, 0));
                space.fromFitting(s, &specular.at(x, y, 0, 0));
                // Without a usable sheen map, h was only a placeholder and is dropped.
                if (sheen != nullptr) space.fromFitting(h, &sheen->at(x, y, 0, 0));
            }
        });
    progress.setProgress(1.0);
    this->statistics.addExecution(timer.stop(), 0.0, 0.0, 0, 1);
}

// The member templates are defined in this source file, so other files can link only against the
// types instantiated here.
template class ColorAdjustmentStep<float>;
template class FactorizeFresnelStep<float>;
template class IntegralCorrectionStep<float>;
template class ScaleColorByIntegralStep<float>;
template class ColorOutlierHandlingStep<float>;

}  // namespace KORVELT::fitting::svbrdffitting
