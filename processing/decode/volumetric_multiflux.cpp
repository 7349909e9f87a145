/*
 * Precomputes reflection and transmission tables for a translucent material, indexed by view bin,
 * light bin and thickness. The material's absorption and scattering are first brought onto one
 * wavelength grid, by resampling spectra or by spectralizing tri-chromatic colours. Computing then
 * runs a multi-flux engine for each thickness and wavelength, converts the spectral results to
 * XYZ, weights them by solid angle and reflectance, and replaces the transmission diagonal. The
 * material has to be set before computing, because computing reads only the members stored then.
 */
#include "processing/decode/volumetric_multiflux.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>

#include "axf/resource/color_spec.h"
#include "axf/resource/uniform_color.h"
#include "libs/color/color_transform.h"
#include "libs/color/spectrum_resampler.h"
#include "processing/radiative_transfer/multiflux_channels.h"
#include "processing/radiative_transfer/multiflux_components.h"
#include "processing/radiative_transfer/multiflux_engine_impl.h"
#include "processing/radiative_transfer/multiflux_phase_function.h"
#include "processing/scene/progress_counter.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/logging.h"

namespace KORVELT::decode {
namespace {

using multiflux::Channels;

// Layers in depth of both tables. The progress total in compute is this number plus four, so the
// two have to change together.
constexpr std::size_t kThicknessCount = 15;
constexpr std::size_t kAngleTableWidth = 1024;
constexpr float kThicknessMax = 15.0f;

// Sets up one measurement per air-side bin, lit from that bin's centre angle, all sharing one
// pickup. The order of the measurements fixes which block of the engine's output belongs to which
// light bin in compute.
std::shared_ptr<multiflux::MultiFluxEngine> createEngine(const std::shared_ptr<const Channels>& channels, double g) {
    std::shared_ptr<multiflux::PhaseFunction> phase;
    // NaN is not 0 and takes the expansion, as any other g.
    if (g == 0.0) {
        phase = std::make_shared<multiflux::IsotropicPhaseFunction>();
    } else {
        phase = std::make_shared<multiflux::LegendrePhaseFunction>(multiflux::PhaseFunctorHenyeyGreenstein(g));
    }
    multiflux::MeasurementSetup setup;
    setup.top = std::make_shared<multiflux::SmoothFresnelBoundary>(channels);
    setup.bottom = std::make_shared<multiflux::SmoothFresnelBoundary>(channels);
    const auto pickup = std::make_shared<multiflux::DirectionalPickup>(channels);
    const std::size_t half = channels->outer.size();
    for (std::size_t i = 0; i < half; ++i) {
        auto illumination = std::make_shared<multiflux::DirectionalIllumination>(channels);
        illumination->setAngle(channels->outer[i].centerAngle);
        setup.measurements.emplace_back(pickup, std::move(illumination));
    }
    return std::make_shared<multiflux::MultiFluxEngineImpl>(channels, channels->refractiveIndex, std::move(phase),
                                                             std::vector<multiflux::MeasurementSetup>{setup});
}

// Channel 0 of pixel i: the fractional air-side bin of cos theta = i / 1023, between the bins'
// mean cosines.
utils::Texture<float> angleInterpolationTable(const Channels& channels) {
    utils::Texture<float> table(kAngleTableWidth, 1, 1, 4);
    std::fill(table.data(), table.data() + table.getValueCount(), 0.0f);
    const std::size_t half = channels.outer.size();
    for (std::size_t i = 0; i < kAngleTableWidth; ++i) {
        const double s = static_cast<double>(i) / (kAngleTableWidth - 1);
        const double c = (1 - s) * 0.0 + s;
        // At c = 0 the angle is 90 degrees, the border of the air-side half, so the bin found is
        // capped at the last one of that half.
        const std::size_t b = std::min(channels.findBin(std::acos(c)), half - 1);
        std::size_t lower = b, upper = b;
        // A cosine above the bin's mean is interpolated with the previous bin, any other with the
        // next. This relies on mean cosines falling as the index rises. At either end both
        // neighbours are the same bin and the weight stays 0, which avoids dividing 0 by 0.
        if (c > channels.outer[b].meanCosine) {
            lower = b > 0 ? b - 1 : 0;
        } else {
            upper = std::min(b + 1, half - 1);
        }
        double weight = 0.0;
        if (lower != upper) {
            const double ml = channels.outer[lower].meanCosine;
            const double mu = channels.outer[upper].meanCosine;
            // Both differences are negative when the means fall: with means 0.9 and 0.7 for bins 2
            // and 3, c = 0.85 gives weight 0.25 and the table stores 2.25.
            weight = std::clamp((c - ml) / (mu - ml), 0.0, 1.0);
        }
        table.at(i, 0, 0, 0) = static_cast<float>(static_cast<double>(lower) + weight);
    }
    return table;
}

// Every wavelength of `part` is one of `whole`'s.
bool containsAll(const Eigen::VectorXf& whole, const Eigen::VectorXf& part) {
    for (const float w : part)
        if (std::none_of(whole.begin(), whole.end(), [w](float v) { return std::abs(v - w) < 1e-3f; })) return false;
    // An empty part does not count as contained, although the loop finds nothing against it, so
    // this test never selects an empty grid as the one to resample to.
    return part.size() > 0;
}

// Takes the interleaved channels of each pixel as one sample, so the transform must expect as many
// inputs as the source image has channels.
void toColor(const ov::ColorTransform& transform, const utils::Texture<float>& in, utils::Texture<float>& out) {
    out.resize(ov::ImageDimensions(in.getWidth(), in.getHeight(), in.getDepth(), transform.getOutputChannelCount()));
    const std::size_t pixels = in.getWidth() * in.getHeight() * in.getDepth();
    const std::size_t stride = in.getChannels();
    transform.apply(ov::StridedRange<const float*>{in.data(), stride, in.data() + pixels * stride},
                    ov::StridedOpenRange<float*>{out.data(), out.getChannels()});
}

}  // namespace

// Spaces the layer borders evenly in the logarithm of 1 + thickness and returns the middle of each
// layer, which packs the samples more densely near zero. The borders are 16^(i/15) - 1: the first
// two are 0 and about 0.203, giving a first sample of about 0.1015, and the last sample is about
// 13.65. Neither 0 nor 15 is itself sampled.
std::vector<double> multifluxThicknessSamples() {
    std::vector<double> bounds(kThicknessCount + 1);
    for (std::size_t i = 0; i <= kThicknessCount; ++i) {
        const double s = static_cast<double>(i) / kThicknessCount;
        bounds[i] = std::pow(1.0 + kThicknessMax, s) * std::pow(1.0 + 0.0, 1.0 - s) - 1.0;
    }
    std::vector<double> samples(kThicknessCount);
    for (std::size_t z = 0; z < kThicknessCount; ++z) samples[z] = (bounds[z] + bounds[z + 1]) / 2;
    return samples;
}

// An unsupported phase function throws before any member changes; a failure while matching the
// spectra leaves ior and g already replaced.
void VolumetricMultifluxData::setFromMaterial(const translucency::AxFTranslucentMaterial& material) {
    if (material.phaseFunction != "HenyeyGreenstein")
        throw std::runtime_error("Rendering of volumetric materials only supports Henyey Greenstein phase function yet");
    ior = material.ior;
    g = material.phaseG;
    getCommonSpectra(material.sigmaA, material.sigmaS, absorption, scattering);
    // Both spectra share one grid by now, so the wavelengths of absorption stand for those of
    // scattering too.
    channelWavelengths.assign(absorption.wavelengths.data(), absorption.wavelengths.data() + absorption.wavelengths.size());
}

void VolumetricMultifluxData::compute(utils::ProgressListener* progress) {
    const auto channels = std::make_shared<const Channels>(ior);
    const auto engine = createEngine(channels, g);
    // The 19 steps are two before the thickness loop, one for each of the 15 thicknesses and two
    // after it.
    utils::ProgressCounter steps{progress, 19, 0};
    steps.increment();
    const std::vector<double> thicknesses = multifluxThicknessSamples();
    angleInterpolationTable = decode::angleInterpolationTable(*channels);
    // These are the outer borders of the layers, not the first and last thickness sampled.
    thicknessRange = {0.0f, kThicknessMax};
    steps.increment();

    const std::size_t bins = channels->inner.size();
    const std::size_t half = bins / 2;
    const std::size_t spectralChannels = channelWavelengths.size();
    utils::Texture<float> spectralR(half, half, kThicknessCount, spectralChannels);
    utils::Texture<float> spectralT(half, half, kThicknessCount, spectralChannels);
    std::fill(spectralR.data(), spectralR.data() + spectralR.getValueCount(), 0.0f);
    std::fill(spectralT.data(), spectralT.data() + spectralT.getValueCount(), 0.0f);
    // evaluate writes through a bare pointer into a buffer of this size, so the counts have to
    // agree before the first call.
    if (engine->getNumberOfOutputs() != bins * half)
        throw std::runtime_error("Mismatch of mutliflux engine outputs and channel configuration");

    std::vector<double> v(bins * half);
    for (std::size_t z = 0; z < kThicknessCount; ++z) {
        for (std::size_t j = 0; j < spectralChannels; ++j) {
            std::fill(v.begin(), v.end(), 0.0);
            engine->evaluate(absorption.values[static_cast<Eigen::Index>(j)],
                             scattering.values[static_cast<Eigen::Index>(j)], thicknesses[z], v.data());
            for (std::size_t r = 0; r < half; ++r) {
                for (std::size_t k = 0; k < half; ++k) {
                    // Each light bin r owns a run of bins values, with reflection in the first
                    // half, stored backwards, and transmission in the second. With half = 4, r = 1
                    // and k = 0 read v[11] and v[12], and k = 3 reads v[8] and v[15], so k moves
                    // outward from the middle of the run.
                    spectralR.at(k, r, z, j) = static_cast<float>(v[r * bins + (half - 1 - k)]);
                    spectralT.at(k, r, z, j) = static_cast<float>(v[r * bins + (half + k)]);
                }
            }
        }
        steps.increment();
    }

    const Eigen::VectorXf wavelengths =
        Eigen::Map<const Eigen::VectorXf>(channelWavelengths.data(), static_cast<Eigen::Index>(spectralChannels));
    // The transform is made for exactly this wavelength list, whose order matches the channel
    // index j of the spectral tables.
    const auto toXyz = axf::resource::ColorSpec::xyzE()->getTransformFromSpectra(wavelengths, 1);
    if (!toXyz) throw std::runtime_error("Failed to convert multiflux data to XYZ");
    toColor(*toXyz, spectralR, reflectionTable);
    toColor(*toXyz, spectralT, transmissionTable);
    steps.increment();

    // Per column x (the view bin): the light bin's weight over the view bin's, split into what
    // the face lets out and what it keeps.
    std::vector<float> factorR(half * half, 0.0f), factorT(half * half, 0.0f);
    for (std::size_t x = 0; x < half; ++x) {
        const double wx = channels->outer[x].solidAngle;
        // Also skips NaN. A column whose view bin has practically no solid angle keeps factors of
        // 0, so the scaling below blanks it instead of dividing by almost nothing.
        if (!(wx > 1e-7)) continue;
        const double f = channels->inner[x].reflectance;
        for (std::size_t y = 0; y < half; ++y) {
            const double ratio = channels->outer[y].solidAngle / wx;
            factorR[y * half + x] = static_cast<float>(ratio * (1 - f));
            factorT[y * half + x] = static_cast<float>(ratio * f);
        }
    }
    // Caps the loops below at three channels, or fewer if the transform yields fewer.
    const std::size_t colorChannels = std::min<std::size_t>(3, reflectionTable.getChannels());
    for (std::size_t z = 0; z < kThicknessCount; ++z) {
        for (std::size_t y = 0; y < half; ++y) {
            for (std::size_t x = 0; x < half; ++x) {
                for (std::size_t c = 0; c < colorChannels; ++c) {
                    reflectionTable.at(x, y, z, c) *= factorR[y * half + x];
                    transmissionTable.at(x, y, z, c) *= factorT[y * half + x];
                }
            }
        }
    }

    // The direct peak on the diagonal is drawn through the extinction basis instead.
    for (std::size_t z = 0; z < kThicknessCount; ++z) {
        // Each inner diagonal entry becomes the mean of its two neighbours in the same row, so 0.2
        // and 0.4 give 0.3. Working in place is sound because only diagonal entries are written
        // and only entries beside them are read. The neighbours must already carry their factors,
        // so this follows the scaling.
        for (std::size_t k = 1; k + 1 < half; ++k) {
            for (std::size_t c = 0; c < colorChannels; ++c) {
                transmissionTable.at(k, k, z, c) =
                    (transmissionTable.at(k - 1, k, z, c) + transmissionTable.at(k + 1, k, z, c)) / 2;
            }
        }
        for (std::size_t c = 0; c < colorChannels; ++c) {
            // The two corners have a single neighbour in their row and copy it. The index half - 2
            // needs at least two bins per half.
            transmissionTable.at(0, 0, z, c) = transmissionTable.at(1, 0, z, c);
            transmissionTable.at(half - 1, half - 1, z, c) = transmissionTable.at(half - 2, half - 1, z, c);
        }
    }
    steps.increment();
    // Set last, so an exception in any step above leaves the flag as it was.
    valid = true;
}

// The colour must carry a colour spec. The result lies on exactly the wavelengths passed in, which
// lets the caller pair it with another spectrum without resampling.
ov::Spectrum spectralizeCoefficient(const axf::resource::UniformColor& color, const Eigen::VectorXf& wavelengths) {
    if (color.getChannelCount() > 3)
        throw std::runtime_error("Volumetric coefficients must either be spectral or tri-chromatic");
    axf::resource::ColorSpecPtr spec = color.getColorSpec();
    if (!spec->hasReconstructionBasis(false)) {
        BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(3))
            << L"Encountered incomplete colorspec in spectralization of volumetric coefficients, completing with "
               L"default training set";
        // Rebinds only the local pointer; the colour keeps the spec it had.
        spec = spec->adapt(1);
    }
    const auto transform = spec->getTransformToSpectra(wavelengths);
    if (!transform) throw std::runtime_error("Failed to spectralize tri-chromatic volumetric coefficients");
    // The values need their full size beforehand, because the transform writes through a raw
    // pointer and cannot grow them.
    ov::Spectrum result(wavelengths, Eigen::VectorXf::Zero(wavelengths.size()));
    const auto n = static_cast<std::size_t>(color.getValue().size());
    transform->apply(ov::StridedRange<const float*>{color.getValue().data(), n, color.getValue().data() + n},
                     ov::StridedOpenRange<float*>{result.values.data(), static_cast<std::size_t>(result.values.size())});
    return result;
}

// On return both spectra have equally many values on the same grid, which lets compute address
// them with one index. The outputs are filled from the colours first, and the entry of a
// tri-chromatic colour is then overwritten. An empty or mismatched result throws with the outputs
// already changed.
void getCommonSpectra(const axf::resource::UniformColor& absorptionColor,
                      const axf::resource::UniformColor& scatteringColor, ov::Spectrum& absorption,
                      ov::Spectrum& scattering) {
    absorption = absorptionColor.getSpectrum();
    scattering = scatteringColor.getSpectrum();
    const bool absorptionSpectral = absorptionColor.isSpectral();
    const bool scatteringSpectral = scatteringColor.isSpectral();
    if (absorptionSpectral && scatteringSpectral) {
        const ov::CommonWavelengths common(absorption.wavelengths, scattering.wavelengths);
        // A grid whose wavelengths all lie on the other's counts as its subset too, coarser or not.
        if (common.isFirstSubsetOfSecond() || containsAll(scattering.wavelengths, absorption.wavelengths)) {
            // The contained grid wins: absorption at 400, 500 and 600 against scattering at 400 to
            // 700 in steps of 50 leaves absorption alone and reduces scattering to three values.
            // Identical grids take this branch too.
            ov::resample(scattering, Eigen::VectorXf(absorption.wavelengths));
        } else if (common.isSecondSubsetOfFirst() || containsAll(absorption.wavelengths, scattering.wavelengths)) {
            ov::resample(absorption, Eigen::VectorXf(scattering.wavelengths));
        } else {
            // Reached when neither grid contains the other. Without any overlap the common grid
            // may be empty, which the check at the end turns into an exception.
            ov::resample(absorption, common.getCommonWavelengths());
            ov::resample(scattering, common.getCommonWavelengths());
        }
    } else if (!absorptionSpectral && !scatteringSpectral) {
        // With neither colour spectral there is no grid to adopt, so a fixed one is used: 31
        // samples from 400 to 700, which is a step of 10.
        const Eigen::VectorXf grid = ov::getRegularWavelengths(400.0f, 700.0f, ov::SampleCount{31});
        scattering = spectralizeCoefficient(scatteringColor, grid);
        absorption = spectralizeCoefficient(absorptionColor, grid);
    } else if (absorptionSpectral) {
        // In the mixed cases the spectral colour's grid is kept as it is and the other colour is
        // spectralized onto it, so nothing is resampled.
        scattering = spectralizeCoefficient(scatteringColor, absorption.wavelengths);
    } else {
        absorption = spectralizeCoefficient(absorptionColor, scattering.wavelengths);
    }
    // Grids that do not overlap leave nothing to compute on.
    if (absorption.wavelengths.size() == 0 || absorption.values.size() != absorption.wavelengths.size() ||
        scattering.values.size() != absorption.values.size())
        throw std::runtime_error("Volumetric coefficients have no common wavelengths");
}

}  // namespace KORVELT::decode
