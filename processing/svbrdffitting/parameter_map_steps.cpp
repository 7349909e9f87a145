/*
 * Two steps that work on the parameter maps without fitting: one fills the fitting data from an
 * AxF file, the other narrows the bounds map to the lobe map. Both reset their statistics first
 * and record one execution at the end, so a failed read leaves no execution behind.
 */
#include "processing/svbrdffitting/parameter_map_steps.h"

#include <algorithm>
#include <stdexcept>

#include "processing/utils/progress.h"
#include "processing/utils/text_conversion.h"
#include "processing/utils/timer.h"

namespace KORVELT::fitting::svbrdffitting {

template <typename T>
void ReadFittingDataFromAxFStep<T>::execInternal(InputData&, FittingData& data,
                                                 KORVELT::utils::ProgressListener* listener) {
    KORVELT::utils::Timer timer;
    timer.start();
    statistics.reset();
    const KORVELT::utils::SubProgress progress(listener, 0.0, 1.0, std::wstring(), std::wstring());
    progress.setProgress(0.0);
    progress.setActionText(std::wstring(L"Reading FittingData from AxF file..."));
    const std::string path = KORVELT::utils::encodeString(axfPath, KORVELT::utils::TextEncoding::Utf8);
    if (!data.readFromAxF(path, std::string(), 0, multiplyDiffuseByAlpha))
        throw std::runtime_error("Reading FittingData from AxF file failed!");
    progress.setProgress(1.0);
    statistics.addExecution(timer.stop(), 0.0, 0.0, 0, 1);
}

template <typename T>
void SetBoundsFromParamsStep<T>::execInternal(InputData&, FittingData& data,
                                              KORVELT::utils::ProgressListener* listener) {
    KORVELT::utils::Timer timer;
    timer.start();
    statistics.reset();
    if (listener != nullptr) {
        listener->setProgress(0.0);
        listener->setActionText(L"Setting bounds from parameters");
    }
    // Missing maps, or bounds with more than one channel, leave the data unchanged, yet the step
    // still counts as executed.
    if (data.bounds && data.bounds->getChannels() == 1 && data.lobe && data.lobe->getChannels() > 0) {
        KORVELT::utils::Texture<float>& bounds = *data.bounds;
        const KORVELT::utils::Texture<float>& lobe = *data.lobe;
        // Only the pixels both maps hold.
        const std::uint64_t width = std::min(bounds.getWidth(), lobe.getWidth());
        const std::uint64_t height = std::min(bounds.getHeight(), lobe.getHeight());
        const std::uint64_t channels = lobe.getChannels();
        for (std::uint64_t y = 0; y < height; ++y)
            for (std::uint64_t x = 0; x < width; ++x) {
                // Reads the pixel's channels through one pointer, which relies on their lying next
                // to each other in memory.
                const float* p = &lobe.at(x, y, 0, 0);
                const float m = *std::min_element(p, p + channels);
                float& b = bounds.at(x, y, 0, 0);
                // For a smallest lobe value m of 0 or more, the bound is limited to the range from
                // m / 2 to m. With m = 0.4, a bound of 0.1 becomes 0.2, 0.3 stays and 0.9 becomes
                // 0.4.
                b = std::max(0.5f * m, std::min(b, m));
            }
    }
    if (listener != nullptr) listener->setProgress(1.0);
    statistics.addExecution(timer.stop(), 0.0, 0.0, 0, 1);
}

// The method bodies are in this source file, so other sources can link only against the types
// instantiated here.
template class ReadFittingDataFromAxFStep<float>;
template class SetBoundsFromParamsStep<float>;

}  // namespace KORVELT::fitting::svbrdffitting
