// The fit record that every step of a single-BRDF fit reads and updates. The fitter fills it
// from the caller's values; its arrays belong to the caller and are written in place.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace KORVELT::fitting::brdffitting::data {

struct FittingData {
    float normal[3] = {0.0f, 0.0f, 1.0f};
    float rotation = 0.0f;  // anisotropy rotation of the specular lobe, radians
    float* diffuseColor = nullptr;
    float* specularColor = nullptr;
    float* specularLobeParameters = nullptr;
    float* fresnelParameters = nullptr;
    float* lobePenaltyValues = nullptr;
    float* auxiliaryValues = nullptr;
    float auxiliaryVector[3] = {0.0f, 0.0f, 0.0f};
    float auxiliaryScalar = 0.0f;
    float diffuseFactor = 1.0f;
    std::int32_t iterationIndex = 0;  // pass of the innermost running iterating step
    float error = 0.0f;               // the latest positive error a step reported
    float diffuseAmount = 0.0f;
    float specularAmount = 0.0f;
    float sheenAmount = 0.0f;
    std::string debugPath;  // empty when no debug output is wanted
    std::ostream* debugStream = nullptr;
    float* sheenColor = nullptr;
    float* sheenLobeParameters = nullptr;
};

}  // namespace KORVELT::fitting::brdffitting::data
