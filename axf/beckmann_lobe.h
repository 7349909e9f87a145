// The Beckmann lobe of the legacy float BRDF code: its density, and importance sampling of a
// reflected direction through the half vector. Single precision throughout; directions are
// unit vectors in the surface frame (z is the surface normal), n is the lobe's own normal.
#pragma once

#include <array>

namespace KORVELT::legacy::common {

using Vector3f = std::array<float, 3>;

// exp(clamp(-tau * tau / a, -30, 30)) * 0.25 / (a * pi * k * c^3): the Beckmann distribution
// with a = m^2 times c / (4 k), the density of the reflected direction. Tests no argument.
float cookTorranceBeckmannTerm(float a, float k, float c, float tau);

// The density of wi for the given wo about the normal n.
float beckmannLobePdf(float m, const Vector3f& wi, const Vector3f& wo, const Vector3f& n);

// Draws wi from u1, u2 and returns its density; 0 when wi lies below the surface (z <= 0).
// wi is written in every case.
float sampleBeckmannLobe(float m, float u1, float u2, const Vector3f& wo, Vector3f& wi, const Vector3f& t,
                         const Vector3f& b, const Vector3f& n);

}  // namespace KORVELT::legacy::common
