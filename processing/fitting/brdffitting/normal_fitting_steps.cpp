// The normal steps: photometric stereo, the nonlinear refinement and the specular normal
// initialisation with its linear analysis of the highlights.
#include "processing/fitting/brdffitting/normal_fitting_steps.h"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data_copy.h"
#include "processing/fitting/brdffitting/linear_coefficients_fitting_step.h"
#include "processing/fitting/brdffitting/normal_fit_cost_function.h"
#include "processing/fitting/lls_normal_estimation.h"
#include "processing/minimizer/linear_minimizer.h"
#include "processing/minimizer/nonlinear_minimizer.h"
#include "processing/scene/vector_math.h"
#include "processing/svbrdffitting/blend_normal_towards_zenith.h"
#include "processing/utils/text_conversion.h"
#include "processing/utils/texture.h"

namespace KORVELT::fitting::brdffitting {

namespace {

constexpr float kInversePi = 0.31830987f;
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kRadiansPerDegree = 0.017453292f;

using Model = brdf::LambertBasedBrdfModel<float>;

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The components of out are written while a and b are still being read, so out must not point to
// the same storage as either input.
void cross3(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

bool isFinite(float v) { return std::isfinite(v); }

// Trial fits change this copy rather than the record. The cost function borrows pointers from
// whichever record it was last bound to, so a copy has to live for as long as a fit runs on it.
data::FittingDataCopy workingCopy(const Model& model, const BrdfInputSamples& samples,
                                  const data::FittingData& data) {
    return data::FittingDataCopy(data, model.getNumSpecularLobeParameters(), model.getNumFresnelParameters(),
                                 samples.getNumChannels(), 0, 0, model.getNumSheenLobeParameters());
}

// The entries' weighted mean of f(entry).
template <typename F>
float weightedMean(const std::vector<LLSHighlight>& entries, F f) {
    // The weights must not sum to zero, which also rules out an empty list. Values 10 and 20 with
    // weights 1 and 3 give 70 / 4 = 17.5.
    float sum = 0.0f, weights = 0.0f;
    for (const LLSHighlight& e : entries) {
        sum += e.weight * f(e);
        weights += e.weight;
    }
    return sum / weights;
}

// Component j of a list, the last one when the analysis gave fewer.
float component(const std::vector<float>& values, int j) {
    if (values.empty()) return 0.0f;
    // With a single entry, j = 1 reads the same value as j = 0. For amplitudes this makes both
    // lobes' shares 0.5.
    return values[std::min<std::size_t>(static_cast<std::size_t>(j), values.size() - 1)];
}

// The analysis gives widths in degrees while lobeWidthAngle works in radians, hence the conversion
// on the way in and out. The result is the full width about the normal, not the half-width that
// went in.
float widthAngleDegrees(const LLSHighlight& e, const float* normal, int j) {
    return std::fmod(lobeWidthAngle(e, normal, component(e.widths, j) * kRadiansPerDegree) * kDegreesPerRadian,
                     360.0f);
}

}  // namespace

NormalFittingBaseStep::NormalFittingBaseStep(const boost::shared_ptr<NormalFitCostFunction>& costFunction)
    : costFunction(costFunction) {}

// The steps that follow hand the cost function a record but no samples, so this has to run before
// any of them uses the same cost function. The linear initialisation also depends on it, because
// keepUndeterminedComponents reads the sample geometry.
void NormalFittingInitStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    costFunction->setDiffuseFactor(data.diffuseFactor);
    costFunction->initializeSamples(&samples);
}

NonlinearNormalFittingBaseStep::NonlinearNormalFittingBaseStep(
    const boost::shared_ptr<NormalFitCostFunction>& costFunction, const MinimizerPtr& minimizer, float tolerance,
    std::int32_t maxIterations)
    : NormalFittingBaseStep(costFunction), minimizer(minimizer), tolerance(tolerance), maxIterations(maxIterations) {}

// The order matters: setFitData decides whether the rotation is fitted, and with it the layout
// that packParameters writes. The minimizer is given no cost function here, so it must already
// work on this same one. The record has to outlive the fit, as its lobe parameters are borrowed.
float NonlinearNormalFittingBaseStep::initializeParameters(const data::FittingData& data, float* parameters) {
    costFunction->setFitData(data);
    costFunction->packParameters(data, parameters);
    return minimizer->evaluateRmsError(parameters, nullptr);
}

// The parameters are replaced in place. The error is evaluated afresh instead of taken from
// finalCost, so that it is the same measure as the one initializeParameters returns and the two
// can be compared directly.
float NonlinearNormalFittingBaseStep::minimizeParameters(float* parameters) {
    float finalCost = 0.0f;
    iterations += minimizer->minimize(parameters, &finalCost, nullptr, tolerance, maxIterations);
    return minimizer->evaluateRmsError(parameters, nullptr);
}

// The parameters are decoded with the layout and fixed values of the last setFitData, which may
// have been given another record than the one written here. They must therefore come from a fit
// under a binding with the same layout.
bool NonlinearNormalFittingBaseStep::applyParameters(const float* parameters, data::FittingData& data) {
    return costFunction->unpackParameters(parameters, data);
}

PhotometricStereoNormalFittingStep::PhotometricStereoNormalFittingStep(
    const Metric* metric, const boost::shared_ptr<NormalFitCostFunction>& costFunction, const Model* model)
    : NormalFittingBaseStep(costFunction), model(model), metric(metric) {}

// The normal in data is an input as well as the result: when the lights do not determine all three
// directions, its slant is carried over. The function is static so that the specular step can use
// it as a fallback without creating a photometric step.
bool PhotometricStereoNormalFittingStep::solveNormal(const BrdfInputSamples& samples, data::FittingData& data,
                                                     float* albedo, float scale, const Metric* metric,
                                                     float diffuseFactor) {
    const std::uint64_t count = samples.getNumSingleChannelPointLightSamples();
    std::unique_ptr<minimizer::LinearMinimizer<float>> solver(
        minimizer::createLinearMinimizer(2, static_cast<std::int64_t>(count), 3, false, false));
    solver->reset();
    int equations = 0;
    // The normal equations, to tell the light directions that determine g from those that do not.
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    Eigen::Vector3d moment = Eigen::Vector3d::Zero();
    const BrdfSampleRecord* record = samples.getSingleChannelHead();
    // The list is walked by count and not up to a null pointer, so the count must match the chain
    // that starts at the head.
    for (std::uint64_t i = 0; i < count; ++i, record = record->next) {
        const BrdfChannelSample& channel = record->channels()[0];
        // The negated comparison also drops a weight that is NaN. Skipped records make count an
        // upper bound on the number of equations.
        if (!(channel.weight > 0.0f)) continue;
        const float* light = record->lights()[0].direction;
        BrdfChannelSample pair = channel;
        // A sample brighter than a white diffuse surface is probably a highlight, so it is capped
        // and trusted less. At twice the scale, the value drops to the scale and the weight is
        // halved.
        if (channel.value > scale) {
            pair.value = scale;
            pair.weight = channel.weight * scale / channel.value;
        }
        const float f = metric->computeRowCoefficient(pair, 0, 1, nullptr);
        const float r = metric->computeRowTarget(pair, 0, 1, nullptr);
        float row[3];
        // The unknown g is the albedo times the normal, so light · g times the scale and the
        // diffuse factor is the Lambert value. Coefficient and target both come from the metric
        // for the same capped pair, which keeps the two sides of the equation consistent.
        for (int k = 0; k < 3; ++k) row[k] = light[k] * scale * diffuseFactor * f;
        solver->addEquation(row, r);
        const Eigen::Vector3d a(row[0], row[1], row[2]);
        // scatter gathers AᵀA and moment gathers Aᵀr over the same rows the solver receives. They
        // are needed besides the solver because the eigenvectors of scatter show which directions
        // of g the rows constrain.
        scatter += a * a.transpose();
        moment += a * static_cast<double>(r);
        ++equations;
    }
    // This counts rows, not independent ones: three samples under one light pass here and are
    // handled by the eigen-direction branch below.
    if (equations < 3) {
        *albedo = 0.0f;
        data.normal[0] = 0.0f;
        data.normal[1] = 0.0f;
        data.normal[2] = 1.0f;
        return false;
    }
    float g[3] = {0.0f, 0.0f, 0.0f};
    // Eigenvalues are squared magnitudes, so the limit of 1e-3 of the largest one corresponds to a
    // spread of about 0.032 of the strongest direction.
    const ScatterDirections lights = scatterDirectionsOf(scatter);
    if (lights.count == 3) {
        solver->solve(g);
    } else {
        // Lights in one plane or from one direction: g is known only along the determined
        // directions. Across them the normal keeps the slant of its start, so that a flat
        // sample seen under one light stays flat rather than turning to the light.
        const Eigen::Vector3d start(data.normal[0], data.normal[1], data.normal[2]);
        Eigen::Vector3d known = Eigen::Vector3d::Zero(), startKnown = Eigen::Vector3d::Zero();
        for (int k = 0; k < 3; ++k) {
            if (!lights.determined[k]) continue;
            const Eigen::Vector3d e = lights.vectors.col(k);
            // This is the least-squares solution restricted to one eigenvector: the moment's
            // component along it divided by its eigenvalue. Undetermined directions are skipped
            // because their tiny eigenvalues would blow up the noise.
            known += e * (e.dot(moment) / lights.values[k]);
            startKnown += e * e.dot(start);
        }
        Eigen::Vector3d solution = known;
        // The start's undetermined part is scaled by the same ratio as its known part. For a light
        // at the zenith, a start of (0.6, 0, 0.8) and a known part of (0, 0, 0.5), the ratio is
        // 0.625 and the solution (0.375, 0, 0.5): the start's direction again, with albedo 0.625.
        // The guards prevent a division by almost zero and leave out the start when it faces away
        // from the known part; the known part then stands alone.
        if (startKnown.norm() > 1e-6 && known.dot(startKnown) > 0.0)
            solution += (start - startKnown) * (known.norm() / startKnown.norm());
        for (int k = 0; k < 3; ++k) g[k] = static_cast<float>(solution[k]);
    }
    const float length = std::sqrt(dot3(g, g));
    *albedo = length;
    if (!isFinite(length)) {
        throw std::runtime_error("Photometric stereo linear equation solution contains INF or NaN");
    }
    // The albedo is already written at this point, so a length at or below the limit keeps its
    // tiny value there while the normal falls back to the zenith.
    if (length > 1e-5f) {
        float n[3] = {g[0] / length, g[1] / length, g[2] / length};
        utils::normalizeVector3(n);
        if (!isFinite(n[0]) || !isFinite(n[1]) || !isFinite(n[2])) {
            throw std::runtime_error("Photometric stereo normalized normal contains INF or NaN");
        }
        std::copy(n, n + 3, data.normal);
        return true;
    }
    data.normal[0] = 0.0f;
    data.normal[1] = 0.0f;
    data.normal[2] = 1.0f;
    return false;
}

void PhotometricStereoNormalFittingStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    // The return value is not needed, since a usable normal is written in either case. The albedo
    // goes straight into the diffuse amount, which the cost evaluation below then reads from the
    // record.
    solveNormal(samples, data, &data.diffuseAmount, kInversePi, metric, data.diffuseFactor);
    float parameters[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    costFunction->setFitData(data);
    costFunction->packParameters(data, parameters);
    // This step has no minimizer, so it evaluates the cost function itself: bind the record, pack
    // it, set the parameters, then ask for the residuals. The blocks include the penalties for the
    // amounts as well as the samples.
    costFunction->setParameters(parameters);
    const std::int64_t n = costFunction->getNumBlocks();
    std::vector<float> residuals(static_cast<std::size_t>(n), 0.0f);
    costFunction->getAllResiduals(residuals.data(), 1);
    double sum = 0.0;
    for (float r : residuals) sum += static_cast<double>(r) * r;
    error = static_cast<float>(std::sqrt(sum) / static_cast<double>(n));
}

NonlinearNormalFitStep::NonlinearNormalFitStep(const boost::shared_ptr<NormalFitCostFunction>& costFunction,
                                               const MinimizerPtr& minimizer, float tolerance,
                                               std::int32_t maxIterations, bool isotropicApproximation)
    : NonlinearNormalFittingBaseStep(costFunction, minimizer, tolerance, maxIterations),
      isotropicApproximation(isotropicApproximation) {}

void NonlinearNormalFitStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    const Model& model = *costFunction->getModel();
    data::FittingDataCopy copy = workingCopy(model, samples, data);
    const bool approximated = isotropicApproximation && model.isAnisotropic();
    if (approximated) {
        float* lobe = copy.get().specularLobeParameters;
        lobe[0] = lobe[0] + (lobe[1] - lobe[0]) * 0.5f;
    }
    float parameters[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // The copy stays bound during the whole minimisation, so the record is untouched until a fit
    // has proved better.
    const float e0 = initializeParameters(copy.get(), parameters);
    const float e1 = minimizeParameters(parameters);
    if (!approximated) {
        // The gain must exceed the tolerance. An error that is NaN makes the comparison false,
        // which counts as not improved and leaves the record as it was.
        improved = e0 - tolerance > e1;
        if (!improved) return;
        applyParameters(parameters, data);
        error = e1;
        return;
    }
    // The mean lobe gives only the start: a normal fitted to it alone fits another lobe than the
    // one the record renders with. The fit goes on under the record's own lobe, and the normal
    // is taken when that lobe renders the samples better than before.
    data::FittingDataCopy moved = workingCopy(model, samples, data);
    // The result has to be decoded before the cost function is bound to another record. Averaging
    // can make the lobe nearly isotropic, which fixes the rotation and changes the layout, so
    // these values may not fit the layout of the record's own lobe.
    applyParameters(parameters, moved.get());
    float scratch[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // The baseline is measured again under the record's own lobe; e0 belongs to the averaged lobe
    // and cannot be compared with the refined error.
    const float before = initializeParameters(data, scratch);
    float refined[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    initializeParameters(moved.get(), refined);
    const float after = minimizeParameters(refined);
    improved = before - tolerance > after;
    if (improved) {
        // The cost function is still bound to the moved copy here, whose lobe equals the record's,
        // so the refined values are decoded with the layout they were fitted in.
        applyParameters(refined, data);
        error = after;
    }
    // The working copies go: the cost function reads the record's fixed values again.
    costFunction->setFitData(data);
}

SpecularNormalFitStep::SpecularNormalFitStep(const Metric* metric,
                                             const boost::shared_ptr<NormalFitCostFunction>& costFunction,
                                             const MinimizerPtr& minimizer, const Model* model,
                                             const FittingStepPtr& dumpStep, bool checkSpecularity,
                                             float glossThreshold, float tolerance, std::int32_t maxIterations,
                                             bool keepLobeParameters, bool skipPhotometricFallback,
                                             std::int32_t llsLobeOption, bool restoreDiffuseAmount)
    : NonlinearNormalFittingBaseStep(costFunction, minimizer, tolerance, maxIterations),
      model(model),
      metric(metric),
      dumpStep(dumpStep),
      checkSpecularity(checkSpecularity),
      glossThreshold(glossThreshold),
      keepLobeParameters(keepLobeParameters),
      skipPhotometricFallback(skipPhotometricFallback),
      llsLobeOption(llsLobeOption),
      restoreDiffuseAmount(restoreDiffuseAmount) {}

void SpecularNormalFitStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    values.clear();
    // The photometric fallback, the linear analysis and the coefficient solve may all overwrite
    // the diffuse amount, so it is saved before any of them runs.
    const float d0 = data.diffuseAmount;
    const bool anisotropic = model->isAnisotropic();
    bool diffuseLike = false;
    if (checkSpecularity) {
        diffuseLike = samples.isMostPositionsFlagged();
        if (!diffuseLike) {
            // The lower end of the estimated width range is turned into a lobe parameter and then
            // a gloss, so that the samples can be compared with the threshold on the model's own
            // gloss scale.
            const float width = samples.estimateLobeWidthRange(anisotropic, 0.5f).first;
            const float gloss = model->glossFromLobeParameter(model->lobeParameterFromWidth(width), 0);
            addValue("normal-init-specularity", gloss);
            diffuseLike = gloss < glossThreshold;
        }
        addValue("normal-init-diffuse", diffuseLike ? 1.0 : 0.0);
    }
    if (diffuseLike) {
        svbrdffitting::blendNormalTowardsZenith(samples, data, model, glossThreshold);
    } else {
        // This is reached with the flag set only when the specularity check is off, because the
        // check sends such samples to the diffuse branch. Nothing in the record has changed yet,
        // and the error is not recomputed.
        if (samples.isMostPositionsFlagged()) return;
        // Without area-light samples the analysis is not tried, and the step goes straight to the
        // fallback. A successful analysis is taken as it is; refineNormal runs only after the
        // fallback.
        const bool lls = samples.getNumSingleChannelAreaLightSamples() > 0 && initializeFromLinearFit(samples, data);
        addValue("normal-init-lls-fit-success", lls ? 1.0 : 0.0);
        if (!lls) {
            if (!skipPhotometricFallback) {
                PhotometricStereoNormalFittingStep::solveNormal(samples, data, &data.diffuseAmount, kInversePi, metric,
                                                                data.diffuseFactor);
                svbrdffitting::blendNormalTowardsZenith(samples, data, model, glossThreshold);
            }
            if (!keepLobeParameters) {
                const std::pair<float, float> range = samples.estimateLobeWidthRange(anisotropic, 0.5f);
                const float b = model->lobeParameterFromWidth(range.first);
                // An isotropic model uses one width for both ends, so the averaged gloss is simply
                // that of b and the ratio e / b is 1.
                const float e = anisotropic ? model->lobeParameterFromWidth(range.second) : b;
                const float gloss = (model->glossFromLobeParameter(e, 0) + model->glossFromLobeParameter(b, 0)) * 0.5f;
                model->initSpecularLobeParameters(data.specularLobeParameters, gloss, e / b);
            }
            float diffuse = data.diffuseAmount, specular = data.specularAmount, sheen = data.sheenAmount;
            // The amounts are solved for the new normal and lobe before the refinement, because
            // refineNormal measures its gain against the record as it stands.
            solveLinearCoefficients(*model, samples, data, diffuse, specular, sheen, false, true, false, false, true,
                                    nullptr);
            data.diffuseAmount = diffuse;
            data.specularAmount = specular;
            data.sheenAmount = sheen;
            const bool refined = refineNormal(samples, data);
            addValue("normal-init-specular-refine-success", refined ? 1.0 : 0.0);
        }
        // The refinement has already used the solved amount. Restoring it before the final
        // evaluation makes the reported error describe the record that is handed on.
        if (restoreDiffuseAmount) data.diffuseAmount = d0;
    }
    float scratch[5];
    // Besides giving the error, this binds the cost function to the record again after fits that
    // ran on working copies.
    error = initializeParameters(data, scratch);
}

bool SpecularNormalFitStep::refineNormal(const BrdfInputSamples& samples, data::FittingData& data) {
    float scratch[5];
    const float e0 = initializeParameters(data, scratch);

    float p[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float e1;
    {
        // The inner block ends the copy's life as soon as the fit is done; only the packed result
        // in p is kept.
        data::FittingDataCopy copy = workingCopy(*model, samples, data);
        initializeParameters(copy.get(), p);
        e1 = minimizeParameters(p);
    }
    float q[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // The largest float stands for a fit that did not run, so the comparisons below then choose
    // the first one without a special case.
    float e2 = FLT_MAX;
    // A second start helps when the first lies in a poor local minimum, but close to the zenith it
    // would nearly repeat the first fit. A z of 0.998, about 3.6 degrees, skips it; 0.99, about 8
    // degrees, runs it.
    if (data.normal[2] < 0.996195f) {  // cos 5 degrees
        data::FittingDataCopy copy = workingCopy(*model, samples, data);
        copy.get().normal[0] = 0.0f;
        copy.get().normal[1] = 0.0f;
        copy.get().normal[2] = 1.0f;
        initializeParameters(copy.get(), q);
        e2 = minimizeParameters(q);
    }
    // With e0 = 0.050 and a tolerance of 0.001, a best error of 0.0495 is rejected and 0.048 is
    // accepted. Rejection leaves the record's normal and amounts unchanged.
    if (std::min(e1, e2) > e0 - tolerance) return false;
    error = std::min(e1, e2);
    // The working copies are gone: the cost function reads the record's fixed values again
    // (the same values; the copies differed only in the fitted normal).
    costFunction->setFitData(data);
    applyParameters(e1 < e2 ? p : q, data);
    return true;
}

bool SpecularNormalFitStep::initializeFromLinearFit(const BrdfInputSamples& samples, data::FittingData& data) {
    const std::wstring debugFile =
        data.debugPath.empty() ? std::wstring()
                               : utils::decodeString(data.debugPath + ".llsnormal.txt", utils::TextEncoding::FileSystem);

    const int numLobe = model->getNumSpecularLobeParameters();
    LLSNormalEstimationOptions options;
    options.selectionThreshold = 0.0f;
    options.maxNormalError = 1e9f;
    options.tolerance = tolerance;
    options.maxIterations = maxIterations;
    options.fitGaussians = true;
    options.numGaussians = static_cast<std::uint64_t>(llsLobeOption);
    options.shareCentres = true;
    options.minWidth = 1.0f;
    if (keepLobeParameters) {
        const float first = model->getLobeWidths(data.specularLobeParameters).first * kDegreesPerRadian;
        // When the lobe is kept, its own first width sets the lower limit, up to 5 degrees: a
        // width of 3 gives 3, a width of 12 gives 5.
        options.minWidth = std::min(first, 5.0f);
    }
    // Every entry is filled with the parameter of the highest gloss, so the vector has the length
    // the model expects and its width is that of the sharpest lobe.
    const std::vector<float> narrowest(static_cast<std::size_t>(numLobe),
                                       model->lobeParameterFromGloss(model->getGlossUpperBound(0), 0));
    const float* narrowestLobe = narrowest.data();
    options.minWidthBound = std::fmod(model->getLobeWidth(narrowestLobe) * kDegreesPerRadian, 360.0f);
    options.maxWidth = std::numeric_limits<float>::infinity();
    options.maxHighlightWidth = 15.0f;
    options.minViews = 2;
    // This is 45 degrees in radians, unlike the widths above, which are in degrees.
    options.minAzimuthSpread = 0.7853982f;
    options.saturationValue = 15.0f;

    LLSNormalEstimate result;
    utils::Texture<float> scratchTexture;
    // A failed analysis returns before anything in the record is written, so the fallback starts
    // from the original normal and amounts.
    if (!samples.estimateSpecularNormal(options, result, debugFile, scratchTexture)) return false;

    if (data.auxiliaryValues != nullptr) data.auxiliaryValues[0] = 0.0f;
    const int k = samples.isMostPositionsFlagged() ? 1 : 0;
    const float lo = model->lobeParameterFromGloss(model->getGlossUpperBound(k), k);
    const float hi = lobeParameterAtLowerGlossBound(*model, k);
    const auto pw = [&](float degrees) {
        // The lobe parameter may rise or fall with gloss depending on the model, so the two bounds
        // are sorted first; std::clamp requires the lower bound not to exceed the upper.
        return std::clamp(model->lobeParameterFromWidth(degrees * kRadiansPerDegree), std::min(lo, hi),
                          std::max(lo, hi));
    };
    const float* normal = result.normal;
    const bool anisotropic = model->isAnisotropic();
    const int j = llsLobeOption > 2 ? 1 : 0;
    float* lobe = data.specularLobeParameters;
    if (model->getNumLobes() == 1) {
        if (anisotropic && numLobe == 2) {
            // An anisotropic lobe takes the narrowest and widest azimuthal means as its two
            // parameters, whereas the isotropic case below uses one mean over all highlights.
            const std::pair<float, float> range = anisotropicWidthRange(result, j);
            lobe[0] = pw(range.first);
            lobe[1] = pw(range.second);
        } else {
            const float w =
                weightedMean(result.highlights, [&](const LLSHighlight& e) { return widthAngleDegrees(e, normal, j); });
            lobe[0] = pw(w);
        }
    } else {
        // A model with two lobes needs a second component from the analysis, so an option of 2 or
        // less is refused too. The exception comes before the lobe and the normal are written.
        if (model->getNumLobes() != 2 || llsLobeOption <= 2) {
            throw std::runtime_error("More than two lobes are not supported yet by LLS initialization!");
        }
        const float w0 =
            weightedMean(result.highlights, [&](const LLSHighlight& e) { return widthAngleDegrees(e, normal, 0); });
        const float s0 =
            weightedMean(result.highlights, [](const LLSHighlight& e) { return component(e.amplitudes, 0); });
        const float s1 =
            weightedMean(result.highlights, [](const LLSHighlight& e) { return component(e.amplitudes, 1); });
        // The amplitudes become shares that add up to 1: s0 = 3 and s1 = 1 give a = 0.25 and b =
        // 0.75. Their sum must not be zero.
        const float a = s1 / (s0 + s1);
        const float b = s0 / (s0 + s1);
        if (anisotropic) {
            const std::pair<float, float> range = anisotropicWidthRange(result, 1);
            // The second component comes first, followed by its share, then the first component
            // with its own. Only the second is resolved by azimuth; the first gets one mean width
            // for both axes. The lobe array must hold six values here and four in the isotropic
            // case.
            const float values[6] = {pw(range.first), pw(range.second), a, pw(w0), pw(w0), b};
            std::copy(values, values + 6, lobe);
        } else {
            const float w1 =
                weightedMean(result.highlights, [&](const LLSHighlight& e) { return widthAngleDegrees(e, normal, 1); });
            const float values[4] = {pw(w1), a, pw(w0), b};
            std::copy(values, values + 4, lobe);
        }
    }
    // The old normal is saved before it is overwritten, because the components that the samples
    // cannot determine are then taken back from it. The lobe widths above were measured about the
    // analysis' own normal.
    const float start[3] = {data.normal[0], data.normal[1], data.normal[2]};
    std::copy(result.normal, result.normal + 3, data.normal);
    costFunction->keepUndeterminedComponents(start, data.normal);
    data.diffuseAmount = std::clamp(result.diffuseAlbedo, 0.0f, 1.0f);
    float scratch[5];
    error = initializeParameters(data, scratch);
    return true;
}

float lobeWidthAngle(const LLSHighlight& entry, const float* normal, float x) {
    float d[3] = {entry.viewDirection[0], entry.viewDirection[1], entry.viewDirection[2]};
    utils::normalizeVector3(d);
    const float* v = entry.lightPoint;
    const float* u = entry.lightDirection;
    float m[3];
    // m is the unit normal of the plane through the surface normal and the view direction; a point
    // lies in that plane when its dot product with m is zero.
    cross3(normal, d, m);
    utils::normalizeVector3(m);
    const float mu = dot3(m, u);
    float sum = 0.0f;
    for (const float angle : {x, -x}) {
        const utils::Matrix3f r = utils::axisAngleRotation(u, angle);
        const float rv[3] = {r[0] * v[0] + r[1] * v[1] + r[2] * v[2], r[3] * v[0] + r[4] * v[1] + r[5] * v[2],
                             r[6] * v[0] + r[7] * v[1] + r[8] * v[2]};
        // Solving m · (rv + t u) = 0 for t slides the turned point along the segment's direction
        // until it meets the plane.
        const float t = std::fabs(mu) >= 1e-5f ? -dot3(m, rv) / mu : 0.0f;
        float p[3] = {rv[0] + t * u[0], rv[1] + t * u[1], rv[2] + t * u[2]};
        utils::normalizeVector3(p);
        // Adding the unit view direction to the unit light direction and normalising gives the
        // half vector, whose angle to the normal is what the lobe is measured by.
        for (int i = 0; i < 3; ++i) p[i] += d[i];
        utils::normalizeVector3(p);
        // Half vectors turn half as far as the light. With the segment perpendicular to the plane
        // and the highlight centred on the normal, x = 10 degrees moves them 5 degrees to each
        // side, and the sum is 10. The clamp keeps rounding just above 1 from turning acos into
        // NaN.
        sum += std::acos(std::clamp(dot3(p, normal), -1.0f, 1.0f));
    }
    return sum;
}

std::pair<float, float> anisotropicWidthRange(const LLSNormalEstimate& result, int j) {
    constexpr float pi = 3.1415927f;
    constexpr float halfPi = 1.5707964f;
    std::map<float, float> widths;
    for (const LLSHighlight& e : result.highlights) {
        float phi = std::atan2(e.viewDirection[1], e.viewDirection[0]);
        // An anisotropic lobe looks the same from opposite azimuths, so directions half a turn
        // apart are folded together: -90 degrees becomes 90.
        if (phi < 0.0f) phi += pi;
        // Highlights with exactly the same azimuth share one entry, which keeps the later width.
        // The highlights' weights play no part in this estimate.
        widths[phi] = lobeWidthAngle(e, result.normal, component(e.widths, j) * kRadiansPerDegree);
    }
    float smallest = FLT_MAX, largest = -FLT_MAX;
    // The 36 centres run from 0 to 175 degrees and so cover the half turn once.
    for (int step = 0; step < 36; ++step) {
        const float c = static_cast<float>(step) * 0.08726646f;
        float weighted = 0.0f, total = 0.0f;
        for (const auto& [phi, a] : widths) {
            float h = phi;
            // The azimuth wraps at 180 degrees, so the shorter way round is used. At centre 0, an
            // azimuth of 175 degrees becomes -5, which gives z = -1/3 and nearly full weight.
            if (h - c > halfPi) h -= pi;
            if (c - h > halfPi) h += pi;
            const float z = (h - c) * 3.8197186f;
            const float g = 1.5238473f * std::exp(-0.5f * z * z);
            weighted += g * a;
            total += g;
        }
        // The gap is at most 90 degrees, or six standard deviations, where the Gaussian is still
        // above zero in float. A single highlight is therefore enough for a valid mean at each
        // centre.
        const float s = weighted / total;
        smallest = std::min(smallest, s);
        largest = std::max(largest, s);
    }
    return {std::fmod(smallest * kDegreesPerRadian, 360.0f), std::fmod(largest * kDegreesPerRadian, 360.0f)};
}

}  // namespace KORVELT::fitting::brdffitting
