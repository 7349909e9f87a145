// The pinhole camera of the simulated set-ups: the preview's view from above and the
// data-set simulator's view of a measurement.
#pragma once

#include <cstdint>

#include "processing/translucency/geometry.h"

namespace KORVELT::translucency {

struct Camera {
    Camera() = default;
    // `up` is made orthogonal to `forward`; the vertical field of view follows the aspect
    // ratio linearly (not through the tangent).
    Camera(const Vector3d& position, const Vector3d& forward, const Vector3d& up, std::uint64_t imageWidth,
           std::uint64_t imageHeight, double fovX);

    Vector3d position{};
    Vector3d forward{};
    Vector3d up{};
    Vector3d right{};
    // Size of the image plane at unit distance.
    double planeWidth = 0.0;
    double planeHeight = 0.0;
    double invPlaneWidth = 0.0;
    double invPlaneHeight = 0.0;
    std::uint64_t imageWidth = 0;
    std::uint64_t imageHeight = 0;
    // Fields of view in radians.
    double fovX = 0.0;
    double fovY = 0.0;
};

}  // namespace KORVELT::translucency
