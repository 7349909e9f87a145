// The lookup grids and camera calibrations of the processing library in AxF nodes: which
// datasets hold them, and what reading a damaged table refuses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "processing/utils/camera_calibration.h"
#include "processing/utils/hemisphere_lerp_lut.h"

namespace axf {
class AxFBaseNode;
}

namespace KORVELT::utils {

// "InterpolationToZero", "InterpolationType", "Indices", "Weights", "Lines" and, when there are
// samples, "Samples". Nothing for a null node.
void writeLookupTable(const HemisphereLerpLUT& table, axf::AxFBaseNode* node);

// The two settings always; the grid only when "Indices", "Weights" (one-dimensional) and "Lines"
// are all there, and the samples only when "Samples" holds more than one value (an odd last
// value is dropped). A grid that does not hold together (lines not in threes, negative values,
// a row outside the cells or the resolution, an index beyond the samples) raises
// std::runtime_error with the node's path and leaves the table as it was. Nothing for a null
// node.
void readLookupTable(const axf::AxFBaseNode* node, HemisphereLerpLUT& table);

namespace detail {

// The reading of the stored arrays into `table` (empty arrays leave their part as it is, see
// readLookupTable), checked before anything changes; the error names `where`.
void assembleLookupTable(const std::vector<std::int32_t>& indices, const std::vector<float>& weights,
                         const std::vector<std::int32_t>& lines, const std::vector<float>& samples,
                         const std::string& where, HemisphereLerpLUT& table);

}  // namespace detail

// "Translation", "Rotation", "DistortCoeffs", "CalibrationMatrix", "IdealPhi", "IdealTheta";
// missing vectors leave zeros. The default record for a null node.
CameraCalibration readCameraCalibrationNode(const axf::AxFBaseNode* node);

}  // namespace KORVELT::utils
