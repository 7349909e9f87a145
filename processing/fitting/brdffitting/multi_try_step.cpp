// The multiple-tries step.
#include "processing/fitting/brdffitting/multi_try_step.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdffitting/fitting_data_copy.h"
#include "processing/fitting/brdffitting/normal_fit_cost_function.h"

namespace KORVELT::fitting::brdffitting {

namespace {

constexpr float kLargestFloat = 3.4028235e38f;
// How much lower, as a share of the record's error, an alternative route's must end to count: more
// than the rounding of a float sum of squares over the readings, so that on readings two materials
// render alike float noise alone does not turn the lobe, while any real gain is kept.
constexpr float kAboveRounding = 1e-5f;

// A copy of the record for one try. The bound values are shared with the caller's record,
// whose steps only read them, and detached again before the copy frees its arrays.
class TrialRecord {
public:
    TrialRecord(const data::FittingData& source, const brdf::LambertBasedBrdfModel<float>& model,
                std::uint64_t channels)
        : copy(source, model.getNumSpecularLobeParameters(), model.getNumFresnelParameters(), channels, 0, 0,
               model.hasSheenLobe() ? model.getNumSheenLobeParameters() : 0) {
        copy.get().lobePenaltyValues = source.lobePenaltyValues;
    }
    ~TrialRecord() { copy.get().lobePenaltyValues = nullptr; }
    TrialRecord(const TrialRecord&) = delete;
    TrialRecord& operator=(const TrialRecord&) = delete;

    data::FittingData& get() { return copy.get(); }
    void copyTo(data::FittingData& target) const {
        float* bounds = target.lobePenaltyValues;
        copy.copyTo(target);
        target.lobePenaltyValues = bounds;
    }

private:
    data::FittingDataCopy copy;
};

// The children's error as a composite reports it, except that a NaN counts as reported: a
// failed run must not pass for one without error.
float runChildren(const std::vector<FittingStepPtr>& children, const BrdfInputSamples& samples,
                  data::FittingData& record) {
    float error = 0.0f;
    for (const FittingStepPtr& child : children) {
        const float x = child->exec(samples, record);
        if (x > 0.0f || std::isnan(x)) error = x;
    }
    return error;
}

}  // namespace

MultiTryStep::MultiTryStep(const brdf::LambertBasedBrdfModel<float>* model, std::int32_t mode,
                           const std::vector<float>& startValues)
    : model(model), mode(mode), startValues(startValues) {}

std::uint64_t MultiTryStep::countTries() const {
    std::uint64_t listed = 0;
    switch (mode) {
        case Normal:
            listed = currentNormals.size();
            break;
        case Diffuse:
        case Specular:
        case Rotation:
            listed = startValues.size();
            break;
        default:
            return 0;
    }
    return listed + (ownStartFirst ? 1 : 0);
}

void MultiTryStep::setStart(data::FittingData& trial, std::uint64_t i) const {
    // The first try of an own start keeps the record's value.
    if (ownStartFirst && i == 0) return;
    const std::uint64_t k = ownStartFirst ? i - 1 : i;
    switch (mode) {
        case Normal:
            std::copy(currentNormals[k].begin(), currentNormals[k].end(), trial.normal);
            break;
        case Diffuse:
            trial.diffuseAmount = startValues[k];
            break;
        case Specular:
            trial.specularAmount = startValues[k];
            break;
        case Rotation:
            trial.rotation = startValues[k];
            break;
        default:
            break;
    }
}

std::vector<std::array<float, 3>> MultiTryStep::normalsFor(const BrdfInputSamples& samples,
                                                           const float* normal) const {
    // A listed normal that is the record's own, tried first, is not tried again.
    std::vector<std::array<float, 3>> out;
    for (const std::array<float, 3>& n : startNormals) {
        const bool own = ownStartFirst && std::abs(n[0] - normal[0]) < 1e-6f && std::abs(n[1] - normal[1]) < 1e-6f &&
                         std::abs(n[2] - normal[2]) < 1e-6f;
        if (!own) out.push_back(n);
    }
    if (inPlaneTilts.empty() && tiltsAbout.empty()) return out;
    // Turned about u = (ux, uy, 0) by each angle both ways.
    const auto turnAbout = [&](float ux, float uy, const std::vector<float>& angles) {
        for (const float angle : angles)
            for (const float a : {angle, -angle}) {
                const float c = std::cos(a), s = std::sin(a);
                const float dot = ux * normal[0] + uy * normal[1];
                // Rodrigues: n c + (u x n) s + u (u . n)(1 - c).
                std::array<float, 3> n = {normal[0] * c + uy * normal[2] * s + ux * dot * (1.0f - c),
                                          normal[1] * c - ux * normal[2] * s + uy * dot * (1.0f - c),
                                          normal[2] * c + (ux * normal[1] - uy * normal[0]) * s};
                const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                if (!(n[2] > 0.0f) || !(length > 0.0f)) continue;
                for (float& v : n) v /= length;
                out.push_back(n);
            }
    };
    const UndeterminedTangents undetermined = UndeterminedTangents::of(samples);
    // Turned about the undetermined tangent, the normal tilts within the plane of incidence.
    if (undetermined.count == 1) turnAbout(undetermined.axes[0][0], undetermined.axes[0][1], inPlaneTilts);
    if (undetermined.count == 0) {
        turnAbout(1.0f, 0.0f, tiltsAbout);
        turnAbout(0.0f, 1.0f, tiltsAbout);
    }
    return out;
}

void MultiTryStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    if (mode == Normal) currentNormals = normalsFor(samples, data.normal);
    const std::uint64_t n = countTries();
    const std::uint64_t channels = samples.getNumChannels();
    TrialRecord best(data, *model, channels);
    float bestError = kLargestFloat;
    bool completed = false;
    std::exception_ptr failure;
    for (std::uint64_t i = 0; i < n; ++i) {
        TrialRecord trial(data, *model, channels);
        setStart(trial.get(), i);
        // A try that throws has failed and never wins; the first failure is rethrown when no
        // try completed.
        float tryError = 0.0f;
        try {
            tryError = runChildren(children, samples, trial.get());
        } catch (const std::exception&) {
            if (!failure) failure = std::current_exception();
            continue;
        }
        completed = true;
        // Strict: an equal error keeps the earlier try, a NaN error never wins.
        if (bestError > tryError) {
            trial.copyTo(best.get());
            bestError = tryError;
        }
    }
    if (!completed && failure) std::rethrow_exception(failure);
    error = bestError;
    iterations = static_cast<std::int32_t>(n);
    best.copyTo(data);
}

AlternativeRouteStep::AlternativeRouteStep(const brdf::LambertBasedBrdfModel<float>* model, Condition condition)
    : model(model), condition(std::move(condition)) {}

void AlternativeRouteStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    iterations = 0;
    if (!condition(samples, data)) return;
    TrialRecord trial(data, *model, samples.getNumChannels());
    float alternative = 0.0f;
    try {
        alternative = runChildren(children, samples, trial.get());
    } catch (const std::exception&) {
        return;
    }
    iterations = 1;
    // The record's error is the last the steps before reported, of the same cost as the last
    // child's; strict, and a NaN never wins.
    if (alternative < (1.0f - kAboveRounding) * data.error) {
        trial.copyTo(data);
        error = alternative;
    }
}

}  // namespace KORVELT::fitting::brdffitting
