// Bounded parameters for the unconstrained minimizers: a value in [lo, hi] becomes an optimizer
// variable and back, and a value outside its limits costs a capped penalty. A lower limit is
// absent when it is not greater than -infinity, an upper one when it is not less than +infinity.
#pragma once

namespace KORVELT::minimizer {

// The `mode` of the transforms; any other value behaves like Clamp.
namespace BoundMode {
enum Value : int { None = 0, Clamp = 1, Reflect = 2, ArcSine = 3, SquareRoot = 4, Periodic = 5 };
}

// Value to optimizer variable. SquareRoot without two limits throws std::runtime_error.
float toUnboundedParameter(float value, float lo, float hi, int mode);
double toUnboundedParameterDouble(double value, double lo, double hi, int mode);

// Optimizer variable to a value in [lo, hi] (mode None: unchanged; NaN stays NaN).
float fromUnboundedParameter(float variable, float lo, float hi, int mode);
double fromUnboundedParameterDouble(double variable, double lo, double hi, int mode);

// (e^d - 1) * 10000 for a distance d outside [lo, hi], d capped at min(2 (hi - lo), 3).
float boundViolationPenalty(float value, float lo, float hi);
double boundViolationPenaltyDouble(double value, double lo, double hi);

}  // namespace KORVELT::minimizer
