// The weight rules and the scheme that multiplies them.
#include "processing/fitting/brdf_sample_weight.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <numbers>
#include <sstream>

#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/detail/record_geometry.h"
#include "processing/utils/console_output.h"

namespace KORVELT::fitting::brdffitting {

using namespace detail;

namespace {

// The cast gives null for a null pointer as well as for a different kind of weight, so the
// isEquivalent methods need one null test to cover both.
template <typename W>
const W* as(const BrdfSampleWeight* other) {
    return dynamic_cast<const W*>(other);
}

}  // namespace

// Does nothing by default, so a rule that takes nothing from the sample set need not override it.
void BrdfSampleWeight::prepare(const BrdfInputSamples&) {}

void BrdfSampleWeightWithModelData_internal::prepare(const BrdfInputSamples&) {}

// Binds the stored record to the two-argument form, which is the one concrete rules implement. The
// pointer is null until setModelData has been called.
float BrdfSampleWeightWithModelData_internal::computeWeight(const BrdfSampleRecord& record) const {
    return computeWeightWithModelData(record, modelData);
}

// Keeps the bare pointer without taking ownership, so the record must outlive every evaluation
// that reads it.
void BrdfSampleWeightWithModelData_internal::setModelData(data::FittingData* data) { modelData = data; }

void BrdfSampleWeightingScheme::prepare(const BrdfInputSamples& samples) {
    for (const BrdfSampleWeightPtr& weight : weights) {
        weight->prepare(samples);
    }
}

float BrdfSampleWeightingScheme::computeWeight(const BrdfSampleRecord& record) const {
    // Float factors such as 1e-30 and 1e-30 would underflow to 0 when multiplied as floats, and a
    // later large factor could not bring them back. In double the product stays 1e-60, and only
    // the final result is narrowed.
    double product = 1.0;
    for (const BrdfSampleWeightPtr& weight : weights) {
        product *= static_cast<double>(weight->computeWeight(record));
    }
    return static_cast<float>(product);
}

bool BrdfSampleWeightingScheme::isEquivalent(const BrdfSampleWeight*) const { return false; }

void BrdfSampleWeightingScheme::addWeight(const BrdfSampleWeightPtr& weight) {
    // The loops over the members dereference them without a test, so null has to be stopped here.
    // setWeights copies its list as it is and relies on the caller for that.
    if (weight) {
        weights.push_back(weight);
    }
}

// Copies pointers, not weights: both schemes then hold the same objects, including whatever state
// prepare gives them.
void BrdfSampleWeightingScheme::addWeights(const BrdfSampleWeightingScheme& other) {
    for (const BrdfSampleWeightPtr& weight : other.weights) {
        addWeight(weight);
    }
}

// Position counts: the same two rules in swapped order compare as different. A scheme nested as a
// member makes the result false, since its isEquivalent always is.
bool BrdfSampleWeightingScheme::hasSameWeights(const BrdfSampleWeightingScheme& other) const {
    if (weights.size() != other.weights.size()) {
        return false;
    }
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (!weights[i]->isEquivalent(other.weights[i].get())) {
            return false;
        }
    }
    return true;
}

void BrdfSampleWeightingScheme::setModelData(data::FittingData* data) {
    for (const BrdfSampleWeightPtr& weight : weights) {
        // Members that take no fit record fail the cast and are passed over.
        if (auto* withData = dynamic_cast<BrdfSampleWeightWithModelData_internal*>(weight.get())) {
            withData->setModelData(data);
        }
    }
}

void BrdfSampleWeightPointVsAreaLight::prepare(const BrdfInputSamples& samples) {
    const double area = static_cast<double>(samples.getNumSingleChannelAreaLightSamples() +
                                            samples.getNumMultiChannelAreaLightSamples());
    const double point = static_cast<double>(samples.getNumSingleChannelPointLightSamples() +
                                             samples.getNumMultiChannelPointLightSamples());
    // With one kind absent there is nothing to balance and a division by zero would follow.
    // Writing both weights also clears the values of an earlier prepare.
    if (area == 0.0 || point == 0.0) {
        areaLightWeight = 1.0f;
        pointLightWeight = 1.0f;
        return;
    }
    const double all = area + point;
    const float a = static_cast<float>(std::sqrt(all / area));
    const float p = static_cast<float>(std::sqrt(all / point));
    // Scales the pair to sum to 2 while keeping its ratio. With 20 area and 80 point samples, a is
    // 2.236 and p is 1.118, which gives weights of about 1.333 and 0.667.
    const float s = 2.0f / (a + p);
    areaLightWeight = a * s;
    pointLightWeight = p * s;
}

float BrdfSampleWeightPointVsAreaLight::computeWeight(const BrdfSampleRecord& record) const {
    return record.lightCount < 2 ? pointLightWeight : areaLightWeight;
}

bool BrdfSampleWeightPointVsAreaLight::isEquivalent(const BrdfSampleWeight* other) const {
    const auto* o = as<BrdfSampleWeightPointVsAreaLight>(other);
    return o != nullptr && o->areaLightWeight == areaLightWeight && o->pointLightWeight == pointLightWeight;
}

// With an infinite reference level a positive relative limit accepts any finite level, so it
// starts to cut only after setReferenceLevel.
BrdfSampleWeightPointLightCutOff::BrdfSampleWeightPointLightCutOff(float absoluteLimit, float relativeLimit)
    : absoluteLimit(absoluteLimit),
      relativeLimit(relativeLimit),
      referenceLevel(std::numeric_limits<float>::infinity()) {}

void BrdfSampleWeightPointLightCutOff::prepare(const BrdfInputSamples& samples) {
    // Until this has run the rule is off and every record gets 1.
    enabled = samples.getNumSingleChannelAreaLightSamples() > 0 || samples.getNumMultiChannelAreaLightSamples() > 0;
}

float BrdfSampleWeightPointLightCutOff::computeWeight(const BrdfSampleRecord& record) const {
    if (!enabled || record.lightCount != 1) {
        return 1.0f;
    }
    // A single-channel record is tested against the absolute limit alone; a value equal to the
    // limit is kept.
    if (record.channelCount <= 1) {
        return absoluteLimit > 0.0f && record.channels()[0].value > absoluteLimit ? 0.0f : 1.0f;
    }
    const float v = record.companionValue;
    const float c = dot(load(record.lights()[0].direction), axis);
    const bool belowAbsolute = absoluteLimit > 0.0f && v <= absoluteLimit;
    // Compares the level divided by the cosine between light and axis. With a relative limit of 2,
    // a reference of 0.5, v = 0.6 and c = 0.5, 1.2 exceeds 1.0 and the test fails.
    const bool belowRelative = relativeLimit > 0.0f && relativeLimit * referenceLevel >= v / c;
    // Passing either limit is enough to keep the sample. It is dropped only when at least one
    // limit is active and no active one accepts it.
    if (belowAbsolute || belowRelative) {
        return 1.0f;
    }
    return absoluteLimit > 0.0f || relativeLimit > 0.0f ? 0.0f : 1.0f;
}

bool BrdfSampleWeightPointLightCutOff::isEquivalent(const BrdfSampleWeight* other) const {
    const auto* o = as<BrdfSampleWeightPointLightCutOff>(other);
    if (o == nullptr || o->enabled != enabled) {
        return false;
    }
    // Any limit of zero or less means switched off, so -1 and 0 count as the same setting.
    const bool sameAbsolute = o->absoluteLimit == absoluteLimit || (o->absoluteLimit <= 0.0f && absoluteLimit <= 0.0f);
    const bool sameRelative = o->relativeLimit == relativeLimit || (o->relativeLimit <= 0.0f && relativeLimit <= 0.0f);
    return sameAbsolute && sameRelative;
}

BrdfSampleWeightLLS::BrdfSampleWeightLLS(float angle) : thresholdAngle(angle) {
    if (angle < 1.0f || angle >= 90.0f) {
        // Built apart in the classic locale and written narrow, whatever the process locale.
        std::ostringstream line;
        line.imbue(std::locale::classic());
        line << "WARNING: BrdfSampleWeightLLS() received an out of range threshold angle (" << angle
             << ") that is clamped to a reasonable range [" << 1.0f << "," << 90.0f << "]!";
        KORVELT::utils::printConsoleLine(line.str());
        thresholdAngle = std::clamp(angle, 1.0f, 90.0f);
    }
}

float BrdfSampleWeightLLS::computeWeight(const BrdfSampleRecord& record) const {
    if (record.lightCount <= 1) {
        return 1.0f;
    }
    const Vector3f h = normalized(add(emitterCentre(record), load(record.viewDirection)));
    // The normalisation keeps h_z within 1; the clamp keeps it so should it ever round above.
    const float angle = std::acos(std::min(h[2], 1.0f));
    // Rearranged, the test asks for an angle below twice the threshold. For 30 degrees the right
    // side is 0.667: a half-vector at 45 degrees gives 0.75 and is kept, one at 75 gives 0.583 and
    // is dropped.
    return 1.0f - angle / std::numbers::pi_v<float> > (90.0f - thresholdAngle) / 90.0f ? 1.0f : 0.0f;
}

bool BrdfSampleWeightLLS::isEquivalent(const BrdfSampleWeight* other) const {
    return as<BrdfSampleWeightLLS>(other) != nullptr;
}

BrdfSampleWeightThresholdViewAngle::BrdfSampleWeightThresholdViewAngle(float threshold, bool keepBelow)
    : threshold(threshold), dropBelow(!keepBelow) {}

float BrdfSampleWeightThresholdViewAngle::computeWeight(const BrdfSampleRecord& record) const {
    // A z that rounds just past 1 or -1 stands for the angle 0 or pi, not for NaN; a NaN z
    // stays NaN and counts as not below the threshold.
    const float angle = std::acos(std::clamp(record.viewDirection[2], -1.0f, 1.0f));
    // An angle exactly at the threshold belongs to the upper side.
    if (angle < threshold) {
        return dropBelow ? 0.0f : 1.0f;
    }
    return dropBelow ? 1.0f : 0.0f;
}

bool BrdfSampleWeightThresholdViewAngle::isEquivalent(const BrdfSampleWeight* other) const {
    const auto* o = as<BrdfSampleWeightThresholdViewAngle>(other);
    return o != nullptr && o->threshold == threshold && o->dropBelow == dropBelow;
}

template <typename T>
float BrdfSampleWeightFresnel<T>::computeWeightWithModelData(const BrdfSampleRecord& record, data::FittingData*) const {
    // The 1 in the quotient below stands for v·v, so v must have unit length there. The quotient
    // is then the cosine between the view and the half-vector.
    const Vector3f v = normalized(load(record.viewDirection));
    const Vector3f l = record.lightCount == 1 ? load(record.lights()[0].direction) : emitterCentre(record);
    const Vector3f sum = add(l, v);
    // For v = l the quotient rounds above 1, where acos gives NaN and the angle test passes.
    const float angle = std::acos(std::clamp((dot(l, v) + 1.0f) / std::sqrt(dot(sum, sum)), -1.0f, 1.0f));
    // 0.6981 radians is about 40 degrees; closer to the mirror configuration the sample is
    // dropped.
    if (angle < 0.6981f) {
        return 0.0f;
    }
    // Grows as the view gets flatter: v_z = 0.5 gives 2, and from 0.2 downwards the cap of 5
    // holds, also for the infinity that v_z = 0 produces.
    return std::min(std::fabs(1.0f / v[2]), 5.0f);
}

template <typename T>
bool BrdfSampleWeightFresnel<T>::isEquivalent(const BrdfSampleWeight* other) const {
    // The rule has no settings, so the same type is enough.
    return as<BrdfSampleWeightFresnel<T>>(other) != nullptr;
}

template <typename T>
float BrdfSampleWeightUniform<T>::computeWeightWithModelData(const BrdfSampleRecord& record, data::FittingData*) const {
    // A base weight of 0.25 yields 4, which brings the product to 1. Weights up to 1e-6 get a
    // neutral factor instead of a huge or infinite one.
    return static_cast<double>(record.weight) > 1e-6 ? 1.0f / record.weight : 1.0f;
}

template <typename T>
bool BrdfSampleWeightUniform<T>::isEquivalent(const BrdfSampleWeight* other) const {
    return as<BrdfSampleWeightUniform<T>>(other) != nullptr;
}

// The template members are defined in this source file, and the header declares these
// instantiations extern. Another scalar type needs its own line here as well.
template class BrdfSampleWeightFresnel<float>;
template class BrdfSampleWeightUniform<float>;

}  // namespace KORVELT::fitting::brdffitting
