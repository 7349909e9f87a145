// The analytic albedo fits behind the energy-preservation policies, open to their tests.
#pragma once

namespace KORVELT::brdf::energy_fits {

// One minus the average albedo of a GGX lobe of roughness alpha.
float kullaContyAverageDeficit(float alpha);
float dassaultAverageDeficit(float alpha);
// One minus the directional albedo at cosine mu (the DSPBR fit).
float dassaultLoss(float alpha, float mu);

}  // namespace KORVELT::brdf::energy_fits
