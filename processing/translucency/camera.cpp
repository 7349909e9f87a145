#include "processing/translucency/camera.h"

#include <cmath>

#include "processing/translucency/detail/vector3.h"

namespace KORVELT::translucency {

Camera::Camera(const Vector3d& position_, const Vector3d& forward_, const Vector3d& up_, std::uint64_t imageWidth_,
               std::uint64_t imageHeight_, double fovX_)
    : position(position_), forward(forward_), up(up_), imageWidth(imageWidth_), imageHeight(imageHeight_),
      fovX(fovX_) {
    right = utils::normalized3(detail::cross3(forward, up));
    up = utils::normalized3(detail::cross3(right, forward));
    fovY = static_cast<double>(imageHeight) / static_cast<double>(imageWidth) * fovX;
    planeWidth = 2.0 * std::tan(fovX / 2.0);
    planeHeight = 2.0 * std::tan(fovY / 2.0);
    invPlaneWidth = 1.0 / planeWidth;
    invPlaneHeight = 1.0 / planeHeight;
}

}  // namespace KORVELT::translucency
