// The clear-coat step of an SVBRDF fit. A clear coat shows in linear-light-source samples as a
// narrow mirror reflection far above the diffuse level: every pixel is tested, coat normals are
// fitted to the reflection peaks, one binder index is estimated from the Fresnel falloff of the
// peaks, uncoated holes are filled, the input learns the coating of every coated pixel, the
// samples the coat dominates are removed or down-weighted, and the coat maps are stored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "processing/fitting/lls_cost_functions.h"
#include "processing/svbrdffitting/fitting_step.h"
#include "processing/svbrdffitting/svbrdf_input_data.h"

namespace ov {
template <class T>
class Image;
}
namespace KORVELT::fitting::brdffitting {
class BrdfInputSamples;
}  // namespace KORVELT::fitting::brdffitting
namespace KORVELT::utils {
class Progress;
}

namespace KORVELT::fitting::svbrdffitting {

template <typename T>
class ClearCoatFittingStep;

template <>
class ClearCoatFittingStep<float> : public FittingStep<float> {
public:
    using Highlights = std::vector<brdffitting::LLSHighlight>;
    using PixelList = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

    // The dump flags are cleared without a prefix; samples are removed for an angle above 0.
    ClearCoatFittingStep(float minPeakAboveDiffuse, float peakCeiling, float maxFitResidual, float defaultDiffuseLevel,
                         float minCoatFraction, float holeFillFraction, float sampleRemovalAngle, bool iorGiven,
                         bool levelNormals, float minIor, float maxIor, std::wstring dumpPrefix, bool dumpImages,
                         bool dumpPixelTexts, std::uint64_t llsNumGaussians, float llsSaturationValue,
                         bool fillHolesWithMean);

    StepStatistics& getStatistics() override { return statistics; }
    const std::wstring& getDumpPrefix() const { return dumpPrefix; }

    // What the pixel test found of one pixel.
    struct PixelResult {
        bool coated = false;
        std::array<float, 3> normal{0.0f, 0.0f, 1.0f};
        Highlights highlights;
        float peak = 0.0f;
        float diffuse = 0.0f;  // the albedo, or the coat fit's mean error when coated
        float error = 0.0f;
    };
    // secondary: the pixel's linear-light-source samples; directional: its point-light ones.
    PixelResult detectPixel(const brdffitting::BrdfInputSamples& secondary,
                            const brdffitting::BrdfInputSamples& directional, const std::wstring& protocolPath,
                            KORVELT::utils::Texture<float>& debugTexture) const;

    // The photometric-stereo albedo of the pixel's directional luminance samples, times 1/pi.
    static float pixelDiffuseAlbedo(const InputData& input, std::uint64_t x, std::uint64_t y);

    // The counters of the sample clean-up, changed under the one unnamed critical section.
    struct RemovalCounts {
        std::uint64_t secondaryRemoved = 0;
        std::uint64_t outliersRemoved = 0;
        std::uint64_t candidates = 0;
        std::uint64_t reweighted = 0;
    };
    // The clean-up of one coated pixel: its secondary-light samples are disabled, samples whose
    // half vector lies within the removal angle of the coat normal are down-weighted, and
    // directional luminance samples far above the pixel's mean go with their trichromatic twin.
    // `secondary` and `all` are the calling thread's index arrays.
    void removeCoatSamples(InputData& input, const KORVELT::utils::Texture<float>& normals, std::uint64_t x,
                           std::uint64_t y, std::vector<SampleIndex>& secondary, std::vector<SampleIndex>& all,
                           RemovalCounts& counts) const;

    // A view direction ordered by x, then y, then z, each by float "less than".
    struct ViewDirectionLess {
        bool operator()(const std::array<float, 3>& a, const std::array<float, 3>& b) const;
    };
    // Per view, a (width, height) texture of three channels: peak / cosine, cosine, 0.
    struct ViewTexture {
        std::size_t width = 0;
        std::size_t height = 0;
        std::vector<float> values;
    };
    using ViewMap = std::map<std::array<float, 3>, std::shared_ptr<ViewTexture>, ViewDirectionLess>;
    using IndexSamples = std::vector<std::pair<float, float>>;  // (cosine, value)

    // The first entry, in map order, whose key lies less than 10 degrees from the direction; a
    // new zero entry keyed by the direction when there is none.
    static ViewTexture& viewEntry(ViewMap& map, const std::array<float, 3>& direction, std::size_t width,
                                  std::size_t height);
    // Records one highlight of the pixel: (peak / c, c, 0) with c the cosine between the coat
    // normal and the view, 0 when not positive. A highlight with cosine 0 carries no usable
    // ratio and is skipped.
    static void addHighlight(ViewMap& map, std::size_t width, std::size_t height, std::size_t x, std::size_t y,
                             const float* coatNormal, const float* viewDirection, float peakValue);

    // Whether a view of the map gives index samples: not when its polar angle lies strictly
    // between 12.5 and 30 degrees.
    static bool viewGivesIndexSamples(const std::array<float, 3>& viewDirection);
    // Per view that gives samples, in map order: the pixels whose ratio lies above the view's
    // 0.985 quantile give (cosine, ratio - diffuse albedo of the pixel) and their ratio is then
    // cleared. `visited` sees each such view with its polar angle after its samples are taken.
    static void takeIndexSamples(
        ViewMap& map, const std::function<float(std::size_t x, std::size_t y)>& diffuseAlbedo, IndexSamples& samples,
        const std::function<void(const ViewTexture&, float thetaDegrees)>& visited = {});

    // The index in [max(1, lower), max(1, upper)], of 250 evenly spaced candidates, whose scaled
    // Fresnel curve deviates least from the samples; the first of equal deviations wins. Returns
    // the winner's scale. Without a finite deviation (no samples) the index is left as it was
    // and no protocol is written. With the protocol flag, one tab-separated line per sample:
    // cosine, value / scale, reflectance at the index.
    static float estimateIndex(const IndexSamples& samples, float& ior, float lower, float upper, bool writeProtocol,
                               const std::wstring& protocolName);

    // Rotates every normal of the three-channel map so that their normalised mean becomes
    // (0, 0, 1); normals whose mean is already on the z axis stay as they are.
    static void levelNormalMap(ov::Image<float>& normals);

    // Degrees between the coat normal and the half vector of the light and view, in [0, 90].
    static float halfVectorAngle(const float* coatNormal, const float* light, const float* view);
    // The sample mask for a half-vector angle: (angle / limit)² below the limit, else none (-1).
    static float coatSampleWeight(float angle, float limit);

    // Levels of the pyramid fill for an image side: at least 0.
    static int fillLevels(std::size_t width, std::size_t height);

    // Every highlight of one coated pixel (pixel index k != 0) into the view map; nothing for
    // an uncoated pixel.
    static void addPixelToViewMap(ViewMap& map, std::size_t width, std::size_t height, std::size_t x, std::size_t y,
                                  const KORVELT::utils::Texture<float>& normals,
                                  const KORVELT::utils::Texture<std::uint64_t>& pixelIndex,
                                  const std::vector<Highlights>& highlights);

protected:
    void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) override;

private:
    struct DetectionRun;
    // The rows handed out to one thread of the detection region.
    void detectRows(InputData& input, DetectionRun& run, const KORVELT::utils::Progress& progress) const;
    // The centre pixel first, then every pixel row by row, into the view map; then the samples
    // of each usable view.
    void collectIndexSamples(const InputData& input, const std::vector<Highlights>& highlights,
                             const KORVELT::utils::Texture<float>& normals,
                             const KORVELT::utils::Texture<std::uint64_t>& pixelIndex, IndexSamples& samples) const;
    // The pyramid fill of the coat index and normals over the pixels outside the coat mask.
    void fillHoles(const KORVELT::utils::Texture<float>& mask, KORVELT::utils::Texture<float>& ior,
                   KORVELT::utils::Texture<float>& normals, InputData& input, std::vector<float>& buffer) const;
    // The mean coat normal and the step's index for every admitted pixel outside the coat mask.
    void fillHolesWithMeanNormal(const KORVELT::utils::Texture<float>& mask, KORVELT::utils::Texture<float>& ior,
                                 KORVELT::utils::Texture<float>& normals, float index, PixelList& coated,
                                 InputData& input, std::vector<float>& buffer) const;
    void removeSamplesOfPixels(InputData& input, const KORVELT::utils::Texture<float>& normals,
                               const PixelList& coated, KORVELT::utils::ProgressListener* listener) const;
    void writeDump(const std::wstring& name, const ov::Image<float>& image) const;

    StepStatistics statistics;
    float minPeakAboveDiffuse;
    [[maybe_unused]] float peakCeiling;  // kept with the step; nothing reads it
    float maxFitResidual;
    std::uint64_t llsNumGaussians;
    float llsSaturationValue;
    float defaultDiffuseLevel;
    double minCoatFraction;
    double holeFillFraction;
    float sampleRemovalAngle;  // degrees
    bool removeSamples;
    bool iorGiven;
    float minIor;
    float maxIor;
    bool levelNormals;
    std::wstring dumpPrefix;
    bool dumpPixelTexts;
    bool dumpImages;
    bool fillHolesWithMean;
};

}  // namespace KORVELT::fitting::svbrdffitting
