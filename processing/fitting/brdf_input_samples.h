// The sample set of a single-BRDF fit: the measured values of one surface point (or cluster),
// stored as variable-length records in one buffer so that cost functions walk them by address
// without lookups. Records lie in four groups (single-channel point and area light, then
// multi-channel point and area light); every channel carries the record's effective weight,
// recomputed whenever the weighting changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/fitting/brdf_sample_weight.h"
#include "processing/svbrdffitting/svbrdf_input_data.h"

namespace KORVELT::utils {
template <class T>
class Texture;
}  // namespace KORVELT::utils

namespace KORVELT::fitting::brdffitting {

struct LLSNormalEstimationOptions;
struct LLSNormalEstimate;

struct BrdfLightSample {
    float direction[3];
    float weight;
};

struct BrdfChannelSample {
    float value;
    float weight;  // effective weight, the same for every channel of a record
};

// Header of one record; lightCount light samples and channelCount channels follow it.
struct BrdfSampleRecord {
    BrdfSampleRecord* next;  // the address just past this record
    float weight;            // base weight delivered by the input
    float viewDirection[3];
    std::uint32_t lightCount;
    std::uint16_t channelCount;
    std::int32_t positionIndex;
    float emitterBoxMin[3];
    float emitterBoxExtent[3];
    float emitterAzimuth;  // degrees
    float companionValue;  // single-channel value at the same index, -1 for none

    static constexpr std::size_t byteSize(std::size_t channels, std::size_t lights) {
        return (channels + 2 * lights + 9) * 8;
    }

    BrdfLightSample* lights() { return reinterpret_cast<BrdfLightSample*>(this + 1); }
    const BrdfLightSample* lights() const { return reinterpret_cast<const BrdfLightSample*>(this + 1); }
    BrdfChannelSample* channels() { return reinterpret_cast<BrdfChannelSample*>(lights() + lightCount); }
    const BrdfChannelSample* channels() const {
        return reinterpret_cast<const BrdfChannelSample*>(lights() + lightCount);
    }
};

static_assert(sizeof(BrdfSampleRecord) == 72);
static_assert(offsetof(BrdfSampleRecord, next) == 0);
static_assert(offsetof(BrdfSampleRecord, weight) == 8);
static_assert(offsetof(BrdfSampleRecord, viewDirection) == 12);
static_assert(offsetof(BrdfSampleRecord, lightCount) == 24);
static_assert(offsetof(BrdfSampleRecord, channelCount) == 28);
static_assert(offsetof(BrdfSampleRecord, positionIndex) == 32);
static_assert(offsetof(BrdfSampleRecord, emitterBoxMin) == 36);
static_assert(offsetof(BrdfSampleRecord, emitterBoxExtent) == 48);
static_assert(offsetof(BrdfSampleRecord, emitterAzimuth) == 60);
static_assert(offsetof(BrdfSampleRecord, companionValue) == 64);
static_assert(sizeof(BrdfLightSample) == 16 && sizeof(BrdfChannelSample) == 8);

class BrdfInputSamples {
public:
    using Position = std::pair<std::int64_t, std::int64_t>;
    using SampleIndex = svbrdffitting::SampleIndex;

    // The LLS weight joins the standing weights only for 0 < llsThresholdAngle < 90.
    BrdfInputSamples(float cutOffFirst, float cutOffSecond, float llsThresholdAngle);
    BrdfInputSamples(const BrdfInputSamples& other);
    BrdfInputSamples& operator=(const BrdfInputSamples& other);
    // The source keeps no buffer; it may only be cleared, filled, assigned or destroyed.
    BrdfInputSamples& operator=(BrdfInputSamples&& other) noexcept;
    virtual ~BrdfInputSamples();

    // std::runtime_error "insufficient number of light samples!", "insufficient number of
    // color channels!" or "inconsistent sample counts" (the sample delivers other counts than
    // the input reported for sizing); the set then holds the records appended so far.
    virtual void setSamples(const svbrdffitting::SvbrdfInputData<double>& input,
                            const std::vector<SampleIndex>& indices, const bool& sampleFlag);
    virtual void setSamples(const svbrdffitting::SvbrdfInputData<float>& input,
                            const std::vector<SampleIndex>& indices, const bool& sampleFlag);

    // Keeps the standing weights; drops the additional ones.
    void clear();

    void prepareWeights();
    void setAdditionalWeights(const BrdfSampleWeightingScheme& weights);
    void updateWeights();

    std::uint64_t getNumSamples() const { return multiPointCount + multiAreaCount; }
    std::uint64_t getNumChannels() const { return maxChannelCount; }
    std::uint64_t getNumSingleChannelSamples() const { return singlePointCount + singleAreaCount; }
    std::uint64_t getNumAllSamples() const {
        return singlePointCount + singleAreaCount + multiPointCount + multiAreaCount;
    }
    bool isEmpty() const { return getNumAllSamples() == 0; }
    std::uint64_t getNumSingleChannelPointLightSamples() const { return singlePointCount; }
    std::uint64_t getNumMultiChannelPointLightSamples() const { return multiPointCount; }
    std::uint64_t getNumMultiChannelAreaLightSamples() const { return multiAreaCount; }
    std::uint64_t getNumSingleChannelAreaLightSamples() const { return singleAreaCount; }
    std::uint64_t getNumSingleChannelLightDirections() const;
    std::uint64_t getNumWeightedSamples() const { return weightedMultiCount; }
    std::uint64_t getNumWeightedSingleChannelSamples() const { return weightedSingleCount; }
    std::pair<float, float> getAreaLightRatioRange() const { return {areaRatioMin, areaRatioMax}; }
    std::pair<float, float> getRatioRange() const;

    const BrdfSampleRecord* getSingleChannelHead() const { return singleChannelHead; }
    const BrdfSampleRecord* getMultiChannelHead() const { return multiChannelHead; }
    // For work that moves the records' directions into another frame; the weights stay.
    BrdfSampleRecord* getSingleChannelHead() { return singleChannelHead; }
    BrdfSampleRecord* getMultiChannelHead() { return multiChannelHead; }
    std::uint64_t getTotalBytes() const { return totalBytes; }
    std::uint32_t getWeightState() const { return weightState; }
    bool isMostPositionsFlagged() const { return mostPositionsFlagged; }
    bool getSampleFlag() const { return sampleFlag; }
    bool getInputFlag() const { return inputFlag; }
    const std::map<Position, std::int32_t>& getPositions() const { return positions; }
    const BrdfSampleWeightingScheme& getWeightingScheme() const { return weightingScheme; }
    const BrdfSampleWeightingScheme& getAdditionalScheme() const { return additionalScheme; }
    const boost::shared_ptr<BrdfSampleWeightPointLightCutOff>& getPointLightCutOff() const { return pointLightCutOff; }

    // Smallest and largest lobe half-width in radians, estimated from the single-channel
    // area-light records; defaultWidth where no estimate is possible.
    std::pair<float, float> estimateLobeWidthRange(bool perAzimuth, float defaultWidth) const;
    // Scales the base weight of multi-channel records whose half-vector lies within
    // maxHalfAngle degrees of the normal; effective weights stay stale until updateWeights.
    std::size_t markNearHighlightSamples(float factor, float maxHalfAngle);
    // Multiplies the base weight of every multi-channel record whose name (names[i] for record
    // i) is a key of the table by its factor; returns how many were named, factors of 1 among
    // them. Effective weights stay stale until updateWeights. A list shorter than the records
    // throws std::out_of_range "invalid vector subscript" with the records before it scaled.
    std::size_t scaleWeightsByGeometryName(const std::vector<std::wstring>& names,
                                           const std::map<std::wstring, float>& table);
    // The normal whose mirror reflections meet the light segments at the highlights of the
    // single-channel area-light records, one highlight per view; true when its error is below
    // the options' limit (the best fit is stored either way). With a log path, a text protocol
    // goes to that file and profiles and fits into the debug image (see
    // lls_normal_estimation.cpp for its rows and columns).
    bool estimateSpecularNormal(const LLSNormalEstimationOptions& options, LLSNormalEstimate& result,
                                const std::wstring& logPath, utils::Texture<float>& debugImage) const;

protected:
    using ColorSpecPtr = svbrdffitting::SvbrdfInputData<float>::ColorSpecPtr;

    // Converts the three values of a trichromatic record from the sample's colour spec.
    class RecordConversion {
    public:
        virtual void convert(BrdfSampleRecord& record, const ColorSpecPtr& sampleSpec) const = 0;

    protected:
        ~RecordConversion() = default;
    };

    // The fill. With a conversion only single-channel and trichromatic indices get records
    // (every index is numbered), an empty list still ends prepared, and each three-channel
    // record is converted after its weight was computed.
    template <typename T>
    void fillSamples(const svbrdffitting::SvbrdfInputData<T>& input, const std::vector<SampleIndex>& indices,
                     bool flag, const RecordConversion* conversion);

    // The buffer of a fill that writes its own records, groups in buffer order; returns it.
    unsigned char* allocateGroups(const std::uint64_t (&counts)[4], const std::uint64_t (&bytes)[4]);
    void setMaxChannelCount(std::uint64_t count) { maxChannelCount = count; }

private:
    void copyCounts(const BrdfInputSamples& other);

    struct Sizing;
    template <typename T>
    struct FillState;

    template <typename T>
    Sizing sizeIndex(const svbrdffitting::SvbrdfInputData<T>& input, const SampleIndex& index,
                     FillState<T>& state) const;
    template <typename T>
    BrdfSampleRecord* appendRecord(const svbrdffitting::SvbrdfInputData<T>& input, const SampleIndex& index,
                                   FillState<T>& state);
    void releaseBuffer();
    float weightOf(const BrdfSampleRecord& record) const;
    void finishFill();

    std::map<Position, std::int32_t> positions;
    std::uint64_t singlePointCount = 0;
    std::uint64_t singleAreaCount = 0;
    std::uint64_t multiPointCount = 0;
    std::uint64_t multiAreaCount = 0;
    std::uint64_t totalBytes = 0;
    BrdfSampleRecord* singleChannelHead = nullptr;
    BrdfSampleRecord* multiChannelHead = nullptr;
    std::uint64_t maxChannelCount = 0;
    std::uint64_t weightedMultiCount = 0;
    std::uint64_t weightedSingleCount = 0;
    bool mostPositionsFlagged = false;
    float pointRatioMin;
    float pointRatioMax;
    float areaRatioMin;
    float areaRatioMax;
    bool sampleFlag = false;
    bool inputFlag = false;
    std::uint32_t weightState = 0;
    unsigned char* buffer = nullptr;
    BrdfSampleWeightingScheme weightingScheme;
    BrdfSampleWeightingScheme additionalScheme;
    boost::shared_ptr<BrdfSampleWeightPointLightCutOff> pointLightCutOff;
};

}  // namespace KORVELT::fitting::brdffitting
