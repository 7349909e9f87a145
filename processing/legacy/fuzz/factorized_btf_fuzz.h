// The fuzz targets of the factorised legacy BTF loaders: the input as an in-memory file of one
// kind, then a few evaluations of what loaded. Load errors are exceptions; a crash, a sanitizer
// report or a hang is a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <sstream>
#include <string>

#include "processing/legacy/factorized_btf.h"

namespace KORVELT::legacy::btfdecode::fuzz {

template <class Payload>
int loadAndEvaluate(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    Payload payload;
    try {
        payload.load(in, "/fuzz/input.btf", nullptr, 1.0);
    } catch (const std::exception&) {
        return 0;
    }
    const Vector2f directions[] = {{0.0f, 0.0f}, {0.7f, 2.0f}, {1.5f, 5.5f}, {-3.0f, 100.0f}};
    const float inf = std::numeric_limits<float>::infinity();
    const Vector2f coordinates[] = {{0.0f, 0.0f}, {0.99f, -0.99f}, {-7.25f, 3.5f}, {1e9f, -1e9f}, {inf, -inf}};
    for (const Vector2f& view : directions)
        for (const Vector2f& uv : coordinates)
            for (const int mode : {1, 2}) {
                Vector3f rgb{};
                float alpha = 0.0f;
                payload.evaluateEncoded(rgb, &alpha, view, directions[1], uv, mode == 1, mode);
            }
    return 0;
}

}  // namespace KORVELT::legacy::btfdecode::fuzz
