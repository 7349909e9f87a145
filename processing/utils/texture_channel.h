// Copying one channel of a texture into a channel of another, as the resource conversion does
// when it assembles a texture from single-channel parts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "processing/utils/texture.h"

namespace KORVELT::utils {

// Channel a of every destination pixel takes channel b of the source pixel with the same
// index; each channel number is limited to its image's last channel. std::runtime_error
// "Texture sizes do not match!" when the source has fewer pixels than the destination.
template <class T>
void copyTextureChannel(Texture<T>& destination, std::uint64_t a, std::uint64_t b, const Texture<T>& source) {
    const std::uint64_t dc = destination.getChannels(), sc = source.getChannels();
    if (dc == 0 || sc == 0) return;
    const std::uint64_t pixels = destination.getValueCount() / dc;
    if (source.getValueCount() / sc < pixels) throw std::runtime_error("Texture sizes do not match!");
    a = std::min(a, dc - 1);
    b = std::min(b, sc - 1);
    T* out = destination.data();
    const T* in = source.data();
    for (std::uint64_t p = 0; p < pixels; ++p) out[p * dc + a] = in[p * sc + b];
}

}  // namespace KORVELT::utils
