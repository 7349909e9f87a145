// Scratch floats for the work of one spectrum or one pixel: on the stack up to `Inline` values,
// which covers the grids that occur in practice, on the heap only for unusually long ones.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace ov::detail {

template <std::size_t Inline>
class ScratchFloats {
public:
    explicit ScratchFloats(std::size_t n) {
        if (n > m_inline.size()) {
            m_heap.resize(n);
            m_data = m_heap.data();
        } else {
            m_data = m_inline.data();
        }
    }
    ScratchFloats(const ScratchFloats&) = delete;
    ScratchFloats& operator=(const ScratchFloats&) = delete;

    float* data() { return m_data; }
    float& operator[](std::size_t i) { return m_data[i]; }

private:
    std::array<float, Inline> m_inline;
    std::vector<float> m_heap;
    float* m_data;
};

}  // namespace ov::detail
