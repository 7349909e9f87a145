#include "libs/image/image.h"

namespace ov {

void ImageDimensions::swap(ImageDimensions& other) noexcept {
    std::swap(width, other.width);
    std::swap(height, other.height);
    std::swap(depth, other.depth);
    std::swap(channels, other.channels);
}

void ImageBase::swap(ImageBase& other) noexcept { m_dimensions.swap(other.m_dimensions); }

}  // namespace ov
