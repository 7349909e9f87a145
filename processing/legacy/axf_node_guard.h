// The guard of the legacy conversions to AxF: the store answers a node request it refuses (a
// read-only file) with null, and nothing may be written past that.
#pragma once

#include <stdexcept>

namespace KORVELT::legacy {

template <class T>
T* needNode(T* node) {
    if (node == nullptr) throw std::runtime_error("Failure creating AxF node");
    return node;
}

}  // namespace KORVELT::legacy
