// Image rectangles of the legacy measurement headers (a header's rect, a camera's roi): a
// closed, non-empty rectangle of integer points. Where a rectangle may be absent it is held as
// an optional value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace KORVELT::utils {

struct ClosedInterval2i {
    // std::invalid_argument when a cardinality is below 1.
    ClosedInterval2i(std::array<std::int32_t, 2> origin, std::array<std::uint32_t, 2> cardinality);

    std::array<std::int32_t, 2> origin;       // the first point (x, y)
    std::array<std::uint32_t, 2> lastOffset;  // cardinality - 1 per axis: the last point is origin + lastOffset

    friend bool operator==(const ClosedInterval2i&, const ClosedInterval2i&) = default;
};

// No rectangle when either cardinality is 0.
std::optional<ClosedInterval2i> makeClosedInterval(std::array<std::int32_t, 2> origin,
                                                   std::array<std::uint32_t, 2> cardinality);

}  // namespace KORVELT::utils
