#include "processing/minimizer/bounded_parameters.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace KORVELT::minimizer {

namespace {

// One body for both precisions: std:: overloads keep the float version in float.
template <typename T>
bool hasLower(T lo) {
    return lo > -std::numeric_limits<T>::infinity();
}

template <typename T>
bool hasUpper(T hi) {
    return hi < std::numeric_limits<T>::infinity();
}

[[noreturn]] void unsupported() { throw std::runtime_error("Unsupported bounded optimization parameters"); }

template <typename T>
T toUnbounded(T x, T lo, T hi, int mode) {
    if (mode == BoundMode::None || lo == hi) return x;
    const bool low = hasLower(lo), high = hasUpper(hi);
    if (mode == BoundMode::ArcSine) {
        if (low && high) return std::asin(T(2) * (x - lo) / (hi - lo) - T(1));
        if (high) {
            const T a = hi - x + T(1);
            return std::sqrt(a * a - T(1));
        }
        if (low) {
            const T a = x - lo + T(1);
            return std::sqrt(a * a - T(1));
        }
        return x;
    }
    if (mode == BoundMode::SquareRoot) {
        if (!(low && high)) unsupported();
        return std::sqrt((x - lo) / (hi - lo));
    }
    return x;
}

template <typename T>
T wrapPeriodic(T u, T lo, T hi) {
    return std::fmod(u - lo, hi - lo) + (u < lo ? hi : lo);
}

template <typename T>
T fromUnbounded(T u, T lo, T hi, int mode) {
    if (mode == BoundMode::None) return u;
    if (lo == hi) return lo;
    if (std::isnan(u)) return u;
    if (std::isinf(u)) return u < 0 ? lo : hi;
    const bool low = hasLower(lo), high = hasUpper(hi);
    T c = u;
    switch (mode) {
        case BoundMode::Reflect:
            if (low && high) {
                // A triangle wave of period 2 (hi - lo). The parity of the period count is taken
                // in floating point: far outside the limits the count exceeds every integer type.
                const T w = wrapPeriodic(u, lo, hi);
                const T periods = std::floor(std::abs(u - lo) / (hi - lo));
                const bool periodsOdd = std::fmod(periods, T(2)) == T(1);
                const bool odd = (u >= lo) != periodsOdd;
                c = odd ? w : lo + hi - w;
            } else if (low) {
                c = u < lo ? T(2) * lo - u : u;
            } else if (high) {
                c = u > hi ? T(2) * hi - u : u;
            }
            break;
        case BoundMode::ArcSine:
            if (low && high)
                c = (std::sin(u) + T(1)) * (hi - lo) * T(0.5) + lo;
            else if (high)
                c = (hi + T(1)) - std::sqrt(u * u + T(1));
            else if (low)
                c = std::sqrt(u * u + T(1)) + (lo - T(1));
            break;
        case BoundMode::SquareRoot:
            if (!(low && high)) unsupported();
            c = u * u * (hi - lo) + lo;
            break;
        case BoundMode::Periodic:
            c = wrapPeriodic(u, lo, hi);
            break;
        default:
            break;
    }
    // Rounding never leaves the interval.
    if (c > hi) return hi;
    if (c < lo) return lo;
    return c;
}

template <typename T>
T penalty(T v, T lo, T hi) {
    const T w = std::min(T(2) * (hi - lo), T(3));
    T d;
    if (v < lo)
        d = std::min(w, lo - v);
    else if (v > hi)
        d = std::min(w, v - hi);
    else
        return 0;
    return (std::exp(d) - T(1)) * T(10000);
}

}  // namespace

float toUnboundedParameter(float value, float lo, float hi, int mode) { return toUnbounded(value, lo, hi, mode); }
double toUnboundedParameterDouble(double value, double lo, double hi, int mode) {
    return toUnbounded(value, lo, hi, mode);
}

float fromUnboundedParameter(float variable, float lo, float hi, int mode) {
    return fromUnbounded(variable, lo, hi, mode);
}
double fromUnboundedParameterDouble(double variable, double lo, double hi, int mode) {
    return fromUnbounded(variable, lo, hi, mode);
}

float boundViolationPenalty(float value, float lo, float hi) { return penalty(value, lo, hi); }
double boundViolationPenaltyDouble(double value, double lo, double hi) { return penalty(value, lo, hi); }

}  // namespace KORVELT::minimizer
