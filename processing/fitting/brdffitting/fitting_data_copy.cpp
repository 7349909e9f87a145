// Working copies of fit records.
#include "processing/fitting/brdffitting/fitting_data_copy.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

namespace KORVELT::fitting::brdffitting::data {

namespace {

// Everything but the arrays and the debug stream.
void copyValues(const FittingData& from, FittingData& to) {
    // Both the constructor and copyTo use this, so pointers must stay out: the copy would
    // otherwise alias the caller's arrays and free them, or copyTo would replace the target's. A
    // new plain field of FittingData has to be added here by hand.
    for (int k = 0; k < 3; ++k) {
        to.normal[k] = from.normal[k];
        to.auxiliaryVector[k] = from.auxiliaryVector[k];
    }
    to.rotation = from.rotation;
    to.auxiliaryScalar = from.auxiliaryScalar;
    to.diffuseFactor = from.diffuseFactor;
    to.iterationIndex = from.iterationIndex;
    to.error = from.error;
    to.diffuseAmount = from.diffuseAmount;
    to.specularAmount = from.specularAmount;
    to.sheenAmount = from.sheenAmount;
    to.debugPath = from.debugPath;
}

// A malloc'd copy of `count` floats; zeros where the source has none.
float* duplicate(const float* source, std::uint64_t count) {
    if (count == 0) {
        return nullptr;
    }
    // Must stay malloc, since release hands these arrays to std::free.
    auto* copy = static_cast<float*>(std::malloc(count * sizeof(float)));
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    if (source != nullptr) {
        std::memcpy(copy, source, count * sizeof(float));
    } else {
        std::memset(copy, 0, count * sizeof(float));
    }
    return copy;
}

// In builds without assertions a negative count becomes 0; cast directly, -1 would turn into a
// huge unsigned count.
std::uint64_t count(std::int32_t n) {
    assert(n >= 0 && "parameter counts of a fit record copy are never negative");
    return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

}  // namespace

FittingDataCopy::FittingDataCopy(const FittingData& source, std::int32_t numSpecularLobeParameters,
                                 std::int32_t numFresnelParameters, std::uint64_t numChannels,
                                 std::uint64_t numAuxiliaryValues, std::uint64_t numLobePenaltyValues,
                                 std::int32_t numSheenLobeParameters)
    : numSpecularLobeParameters(numSpecularLobeParameters),
      numFresnelParameters(numFresnelParameters),
      numSheenLobeParameters(numSheenLobeParameters),
      numChannels(numChannels),
      numLobePenaltyValues(numLobePenaltyValues),
      numAuxiliaryValues(numAuxiliaryValues) {
    // The counts stored above are kept because copyTo needs the array lengths again later.
    copyValues(source, data);
    data.debugStream = source.debugStream;  // shared, not duplicated

    // A failed allocation releases the arrays made before it.
    try {
        // These three arrays exist whenever their count is positive, even if the source pointer is
        // null: a missing diffuse colour with 3 channels becomes three zeros, which copyTo then
        // writes to a target that has the array.
        data.diffuseColor = duplicate(source.diffuseColor, numChannels);
        data.specularColor = duplicate(source.specularColor, numChannels);
        data.specularLobeParameters = duplicate(source.specularLobeParameters, count(numSpecularLobeParameters));
        // Unlike the arrays above, an optional one stays null when the source lacks it, so copyTo
        // leaves the target's array untouched.
        if (numFresnelParameters > 0 && source.fresnelParameters != nullptr) {
            data.fresnelParameters = duplicate(source.fresnelParameters, count(numFresnelParameters));
        }
        // The sheen colour follows the lobe parameters: without them it is not copied even if the
        // source has one, and with them a null colour becomes zeros.
        if (numSheenLobeParameters > 0 && source.sheenLobeParameters != nullptr) {
            data.sheenColor = duplicate(source.sheenColor, numChannels);
            data.sheenLobeParameters = duplicate(source.sheenLobeParameters, count(numSheenLobeParameters));
        }
        if (numLobePenaltyValues > 0 && source.lobePenaltyValues != nullptr) {
            data.lobePenaltyValues = duplicate(source.lobePenaltyValues, numLobePenaltyValues);
        }
        if (numAuxiliaryValues > 0 && source.auxiliaryValues != nullptr) {
            data.auxiliaryValues = duplicate(source.auxiliaryValues, numAuxiliaryValues);
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the arrays must
        // be freed here. Pointers not yet assigned are still null, which std::free accepts.
        release();
        throw;
    }
}

FittingDataCopy::~FittingDataCopy() { release(); }

namespace {
void copyArray(const float* source, float* target, std::uint64_t n) {
    // The target must hold at least n floats; its size is not known here.
    if (source != nullptr && target != nullptr && source != target) std::copy_n(source, n, target);
}
}  // namespace

// Writes the values back into the target's own arrays, which must be at least as long as the
// counts given at construction. The target keeps its pointers and its debug stream.
void FittingDataCopy::copyTo(FittingData& target) const {
    copyValues(data, target);
    copyArray(data.diffuseColor, target.diffuseColor, numChannels);
    copyArray(data.specularColor, target.specularColor, numChannels);
    copyArray(data.specularLobeParameters, target.specularLobeParameters, count(numSpecularLobeParameters));
    copyArray(data.fresnelParameters, target.fresnelParameters, count(numFresnelParameters));
    copyArray(data.sheenColor, target.sheenColor, numChannels);
    copyArray(data.sheenLobeParameters, target.sheenLobeParameters, count(numSheenLobeParameters));
    copyArray(data.lobePenaltyValues, target.lobePenaltyValues, numLobePenaltyValues);
    copyArray(data.auxiliaryValues, target.auxiliaryValues, numAuxiliaryValues);
}

void FittingDataCopy::release() {
    std::free(data.diffuseColor);
    std::free(data.specularColor);
    std::free(data.specularLobeParameters);
    std::free(data.fresnelParameters);
    std::free(data.sheenColor);
    std::free(data.sheenLobeParameters);
    std::free(data.lobePenaltyValues);
    std::free(data.auxiliaryValues);
    // Nulling the pointers makes a repeated call harmless. The debug stream is left alone because
    // it is borrowed from the source record.
    data.diffuseColor = data.specularColor = data.specularLobeParameters = data.fresnelParameters = nullptr;
    data.sheenColor = data.sheenLobeParameters = data.lobePenaltyValues = data.auxiliaryValues = nullptr;
}

}  // namespace KORVELT::fitting::brdffitting::data
