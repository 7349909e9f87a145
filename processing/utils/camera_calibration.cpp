#include "processing/utils/camera_calibration.h"

namespace KORVELT::utils {

std::array<float, 3> cameraMountedLightPosition(const CameraCalibration& calibration) {
    return cameraMountedLightPosition(calibration.rotationMatrix, calibration.position);
}

std::array<float, 3> cameraMountedLightPosition(const std::array<float, 9>& rotationMatrix,
                                                const std::array<float, 3>& position) {
    // Where the light sits in the camera's own frame, in file units.
    constexpr float mount[3] = {-2.048f, -3.415f, 2.5f};
    std::array<float, 3> light = position;
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 3; ++i) light[i] += mount[row] * rotationMatrix[row * 3 + i];
    return light;
}

}  // namespace KORVELT::utils
