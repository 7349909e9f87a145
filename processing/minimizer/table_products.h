// The products of the non-negative factorisation, blocked and read straight from the caller's
// arrays (dense row-major floats: the data V and the approximation P are rows x cols, W is
// rows x rank, H rank x cols). Each routine covers a range of rows or columns and writes only
// that range and its own partial sums, so ranges run on threads of their own; the partial sums
// of the row blocks are added in block order, and every result is the same on any number of
// threads. The products run in eight-float lanes in one fixed order: the AVX2 form, taken where
// the processor has it, gives the bits of the plain one.
#pragma once

namespace KORVELT::minimizer::detail {

// One block of rows [begin, end) of the W step and its partial sums, each over its rows in
// order: `sums` (rank) of the new W's columns; without weights `gram` (rank x rank) = sum of
// new W_i^T old W_i; `nh` (rank x cols) = sum of new W_i^T V_i; with weights `dh` (rank x
// cols) = sum of new W_i^T P_i. `scratch` holds kRowScratch rank floats of the block's own.
//
// A block goes kRowsPerStep rows at a time: few enough that their part of the table, read first
// for the numerators, is still in the first-level cache when the same rows go into the sums for H.
constexpr int kRowsPerStep = 16;
constexpr int kRowScratch = 2 * kRowsPerStep + 1;
struct RowBlock {
    int begin = 0;
    int end = 0;
    float* sums = nullptr;
    float* gram = nullptr;
    float* nh = nullptr;
    float* dh = nullptr;
    float* scratch = nullptr;
};

// For each row i of the block: nw = V_i H^T, dw = W_i G without weights (G = H H^T, rank x rank;
// P null), else P_i H^T; W_i := W_i * (nw / dw), not yet normalised; then the partial sums.
void updateRows(const float* V, const float* P, const float* G, const float* H, float* W, int cols, int rank,
                const RowBlock& block);

// The H step over the columns [begin, end), from the partial sums of `blocks` row blocks
// (`parts` apart), after the W step: s = the summed column sums of the new W;
// NH = (sum of nh) / s; DH = (sum of gram) / s H without weights, else (sum of dh) / s, both
// by rows of H; H := H * (NH / DH). `gram` (rank x rank) and `sums` (rank) are already summed.
// NH and DH (rank x cols) are work space.
struct ColumnStep {
    const float* nhParts = nullptr;
    const float* dhParts = nullptr;
    const float* gram = nullptr;
    const float* sums = nullptr;
    long parts = 0;
    int blocks = 0;
    float* NH = nullptr;
    float* DH = nullptr;
};
void updateColumns(const ColumnStep& step, float* H, int cols, int rank, int begin, int end);

// The AVX2 form where `wanted` and the processor has it, else the plain one; returns whether the
// AVX2 form runs. The AVX2 form is taken by default where it runs; the tests take both.
bool useWideLanes(bool wanted);

// G = H H^T (rank x rank).
void gramOfRows(const float* H, int cols, int rank, float* G);

// P_i = W_i H for the rows [begin, end).
void multiplyRows(const float* W, const float* H, int cols, int rank, int begin, int end, float* P);

}  // namespace KORVELT::minimizer::detail
