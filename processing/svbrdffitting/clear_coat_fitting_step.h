// Parts of the clear-coat step that run once the coated pixels are known: the binder index from
// the Fresnel falloff of the coat highlights, the grouping of highlights by view and the
// levelling of the coat normals. The per-pixel detection, hole filling and sample clean-up build
// on these.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ov {
template <class T>
class Image;
}

namespace KORVELT::fitting::svbrdffitting {

class ClearCoatFittingStep {
public:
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
    static void levelNormals(ov::Image<float>& normals);

    // Degrees between the coat normal and the half vector of the light and view, in [0, 90].
    static float halfVectorAngle(const float* coatNormal, const float* light, const float* view);
    // The sample mask for a half-vector angle: (angle / limit)² below the limit, else none (-1).
    static float coatSampleWeight(float angle, float limit);

    // Levels of the pyramid fill for an image side: at least 0.
    static int fillLevels(std::size_t width, std::size_t height);
};

}  // namespace KORVELT::fitting::svbrdffitting
