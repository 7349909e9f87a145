// The multi-flux tables of a homogeneous translucent slab for the volumetric shader: reflected
// and transmitted light per pair of view and light angle bins and per slab thickness, computed
// by the multi-flux slab engine, and the lookup from an angle's cosine to a fractional bin.
// Also the coefficients of a translucent material as spectra on one wavelength grid.
#pragma once

#include <vector>

#include "libs/color/spectrum.h"
#include "processing/utils/texture.h"

namespace axf::resource {
class UniformColor;
}

namespace KORVELT::translucency {
class AxFTranslucentMaterial;
}

namespace KORVELT::utils {
class ProgressListener;
}

namespace KORVELT::decode {

// Thicknesses in millimetres, coefficients per millimetre.
struct VolumetricMultifluxData {
    bool valid = false;
    double ior = 1.0;
    double g = 0.0;
    ov::Spectrum absorption;
    ov::Spectrum scattering;
    // One spectral channel per wavelength of the absorption spectrum.
    std::vector<float> channelWavelengths;
    // (13, 13, 15, 3): x the view bin, y the light bin, z the thickness slice, XYZ.
    utils::Texture<float> reflectionTable;
    utils::Texture<float> transmissionTable;
    // (1024, 1, 1, 4): channel 0 the fractional bin of cos theta = i / 1023.
    utils::Texture<float> angleInterpolationTable;
    std::vector<float> thicknessRange;

    // std::runtime_error "Rendering of volumetric materials only supports Henyey Greenstein
    // phase function yet" for another phase function, and the errors of getCommonSpectra.
    void setFromMaterial(const translucency::AxFTranslucentMaterial& material);
    // 19 progress steps; std::runtime_error "Mismatch of mutliflux engine outputs and channel
    // configuration" when the engine does not give 26 x 13 values.
    void compute(utils::ProgressListener* progress);
};

// The 15 slab thicknesses of the tables: midpoints of 16 logarithmic boundaries 16^(i/15) - 1.
std::vector<double> multifluxThicknessSamples();

// Both coefficients on one grid: the finer spectral one's, the common one of two spectra, or
// 400-700 nm in 31 steps for two trichromatic colours. std::runtime_error "Volumetric
// coefficients have no common wavelengths" when the grids do not overlap.
void getCommonSpectra(const axf::resource::UniformColor& absorptionColor,
                      const axf::resource::UniformColor& scatteringColor, ov::Spectrum& absorption,
                      ov::Spectrum& scattering);
// A trichromatic coefficient as a spectrum on the wavelengths. std::runtime_error "Volumetric
// coefficients must either be spectral or tri-chromatic" above 3 channels and "Failed to
// spectralize tri-chromatic volumetric coefficients" without a reconstruction.
ov::Spectrum spectralizeCoefficient(const axf::resource::UniformColor& color, const Eigen::VectorXf& wavelengths);

}  // namespace KORVELT::decode
