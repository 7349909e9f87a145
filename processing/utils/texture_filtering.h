// Kernel filtering of float textures with one border-handling scheme (the filter mode), pyramid
// reduction and enlargement, and the multi-scale fill that completes a texture whose values
// carry per-pixel weights: values of weight 1 are pulled back in on every iteration, everything
// else is filled from the neighbourhood, coarse to fine. Textures here have depth 1.
#pragma once

#include <cstdint>

#include "processing/utils/texture.h"

namespace KORVELT::utils {

// How a coordinate outside the image is read, per axis. With several bits of one axis the
// first of Zero, Clamp, Mirror, Wrap applies; with none the coordinate is used as it is.
// Mirror repeats the edge pixel above the end but not below 0; Mirror and Wrap apply once.
enum FilterMode : std::uint32_t {
    ZeroX = 0x01,
    ZeroY = 0x02,
    MirrorX = 0x04,
    MirrorY = 0x08,
    WrapX = 0x10,
    WrapY = 0x20,
    ClampX = 0x40,
    ClampY = 0x80,
};

// Channel 0 of kernel cell (kx, ky) weighs the source at (x - kw/2 + kx, y - kh/2 + ky); no
// normalisation. A position the mode leaves outside the image throws std::runtime_error.
Texture<float> filterTexture(const Texture<float>& source, const Texture<float>& kernel, std::uint32_t mode);

// The target must be (size > 3 ? size / 2 : 1) of the source per axis, with the source's
// channels; std::runtime_error "Wrong image dimensions in downSample" otherwise.
void downSample(const Texture<float>& source, Texture<float>& target, const Texture<float>& kernel,
                std::uint32_t mode);
// The inverse size rule; even target positions copy the source, the others are the normalised
// kernel average of the copied neighbours (0 where no copied neighbour has weight).
void upSample(const Texture<float>& source, Texture<float>& target, const Texture<float>& kernel,
              std::uint32_t mode);

// values W x H x C, weights W x H in [0, 1]; output W x H x C. A NaN or huge tolerance, or no
// iterations, gives all ones.
void fillTexture(const Texture<float>& values, Texture<float>& output, const Texture<float>& weights,
                 const Texture<float>& kernel, int levels, float tolerance, std::uint32_t mode, int maxIterations);

}  // namespace KORVELT::utils
