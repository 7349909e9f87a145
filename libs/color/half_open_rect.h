// An axis-aligned rectangle that covers x <= X < x + width and y <= Y < y + height: the upper
// bounds are excluded, so rectangles that share an edge do not overlap.
#pragma once

namespace ov {

template <class T>
struct HalfOpenRect {
    T x{};
    T y{};
    T width{};
    T height{};

    constexpr HalfOpenRect() = default;
    constexpr HalfOpenRect(T x_, T y_, T width_, T height_)
        : x(x_), y(y_), width(width_), height(height_) {}

    friend constexpr bool operator==(const HalfOpenRect&, const HalfOpenRect&) = default;
};

}  // namespace ov
