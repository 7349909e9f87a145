/*
 * Reads factor blocks from a stream into the scalar type the caller wants. read takes the leading
 * size byte and either passes straight to readBody or, through readConverted, reads a temporary
 * block in the stored type and converts it. readBody checks the announced size against the stream
 * before it allocates, then leaves the trimming of surplus components to readMatrix. The stream
 * must be seekable when components are dropped.
 */
#include "processing/legacy/factor_block.h"

#include <algorithm>
#include <bit>
#include <istream>
#include <stdexcept>
#include <type_traits>

#include "processing/legacy/little_endian_stream.h"

namespace KORVELT::legacy::btfdecode {

namespace {

static_assert(std::endian::native == std::endian::little, "factor blocks are read as raw little-endian scalars");

template <class T>
constexpr std::uint8_t scalarSize() {
    if constexpr (std::is_same_v<T, Imath::half>)
        return 2;
    else if constexpr (std::is_same_v<T, float>)
        return 4;
    else
        return 8;
}

// Conversions to or from half go through float; half to float is exact.
template <class To, class From>
To convertScalar(From value) {
    if constexpr (std::is_same_v<To, Imath::half>)
        return Imath::half(static_cast<float>(value));  // Imath rounds to nearest even
    else if constexpr (std::is_same_v<From, Imath::half>)
        return static_cast<To>(static_cast<float>(value));
    else
        return static_cast<To>(value);
}

// rows x stored scalars from the stream, of which the first `kept` of each row are kept.
template <class T>
void readMatrix(std::istream& in, std::uint64_t rows, std::uint64_t stored, std::uint64_t kept, std::vector<T>& out) {
    out.resize(static_cast<std::size_t>(rows * kept));
    if (rows == 0) return;
    // With nothing to trim, the whole matrix is one read. Otherwise each stored row passes through
    // a buffer: with 100 stored and 36 kept, row r starts at element r * 36 of the output.
    if (stored == kept) {
        legacy::detail::readRaw(in, out.data(), static_cast<std::size_t>(rows * kept * sizeof(T)));
        return;
    }
    std::vector<T> row(static_cast<std::size_t>(stored));
    for (std::uint64_t r = 0; r < rows; ++r) {
        legacy::detail::readRaw(in, row.data(), row.size() * sizeof(T));
        std::copy_n(row.begin(), kept, out.begin() + static_cast<std::ptrdiff_t>(r * kept));
    }
}

template <class To, class From>
void readConverted(std::istream& in, std::uint32_t limit, FactorBlock<To>& block) {
    FactorBlock<From> stored;
    // The limit is applied while reading, so only the kept components are held and converted.
    stored.readBody(in, limit);
    block.rowsA = stored.rowsA;
    block.rowsB = stored.rowsB;
    block.components = stored.components;
    block.a.resize(stored.a.size());
    block.b.resize(stored.b.size());
    std::transform(stored.a.begin(), stored.a.end(), block.a.begin(), convertScalar<To, From>);
    std::transform(stored.b.begin(), stored.b.end(), block.b.begin(), convertScalar<To, From>);
}

}  // namespace

template <class T>
void FactorBlock<T>::readBody(std::istream& in, std::uint32_t limit) {
    constexpr std::uint64_t s = sizeof(T);
    const std::uint32_t stored = legacy::detail::readU32(in);
    rowsA = legacy::detail::readU32(in);
    rowsB = legacy::detail::readU32(in);
    if (stored == 0) throw std::runtime_error("Factor block without components");
    // A limit of 0 still keeps one component, so the row stride is never 0.
    components = std::max<std::uint64_t>(1, std::min(limit, stored));
    // Component values and both matrices; the check divides, so the product cannot overflow.
    legacy::detail::requireBytes(in, 1 + rowsA + rowsB, stored * s);
    std::vector<T> values(components);
    legacy::detail::readRaw(in, values.data(), values.size() * s);
    // Skips the values of the dropped components so that A starts at the right byte: 100 stored
    // halves with 36 kept skip 128 bytes.
    if (stored > components) in.seekg(static_cast<std::streamoff>((stored - components) * s), std::ios::cur);
    readMatrix(in, rowsA, stored, components, a);
    readMatrix(in, rowsB, stored, components, b);
}

template <class T>
void FactorBlock<T>::read(std::istream& in, std::uint32_t limit) {
    std::uint8_t size = 0;
    legacy::detail::readRaw(in, &size, 1);
    if (size == scalarSize<T>()) {
        readBody(in, limit);
    } else if (size == 2) {
        readConverted<T, Imath::half>(in, limit, *this);
    } else if (size == 4) {
        readConverted<T, float>(in, limit, *this);
    } else if (size == 8) {
        readConverted<T, double>(in, limit, *this);
    } else {
        throw std::runtime_error("Scalarsize doesnt't match (FIXME)");
    }
}

// The members are defined only in this file, so another scalar type needs an instantiation here,
// its extern line in the header and a branch in scalarSize.
template struct FactorBlock<Imath::half>;
template struct FactorBlock<float>;
template struct FactorBlock<double>;

}  // namespace KORVELT::legacy::btfdecode
