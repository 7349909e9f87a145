// A working copy of a fit record: steps that try candidates write them here and copy the
// chosen values back themselves, so the caller's arrays stay untouched until then.
#pragma once

#include <cstdint>

#include "processing/fitting/brdffitting/fitting_data.h"

namespace KORVELT::fitting::brdffitting::data {

class FittingDataCopy {
public:
    // Optional arrays are copied only when their count is positive and the source has them.
    FittingDataCopy(const FittingData& source, std::int32_t numSpecularLobeParameters,
                    std::int32_t numFresnelParameters, std::uint64_t numChannels, std::uint64_t numAuxiliaryValues,
                    std::uint64_t numLobePenaltyValues, std::int32_t numSheenLobeParameters);
    // It owns the arrays its record points to.
    FittingDataCopy(const FittingDataCopy&) = delete;
    FittingDataCopy& operator=(const FittingDataCopy&) = delete;
    ~FittingDataCopy();

    // Every value of the copy into target, arrays in place by this copy's counts; arrays that
    // either side lacks are skipped.
    void copyTo(FittingData& target) const;

    FittingData& get() { return data; }
    const FittingData& get() const { return data; }

    std::int32_t numSpecularLobeParameters;
    std::int32_t numFresnelParameters;
    std::int32_t numSheenLobeParameters;
    std::uint64_t numChannels;
    std::uint64_t numLobePenaltyValues;
    std::uint64_t numAuxiliaryValues;
    FittingData data;

private:
    void release();
};

}  // namespace KORVELT::fitting::brdffitting::data
