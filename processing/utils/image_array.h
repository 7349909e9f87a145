// A list of half-float images of one width, height and channel count whose layers are slices
// filled one at a time: the patch store of the car-paint flakes, one image per row of angles.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <Imath/half.h>

#include "libs/image/image.h"

namespace KORVELT::utils {

class ImageArray : public std::vector<ov::Image<Imath::half>> {
public:
    using std::vector<ov::Image<Imath::half>>::vector;

    // Copies the one-layer image into layer `slice` of image `patch`. The image must have the
    // width, height and channel count of image 0 (all 0 when that has no storage).
    void setSlice(std::uint64_t slice, std::uint64_t patch, const ov::Image<Imath::half>& image) {
        if (patch >= size() || slice >= (*this)[patch].getDepth())
            throw std::runtime_error("Out of bounds of image array");
        const ov::Image<Imath::half>& first = front();
        const bool stored = !first.isEmpty();
        const std::uint64_t width = stored ? first.getWidth() : 0;
        const std::uint64_t height = stored ? first.getHeight() : 0;
        const std::uint64_t channels = stored ? first.getChannels() : 0;
        if (image.getWidth() != width || image.getHeight() != height || image.getChannels() != channels)
            throw std::runtime_error("Incompatible slice size");
        ov::Image<Imath::half>& target = (*this)[patch];
        // Image 0 may be larger than the target only when the target was sized apart from it.
        if (target.getWidth() != width || target.getHeight() != height || target.getChannels() != channels)
            throw std::runtime_error("Incompatible slice size");
        const std::uint64_t count = width * height * channels;
        if (count == 0 || image.isEmpty()) return;
        std::copy_n(image.data(), count, target.data() + slice * count);
    }
};

}  // namespace KORVELT::utils
