/*
 * Builds closed integer rectangles from an origin and a size per axis; the constructor throws on a
 * size of 0, while makeClosedInterval tests for it first and returns no rectangle.
 */
#include "processing/legacy/closed_interval.h"

#include <stdexcept>

namespace KORVELT::utils {

ClosedInterval2i::ClosedInterval2i(std::array<std::int32_t, 2> origin_, std::array<std::uint32_t, 2> cardinality)
    : origin(origin_) {
    if (cardinality[0] < 1 || cardinality[1] < 1)
        throw std::invalid_argument("set cardinality of closed interval must not be less than 1");
    // A size of 640 is stored as 639; the check above keeps the unsigned subtraction from
    // wrapping.
    lastOffset = {cardinality[0] - 1, cardinality[1] - 1};
}

std::optional<ClosedInterval2i> makeClosedInterval(std::array<std::int32_t, 2> origin,
                                                   std::array<std::uint32_t, 2> cardinality) {
    if (cardinality[0] == 0 || cardinality[1] == 0) return std::nullopt;
    return ClosedInterval2i(origin, cardinality);
}

}  // namespace KORVELT::utils
