// Boundary matrices of the slab: how light reaching the bottom in a stream of the first
// hemisphere returns into the streams of the second (a Lambertian reflector with a specular
// share, or a backing behind the slab's lower interface), and the couplings that place a top and a
// bottom matrix into the full N x N boundary matrix [[0, X], [Y, 0]]. Boundary matrices are h x h
// for the h streams of a hemisphere: row l returns, column m arrives.
#pragma once

#include <cstddef>
#include <vector>

#include "processing/radiative_transfer/engine_matrix.h"

// Reflectance b, specular fraction a: every column (1 - a) b times the cosine-weighted share
// |mu_l Omega_l| / pi, and a b more on the diagonal.
EngineMatrix<double> LambertBoundaryMatrix(const double& b, const double& a, const EngineMatrix<double>& omega,
                                           const EngineMatrix<double>& mu);

// A backing of reflectance g and specular fraction f behind an interface of reflectance R: the
// diffuse light it returns spreads over the streams that leave the interface, with the repeated
// reflections between backing and interface.
EngineMatrix<double> BackingBoundaryMatrix(const double& g, const double& f, const EngineMatrix<double>& omega,
                                           const EngineMatrix<double>& mu, const EngineMatrix<double>& R);

// The coupling of a slab over a black backing from the optics set [Omega, mu, R, S]: the interface
// reflectance at the top and nothing at the bottom, or, with flag 0 and a = 1, nothing at the top
// and the interface reflectance at the bottom.
EngineMatrix<double> BlackBackingCoupling(int flag, int a, const std::vector<EngineMatrix<double>>& optics);

// [[0, X], [Y, 0]] for n streams: X is `top` when it has n / 2 columns, otherwise the diagonal of
// the second half of its first row; Y is `bottom` when it has n / 2 columns, otherwise zero.
EngineMatrix<double> BoundaryCoupling(std::size_t n, const EngineMatrix<double>& top,
                                      const EngineMatrix<double>& bottom);

// As BoundaryCoupling, with Y the diagonal of the first half of `bottom`'s first row when it does
// not have n / 2 columns.
EngineMatrix<double> TwoInterfaceCoupling(std::size_t n, const EngineMatrix<double>& top,
                                          const EngineMatrix<double>& bottom);
