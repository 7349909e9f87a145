/*
 * Hands out pixels or clusters as numbered work items and collects the sample indices that a fit
 * should use for each. The per-pixel provider maps an item to one pixel. The clustered one thins a
 * cluster either by pixels, in selectPixels, or by samples, which getSampleIndices splits into
 * highlight and other samples by comparing half vectors with the fitted lobe. A clustered provider
 * needs initialize first, which fills the clusters and resets the counter that nextWorkItem
 * advances. Random choices are seeded with the item number, so the same input gives the same
 * choice.
 */
#include "processing/svbrdffitting/sample_index_provider.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include <Eigen/Core>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/svbrdffitting/clustering.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/svbrdffitting/fitting_data.h"
#include "processing/svbrdffitting/robust_value.h"
#include "libs/base/progress.h"
#include "processing/utils/console_output.h"
#include "processing/utils/guarded_parallel_for.h"
#include "processing/utils/random_draws.h"
#include "processing/utils/texture.h"

namespace KORVELT::fitting::svbrdffitting {

// Returns false once the items are used up, with item then at or beyond count. With count 3 the
// calls give 0, 1, 2 and then 3 with false. The counter goes on growing after that, until a reset.
template <typename T>
bool SampleIndexProvider<T>::takeNextWorkItem(std::uint64_t& counter, std::uint64_t count, std::uint64_t& item) {
    // One section for every provider: the providers of nested steps hand out items in turn.
#pragma omp critical(sample_index_provider_next_work_item)
    {
        // Reading and advancing must happen in one section, or two threads could receive the same
        // item. Each thread needs its own item variable, since it is compared after the section
        // ends.
        item = counter;
        ++counter;
    }
    return item < count;
}

template class SampleIndexProvider<float>;

std::uint64_t removeExcludedSamples(std::vector<SampleIndex>& indices, const SvbrdfInputData<float>& input) {
    // remove_if keeps the remaining samples in their order, so later regular subsampling still
    // sees them as collected.
    const auto kept = std::remove_if(indices.begin(), indices.end(),
                                     [&input](const SampleIndex& index) { return input.isExcluded(index); });
    // Counted before the erase, which invalidates these iterators.
    const auto removed = static_cast<std::uint64_t>(indices.end() - kept);
    indices.erase(kept, indices.end());
    return removed;
}

PerPixelSampleIndexProvider<float>::PerPixelSampleIndexProvider(std::uint64_t width, std::uint64_t height,
                                                                int discardExcluded)
    : width(width), height(height), discardExcluded(discardExcluded) {}

bool PerPixelSampleIndexProvider<float>::nextWorkItem(std::uint64_t& item) {
    return takeNextWorkItem(counter, getNumWorkItems(), item);
}

void PerPixelSampleIndexProvider<float>::getSampleIndices(std::uint64_t item, const SvbrdfInputData<float>& input,
                                                          const FittingData&, std::vector<SampleIndex>& out,
                                                          const SamplingOptions& options, int, SampleSetInfo*,
                                                          ov::ProgressListener*) const {
    // Items number the pixels row by row: at width 100, item 250 is x = 50, y = 2.
    // getSpatialIndices uses the same mapping.
    input.collectPixelSampleIndices(item % width, item / width, out, options.includeOverexposed, options.colorType,
                                    options.lightType);
    if (discardExcluded != 0) removeExcludedSamples(out, input);
}

void PerPixelSampleIndexProvider<float>::getSpatialIndices(std::uint64_t item, std::vector<SpatialIndex>& out) {
    // Replaces whatever the caller's vector held, so one vector can serve for many items.
    out.resize(1);
    out[0] = SpatialIndex{item % width, item / width, 1.0f};
}

ClusteredSampleIndexProvider<float>::ClusteredSampleIndexProvider(
    boost::shared_ptr<ClusteringAlgorithm<float>> clustering, const KORVELT::brdf::LambertBasedBrdfModel<float>* model,
    std::uint64_t pixelLimit, std::int32_t typeLimit, bool discardExcluded,
    boost::shared_ptr<ColorConverter<float>> converter, std::wstring debugFolder)
    : debugFolder(std::move(debugFolder)),
      typeLimit(typeLimit),
      pixelLimit(pixelLimit),
      clustering(std::move(clustering)),
      model(model),
      discardExcluded(discardExcluded),
      converter(std::move(converter)) {}

void ClusteredSampleIndexProvider<float>::initialize(const SvbrdfInputData<float>& input) {
    // Without an algorithm the clusters are those someone else filled in.
    if (clustering) clustering->run(input, clusters, debugFolder);
    // Equal sizes keep the clustering's order, so the items do not depend on the sort.
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const std::vector<SpatialIndex>& a, const std::vector<SpatialIndex>& b) {
                         return a.size() > b.size();
                     });
    // Item numbers are positions in the sorted list, so handing out starts only after the sort,
    // with the largest cluster as item 0.
    reset();
}

bool ClusteredSampleIndexProvider<float>::nextWorkItem(std::uint64_t& item) {
    return takeNextWorkItem(counter, getNumWorkItems(), item);
}

// Applies the gloss filter, then the mask, then the pixel limit. The highlight strategies get all
// valid pixels back, because getSampleIndices turns the limit into a number of samples for them.
std::vector<SvbrdfInputData<float>::Pixel> ClusteredSampleIndexProvider<float>::selectPixels(
    std::uint64_t item, const SvbrdfInputData<float>& input, const FittingData& fd,
    const SamplingOptions& options) const {
    // Works on a copy, since the gloss filter replaces the list while the stored cluster must stay
    // whole for later calls. An item beyond the clusters throws here.
    std::vector<SpatialIndex> pixels = clusters.at(item);
    const KORVELT::utils::Texture<float>* mask = input.getMask();

    if (options.glossFilter) {
        if (model == nullptr) throw std::runtime_error("Brdf model required for the gloss filter!");
        if (!fd.lobe) throw std::runtime_error("Sample retrieval failed due to missing fitting data.");
        std::vector<float> gloss;
        // Runs parallel to pixels, so the second loop can reuse the values. The separate gloss
        // list holds valid pixels only and is reordered by the median search, so it could not be
        // matched back to pixels.
        std::vector<float> pixelGloss(pixels.size(), 0.0f);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (!isValidPixel(mask, pixels[i].x, pixels[i].y)) continue;
            pixelGloss[i] = model->glossFromLobeParameter(fd.lobe->at(pixels[i].x, pixels[i].y, 0, 0), 0);
            gloss.push_back(pixelGloss[i]);
        }
        // Without a valid pixel there is no typical gloss; the invalid ones go below anyway.
        if (!gloss.empty()) {
            // Keeps pixels within 0.1 of the median. For gloss values 0.2, 0.5, 0.55 and 0.9 the
            // upper median is 0.55, the window is 0.45 to 0.65, and the two middle pixels stay.
            const float median = computeRobustValue(gloss);
            const float lower = std::max(median - 0.1f, 0.0f);
            const float upper = std::min(median + 0.1f, 1.0f);
            std::vector<SpatialIndex> kept;
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                const bool valid = isValidPixel(mask, pixels[i].x, pixels[i].y);
                if (!valid || (pixelGloss[i] >= lower && pixelGloss[i] <= upper)) kept.push_back(pixels[i]);
            }
            pixels.swap(kept);
        }
    }

    std::vector<SvbrdfInputData<float>::Pixel> valid;
    valid.reserve(pixels.size());
    for (const SpatialIndex& pixel : pixels)
        if (isValidPixel(mask, pixel.x, pixel.y)) valid.emplace_back(pixel.x, pixel.y);

    // A pixelLimit of 0 means no limit. Past this point the limit is smaller than the number of
    // valid pixels, which the resize and the step below rely on.
    if (options.strategy == SAMPLES_HIGHLIGHT || options.strategy == SAMPLES_NOHIGHLIGHT ||
        options.strategy == SAMPLES_MIXED || pixelLimit == 0 || pixelLimit >= valid.size())
        return valid;

    if (options.strategy == PIXELS_RANDOM) {
        // The seed depends on the item alone, so a repeated call for the same cluster selects the
        // same pixels, and separate items need no shared random state between threads.
        std::mt19937 engine(static_cast<std::uint32_t>(item * 23u));
        KORVELT::utils::shuffle(valid, engine);
        valid.resize(pixelLimit);
        return valid;
    }
    if (options.strategy == PIXELS_REGULAR) {
        std::vector<SvbrdfInputData<float>::Pixel> spaced;
        spaced.reserve(pixelLimit);
        // The step is above 1, so no pixel is taken twice. With 10 valid pixels and a limit of 4
        // it is 2.5, and the positions 0, 2.5, 5 and 7.5 truncate to 0, 2, 5 and 7.
        const double step = static_cast<double>(valid.size()) / static_cast<double>(pixelLimit);
        double position = 0.0;
        for (std::uint64_t k = 0; k < pixelLimit; ++k) {
            spaced.push_back(valid[static_cast<std::size_t>(position)]);
            position += step;
        }
        return spaced;
    }
    throw std::runtime_error("selected subsampling strategy not yet implemented");
}

namespace {

using Vec3 = std::array<float, 3>;

Vec3 normalized(const Vec3& v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector comes back unchanged instead of as NaN; the tangent frame below tests for
    // exactly that result.
    if (length == 0.0f) return v;
    return {v[0] / length, v[1] / length, v[2] / length};
}
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

bool isHighlightStrategy(std::int32_t strategy) {
    return strategy == SAMPLES_HIGHLIGHT || strategy == SAMPLES_NOHIGHLIGHT || strategy == SAMPLES_MIXED;
}

// A highlight sample and its misfit; `order` keeps ties in record order.
struct HighlightRecord {
    // The lower the score, the closer the model is to the measurement. It stays 0 when scoring is
    // off.
    float score = 0.0f;
    // Filled in only when the per-pixel lists are joined, because a thread cannot know its
    // record's place in the whole.
    std::uint64_t order = 0;
    SampleIndex index;
};

}  // namespace

// Pixel strategies go straight to the input's collector. For the highlight strategies, every pixel
// is examined in parallel and each sample is classed by its half vectors; the lists are then
// joined in pixel order and cut to the limit. In out the highlight samples come first, followed by
// the others.
void ClusteredSampleIndexProvider<float>::getSampleIndices(std::uint64_t item, const SvbrdfInputData<float>& input,
                                                           const FittingData& fd, std::vector<SampleIndex>& out,
                                                           const SamplingOptions& options, int threads,
                                                           SampleSetInfo* info, ov::ProgressListener* listener) const {
    const std::vector<SvbrdfInputData<float>::Pixel> pixels = selectPixels(item, input, fd, options);
    const std::int32_t strategy = options.strategy;
    if (!isHighlightStrategy(strategy)) {
        input.collectSampleIndices(pixels, out, options.includeOverexposed, options.colorType, options.lightType,
                                   typeLimit);
        if (discardExcluded) removeExcludedSamples(out, input);
        return;
    }

    // These checks follow the early return, so pixel strategies need neither a model nor the
    // fitted maps unless the gloss filter asks for them. The Fresnel and rotation maps are not
    // required: their values fall back to 0.
    if (options.colorType == ColorType::Luminance)
        throw std::runtime_error("Subsampling strategy not intended for integral fitting!");
    if (model == nullptr)
        throw std::runtime_error(
            "Brdf model required for subsampling strategies SAMPLES_NOHIGHLIGHT and SAMPLES_HIGHLIGHT!");
    if (!fd.normal || !fd.lobe || !fd.diffuse || !fd.specular)
        throw std::runtime_error("Sample retrieval failed due to missing fitting data.");

    std::vector<ColorType> colorTypes{options.colorType};
    if (options.colorType == ColorType::Unspecific) colorTypes = {ColorType::Spectral, ColorType::Trichromatic};
    std::vector<LightType> lightTypes{options.lightType};
    if (options.lightType == LightType::AllLights)
        lightTypes = {LightType::DirectionalLight, LightType::SecondaryLight};
    // Counts the samples of the chosen colour types over all lights, whatever lightType says. It
    // serves as reserve size and, times pixelLimit, as the sample limit.
    std::uint64_t samplesPerPixel = 0;
    for (const ColorType c : colorTypes) samplesPerPixel += input.getNumValidSamples(c, LightType::AllLights, true);

    // Caps ax, so that for an isotropic model the highlight region of three widths ends at most 30
    // degrees from the normal.
    const float widthLimit = 0.17453292f;  // ten degrees
    const bool anisotropic = model->isAnisotropic();
    const bool withFresnel = model->hasFresnel();
    // A negative count would become a huge number when cast to size_t, so it is raised to 0 first.
    const auto lobeCount = static_cast<std::size_t>(std::max(model->getNumSpecularLobeParameters(), 0));
    const auto fresnelCount = static_cast<std::size_t>(std::max(model->getNumFresnelParameters(), 0));
    const bool overexposureInfo = input.hasOverexposureInformation();
    const std::uint64_t validFlags = strategy == SAMPLES_NOHIGHLIGHT ? 1u : (overexposureInfo ? 3u : 0u);
    const std::uint64_t subSamples = static_cast<std::uint64_t>(std::max(input.getNumLights(), 0));

    // Scores only order the highlight records when some must be left out; without a pixel limit
    // every record is kept, so none is scored.
    const bool scored = options.sortByScore && pixelLimit != 0;

    // Each pixel has its own two lists, so threads fill them without locking and the joined order
    // does not depend on the scheduling.
    std::vector<std::vector<HighlightRecord>> highlights(pixels.size());
    std::vector<std::vector<SampleIndex>> others(pixels.size());
    std::atomic<std::uint64_t> overexposedCount{0};
    std::atomic<std::uint64_t> highlightTotal{0};
    std::atomic<std::uint64_t> otherTotal{0};
    std::uint64_t pixelsDone = 0;
    std::uint64_t lastReport = 0;
    // At least 1, so that small clusters also report. With 250 pixels the listener hears about
    // every second one.
    const std::uint64_t reportStep = std::max<std::uint64_t>(1, pixels.size() / 100);

    // Runs concurrently for different p. It writes only to the lists of p, the atomics and, inside
    // the critical section, the progress state.
    const auto detect = [&](std::int64_t p) {
        const std::uint64_t x = pixels[static_cast<std::size_t>(p)].first;
        const std::uint64_t y = pixels[static_cast<std::size_t>(p)].second;
        std::vector<HighlightRecord>& pixelHighlights = highlights[static_cast<std::size_t>(p)];
        std::vector<SampleIndex>& pixelOthers = others[static_cast<std::size_t>(p)];
        pixelHighlights.reserve(samplesPerPixel);
        pixelOthers.reserve(samplesPerPixel);

        const Vec3 n{fd.normal->at(x, y, 0, 0), fd.normal->at(x, y, 0, 1), fd.normal->at(x, y, 0, 2)};
        std::vector<float> lobe(lobeCount), fresnel(withFresnel ? fresnelCount : 0);
        for (std::size_t i = 0; i < lobeCount; ++i) lobe[i] = fd.lobe->at(x, y, 0, i);
        if (withFresnel && fd.fresnel)
            for (std::size_t i = 0; i < fresnelCount; ++i) fresnel[i] = fd.fresnel->at(x, y, 0, i);
        const float diffuse = fd.diffuse->at(x, y, 0, 0);
        const float specular = fd.specular->at(x, y, 0, 0);

        const std::pair<float, float> widths = model->getLobeWidths(lobe.data());
        float ax = widths.first;
        float ay = widths.second;
        // A vanishing width (0 / 0) would make every distance undefined: treat it as the narrowest lobe.
        ax = std::max(std::min(ax, widthLimit), std::numeric_limits<float>::min());
        // The negated comparison also catches NaN, which a test for ay <= 0 would let through.
        if (!(ay > 0.0f)) ay = std::numeric_limits<float>::min();

        Vec3 tangent{}, bitangent{};
        float phi = 0.0f;
        if (anisotropic) {
            // This v is perpendicular to n by construction. For n = (0, 0, 1) it is (1, 0, 0),
            // which becomes the tangent and gives the bitangent (0, 1, 0).
            const Vec3 v = normalized({n[2], 0.0f, -n[0]});
            const float c = dot(v, n);
            // A normal along y leaves v zero: take the fallback tangent as for a parallel v.
            const bool degenerate = v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f;
            if (std::fabs(c) > 0.99999f || degenerate) {
                // Choosing by the larger component keeps the length below above zero for a unit
                // normal. For n = (0, 1, 0) the second branch gives the tangent (0, 0, -1).
                if (std::fabs(n[0]) > std::fabs(n[1])) {
                    const float length = std::sqrt(n[2] * n[2] + n[0] * n[0]);
                    tangent = {-n[2] / length, 0.0f, n[0] / length};
                } else {
                    const float length = std::sqrt(n[1] * n[1] + n[2] * n[2]);
                    tangent = {0.0f, n[2] / length, -n[1] / length};
                }
            } else {
                tangent = normalized({v[0] - c * n[0], v[1] - c * n[1], v[2] - c * n[2]});
            }
            bitangent = normalized(cross(n, tangent));
            if (fd.anisorot) phi = fd.anisorot->at(x, y, 0, 0);
        }
        const float cosPhi = std::cos(phi), sinPhi = std::sin(phi);

        // Distance of a half vector from the normal, measured in lobe widths. An anisotropic lobe
        // weighs the angle by its direction: at an angle of 0.1 with ax = 0.05 and ay = 0.2, the
        // distance is 2 along the first axis and 0.5 along the second.
        const auto distanceOf = [&](const Vec3& h) {
            if (anisotropic) {
                const Vec3 local{dot(tangent, h), dot(bitangent, h), dot(n, h)};
                // Turns the half vector by phi into the lobe's own axes, so that ax and ay apply
                // to the right directions.
                const Vec3 rotated{cosPhi * local[0] + sinPhi * local[1], -sinPhi * local[0] + cosPhi * local[1],
                                   local[2]};
                const float theta = std::acos(std::clamp(rotated[2], -1.0f, 1.0f));
                float a = rotated[0], b = rotated[1];
                const float length = std::sqrt(a * a + b * b);
                // A half vector along the normal has no azimuth. Leaving a and b at 0 gives
                // distance 0, where the division would give NaN.
                if (length > 0.0f) {
                    a /= length;
                    b /= length;
                }
                return theta * std::sqrt((a / ax) * (a / ax) + (b / ay) * (b / ay));
            }
            return std::acos(std::clamp(dot(n, h), -1.0f, 1.0f)) / ax;
        };

        LightList<float> lights;
        std::vector<float> values;
        for (std::uint64_t q = 0; q < subSamples; ++q) {
            for (const LightType u : lightTypes) {
                const std::uint64_t count = input.getNumSamples(u);
                for (std::uint64_t i = 0; i < count; ++i) {
                    for (const ColorType c : colorTypes) {
                        const SampleIndex d{x, y, i, q, c, u};
                        if (!input.isValid(d, validFlags)) continue;
                        const bool excluded = input.isExcluded(d);
                        // Without discardExcluded an excluded sample may still be recorded as a
                        // highlight, but the test further down keeps it out of the other list.
                        if (discardExcluded && excluded) continue;
                        const Vec3 view = input.getViewDirection(d, false);
                        input.getLights(d, lights, false);
                        bool highlight = false;
                        for (const Vec3& light : lights.directions) {
                            const Vec3 h = normalized({view[0] + light[0], view[1] + light[1], view[2] + light[2]});
                            // One light within three widths is enough, so the remaining lights of
                            // the sample need no test.
                            if (distanceOf(h) <= 3.0f) {
                                highlight = true;
                                break;
                            }
                        }
                        if (!highlight) {
                            // Only directional-light samples enter the non-highlight list; those
                            // of secondary lights outside the highlight are dropped.
                            if (u == LightType::DirectionalLight && !excluded) pixelOthers.push_back(d);
                            continue;
                        }
                        // This strategy needs only the classification, so it records no highlights
                        // and its kH below is 0.
                        if (strategy == SAMPLES_NOHIGHLIGHT) continue;
                        const float weight = input.getWeight(d);
                        const bool overexposed =
                            overexposureInfo ? (weight <= 0.0f && input.isSampleOverexposed(d)) : weight <= 0.0f;
                        // Counted before the next test can drop the sample, so the overexposure
                        // ratio also covers samples that are not used.
                        if (overexposed) overexposedCount.fetch_add(1);
                        if (!(weight > 0.0f || (overexposed && options.includeOverexposed))) continue;
                        float score = 0.0f;
                        if (scored) {
                            float predicted = 0.0f;
                            for (std::size_t j = 0; j < lights.directions.size(); ++j) {
                                float value = 0.0f;
                                model->evaluateBrdf(&value, 1, n.data(), anisotropic ? phi : 0.0f, &diffuse,
                                                    &specular, lobe.data(), withFresnel ? fresnel.data() : nullptr,
                                                    lights.directions[j].data(), view.data(), 1.0f, nullptr,
                                                    nullptr);
                                // Adds up the model's response to every light of the sample,
                                // scaled by intensity, to compare with a single measured value.
                                predicted += lights.intensities[j] * value;
                            }
                            float measured = 0.0f;
                            // The measured side must be one number as well. It is the converter's
                            // weighted channel sum if there is one, otherwise the stored luminance
                            // sample, and failing that the plain mean of the channels.
                            if (converter) {
                                input.getRadiance(d, values);
                                const LuminanceWeights weights = converter->getLuminanceWeights(values.size());
                                double sum = 0.0;
                                for (std::size_t k = 0; k < values.size(); ++k)
                                    sum += weights(0, static_cast<Eigen::Index>(k)) * static_cast<double>(values[k]);
                                measured = static_cast<float>(sum);
                            } else {
                                SampleIndex luminance = d;
                                luminance.colorType = ColorType::Luminance;
                                if (input.isValid(luminance, 0)) {
                                    input.getRadiance(luminance, values);
                                    measured = values.empty() ? 0.0f : values[0];
                                } else {
                                    input.getRadiance(d, values);
                                    double sum = 0.0;
                                    for (const float value : values) sum += value;
                                    measured = values.empty() ? 0.0f : static_cast<float>(sum / values.size());
                                }
                            }
                            // Cube roots compress bright values: 1000 against 729 scores 1, just
                            // as 8 against 1 does. Unlike a fractional power, cbrt is also defined
                            // for negative values.
                            score = std::fabs(std::cbrt(predicted) - std::cbrt(measured));
                        }
                        pixelHighlights.push_back({score, 0, d});
                    }
                }
            }
        }
        highlightTotal.fetch_add(pixelHighlights.size());
        otherTotal.fetch_add(pixelOthers.size());
        // The section guards pixelsDone, lastReport and the listener together, so reported
        // progress does not run backwards within one call.
        if (listener != nullptr) {
#pragma omp critical
            {
                ++pixelsDone;
                if (pixelsDone >= lastReport + reportStep) {
                    listener->setProgress(static_cast<double>(pixelsDone) / static_cast<double>(pixels.size()));
                    lastReport = pixelsDone;
                }
            }
        }
    };
    KORVELT::utils::guardedParallelFor(static_cast<std::int64_t>(pixels.size()), threads, "Detect Highlight Samples",
                                       detect);

    std::vector<HighlightRecord> records;
    records.reserve(highlightTotal.load());
    std::vector<SampleIndex> nonHighlight;
    nonHighlight.reserve(otherTotal.load());
    for (std::size_t p = 0; p < pixels.size(); ++p) {
        for (HighlightRecord& record : highlights[p]) {
            // The position in pixel order breaks ties between equal scores later on.
            record.order = records.size();
            records.push_back(record);
        }
        nonHighlight.insert(nonHighlight.end(), others[p].begin(), others[p].end());
    }
    const std::uint64_t hl = records.size();
    const std::uint64_t nl = nonHighlight.size();

    // With a pixelLimit of 10 and 200 samples per pixel the limit is 2000, and SAMPLES_MIXED
    // allows half of it, 1000, for each kind.
    std::uint64_t limit = pixelLimit != 0 ? pixelLimit * samplesPerPixel : std::numeric_limits<std::uint64_t>::max();
    if (strategy == SAMPLES_MIXED) limit /= 2;
    const std::uint64_t kH = std::min(hl, limit);
    std::uint64_t kL = 0;
    if (strategy == SAMPLES_NOHIGHLIGHT) kL = std::min(nl, limit);
    // Including kH keeps the other samples from outnumbering the highlights. With a limit of 1000,
    // 300 highlights and 5000 others, both counts are 300 and out gets 600 entries.
    if (strategy == SAMPLES_MIXED) kL = std::min({kH, nl, limit});
    out.assign(kH + kL, SampleIndex{});

    if (strategy == SAMPLES_HIGHLIGHT || strategy == SAMPLES_MIXED) {
        if (info != nullptr) {
            const std::uint64_t overexposed = overexposedCount.load();
            // Overexposed samples are already among the records when they are included; otherwise
            // they were dropped and must be added back. 20 overexposed and 80 usable ones give 20
            // / 100 = 0.2, above the 0.1 threshold.
            const std::uint64_t d = options.includeOverexposed ? hl : overexposed + hl;
            const float r = d == 0 ? 0.0f : static_cast<float>(overexposed) / static_cast<float>(d);
            info->overexposed = r > 0.1f;
#pragma omp critical
            {
                KORVELT::utils::printConsoleLine(std::to_string(overexposed) + " / " + std::to_string(d) + " (" +
                                                 KORVELT::utils::formatDefault(r * 100.0f) +
                                                 "%) of pixels in 3-sigma region are overexposed.");
                KORVELT::utils::printConsoleLine("  => Cluster " + std::to_string(item) + " is " +
                                                 (info->overexposed ? "" : "not ") + "suffering from overexposure!");
            }
        }
        if (options.sortByScore) {
            // Records can be left out only when a pixel limit exists, which is also when they were
            // scored. If all fit, they stay in record order.
            if (kH < hl) {
                // Ties go by record order, so the choice does not depend on the library's selection.
                const auto lower = [](const HighlightRecord& a, const HighlightRecord& b) {
                    return a.score < b.score || (a.score == b.score && a.order < b.order);
                };
                // Moves the kH best records to the front, so that only these need the full sort.
                std::nth_element(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(kH), records.end(),
                                 lower);
                std::sort(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(kH), lower);
            }
        } else {
            // Without sorting by score, the first kH records of a seeded shuffle form a random but
            // repeatable choice.
            std::mt19937 engine(static_cast<std::uint32_t>(item * 23u));
            KORVELT::utils::shuffle(records, engine);
        }
        for (std::uint64_t i = 0; i < kH; ++i) out[i] = records[i].index;
    }
    if (strategy == SAMPLES_NOHIGHLIGHT || strategy == SAMPLES_MIXED) {
        // Spreads the choice from the first to the last sample: 10 samples and kL = 4 give step 3
        // and the indices 0, 3, 6 and 9. Below two samples the step is 0, which avoids dividing by
        // zero.
        const double step = kL < 2 ? 0.0 : static_cast<double>(nl - 1) / static_cast<double>(kL - 1);
        for (std::uint64_t i = 0; i < kL; ++i)
            out[kH + i] = nonHighlight[static_cast<std::size_t>(std::round(static_cast<double>(i) * step))];
    }

    // With fewer than 100 samples the cluster is collected again by regularly spaced pixels. That
    // strategy takes the early return at the top, so the recursion ends after one level.
    if (strategy == SAMPLES_NOHIGHLIGHT && out.size() < 100) {
        SamplingOptions fallback = options;
        fallback.strategy = PIXELS_REGULAR;
        getSampleIndices(item, input, fd, out, fallback, threads, info, listener);
    }
}

// Passes no clustering algorithm and no converter, and sets discardExcluded, so excluded samples
// are left out and scores use the stored luminance or the channel mean.
SingleClusterSampleIndexProvider<float>::SingleClusterSampleIndexProvider(
    const KORVELT::brdf::LambertBasedBrdfModel<float>* model, std::uint64_t pixelLimit, std::int32_t typeLimit)
    : ClusteredSampleIndexProvider<float>({}, model, pixelLimit, typeLimit, true, {}, std::wstring()) {}

void SingleClusterSampleIndexProvider<float>::initialize(const SvbrdfInputData<float>& input) {
    // Exactly one cluster exists even if the mask leaves no valid pixel; it is then empty. Pixels
    // are added row by row, the order that regular spacing works on.
    clusters.assign(1, {});
    const KORVELT::utils::Texture<float>* mask = input.getMask();
    for (std::uint64_t y = 0; y < input.getHeight(); ++y)
        for (std::uint64_t x = 0; x < input.getWidth(); ++x)
            if (isValidPixel(mask, x, y)) clusters[0].push_back(SpatialIndex{x, y, 1.0f});
    reset();
}

}  // namespace KORVELT::fitting::svbrdffitting
