/*
 * Fits one roughness value by comparing measured edge profiles with simulated ones smeared
 * sideways. The simulation runs once per refinement; its curves are scaled to the measured band
 * levels, optionally blurred, and kept as profiles. The minimizer then works on an error function
 * that turns a roughness into microfacet normals, refracts light through them, and averages the
 * profile over the resulting shifts. Shifts are state: setting the parameter recomputes them, and
 * the error and model values read whatever was set last. The fitted roughness ends up in the
 * material's transmission lobe.
 */
#include "processing/translucency/ggx_transmission_fitter.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <locale>
#include <stdexcept>

#include "libs/base/string_conversion.h"
#include "processing/translucency/data_set_simulator.h"
#include "processing/translucency/detail/classic_format.h"
#include "processing/translucency/detail/vector3.h"
#include "processing/translucency/error_metric.h"
#include "processing/translucency/halton_sample_generator.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/refinement_steps.h"
#include "processing/translucency/region_values.h"
#include "processing/translucency/scene_object.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/progress.h"

namespace KORVELT::translucency {

namespace {

// The simulated profile at x: its end values outside, linear between the neighbours inside.
double interpolate(const LobeProfile& profile, double x) {
    // Needs at least one position, in ascending order, with as many simulated values.
    const std::vector<double>& p = profile.positions;
    if (x <= p.front()) return profile.simulated.front();
    if (x >= p.back()) return profile.simulated.back();
    // The two returns above leave front < x < back, so hi is at least 1 and p[lo] < x <= p[hi]:
    // the divisor is positive even with repeated positions. For positions 1, 2, 4 and x = 3, hi is
    // 2, lo is 1 and t is 0.5.
    const std::size_t hi = static_cast<std::size_t>(std::lower_bound(p.begin(), p.end(), x) - p.begin());
    const std::size_t lo = hi - 1;
    const double t = (x - p[lo]) / (p[hi] - p[lo]);
    return profile.simulated[lo] + t * (profile.simulated[hi] - profile.simulated[lo]);
}

// Gaussian smoothing along the positions.
std::vector<double> blurred(const LobeProfile& profile, double sigma) {
    std::vector<double> out(profile.simulated.size());
    for (std::size_t r = 0; r < out.size(); ++r) {
        double weighted = 0.0;
        double weights = 0.0;
        for (std::size_t q = 0; q < out.size(); ++q) {
            const double d = (profile.positions[q] - profile.positions[r]) / sigma;
            const double w = std::exp(-0.5 * d * d);
            weighted += w * profile.simulated[q];
            // A point weighs itself with 1, so the sum cannot be zero. Dividing by it keeps a
            // constant profile constant up to its ends, where neighbours exist on one side only.
            // Sigma must be positive.
            weights += w;
        }
        out[r] = weighted / weights;
    }
    return out;
}

}  // namespace

double transmissionCompensation(double meanSigmaS) {
    // A mean of 0.5 gives about 2.11, and 1 or more gives 1. Zero gives about 3.22, so the upper
    // bound of 4 takes effect only for a mean below -0.35.
    return std::clamp(3.2222222222222223 - 2.2222222222222223 * meanSigmaS, 1.0, 4.0);
}

void writeProfile(const LobeProfile& profile, const std::filesystem::path& path) {
    std::ofstream out(path);
    if (!out) throw std::runtime_error("Cannot open file " + path.string());
    // Keeps the decimal point a point, whatever the global locale is.
    out.imbue(std::locale::classic());
    out << profile.incidenceAngle << '\n' << profile.thickness << '\n' << profile.positions.size() << '\n';
    for (std::size_t i = 0; i < profile.positions.size(); ++i)
        out << profile.positions[i] << ' ' << profile.measured[i] << ' ' << profile.simulated[i] << '\n';
}

// The shift table gets one row per profile here and starts at zero, so before the first
// setParameters the model equals the undisplaced profile. The profile list must be complete by now
// and must not change in length afterwards.
LobeErrorFn::LobeErrorFn(const std::vector<LobeProfile>& profiles_, float ior_, std::shared_ptr<const Metric> metric_,
                         int accumulationType_, double compensation_)
    : ior(ior_),
      profiles(&profiles_),
      compensation(compensation_),
      metric(std::move(metric_)),
      accumulationType(accumulationType_),
      normals(pointCount),
      offsets(profiles_.size(), std::vector<double>(pointCount, 0.0)) {
    // The first points of the plain two-dimensional Halton sequence.
    HaltonSampleGenerator generator(false);
    generator.initialize(2, 1, 1, 0);
    // Drawn once and reused for every roughness, so equal parameters give equal errors and the
    // minimizer sees no sampling noise.
    haltonPoints.resize(pointCount);
    for (auto& point : haltonPoints) generator.acquirePathGenerator(0).generate(2, point.data());
}

void LobeErrorFn::setParameters(const double* p) {
    // The minimizer may step below zero; -0.3 counts as 0.3, and the floor keeps the lobe from
    // collapsing to a perfectly smooth surface.
    roughness = std::max(std::abs(p[0]), minRoughness);
    const double alpha2 = roughness * roughness;
    for (std::size_t i = 0; i < pointCount; ++i) {
        const double u1 = haltonPoints[i][0];
        const double u2 = haltonPoints[i][1];
        // Inverts the GGX distribution of normals. The denominator equals 1 - u1 + alpha2 * u1,
        // which is positive because u1 stays below 1. With roughness 0.5 and u1 = 0.5 this is 0.5
        // / 0.625 = 0.8, a tilt of about 26.6 degrees.
        const double cos2 = (1.0 - u1) / ((alpha2 - 1.0) * u1 + 1.0);
        const double theta = std::acos(std::sqrt(cos2));
        const double phi = detail::twoPi * u2;
        normals[i] = {std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::max(0.0, std::cos(theta))};
    }
    for (std::size_t k = 0; k < profiles->size(); ++k) {
        const LobeProfile& profile = (*profiles)[k];
        // Light travels down the negative z axis, tilted in x by the incidence angle; at angle 0
        // it falls straight down.
        const Vector3d d{-std::sin(profile.incidenceAngle), 0.0, -std::cos(profile.incidenceAngle)};
        for (std::size_t i = 0; i < pointCount; ++i) {
            Vector3d t;
            const Vector3d n{normals[i][0], normals[i][1], normals[i][2]};
            // The ratio t[0] / t[2] is the sideways travel per unit of depth. A ratio of 0.1
            // through a thickness of 2 with compensation 1.5 shifts by 0.3. NaN marks normals that
            // pass no light.
            offsets[k][i] = refractDirection(n, d, ior, 1.0f, t) ? std::numeric_limits<double>::quiet_NaN()
                                                                 : (t[0] / t[2]) * profile.thickness * compensation;
        }
    }
}

std::vector<double> LobeErrorFn::modelValues(std::size_t index) const {
    const LobeProfile& profile = profiles->at(index);
    const std::vector<double>& shifts = offsets.at(index);
    std::vector<double> out(profile.positions.size(), 0.0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        double sum = 0.0;
        std::size_t finite = 0;
        for (double e : shifts) {
            // NaN must not reach interpolate: it fails both end tests, lower_bound then returns
            // the first element, and lo would wrap around to an index far outside the vector.
            if (!std::isfinite(e)) continue;
            sum += interpolate(profile, profile.positions[i] + e);
            ++finite;
        }
        // Dividing by the shifts actually used keeps reflected samples from darkening the profile.
        // If none is left, the value is 0.
        out[i] = finite == 0 ? 0.0 : sum / static_cast<double>(finite);
    }
    return out;
}

double LobeErrorFn::profileError(std::size_t index) const {
    const LobeProfile& profile = profiles->at(index);
    const std::vector<double> model = modelValues(index);
    double sum = 0.0;
    for (std::size_t i = 0; i < model.size(); ++i) sum += metric->computeError(profile.measured[i], model[i]);
    // A mean rather than a sum, so a profile with many points counts no more than a short one.
    return sum / static_cast<double>(model.size());
}

LobeProfile LobeErrorFn::modelProfile(std::size_t index) const {
    LobeProfile out = profiles->at(index);
    out.simulated = modelValues(index);
    return out;
}

double LobeErrorFn::computeError() {
    ErrorAccumulator acc(accumulationType);
    for (std::size_t k = 0; k < profiles->size(); ++k) acc.add(profileError(k), 1.0);
    double error = acc.result();
    // A soft upper limit: with the threshold at 5, a roughness of 5.5 adds 0.25, and the term
    // starts from zero so the error has no jump there.
    if (roughness > penaltyRoughness) error += (roughness - penaltyRoughness) * (roughness - penaltyRoughness);
    return error;
}

GGXTransmissionFitter::GGXTransmissionFitter(std::shared_ptr<const Metric> metric_) : metric(std::move(metric_)) {
    // Reads the member, since the parameter has been moved from; the metric must not be null.
    useStepMinimizerSettings(*this, *metric);
}

ParameterOptimizerStep::RefineResult GGXTransmissionFitter::refineParameters(
    const ParameterOptimizerInterface* optimizer, TranslucentMaterial& material, utils::ProgressListener* listener) {
    const SpectralConfig config = optimizer->getSpectralConfig();
    // The whole profiles: the working copies are cropped to the measurement windows.
    const ParameterOptimizerInterface::DataSetList& fine = optimizer->getInputDataSets();
    const ParameterOptimizerInterface::DataSetList bands = optimizer->getBandDataSets();
    const HomogeneousTranslucentMaterial simulatedMaterial(material, config);
    const auto simulators = optimizer->createSimulators(fine, config, simulatedMaterial);

    std::vector<LobeProfile> profiles;
    for (std::size_t j = 0; j < fine.size(); ++j) {
        const std::vector<RegionValues>& measured = fine[j]->curves;
        std::vector<RegionValues> simulated;
        // Simulating on the measured regions lets both lists be paired by index below.
        simulators.at(j)->simulate(simulated, simulatedMaterial, extractRegions(measured));
        if (debugEnabled) {
            writeRegionValues(measured, debugFilePath(detail::formatClassic("data_%02d.txt", j)));
            writeRegionValues(simulated, debugFilePath(detail::formatClassic("simulated_%02d.txt", j)));
        }
        for (std::size_t i = 0; i < measured.size(); ++i) {
            // Skipped lists leave no gap in the profiles, so a profile's index is not the index of
            // its curve.
            if (measured[i].regions.size() < 10) continue;
            const RegionValues meas = measured[i].channelMean();
            const RegionValues band = bands.at(j)->curves.at(i).channelMean();
            const RegionValues sim = simulated.at(i).channelMean();
            // Two band levels to calibrate on; fewer would be read past the end.
            if (band.regions.size() < 2 || sim.regions.size() != meas.regions.size())
                throw std::runtime_error("Curve sizes do not match");
            // Brings the simulated curve onto the y extents of the bands, so that the two levels
            // are compared over the same areas.
            const RegionValues simBands = sim.resampleToBands(yExtentOfRegions(band.regions));
            const float u0 = band.valuesOf(0)[0];
            const float u1 = band.valuesOf(1)[0];
            const float v0 = simBands.valuesOf(0)[0];
            const float v1 = simBands.valuesOf(1)[0];
            // A line through both band levels. Measured 0.1 and 0.7 against simulated 0.2 and 0.6
            // give a factor of 1.5 and an offset of -0.2, which maps 0.2 to 0.1 and 0.6 to 0.7.
            // When the simulated levels nearly coincide, the factor stays 1 and the offset matches
            // the second band alone.
            const double f = std::abs(v1 - v0) > 1e-6 ? (u1 - u0) / (v1 - v0) : 1.0;
            const double offset = u1 - f * v1;

            LobeProfile profile;
            profile.thickness = meas.regions.front().z;
            for (std::size_t r = 0; r < meas.regions.size(); ++r) {
                // The regions' order is kept, so they must come with ascending y for the search in
                // interpolate.
                profile.positions.push_back(meas.regions[r].pointAt(0.5, 0.5).second);
                profile.simulated.push_back(f * sim.valuesOf(r)[0] + offset);
                profile.measured.push_back(meas.valuesOf(r)[0]);
            }
            // Must follow the loop, as it needs all positions and values; the measured values stay
            // as they are.
            if (edgeBlurSigma > 0.0) profile.simulated = blurred(profile, edgeBlurSigma);
            profiles.push_back(std::move(profile));
        }
    }
    if (profiles.empty()) throw std::runtime_error("Insufficient data to fit GGX transmission lobe");
    if (debugEnabled)
        for (std::size_t k = 0; k < profiles.size(); ++k)
            writeProfile(profiles[k],
                         std::filesystem::path(ov::to_utf8(debugFilePath(detail::formatClassic("curve_%02d.txt", k)))));

    const Eigen::VectorXf& sigmaS = material.sigmaS.getValue();
    // An empty spectrum has no mean and counts as no scattering.
    const double meanSigmaS = sigmaS.size() == 0 ? 0.0 : static_cast<double>(sigmaS.mean());
    const double compensation = transmissionCompensation(meanSigmaS);
    if (listener != nullptr)
        listener->log(
            detail::formatClassic(L"Mean sigma_s: %.3f, maps to compensation: %.3f\n", meanSigmaS, compensation));

    // Keeps a pointer to the local list, which therefore stays untouched until the fit and the
    // debug output are done.
    LobeErrorFn fn(profiles, static_cast<float>(material.ior), metric, accumulationMode, compensation);
    fn.startRoughness = 0.1;
    fn.minRoughness = minRoughness;
    fn.penaltyRoughness = penaltyRoughness;
    const IterationCallback callback = [&](int, double error, const double* p) {
        if (listener != nullptr)
            listener->log(
                detail::formatClassic(L"Roughness %.3f, error: %.3f\n", std::max(std::abs(p[0]), minRoughness), error));
    };
    double parameter = 0.0;
    MinimizeResult result = runOptimization(fn, &parameter, maxIterations, listener, callback);
    int earlierIterations = 0;
    // At most one restart, beginning at the roughness just found; its iterations are added to
    // those of the first run in the final message.
    if (metric->getRetryThreshold() < result.finalError) {
        if (listener != nullptr) listener->log(L"Restarting because error still high\n");
        earlierIterations = result.iterations;
        fn.startRoughness = parameter;
        result = runOptimization(fn, &parameter, maxIterations, listener, callback);
    }
    if (debugEnabled)
        for (std::size_t k = 0; k < profiles.size(); ++k)
            writeProfile(fn.modelProfile(k),
                         std::filesystem::path(ov::to_utf8(debugFilePath(detail::formatClassic("final_%02d.txt", k)))));
    if (listener != nullptr)
        listener->log(detail::formatClassic(L"Finished after %d iterations with error %.2f\n",
                                            earlierIterations + result.iterations, result.finalError));
    // The same mapping as in setParameters, so the material receives the roughness the error was
    // computed for and not the raw, possibly negative parameter.
    material.setUniformTransmissionLobe(std::max(std::abs(parameter), minRoughness));
    return RefineResult{{result.finalError}};
}

}  // namespace KORVELT::translucency
