/*
 * Turns a ready-made label image into the cluster list. The image is checked against the input
 * size before the list is touched, then read twice: once to count the pixels of each label, once
 * to distribute them.
 */
#include "processing/svbrdffitting/clusters_from_image.h"

#include <limits>
#include <map>
#include <stdexcept>

#include "processing/utils/console_output.h"

namespace KORVELT::fitting::svbrdffitting {

// Truncation makes 2.9 label 2 and -0.5 label 0, so only values of -1 and below are negative
// labels. The upper bound is exclusive because 2^31 is exact as a float while the largest int is
// not. NaN fails both comparisons.
std::int32_t clusterLabelOf(float value) {
    // A plain cast of NaN or of a value outside the int range is undefined.
    if (value >= -2147483648.0f && value < 2147483648.0f) return static_cast<std::int32_t>(value);
    // This is negative, so run leaves such pixels out.
    return std::numeric_limits<std::int32_t>::min();
}

void ClustersFromImage<float>::run(const SvbrdfInputData<float>& input, ClusterList& clusters, const std::wstring&) {
    if (!clusterImage || clusterImage->isEmpty()) throw std::runtime_error("no valid cluster image");
    const std::uint64_t width = input.getWidth();
    const std::uint64_t height = input.getHeight();
    const KORVELT::utils::Texture<float>& image = *clusterImage;
    if (image.getWidth() != width || image.getHeight() != height || image.getDepth() != 1 || image.getChannels() != 1)
        throw std::runtime_error(
            (KORVELT::utils::ClassicFormat(
                 "dimensions do not match! Expected a %dX%d pixel single channel 2D image with cluster index as values") %
             width % height)
                .str());

    // The ordered map yields the labels in ascending order.
    std::map<std::int32_t, std::uint64_t> counts;
    for (std::uint64_t y = 0; y < height; ++y)
        for (std::uint64_t x = 0; x < width; ++x)
            if (const std::int32_t label = clusterLabelOf(image.at(x, y, 0, 0)); label >= 0) ++counts[label];

    // Labels need not be consecutive: cluster i is the i-th smallest label.
    std::map<std::int32_t, std::size_t> clusterOfLabel;
    clusters.resize(counts.size());
    for (const auto& [label, count] : counts) {
        // Read before the insertion: labels 2, 5 and 9 get indices 0, 1 and 2.
        const std::size_t index = clusterOfLabel.size();
        clusterOfLabel.emplace(label, index);
        clusters[index].clear();
        clusters[index].reserve(count);
    }
    for (std::uint64_t y = 0; y < height; ++y)
        for (std::uint64_t x = 0; x < width; ++x)
            if (const std::int32_t label = clusterLabelOf(image.at(x, y, 0, 0)); label >= 0)
                clusters[clusterOfLabel[label]].push_back({x, y, 1.0f});
}

}  // namespace KORVELT::fitting::svbrdffitting
