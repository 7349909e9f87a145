// One low-rank factor pair of the factorised legacy BTF files (BWF, DFMF, DPVF): a data matrix
// M ~ A B^T with A and B sharing K columns. Blocks are stored with half, single or double
// scalars; the decoders keep them as halves, since such files hold millions of values.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include <Imath/half.h>

namespace KORVELT::legacy::btfdecode {

template <class T>
struct FactorBlock {
    std::uint64_t rowsA = 0;
    std::uint64_t rowsB = 0;
    std::uint64_t components = 0;  // K, the row stride of a and b
    std::vector<T> a;              // rowsA x K, row-major
    std::vector<T> b;              // rowsB x K, row-major

    // Keeps min(limit, Ks) components, at least 1, and converts other stored scalar sizes
    // (half to single or double exactly, single and double to half rounding to nearest even).
    // std::runtime_error "Scalarsize doesnt't match (FIXME)" for a size other than 2, 4 or 8;
    // "Factor block without components" for Ks = 0; "Unexpected end of file" when the matrices
    // the block announces are not all in the stream (checked before allocating).
    void read(std::istream& in, std::uint32_t limit);

    // The block after its scalar size byte, stored with this type's own scalars.
    void readBody(std::istream& in, std::uint32_t limit);
};

extern template struct FactorBlock<Imath::half>;
extern template struct FactorBlock<float>;
extern template struct FactorBlock<double>;

}  // namespace KORVELT::legacy::btfdecode
