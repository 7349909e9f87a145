// The image type of the appearance-processing library: an ov::Image<T> under a type of its own,
// with the instances the processing steps use, and the lazily typed image slot through which a
// loader fills a texture of the value type the caller chose.
#pragma once

#include <cstdint>

#include <Imath/half.h>
#include <boost/shared_ptr.hpp>

#include "libs/image/image.h"

namespace KORVELT::utils {

// Adds no data and no behaviour: storage, resizing, copying and the conversion to float are
// those of ov::Image<T>.
template <class T>
class Texture : public ov::Image<T> {
public:
    Texture() = default;
    explicit Texture(const ov::ImageDimensions& dimensions) : ov::Image<T>(dimensions) {}
    Texture(std::uint64_t width, std::uint64_t height, std::uint64_t depth, std::uint64_t channels)
        : ov::Image<T>(ov::ImageDimensions(width, height, depth, channels)) {}
    // The same dimensions and a copy of the values.
    explicit Texture(const ov::Image<T>& image) : ov::Image<T>(image) {}

    // Value (x, y, z, c) at ((z * height + y) * width + x) * channels + c.
    T& at(std::uint64_t x, std::uint64_t y, std::uint64_t z, std::uint64_t c) {
        return this->data()[((z * this->getHeight() + y) * this->getWidth() + x) * this->getChannels() + c];
    }
    const T& at(std::uint64_t x, std::uint64_t y, std::uint64_t z, std::uint64_t c) const {
        return this->data()[((z * this->getHeight() + y) * this->getWidth() + x) * this->getChannels() + c];
    }

    using ov::Image<T>::resize;
    void resize(std::uint64_t width, std::uint64_t height, std::uint64_t depth, std::uint64_t channels) {
        this->resize(ov::ImageDimensions(width, height, depth, channels));
    }
    // Mirrors along each flagged axis (x and y together turn each layer by 180 degrees).
    void flip(bool flipX, bool flipY, bool flipZ) { this->reorient(flipX, flipY, flipZ); }

    // Resamples in place by `factor`; nothing unless factor > 0 and factor != 1
    // and the texture has values. Method 3 is the
    // area-averaging resampleTo, 1 bicubic, 2 Lanczos (8 x 8), any other bilinear. Only
    // Texture<float> has it.
    void rescale(float factor, int method);
};

template <>
void Texture<float>::rescale(float factor, int method);

extern template class Texture<float>;
extern template class Texture<unsigned char>;
extern template class Texture<unsigned short>;
extern template class Texture<int>;
extern template class Texture<bool>;
extern template class Texture<Imath::half>;
extern template class Texture<std::uint64_t>;

// Element-wise arithmetic of two textures of equal width, height, depth and channel count.
// std::runtime_error "Texture sizes do not match!" before any value changes.
void checkSameTextureSize(const ov::ImageBase& a, const ov::ImageBase& b);

template <class T>
Texture<T>& operator+=(Texture<T>& target, const Texture<T>& other) {
    checkSameTextureSize(target, other);
    const std::uint64_t count = target.getValueCount();
    for (std::uint64_t i = 0; i < count; ++i) target.data()[i] += other.data()[i];
    return target;
}

// target[i] = factor[i] * target[i].
template <class T>
Texture<T>& multiplyInPlace(Texture<T>& target, const Texture<T>& factor) {
    checkSameTextureSize(target, factor);
    const std::uint64_t count = target.getValueCount();
    for (std::uint64_t i = 0; i < count; ++i) target.data()[i] = factor.data()[i] * target.data()[i];
    return target;
}

// target[i] = target[i] / divisor[i]; a zero divisor gives what the value type's division gives.
template <class T>
Texture<T>& divideInPlace(Texture<T>& target, const Texture<T>& divisor) {
    checkSameTextureSize(target, divisor);
    const std::uint64_t count = target.getValueCount();
    for (std::uint64_t i = 0; i < count; ++i) target.data()[i] = target.data()[i] / divisor.data()[i];
    return target;
}

using ImageSlot = boost::shared_ptr<ov::ImageBase>;

// The same dimensions in 16-bit half floats.
Texture<Imath::half> convertToHalfImage(const ov::Image<float>& image);

// An empty slot receives an empty Texture<T>. The slot's image as Texture<T>, or null when it
// holds another value type (the slot is then left as it is). Instances: unsigned char,
// unsigned short, float and bool.
template <class T>
Texture<T>* getOrCreateTexture(ImageSlot& slot);

}  // namespace KORVELT::utils
