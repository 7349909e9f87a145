// Sample weights: each object is one rule that scales the effective weight of a sample record
// (balance point against area lights, cut off over-bright point lights, keep the highlight
// region, keep a view-angle range, emphasise Fresnel, cancel base weights). A weighting scheme
// is a list of them and itself a weight: their product. Weight objects are shared between
// schemes, so preparing one copy of a scheme changes what the others compute.
#pragma once

#include <array>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

namespace KORVELT::fitting::brdffitting {

class BrdfInputSamples;
struct BrdfSampleRecord;
namespace data {
struct FittingData;
}

class BrdfSampleWeight {
public:
    virtual ~BrdfSampleWeight() = default;

    virtual void prepare(const BrdfInputSamples& samples);
    virtual float computeWeight(const BrdfSampleRecord& record) const = 0;
    virtual bool isEquivalent(const BrdfSampleWeight* other) const = 0;
};

using BrdfSampleWeightPtr = boost::shared_ptr<BrdfSampleWeight>;

// Weights that read the current fit record; the running step hands it over before evaluation.
class BrdfSampleWeightWithModelData_internal : public BrdfSampleWeight {
public:
    void prepare(const BrdfInputSamples& samples) override;
    float computeWeight(const BrdfSampleRecord& record) const override;
    virtual void setModelData(data::FittingData* data);
    virtual float computeWeightWithModelData(const BrdfSampleRecord& record, data::FittingData* data) const = 0;

    data::FittingData* getModelData() const { return modelData; }

private:
    data::FittingData* modelData = nullptr;
};

template <typename T>
class BrdfSampleWeightWithModelData : public BrdfSampleWeightWithModelData_internal {};

class BrdfSampleWeightingScheme : public BrdfSampleWeight {
public:
    void prepare(const BrdfInputSamples& samples) override;
    // The product of the members, formed in double precision; 1 for an empty scheme.
    float computeWeight(const BrdfSampleRecord& record) const override;
    // A scheme is never equivalent to another weight: schemes compare with hasSameWeights.
    bool isEquivalent(const BrdfSampleWeight* other) const override;

    // Null pointers are ignored.
    void addWeight(const BrdfSampleWeightPtr& weight);
    void addWeights(const BrdfSampleWeightingScheme& other);
    // Same length and pairwise equivalent members, in order.
    bool hasSameWeights(const BrdfSampleWeightingScheme& other) const;
    bool isEmpty() const { return weights.empty(); }
    void setModelData(data::FittingData* data);

    const std::vector<BrdfSampleWeightPtr>& getWeights() const { return weights; }
    void setWeights(const std::vector<BrdfSampleWeightPtr>& list) { weights = list; }
    void clear() { weights.clear(); }

private:
    std::vector<BrdfSampleWeightPtr> weights;
};

// Balances the two light kinds: each kind weighs inversely to the square root of its size.
class BrdfSampleWeightPointVsAreaLight : public BrdfSampleWeight {
public:
    void prepare(const BrdfInputSamples& samples) override;
    float computeWeight(const BrdfSampleRecord& record) const override;
    bool isEquivalent(const BrdfSampleWeight* other) const override;

    float getAreaLightWeight() const { return areaLightWeight; }
    float getPointLightWeight() const { return pointLightWeight; }

private:
    float areaLightWeight = 1.0f;
    float pointLightWeight = 1.0f;
};

// Drops over-bright point-light samples when area-light samples of the same material exist.
class BrdfSampleWeightPointLightCutOff : public BrdfSampleWeight {
public:
    BrdfSampleWeightPointLightCutOff(float absoluteLimit, float relativeLimit);

    void prepare(const BrdfInputSamples& samples) override;
    float computeWeight(const BrdfSampleRecord& record) const override;
    // Reference level and axis are not compared.
    bool isEquivalent(const BrdfSampleWeight* other) const override;

    void setReferenceLevel(float level) { referenceLevel = level; }
    float getReferenceLevel() const { return referenceLevel; }
    bool isEnabled() const { return enabled; }

private:
    float absoluteLimit;
    float relativeLimit;
    float referenceLevel;
    std::array<float, 3> axis{0.0f, 0.0f, 1.0f};
    bool enabled = false;
};

// Keeps the area-light samples whose half-vector lies within twice the angle of the normal.
class BrdfSampleWeightLLS : public BrdfSampleWeight {
public:
    // Degrees; clamped to [1, 90] with a warning on standard output.
    explicit BrdfSampleWeightLLS(float thresholdAngle);

    float computeWeight(const BrdfSampleRecord& record) const override;
    bool isEquivalent(const BrdfSampleWeight* other) const override;

    float getThresholdAngle() const { return thresholdAngle; }

private:
    float thresholdAngle;
};

class BrdfSampleWeightThresholdViewAngle : public BrdfSampleWeight {
public:
    // Radians; with keepBelow only samples viewed closer to the normal than the threshold count.
    BrdfSampleWeightThresholdViewAngle(float threshold, bool keepBelow);

    float computeWeight(const BrdfSampleRecord& record) const override;
    bool isEquivalent(const BrdfSampleWeight* other) const override;

private:
    float threshold;
    bool dropBelow;
};

// Emphasises grazing samples away from the mirror direction, where Fresnel effects are strong.
template <typename T>
class BrdfSampleWeightFresnel : public BrdfSampleWeightWithModelData<T> {
public:
    float computeWeightWithModelData(const BrdfSampleRecord& record, data::FittingData* data) const override;
    bool isEquivalent(const BrdfSampleWeight* other) const override;
};

// Cancels the base weights, so that every record counts equally.
template <typename T>
class BrdfSampleWeightUniform : public BrdfSampleWeightWithModelData<T> {
public:
    float computeWeightWithModelData(const BrdfSampleRecord& record, data::FittingData* data) const override;
    bool isEquivalent(const BrdfSampleWeight* other) const override;
};

extern template class BrdfSampleWeightFresnel<float>;
extern template class BrdfSampleWeightUniform<float>;

}  // namespace KORVELT::fitting::brdffitting
