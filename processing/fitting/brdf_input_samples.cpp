// The sample set: sizing pass, one allocation, records appended per group, weights recomputed
// in place.
#include "processing/fitting/brdf_input_samples.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "processing/fitting/detail/record_geometry.h"

namespace KORVELT::fitting::brdffitting {

using svbrdffitting::ColorType;
using svbrdffitting::LightList;
using svbrdffitting::LightType;
using svbrdffitting::SvbrdfInputData;
using namespace detail;

namespace {

// Ratio minima start at +infinity and maxima at -infinity, so the first ratio replaces both. While
// no ratio has been recorded, getRatioRange() returns a minimum above its maximum.
constexpr float kInf = std::numeric_limits<float>::infinity();

// The record groups in buffer order.
enum Group { SinglePoint = 0, SingleArea = 1, MultiPoint = 2, MultiArea = 3 };

// Signed azimuth of the emitter centre about the emitter axis, in degrees.
float emitterAzimuth(const BrdfSampleRecord& record, const Vector3f& axis) {
    // Projects the centre and the z axis onto the plane across the axis, which must have unit
    // length for this. With axis (1, 0, 0), a centre at (0, 1, 1) gives 45 degrees and one at (0,
    // -1, 1) gives -45.
    const Vector3f c = emitterCentre(record);
    const Vector3f g = normalized(sub(c, scale(axis, dot(c, axis))));
    const Vector3f zPrime = normalized(sub(Vector3f{0.0f, 0.0f, 1.0f}, scale(axis, axis[2])));
    // Rounding can push the dot product of two unit vectors just past 1, where acos yields NaN;
    // the clamp prevents that.
    const float angle = std::acos(std::clamp(dot(g, zPrime), -1.0f, 1.0f)) * 180.0f * 0.31830987f;
    return dot(cross(zPrime, axis), g) < 0.0f ? -angle : angle;
}

// The list of `count` records that starts at `head`; `next` is read after `fn`, which may
// move it.
template <typename Record, typename Fn>
void forEachRecord(Record* head, std::uint64_t count, Fn&& fn) {
    // Walks by count and not to a null pointer: the last record's next points just behind its own
    // bytes, not to null.
    Record* record = head;
    for (std::uint64_t i = 0; i < count; ++i) {
        fn(*record);
        record = record->next;
    }
}

[[noreturn]] void throwInconsistent() { throw std::runtime_error("inconsistent sample counts"); }

}  // namespace

// What sizeIndex() expects one sample to occupy. It is worked out twice: to size the buffer, and
// in appendRecord() to check what the input delivered.
struct BrdfInputSamples::Sizing {
    bool sized = false;  // false for a light type that no group takes
    int group = 0;
    std::uint64_t bytes = 0;
};

// Write state of one fill. cursor[g] is where the next record of group g goes and end[g] is the
// first byte after that group.
template <typename T>
struct BrdfInputSamples::FillState {
    unsigned char* cursor[4] = {};
    unsigned char* end[4] = {};
    // Reused for every index, so the fill allocates per index only what the input does.
    std::array<T, 3> view{};
    LightList<T> lights;
    // Kept apart from lights because appendRecord() calls sizeIndex() after reading a sample and
    // before copying its lights; a shared list would be overwritten in between.
    LightList<T> sizingLights;
    std::vector<T> values;
    std::vector<T> companionValues;
};

BrdfInputSamples::BrdfInputSamples(float cutOffFirst, float cutOffSecond, float llsThresholdAngle)
    : pointRatioMin(kInf), pointRatioMax(-kInf), areaRatioMin(kInf), areaRatioMax(-kInf) {
    weightingScheme.addWeight(boost::shared_ptr<BrdfSampleWeight>(new BrdfSampleWeightPointVsAreaLight()));
    // Held as a member besides being in the scheme, since finishFill() must reach it to set the
    // reference level.
    pointLightCutOff.reset(new BrdfSampleWeightPointLightCutOff(cutOffFirst, cutOffSecond));
    weightingScheme.addWeight(pointLightCutOff);
    if (llsThresholdAngle > 0.0f && llsThresholdAngle < 90.0f) {
        weightingScheme.addWeight(boost::shared_ptr<BrdfSampleWeight>(new BrdfSampleWeightLLS(llsThresholdAngle)));
    }
}

BrdfInputSamples::BrdfInputSamples(const BrdfInputSamples& other) : BrdfInputSamples(0.0f, 0.0f, -1.0f) {
    *this = other;
}

BrdfInputSamples& BrdfInputSamples::operator=(const BrdfInputSamples& other) {
    if (this == &other) {
        return *this;
    }
    // The old content goes first, so a failed allocation below leaves this set empty.
    clear();
    unsigned char* copy = nullptr;
    if (other.buffer != nullptr && other.totalBytes > 0) {
        copy = static_cast<unsigned char*>(std::malloc(other.totalBytes));
        if (copy == nullptr) {
            throw std::bad_alloc();
        }
        std::memcpy(copy, other.buffer, other.totalBytes);
    }
    const unsigned char* source = other.buffer;
    // Moves a pointer to the same byte offset in the copy: source + 96 becomes copy + 96. Without
    // it the copied next pointers would still lead into the other set's memory.
    auto relocate = [copy, source](BrdfSampleRecord* p) -> BrdfSampleRecord* {
        if (p == nullptr) {
            return nullptr;
        }
        return reinterpret_cast<BrdfSampleRecord*>(copy + (reinterpret_cast<const unsigned char*>(p) - source));
    };

    positions = other.positions;
    copyCounts(other);
    sampleFlag = other.sampleFlag;
    weightState = other.weightState;
    inputFlag = other.inputFlag;
    weightingScheme.setWeights(other.weightingScheme.getWeights());
    additionalScheme.setWeights(other.additionalScheme.getWeights());
    // Copies the pointer, not the weight object, so a reference level set through one set is seen
    // through the other.
    pointLightCutOff = other.pointLightCutOff;

    buffer = copy;
    if (copy != nullptr) {
        singleChannelHead = relocate(other.singleChannelHead);
        multiChannelHead = relocate(other.multiChannelHead);
        auto move = [&relocate](BrdfSampleRecord& record) { record.next = relocate(record.next); };
        forEachRecord(singleChannelHead, getNumSingleChannelSamples(), move);
        forEachRecord(multiChannelHead, getNumSamples(), move);
    }
    return *this;
}

BrdfInputSamples& BrdfInputSamples::operator=(BrdfInputSamples&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    clear();
    positions = std::move(other.positions);
    copyCounts(other);
    // The records do not move in memory, so the heads and next pointers stay valid without
    // relocation.
    buffer = other.buffer;
    singleChannelHead = other.singleChannelHead;
    multiChannelHead = other.multiChannelHead;
    weightingScheme = std::move(other.weightingScheme);
    additionalScheme = std::move(other.additionalScheme);
    pointLightCutOff = std::move(other.pointLightCutOff);
    sampleFlag = other.sampleFlag;
    weightState = other.weightState;
    inputFlag = other.inputFlag;

    // The source describes no records any more, so nothing can walk into the buffer it gave away.
    other.buffer = nullptr;
    other.clear();
    other.weightingScheme.clear();
    return *this;
}

// The counts and bounds that describe the records, shared by copying and moving.
void BrdfInputSamples::copyCounts(const BrdfInputSamples& other) {
    singlePointCount = other.singlePointCount;
    singleAreaCount = other.singleAreaCount;
    multiPointCount = other.multiPointCount;
    multiAreaCount = other.multiAreaCount;
    totalBytes = other.totalBytes;
    maxChannelCount = other.maxChannelCount;
    weightedMultiCount = other.weightedMultiCount;
    weightedSingleCount = other.weightedSingleCount;
    mostPositionsFlagged = other.mostPositionsFlagged;
    pointRatioMin = other.pointRatioMin;
    pointRatioMax = other.pointRatioMax;
    areaRatioMin = other.areaRatioMin;
    areaRatioMax = other.areaRatioMax;
}

BrdfInputSamples::~BrdfInputSamples() { clear(); }

void BrdfInputSamples::releaseBuffer() {
    std::free(buffer);
    buffer = nullptr;
}

// Empties the set but keeps weightingScheme and pointLightCutOff, so it can be filled again with
// the weights it was built with. Additional weights are dropped and have to be set again after
// each fill.
void BrdfInputSamples::clear() {
    releaseBuffer();
    weightState = 0;
    maxChannelCount = 0;
    weightedMultiCount = 0;
    weightedSingleCount = 0;
    singlePointCount = singleAreaCount = multiPointCount = multiAreaCount = 0;
    totalBytes = 0;
    singleChannelHead = nullptr;
    multiChannelHead = nullptr;
    mostPositionsFlagged = false;
    sampleFlag = false;
    inputFlag = false;
    positions.clear();
    pointRatioMin = areaRatioMin = kInf;
    pointRatioMax = areaRatioMax = -kInf;
    additionalScheme.clear();
}

void BrdfInputSamples::setSamples(const SvbrdfInputData<double>& input, const std::vector<SampleIndex>& indices,
                                  const bool& flag) {
    fillSamples(input, indices, flag, nullptr);
}

void BrdfInputSamples::setSamples(const SvbrdfInputData<float>& input, const std::vector<SampleIndex>& indices,
                                  const bool& flag) {
    fillSamples(input, indices, flag, nullptr);
}

// Predicts group and size without reading the sample's values. Luminance means one channel, other
// colour types take the input's channel count; a directional light counts as one light, a
// secondary light as its number of directions. A 31-channel sample under a directional light goes
// to MultiPoint with byteSize(31, 1).
template <typename T>
BrdfInputSamples::Sizing BrdfInputSamples::sizeIndex(const SvbrdfInputData<T>& input, const SampleIndex& index,
                                                     FillState<T>& state) const {
    Sizing sizing;
    const bool single = index.colorType == ColorType::Luminance;
    if (index.lightType == LightType::DirectionalLight) {
        sizing.sized = true;
        sizing.group = single ? SinglePoint : MultiPoint;
        sizing.bytes = BrdfSampleRecord::byteSize(single ? 1 : input.getNumChannels(index), 1);
    } else if (index.lightType == LightType::SecondaryLight) {
        input.getLights(index, state.sizingLights, false);
        const std::uint64_t lightCount = state.sizingLights.directions.size();
        sizing.sized = true;
        sizing.group = single ? SingleArea : MultiArea;
        sizing.bytes = BrdfSampleRecord::byteSize(single ? 1 : input.getNumChannels(index), lightCount);
    }
    return sizing;
}

// Lays the four groups end to end in one block. The single-channel groups come first, so one list
// starting at offset 0 covers both. With group sizes 100, 200, 300 and 400 bytes, the block has
// 1000 and multiChannelHead sits at 300.
unsigned char* BrdfInputSamples::allocateGroups(const std::uint64_t (&counts)[4], const std::uint64_t (&bytes)[4]) {
    singlePointCount = counts[SinglePoint];
    singleAreaCount = counts[SingleArea];
    multiPointCount = counts[MultiPoint];
    multiAreaCount = counts[MultiArea];
    totalBytes = bytes[0] + bytes[1] + bytes[2] + bytes[3];
    if (totalBytes > 0) {
        buffer = static_cast<unsigned char*>(std::malloc(totalBytes));
        if (buffer == nullptr) {
            totalBytes = 0;
            singlePointCount = singleAreaCount = multiPointCount = multiAreaCount = 0;
            throw std::bad_alloc();
        }
    }
    singleChannelHead =
        getNumSingleChannelSamples() > 0 ? reinterpret_cast<BrdfSampleRecord*>(buffer) : nullptr;
    multiChannelHead =
        getNumSamples() > 0 ? reinterpret_cast<BrdfSampleRecord*>(buffer + bytes[0] + bytes[1]) : nullptr;
    return buffer;
}

// The first pass over the indices adds up counts and bytes per group, the second writes the
// records into the one block allocated in between. Positions must be numbered before the second
// pass, which looks them up, and finishFill() must come last because it needs the ratio bounds of
// all records.
template <typename T>
void BrdfInputSamples::fillSamples(const SvbrdfInputData<T>& input, const std::vector<SampleIndex>& indices, bool flag,
                                   const RecordConversion* conversion) {
    clear();
    sampleFlag = flag;
    if (indices.empty() && conversion == nullptr) {
        return;
    }
    // Both passes must skip the same samples. If they differed, the space reserved for a group
    // would not match the records written to it.
    auto takes = [conversion](const SampleIndex& index) {
        return conversion == nullptr || index.colorType == ColorType::Trichromatic ||
               index.colorType == ColorType::Luminance;
    };
    // A half-written buffer has lists that cannot be walked: a failed fill leaves the set empty.
    try {
        maxChannelCount = 1;
        FillState<T> state;
        std::uint64_t counts[4] = {};
        std::uint64_t bytes[4] = {};
        for (const SampleIndex& index : indices) {
            if (!takes(index)) {
                continue;
            }
            const Sizing sizing = sizeIndex(input, index, state);
            if (sizing.sized) {
                counts[sizing.group] += 1;
                bytes[sizing.group] += sizing.bytes;
            }
        }
        prepareWeights();
        for (const SampleIndex& index : indices) {
            const Position position(static_cast<std::int64_t>(index.x), static_cast<std::int64_t>(index.y));
            // A repeated pixel keeps its first number, since emplace leaves an existing key alone:
            // (0,0), (1,0), (0,0), (5,2) get 0, 1, 0 and 2. Samples that the conversion leaves out
            // are numbered too.
            positions.emplace(position, static_cast<std::int32_t>(positions.size()));
        }
        std::size_t flagged = 0;
        for (const auto& entry : positions) {
            flagged += input.isPositionFlagged(entry.first) ? 1 : 0;
        }
        // A strict majority: 2 of 3 positions are enough, 2 of 4 are not.
        mostPositionsFlagged = flagged > positions.size() / 2;
        inputFlag = input.getGlobalFlag();

        unsigned char* start = allocateGroups(counts, bytes);
        std::uint64_t offset = 0;
        for (int group = 0; group < 4; ++group) {
            state.cursor[group] = start + offset;
            offset += bytes[group];
            state.end[group] = start + offset;
        }
        for (const SampleIndex& index : indices) {
            if (!takes(index)) {
                continue;
            }
            BrdfSampleRecord* record = appendRecord(input, index, state);
            if (conversion != nullptr && record->channelCount == 3) {
                conversion->convert(*record, input.getColorSpec(index));
            }
        }
        finishFill();
    } catch (...) {
        clear();
        throw;
    }
}

// Reads one sample, checks it against the predicted size, writes it at its group's cursor and
// computes its weight. Within a group the records keep the order of the indices, whatever the mix
// of types.
template <typename T>
BrdfSampleRecord* BrdfInputSamples::appendRecord(const SvbrdfInputData<T>& input, const SampleIndex& index,
                                                 FillState<T>& state) {
    T baseWeight = T(1);
    input.getSample(index, state.view, state.lights, state.values, baseWeight);

    // Luminance value belonging to a multi-channel sample of the same geometry; -1 means there is
    // none.
    float companion = -1.0f;
    if (index.colorType == ColorType::Spectral || index.colorType == ColorType::Trichromatic) {
        SampleIndex single = index;
        single.colorType = ColorType::Luminance;
        if (input.isValid(single, 1)) {
            input.getRadiance(single, state.companionValues);
            if (!state.companionValues.empty()) {
                companion = static_cast<float>(state.companionValues.front());
            }
        }
    }

    const std::size_t channelCount = state.values.size();
    const std::size_t lightCount = state.lights.directions.size();
    maxChannelCount = std::max<std::uint64_t>(maxChannelCount, channelCount);
    if (lightCount == 0) {
        throw std::runtime_error("insufficient number of light samples!");
    }
    if (channelCount == 0) {
        throw std::runtime_error("insufficient number of color channels!");
    }
    // Goes by what was delivered, not by the types in the index. A secondary light with a single
    // direction was sized as an area sample but counts as a point here, so the check below throws.
    const int group = channelCount >= 2 ? (lightCount >= 2 ? MultiArea : MultiPoint)
                                        : (lightCount >= 2 ? SingleArea : SinglePoint);
    const std::uint64_t recordBytes = BrdfSampleRecord::byteSize(channelCount, lightCount);
    // The buffer was sized from the input's counts; a sample that delivers others must not
    // write into a neighbouring group.
    const Sizing sized = sizeIndex(input, index, state);
    if (!sized.sized || sized.group != group || sized.bytes != recordBytes ||
        state.lights.intensities.size() != lightCount || channelCount > std::numeric_limits<std::uint16_t>::max() ||
        recordBytes > static_cast<std::uint64_t>(state.end[group] - state.cursor[group])) {
        throwInconsistent();
    }

    auto* record = reinterpret_cast<BrdfSampleRecord*>(state.cursor[group]);
    state.cursor[group] += recordBytes;
    // Points to where the group's next record will go. For the last SinglePoint record that is the
    // start of SingleArea, which joins the two groups into one list; the multi-channel groups join
    // in the same way.
    record->next = reinterpret_cast<BrdfSampleRecord*>(state.cursor[group]);
    record->weight = static_cast<float>(baseWeight);
    for (int k = 0; k < 3; ++k) {
        record->viewDirection[k] = static_cast<float>(state.view[k]);
    }
    record->lightCount = static_cast<std::uint32_t>(lightCount);
    record->channelCount = static_cast<std::uint16_t>(channelCount);
    record->positionIndex =
        positions.at(Position(static_cast<std::int64_t>(index.x), static_cast<std::int64_t>(index.y)));
    BrdfLightSample* lights = record->lights();
    for (std::size_t i = 0; i < lightCount; ++i) {
        for (int k = 0; k < 3; ++k) {
            lights[i].direction[k] = static_cast<float>(state.lights.directions[i][k]);
        }
        lights[i].weight = static_cast<float>(state.lights.intensities[i]);
    }
    float cosine;
    if (state.lights.emitterBox) {
        const auto& box = *state.lights.emitterBox;
        for (int k = 0; k < 3; ++k) {
            record->emitterBoxMin[k] = static_cast<float>(box.minimum[k]);
            record->emitterBoxExtent[k] = static_cast<float>(box.maximum[k] - box.minimum[k]);
        }
        const Vector3f axis{static_cast<float>(box.axis[0]), static_cast<float>(box.axis[1]),
                            static_cast<float>(box.axis[2])};
        // The box fields must be written before this, as the azimuth and the centre are derived
        // from the record.
        record->emitterAzimuth = emitterAzimuth(*record, axis);
        cosine = emitterCentre(*record)[2];
    } else {
        for (int k = 0; k < 3; ++k) {
            record->emitterBoxMin[k] = 0.0f;
            record->emitterBoxExtent[k] = 0.0f;
        }
        record->emitterAzimuth = 0.0f;
        cosine = lights[0].direction[2];
    }
    BrdfChannelSample* channels = record->channels();
    for (std::size_t j = 0; j < channelCount; ++j) {
        channels[j].value = static_cast<float>(state.values[j]);
        channels[j].weight = record->weight;
    }
    record->companionValue = companion;

    if (weightState != 1) {
        prepareWeights();
    }
    // The schemes receive the whole record, so every field has to be filled in by now.
    const float w = weightOf(*record);
    if (w > 0.0f) {
        (channelCount >= 2 ? weightedMultiCount : weightedSingleCount) += 1;
    }
    for (std::size_t j = 0; j < channelCount; ++j) {
        channels[j].weight = w;
    }
    // Only single-channel records with a positive weight shape the bounds, kept apart for point
    // and area lights. A value of 0.4 at a cosine of 0.8 gives the ratio 0.5.
    if (channelCount == 1 && w > 0.0f) {
        const float ratio = channels[0].value / cosine;
        float& lo = lightCount == 1 ? pointRatioMin : areaRatioMin;
        float& hi = lightCount == 1 ? pointRatioMax : areaRatioMax;
        if (ratio < lo) {
            lo = ratio;
        }
        if (ratio > hi) {
            hi = ratio;
        }
    }
    return record;
}

template void BrdfInputSamples::fillSamples(const SvbrdfInputData<float>&, const std::vector<SampleIndex>&, bool,
                                            const RecordConversion*);
template void BrdfInputSamples::fillSamples(const SvbrdfInputData<double>&, const std::vector<SampleIndex>&, bool,
                                            const RecordConversion*);

// The cut-off is measured against the largest area ratio, which is known only after the last
// record. The weights given during the fill are therefore provisional when area samples exist and
// are computed again; otherwise they already stand.
void BrdfInputSamples::finishFill() {
    if (pointLightCutOff && singleAreaCount > 0) {
        pointLightCutOff->setReferenceLevel(areaRatioMax);
        updateWeights();
    } else {
        weightState = 2;
    }
}

// weightState tracks progress: 0 means the schemes need preparing, 1 that they are prepared, 2
// that the channel weights have been computed as well.
void BrdfInputSamples::prepareWeights() {
    weightingScheme.prepare(*this);
    additionalScheme.prepare(*this);
    weightState = 1;
}

// Does nothing when the weights are the ones already set. Otherwise both schemes are prepared
// again and all channel weights recomputed; updateWeights() then finds state 1 and does not
// prepare a second time.
void BrdfInputSamples::setAdditionalWeights(const BrdfSampleWeightingScheme& weights) {
    if (weights.hasSameWeights(additionalScheme)) {
        return;
    }
    additionalScheme.setWeights(weights.getWeights());
    weightState = 0;
    prepareWeights();
    updateWeights();
}

float BrdfInputSamples::weightOf(const BrdfSampleRecord& record) const {
    return additionalScheme.computeWeight(record) * (weightingScheme.computeWeight(record) * record.weight);
}

// Starts from record.weight and not from the previous channel weights, so repeated calls do not
// compound. The ratio bounds are left as the fill found them.
void BrdfInputSamples::updateWeights() {
    if (weightState != 1) {
        prepareWeights();
    }
    weightedMultiCount = 0;
    weightedSingleCount = 0;
    auto reweigh = [this](std::uint64_t& counter) {
        return [this, &counter](BrdfSampleRecord& record) {
            const float w = weightOf(record);
            if (w > 0.0f) {
                ++counter;
            }
            BrdfChannelSample* channels = record.channels();
            for (std::uint32_t j = 0; j < record.channelCount; ++j) {
                channels[j].weight = w;
            }
        };
    };
    forEachRecord(multiChannelHead, getNumSamples(), reweigh(weightedMultiCount));
    forEachRecord(singleChannelHead, getNumSingleChannelSamples(), reweigh(weightedSingleCount));
    weightState = 2;
}

std::uint64_t BrdfInputSamples::getNumSingleChannelLightDirections() const {
    std::uint64_t sum = 0;
    forEachRecord(singleChannelHead, getNumSingleChannelSamples(),
                  [&sum](const BrdfSampleRecord& record) { sum += record.lightCount; });
    return sum;
}

std::pair<float, float> BrdfInputSamples::getRatioRange() const {
    return {std::min(pointRatioMin, areaRatioMin), std::max(pointRatioMax, areaRatioMax)};
}

// Groups the single-channel area samples by view direction, measures the width of each group's
// peak over the emitter azimuth and averages the widths, weighted by peak height. The result is
// the smallest and largest average over the bins, in radians, so defaultWidth must be in radians
// too. Without perAzimuth there is one bin and both ends are equal.
std::pair<float, float> BrdfInputSamples::estimateLobeWidthRange(bool perAzimuth, float defaultWidth) const {
    struct Profile {
        std::vector<float> values;
        std::vector<float> azimuths;
        float peak = -FLT_MAX;
        std::size_t peakAt = 0;
    };
    std::map<std::array<float, 3>, Profile> profiles;
    forEachRecord(singleChannelHead, getNumSingleChannelSamples(), [&profiles](const BrdfSampleRecord& record) {
        if (record.lightCount <= 1 || !(record.channels()[0].weight > 0.0f)) {
            return;
        }
        Profile& profile =
            profiles[{record.viewDirection[0], record.viewDirection[1], record.viewDirection[2]}];
        const float value = record.channels()[0].value;
        if (value > profile.peak) {
            profile.peak = value;
            profile.peakAt = profile.values.size();
        }
        profile.values.push_back(value);
        profile.azimuths.push_back(record.emitterAzimuth);
    });

    const int binCount = perAzimuth ? 8 : 1;
    struct Bin {
        float widthSum = 0.0f;
        float weightSum = 0.0f;
        int count = 0;
    };
    std::vector<Bin> bins(static_cast<std::size_t>(binCount));
    const float pi = 3.14159265358979f;
    for (const auto& [view, profile] : profiles) {
        const float m = profile.peak;
        const std::size_t p = profile.peakAt;
        const std::size_t length = profile.values.size();
        float o = kInf;
        // A peak at either end of the profile has a side that was not measured, so its width stays
        // infinite and the profile is skipped below. Otherwise the width is the farthest azimuth
        // still above 0.6065 of the peak, or the nearest one below if none is. Values 0.2, 1.0,
        // 0.7, 0.1 at -2, 0, 1, 3 degrees give 1; with 0.5 in place of 0.7 the fallback gives 1 as
        // well.
        if (p > 0 && p + 1 < length) {
            o = -kInf;
            float t = kInf;
            for (std::size_t i = 0; i < length; ++i) {
                if (i == p) {
                    continue;
                }
                const float d = std::fabs(profile.azimuths[i] - profile.azimuths[p]);
                if (profile.values[i] > 0.6065f * m) {
                    o = std::max(o, d);
                } else {
                    t = std::min(t, d);
                }
            }
            if (!(o > 0.0f)) {
                o = t;
            }
        }
        o *= 0.017453292f;
        if (!std::isfinite(o) || !(m > 0.0f)) {
            continue;
        }
        // Peaks below 0.1 are trusted in proportion to their height: a peak of 0.05 takes half of
        // the measured width and half of the default.
        const float s = std::min(m, 0.1f) / 0.1f;
        const float width = ((1.0f - s) * defaultWidth + s * o) * m;
        int bin = 0;
        if (perAzimuth) {
            // Opposite views share a bin, so angles are folded into 0 to 180 degrees. Bins are
            // 22.5 degrees wide and bin 0 is centred on 0: 20 degrees falls into bin 1, while 175
            // passes every limit and stays in bin 0, next to which it lies.
            float phi = std::atan2(view[1], view[0]);
            if (phi < 0.0f) {
                phi += pi;
            }
            for (int i = 0; i < binCount; ++i) {
                if (!(pi / static_cast<float>(binCount) * (static_cast<float>(i) + 0.5f) < phi)) {
                    bin = i;
                    break;
                }
            }
        }
        bins[static_cast<std::size_t>(bin)].widthSum += width;
        bins[static_cast<std::size_t>(bin)].weightSum += m;
        bins[static_cast<std::size_t>(bin)].count += 1;
    }
    float smallest = kInf;
    float largest = -kInf;
    for (const Bin& bin : bins) {
        // A bin needs at least two views and enough total peak height to count. If no bin
        // qualifies, both ends become defaultWidth.
        if (bin.weightSum > 0.1f && bin.count >= 2) {
            const float mean = bin.widthSum / bin.weightSum;
            smallest = std::min(smallest, mean);
            largest = std::max(largest, mean);
        }
    }
    return {std::isfinite(smallest) ? smallest : defaultWidth, std::isfinite(largest) ? largest : defaultWidth};
}

// Multiplies the base weight of multi-channel records whose half-vector lies closer to the z axis
// than maxHalfAngle degrees, and returns how many there were. Only the first light direction is
// used. The channel weights change when updateWeights() next runs, and a second call applies the
// factor again.
std::size_t BrdfInputSamples::markNearHighlightSamples(float factor, float maxHalfAngle) {
    std::size_t changed = 0;
    // In double precision, so that a half-vector at the limit is not pulled inside by rounding.
    forEachRecord(multiChannelHead, getNumSamples(), [&](BrdfSampleRecord& record) {
        double h[3];
        double length = 0.0;
        for (int k = 0; k < 3; ++k) {
            h[k] = static_cast<double>(record.viewDirection[k]) + static_cast<double>(record.lights()[0].direction[k]);
            length += h[k] * h[k];
        }
        length = std::sqrt(length);
        // View and light exactly opposite give a zero half-vector; skipping the division turns
        // that into 90 degrees instead of NaN.
        const double hz = length != 0.0 ? h[2] / length : h[2];
        const double angle = std::fmod(std::acos(hz) * 180.0 / 3.14159265358979323846, 360.0);
        if (static_cast<double>(maxHalfAngle) > angle) {
            record.weight *= factor;
            ++changed;
        }
    });
    return changed;
}

// Pairs names with the multi-channel list in buffer order, so point samples come first and area
// samples after them, which need not be the order of the indices. Like the function above it
// changes base weights alone. Returns the number of records whose name is in the table.
std::size_t BrdfInputSamples::scaleWeightsByGeometryName(const std::vector<std::wstring>& names,
                                                         const std::map<std::wstring, float>& table) {
    std::size_t named = 0;
    std::size_t index = 0;
    forEachRecord(multiChannelHead, getNumSamples(), [&](BrdfSampleRecord& record) {
        // Thrown explicitly: the text is the system's, not the standard library's.
        if (index >= names.size()) throw std::out_of_range("invalid vector subscript");
        // The index advances even when the name is not in the table, which keeps later names
        // aligned with their records.
        const auto factor = table.find(names[index++]);
        if (factor == table.end()) return;
        record.weight *= factor->second;
        ++named;
    });
    return named;
}

}  // namespace KORVELT::fitting::brdffitting
