// The cost of the normal steps.
#include "processing/fitting/brdffitting/normal_fit_cost_function.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <vector>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/minimizer/bounded_parameters.h"
#include "processing/scene/vector_math.h"

namespace KORVELT::fitting::brdffitting {

namespace {
// The same modes must serve packing and decoding. A reflected amount comes back inside its range
// however far the solver runs, and a periodic rotation can pass one end of the quarter turns and
// re-enter at the other.
constexpr int kAmountBoundMode = minimizer::BoundMode::Reflect;
constexpr int kRotationBoundMode = minimizer::BoundMode::Periodic;
constexpr float kHalfPi = 1.5707964f;
}  // namespace

// Splits a scatter matrix into orthogonal directions and marks those that the samples cover well
// enough. Eigen returns the eigenvalues in increasing order, with column k of the vectors
// belonging to value k.
ScatterDirections scatterDirectionsOf(const Eigen::Matrix3d& scatter) {
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
    ScatterDirections d;
    d.vectors = solver.eigenvectors();
    d.values = solver.eigenvalues();
    const double largest = d.values.maxCoeff();
    for (int k = 0; k < 3; ++k) {
        // The threshold is relative to the largest eigenvalue, so repeating every sample changes
        // nothing. An all-zero matrix determines no direction.
        d.determined[k] = largest > 0.0 && d.values[k] > kUndeterminedShare * largest;
        d.count += d.determined[k] ? 1 : 0;
    }
    return d;
}

// Sums the outer products of the light and view directions and turns the poorly covered directions
// into unit axes of the tangent plane. If all directions lie in the x-z plane, the scatter has no
// extent along y, so the axis is (0, 1) up to sign and the normal's y is held.
UndeterminedTangents UndeterminedTangents::of(const float* lightDirections, const float* viewDirections,
                                              std::uint64_t entries) {
    UndeterminedTangents out;
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    for (std::uint64_t e = 0; e < entries; ++e) {
        const Eigen::Vector3d l(lightDirections[3 * e], lightDirections[3 * e + 1], lightDirections[3 * e + 2]);
        const Eigen::Vector3d v(viewDirections[3 * e], viewDirections[3 * e + 1], viewDirections[3 * e + 2]);
        scatter += l * l.transpose() + v * v.transpose();
    }
    const ScatterDirections d = scatterDirectionsOf(scatter);
    // Without entries no axis is reported, so restore() then leaves x and y as they are.
    if (d.count == 0) return out;
    for (int k = 0; k < 3; ++k) {
        if (d.determined[k]) continue;
        // Its tangent part, orthogonal to those found before.
        Eigen::Vector2d a(d.vectors(0, k), d.vectors(1, k));
        // The axes found so far have unit length, so this subtracts the projection onto each.
        // restore() corrects one axis after the other and relies on them being orthogonal.
        for (int j = 0; j < out.count; ++j) {
            const Eigen::Vector2d b(out.axes[j][0], out.axes[j][1]);
            a -= b * b.dot(a);
        }
        // A direction close to the zenith has hardly any tangent part, and normalising it would
        // only magnify rounding. The tangent plane has no room for a third axis.
        if (a.norm() < 1e-3 || out.count == 2) continue;
        a.normalize();
        out.axes[out.count][0] = static_cast<float>(a[0]);
        out.axes[out.count][1] = static_cast<float>(a[1]);
        ++out.count;
    }
    return out;
}

// The view direction is repeated for each light, which keeps both arrays the same length and pairs
// them by entry.
UndeterminedTangents UndeterminedTangents::of(const BrdfInputSamples& samples) {
    std::vector<float> lights, views;
    const BrdfSampleRecord* record = samples.getSingleChannelHead();
    for (std::uint64_t i = 0; i < samples.getNumSingleChannelSamples(); ++i, record = record->next) {
        const BrdfLightSample* l = record->lights();
        for (std::uint32_t k = 0; k < record->lightCount; ++k) {
            lights.insert(lights.end(), l[k].direction, l[k].direction + 3);
            views.insert(views.end(), record->viewDirection, record->viewDirection + 3);
        }
    }
    return of(lights.data(), views.data(), lights.size() / 3);
}

// Moves (x, y) along each undetermined axis until its component equals the start's. With axis (0,
// 1), start (0.1, 0.2) and input (0.3, 0.5), t is -0.3 and the result is (0.3, 0.2): the
// determined x survives.
void UndeterminedTangents::restore(const float* start, float& x, float& y) const {
    for (int k = 0; k < count; ++k) {
        const float t = (start[0] - x) * axes[k][0] + (start[1] - y) * axes[k][1];
        x += t * axes[k][0];
        y += t * axes[k][1];
    }
}

NormalFitCostFunction::NormalFitCostFunction(const Model* model, const Metric* metric, bool fitRotation,
                                             bool fitDiffuse, bool fitSpecular)
    : FittingCostFunction(model, metric), fitDiffuse(fitDiffuse), fitSpecular(fitSpecular), fitRotation(fitRotation) {
    countParameters();
}

NormalFitCostFunction::~NormalFitCostFunction() = default;

// Depends on rotationFixed, so it has to run again whenever that flag changes.
void NormalFitCostFunction::countParameters() {
    numParameters = 2 + int(fitDiffuse) + int(fitSpecular) + int(fitRotation && !rotationFixed);
}

// Takes the values that stay constant during the fit from the record. The Fresnel parameters are
// held by pointer, so the record's array must outlive the evaluations. The light and view
// directions must already be filled in, since the undetermined tilts are derived from them here.
void NormalFitCostFunction::setFitData(const data::FittingData& data) {
    diffuseAmount = data.diffuseAmount;
    specularAmount = data.specularAmount;
    rotation = data.rotation;
    specularLobeParameters = data.specularLobeParameters;
    fresnelParameters = data.fresnelParameters;
    diffuseFactor = data.diffuseFactor;
    sheenValue = data.sheenColor != nullptr ? data.sheenColor[0] : 0.0f;
    sheenLobeParameters = data.sheenLobeParameters;
    rotationFixed = true;
    if (model->isAnisotropic() && fitRotation && checkIsotropy) {
        const float a = specularLobeParameters[0];
        const float b = specularLobeParameters[1];
        // With nearly equal widths the rotation hardly changes the lobe. Widths 0.30 and 0.31 give
        // a ratio of 1.03 and fix it; 0.30 and 0.33 give 1.10 and leave it free.
        rotationFixed = std::max(a, b) / std::min(a, b) < 1.05f;
    }
    countParameters();
    start[0] = data.normal[0];
    start[1] = data.normal[1];
    undetermined = UndeterminedTangents::of(lightDirections.data(), viewDirections.data(), numLightEntries);
}

// Applies the rule of decode() to a finished normal, with `from` supplying the held tilts. If
// every tilt is determined the normal stays untouched; otherwise z is rebuilt from x and y, and is
// 0 where they reach the unit circle.
void NormalFitCostFunction::keepUndeterminedComponents(const float* from, float* normal) {
    undetermined = UndeterminedTangents::of(lightDirections.data(), viewDirections.data(), numLightEntries);
    if (undetermined.count == 0) return;
    float x = normal[0], y = normal[1];
    undetermined.restore(from, x, y);
    const float z2 = 1.0f - x * x - y * y;
    normal[0] = x;
    normal[1] = y;
    normal[2] = z2 > 0.0f ? std::sqrt(z2) : 0.0f;
    utils::normalizeVector3(normal);
}

// The order is normal x, normal y, then diffuse, specular and rotation, each present only when
// fitted. decode() and the penalties in getAllResiduals() walk the same order, so a change here
// must be made there too.
void NormalFitCostFunction::packParameters(const data::FittingData& data, float* out) const {
    int k = 0;
    out[k++] = data.normal[0] * kNormalParameterScale;
    out[k++] = data.normal[1] * kNormalParameterScale;
    if (fitDiffuse) out[k++] = minimizer::toUnboundedParameter(data.diffuseAmount, 0.0f, 1.0f, kAmountBoundMode);
    if (fitSpecular)
        out[k++] = minimizer::toUnboundedParameter(data.specularAmount, 0.0f, model->getFresnelNormalization(-1.0f),
                                                   kAmountBoundMode);
    if (fitRotation && !rotationFixed)
        out[k++] = minimizer::toUnboundedParameter(data.rotation, -kHalfPi, kHalfPi, kRotationBoundMode);
}

NormalFitCostFunction::Decoded NormalFitCostFunction::decode(const float* p) const {
    Decoded d;
    float x = p[0] / kNormalParameterScale;
    float y = p[1] / kNormalParameterScale;
    // Must precede z2, because restoring the held tilts changes x and y.
    undetermined.restore(start, x, y);
    const float z2 = 1.0f - x * x - y * y;
    d.normal[0] = x;
    d.normal[1] = y;
    if (z2 < 0.0f) {
        // Beyond the unit disc the normal lies in the surface plane.
        d.normal[2] = 0.0f;
        // For example (1.2, 0.5) has length 1.3 and becomes about (0.92, 0.38, 0).
        utils::normalizeVector3(d.normal);
    } else {
        d.normal[2] = std::sqrt(z2);
    }
    int k = 2;
    d.diffuse = fitDiffuse ? minimizer::fromUnboundedParameter(p[k++], 0.0f, 1.0f, kAmountBoundMode) : diffuseAmount;
    d.specular = fitSpecular ? minimizer::fromUnboundedParameter(p[k++], 0.0f, model->getFresnelNormalization(-1.0f),
                                                                 kAmountBoundMode)
                             : specularAmount;
    d.rotation = fitRotation && !rotationFixed
                     ? minimizer::fromUnboundedParameter(p[k++], -kHalfPi, kHalfPi, kRotationBoundMode)
                     : rotation;
    return d;
}

// Applies the same energy limit as getAllResiduals(), so the record receives the amounts that the
// residuals were computed with. The result tells whether the limit took effect.
bool NormalFitCostFunction::unpackParameters(const float* p, data::FittingData& data) const {
    Decoded d = decode(p);
    const float f0 = model->hasFresnel() && fresnelParameters != nullptr ? fresnelParameters[0] : 1.0f;
    const bool limited = limitEnergy(d.diffuse, d.specular, f0);
    std::copy(d.normal, d.normal + 3, data.normal);
    data.diffuseAmount = d.diffuse;
    data.specularAmount = d.specular;
    data.rotation = d.rotation;
    return limited;
}

void NormalFitCostFunction::setParameters(const float* values) {
    if (numParameters <= 0) return;
    std::copy(values, values + numParameters, parameters);
}

std::int64_t NormalFitCostFunction::getNumBlocks() {
    // The two extra blocks hold the bound penalties of the diffuse and specular amounts; they
    // exist even when an amount is not fitted and are then 0.
    return static_cast<std::int64_t>(samples->getNumSingleChannelSamples()) + 2;
}

void NormalFitCostFunction::getAllResiduals(float* out, int residualsPerBlock) {
    Decoded d = decode(parameters);
    const float f0 = model->hasFresnel() && fresnelParameters != nullptr ? fresnelParameters[0] : 1.0f;
    limitEnergy(d.diffuse, d.specular, f0);
    // The factor comes in after the energy limit, which therefore sees the unscaled amount.
    const float diffuse = d.diffuse * diffuseFactor;
    const float specular = d.specular;

    if (!model->hasSheenLobe()) {
        model->evaluateBatch(d.normal, d.rotation, &diffuse, &specular, specularLobeParameters, fresnelParameters,
                             lightDirections.data(), viewDirections.data(), modelValues.data(), numLightEntries);
    } else {
        for (std::uint64_t e = 0; e < numLightEntries; ++e)
            model->evaluateBrdf(&modelValues[e], 1, d.normal, d.rotation, &diffuse, &specular, specularLobeParameters,
                                fresnelParameters, &lightDirections[3 * e], &viewDirections[3 * e], 1.0f, &sheenValue,
                                sheenLobeParameters);
    }

    // The weight scales every sample residual but not the penalties, and stays 1 when the specular
    // amount is held.
    float a = 1.0f;
    if (fitSpecular)
        a = model->getSpecularRegularizationWeight(specular, specularLobeParameters, fresnelParameters,
                                                   samples->isMostPositionsFlagged());

    const std::uint64_t n = samples->getNumSingleChannelSamples();
    // Runs on across records, as the model values form one flat list over all lights. If the first
    // record has two lights, it sums entries 0 and 1 and the second record begins at entry 2.
    std::uint64_t e = 0;
    const BrdfSampleRecord* record = samples->getSingleChannelHead();
    for (std::uint64_t i = 0; i < n; ++i, record = record->next) {
        float predicted = 0.0f;
        const BrdfLightSample* lights = record->lights();
        for (std::uint32_t k = 0; k < record->lightCount; ++k, ++e) predicted += modelValues[e] * lights[k].weight;
        out[i * residualsPerBlock] = a * metric->computeResidual(record->channels()[0], predicted, 0, 1, nullptr);
    }

    // The penalties see the raw optimiser values.
    float* penalties = out + n * residualsPerBlock;
    // Starts behind the two normal components. The specular value sits at index 3 when diffuse is
    // fitted and at 2 otherwise. Decoded amounts would show no violation, as reflection has
    // already folded them into range.
    int k = 2;
    penalties[0] =
        fitDiffuse ? minimizer::boundViolationPenalty(parameters[k++], diffuseLowerBound, diffuseUpperBound) : 0.0f;
    if (fitSpecular) {
        // The upper limit depends on the model, so it is converted to packed units here to be
        // comparable with the raw parameter.
        const float m = model->getFresnelNormalization(-1.0f);
        penalties[1] = minimizer::boundViolationPenalty(parameters[k], specularLowerBound,
                                                        minimizer::toUnboundedParameter(m, 0.0f, m, kAmountBoundMode));
    } else {
        penalties[1] = 0.0f;
    }
}

}  // namespace KORVELT::fitting::brdffitting
