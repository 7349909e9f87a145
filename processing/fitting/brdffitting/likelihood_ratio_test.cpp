// The likelihood-ratio test of an end that frees constraints.
#include "processing/fitting/brdffitting/likelihood_ratio_test.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <boost/math/distributions/fisher_f.hpp>

namespace KORVELT::fitting::brdffitting {

// Turns a fall in cost into a yes or no: the upper-tail F quantile scales the free end's variance
// estimate into the least fall per freed constraint that counts.
double fQuantile(double k, double nu, double significance) {
    if (!(k > 0.0) || !(nu > 0.0) || !(significance > 0.0 && significance < 1.0))
        throw std::invalid_argument("the F quantile needs positive degrees of freedom and a significance in (0, 1)");
    const boost::math::fisher_f_distribution<double> f(k, nu);
    // The complement keeps a tiny significance from being rounded in 1 - significance.
    return boost::math::quantile(boost::math::complement(f, significance));
}

double residualFreedom(double residuals, double values, double saturatedAbove) {
    // May go negative: 6 residuals less 7 values give -1, which readingsAskForTheFreedEnd answers
    // with false.
    return residuals - values - saturatedAbove;
}

bool readingsAskForTheFreedEnd(double constrainedCost, double freeCost, int k, double nu, double significance) {
    // Must precede fQuantile, which throws on non-positive degrees of freedom; the negated
    // comparison also catches NaN.
    if (!(nu >= 1.0) || k < 1 || !std::isfinite(freeCost) || !std::isfinite(constrainedCost)) return false;
    const double fall = constrainedCost - std::max(freeCost, 0.0);
    if (!(fall > 0.0)) return false;
    // With k = 1, a free cost of 2000 over nu = 2000 means variance 1, so the fall must exceed
    // roughly 15.
    return fall / k > fQuantile(k, nu, significance) * std::max(freeCost, 0.0) / nu;
}

}  // namespace KORVELT::fitting::brdffitting
