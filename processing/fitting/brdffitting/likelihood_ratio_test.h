// Whether a fit's readings ask for an end that frees some of its constraints (a normal tilted
// across the plane of every direction, colours above the energy limit) over the lowest end that
// keeps them: a likelihood-ratio test of Gaussian noise of unknown variance. Where the constrained
// end holds the truth, the fall of the cost over the k freed constraints, divided by the noise
// variance the free end's residual shows over its ν degrees of freedom, follows F(k, ν) (for a
// constraint on a bound, as the energy limit and the tilt's size are, half of that or less), so
// the test passes on noise alone at the rate of its significance at most.
#pragma once

namespace KORVELT::fitting::brdffitting {

// 1e-4: the rule runs once per fit and once per pixel of an SVBRDF fit, where noise alone then
// keeps an end above the limit in fewer than one pixel of a 64 x 64 image whose every pixel lies on
// it. On many readings the quantile (15.1 for one constraint) is close to the 16 noise variances
// the fits asked for before; on few it grows as their noise variance is less well known.
inline constexpr double kFreedEndSignificance = 1e-4;

// The quantile of F(k, ν) at 1 - significance; k and ν positive.
double fQuantile(double k, double nu, double significance = kFreedEndSignificance);

// The free end's degrees of freedom: its residuals less the values the fit sets (colours
// included) and less the residuals of saturated readings it renders above their value, which no
// value moves.
double residualFreedom(double residuals, double values, double saturatedAbove = 0.0);

// Whether the readings ask for the free end, of cost `freeCost`, over the constrained one, of cost
// `constrainedCost`: (constrained - free) / k > F quantile x free / ν. Where ν < 1 the free end
// renders the readings exactly whatever they are, and they cannot ask for it.
bool readingsAskForTheFreedEnd(double constrainedCost, double freeCost, int k, double nu,
                               double significance = kFreedEndSignificance);

}  // namespace KORVELT::fitting::brdffitting
