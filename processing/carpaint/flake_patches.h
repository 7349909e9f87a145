// Flake patches: the zero-mean flake residuals of the spatially resolved samples, grouped by
// geometry, and the small square patches cut from them that feed the flake texture synthesis.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <Imath/half.h>
#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/carpaint/debug_output.h"
#include "processing/utils/texture.h"

namespace axf::resource {
class ColorSpec;
}
namespace ov::measurement {
class Measurement;
}

namespace KORVELT::fitting::carpaint {

class CarPaintPatchProcessingBase : public CarPaintProcessingBase {
public:
    // One image sample with the coat undone: its outside directions, its angles inside the coat
    // and the image with its channel means removed.
    struct PatchData {
        std::array<float, 3> viewDirection{};
        std::array<float, 3> lightDirection{};
        float thetaF = 0.0f;
        float thetaI = 0.0f;
        float meanValue = 0.0f;
        KORVELT::utils::Texture<Imath::half> residual;
        // Closed pixel rectangle: origin, then inclusive extent (width - 1, height - 1).
        std::array<std::int64_t, 4> pixelRect{};
    };
    using PatchDataPtr = boost::shared_ptr<PatchData>;
    using PatchDataGroup = std::list<PatchDataPtr>;
};

}  // namespace KORVELT::fitting::carpaint

namespace KORVELT::fitting::carpaint::v2 {

// The flake code's default parameters, from which the encoder builds its patch settings.
struct FlakeParameterDefaults {
    std::int64_t patchSize = 8;
    std::int64_t patchStep = 4;
    float brightFraction = 0.25f;
    float brightNeighbourLimit = 6.0f;
    int brightWindow = 5;
};

struct FlakePatchSettings {
    std::int64_t window = 12;
    std::int64_t step = 4;
    float uniformityFactor = 100.0f;
    float brightFraction = 0.25f;
    float brightNeighbourLimit = 24.0f;
    int brightWindow = 10;
    std::int64_t minPatches = 30;
};

// The closed pixel rectangle of a width x height image. std::invalid_argument "set cardinality of
// closed interval must not be less than 1" for an empty side.
std::array<std::int64_t, 4> closedPixelRect(std::uint64_t width, std::uint64_t height);

using MeasurementList = std::vector<std::shared_ptr<ov::measurement::Measurement>>;

// Whether every value of the image is a finite number.
bool allFinite(const ov::Image<float>& image);

// The flake residuals of every spatial sample lit from one direction: both directions refracted
// into a coat of index coatIor, the values divided by the two Fresnel transmissions, converted
// into the target colour spec and freed of their channel means. Appends to the groups (one per
// geometry name, in order of first appearance) and names; pixelsPerMM is that of the last
// sample taken. A sample that total reflection or a spot of no width would fill with infinite
// values, or one without a finite pixel, is skipped with a warning. Pixels with a value that is
// not a finite number are left out of their image's means and of the range, with a warning
// naming the geometry and their count, and stay NaN in the residual. The range (minimum,
// maximum) of all finite residual values.
std::pair<float, float> extractFlakePatchData(const MeasurementList& measurements,
                                              const boost::shared_ptr<const axf::resource::ColorSpec>& target,
                                              float coatIor, std::vector<CarPaintPatchProcessingBase::PatchDataGroup>& groups,
                                              std::vector<std::wstring>& names, float imageScale, float& pixelsPerMM);

// Cuts w x w windows every `step` pixels (the last window of a row or column, at W - w or
// H - w, is never cut), drops those with a value that is not finite, bright clusters or uneven
// brightness, and scales the rest by the contrast scale. std::runtime_error for a window or step below 1.
std::deque<KORVELT::utils::Texture<float>> cutFlakePatches(
    const CarPaintPatchProcessingBase::PatchDataGroup& group, const FlakePatchSettings& settings,
    float contrastScale);

}  // namespace KORVELT::fitting::carpaint::v2
