/*
 * Converts measured (theta, phi) directions to points and builds the lookup grid over them,
 * handing the progress listener straight to the build.
 */
#include "processing/legacy/btf_directions.h"

namespace KORVELT::legacy::btfdecode {

void buildDirectionLookup(utils::HemisphereLerpLUT& grid, const std::vector<std::array<float, 2>>& directions,
                          ov::ProgressListener* listener) {
    std::vector<utils::Point2f> points;
    utils::convertDirectionList(directions, 2, points, 1);
    grid.build(points, listener);
}

}  // namespace KORVELT::legacy::btfdecode
