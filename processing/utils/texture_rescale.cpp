// Rescaling of float textures through OpenCV's resize, and by area averaging.
#include "processing/utils/texture.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "libs/image/opencv_bridge.h"
#include "processing/utils/texture_resampling.h"

namespace KORVELT::utils {

template <>
void Texture<float>::rescale(float factor, int method) {
    // Written as a negation so that a NaN factor also returns here.
    if (!(factor > 0.0f) || factor == 1.0f || isEmpty()) return;
    if (method == 3) {
        // The product is truncated, so 3 pixels at 0.9 become 2. A side that falls below 1 becomes
        // 0 and leaves the texture empty.
        const auto width = static_cast<std::size_t>(static_cast<float>(getWidth()) * factor);
        const auto height = static_cast<std::size_t>(static_cast<float>(getHeight()) * factor);
        resampleTo(*this, width, height, *this);
        return;
    }
    constexpr std::uint64_t maxSide = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    // cv::Mat counts rows and columns in int, so larger sides would not survive the casts below.
    if (getWidth() > maxSide || getHeight() > maxSide) throw std::runtime_error("image size is too large for cv::Mat");
    const int type = ov::detail::get_cvMat_type(getChannels(), ov::ImageValueType(0.0f));
    // The matrix only lays rows of width x channels values over the texture's own array.
    const cv::Mat source(static_cast<int>(getHeight()), static_cast<int>(getWidth()), type, data());
    const int interpolation = method == 1 ? cv::INTER_CUBIC : method == 2 ? cv::INTER_LANCZOS4 : cv::INTER_LINEAR;
    cv::Mat resized;
    // With an empty size, OpenCV derives the result from the factors and rounds it, so 3 pixels at
    // 0.9 become 3 here.
    cv::resize(source, resized, cv::Size(), factor, factor, interpolation);

    // The matrix covers only slice 0, hence a depth of 1.
    Texture<float> out(static_cast<std::uint64_t>(resized.cols), static_cast<std::uint64_t>(resized.rows), 1,
                       getChannels());
    const std::size_t rowValues = static_cast<std::size_t>(resized.cols) * getChannels();
    for (int y = 0; y < resized.rows; ++y) {
        // Goes through the row pointer because matrix rows may be padded.
        const float* row = resized.ptr<float>(y);
        std::copy(row, row + rowValues, out.data() + static_cast<std::size_t>(y) * rowValues);
    }
    // Swapping last leaves the texture unchanged if OpenCV or an allocation throws.
    this->swap(out);
}

}  // namespace KORVELT::utils
