// Albedos of the GGX and Charlie sheen lobes used by energy preservation and sheen layering:
// analytic fits, and lookups in precomputed tables indexed by the square root of the
// roughness. The tables are compiled in (tools/albedo_table_generator.cpp integrates them), so
// a lookup is a few multiplications. Coordinates outside [0, 1] give the edge values.
#pragma once

namespace KORVELT::brdf {

// Directional albedo of the Fresnel-weighted GGX lobe (F0, sqrt(alpha), cosine).
float lookupDspbrAlbedo(float f0, float r, float mu);
// Its hemispherical average (F0, sqrt(alpha)).
float lookupDspbrAverageAlbedo(float f0, float r);
// Directional albedo of the GGX lobe without Fresnel (sqrt(alpha), cosine) and its average.
float lookupGgxAlbedo(float r, float mu);
float lookupGgxAverageAlbedo(float r);
// Directional albedo of the Charlie sheen lobe (sheen roughness, cosine); only the indices
// are clamped to the table, not the interpolation weights.
float lookupSheenAlbedo(float roughness, float cosine);

// One minus the directional albedo of a GGX lobe of roughness r, by a closed-form fit; at
// least 0.
float ggxAlbedoComplement(float mu, float r);

// Lambda of the Charlie sheen shadowing (Estevez and Kulla 2017 fit).
float charlieLambda(float cosine, float roughness);

}  // namespace KORVELT::brdf
