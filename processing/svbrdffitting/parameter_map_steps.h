// Two steps of the clustered fit that set parameter maps without fitting: maps read from an
// AxF file (a stored integral or initial result), and per-pixel lobe bounds narrowed around the
// current lobe parameters.
#pragma once

#include <string>

#include "processing/svbrdffitting/fitting_step.h"

namespace KORVELT::fitting::svbrdffitting {

template <typename T>
class ReadFittingDataFromAxFStep : public FittingStep<T> {
public:
    using typename FittingStep<T>::FittingData;
    using typename FittingStep<T>::InputData;

    ReadFittingDataFromAxFStep(std::wstring axfPath, bool multiplyDiffuseByAlpha)
        : axfPath(std::move(axfPath)), multiplyDiffuseByAlpha(multiplyDiffuseByAlpha) {}

    StepStatistics& getStatistics() override { return statistics; }

    std::wstring axfPath;
    bool multiplyDiffuseByAlpha;

protected:
    // The first material's first representation; std::runtime_error "Reading FittingData from
    // AxF file failed!" when it cannot be read into the maps.
    void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) override;

    StepStatistics statistics;
};

template <typename T>
class SetBoundsFromParamsStep : public FittingStep<T> {
public:
    using typename FittingStep<T>::FittingData;
    using typename FittingStep<T>::InputData;

    StepStatistics& getStatistics() override { return statistics; }

protected:
    // Each pixel's bound is kept within [m / 2, m] for m its smallest lobe parameter; nothing
    // happens without a one-channel bound map.
    void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) override;

    StepStatistics statistics;
};

extern template class ReadFittingDataFromAxFStep<float>;
extern template class SetBoundsFromParamsStep<float>;

}  // namespace KORVELT::fitting::svbrdffitting
