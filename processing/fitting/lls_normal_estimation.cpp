// Normal estimation from linear-light-source samples. Per view the values over the LLS angle
// form a profile; a sum of Gaussians fitted to it gives the highlight (its narrowest component),
// the light segment at the highlight angle is interpolated from the samples beside it, and the
// normal is the one whose mirror reflections of the views pass closest to those segments.
//
// Debug image, written only with a log path: view k has rows 2k (measured values at column
// ⌊(angle + 90) · 2⌋, the fit error at column 0, the highlight at column 1) and 2k + 1 (the
// highlight component at the samples' columns). Pixels outside the texture are not written.
#include "processing/fitting/lls_normal_estimation.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <locale>
#include <map>
#include <memory>
#include <numbers>
#include <ostream>
#include <vector>

#include "libs/base/string_conversion.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/minimizer/nonlinear_minimizer.h"
#include "processing/scene/vector_math.h"
#include "processing/utils/texture.h"

namespace KORVELT::fitting::brdffitting {

namespace llsestimate {

using Record = BrdfSampleRecord;
using Vec3 = std::array<float, 3>;

// Start value for both step searches in selectSamples. Dividing by it gives about zero, so the
// first positive step is not taken for a hole and becomes the reference spacing.
constexpr float kLargestStep = 3.4028235e38f;
constexpr float kSideWidth = 45.0f;
// 0.3989423 / 45: the amplitude that gives the wide side component its peak value.
constexpr float kSideDensity = 0.008865384f;

inline float llsValue(const Record* r) { return r->channels()[0].value; }
inline float llsWeight(const Record* r) { return r->channels()[0].weight; }
inline float llsAngle(const Record* r) { return r->emitterAzimuth; }

// Pixel (row, column) of the caller's texture: up to three channels at pixel row · width + column.
class DebugImage {
public:
    DebugImage(utils::Texture<float>& texture, bool enabled) : texture(texture), enabled(enabled) {}

    // Calls that fall outside the texture are dropped here, so callers need not check. Negative
    // indices are rejected before the casts, and channels past the third keep their contents.
    void write(std::int64_t row, std::int64_t column, const Vec3& values) {
        const std::uint64_t width = texture.getWidth();
        const std::uint64_t channels = texture.getChannels();
        if (!enabled || texture.data() == nullptr || width == 0 || channels == 0 || row < 0 || column < 0 ||
            static_cast<std::uint64_t>(row) >= texture.getHeight() || static_cast<std::uint64_t>(column) >= width) {
            return;
        }
        float* pixel = texture.data() + (static_cast<std::uint64_t>(row) * width + static_cast<std::uint64_t>(column)) *
                                            channels;
        for (std::uint64_t c = 0; c < std::min<std::uint64_t>(channels, 3); ++c) {
            pixel[c] = values[c];
        }
    }

    // The column of an LLS angle, half a degree wide from -90; -1 when it has none.
    static std::int64_t columnOf(float angle) {
        // An angle of 10.3 gives floor(100.3 · 2) = 200. The range test comes before the cast
        // because converting an out-of-range float to an integer is undefined; NaN fails it and
        // yields -1.
        const float column = std::floor((angle + 90.0f) * 2.0f);
        return column >= 0.0f && column < 1e9f ? static_cast<std::int64_t>(column) : -1;
    }

private:
    utils::Texture<float>& texture;
    bool enabled;
};

// The pointers are borrowed from the sample list, so the records must outlive the view. The side
// value starts at -1 so that a sample of value 0 can still replace it.
struct SelectedView {
    std::vector<const Record*> selected;
    const Record* peak = nullptr;
    float smallestStep = kLargestStep;
    float sideValue = -1.0f;
    float sideAngle = 0.0f;
    std::vector<const Record*> saturated;
    LLSHole hole;
    bool hasHole = false;
    float centre = 0.0f;
};

// The selection of one profile: the samples above the threshold and those beside the peak, the
// holes between them, the saturated ones and the strongest sample away from the peak.
SelectedView selectSamples(const std::vector<const Record*>& samples, std::size_t peakAt, float maxValid,
                           bool unusableFlag, const LLSNormalEstimationOptions& options) {
    SelectedView view;
    view.peak = samples[peakAt];
    // Steps are taken from one kept sample to the next, so the samples are expected in rising
    // order of angle.
    const float peakAngle = llsAngle(view.peak);
    float referenceStep = kLargestStep;
    bool anyBeyond = false;
    std::vector<LLSHole> holes;
    const Record* previous = nullptr;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Record* r = samples[i];
        const std::size_t distance = i > peakAt ? i - peakAt : peakAt - i;
        // The peak and its direct neighbours stay even below the threshold, which leaves an
        // interior peak with at least three samples. Writing the test as a negated comparison also
        // drops NaN values farther away.
        if (!(llsValue(r) > options.selectionThreshold) && distance > 1) {
            continue;
        }
        if (previous != nullptr) {
            const float step = llsAngle(r) - llsAngle(previous);
            if (step < view.smallestStep) {
                view.smallestStep = step;
            }
            // Samples at one angle neither open a hole nor set the reference spacing.
            if (!unusableFlag && step > 0.0f) {
                // Counts the samples missing between two kept ones. With a reference of 2 degrees,
                // a step of 6 gives floor(3.5) - 1 = 2 missing, while a step of 2.5 gives 0 and
                // counts as regular spacing.
                const float missing = std::floor(step / referenceStep + 0.5f) - 1.0f;
                if (missing > 0.0f) {
                    // Kept within the integer's range; the conversion of a larger float is undefined.
                    const float count = std::min(missing, 9.0e18f);
                    holes.push_back({previous, r, static_cast<std::uint64_t>(count)});
                } else {
                    // The reference follows the latest regular step, so spacing that drifts slowly
                    // opens no holes. A step across a hole leaves it unchanged.
                    referenceStep = step;
                }
            }
        }
        // A sample without weight whose value exceeds the largest weighted one is treated as
        // saturated. It stays in the selection as well, so the cost function receives it both
        // ways.
        if (unusableFlag && llsWeight(r) <= 0.0f && llsValue(r) > maxValid) {
            view.saturated.push_back(r);
        }
        if (std::fabs(llsAngle(r) - peakAngle) > 15.0f) {
            anyBeyond = true;
            if (llsValue(r) > view.sideValue) {
                view.sideValue = llsValue(r);
                view.sideAngle = llsAngle(r);
            }
        }
        view.selected.push_back(r);
        previous = r;
    }
    // A hole matters only where it touches the peak, since the true maximum may then lie among the
    // missing samples. A saturation value of exactly 0 turns this off, and the first touching hole
    // wins.
    if (!unusableFlag && options.saturationValue != 0.0f) {
        for (const LLSHole& hole : holes) {
            if (hole.first == view.peak || hole.second == view.peak) {
                view.hole = hole;
                view.hasHole = true;
                break;
            }
        }
    }
    // With a hole between 10 and 16 degrees the fit starts at 13, not at the brighter of the two
    // edges.
    view.centre = view.hasHole ? 0.5f * (llsAngle(view.hole.first) + llsAngle(view.hole.second)) : peakAngle;
    // With no kept sample more than 15 degrees from the peak, the median stands in for the side
    // level. For values 1, 2, 5 and 9 the index 4 / 2 picks 5, the upper of the two middle ones.
    if (!anyBeyond && !view.selected.empty()) {
        std::vector<float> values;
        values.reserve(view.selected.size());
        for (const Record* r : view.selected) {
            values.push_back(llsValue(r));
        }
        std::sort(values.begin(), values.end());
        view.sideValue = values[values.size() / 2];
        view.sideAngle = peakAngle;
    }
    return view;
}

Vec3 normalizedCopy(const float (&v)[3]) { return utils::normalizedVector3(v); }

// Fits the normal to the highlights from (0, 0); the parameters stay for the residuals.
struct NormalFit {
    std::array<float, 2> parameters{0.0f, 0.0f};
    Vec3 normal{0.0f, 0.0f, 1.0f};
    float error = 0.0f;
};

NormalFit fitNormal(const std::vector<LLSHighlight>& highlights, float lightLength,
                    const LLSNormalEstimationOptions& options) {
    NormalFit fit;
    // The cost object is declared before the solver that holds its address, so it is destroyed
    // after it. The solver starts from the zero parameters set in NormalFit, whatever an earlier
    // fit found.
    LLSNormalFitCostFunction<float> cost(highlights, lightLength);
    std::unique_ptr<minimizer::NonlinearMinimizer<float>> solver(minimizer::createNonlinearMinimizer(
        2, &cost, cost.getNumParameters(), 1, nullptr, minimizer::NonlinearMinimizerKind::Automatic));
    solver->minimize(fit.parameters.data(), nullptr, nullptr, options.tolerance, options.maxIterations);
    fit.normal = normalFromParameters(fit.parameters[0], fit.parameters[1]);
    fit.error = computeNormalError(highlights, fit.normal);
    return fit;
}

// Entry i belongs to highlight i, which the dropping loop in estimateSpecularNormal uses to pick
// its victim. The parameters should come from a fit to this same list.
std::vector<float> residualsOf(const std::vector<LLSHighlight>& highlights, float lightLength,
                               const std::array<float, 2>& parameters) {
    LLSNormalFitCostFunction<float> cost(highlights, lightLength);
    cost.setParameters(parameters.data());
    std::vector<float> residuals(highlights.size());
    cost.getAllResiduals(residuals.data(), 1);
    return residuals;
}

void store(LLSNormalEstimate& result, const std::vector<LLSHighlight>& highlights, const NormalFit& fit) {
    result.highlights = highlights;
    std::copy(fit.normal.begin(), fit.normal.end(), result.normal);
    result.error = fit.error;
}

}  // namespace llsestimate

// Groups the samples by view, turns each usable profile into at most one highlight, fits the
// normal to the highlights, derives the diffuse albedo from samples away from them, and then drops
// badly fitting views. With too few highlights or too little azimuth spread it returns false and
// the result keeps its defaults. A false return at the end still leaves the best normal found in
// the result.
bool BrdfInputSamples::estimateSpecularNormal(const LLSNormalEstimationOptions& options, LLSNormalEstimate& result,
                                              const std::wstring& logPath, utils::Texture<float>& debugImage) const {
    using namespace llsestimate;
    result = LLSNormalEstimate();

    const bool logging = !logPath.empty();
    std::ofstream logFile;
    if (logging) {
        logFile.open(ov::to_utf8(logPath), std::ios::out | std::ios::trunc);
        // Keeps the decimal point and digit grouping of the log independent of the global locale.
        logFile.imbue(std::locale::classic());
    }
    std::ostream& log = logFile;
    DebugImage debug(debugImage, logging);

    // Samples share a view only if the three direction components compare equal; nearly equal
    // directions become separate views. The map's order sets the view number k, and within a view
    // the order of the record list is kept.
    std::map<Vec3, std::vector<const Record*>> views;
    const Record* record = getSingleChannelHead();
    for (std::uint64_t i = 0; i < getNumSingleChannelSamples(); ++i, record = record->next) {
        if (record->lightCount > 1) {
            views[{record->viewDirection[0], record->viewDirection[1], record->viewDirection[2]}].push_back(record);
        }
    }

    const bool unusableFlag = getInputFlag();
    const std::uint64_t numGaussians = options.numGaussians;
    std::vector<LLSHighlight> highlights;
    std::vector<const Record*> offHighlight;
    float lightLength = 0.0f;
    bool lightLengthSet = false;
    std::int64_t k = -1;
    for (const auto& [direction, samples] : views) {
        // Advancing before the first skip keeps the debug rows tied to the view, even when earlier
        // views are rejected.
        ++k;
        std::size_t peakAt = 0;
        // If no sample has a positive weight this stays at -FLT_MAX, and ordinary values then pass
        // the saturation tests below.
        float maxValid = -FLT_MAX;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // The strict comparison keeps the first of several equal maxima. Weights play no part,
            // so a saturated sample can be the peak.
            if (llsValue(samples[i]) > llsValue(samples[peakAt])) {
                peakAt = i;
            }
            if (llsWeight(samples[i]) > 0.0f) {
                maxValid = std::max(maxValid, llsValue(samples[i]));
            }
        }
        if (logging) {
            log << "View " << direction[0] << ' ' << direction[1] << ' ' << direction[2] << '\n';
            for (const Record* r : samples) {
                log << llsAngle(r) << ' ' << llsValue(r) << ' ';
                const float v = llsValue(r);
                debug.write(2 * k, DebugImage::columnOf(llsAngle(r)), {v, v, v});
            }
            log << '\n';
        }

        auto unusableEnd = [&](const Record* r) { return llsWeight(r) <= 0.0f && llsValue(r) > maxValid; };
        // A saturated sample at either end means the highlight may run on past the measured range,
        // so its centre could not be located.
        if (unusableFlag && (unusableEnd(samples.front()) || unusableEnd(samples.back()))) {
            continue;
        }
        // A peak at either end shows one flank only. Requiring an interior peak also ensures that
        // selectSamples has a neighbour to keep on both sides.
        if (peakAt == 0 || peakAt + 1 == samples.size() || llsValue(samples[peakAt]) < 0.1f) {
            continue;
        }

        const SelectedView view = selectSamples(samples, peakAt, maxValid, unusableFlag, options);
        // The first view that gets this far sets the light's length for the normal fits; later
        // views contribute just a point and a direction.
        if (!lightLengthSet && !view.selected.empty()) {
            const float* e = view.selected.front()->emitterBoxExtent;
            lightLength = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
            lightLengthSet = true;
        }
        if (view.selected.size() <= 2) {
            continue;
        }
        const float a0 = llsAngle(view.selected.front());
        const float a1 = llsAngle(view.selected.back());

        float peakValue = llsValue(view.peak);
        float saturation = options.saturationValue;
        // With no saturation value given, or with saturated samples present, the measured peak
        // serves as the saturation level. Otherwise a hole can raise the peak: a measured 3 with a
        // saturation value of 5 becomes 5.
        if (saturation < 0.0f || !view.saturated.empty()) {
            saturation = peakValue;
        }
        if (view.hasHole) {
            peakValue = std::max(peakValue, saturation);
        }
        // A width under half the sample spacing could hide a component between two samples. With a
        // smallest step of 1, a bound of 0.2 and a width range of 0.8 to 3, the lower bound is 0.5
        // and the start width 0.8.
        const float minimalWidth = std::max(view.smallestStep / 2.0f, options.minWidthBound);
        const float width = std::min(std::max(minimalWidth, options.minWidth), options.maxWidth);
        // A component's value at its centre is amplitude · 0.3989423 / width, so this factor turns
        // a wanted peak into an amplitude. A width of 2 gives about 5.01.
        const float amplitudeScale = width / 0.3989423f;

        if (!options.fitGaussians || numGaussians == 0) {
            continue;
        }
        // Built from the outside in: each component takes what the wider ones leave of the peak.
        std::vector<GaussianComponent> start;
        if (numGaussians > 1) {
            start.insert(start.begin(), {kSideWidth, view.sideAngle, view.sideValue / kSideDensity});
        }
        // The test runs before the decrement, so four components give j = 2 and then 1, with start
        // widths 8 and 4 times the base width. One or two components skip the loop. The count of
        // zero, which would wrap around, has been ruled out above.
        for (std::uint64_t j = numGaussians - 1; j-- > 1;) {
            // The scale belongs to the base width, so a component 4j times as wide reaches 1 /
            // (4j) of the remainder at the centre. With a remainder of 8 and j = 1 it contributes
            // 2 and leaves 6 for the narrower ones.
            const float amplitude = (peakValue - evaluateGaussianMixture(start, view.centre)) * amplitudeScale;
            start.insert(start.begin(), {4.0f * static_cast<float>(j) * width, view.centre, amplitude});
        }
        start.insert(start.begin(),
                     {width, view.centre, (peakValue - evaluateGaussianMixture(start, view.centre)) * amplitudeScale});

        LLSGaussCostFunction<float> cost(view.selected, numGaussians, options.shareCentres, peakValue, saturation,
                                         view.hasHole ? view.hole : LLSHole(), view.saturated);
        constexpr float inf = std::numeric_limits<float>::infinity();
        const float h = (a1 - a0) / 2.0f;
        for (std::uint64_t i = 0; i < numGaussians; ++i) {
            // The last component models the broad background, so it must stay at least 20 degrees
            // wide and its centre may lie half the measured range outside. For samples from -20 to
            // 40 that allows -50 to 70, against -25 to 45 for the others. A single component is
            // bounded as a highlight instead.
            if (numGaussians > 1 && i + 1 == numGaussians) {
                cost.setBounds(i, {20.0f, a0 - h, 0.0f}, {inf, a1 + h, inf});
            } else {
                cost.setBounds(i, {minimalWidth, a0 - 5.0f, 0.0f}, {i == 0 ? options.maxWidth : inf, a1 + 5.0f, inf});
            }
        }
        std::vector<float> parameters(static_cast<std::size_t>(cost.getNumParameters()), 0.0f);
        cost.packParameters(start, parameters.data());
        if (logging) {
            log << start[0].width << ' ' << start[0].centre << ' ' << start[0].amplitude;
            for (const float p : parameters) {
                log << ' ' << p;
            }
            log << '\n';
        }
        std::unique_ptr<minimizer::NonlinearMinimizer<float>> solver(minimizer::createNonlinearMinimizer(
            2, &cost, cost.getNumParameters(), 1, nullptr, minimizer::NonlinearMinimizerKind::Automatic));
        const int iterations =
            solver->minimize(parameters.data(), nullptr, nullptr, options.tolerance, options.maxIterations);
        const float fitError = solver->evaluateRmsError(parameters.data(), nullptr);
        // The components are read back through the cost object, so the final parameters have to be
        // set there first.
        cost.setParameters(parameters.data());
        std::vector<GaussianComponent> fitted = cost.getComponents();
        // The width bounds overlap, so the fit can leave the first component wider than another.
        // Sorting makes the front the narrowest, and the highlight entry later inherits this order
        // for its widths and amplitudes.
        std::stable_sort(fitted.begin(), fitted.end(),
                         [](const GaussianComponent& a, const GaussianComponent& b) { return a.width < b.width; });

        const GaussianComponent& highlight = fitted.front();
        const float centre = highlight.centre;
        const float sigma = highlight.width;
        if (logging) {
            log << centre << ' ' << sigma << ' ' << highlight.amplitude << ' ' << fitError << ' ' << iterations
                << '\n';
            for (const Record* r : view.selected) {
                const float v = evaluateGaussian(highlight, llsAngle(r));
                log << v << ' ';
                debug.write(2 * k + 1, DebugImage::columnOf(llsAngle(r)), {v, v, v});
            }
            log << '\n';
            // Written after the samples, so the fit error replaces a measured value that falls
            // into column 0.
            debug.write(2 * k, 0, {0.0f, fitError, fitError});
        }

        float fraction = 0.0f;
        if (sigma > 0.0f && sigma < options.maxHighlightWidth) {
            Vec3 point{};
            Vec3 segment{};
            bool interpolated = false;
            // The bounds let the centre leave the sampled range, where there is nothing to
            // interpolate between. The peak sample's own light is used then.
            if (a0 <= centre && centre <= a1) {
                for (std::size_t i = 0; i + 1 < view.selected.size(); ++i) {
                    const Record* a = view.selected[i];
                    const Record* b = view.selected[i + 1];
                    if (llsAngle(a) <= centre && centre <= llsAngle(b)) {
                        const float span = llsAngle(b) - llsAngle(a);
                        // A centre of 10.5 between samples at 10 and 12 gives 0.25, so three
                        // quarters of the light position come from the first. Two samples at the
                        // same angle would divide by zero, and the first is taken alone.
                        fraction = span != 0.0f ? (centre - llsAngle(a)) / span : 0.0f;
                        for (int c = 0; c < 3; ++c) {
                            point[c] = (1.0f - fraction) * a->emitterBoxMin[c] + fraction * b->emitterBoxMin[c];
                            segment[c] = (1.0f - fraction) * a->emitterBoxExtent[c] + fraction * b->emitterBoxExtent[c];
                        }
                        utils::normalizeVector3(segment.data());
                        interpolated = true;
                        break;
                    }
                }
            }
            if (!interpolated) {
                fraction = 0.0f;
                std::copy(std::begin(view.peak->emitterBoxMin), std::end(view.peak->emitterBoxMin), point.begin());
                segment = normalizedCopy(view.peak->emitterBoxExtent);
            }

            // The fitted curve gives the height of a fully measured highlight. With saturation or
            // a hole its top is not supported by samples, so the assumed peak value is used.
            const float level = view.saturated.empty() && !view.hasHole ? evaluateGaussianMixture(fitted, centre)
                                                                        : peakValue;
            // The weight falls off as a parabola around 35 degrees and reaches zero at -10 and 80.
            // A centre at 57.5 has an offset of 0.5 and keeps 0.75 of the level; at or beyond the
            // limits the view yields no highlight.
            const float offset = (centre - 35.0f) / 45.0f;
            const float weight = level * (1.0f - std::min(offset * offset, 1.0f));
            if (weight > 0.0f) {
                LLSHighlight entry;
                std::copy(direction.begin(), direction.end(), entry.viewDirection);
                entry.fitError = fitError;
                entry.peakValue = peakValue;
                entry.weight = weight;
                for (const GaussianComponent& g : fitted) {
                    entry.widths.push_back(g.width);
                    entry.amplitudes.push_back(g.amplitude);
                }
                std::copy(point.begin(), point.end(), entry.lightPoint);
                std::copy(segment.begin(), segment.end(), entry.lightDirection);
                highlights.push_back(std::move(entry));
                // Samples more than four widths from the centre are taken as free of the highlight
                // and feed the diffuse albedo. With a single component none are collected and the
                // albedo ends up as 0.
                if (numGaussians > 1) {
                    for (const Record* r : view.selected) {
                        if (llsAngle(r) < centre - 4.0f * sigma || llsAngle(r) > centre + 4.0f * sigma) {
                            offHighlight.push_back(r);
                        }
                    }
                }
            }
        }
        // Also reached when the highlight was rejected, so the image shows the centre for each
        // fitted view. The last channel is the view's polar angle in degrees.
        debug.write(2 * k, 1, {centre, fraction, std::acos(direction[2]) * 180.0f / std::numbers::pi_v<float>});
    }

    if (highlights.size() < options.minViews) {
        return false;
    }
    if (options.minAzimuthSpread > 0.0f) {
        bool spread = false;
        for (std::size_t i = 0; i < highlights.size() && !spread; ++i) {
            const float phi = std::atan2(highlights[i].viewDirection[1], highlights[i].viewDirection[0]);
            for (std::size_t j = i + 1; j < highlights.size() && !spread; ++j) {
                float d = std::fabs(phi - std::atan2(highlights[j].viewDirection[1], highlights[j].viewDirection[0]));
                // Azimuths of 170 and -170 degrees differ by 340, which wraps to the true distance
                // of 20.
                if (d > std::numbers::pi_v<float>) {
                    d = 2.0f * std::numbers::pi_v<float> - d;
                }
                spread = d > options.minAzimuthSpread;
            }
        }
        if (!spread) {
            return false;
        }
    }

    NormalFit fit = fitNormal(highlights, lightLength, options);
    store(result, highlights, fit);

    float weighted = 0.0f;
    float weights = 0.0f;
    for (const Record* r : offHighlight) {
        // Undoes the cosine falloff over the parts of the light above the surface. Two lights of
        // weight 1 with cosines 0.5 and 1 give a factor of 2 / 1.5, so a value of 0.3 counts as
        // 0.4. Samples with almost no light above the horizon are left out, as the factor would
        // explode.
        float lightWeights = 0.0f;
        float cosineWeights = 0.0f;
        for (std::uint32_t l = 0; l < r->lightCount; ++l) {
            const BrdfLightSample& light = r->lights()[l];
            const float cosine = fit.normal[0] * light.direction[0] + fit.normal[1] * light.direction[1] +
                                 fit.normal[2] * light.direction[2];
            if (cosine > 0.0f) {
                lightWeights += light.weight;
                cosineWeights += cosine * light.weight;
            }
        }
        if (cosineWeights > 1e-5f) {
            weighted += llsWeight(r) * llsValue(r) * (lightWeights / cosineWeights);
            weights += llsWeight(r);
        }
    }
    // The albedo and the mean fit error come from the first normal and the full set of highlights;
    // the loop below does not update them.
    result.diffuseAlbedo = weights > 1e-5f ? std::numbers::pi_v<float> * weighted / weights : 0.0f;
    float fitErrors = 0.0f;
    for (const LLSHighlight& h : highlights) {
        fitErrors += h.fitError;
    }
    result.meanFitError = highlights.empty() ? 0.0f : fitErrors / static_cast<float>(highlights.size());

    // Drop the view that fits worst while the error stays too high; keep the best normal seen.
    std::vector<LLSHighlight> remaining = highlights;
    // A pass removes one highlight and refits, so the loop ends at the latest when minViews are
    // left. Removal goes on from the shortened list even if the refit was no better, while the
    // result changes only when the error falls.
    while (result.error > options.maxNormalError && remaining.size() > options.minViews) {
        const std::vector<float> residuals = residualsOf(remaining, lightLength, fit.parameters);
        std::size_t worst = 0;
        for (std::size_t i = 1; i < residuals.size(); ++i) {
            if (residuals[i] > residuals[worst]) {
                worst = i;
            }
        }
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(worst));
        fit = fitNormal(remaining, lightLength, options);
        if (fit.error < result.error) {
            store(result, remaining, fit);
        }
    }
    // The comparison is strict: an error equal to the limit stops the loop above but still returns
    // false.
    return result.error < options.maxNormalError;
}

}  // namespace KORVELT::fitting::brdffitting
