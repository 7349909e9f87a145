// The numerical core of the appearance-space k-means: Lloyd passes over a subsample of at most
// 10000 pixels, empty clusters reseeded at random pixels, periodic rebalancing from the cluster
// of the largest error into the one of the smallest, and a final assignment of every pixel.
#pragma once

#include <cstdint>
#include <random>

namespace KORVELT::utils {

// Feature d of pixel (x, y) at data[y * rowStride + x * pixelStride + d * dimStride]; its label
// at labels[y * labelRowStride + x * labelPixelStride]; centre c at centers[c * dims ...]. A
// pixel is valid when mask is null or mask[y * width + x] > 0.00001; invalid pixels end with
// label -1 when a mask is given. `iterations`: the pass limit on entry, the passes done on return.
// Returns the summed distances of the last assignment. std::invalid_argument for an image
// without pixels, no cluster or a rebalance interval of 0.
template <typename DataT, typename Generator, typename MaskT>
double cluster(const DataT* data, std::uint64_t width, std::uint64_t height, std::uint64_t dims,
               std::uint64_t rowStride, std::uint64_t pixelStride, std::uint64_t dimStride, int* labels,
               std::uint64_t labelRowStride, std::uint64_t labelPixelStride, DataT* centers, std::uint64_t k,
               std::uint64_t& iterations, std::uint64_t rebalanceInterval, Generator& generator, const MaskT* mask);

extern template double cluster<float, std::mt19937, float>(const float*, std::uint64_t, std::uint64_t, std::uint64_t,
                                                           std::uint64_t, std::uint64_t, std::uint64_t, int*,
                                                           std::uint64_t, std::uint64_t, float*, std::uint64_t,
                                                           std::uint64_t&, std::uint64_t, std::mt19937&,
                                                           const float*);

}  // namespace KORVELT::utils
