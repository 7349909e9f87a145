#include "libs/image/image.h"

namespace ov {

void ImageDimensions::swap(ImageDimensions& other) noexcept {
    std::swap(width, other.width);
    std::swap(height, other.height);
    std::swap(depth, other.depth);
    std::swap(channels, other.channels);
}

void ImageBase::swap(ImageBase& other) noexcept { m_dimensions.swap(other.m_dimensions); }

void ImageBase::assign(const ImageBase& source) {
    if (this == &source) return;
    // The values are copied as bytes, which is only meant for value types of one size.
    if (bytesPerValue() != 4 || source.bytesPerValue() != 4)
        throw std::invalid_argument("ImageBase::assign copies images of 4-byte values only");
    resizeStorage(source.m_dimensions);
    const void* from = source.storageBytes();
    void* to = const_cast<void*>(storageBytes());
    if (from && to) std::memcpy(to, from, getValueCount() * bytesPerValue());
}

}  // namespace ov
