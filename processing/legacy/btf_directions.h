// The direction grids of the factorised legacy BTF decoders: measured (theta, phi) directions
// projected onto the unit disc, a lookup grid over them, and the three nearest measured
// directions with their weights for any query.
#pragma once

#include <array>
#include <vector>

#include "processing/utils/hemisphere_lerp_lut.h"

namespace ov {
class ProgressListener;
}

namespace KORVELT::legacy::btfdecode {

// Projects the directions and builds the grid from them; `listener` may be null.
void buildDirectionLookup(utils::HemisphereLerpLUT& grid, const std::vector<std::array<float, 2>>& directions,
                          ov::ProgressListener* listener);

// Indices into the directions the grid was built from, and their weights. Mode 1 takes
// projected (u, v), any other mode (theta, phi). A grid without cells answers index 0 with
// weight 1. Inline: the decoders call it twice per evaluation.
inline const utils::HemisphereLerpLUT::Entry& lookupDirection(const utils::HemisphereLerpLUT& grid, float a, float b,
                                                               int coordinateMode) {
    static const utils::HemisphereLerpLUT::Entry single{{0, 0, 0}, {1.0f, 0.0f, 0.0f}};
    if (grid.entries.empty()) return single;
    if (coordinateMode == 1) return grid.lookup(a, b);
    const utils::Point2f point = utils::projectThetaPhi(a, b);
    return grid.lookup(point[0], point[1]);
}

}  // namespace KORVELT::legacy::btfdecode
