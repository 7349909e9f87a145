// A width and a height: pixel sizes of images (SizeT<std::size_t>) and physical sizes in
// millimetres (SizeT<double>, SizeT<float>). Plain value type; its archive form lives with the
// archive codecs of the image types.
#pragma once

namespace ov {

template <class T>
struct SizeT {
    T width{};
    T height{};

    constexpr SizeT() = default;
    constexpr SizeT(T width_, T height_) : width(width_), height(height_) {}

    friend constexpr bool operator==(const SizeT&, const SizeT&) = default;
};

}  // namespace ov
