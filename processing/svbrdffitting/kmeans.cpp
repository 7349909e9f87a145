#include "processing/svbrdffitting/kmeans.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "processing/utils/guarded_parallel_for.h"
#include "processing/utils/random_draws.h"

namespace KORVELT::utils {

namespace {

// Above this many pixels the passes run on a random subsample of this size.
constexpr std::uint64_t kmeansSampleLimit = 10000;
constexpr int randomPixelDraws = 1000;
constexpr std::uint64_t centreBlock = 8;
constexpr std::uint64_t scratchPadding = 16;
// Distance terms (pixel x feature x centre) a thread gets at least: a pass over a small image
// runs on fewer threads, or one, since every pass is a parallel region of its own and a team
// that waits longer than it works stalls the clustering on a busy machine.
constexpr std::uint64_t minTermsPerThread = 1u << 16;

struct ClusterTally {
    std::uint64_t count = 0;
    double error = 0.0;
};

struct KMeansPixel {
    std::uint64_t x;
    std::uint64_t y;
};

template <typename DataT, typename Generator, typename MaskT>
class KMeansPasses {
public:
    KMeansPasses(const DataT* data_, std::uint64_t width_, std::uint64_t height_, std::uint64_t dims_,
                 std::uint64_t rowStride_, std::uint64_t pixelStride_, std::uint64_t dimStride_, int* labels_,
                 std::uint64_t labelRowStride_, std::uint64_t labelPixelStride_, DataT* centers_, std::uint64_t k_,
                 Generator& generator_, const MaskT* mask_)
        : data(data_), width(width_), height(height_), dims(dims_), rowStride(rowStride_), pixelStride(pixelStride_),
          dimStride(dimStride_), labels(labels_), labelRowStride(labelRowStride_),
          labelPixelStride(labelPixelStride_), centers(centers_), k(k_), generator(generator_), mask(mask_),
          tallies(k_), threads(omp_get_max_threads()),
          paddedK((k_ + centreBlock - 1) / centreBlock * centreBlock), transposed(paddedK * dims_),
          squaredDistances(static_cast<std::size_t>(threads) * (paddedK + scratchPadding)) {}

    // Each thread's distances, apart from the others' cache lines.
    float* scratch(int thread) {
        return &squaredDistances[static_cast<std::size_t>(thread) * (paddedK + scratchPadding)];
    }

    bool isValid(std::uint64_t x, std::uint64_t y) const {
        return mask == nullptr || static_cast<double>(mask[y * width + x]) > 0.00001;
    }

    // x first, then y; after the last failed draw its pixel serves anyway.
    KMeansPixel randomValidPixel() {
        KMeansPixel pixel{0, 0};
        for (int draw = 0; draw < randomPixelDraws; ++draw) {
            pixel.x = uniformIndex(generator, width);
            pixel.y = uniformIndex(generator, height);
            if (isValid(pixel.x, pixel.y)) break;
        }
        return pixel;
    }

    const DataT* feature(std::uint64_t x, std::uint64_t y) const { return data + y * rowStride + x * pixelStride; }
    int& label(std::uint64_t x, std::uint64_t y) const { return labels[y * labelRowStride + x * labelPixelStride]; }

    void copyToCentre(std::uint64_t c, std::uint64_t x, std::uint64_t y) {
        const DataT* f = feature(x, y);
        for (std::uint64_t d = 0; d < dims; ++d) centers[c * dims + d] = f[d * dimStride];
    }

    // The centres feature-major, in blocks of centreBlock: the distances to a block's centres
    // are summed side by side (vectorised), each one in the plain feature order.
    void prepareAssignment() {
        for (std::uint64_t d = 0; d < dims; ++d)
            for (std::uint64_t c = 0; c < paddedK; ++c)
                transposed[d * paddedK + c] = c < k ? static_cast<float>(centers[c * dims + d]) : 0.0f;
    }

    // Nearest centre by single-precision Euclidean distance, the lower index winning a tie; returns
    // the distance.
    float assign(std::uint64_t x, std::uint64_t y, float* squared) {
        const DataT* f = feature(x, y);
        for (std::uint64_t c0 = 0; c0 < paddedK; c0 += centreBlock) {
            float sums[centreBlock] = {};
            for (std::uint64_t d = 0; d < dims; ++d) {
                const float value = static_cast<float>(f[d * dimStride]);
                const float* row = &transposed[d * paddedK + c0];
                for (std::uint64_t j = 0; j < centreBlock; ++j) {
                    const float diff = value - row[j];
                    sums[j] += diff * diff;
                }
            }
            std::copy_n(sums, centreBlock, squared + c0);
        }
        // The square root is monotonic: the smallest sum is the nearest centre, unless a lower
        // index has a larger sum with the same root.
        std::uint64_t nearest = 0;
        for (std::uint64_t c = 1; c < k; ++c)
            if (squared[c] < squared[nearest]) nearest = c;
        const float best = std::sqrt(squared[nearest]);
        for (std::uint64_t c = 0; c < nearest; ++c)
            if (squared[c] - squared[nearest] <= squared[nearest] * 1e-6f && std::sqrt(squared[c]) == best) {
                nearest = c;
                break;
            }
        label(x, y) = static_cast<int>(nearest);
        return best;
    }

    // The counts and errors added in the pixels' order once the assignment ends: an addition in
    // the threads' order would change the errors' last bits, and with them the rebalancing and the
    // kept try, with the thread count.
    void addToTally(std::uint64_t x, std::uint64_t y, float distance) {
        ClusterTally& tally = tallies[static_cast<std::size_t>(label(x, y))];
        tally.count += 1;
        tally.error += static_cast<double>(distance);
    }

    void resetStatistics() { std::fill(tallies.begin(), tallies.end(), ClusterTally{}); }

    int teamFor(std::uint64_t pixels) const {
        const std::uint64_t wanted = pixels * dims * paddedK / minTermsPerThread;
        return static_cast<int>(std::clamp<std::uint64_t>(wanted, 1, static_cast<std::uint64_t>(threads)));
    }

    void assignSamples(const std::vector<KMeansPixel>& samples) {
        resetStatistics();
        prepareAssignment();
        const auto count = static_cast<std::int64_t>(samples.size());
        distances.resize(samples.size());
        guardedParallelFor(count, teamFor(samples.size()), "Assign Clusters", [&](std::int64_t i) {
            const KMeansPixel& p = samples[static_cast<std::size_t>(i)];
            distances[static_cast<std::size_t>(i)] = assign(p.x, p.y, scratch(omp_get_thread_num()));
        });
        for (std::size_t i = 0; i < samples.size(); ++i) addToTally(samples[i].x, samples[i].y, distances[i]);
    }

    void assignAllPixels() {
        resetStatistics();
        prepareAssignment();
        distances.resize(width * height);
        const auto rows = static_cast<std::int64_t>(height);
        guardedParallelFor(rows, teamFor(width * height), "Assign Clusters", [&](std::int64_t row) {
            const auto y = static_cast<std::uint64_t>(row);
            float* squared = scratch(omp_get_thread_num());
            for (std::uint64_t x = 0; x < width; ++x)
                if (isValid(x, y)) distances[y * width + x] = assign(x, y, squared);
        });
        for (std::uint64_t y = 0; y < height; ++y)
            for (std::uint64_t x = 0; x < width; ++x)
                if (isValid(x, y)) addToTally(x, y, distances[y * width + x]);
    }

    void updateCentres(const std::vector<KMeansPixel>& samples) {
        std::fill(centers, centers + k * dims, DataT(0));
        for (const KMeansPixel& p : samples) {
            const int l = label(p.x, p.y);
            if (l < 0) continue;
            const DataT* f = feature(p.x, p.y);
            DataT* centre = centers + static_cast<std::uint64_t>(l) * dims;
            for (std::uint64_t d = 0; d < dims; ++d) centre[d] += f[d * dimStride];
        }
        for (std::uint64_t c = 0; c < k; ++c) {
            if (tallies[c].count > 0) {
                const float reciprocal = 1.0f / static_cast<float>(tallies[c].count);
                for (std::uint64_t d = 0; d < dims; ++d) centers[c * dims + d] *= reciprocal;
            } else {
                const KMeansPixel p = randomValidPixel();
                copyToCentre(c, p.x, p.y);
            }
        }
    }

    float largestShift(const std::vector<DataT>& previous) const {
        float largest = 0.0f;
        for (std::uint64_t c = 0; c < k; ++c) {
            float sum = 0.0f;
            for (std::uint64_t d = 0; d < dims; ++d) {
                const float diff = static_cast<float>(centers[c * dims + d]) - static_cast<float>(previous[c * dims + d]);
                sum += diff * diff;
            }
            largest = std::max(largest, std::sqrt(sum));
        }
        return largest;
    }

    // The centre of the cheapest cluster moves onto the costliest one: onto its last pixel in the
    // first image row that holds any of its pixels.
    void rebalance() {
        double maxError = 0.0;
        double minError = std::numeric_limits<double>::max();
        std::uint64_t maxC = 0;
        std::uint64_t minC = 0;
        for (std::uint64_t c = 0; c < k; ++c) {
            if (tallies[c].count == 0) continue;
            if (tallies[c].error > maxError) {
                maxError = tallies[c].error;
                maxC = c;
            }
            if (tallies[c].error < minError) {
                minError = tallies[c].error;
                minC = c;
            }
        }
        if (maxC == minC) return;
        for (std::uint64_t y = 0; y < height; ++y) {
            bool found = false;
            for (std::uint64_t x = 0; x < width; ++x) {
                if (label(x, y) != static_cast<int>(maxC)) continue;
                copyToCentre(minC, x, y);
                found = true;
            }
            if (found) break;
        }
    }

    double errorSum() const {
        double sum = 0.0;
        for (const ClusterTally& tally : tallies) sum += tally.error;
        return sum;
    }

    const DataT* data;
    std::uint64_t width, height, dims, rowStride, pixelStride, dimStride;
    int* labels;
    std::uint64_t labelRowStride, labelPixelStride;
    DataT* centers;
    std::uint64_t k;
    Generator& generator;
    const MaskT* mask;
    std::vector<ClusterTally> tallies;
    int threads;
    std::uint64_t paddedK;
    std::vector<float> transposed;
    std::vector<float> squaredDistances;
    std::vector<float> distances;  // of the assigned samples or pixels to their centres
};

}  // namespace

template <typename DataT, typename Generator, typename MaskT>
double cluster(const DataT* data, std::uint64_t width, std::uint64_t height, std::uint64_t dims,
               std::uint64_t rowStride, std::uint64_t pixelStride, std::uint64_t dimStride, int* labels,
               std::uint64_t labelRowStride, std::uint64_t labelPixelStride, DataT* centers, std::uint64_t k,
               std::uint64_t& iterations, std::uint64_t rebalanceInterval, Generator& generator, const MaskT* mask) {
    // No pixel leaves nothing to draw a centre from, no cluster nothing to assign to, and an
    // interval of 0 would be a modulo by zero.
    if (width == 0 || height == 0) throw std::invalid_argument("k-means clustering of an image without pixels");
    if (k == 0) throw std::invalid_argument("k-means clustering into 0 clusters");
    if (rebalanceInterval == 0) throw std::invalid_argument("k-means rebalancing interval of 0");

    KMeansPasses<DataT, Generator, MaskT> passes(data, width, height, dims, rowStride, pixelStride, dimStride, labels,
                                                 labelRowStride, labelPixelStride, centers, k, generator, mask);
    for (std::uint64_t c = 0; c < k; ++c) {
        const KMeansPixel p = passes.randomValidPixel();
        passes.copyToCentre(c, p.x, p.y);
    }

    const std::uint64_t pixelCount = width * height;
    std::vector<KMeansPixel> samples;
    if (pixelCount > kmeansSampleLimit) {
        samples.reserve(kmeansSampleLimit);
        for (std::uint64_t i = 0; i < kmeansSampleLimit; ++i) samples.push_back(passes.randomValidPixel());
    } else {
        for (std::uint64_t y = 0; y < height; ++y)
            for (std::uint64_t x = 0; x < width; ++x)
                if (passes.isValid(x, y)) samples.push_back({x, y});
    }

    std::vector<DataT> previous(k * dims);
    std::uint64_t it = 0;
    while (it < iterations) {
        passes.assignSamples(samples);
        std::copy(centers, centers + k * dims, previous.begin());
        passes.updateCentres(samples);
        // The converging pass is not counted.
        if (it > 0 && static_cast<double>(passes.largestShift(previous)) < 0.000001) break;
        ++it;
        if (it % rebalanceInterval == 0) passes.rebalance();
        if (it >= iterations) break;
    }
    iterations = it;

    if (samples.size() < pixelCount) passes.assignAllPixels();
    if (mask != nullptr)
        for (std::uint64_t y = 0; y < height; ++y)
            for (std::uint64_t x = 0; x < width; ++x)
                if (!passes.isValid(x, y)) passes.label(x, y) = -1;
    return passes.errorSum();
}

template double cluster<float, std::mt19937, float>(const float*, std::uint64_t, std::uint64_t, std::uint64_t,
                                                    std::uint64_t, std::uint64_t, std::uint64_t, int*, std::uint64_t,
                                                    std::uint64_t, float*, std::uint64_t, std::uint64_t&,
                                                    std::uint64_t, std::mt19937&, const float*);

}  // namespace KORVELT::utils
