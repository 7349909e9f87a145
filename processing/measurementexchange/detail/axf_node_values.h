// The small writers and readers that the AxF measurement node files share: numbers stored
// without an AxF data-type marker, and the refusals every one of them raises.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <string>

#include "axf/axf_file.h"
#include "axf/base_node.h"

namespace KORVELT::measurement::detail {

[[noreturn]] inline void fail(const char* text) { throw std::runtime_error(text); }

// Scalar (rank 0) or one-dimensional; a former marker is dropped.
template <class T>
void writePlainDataset(axf::AxFBaseNode* node, const std::string& name, const T* values, std::uint64_t count,
                       int rank) {
    static_assert(std::is_same_v<T, double> || std::is_same_v<T, float> || std::is_same_v<T, std::uint32_t>);
    axf::NativeType type;
    if constexpr (std::is_same_v<T, double>)
        type = axf::NativeType::float64;
    else if constexpr (std::is_same_v<T, float>)
        type = axf::NativeType::float32;
    else
        type = axf::NativeType::uint32;
    node->writeDataset(name, values, axf::nativeTypeId(type), sizeof(T), rank, rank > 0 ? &count : nullptr, nullptr);
    node->clearDatasetDataType(name);
}

template <class T>
void writePlainScalar(axf::AxFBaseNode* node, const std::string& name, T value) {
    writePlainDataset(node, name, &value, 1, 0);
}

// `fallback` when the dataset is absent or not one float64 value.
inline double readFloat64(const axf::AxFBaseNode* node, const std::string& name, double fallback) {
    double value = fallback;
    if (!node->readDataset(name, &value, 1, axf::nativeTypeId(axf::NativeType::float64))) return fallback;
    return value;
}

}  // namespace KORVELT::measurement::detail
