/*
 * Finds the pixels that carry a clear coat, determines the coat's normal and refractive index, and
 * reduces the coat's influence on the input's samples. execInternal runs the phases in a fixed
 * order: parallel detection over rows, index estimate from the highlights found, storing the coat,
 * hole filling, sample removal and levelling. The detection threads share one DetectionRun, whose
 * pixel list, highlight list and index texture grow in step under a critical section. The input is
 * changed along the way, whereas the step's maps are swapped in at the end.
 */
#include "processing/svbrdffitting/clear_coat_fitting_step.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <locale>
#include <stdexcept>

#include "libs/base/crash_handling.h"
#include "libs/image/image.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/normal_fitting_steps.h"
#include "processing/fitting/coat_and_gloss_geometry.h"
#include "processing/fitting/lls_normal_estimation.h"
#include "processing/fitting/uniform_parameter_maps.h"
#include "processing/scene/progress_counter.h"
#include "processing/scene/vector_math.h"
#include "processing/utils/console_output.h"
#include "processing/utils/exr_texture.h"
#include "processing/utils/guarded_parallel_for.h"
#include "processing/utils/numeric_routines.h"
#include "processing/utils/progress.h"
#include "processing/utils/quantile.h"
#include "processing/utils/text_conversion.h"
#include "processing/utils/texture_filtering.h"
#include "processing/utils/timer.h"

namespace KORVELT::fitting::svbrdffitting {

namespace {

constexpr float coatPi = 3.1415927f;
constexpr int indexCandidates = 250;
// View directions closer than this share one texture; a smaller value spreads the highlights over
// more textures with fewer entries each.
constexpr float viewMatchDegrees = 10.0f;

// Both vectors need unit length. Rounding can push the dot product of equal directions past 1,
// where acos gives NaN, hence the clamp.
float angleDegrees(const float* a, const float* b) {
    const float d = std::clamp(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], -1.0f, 1.0f);
    return std::acos(d) * 180.0f / coatPi;
}

}  // namespace

// Lexicographic order on x, y and z, a strict ordering as std::map requires. Which views belong
// together is decided by angle in viewEntry, not here.
bool ClearCoatFittingStep<float>::ViewDirectionLess::operator()(const std::array<float, 3>& a,
                                                         const std::array<float, 3>& b) const {
    for (int i = 0; i < 3; ++i) {
        if (a[i] < b[i]) return true;
        if (b[i] < a[i]) return false;
    }
    return false;
}

// Finds or creates the texture of a view direction. The direction that opened an entry stays its
// key, so the order of calls shapes the groups: after a first view at 0 degrees, one at 8 degrees
// joins it, while one at 12 degrees opens its own entry.
ClearCoatFittingStep<float>::ViewTexture& ClearCoatFittingStep<float>::viewEntry(ViewMap& map, const std::array<float, 3>& direction,
                                                                   std::size_t width, std::size_t height) {
    // The first key within the limit is taken in key order, even if a later key is nearer.
    for (auto& [key, texture] : map) {
        if (angleDegrees(key.data(), direction.data()) < viewMatchDegrees) return *texture;
    }
    auto texture = std::make_shared<ViewTexture>();
    texture->width = width;
    texture->height = height;
    texture->values.assign(width * height * 3, 0.0f);
    return *map.emplace(direction, std::move(texture)).first->second;
}

// Stores a highlight as peak divided by cosine, plus the cosine itself: a peak of 0.06 at cosine
// 0.8 becomes 0.075 and 0.8. A further highlight of the same pixel in the same view entry
// overwrites the earlier one.
void ClearCoatFittingStep<float>::addHighlight(ViewMap& map, std::size_t width, std::size_t height, std::size_t x,
                                        std::size_t y, const float* coatNormal, const float* viewDirection,
                                        float peakValue) {
    float c = coatNormal[0] * viewDirection[0] + coatNormal[1] * viewDirection[1] + coatNormal[2] * viewDirection[2];
    // The negated comparison turns a NaN cosine into 0 as well, so it leaves at the next test.
    if (!(c > 0.0f)) c = 0.0f;
    // A view on the far side of the coat gives no finite ratio to compare.
    if (c == 0.0f) return;
    ViewTexture& texture = viewEntry(map, {viewDirection[0], viewDirection[1], viewDirection[2]}, width, height);
    float* pixel = texture.values.data() + (y * width + x) * 3;
    pixel[0] = peakValue / c;
    pixel[1] = c;
    pixel[2] = 0.0f;
}

namespace {
float polarDegrees(const std::array<float, 3>& direction) {
    return std::acos(std::clamp(direction[2], -1.0f, 1.0f)) * 180.0f / coatPi;
}
}  // namespace

// Views strictly between 12.5 and 30 degrees from the z axis are left out: 20 is refused, while
// 12.5 and 30 themselves pass.
bool ClearCoatFittingStep<float>::viewGivesIndexSamples(const std::array<float, 3>& viewDirection) {
    const float theta = polarDegrees(viewDirection);
    return !(theta > 12.5f && theta < 30.0f);
}

// Turns the view textures into pairs of cosine and coat reflection for estimateIndex. The albedo
// callback is called for the chosen pixels alone, which matters because collectIndexSamples passes
// one that solves a photometric-stereo problem per call.
void ClearCoatFittingStep<float>::takeIndexSamples(ViewMap& map,
                                            const std::function<float(std::size_t x, std::size_t y)>& diffuseAlbedo,
                                            IndexSamples& samples,
                                            const std::function<void(const ViewTexture&, float)>& visited) {
    for (auto& [key, texture] : map) {
        if (!viewGivesIndexSamples(key)) continue;
        const std::size_t pixels = texture->width * texture->height;
        float* values = texture->values.data();
        // About the top 1.5 percent of the pixels lie above this limit, some 150 of 10000. Pixels
        // without a highlight count as zeros, so with few highlights the limit drops to 0 and the
        // positive ratios pass.
        const float limit = utils::stridedQuantile(0.985f, values, pixels, 3);
        for (std::size_t y = 0; y < texture->height; ++y) {
            for (std::size_t x = 0; x < texture->width; ++x) {
                float* pixel = values + (y * texture->width + x) * 3;
                if (!(pixel[0] > limit)) continue;
                samples.emplace_back(pixel[1], pixel[0] - diffuseAlbedo(x, y));
                // Chosen pixels are blacked out, so the texture given to visited shows where
                // samples were taken. The limit was computed before and is unaffected.
                pixel[0] = 0.0f;
            }
        }
        if (visited) visited(*texture, polarDegrees(key));
    }
}

// Tries evenly spaced indices, both range ends included. Per candidate the scale is the mean ratio
// of value to reflectance, and the score is the mean absolute deviation from the scaled curve. As
// the scale absorbs the overall level, it is the change over the cosines that separates the
// candidates. Returns the scale of the best one.
float ClearCoatFittingStep<float>::estimateIndex(const IndexSamples& samples, float& ior, float lower, float upper,
                                          bool writeProtocol, const std::wstring& protocolName) {
    // Limits below 1 are raised to 1. An empty or reversed range needs no search: 1.5 to 1.5 gives
    // index 1.5 and scale 1.
    const float lo = std::max(1.0f, lower);
    const float hi = std::max(1.0f, upper);
    if (lo >= hi) {
        ior = hi;
        return 1.0f;
    }
    // Without samples n is 0 and the divisions below give NaN. That fails the comparison with the
    // best deviation, so ior keeps the caller's value.
    const double n = static_cast<double>(samples.size());
    double bestDeviation = std::numeric_limits<double>::infinity();
    float bestIndex = -1.0f;
    float bestScale = 1.0f;
    std::vector<float> reflectance(samples.size());
    for (int k = 0; k < indexCandidates; ++k) {
        const float eta = lo + (static_cast<float>(k) / static_cast<float>(indexCandidates - 1)) * (hi - lo);
        double sum = 0.0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // A candidate with zero reflectance, as between two media of equal index, gets a
            // non-finite deviation and cannot become the best one.
            reflectance[i] = dielectricFresnel(samples[i].first, eta);
            sum += samples[i].second / reflectance[i];
        }
        const double scale = sum / n;
        double deviation = 0.0;
        for (std::size_t i = 0; i < samples.size(); ++i)
            deviation += std::abs(samples[i].second - scale * reflectance[i]);
        deviation /= n;
        if (deviation < bestDeviation) {
            bestDeviation = deviation;
            bestIndex = eta;
            bestScale = static_cast<float>(scale);
        }
    }
    // No sample gave a finite deviation: keep the caller's index.
    if (bestIndex < 0.0f) return 1.0f;
    ior = bestIndex;
    if (writeProtocol) {
        std::ofstream out(std::filesystem::path(utils::encodeString(protocolName, utils::TextEncoding::Utf8)),
                          std::ios::out | std::ios::trunc | std::ios::binary);
        // The classic locale writes a decimal point whatever the global locale is. Values are
        // divided by the scale so that the second column compares directly with the Fresnel value
        // in the third.
        out.imbue(std::locale::classic());
        for (const auto& [cosine, value] : samples)
            out << cosine << '\t' << value / bestScale << '\t' << dielectricFresnel(cosine, bestIndex) << '\n';
    }
    return bestScale;
}

// Turns the map so that its mean normal points along +z. One rotation serves the whole map, so the
// tilts between pixels are kept and a zero vector stays zero.
void ClearCoatFittingStep<float>::levelNormalMap(ov::Image<float>& normals) {
    const ov::ChannelValues mean = normals.channelMean();
    if (mean.size() != 3)
        throw std::invalid_argument("number of elements between begin and end do not match Matrix dimension");
    float m[3] = {mean[0], mean[1], mean[2]};
    utils::normalizeVector3(m);
    // The cross product of the mean and +z. Its length is the sine of the tilt, and m[2] is the
    // cosine: a mean of (0.6, 0, 0.8) gives the axis (0, -1, 0), sine 0.6 and cosine 0.8.
    float axis[3] = {m[1], -m[0], 0.0f};
    const float s = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1]);
    // The mean already lies on the z axis, and dividing by s would give NaN.
    if (s == 0.0f) return;
    axis[0] /= s;
    axis[1] /= s;
    float r[9];
    utils::rotationMatrix(r, axis, m[2], s);
    const std::size_t pixels = normals.getWidth() * normals.getHeight() * normals.getDepth();
    float* values = normals.data();
    for (std::size_t p = 0; p < pixels; ++p) {
        float* v = values + p * 3;
        // The components are copied first because the rows overwrite v in place.
        const float a = v[0], b = v[1], c = v[2];
        for (int row = 0; row < 3; ++row) v[row] = r[row * 3] * a + r[row * 3 + 1] * b + r[row * 3 + 2] * c;
    }
}

// Angle in degrees between the coat normal and the half vector; at 0 the coat mirrors the light
// straight into the view. The absolute value folds the result into 0 to 90.
float ClearCoatFittingStep<float>::halfVectorAngle(const float* coatNormal, const float* light, const float* view) {
    float h[3] = {light[0] + view[0], light[1] + view[1], light[2] + view[2]};
    const float length = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    // Opposite light and view cancel out. The half vector then stays zero and the angle becomes 90
    // degrees.
    if (length != 0.0f)
        for (float& v : h) v /= length;
    const float d = std::min(1.0f, std::abs(coatNormal[0] * h[0] + coatNormal[1] * h[1] + coatNormal[2] * h[2]));
    return std::fmod(std::acos(d) * 180.0f / coatPi, 360.0f);
}

// The weight falls to 0 towards the mirror direction: with a limit of 10 degrees, 5 degrees gives
// 0.25 and 9 degrees gives 0.81. At the limit, beyond it or for NaN the result is -1;
// removeCoatSamples tests the angle first and so does not pass that on.
float ClearCoatFittingStep<float>::coatSampleWeight(float angle, float limit) {
    if (!(angle < limit)) return -1.0f;
    const float r = angle / limit;
    return r * r;
}

// Filter levels for the hole filling, log2 of the shorter side minus 1, truncated: 256 x 1024
// gives 7, 100 x 100 gives 5, and sides below 4 give 0.
int ClearCoatFittingStep<float>::fillLevels(std::size_t width, std::size_t height) {
    const double side = static_cast<double>(std::min(width, height));
    if (side < 1.0) return 0;
    return std::max(0, static_cast<int>(std::log2(side) - 1.0));
}

namespace {

using brdffitting::BrdfInputSamples;
using KORVELT::utils::ClassicFormat;
using KORVELT::utils::Texture;

constexpr float coatInversePi = 1.0f / coatPi;
constexpr std::uint64_t minSecondarySamples = 180;
constexpr const char* detectionTask = "Detect Clearcoat";
constexpr const char* removalTask = "Sample Removal";

// Texts of the formatter are ASCII apart from the prefix, which stays wide.
std::wstring wide(const std::string& text) {
    return KORVELT::utils::decodeString(text, KORVELT::utils::TextEncoding::Utf8);
}

// Without a mask, or with one that has no data, pixels are admitted. A mask smaller than the map
// refuses the pixels outside it.
bool isAdmitted(const Texture<float>* mask, std::uint64_t x, std::uint64_t y) {
    if (mask == nullptr || mask->data() == nullptr) return true;
    if (x >= mask->getWidth() || y >= mask->getHeight()) return false;
    return mask->at(x, y, 0, 0) > 0.0f;
}

// A pixel outside the map gives a zero vector, and channels the map lacks stay 0. halfVectorAngle
// turns a zero normal into 90 degrees.
std::array<float, 3> pixelNormal(const Texture<float>& normals, std::uint64_t x, std::uint64_t y) {
    std::array<float, 3> n{0.0f, 0.0f, 0.0f};
    if (normals.data() == nullptr || x >= normals.getWidth() || y >= normals.getHeight()) return n;
    for (std::uint64_t c = 0; c < std::min<std::uint64_t>(3, normals.getChannels()); ++c) n[c] = normals.at(x, y, 0, c);
    return n;
}

// The albedo of the photometric-stereo solution of the point-light samples.
float photometricStereoAlbedo(const BrdfInputSamples& directional) {
    brdffitting::data::FittingData fit;
    const brdffitting::metrics::DeltaELinearApproximationMetric<float> metric;
    float albedo = 0.0f;
    brdffitting::PhotometricStereoNormalFittingStep::solveNormal(directional, fit, &albedo, coatInversePi, &metric,
                                                                 1.0f);
    return albedo;
}

// The tolerance and iteration limit set here serve the first attempt in detectPixel; the second
// attempt replaces both, together with the threshold.
brdffitting::LLSNormalEstimationOptions coatNormalOptions(float threshold, float maxError, std::uint64_t gaussians,
                                                          float saturation) {
    brdffitting::LLSNormalEstimationOptions o;
    o.selectionThreshold = threshold;
    o.maxNormalError = maxError;
    o.tolerance = 1e-7f;
    o.maxIterations = 1000;
    o.fitGaussians = true;
    o.numGaussians = gaussians;
    o.shareCentres = true;
    o.minWidth = 1.0f;
    o.minWidthBound = 0.0f;
    o.maxWidth = std::numeric_limits<float>::infinity();
    o.maxHighlightWidth = 3.0f;
    o.minViews = 2;
    // 45 degrees in radians, whereas the angle helpers above return degrees.
    o.minAzimuthSpread = coatPi / 4.0f;
    o.saturationValue = saturation;
    return o;
}

// floor(V * fraction) of the valid pixels.
std::uint64_t shareOf(std::uint64_t valid, double fraction) {
    return static_cast<std::uint64_t>(std::floor(static_cast<double>(valid) * fraction));
}

}  // namespace

// Sample removal is switched on by a positive angle, and both kinds of dumps need a non-empty
// prefix. The flags read this->dumpPrefix because the parameter of that name has been moved from.
// Members are initialised in declaration order, so the class must declare dumpPrefix before the
// two flags.
ClearCoatFittingStep<float>::ClearCoatFittingStep(float minPeakAboveDiffuse, float peakCeiling, float maxFitResidual,
                                                  float defaultDiffuseLevel, float minCoatFraction,
                                                  float holeFillFraction, float sampleRemovalAngle, bool iorGiven,
                                                  bool levelNormals, float minIor, float maxIor,
                                                  std::wstring dumpPrefix, bool dumpImages, bool dumpPixelTexts,
                                                  std::uint64_t llsNumGaussians, float llsSaturationValue,
                                                  bool fillHolesWithMean)
    : minPeakAboveDiffuse(minPeakAboveDiffuse),
      peakCeiling(peakCeiling),
      maxFitResidual(maxFitResidual),
      llsNumGaussians(llsNumGaussians),
      llsSaturationValue(llsSaturationValue),
      defaultDiffuseLevel(defaultDiffuseLevel),
      minCoatFraction(minCoatFraction),
      holeFillFraction(holeFillFraction),
      sampleRemovalAngle(sampleRemovalAngle),
      removeSamples(sampleRemovalAngle > 0.0f),
      iorGiven(iorGiven),
      minIor(minIor),
      maxIor(maxIor),
      levelNormals(levelNormals),
      dumpPrefix(std::move(dumpPrefix)),
      dumpPixelTexts(dumpPixelTexts && !this->dumpPrefix.empty()),
      dumpImages(dumpImages && !this->dumpPrefix.empty()),
      fillHolesWithMean(fillHolesWithMean) {}

// The prefix is joined without a separator, so it can be a folder ending in a slash or the start
// of a file name.
void ClearCoatFittingStep<float>::writeDump(const std::wstring& name, const ov::Image<float>& image) const {
    KORVELT::utils::writeTextureOpenEXR(dumpPrefix + name, image, KORVELT::utils::ExrHeaderAttributes{}, true);
}

// Decides whether one pixel is coated. The comparison of peak and diffuse level comes first
// because it spares the iterative highlight fit for pixels without a clear peak.
ClearCoatFittingStep<float>::PixelResult ClearCoatFittingStep<float>::detectPixel(
    const BrdfInputSamples& secondary, const BrdfInputSamples& directional, const std::wstring& protocolPath,
    Texture<float>& debugTexture) const {
    PixelResult result;
    result.peak = secondary.getRatioRange().second;
    float diffuse = defaultDiffuseLevel;
    if (!directional.isEmpty()) {
        diffuse = photometricStereoAlbedo(directional);
        result.diffuse = diffuse;
    }
    // With a required margin of 0.1 over a diffuse level of 0.45, a peak of 0.5 ends here and one
    // of 0.6 goes on.
    if (minPeakAboveDiffuse > result.peak - diffuse) return result;

    brdffitting::LLSNormalEstimationOptions options =
        coatNormalOptions(diffuse, maxFitResidual, llsNumGaussians, llsSaturationValue);
    brdffitting::LLSNormalEstimate estimate;
    bool found = secondary.estimateSpecularNormal(options, estimate, protocolPath, debugTexture);
    // A bright diffuse level can hide the peak's flanks: once more from the default level.
    if (!found && diffuse > defaultDiffuseLevel) {
        // The second attempt also uses a coarser tolerance, 0.001 instead of 1e-7, and a limit of
        // 50 iterations instead of 1000.
        options.selectionThreshold = defaultDiffuseLevel;
        options.tolerance = 0.001f;
        options.maxIterations = 50;
        // A separate texture keeps the caller's debug image showing the first attempt.
        Texture<float> fresh;
        found = secondary.estimateSpecularNormal(options, estimate, protocolPath, fresh);
    }
    if (!found) return result;
    result.coated = true;
    std::copy(std::begin(estimate.normal), std::end(estimate.normal), result.normal.begin());
    result.highlights = std::move(estimate.highlights);
    result.error = estimate.error;
    result.diffuse = estimate.meanFitError;
    return result;
}

// Solves the pixel's directional luminance samples again, since detection does not keep the
// albedo. Divided by pi it is the BRDF value of a Lambertian surface, which takeIndexSamples
// subtracts from the highlight ratio.
float ClearCoatFittingStep<float>::pixelDiffuseAlbedo(const InputData& input, std::uint64_t x, std::uint64_t y) {
    std::vector<SampleIndex> indices;
    input.collectPixelSampleIndices(x, y, indices, false, ColorType::Luminance, LightType::DirectionalLight);
    BrdfInputSamples directional(0.0f, 0.0f, -1.0f);
    directional.setSamples(input, indices, false);
    return photometricStereoAlbedo(directional) * coatInversePi;
}

// The shared state of the detection region. Everything but the normal copy, the peak image
// and the overview (whose pixels each thread writes apart) changes under the unnamed critical
// section.
struct ClearCoatFittingStep<float>::DetectionRun {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t lights = 0;
    Texture<float>* normals = nullptr;
    PixelList* coated = nullptr;
    // 0 for a pixel without coat, otherwise its position, counted from 1, in both the coated and
    // the highlights list.
    Texture<std::uint64_t>* pixelIndex = nullptr;
    std::vector<Highlights>* highlights = nullptr;
    Texture<float>* peakImage = nullptr;  // only with image dumps
    Texture<float>* overview = nullptr;
    // The next row to hand out. It ends above height, because a thread learns from its own draw
    // that no row is left.
    std::uint64_t nextRow = 0;
    // Both times are summed over the threads and can exceed the elapsed time.
    double fetchSeconds = 0.0;
    double detectSeconds = 0.0;
    // Set by a thread that stopped on a std::exception. A later error replaces the earlier text,
    // and execInternal throws it after the region.
    bool caught = false;
    std::string caughtText;
};

// The work of one detection thread. Rows are drawn one at a time, so a thread with slow rows
// simply takes fewer of them. After an exception this thread stops, while the others go on with
// the remaining rows.
void ClearCoatFittingStep<float>::detectRows(InputData& input, DetectionRun& run,
                                             const KORVELT::utils::Progress& progress) const {
    KORVELT::utils::Timer total;
    total.start();
    double fetchSeconds = 0.0;
    const Texture<float>* mask = input.getMask();
    try {
        BrdfInputSamples secondary(0.0f, 0.0f, -1.0f);
        BrdfInputSamples directional(0.0f, 0.0f, -1.0f);
        std::vector<SampleIndex> indices;
        for (;;) {
            std::uint64_t y = 0;
            std::uint64_t handedOut = 0;
#pragma omp critical
            {
                // Reading and advancing must be one step, or two threads could get the same row.
                // With 3 rows and 2 threads the draws run from 0 to 4, and draws 3 and 4 end the
                // threads.
                y = run.nextRow;
                handedOut = ++run.nextRow;
            }
            if (y >= run.height) {
#pragma omp critical
                {
                    run.fetchSeconds += fetchSeconds;
                    run.detectSeconds += total.stop();
                }
                return;
            }
            // Progress is reported by one thread alone, so the listener gets no concurrent calls
            // from this loop.
            if (omp_get_thread_num() == 0)
                progress.setProgress(static_cast<double>(std::min(handedOut, run.height)) / run.height);

            for (std::uint64_t x = 0; x < run.width; ++x) {
                if (!isAdmitted(mask, x, y)) continue;
                KORVELT::utils::Timer fetch;
                fetch.start();
                input.collectPixelSampleIndices(x, y, indices, true, ColorType::Luminance, LightType::SecondaryLight);
                secondary.setSamples(input, indices, false);
                input.collectPixelSampleIndices(x, y, indices, false, ColorType::Luminance,
                                                LightType::DirectionalLight);
                directional.setSamples(input, indices, false);
                fetchSeconds += fetch.stop();

                const std::wstring protocol =
                    dumpPixelTexts ? dumpPrefix + wide((ClassicFormat("pix_%04d_%04d.txt") % x % y).str())
                                   : std::wstring();
                Texture<float> debug(360, 2 * run.lights, 1, 3);
                PixelResult pixel = detectPixel(secondary, directional, protocol, debug);
                if (pixel.coated) {
                    for (std::uint64_t c = 0; c < 3; ++c) run.normals->at(x, y, 0, c) = pixel.normal[c];
#pragma omp critical
                    {
                        // The three changes must stay in one critical section: the index is the
                        // list's size after the append, so the first coated pixel gets 1 and its
                        // highlights sit at position 0. The list's order depends on thread timing.
                        run.coated->emplace_back(x, y);
                        run.pixelIndex->at(x, y, 0, 0) = run.coated->size();
                        run.highlights->push_back(std::move(pixel.highlights));
                    }
                }
                if (run.peakImage != nullptr) {
                    run.peakImage->at(x, y, 0, 0) = pixel.peak;
                    run.peakImage->at(x, y, 0, 1) = pixel.diffuse;
                    run.peakImage->at(x, y, 0, 2) = pixel.error;
                    if (x == y) {
                        writeDump(wide((ClassicFormat("_gaussian_dbg_%03d.exr") % x).str()), debug);
                        // A diagonal pixel owns 2 * lights + 1 rows of the overview. With 4
                        // lights, pixel 3 fills rows 27 to 34, and row 35 keeps the background as
                        // a separator.
                        const std::uint64_t row0 = (2 * run.lights + 1) * x;
                        for (std::uint64_t r = 0; r < debug.getHeight(); ++r)
                            for (std::uint64_t col = 0; col < debug.getWidth(); ++col)
                                for (std::uint64_t c = 0; c < 3; ++c)
                                    run.overview->at(col, row0 + r, 0, c) = debug.at(col, r, 0, c);
                    }
                }
            }
        }
    } catch (const std::exception& e) {
#pragma omp critical
        {
            run.caught = true;
            run.caughtText = e.what();
        }
    }
}

// Passes over pixels that are out of range or have index 0, so the caller can offer the whole map
// without testing for a coat.
void ClearCoatFittingStep<float>::addPixelToViewMap(ViewMap& map, std::size_t width, std::size_t height, std::size_t x,
                                                    std::size_t y, const Texture<float>& normals,
                                                    const Texture<std::uint64_t>& pixelIndex,
                                                    const std::vector<Highlights>& highlights) {
    if (x >= width || y >= height) return;
    const std::uint64_t k = pixelIndex.at(x, y, 0, 0);
    if (k == 0 || k > highlights.size()) return;
    const std::array<float, 3> n = pixelNormal(normals, x, y);
    for (const brdffitting::LLSHighlight& h : highlights[k - 1])
        addHighlight(map, width, height, x, y, n.data(), h.viewDirection, h.peakValue);
}

// Needs the highlights from detection, so it must run before they are released. It works in a
// single thread because the order of the pixels decides the keys of the view map.
void ClearCoatFittingStep<float>::collectIndexSamples(const InputData& input,
                                                      const std::vector<Highlights>& highlights,
                                                      const Texture<float>& normals,
                                                      const Texture<std::uint64_t>& pixelIndex,
                                                      IndexSamples& samples) const {
    const std::size_t width = input.getWidth();
    const std::size_t height = input.getHeight();
    ViewMap map;
    // The centre pixel's views are the first keys: views of the other pixels join them.
    addPixelToViewMap(map, width, height, width / 2, height / 2, normals, pixelIndex, highlights);
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) addPixelToViewMap(map, width, height, x, y, normals, pixelIndex, highlights);

    int written = 0;
    takeIndexSamples(
        map, [&input](std::size_t x, std::size_t y) { return pixelDiffuseAlbedo(input, x, y); }, samples,
        [&](const ViewTexture& texture, float theta) {
            if (!dumpImages) return;
            Texture<float> ratios(texture.width, texture.height, 1, 1);
            for (std::size_t p = 0; p < texture.width * texture.height; ++p) ratios.data()[p] = texture.values[p * 3];
            writeDump(wide((ClassicFormat("ccior_view_%04d_%f.exr") % written % static_cast<double>(theta)).str()),
                      ratios);
            ++written;
        });
}

// Fills the pixels where the mask is 0 by filtering from their surroundings, and stores the coat
// found there in the input as well as in the maps.
void ClearCoatFittingStep<float>::fillHoles(const Texture<float>& mask, Texture<float>& ior, Texture<float>& normals,
                                            InputData& input, std::vector<float>& buffer) const {
    if (dumpImages) {
        writeDump(L"ccior.prefill.exr", ior);
        writeDump(L"ccn.prefill.exr", normals);
        writeDump(L"ppmask.exr", mask);
    }
    const int levels = fillLevels(mask.getWidth(), mask.getHeight());
    ov::Image<float> kernel;
    makeGaussianKernel(3, kernel, -1.0);
    const Texture<float> filterKernel(kernel);
    Texture<float> filledIor;
    Texture<float> filledNormals;
    KORVELT::utils::fillTexture(ior, filledIor, mask, filterKernel, levels, 0.001f, 192, 100);
    KORVELT::utils::fillTexture(normals, filledNormals, mask, filterKernel, levels, 0.001f, 192, 100);
    if (dumpImages) {
        writeDump(L"ccior.pp.exr", filledIor);
        writeDump(L"ccn.pp.exr", filledNormals);
    }
    // The filled index map is taken over whole, before the loop reads it. The normals are replaced
    // in the holes alone, so measured normals stay exact.
    ior.swap(filledIor);
    for (std::uint64_t y = 0; y < mask.getHeight(); ++y) {
        for (std::uint64_t x = 0; x < mask.getWidth(); ++x) {
            if (mask.at(x, y, 0, 0) != 0.0f) continue;
            // Blending unit vectors generally shortens them, so the filtered normal is brought
            // back to unit length.
            std::array<float, 3> n = pixelNormal(filledNormals, x, y);
            KORVELT::utils::normalizeVector3(n.data());
            for (std::uint64_t c = 0; c < 3; ++c) normals.at(x, y, 0, c) = n[c];
            input.setCoating(x, y, n, ior.at(x, y, 0, 0), buffer);
        }
    }
}

// Gives the holes the mean of the measured normals and the common index. coated must not be empty
// because its size is a divisor; the caller's test against the filling share ensures at least one
// entry.
void ClearCoatFittingStep<float>::fillHolesWithMeanNormal(const Texture<float>& mask, Texture<float>& ior,
                                                          Texture<float>& normals, float index, PixelList& coated,
                                                          InputData& input, std::vector<float>& buffer) const {
    std::array<float, 3> m{0.0f, 0.0f, 0.0f};
    for (const auto& [x, y] : coated)
        for (std::uint64_t c = 0; c < 3; ++c) m[c] += normals.at(x, y, 0, c);
    const float share = 1.0f / static_cast<float>(coated.size());
    for (float& v : m) v *= share;
    KORVELT::utils::normalizeVector3(m.data());
    const Texture<float>* inputMask = input.getMask();
    for (std::uint64_t y = 0; y < mask.getHeight(); ++y) {
        for (std::uint64_t x = 0; x < mask.getWidth(); ++x) {
            if (!isAdmitted(inputMask, x, y) || mask.at(x, y, 0, 0) != 0.0f) continue;
            ior.at(x, y, 0, 0) = index;
            for (std::uint64_t c = 0; c < 3; ++c) normals.at(x, y, 0, c) = m[c];
            input.setCoating(x, y, m, index, buffer);
            // Appended so that sample removal also treats the filled pixels. The mean is already
            // complete and does not include them.
            coated.emplace_back(x, y);
        }
    }
}

// Works in three stages: secondary-light samples are disabled, samples near the coat's mirror
// direction are weighted down, and directional luminance samples that are still too bright are
// disabled. Different pixels run in parallel; the two index lists are scratch space of the calling
// thread, and changes to input and counts happen in critical sections.
void ClearCoatFittingStep<float>::removeCoatSamples(InputData& input, const Texture<float>& normals, std::uint64_t x,
                                                    std::uint64_t y, std::vector<SampleIndex>& secondary,
                                                    std::vector<SampleIndex>& all, RemovalCounts& counts) const {
    if (!isAdmitted(input.getMask(), x, y)) return;
    const std::array<float, 3> n = pixelNormal(normals, x, y);
    input.collectPixelSampleIndices(x, y, secondary, true, ColorType::Luminance, LightType::SecondaryLight);
#pragma omp critical
    {
        // Collecting the full list in the same critical section keeps other threads from changing
        // the input between the two calls.
        counts.secondaryRemoved += input.disableSamples(secondary);
        input.collectPixelSampleIndices(x, y, all, true, ColorType::Unspecific, LightType::AllLights);
    }

    const auto isDirectionalLuminance = [](const SampleIndex& s) {
        return s.colorType == ColorType::Luminance && s.lightType == LightType::DirectionalLight;
    };
    LightList<float> lights;
    LightList<float> uncoated;
    std::vector<float> values;
    float minV = FLT_MAX;
    float sumW = 0.0f;
    float sumWV = 0.0f;
    for (const SampleIndex& s : all) {
        input.getLights(s, lights, true);
        const std::array<float, 3> view = input.getViewDirection(s, true);
        for (const std::array<float, 3>& l : lights.directions) {
            const float angle = halfVectorAngle(n.data(), l.data(), view.data());
            // One light near the mirror direction is enough. The break keeps the sample from being
            // reweighted and counted again for its other lights.
            if (angle < sampleRemovalAngle) {
#pragma omp critical
                {
                    input.setSampleMask(s, coatSampleWeight(angle, sampleRemovalAngle));
                    counts.reweighted += 1;
                }
                break;
            }
        }
        if (!isDirectionalLuminance(s)) continue;
        if (input.hasCoating()) {
            // Behind the coated lights: the value below is still read against the first of them.
            input.getLights(s, uncoated, false);
            // Appended at the end, so front() remains the first light of the earlier call unless
            // that call returned none.
            lights.directions.insert(lights.directions.end(), uncoated.directions.begin(), uncoated.directions.end());
            lights.intensities.insert(lights.intensities.end(), uncoated.intensities.begin(),
                                      uncoated.intensities.end());
        }
        if (lights.directions.empty()) continue;
        input.getRadiance(s, values);
        // Dividing by the light's z component takes out the cosine falloff: radiance 0.3 at z =
        // 0.5 counts as 0.6.
        const float v = values.at(0) / lights.directions.front()[2];
        const float w = input.getWeight(s);
        minV = std::min(minV, v);
        sumW += w;
        sumWV += v * w;
    }

    // If no sample contributed, this is 0 / 0. The threshold is then NaN, no value compares
    // greater, and nothing is disabled.
    const float mean = sumWV / sumW;
    // Values may exceed the mean by twice its distance from the minimum: mean 0.2 and minimum 0.1
    // give 0.4, so 0.5 is an outlier and 0.35 stays.
    const float threshold = mean + 2.0f * (mean - minV);
    for (const SampleIndex& s : all) {
        if (!(input.getWeight(s) > 0.0f) || !isDirectionalLuminance(s)) continue;
        input.getLights(s, lights, false);
        if (lights.directions.empty()) continue;
        input.getRadiance(s, values);
        const float v = values.at(0) / lights.directions.front()[2];
#pragma omp critical
        {
            counts.candidates += 1;
            if (v > threshold) {
                input.disableSample(s);
                // The same measurement may also exist as a colour sample, where the outlier would
                // otherwise remain. The pair counts as one removal.
                SampleIndex twin = s;
                twin.colorType = ColorType::Trichromatic;
                if (input.isValid(twin, 1)) input.disableSample(twin);
                counts.outliersRemoved += 1;
            }
        }
    }
}

void ClearCoatFittingStep<float>::removeSamplesOfPixels(InputData& input, const Texture<float>& normals,
                                                        const PixelList& coated,
                                                        KORVELT::utils::ProgressListener* listener) const {
    if (listener != nullptr) listener->setActionText(std::wstring(L"Remove clear coat samples from data..."));
    const int threads = std::max(1, omp_get_max_threads());
    // Indexing by thread number lets the lists keep their memory from pixel to pixel without a
    // lock. The loop must not use more threads than there are lists.
    std::vector<std::vector<SampleIndex>> secondary(static_cast<std::size_t>(threads));
    std::vector<std::vector<SampleIndex>> all(static_cast<std::size_t>(threads));
    RemovalCounts counts;
    KORVELT::utils::guardedParallelFor(static_cast<std::int64_t>(coated.size()), threads, removalTask,
                                       [&](std::int64_t i) {
                                           const auto t = static_cast<std::size_t>(omp_get_thread_num());
                                           const auto& [x, y] = coated[static_cast<std::size_t>(i)];
                                           removeCoatSamples(input, normals, x, y, secondary[t], all[t], counts);
                                       });
    if (listener == nullptr) return;
    // A share of no candidates is none; the printed percentage is truncated.
    const double share = counts.candidates == 0
                             ? 0.0
                             : 100.0 * static_cast<double>(counts.outliersRemoved) / static_cast<double>(counts.candidates);
    // With 10 secondary samples and 3 of 120 candidates removed, the text says 13 samples and (10,
    // 3 / 120 (2%)), as 2.5 is cut to 2.
    listener->log(wide((ClassicFormat("Removed %d samples (%d, %d / %d (%d%%)); Reweighted %d samples\n") %
                        (counts.secondaryRemoved + counts.outliersRemoved) % counts.secondaryRemoved %
                        counts.outliersRemoved % counts.candidates % static_cast<std::int64_t>(share) %
                        counts.reweighted)
                           .str()));
}

// Missing maps or too few secondary-light samples end the step with an exception before the input
// is changed. Too few coated pixels are a normal outcome and just return.
void ClearCoatFittingStep<float>::execInternal(InputData& input, FittingData& data,
                                               KORVELT::utils::ProgressListener* listener) {
    if (listener != nullptr) listener->setActionText(std::wstring(L"Checking for clear coat"));
    if (!data.ccNormal) throw std::runtime_error("Clear-coat fitting invoked but no clear-coat normal map present");
    if (!data.ccIor) throw std::runtime_error("Clear-coat fitting invoked but no clear-coat IOR map present");
    if (input.getNumSamples(LightType::SecondaryLight) < minSecondarySamples)
        throw std::runtime_error("LLS sampling too low for reliable Clear-coat fitting");

    // The step's time is booked however the run ends.
    struct Booking {
        StepStatistics& statistics;
        KORVELT::utils::Timer timer;
        ~Booking() { statistics.addExecution(timer.stop(), 0.0, 0.0, 0, 1); }
    } booking{statistics, KORVELT::utils::Timer()};
    booking.timer.start();
    if (listener != nullptr) listener->setProgress(0.0);

    // The phases work on these maps, which reach data through the swaps at the end; an exception
    // or the early return skips the swaps. Coating and sample changes already made to the input
    // are not undone.
    Texture<float> normals(*data.ccNormal);
    Texture<float> ior(*data.ccIor);
    const std::uint64_t width = input.getWidth();
    const std::uint64_t height = input.getHeight();
    const std::uint64_t valid = input.getNumValidPixels();
    KORVELT::utils::ProgressCounter phases{listener, iorGiven ? 2u : 3u, 0};

    PixelList coated;
    coated.reserve(valid);
    Texture<std::uint64_t> pixelIndex(width, height, 1, 1);
    std::vector<Highlights> highlights;
    highlights.reserve(valid);
    const std::uint64_t lights = static_cast<std::uint64_t>(std::max<std::int32_t>(input.getNumLights(), 0));
    Texture<float> overview(360, (2 * lights + 1) * width, 1, 3);
    // A first channel of 10 marks the background, so rows without a pixel's debug image stand out.
    for (std::uint64_t p = 0; p < overview.getWidth() * overview.getHeight(); ++p) overview.data()[p * 3] = 10.0f;
    Texture<float> peakImage;
    if (dumpImages) peakImage = Texture<float>(width, height, 1, 3);

    DetectionRun run;
    run.width = width;
    run.height = height;
    run.lights = lights;
    run.normals = &normals;
    run.coated = &coated;
    run.pixelIndex = &pixelIndex;
    run.highlights = &highlights;
    run.peakImage = dumpImages ? &peakImage : nullptr;
    run.overview = &overview;
    {
        const KORVELT::utils::SubProgress detection = KORVELT::utils::makeSubProgress(phases, 1);
        // One slot per thread lets the handlers store their text without a lock.
        std::vector<std::string> messages(static_cast<std::size_t>(std::max(1, omp_get_max_threads())));
        std::atomic<bool> failed{false};
#pragma omp parallel
        {
            const auto thread = static_cast<std::size_t>(omp_get_thread_num());
            // Nothing may leave the parallel region: an escaping exception ends the process.
            try {
                ov::CrashHandling::SafeCall(detectionTask, ov::CrashHandling::CrashHandlerConsole,
                                            [&] { detectRows(input, run, detection); });
            } catch (const std::exception& e) {
                failed = true;
                if (thread < messages.size()) messages[thread] = e.what();
            } catch (...) {
                failed = true;
                if (thread < messages.size()) messages[thread] = "Unreconized exception type";
            }
        }
        // Both kinds of failure are raised after the threads have joined and before the lists are
        // used, since a stopped thread leaves them incomplete.
        if (failed.load()) KORVELT::utils::throwWithItemList(messages, detectionTask);
        if (run.caught) throw std::runtime_error(run.caughtText);
    }

    if (dumpImages) {
        writeDump(L"max_diffuse_map.exr", peakImage);
        writeDump(L"gaussian_dbg.exr", overview);
    }
    statistics.getChild("Clear coat detection").addExecution(run.fetchSeconds, run.detectSeconds, 0.0, 0, 1);

    const std::uint64_t n = coated.size();
    // Without any valid pixel there is nothing to compare: no coat, and 0 % of nothing.
    const double percent = valid == 0 ? 0.0 : 100.0 * static_cast<double>(n) / static_cast<double>(valid);
    // With 1000 valid pixels and a minimum share of 0.05, 50 coated pixels are enough and 49 end
    // the step here.
    if (valid == 0 || n < shareOf(valid, minCoatFraction)) {
        if (listener != nullptr) {
            listener->log(wide((ClassicFormat("No clear coat found (%d/%d = %.1f%%)") % n % valid % percent).str()));
            listener->setProgress(1.0);
        }
        return;
    }
    if (listener != nullptr)
        listener->setActionText(
            wide((ClassicFormat("Clear coat detected (%d/%d = %.1f%%)... ") % n % valid % percent).str()));
    KORVELT::utils::Timer indexTimer;
    indexTimer.start();
    // Stays in use when a given index map holds nothing but zeros, or when estimateIndex finds no
    // finite deviation.
    float index = 1.5f;

    if (!iorGiven) {
        phases.increment();
        if (listener != nullptr) listener->setActionText(std::wstring(L"Generate binder IOR model..."));
        IndexSamples samples;
        collectIndexSamples(input, highlights, normals, pixelIndex, samples);
        // Swapping with an empty vector releases the memory, which clear() would not guarantee.
        std::vector<Highlights>().swap(highlights);
        estimateIndex(samples, index, minIor, maxIor, !dumpPrefix.empty(), dumpPrefix + L"ior_final.txt");
    } else if (ior.data() != nullptr &&
               std::any_of(ior.data(), ior.data() + ior.getValueCount(), [](float v) { return v != 0.0f; })) {
        index = ior.channelMean()[0];
    }

    phases.increment();
    if (listener != nullptr)
        listener->setActionText(wide((ClassicFormat("Store clear coat model...(f_ior=%f)") % index).str()));

    Texture<float> coatMask(width, height, 1, 1);
    std::vector<float> buffer;
    // setCoating takes normal and index together, so storing has to wait for the index. The mask
    // marks the measured pixels for the hole filling.
    for (const auto& [x, y] : coated) {
        ior.at(x, y, 0, 0) = index;
        coatMask.at(x, y, 0, 0) = 1.0f;
        input.setCoating(x, y, pixelNormal(normals, x, y), index, buffer);
    }

    // With 1000 valid pixels and a share of 0.5, filling runs for 501 to 999 coated pixels; at
    // 1000 there are no holes.
    if (shareOf(valid, holeFillFraction) < n && n < valid) {
        if (listener != nullptr) listener->setActionText(std::wstring(L"Filling holes in clear coat..."));
        if (fillHolesWithMean) {
            fillHolesWithMeanNormal(coatMask, ior, normals, index, coated, input, buffer);
        } else {
            fillHoles(coatMask, ior, normals, input, buffer);
            // fillHoles treats the whole map, so the list is rebuilt from it. removeCoatSamples
            // later skips the pixels that the input mask refuses.
            coated.clear();
            for (std::uint64_t y = 0; y < height; ++y)
                for (std::uint64_t x = 0; x < width; ++x) coated.emplace_back(x, y);
            ior.fill(index);
        }
    }

    // Removal must come before levelling: it compares the normals with light and view directions,
    // and levelling rotates the map's normals but neither those directions nor the coat stored in
    // the input.
    if (removeSamples) removeSamplesOfPixels(input, normals, coated, listener);
    if (levelNormals) levelNormalMap(normals);

    data.ccIor->swap(ior);
    data.ccNormal->swap(normals);

    if (listener != nullptr) listener->setProgress(1.0);
    // The timer started before the index estimate, so this entry also covers storing, hole filling
    // and sample removal.
    statistics.getChild("Clear Coat IOR fitting").addExecution(indexTimer.stop(), 0.0, 0.0, 0, 1);
}

}  // namespace KORVELT::fitting::svbrdffitting
