// A point (x, y): the centre of an aperture in millimetres (PointT<double>).
#pragma once

namespace ov {

template <class T>
struct PointT {
    T x{};
    T y{};

    constexpr PointT() = default;
    constexpr PointT(T x_, T y_) : x(x_), y(y_) {}

    friend constexpr bool operator==(const PointT&, const PointT&) = default;
};

}  // namespace ov
