// The joint fit of the normal with the specular lobe.
#include "processing/fitting/brdffitting/normal_and_lobe_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <boost/smart_ptr/make_shared.hpp>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/linear_coefficients_fitting_step.h"
#include "processing/minimizer/levenberg_marquardt.h"
#include "processing/scene/vector_math.h"

namespace KORVELT::fitting::brdffitting {

namespace {
// The restarts of an F0 on a bound of its range.
constexpr float kMetalF0 = 0.9f;
constexpr float kDielectricF0 = 0.04f;
// sin 80 degrees: the largest tilt of a decoded normal.
constexpr float kLargestTilt = 0.98480775f;
}  // namespace

NormalAndLobeFitCostFunction::NormalAndLobeFitCostFunction(const Model* model, const Metric* metric, bool fitFresnel)
    : SpecularLobeFitCostFunction(model, metric, fitFresnel, false) {}

int NormalAndLobeFitCostFunction::normalOffset() const {
    // The lobe's own count, and the rotation only where the model has one to fit.
    return (noDiffuse ? 0 : 1) + 1 + numLobe() + (fitFresnel ? numFresnel() : 0) + (anisotropicModel ? 1 : 0);
}

void NormalAndLobeFitCostFunction::packParameters(const data::FittingData& record, float* parameters) const {
    SpecularLobeFitCostFunction::packParameters(record, parameters);
    const int k = normalOffset();
    parameters[k] = record.normal[0] * kNormalParameterScale;
    parameters[k + 1] = record.normal[1] * kNormalParameterScale;
}

void NormalAndLobeFitCostFunction::unpackParameters(const float* parameters, float& diffuse, float& specular,
                                                    float* lobe, float* fresnel, float& rot, int flag) const {
    SpecularLobeFitCostFunction::unpackParameters(parameters, diffuse, specular, lobe, fresnel, rot, flag);
    if (anisotropicModel)
        rot = fromFreeRotation(parameters[normalOffset() - 1]);
}

void NormalAndLobeFitCostFunction::decodeNormal(const float* parameters, float* out) const {
    const int k = normalOffset();
    float x = parameters[k] / kNormalParameterScale;
    float y = parameters[k + 1] / kNormalParameterScale;
    undetermined.restore(start, x, y);
    normalWithinLargestTilt(x, y, out);
}

void normalWithinLargestTilt(float x, float y, float* out) {
    const float r2 = x * x + y * y;
    if (!(r2 <= kLargestTilt * kLargestTilt)) {
        const float scale = r2 > 0.0f ? kLargestTilt / std::sqrt(r2) : 0.0f;
        x *= scale;
        y *= scale;
    }
    out[0] = x;
    out[1] = y;
    out[2] = std::sqrt(1.0f - x * x - y * y);
}

void NormalAndLobeFitCostFunction::unpackFurther(const float* parameters, data::FittingData& record) const {
    decodeNormal(parameters, record.normal);
}

void NormalAndLobeFitCostFunction::prepareCache() {
    geometryCache.clear();
    prepareSampleGeometry();
    std::copy(normal, normal + 3, start);
    undetermined = UndeterminedTangents::of(lightDirections.data(), viewDirections.data(), numLightEntries);
}

bool NormalAndLobeFitCostFunction::restartPoint(float* p) const {
    bool moved = foldAmounts(p);
    if (!fitFresnel || numFresnel() < 1) return moved;
    // An F0 on a bound of its packing sits on the reflection's kink; on the six in-plane images a
    // chrome's F0 ran down there from the dielectric start and stayed, 20 % off the readings. It
    // starts again from the far side of the range: a metal's F0, or a dielectric's.
    return restartFresnelFromTheFarSide(*model, p + (noDiffuse ? 1 : 2) + numLobe()) || moved;
}

bool restartFresnelFromTheFarSide(const brdf::LambertBasedBrdfModel<float>& model, float* packed) {
    std::vector<float> fresnel(static_cast<std::size_t>(model.getNumFresnelParameters()), 0.0f);
    model.restoreFresnelParametersFromBoundedOptimization(packed, fresnel.data());
    if (!fresnelOnBound(model, fresnel.data())) return false;
    fresnel[0] = fresnel[0] < 0.5f ? kMetalF0 : kDielectricF0;
    model.prepareFresnelParametersForBoundedOptimization(fresnel.data(), packed);
    return true;
}

void NormalAndLobeFitCostFunction::getAllResiduals(float* residuals, int residualsPerBlock) {
    decodeNormal(parameters, normal);
    computeResiduals(residuals, residualsPerBlock, true);
}

boost::shared_ptr<NonlinearSpecularLobeFitStep> makeNormalAndLobeFitStep(const brdf::LambertBasedBrdfModel<float>* model,
                                                                         const metrics::FitMetric<float>* metric,
                                                                         bool fitFresnel, float tolerance,
                                                                         std::int32_t maxIterations) {
    const auto cost = boost::make_shared<NormalAndLobeFitCostFunction>(model, metric, fitFresnel);
    const auto minimizer = boost::make_shared<minimizer::NonlinearMinimizerLevenbergMarquardt<float, minimizer::NormL<2>>>(
        cost.get(), cost->getNumParameters(), 1, false, nullptr);
    minimizer->setStepMagnitudeFloor(1.0f);
    minimizer->setUnitScaling(true);
    // Where the readings leave directions undetermined, the first Gauss-Newton step is huge; a
    // first trust region of the parameters' own size keeps its trials where the model renders
    // (a Blinn-Phong exponent packed 130 overflowed).
    minimizer->setInitialStepFactor(1.0f);
    // In the parameters' units the relative step test measures against the whole vector, where a
    // dielectric's packed F0 of 20 to 50 dwarfs the normal's: the default's sqrt(eps) stopped
    // tilts 0.1 degree short.
    minimizer->setParameterTolerance(1e-6f);
    minimizer->setGradientTolerance(0.0f);
    const auto step = boost::make_shared<NonlinearSpecularLobeFitStep>(
        cost, minimizer, model->getNumSpecularLobeParameters(), model->getNumFresnelParameters(),
        model->getNumSheenLobeParameters(), tolerance, maxIterations, false, false);
    step->setRestartInsideBounds(true);
    // The canonical form's mean of widths within 5 % of each other renders the readings no
    // longer: an anisotropic Ward fit of a dark isotropic material on the five Zenoflux images
    // ended with both widths at their mean, 0.1 % off the readings.
    step->setKeepNearlyIsotropicWidths(true);
    return step;
}

}  // namespace KORVELT::fitting::brdffitting
