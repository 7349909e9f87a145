// Trichromatic and tuple sample sets and the input colour space they convert into.
#include "processing/fitting/trichromatic_brdf_input_samples.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "axf/resource/color_spec.h"
#include "libs/color/color_transform.h"

namespace KORVELT::fitting::brdffitting {

namespace {

// Returns nothing for a null transform or one without a 3x3 form, so a colour space can exist
// without a matrix and fail only when it is asked for.
std::optional<ColorMatrix> matrixOf(const ColorTransformPtr& transform) {
    ov::MatrixT<float, 3, 3> m;
    if (!transform || !transform->getTrichromaticMatrix(m)) {
        return std::nullopt;
    }
    ColorMatrix out;
    for (std::size_t i = 0; i < 9; ++i) {
        // A flat copy keeps the matrix's own order: element (row, column) ends up at row + 3 *
        // column, which convert below relies on.
        out[i] = m[i];
    }
    return out;
}

ColorMatrix transposedIf(const ColorMatrix& m, bool transposed) {
    if (!transposed) {
        return m;
    }
    ColorMatrix t;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            // For example, m[1], row 1 of column 0, moves to t[3], row 0 of column 1.
            t[i + 3 * k] = m[3 * i + k];
        }
    }
    return t;
}

// A null source or target leaves the transform null and so ends in the same exception as a
// transform without a 3x3 matrix.
ColorMatrix trichromaticMatrix(const ColorSpecPtr& source, const ColorSpecPtr& target) {
    ColorTransformPtr transform;
    if (source && target) {
        transform = source->getTransformTo(*target, 1, 1);
    }
    const std::optional<ColorMatrix> m = matrixOf(transform);
    if (!m) {
        throw std::runtime_error("not a trichromatic transform");
    }
    return *m;
}

}  // namespace

// Both matrices are read from the transforms, and members are initialised in declaration order, so
// toXyz and fromXyz must be declared before them.
InputColorSpace::InputColorSpace()
    : colorSpec(axf::resource::ColorSpec::xyzE()),
      toXyz(std::make_shared<ov::IdentityColorTransform>(3)),
      fromXyz(std::make_shared<ov::IdentityColorTransform>(3)),
      toXyzMatrix(matrixOf(toXyz)),
      fromXyzMatrix(matrixOf(fromXyz)) {}

// A null spec is accepted: both transforms stay null and both matrices empty, and getToXyzMatrix
// throws later.
InputColorSpace::InputColorSpace(const ColorSpecPtr& spec) : colorSpec(spec) {
    const ColorSpecPtr& xyz = axf::resource::ColorSpec::xyzE();
    if (colorSpec) {
        toXyz = colorSpec->getTransformTo(*xyz, 1, 1);
        fromXyz = xyz->getTransformTo(*colorSpec, 1, 1);
    }
    toXyzMatrix = matrixOf(toXyz);
    fromXyzMatrix = matrixOf(fromXyz);
}

// Asks the colour spec for a transform on each call, unlike getToXyzMatrix, which uses the matrix
// stored at construction.
ColorMatrix InputColorSpace::getMatrixTo(const ColorSpecPtr& target, bool transposed) const {
    return transposedIf(trichromaticMatrix(colorSpec, target), transposed);
}

ColorMatrix InputColorSpace::getToXyzMatrix(bool transposed) const {
    if (!toXyzMatrix) {
        throw std::runtime_error("not a trichromatic transform");
    }
    return transposedIf(*toXyzMatrix, transposed);
}

ColorSpecPtr requireColorSpec(const ColorSpecPtr& spec) {
    if (!spec) {
        throw std::runtime_error("encountered invalid color space");
    }
    return spec;
}

// The step that setSamples hands to the base class's fill: it rewrites a record's first three
// channel values from the sample's own colour space into the set's.
class TrichromaticBrdfInputSamples::Conversion final : public BrdfInputSamples::RecordConversion {
public:
    explicit Conversion(const ColorSpecPtr& target) : target(target) {}

    void convert(BrdfSampleRecord& record, const ColorSpecPtr& sampleSpec) const override {
        if (!sampleSpec) {
            throw std::runtime_error("no proper input colorspace set!");
        }
        const ColorMatrix m = trichromaticMatrix(sampleSpec, target);
        BrdfChannelSample* channels = record.channels();
        // All three inputs are copied out first because the loop overwrites them in place. The
        // matrix is read by columns, so (1, 0, 0) becomes m[0], m[1], m[2].
        const float p = channels[0].value;
        const float q = channels[1].value;
        const float r = channels[2].value;
        for (std::size_t i = 0; i < 3; ++i) {
            channels[i].value = m[i] * p + m[3 + i] * q + m[6 + i] * r;
        }
    }

private:
    ColorSpecPtr target;
};

TrichromaticBrdfInputSamples::TrichromaticBrdfInputSamples(float cutOffFirst, float cutOffSecond,
                                                           float llsThresholdAngle, const InputColorSpace& colorSpace)
    : BrdfInputSamples(cutOffFirst, cutOffSecond, llsThresholdAngle), colorSpace(colorSpace) {}

TrichromaticBrdfInputSamples::~TrichromaticBrdfInputSamples() = default;

void TrichromaticBrdfInputSamples::setSamples(const svbrdffitting::SvbrdfInputData<double>& input,
                                              const std::vector<SampleIndex>& indices, const bool& sampleFlag) {
    // A local object, so fillSamples may use the pointer during the call but must not keep it.
    const Conversion conversion(colorSpace.colorSpec);
    fillSamples(input, indices, sampleFlag, &conversion);
}

void TrichromaticBrdfInputSamples::setSamples(const svbrdffitting::SvbrdfInputData<float>& input,
                                              const std::vector<SampleIndex>& indices, const bool& sampleFlag) {
    const Conversion conversion(colorSpace.colorSpec);
    fillSamples(input, indices, sampleFlag, &conversion);
}

// Uses isEqual rather than comparing pointers. A null on either side gives false, even when both
// are null.
bool TrichromaticBrdfInputSamples::hasInputColorSpec(const ColorSpecPtr& spec) const {
    return spec && colorSpace.colorSpec && colorSpace.colorSpec->isEqual(*spec);
}

template <typename T>
BrdfInputTuples<T>::BrdfInputTuples(float saturationThreshold)
    : TrichromaticBrdfInputSamples(0.0f, 0.0f, -1.0f, InputColorSpace()), saturationThreshold(saturationThreshold) {}

template <typename T>
BrdfInputTuples<T>::~BrdfInputTuples() = default;

// Writes two records per tuple into one buffer: a single-channel record with the value and a
// multi-channel one with the spectrum. Clearing comes first and the length check precedes
// allocation, so an empty list and a mismatched one both leave the set empty.
template <typename T>
void BrdfInputTuples<T>::setTuples(const std::vector<Tuple>& tuples) {
    this->clear();
    if (tuples.empty()) {
        return;
    }
    const std::size_t spectralCount = tuples.front().spectrum.size();
    for (const Tuple& tuple : tuples) {
        if (tuple.spectrum.size() != spectralCount) {
            throw std::runtime_error("all tuples must have the same number of spectral samples");
        }
    }
    const std::uint64_t count = tuples.size();
    const std::uint64_t singleBytes = BrdfSampleRecord::byteSize(1, 1);
    const std::uint64_t multiBytes = BrdfSampleRecord::byteSize(spectralCount, 1);
    // Groups 1 and 3 stay empty, so the multi-channel records start right after bytes[0], where
    // the single-channel group ends.
    const std::uint64_t counts[4] = {count, 0, count, 0};
    const std::uint64_t bytes[4] = {singleBytes * count, 0, multiBytes * count, 0};
    this->setMaxChannelCount(spectralCount);
    unsigned char* buffer = this->allocateGroups(counts, bytes);
    unsigned char* single = buffer;
    unsigned char* multi = buffer + bytes[0];

    auto writeHeader = [](unsigned char* at, std::uint64_t size, const Tuple& tuple, std::size_t channels) {
        auto* record = reinterpret_cast<BrdfSampleRecord*>(at);
        // Points at the bytes right behind this record, for the last one too, so readers must stop
        // by count and not wait for a null.
        record->next = reinterpret_cast<BrdfSampleRecord*>(at + size);
        // Stays 1 for a saturated tuple as well; saturation acts through the channel weights.
        record->weight = 1.0f;
        for (std::size_t k = 0; k < 3; ++k) {
            record->viewDirection[k] = tuple.viewDirection[k];
            record->emitterBoxMin[k] = 0.0f;
            record->emitterBoxExtent[k] = 0.0f;
        }
        record->lightCount = 1;
        // Stored in 16 bits, which limits a spectrum to 65535 values.
        record->channelCount = static_cast<std::uint16_t>(channels);
        record->positionIndex = 0;
        record->emitterAzimuth = 0.0f;
        record->companionValue = tuple.value;
        BrdfLightSample& light = record->lights()[0];
        for (std::size_t k = 0; k < 3; ++k) {
            light.direction[k] = tuple.lightDirection[k];
        }
        light.weight = 1.0f;
        return record;
    };
    // With a threshold of 0.8, a value of 0.8 gives the channels of both records weight 1, and 0.9
    // gives them 0. The two write pointers advance together, so tuple i is record i of both
    // groups.
    for (const Tuple& tuple : tuples) {
        // A NaN value is not above the threshold.
        const float s = tuple.value > saturationThreshold ? 0.0f : 1.0f;
        BrdfSampleRecord* record = writeHeader(single, singleBytes, tuple, 1);
        record->channels()[0] = {tuple.value, s};
        single += singleBytes;

        record = writeHeader(multi, multiBytes, tuple, spectralCount);
        BrdfChannelSample* channels = record->channels();
        for (std::size_t i = 0; i < spectralCount; ++i) {
            channels[i] = {tuple.spectrum[i], s};
        }
        multi += multiBytes;
    }
}

template <typename T>
std::size_t BrdfInputTuples<T>::getNumSaturated() const {
    std::size_t n = 0;
    const BrdfSampleRecord* record = this->getMultiChannelHead();
    for (std::uint64_t i = 0; i < this->getNumSamples(); ++i, record = record->next) n += isSaturated(*record) ? 1 : 0;
    return n;
}

// Sets weight 1 in every channel of both of the tuple's records and returns true. It returns false
// for an index past the end, an unsaturated tuple, or one whose weight is already positive, be it
// from an earlier call or from updateWeights.
template <typename T>
bool BrdfInputTuples<T>::fitAsValue(std::size_t tuple) {
    if (tuple >= this->getNumSamples()) return false;
    BrdfSampleRecord* single = this->getSingleChannelHead();
    BrdfSampleRecord* multi = this->getMultiChannelHead();
    for (std::size_t i = 0; i < tuple; ++i) {
        single = single->next;
        multi = multi->next;
    }
    // Channel 0 can stand for the whole record here because setTuples and this method give all
    // channels of a record the same weight.
    if (!isSaturated(*multi) || multi->channels()[0].weight > 0.0f) return false;
    for (BrdfSampleRecord* record : {single, multi})
        for (std::uint16_t c = 0; c < record->channelCount; ++c) record->channels()[c].weight = 1.0f;
    return true;
}

// The member bodies are in this source file, so a type other than float needs its own line here to
// link.
template class BrdfInputTuples<float>;

}  // namespace KORVELT::fitting::brdffitting
