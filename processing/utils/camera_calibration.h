// A camera's calibration as the AxF camera nodes and the legacy measurement header keep it,
// and the position of the light that is mounted on the camera.
#pragma once

#include <array>

namespace KORVELT::utils {

struct CameraCalibration {
    std::array<float, 9> calibrationMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<float, 9> rotationMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major, world to camera
    std::array<float, 3> position{};                                // -R^T t, the camera centre
    std::array<float, 4> distortion{};
    std::array<float, 3> translation{};
    std::array<float, 3> rotationVector{};  // axis times angle in radians
    float idealTheta = 0.0f;
    float idealPhi = 0.0f;
};

// The world position of the camera-space point (-2.048, -3.415, 2.5): position + R^T p.
std::array<float, 3> cameraMountedLightPosition(const CameraCalibration& calibration);
// The same for any camera record given by its rotation (row-major) and its centre.
std::array<float, 3> cameraMountedLightPosition(const std::array<float, 9>& rotationMatrix,
                                                const std::array<float, 3>& position);

}  // namespace KORVELT::utils
