// Channel values of a configuration as CIE XYZ and L*a*b*, and the CIE94 colour difference the
// optimizer reports beside its metric error.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace KORVELT::translucency {

struct SpectralConfig;

std::array<float, 3> xyzToLab(const float xyz[3], const float white[3]);

class LabConverter {
public:
    // Spectral configurations get the CIE 1931 functions on their channel wavelengths, scaled so
    // that a flat spectrum of 1 has Y = 1; tristimulus ones take their values as XYZ.
    LabConverter(const SpectralConfig& config, const float white[3]);

    // CIE94 (kL = kC = kH = 1) of `other` against `reference`, weighted by the reference's
    // chroma. Three channels are XYZ whatever the configuration; a null pointer is black.
    // std::invalid_argument when another channel count does not fit the matrix.
    float deltaE94(const float* reference, const float* other, std::size_t channels) const;

    // XYZ of one colour as deltaE94 takes it.
    std::array<float, 3> toXyz(const float* values, std::size_t channels) const;
    std::size_t columns() const { return columnCount; }

private:

    // Row-major, rows X, Y, Z; empty for a tristimulus configuration.
    std::vector<float> matrix;
    std::size_t columnCount = 0;
    std::array<float, 3> white{};
};

}  // namespace KORVELT::translucency
