#include "processing/minimizer/table_products.h"

#include <type_traits>

namespace KORVELT::minimizer::detail {

namespace {

// Eight floats. Products and sums run lane by lane and are added across the lanes in one fixed
// order; with contraction off (the project's flags) SSE and AVX2 give the same bits.
using Lanes = float __attribute__((vector_size(32)));
constexpr long kLanes = 8;

#define OV_KERNEL inline __attribute__((always_inline))

OV_KERNEL Lanes load(const float* p) {
    Lanes v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

OV_KERNEL void store(float* p, Lanes v) { __builtin_memcpy(p, &v, sizeof v); }

// The sum of the lanes: (v0 + v4) + (v2 + v6) + ((v1 + v5) + (v3 + v7)), in vector steps.
using Half = float __attribute__((vector_size(16)));
OV_KERNEL float total(Lanes v) {
    const Half s = __builtin_shufflevector(v, v, 0, 1, 2, 3) + __builtin_shufflevector(v, v, 4, 5, 6, 7);
    const Half t = s + __builtin_shufflevector(s, s, 2, 3, 0, 1);
    return t[0] + t[1];
}

// out[r][g] = x_r . h_g for R rows x_r (`cols` apart) and G rows h_g of H: one accumulator for
// each pair, so a row's sums do not depend on the rows beside it.
template <int R, int G>
OV_KERNEL void dotGroup(const float* x, const float* h, long cols, float* out, int rank) {
    Lanes acc[R][G];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) acc[r][g] = Lanes{};
    long j = 0;
    for (; j + kLanes <= cols; j += kLanes) {
        Lanes v[R];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) v[r] = load(x + r * cols + j);
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            const Lanes hg = load(h + g * cols + j);
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) acc[r][g] += v[r] * hg;
        }
    }
    for (int r = 0; r < R; ++r)
        for (int g = 0; g < G; ++g) {
            float tail = 0.0f;
            for (long t = j; t < cols; ++t) tail += x[r * cols + t] * h[g * cols + t];
            out[r * rank + g] = total(acc[r][g]) + tail;
        }
}

// The rows of H, or the columns of W, in groups of at most six (as many lanes as the registers
// hold), of sizes as equal as may be: rank 6 is one group, rank 8 two of four. (No lambdas in
// the kernels: they would not take the AVX2 target of the function around them.)
OV_KERNEL int groupCount(int rank) { return (rank + 5) / 6; }
OV_KERNEL int groupSize(int rank, int first, int groups, int n) { return (rank - first) / (groups - n); }

#define OV_BY_GROUP_SIZE(size, call) \
    switch (size) {                  \
        case 6:                      \
            call(6);                 \
            break;                   \
        case 5:                      \
            call(5);                 \
            break;                   \
        case 4:                      \
            call(4);                 \
            break;                   \
        case 3:                      \
            call(3);                 \
            break;                   \
        case 2:                      \
            call(2);                 \
            break;                   \
        default:                     \
            call(1);                 \
            break;                   \
    }

// out[r * rank + k] = x_r . H_k for every row k of H.
template <int R>
OV_KERNEL void dotRows(const float* x, const float* H, long cols, int rank, float* out) {
    const int groups = groupCount(rank);
    for (int n = 0, k = 0; n < groups; ++n) {
        const int size = groupSize(rank, k, groups, n);
#define OV_DOT(G) dotGroup<R, G>(x, H + k * cols, cols, out + k, rank)
        OV_BY_GROUP_SIZE(size, OV_DOT)
#undef OV_DOT
        k += size;
    }
}

// out_g (+)= sum over the `count` rows i, in order, of w(i, g) X_i, for G columns g of W; two
// stretches of lanes at a time. With `add` the sums go on from out, as if the rows before had
// been in the same call.
template <int G>
OV_KERNEL void accumulateGroup(const float* X, const float* w, int count, long cols, int rank, bool add, float* out) {
    long j = 0;
    for (; j + 2 * kLanes <= cols; j += 2 * kLanes) {
        Lanes acc[G][2];
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            acc[g][0] = add ? load(out + g * cols + j) : Lanes{};
            acc[g][1] = add ? load(out + g * cols + j + kLanes) : Lanes{};
        }
        for (int i = 0; i < count; ++i) {
            const Lanes v0 = load(X + i * cols + j), v1 = load(X + i * cols + j + kLanes);
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) {
                acc[g][0] += w[i * rank + g] * v0;
                acc[g][1] += w[i * rank + g] * v1;
            }
        }
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            store(out + g * cols + j, acc[g][0]);
            store(out + g * cols + j + kLanes, acc[g][1]);
        }
    }
    for (; j < cols; ++j)
        for (int g = 0; g < G; ++g) {
            float sum = add ? out[g * cols + j] : 0.0f;
            for (int i = 0; i < count; ++i) sum += w[i * rank + g] * X[i * cols + j];
            out[g * cols + j] = sum;
        }
}

// out (rank x cols) (+)= W_rows^T X_rows.
OV_KERNEL void accumulateRows(const float* X, const float* W, int count, long cols, int rank, bool add, float* out) {
    const int groups = groupCount(rank);
    for (int n = 0, k = 0; n < groups; ++n) {
        const int size = groupSize(rank, k, groups, n);
#define OV_ACCUMULATE(G) accumulateGroup<G>(X, W + k, count, cols, rank, add, out + k * cols)
        OV_BY_GROUP_SIZE(size, OV_ACCUMULATE)
#undef OV_ACCUMULATE
        k += size;
    }
}

// The W step of `count` rows from their numerators nw and, with weights, their denominators dw
// (both count x rank; without weights dw_i = W_i G): W_i := W_i * (nw_i / dw_i); the rows go on
// into the column sums and, without weights, the gram of new W^T old W.
//
// Ranks up to 8 (the samplers' ranks) hold a row in one vector, four lanes up to rank 4, eight
// above, the entries past the rank kept 0 (their quotient 0 / 1); K is the rank. Larger ranks
// (K = 0) go entry by entry, with `u` rank floats of work space. All add every sum's terms in
// the same order, lane by lane.
template <int K>
using RowLanes = std::conditional_t<(K <= 4), Half, Lanes>;

// The first K floats at p, the other lanes 0.
template <int K>
OV_KERNEL RowLanes<K> part(const float* p) {
    RowLanes<K> v = {};
    for (int k = 0; k < K; ++k) v[k] = p[k];
    return v;
}

template <int K>
OV_KERNEL void updateRowRange(float* W, const float* nw, const float* dw, const float* G, int count, int, float* sums,
                              float* gram, float*) {
    using Row = RowLanes<K>;
    constexpr int kWidth = sizeof(Row) / sizeof(float);
    static_assert(K >= 1 && K <= kWidth);
    Row g[K] = {}, gramRows[K] = {}, pad;
    for (int k = 0; k < kWidth; ++k) pad[k] = k < K ? 0.0f : 1.0f;
    Row rowSums = part<K>(sums);
#pragma GCC unroll 8
    for (int l = 0; l < K; ++l) {
        if (G != nullptr) g[l] = part<K>(G + l * K);
        if (G != nullptr) gramRows[l] = part<K>(gram + l * K);
    }
    for (int i = 0; i < count; ++i) {
        float* row = W + static_cast<long>(i) * K;
        const Row w = part<K>(row);
        Row d;
        if (G != nullptr) {
            d = Row{};
#pragma GCC unroll 8
            for (int l = 0; l < K; ++l) d += w[l] * g[l];
            d += pad;
        } else {
            d = part<K>(dw + static_cast<long>(i) * K) + pad;
        }
        // W * (NW / DW), the quotient first.
        const Row updated = w * (part<K>(nw + static_cast<long>(i) * K) / d);
        if (G != nullptr) {
#pragma GCC unroll 8
            for (int k = 0; k < K; ++k) gramRows[k] += updated[k] * w;
        }
        rowSums += updated;
        for (int k = 0; k < K; ++k) row[k] = updated[k];
    }
    for (int k = 0; k < K; ++k) sums[k] = rowSums[k];
    if (G != nullptr)
        for (int k = 0; k < K; ++k)
            for (int l = 0; l < K; ++l) gram[k * K + l] = gramRows[k][l];
}

template <>
OV_KERNEL void updateRowRange<0>(float* W, const float* nw, const float* dw, const float* G, int count, int rank,
                                 float* sums, float* gram, float* updated) {
    for (int i = 0; i < count; ++i) {
        float* w = W + static_cast<long>(i) * rank;
        const float* n = nw + static_cast<long>(i) * rank;
        for (int k = 0; k < rank; ++k) {
            float d;
            if (G != nullptr) {
                d = 0.0f;
                for (int l = 0; l < rank; ++l) d += w[l] * G[l * rank + k];
            } else {
                d = dw[static_cast<long>(i) * rank + k];
            }
            updated[k] = w[k] * (n[k] / d);
        }
        if (G != nullptr)
            for (int k = 0; k < rank; ++k)
                for (int l = 0; l < rank; ++l) gram[k * rank + l] += updated[k] * w[l];
        for (int k = 0; k < rank; ++k) {
            sums[k] += updated[k];
            w[k] = updated[k];
        }
    }
}

OV_KERNEL void updateRowsBody(const float* V, const float* P, const float* G, const float* H, float* W, long cols,
                              int rank, const RowBlock& block) {
    float* nw = block.scratch;
    float* dw = nw + kRowsPerStep * rank;
    float* u = dw + kRowsPerStep * rank;
    for (int k = 0; k < rank; ++k) block.sums[k] = 0.0f;
    if (P == nullptr)
        for (int k = 0; k < rank * rank; ++k) block.gram[k] = 0.0f;
    const float* g = P == nullptr ? G : nullptr;
    for (int first = block.begin; first < block.end; first += kRowsPerStep) {
        const int count = block.end - first < kRowsPerStep ? block.end - first : kRowsPerStep;
        // The numerators, and with weights the denominators, two rows to a pass over H.
        for (int i = 0; i < count; i += 2) {
            const float* v = V + (first + i) * cols;
            const float* p = P != nullptr ? P + (first + i) * cols : nullptr;
            if (count - i >= 2) {
                dotRows<2>(v, H, cols, rank, nw + i * rank);
                if (p != nullptr) dotRows<2>(p, H, cols, rank, dw + i * rank);
            } else {
                dotRows<1>(v, H, cols, rank, nw + i * rank);
                if (p != nullptr) dotRows<1>(p, H, cols, rank, dw + i * rank);
            }
        }
        float* Wr = W + static_cast<long>(first) * rank;
        switch (rank) {
            case 1:
                updateRowRange<1>(Wr, nw, dw, g, count, rank, block.sums, block.gram, u);
                break;
            case 2:
                updateRowRange<2>(Wr, nw, dw, g, count, rank, block.sums, block.gram, u);
                break;
            case 3:
                updateRowRange<3>(Wr, nw, dw, g, count, rank, block.sums, block.gram, u);
                break;
            case 4:
                updateRowRange<4>(Wr, nw, dw, g, count, rank, block.sums, block.gram, u);
                break;
            case 5:
                updateRowRange<5>(Wr, nw, dw, g, count, rank, block.sums, block.gram, u);
                break;
            case 6:
                updateRowRange<6>(Wr, nw, dw, g, count, rank, block.sums, block.gram, u);
                break;
            case 7:
                updateRowRange<7>(Wr, nw, dw, g, count, rank, block.sums, block.gram, u);
                break;
            case 8:
                updateRowRange<8>(Wr, nw, dw, g, count, rank, block.sums, block.gram, u);
                break;
            default:
                updateRowRange<0>(Wr, nw, dw, g, count, rank, block.sums, block.gram, u);
                break;
        }
        const bool add = first != block.begin;
        accumulateRows(V + first * cols, Wr, count, cols, rank, add, block.nh);
        if (P != nullptr) accumulateRows(P + first * cols, Wr, count, cols, rank, add, block.dh);
    }
}

// Sums over the blocks' parts, in block order, for one row k of the (rank x cols) parts.
OV_KERNEL void addParts(const float* parts, long stride, int blocks, long begin, long end, float scale, float* out) {
    long j = begin;
    for (; j + kLanes <= end; j += kLanes) {
        Lanes acc = load(parts + j);
        for (int b = 1; b < blocks; ++b) acc += load(parts + b * stride + j);
        store(out + j, acc / scale);
    }
    for (; j < end; ++j) {
        float acc = parts[j];
        for (int b = 1; b < blocks; ++b) acc += parts[b * stride + j];
        out[j] = acc / scale;
    }
}

OV_KERNEL void updateColumnsBody(const ColumnStep& step, float* H, long cols, int rank, long begin, long end) {
    for (int k = 0; k < rank; ++k) {
        const float s = step.sums[k];
        addParts(step.nhParts + k * cols, step.parts, step.blocks, begin, end, s, step.NH + k * cols);
        float* dh = step.DH + k * cols;
        if (step.dhParts != nullptr) {
            addParts(step.dhParts + k * cols, step.parts, step.blocks, begin, end, s, dh);
            continue;
        }
        // (W'^T W) H with the new W normalised: its rows of the summed gram divided by s.
        long j = begin;
        for (; j + kLanes <= end; j += kLanes) {
            Lanes acc = {};
            for (int l = 0; l < rank; ++l) acc += (step.gram[k * rank + l] / s) * load(H + l * cols + j);
            store(dh + j, acc);
        }
        for (; j < end; ++j) {
            float acc = 0.0f;
            for (int l = 0; l < rank; ++l) acc += (step.gram[k * rank + l] / s) * H[l * cols + j];
            dh[j] = acc;
        }
    }
    for (int k = 0; k < rank; ++k) {
        float* h = H + k * cols;
        const float* nh = step.NH + k * cols;
        const float* dh = step.DH + k * cols;
        long j = begin;
        for (; j + kLanes <= end; j += kLanes) store(h + j, load(h + j) * (load(nh + j) / load(dh + j)));
        for (; j < end; ++j) h[j] = h[j] * (nh[j] / dh[j]);
    }
}

OV_KERNEL void multiplyRowsBody(const float* W, const float* H, long cols, int rank, int begin, int end, float* P) {
    for (int i = begin; i < end; ++i) {
        const float* w = W + static_cast<long>(i) * rank;
        float* p = P + i * cols;
        long j = 0;
        for (; j + kLanes <= cols; j += kLanes) {
            Lanes acc = {};
            for (int k = 0; k < rank; ++k) acc += w[k] * load(H + k * cols + j);
            store(p + j, acc);
        }
        for (; j < cols; ++j) {
            float acc = 0.0f;
            for (int k = 0; k < rank; ++k) acc += w[k] * H[k * cols + j];
            p[j] = acc;
        }
    }
}

OV_KERNEL void gramBody(const float* H, long cols, int rank, float* G) {
    for (int k = 0; k < rank; ++k) {
        dotRows<1>(H + k * cols, H, cols, rank, G + k * rank);
    }
}

#define OV_WIDE __attribute__((target("avx2")))

OV_WIDE void updateRowsWide(const float* V, const float* P, const float* G, const float* H, float* W, long cols,
                            int rank, const RowBlock& block) {
    updateRowsBody(V, P, G, H, W, cols, rank, block);
}
void updateRowsPlain(const float* V, const float* P, const float* G, const float* H, float* W, long cols, int rank,
                     const RowBlock& block) {
    updateRowsBody(V, P, G, H, W, cols, rank, block);
}
OV_WIDE void updateColumnsWide(const ColumnStep& step, float* H, long cols, int rank, long begin, long end) {
    updateColumnsBody(step, H, cols, rank, begin, end);
}
void updateColumnsPlain(const ColumnStep& step, float* H, long cols, int rank, long begin, long end) {
    updateColumnsBody(step, H, cols, rank, begin, end);
}
OV_WIDE void multiplyRowsWide(const float* W, const float* H, long cols, int rank, int begin, int end, float* P) {
    multiplyRowsBody(W, H, cols, rank, begin, end, P);
}
void multiplyRowsPlain(const float* W, const float* H, long cols, int rank, int begin, int end, float* P) {
    multiplyRowsBody(W, H, cols, rank, begin, end, P);
}
OV_WIDE void gramWide(const float* H, long cols, int rank, float* G) { gramBody(H, cols, rank, G); }
void gramPlain(const float* H, long cols, int rank, float* G) { gramBody(H, cols, rank, G); }

#undef OV_WIDE
#undef OV_BY_GROUP_SIZE
#undef OV_KERNEL

bool& wideLanes() {
    static bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2;
}

bool wide() { return wideLanes(); }

}  // namespace

bool useWideLanes(bool wanted) {
    wideLanes() = wanted && __builtin_cpu_supports("avx2");
    return wideLanes();
}

void updateRows(const float* V, const float* P, const float* G, const float* H, float* W, int cols, int rank,
                const RowBlock& block) {
    if (wide())
        updateRowsWide(V, P, G, H, W, cols, rank, block);
    else
        updateRowsPlain(V, P, G, H, W, cols, rank, block);
}

void updateColumns(const ColumnStep& step, float* H, int cols, int rank, int begin, int end) {
    if (wide())
        updateColumnsWide(step, H, cols, rank, begin, end);
    else
        updateColumnsPlain(step, H, cols, rank, begin, end);
}

void gramOfRows(const float* H, int cols, int rank, float* G) {
    if (wide())
        gramWide(H, cols, rank, G);
    else
        gramPlain(H, cols, rank, G);
}

void multiplyRows(const float* W, const float* H, int cols, int rank, int begin, int end, float* P) {
    if (wide())
        multiplyRowsWide(W, H, cols, rank, begin, end, P);
    else
        multiplyRowsPlain(W, H, cols, rank, begin, end, P);
}

}  // namespace KORVELT::minimizer::detail
