// Texture origins by index for the decoder tests: 0 top left, 1 bottom left, 2 unset.
#pragma once

#include "processing/utils/enumerations.h"

namespace KORVELT::decode::test {

constexpr int kTopLeft = 0, kBottomLeft = 1, kUnset = 2;

inline axf::ImageOrigin origin(int index) {
    axf::ImageOrigin o;
    o.assign(static_cast<axf::EImageOriginBase::value_type>(index));
    return o;
}

}  // namespace KORVELT::decode::test
