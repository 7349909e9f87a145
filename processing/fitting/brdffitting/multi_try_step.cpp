// The multiple-tries step.
#include "processing/fitting/brdffitting/multi_try_step.h"

#include <algorithm>
#include <cmath>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdffitting/fitting_data_copy.h"

namespace KORVELT::fitting::brdffitting {

namespace {

constexpr float kLargestFloat = 3.4028235e38f;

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

}  // namespace

MultiTryStep::MultiTryStep(const brdf::LambertBasedBrdfModel<float>* model, std::int32_t mode,
                           const std::vector<float>& startValues)
    : model(model), mode(mode), startValues(startValues) {}

std::uint64_t MultiTryStep::countTries() const {
    std::uint64_t listed = 0;
    switch (mode) {
        case Normal:
            listed = startNormals.size();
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
            std::copy(startNormals[k].begin(), startNormals[k].end(), trial.normal);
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

void MultiTryStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    const std::uint64_t n = countTries();
    const std::uint64_t channels = samples.getNumChannels();
    TrialRecord best(data, *model, channels);
    float bestError = kLargestFloat;
    for (std::uint64_t i = 0; i < n; ++i) {
        TrialRecord trial(data, *model, channels);
        setStart(trial.get(), i);
        // The children's error as a composite reports it, except that a NaN counts as
        // reported: a failed run must not pass for one without error.
        float tryError = 0.0f;
        for (const FittingStepPtr& child : children) {
            const float x = child->exec(samples, trial.get());
            if (x > 0.0f || std::isnan(x)) tryError = x;
        }
        // Strict: an equal error keeps the earlier try, a NaN error never wins.
        if (bestError > tryError) {
            trial.copyTo(best.get());
            bestError = tryError;
        }
    }
    error = bestError;
    iterations = static_cast<std::int32_t>(n);
    best.copyTo(data);
}

}  // namespace KORVELT::fitting::brdffitting
