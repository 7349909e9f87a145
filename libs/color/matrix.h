// Fixed-size matrices of the colour library: xy chromaticities (MatrixT<float, 2, 1>), colour
// matrices that map column vectors (MatrixT<float, 3, 3>, out = M * in) and the small vectors
// of the measurement geometry (MatrixT<double, 3, 1>).
//
// Storage is column-major, element (r, c) at index r + c * R, because the values cross library
// boundaries by value and are archived in this order. Deliberately free of Eigen: the type is
// included everywhere; code that needs linear algebra maps the storage itself.
#pragma once

#include <array>
#include <cstddef>

namespace ov {

template <class T, int R, int C>
class MatrixT {
    static_assert(R > 0 && C > 0, "a matrix has at least one row and one column");

public:
    using value_type = T;
    static constexpr int rows = R;
    static constexpr int cols = C;
    static constexpr std::size_t size = static_cast<std::size_t>(R) * static_cast<std::size_t>(C);

    // All zeros.
    constexpr MatrixT() = default;

    // A vector from its components: MatrixT<double, 3, 1>(x, y, z). Only for single-column or
    // single-row matrices, where the storage order cannot be mistaken.
    template <class... A>
        requires((R == 1 || C == 1) && sizeof...(A) == R * C && sizeof...(A) > 1)
    constexpr MatrixT(A... components) : m_values{static_cast<T>(components)...} {}

    static constexpr MatrixT identity() {
        MatrixT m;
        for (int i = 0; i < (R < C ? R : C); ++i) m(i, i) = T(1);
        return m;
    }

    constexpr T& operator()(int r, int c) { return m_values[static_cast<std::size_t>(r + c * R)]; }
    constexpr const T& operator()(int r, int c) const {
        return m_values[static_cast<std::size_t>(r + c * R)];
    }

    // Element by storage index (column-major); for vectors the component index.
    constexpr T& operator[](std::size_t i) { return m_values[i]; }
    constexpr const T& operator[](std::size_t i) const { return m_values[i]; }

    T* data() { return m_values.data(); }
    const T* data() const { return m_values.data(); }

    friend constexpr bool operator==(const MatrixT&, const MatrixT&) = default;

private:
    std::array<T, size> m_values{};
};

template <class T, int R, int K, int C>
constexpr MatrixT<T, R, C> operator*(const MatrixT<T, R, K>& a, const MatrixT<T, K, C>& b) {
    MatrixT<T, R, C> out;
    for (int c = 0; c < C; ++c)
        for (int r = 0; r < R; ++r) {
            T sum{};
            for (int k = 0; k < K; ++k) sum += a(r, k) * b(k, c);
            out(r, c) = sum;
        }
    return out;
}

template <class T, int R, int C>
constexpr MatrixT<T, C, R> transpose(const MatrixT<T, R, C>& m) {
    MatrixT<T, C, R> out;
    for (int c = 0; c < C; ++c)
        for (int r = 0; r < R; ++r) out(c, r) = m(r, c);
    return out;
}

}  // namespace ov
