// Per-channel values of a simulation: a fixed capacity of 36 channels (the channel limit of
// the whole translucency estimation) and the number in use. The simulators make these by the
// million per image, so they live on the stack and nothing here allocates; every operation
// reads and writes only the first `count` values.
#pragma once

#include <cassert>

namespace KORVELT::translucency {

template <typename T>
struct RenderSpectrumT {
    static constexpr int capacity = 36;

    T values[capacity] = {};
    int count = 0;

    // The count of a spectrum that reaches an operation; one outside 0 ... 36 is a programming
    // error (configurations from outside are refused before they get here).
    int checkedCount() const {
        assert(count >= 0 && count <= capacity && "RenderSpectrumT count outside 0 ... 36");
        return count;
    }

    // count = n, the first n values = value.
    void fill(T value, int n) {
        assert(n >= 0 && n <= capacity && "RenderSpectrumT fill count outside 0 ... 36");
        count = n;
        for (int i = 0; i < n; ++i) values[i] = value;
    }

    // A copy with the first count values multiplied by the factor.
    RenderSpectrumT scaled(T factor) const {
        RenderSpectrumT out = *this;
        const int n = checkedCount();
        for (int i = 0; i < n; ++i) out.values[i] = values[i] * factor;
        return out;
    }

    // The same values in another precision.
    template <typename U>
    RenderSpectrumT<U> converted() const {
        RenderSpectrumT<U> out;
        const int n = checkedCount();
        out.count = n;
        for (int i = 0; i < n; ++i) out.values[i] = static_cast<U>(values[i]);
        return out;
    }
};

static_assert(sizeof(RenderSpectrumT<float>) == 148);
static_assert(sizeof(RenderSpectrumT<double>) == 296);

// The binary operations copy a (all 36 slots and its count) and combine its first a.count
// values with b's; b's count is not consulted beyond its range check.
template <typename T, typename Op>
RenderSpectrumT<T> combined(const RenderSpectrumT<T>& a, const RenderSpectrumT<T>& b, Op op) {
    RenderSpectrumT<T> out = a;
    b.checkedCount();
    const int n = a.checkedCount();
    for (int i = 0; i < n; ++i) out.values[i] = op(a.values[i], b.values[i]);
    return out;
}

template <typename T>
RenderSpectrumT<T> product(const RenderSpectrumT<T>& a, const RenderSpectrumT<T>& b) {
    return combined(a, b, [](T x, T y) { return x * y; });
}

template <typename T>
RenderSpectrumT<T> sum(const RenderSpectrumT<T>& a, const RenderSpectrumT<T>& b) {
    return combined(a, b, [](T x, T y) { return x + y; });
}

template <typename T>
RenderSpectrumT<T> difference(const RenderSpectrumT<T>& a, const RenderSpectrumT<T>& b) {
    return combined(a, b, [](T x, T y) { return x - y; });
}

// Division by a scalar is a multiplication by its inverse, as the simulators compute it.
template <typename T>
RenderSpectrumT<T> quotient(const RenderSpectrumT<T>& a, T s) {
    return a.scaled(T(1) / s);
}

template <typename T>
void multiplyInPlace(RenderSpectrumT<T>& a, const RenderSpectrumT<T>& b) {
    a = product(a, b);
}

// The arithmetic mean of the first count values, summed in channel order; 0 for no channels.
template <typename T>
T average(const RenderSpectrumT<T>& s) {
    const int n = s.checkedCount();
    if (n == 0) return T(0);
    T total = T(0);
    for (int i = 0; i < n; ++i) total += s.values[i];
    return total / static_cast<T>(n);
}

}  // namespace KORVELT::translucency
