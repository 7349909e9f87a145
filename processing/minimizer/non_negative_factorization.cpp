#include "processing/minimizer/non_negative_factorization.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "libs/base/crash_handling.h"
#include "processing/minimizer/table_products.h"

namespace KORVELT::minimizer {

namespace {

std::int64_t nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::size_t size(long a, long b) { return static_cast<std::size_t>(a) * static_cast<std::size_t>(b); }

// The rows fall into blocks of at least 64 rows and at most 64 blocks: the blocks, not the
// threads, decide the order of every sum, and their partial sums stay small beside the data.
struct Blocks {
    int rows = 0;
    int perBlock = 0;
    int count = 0;

    explicit Blocks(int rows_) : rows(rows_) {
        perBlock = std::max(64, (rows + 63) / 64);
        count = (rows + perBlock - 1) / perBlock;
    }
    int begin(int b) const { return b * perBlock; }
    int end(int b) const { return std::min(rows, (b + 1) * perBlock); }
};

constexpr double kWorkPerThread = 3 << 19;

// Columns of the H step per work item; a multiple of the product lanes.
constexpr int kColumnsPerItem = 64;

// body() on each thread of a team of `threads` (the caller alone for one), as a crash-guarded
// safe call. The bodies compute only: nothing in them throws.
template <class Body>
void onThreads(int threads, const Body& body) {
    if (threads <= 1) {
        body();
        return;
    }
#pragma omp parallel num_threads(threads)
    ov::CrashHandling::SafeCall("Non-negative Factorization", ov::CrashHandling::CrashHandlerConsole, body);
}

// P = W H, the rows by blocks over the team.
void multiply(const float* W, const float* H, int cols, int rank, const Blocks& blocks, int threads, float* P) {
    onThreads(threads, [&] {
#pragma omp for schedule(static)
        for (int b = 0; b < blocks.count; ++b)
            detail::multiplyRows(W, H, cols, rank, blocks.begin(b), blocks.end(b), P);
    });
}

}  // namespace

float factorizeWeightedNonNegative(float* data, const float* weights, int rows, int cols, float* W, float* H, int rank,
                                   float* product, int minIterations, int maxIterations, FactorizationProgress progress,
                                   void* context, FactorizationIteration onIteration, std::vector<double>* times,
                                   std::vector<double>* errors) {
    const std::size_t count = size(rows, cols);
    const Blocks blocks(rows);
    // Every thread of a step waits for the slowest at its end, twice an iteration for up to 3000
    // iterations: a thread takes at least kWorkPerThread multiplications of the two table
    // products, so that the waits stay small beside the work. On a busy machine each further
    // thread is one more that may be off its core at a barrier (the car-paint table on twelve
    // threads took 0.4-0.8 s, and 2.7, 7.9 and 73 s in some runs at load 10-17); the 512 x 256
    // rank-4 tables of the legacy handle take one thread, its car-paint table four.
    const double work = 2.0 * static_cast<double>(count) * rank;
    const int byWork = static_cast<int>(std::max(1.0, work / kWorkPerThread));
    const int threads = std::max(1, std::min({omp_get_max_threads(), blocks.count, byWork}));
    // Without weights the data stays as it is and the error reads it; with weights it is
    // weighted in place, so the error reads a copy taken first.
    std::vector<float> original;
    if (weights != nullptr) original.assign(data, data + count);
    const float* V0 = weights != nullptr ? original.data() : data;

    multiply(W, H, cols, rank, blocks, threads, product);
    float e0 = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const float m = weights != nullptr ? weights[i] : 1.0f;
        const float d = data[i] - product[i];
        e0 += m * (d * d);
    }

    const double steps = static_cast<double>(maxIterations) + 2.0;
    unsigned t = 0;
    if (progress != nullptr) {
        progress(1.0 / steps, context);
        t = 1;
    }
    if (times != nullptr) times->push_back(0.0);
    if (errors != nullptr) errors->push_back(e0);

    if (weights != nullptr)
        for (std::size_t i = 0; i < count; ++i) {
            data[i] *= weights[i];
            product[i] *= weights[i];
        }

    // Without weights P is W H of the current factors, so the denominators P H^T and W'^T P are
    // W (H H^T) and (W'^T W) H: rank x rank products in place of two of the three products over
    // the whole table each iteration, and P is formed only where the error is measured.
    const bool plain = weights == nullptr;
    const long parts = static_cast<long>(rank) * cols;
    std::vector<float> sumParts(size(blocks.count, rank)), gramParts(plain ? size(blocks.count, rank * rank) : 0),
        nhParts(size(blocks.count, parts)), dhParts(plain ? 0 : size(blocks.count, parts)),
        scratch(size(blocks.count, detail::kRowScratch * rank));
    std::vector<float> gram(size(rank, rank)), NH(size(rank, cols)), DH(size(rank, cols));
    // Each thread adds up the blocks' column sums and grams itself (the same sums in the same
    // order), so the W step needs only one barrier.
    std::vector<float> totals(size(threads, rank + rank * rank));
    const int columnItems = (cols + kColumnsPerItem - 1) / kColumnsPerItem;

    std::int64_t start = nowMilliseconds();
    double elapsed = 0.0;
    float result = e0;
    for (long it = 0;; ++it) {
        if (maxIterations != 0 && it >= maxIterations) break;

        if (plain) detail::gramOfRows(H, cols, rank, gram.data());
        onThreads(threads, [&] {
#pragma omp for schedule(static)
            for (int b = 0; b < blocks.count; ++b) {
                detail::RowBlock block;
                block.begin = blocks.begin(b);
                block.end = blocks.end(b);
                block.sums = sumParts.data() + size(b, rank);
                block.gram = plain ? gramParts.data() + size(b, rank * rank) : nullptr;
                block.nh = nhParts.data() + size(b, parts);
                block.dh = plain ? nullptr : dhParts.data() + size(b, parts);
                block.scratch = scratch.data() + size(b, detail::kRowScratch * rank);
                detail::updateRows(data, plain ? nullptr : product, gram.data(), H, W, cols, rank, block);
            }
            float* sums = totals.data() + size(omp_get_thread_num(), rank + rank * rank);
            float* gramSum = sums + rank;
            for (int k = 0; k < rank; ++k) {
                sums[k] = sumParts[static_cast<std::size_t>(k)];
                for (int b = 1; b < blocks.count; ++b) sums[k] += sumParts[size(b, rank) + static_cast<std::size_t>(k)];
            }
            if (plain)
                for (int k = 0; k < rank * rank; ++k) {
                    gramSum[k] = gramParts[static_cast<std::size_t>(k)];
                    for (int b = 1; b < blocks.count; ++b)
                        gramSum[k] += gramParts[size(b, rank * rank) + static_cast<std::size_t>(k)];
                }
            detail::ColumnStep step;
            step.nhParts = nhParts.data();
            step.dhParts = plain ? nullptr : dhParts.data();
            step.gram = gramSum;
            step.sums = sums;
            step.parts = parts;
            step.blocks = blocks.count;
            step.NH = NH.data();
            step.DH = DH.data();
#pragma omp for schedule(static) nowait
            for (int c = 0; c < columnItems; ++c)
                detail::updateColumns(step, H, cols, rank, c * kColumnsPerItem,
                                      std::min(cols, (c + 1) * kColumnsPerItem));
                // Columns of W normalised to sum 1.
#pragma omp for schedule(static) nowait
            for (int b = 0; b < blocks.count; ++b)
                for (int i = blocks.begin(b); i < blocks.end(b); ++i)
                    for (int k = 0; k < rank; ++k) W[size(i, rank) + k] = W[size(i, rank) + k] / sums[k];
        });

        const bool measured = it % 100 == 0;
        if (!plain || measured) multiply(W, H, cols, rank, blocks, threads, product);
        if (onIteration != nullptr)
            onIteration(static_cast<unsigned>(it), W, H, static_cast<unsigned>(rows), cols, rank);
        if (progress != nullptr) {
            ++t;
            if (t % 20 == 0) progress(static_cast<double>(t) / steps, context);
        }

        if (measured) {
            elapsed += static_cast<double>(nowMilliseconds() - start) / 1000.0;
            // In table order, one term after the other, as the stopping test has always seen it.
            float sum = 0.0f;
            for (std::size_t i = 0; i < count; ++i) {
                const double m = weights != nullptr ? weights[i] : 1.0;
                const auto term = static_cast<float>(m * (static_cast<double>(V0[i]) - product[i]));
                sum += term * term;
            }
            const float e = sum / 2.0f;
            if (times != nullptr) times->push_back(elapsed);
            if (errors != nullptr) errors->push_back(e);
            if (it > minIterations && (e > result || result - e < 0.001f)) {
                result = e;
                break;
            }
            // A NaN error never passes the test above: without an iteration limit the run
            // would not end.
            if (!std::isfinite(e)) {
                result = e;
                break;
            }
            start = nowMilliseconds();
            result = e;
        }

        if (weights != nullptr)
            for (std::size_t i = 0; i < count; ++i) product[i] *= weights[i];
    }

    multiply(W, H, cols, rank, blocks, threads, product);
    if (progress != nullptr) progress(1.0, context);
    return result;
}

}  // namespace KORVELT::minimizer
