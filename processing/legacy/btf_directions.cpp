#include "processing/legacy/btf_directions.h"

namespace KORVELT::legacy::btfdecode {

void buildDirectionLookup(utils::HemisphereLerpLUT& grid, const std::vector<std::array<float, 2>>& directions,
                          ov::ProgressListener* listener) {
    std::vector<utils::Point2f> points;
    utils::convertDirectionList(directions, 2, points, 1);
    grid.build(points, listener);
}

const utils::HemisphereLerpLUT::Entry& lookupDirection(const utils::HemisphereLerpLUT& grid, float a, float b,
                                                        int coordinateMode) {
    static const utils::HemisphereLerpLUT::Entry single{{0, 0, 0}, {1.0f, 0.0f, 0.0f}};
    if (grid.entries.empty()) return single;
    if (coordinateMode == 1) return grid.lookup(a, b);
    const utils::Point2f point = utils::projectThetaPhi(a, b);
    return grid.lookup(point[0], point[1]);
}

}  // namespace KORVELT::legacy::btfdecode
