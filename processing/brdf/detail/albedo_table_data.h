// The precomputed albedo tables behind the lookups of albedo_tables.h, stored row-major (first
// coordinate slowest). The values live in the generated albedo_table_data.cpp.
#pragma once

namespace KORVELT::brdf::albedo_data {

// [F0][sqrt(alpha)], followed by its two dimensions.
struct DspbrAverageTable {
    float values[16 * 16];
    int rows, cols;
};

// [sheen roughness][cosine], preceded by its two dimensions, which the lookup reads.
struct SheenTable {
    int rows, cols;
    float values[16 * 16];
};

extern const float dspbrAlbedo[16 * 16 * 16];  // [F0][sqrt(alpha)][cosine]
extern const DspbrAverageTable dspbrAverageAlbedo;
extern const SheenTable sheenAlbedo;
extern const float ggxAlbedo[32 * 32];  // [sqrt(alpha)][cosine]
extern const float ggxAverageAlbedo[32];  // [sqrt(alpha)]

}  // namespace KORVELT::brdf::albedo_data
