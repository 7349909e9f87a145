// The dataset operations of AxFBaseNode: queries, data-type markers, readers and writers.
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

#include "axf/attributes.h"
#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/detail/hdf5.h"
#include "axf/detail/log.h"
#include "libs/base/string_conversion.h"


namespace axf {
namespace {

using detail::kCompactLimit;
using detail::ScopedId;

// Points of a dataspace; a scalar space holds one.
hssize_t pointCount(hid_t space) { return H5Sget_simple_extent_npoints(space); }

// Converts on the bit pattern, rounding to nearest with ties to even. Values too large become
// infinity and values too small become zero, both keeping the sign. 1.0f is 0x3F800000 and gives
// 0x3C00.
std::uint16_t floatToHalf(float value) {
    std::uint32_t x;
    std::memcpy(&x, &value, sizeof x);
    const std::uint16_t sign = static_cast<std::uint16_t>((x >> 16) & 0x8000);
    const std::uint32_t abs = x & 0x7FFFFFFF;
    if (abs >= 0x7F800000) {
        if (abs == 0x7F800000) return sign | 0x7C00;
        std::uint32_t mantissa = (abs >> 13) & 0x3FF;
        if (mantissa == 0) mantissa = 1;  // keep it a NaN
        return static_cast<std::uint16_t>(sign | 0x7C00 | mantissa);
    }
    // 0x477FF000 is 65520, halfway between the largest half, 65504, and 65536; the tie goes to
    // even, which here means infinity.
    if (abs >= 0x477FF000) return sign | 0x7C00;  // rounds above 65504
    // 2^-25 is half of the smallest subnormal half, so the tie goes to zero.
    if (abs <= 0x33000000) return sign;           // 2^-25 and below
    const std::uint32_t exponent = abs >> 23;
    if (exponent < 113) {  // a subnormal half
        // The implicit leading one is restored and the mantissa shifted until it counts steps of
        // 2^-24. For 2^-15 the exponent is 112 and the shift 14, which gives 0x200, or 512 steps.
        // The cutoff above keeps the shift at 24 or less.
        const std::uint32_t mantissa = (abs & 0x7FFFFF) | 0x800000;
        const std::uint32_t shift = 126 - exponent;
        std::uint32_t h = mantissa >> shift;
        const std::uint32_t remainder = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        // Rounding up from 0x3FF gives 0x400, which is already the correct pattern of the smallest
        // normal half.
        if (remainder > halfway || (remainder == halfway && (h & 1) != 0)) ++h;
        return static_cast<std::uint16_t>(sign | h);
    }
    // 112 is the difference between the exponent biases, 127 and 15.
    std::uint32_t h = ((exponent - 112) << 10) | ((abs >> 13) & 0x3FF);
    const std::uint32_t remainder = abs & 0x1FFF;
    // A carry out of the mantissa runs into the exponent as it should: the float just below 2.0
    // gives 0x3FFF, rounds up to 0x4000, and that is 2.0.
    if (remainder > 0x1000 || (remainder == 0x1000 && (h & 1) != 0)) ++h;
    return static_cast<std::uint16_t>(sign | h);
}

// HDF5 refuses to convert between ASCII and UTF-8 strings, so the memory type has to repeat the
// stored set. Any other set value is handled as ASCII.
H5T_cset_t memoryCset(H5T_cset_t stored) { return stored == H5T_CSET_UTF8 ? H5T_CSET_UTF8 : H5T_CSET_ASCII; }

}  // namespace

// False for an empty name, a node without an open group, a missing link, a failed query and a link
// to something other than a dataset. Many of the operations below start with this check, so they
// treat a subgroup of that name as absent.
bool AxFBaseNode::hasDataset(const std::string& name) const {
    detail::ensureHdf5();
    if (name.empty() || group_ <= 0 || H5Lexists(group_, name.c_str(), H5P_DEFAULT) < 1) return false;
    return detail::isDatasetLink(group_, name.c_str());
}

int AxFBaseNode::getDatasetRank(const std::string& name) const {
    if (!hasDataset(name)) return 0;
    ScopedId set(H5Dopen2(group_, name.c_str(), H5P_DEFAULT));
    ScopedId space(set ? H5Dget_space(set.get()) : -1);
    if (!space) return 0;
    const int rank = H5Sget_simple_extent_ndims(space.get());
    // HDF5 reports rank 0 for both scalar and null dataspaces. The point count tells them apart: a
    // scalar counts as a one-element array of rank 1, a null space as rank 0, the same as a
    // missing dataset.
    if (rank == 0) return pointCount(space.get()) > 0 ? 1 : 0;
    return rank < 0 ? 0 : rank;
}

// Zero stands for a missing dataset, a failed query and one without elements alike; a scalar gives
// 1.
std::uint64_t AxFBaseNode::getDatasetSize(const std::string& name) const {
    if (!hasDataset(name)) return 0;
    ScopedId set(H5Dopen2(group_, name.c_str(), H5P_DEFAULT));
    ScopedId space(set ? H5Dget_space(set.get()) : -1);
    if (!space) return 0;
    const hssize_t points = pointCount(space.get());
    return points > 0 ? static_cast<std::uint64_t>(points) : 0;
}

// A scalar gives {1}, in line with getDatasetRank(). The contents of dims count only when the
// result is true, since the vector is sized before the last query can fail.
bool AxFBaseNode::getDatasetDims(const std::string& name, std::vector<std::uint64_t>& dims) const {
    dims.clear();
    const int rank = getDatasetRank(name);
    if (rank == 0) return false;
    ScopedId set(H5Dopen2(group_, name.c_str(), H5P_DEFAULT));
    ScopedId space(set ? H5Dget_space(set.get()) : -1);
    if (!space) return false;
    dims.resize(static_cast<std::size_t>(rank));
    const int stored = H5Sget_simple_extent_ndims(space.get());
    if (stored == 0) {
        dims[0] = 1;
        return true;
    }
    std::vector<hsize_t> extent(static_cast<std::size_t>(rank));
    if (H5Sget_simple_extent_dims(space.get(), extent.data(), nullptr) != rank) return false;
    for (int i = 0; i < rank; ++i) dims[i] = extent[i];
    return true;
}

// The extent array must have room for rank values and is left untouched when the result is false.
// A scalar matches rank 1.
bool AxFBaseNode::getDatasetExtent(const std::string& name, int rank, std::uint64_t* extent) const {
    if (rank <= 0 || !hasDataset(name)) return false;
    std::vector<std::uint64_t> dims;
    if (!getDatasetDims(name, dims) || dims.size() != static_cast<std::size_t>(rank)) return false;
    for (int i = 0; i < rank; ++i) extent[i] = dims[i];
    return true;
}

// The stored HDF5 class decides first and the marker attribute then refines it. A boolean marker
// counts only on integers and regardless of distinguishHalf; a half marker counts on integers and
// floats, but only when the caller asks for it. Classes without a case below, such as enumerations
// and arrays, throw.
AxFScalarType AxFBaseNode::getDatasetScalarType(const std::string& name, bool distinguishHalf, bool* isUtf8) const {
    if (isUtf8 != nullptr) *isUtf8 = false;
    if (!hasDataset(name)) return AxFScalarType::none;
    ScopedId set(H5Dopen2(group_, name.c_str(), H5P_DEFAULT));
    ScopedId type(set ? H5Dget_type(set.get()) : -1);
    if (!type) return AxFScalarType::none;
    const auto dataType = [&] { return getDatasetDataType(name); };
    const auto isHalf = [&] {
        const auto t = dataType();
        return distinguishHalf && t && *t == EAxFDataTypeBase::half;
    };
    switch (H5Tget_class(type.get())) {
        case H5T_INTEGER: {
            const auto t = dataType();
            if (t && *t == EAxFDataTypeBase::boolean) return AxFScalarType::boolean;
            return isHalf() ? AxFScalarType::half : AxFScalarType::integer;
        }
        case H5T_FLOAT: return isHalf() ? AxFScalarType::half : AxFScalarType::floating;
        case H5T_STRING:
            if (isUtf8 != nullptr) *isUtf8 = H5Tget_cset(type.get()) == H5T_CSET_UTF8;
            return AxFScalarType::string;
        case H5T_COMPOUND: return AxFScalarType::compound;
        default: throw std::runtime_error("Unknown scalar type");
    }
}

// The "axf.datatype" text takes precedence, and the mere presence of "axf.boolean" marks a boolean
// when that text is absent. A text that is present but unreadable or empty gives no value and does
// not fall back to the boolean marker.
std::optional<AxFDataType> AxFBaseNode::getDatasetDataType(const std::string& name) const {
    detail::ensureHdf5();
    if (group_ <= 0) return std::nullopt;
    ScopedId set(H5Dopen2(group_, name.c_str(), H5P_DEFAULT));
    if (!set) return std::nullopt;
    if (H5Aexists(set.get(), "axf.datatype") >= 1) {
        EncodedString stored;
        if (!readStringAttribute(set.get(), "axf.datatype", stored)) return std::nullopt;
        const std::wstring key = stored.toWide();
        if (key.empty()) return std::nullopt;
        return AxFDataType(key);
    }
    if (H5Aexists(set.get(), "axf.boolean") >= 1) return makeDataType(EAxFDataTypeBase::boolean);
    return std::nullopt;
}

bool AxFBaseNode::setDatasetDataType(const std::string& name, const std::optional<AxFDataType>& type) {
    if (refuseWrite()) return false;
    ScopedId set(group_ > 0 ? H5Dopen2(group_, name.c_str(), H5P_DEFAULT) : -1);
    if (!set) return false;
    if (H5Aexists(set.get(), "axf.datatype") > 0) H5Adelete(set.get(), "axf.datatype");
    const bool keepBoolean = type && *type == EAxFDataTypeBase::boolean;
    // A leftover boolean marker would make getDatasetDataType() report boolean as soon as
    // "axf.datatype" is gone, so it stays only when the new type is boolean too. An empty type
    // thus removes both markers.
    if (!keepBoolean && H5Aexists(set.get(), "axf.boolean") > 0) H5Adelete(set.get(), "axf.boolean");
    if (!type) return true;
    return axf::writeStringAttribute(set.get(), "axf.datatype", EncodedString::fromNarrow(type->string()));
}

// Has the effect of setDatasetDataType() with no type, but reports nothing to the caller.
void AxFBaseNode::clearDatasetDataType(const std::string& name) {
    if (refuseWrite()) return;
    ScopedId set(group_ > 0 ? H5Dopen2(group_, name.c_str(), H5P_DEFAULT) : -1);
    if (!set) return;
    if (H5Aexists(set.get(), "axf.datatype") > 0) H5Adelete(set.get(), "axf.datatype");
    if (H5Aexists(set.get(), "axf.boolean") > 0) H5Adelete(set.get(), "axf.boolean");
}

void AxFBaseNode::getDatasetNames(std::vector<std::string>& names, bool creationOrder) const {
    names.clear();
    if (group_ <= 0) return;
    H5G_info_t info;
    if (H5Gget_info(group_, &info) < 0) detail::throwHdf5Failed();
    // HDF5 can list by creation order only in groups that track it; others fall back to name order
    // even when creation order was asked for.
    const H5_index_t order = creationOrder && hasLinkCreationOrder(group_) ? H5_INDEX_CRT_ORDER : H5_INDEX_NAME;
    // The index runs over all links of the group, subgroups included, so each one is tested before
    // its name is taken.
    for (hsize_t i = 0; i < info.nlinks; ++i)
        if (detail::isDatasetLinkByIndex(group_, order, i)) names.push_back(detail::linkNameByIndex(group_, order, i));
}

// Applies the same link test as getDatasetNames(), so the count agrees with the length of that
// list. A failed group query throws here too, while a node without a group counts 0.
std::uint64_t AxFBaseNode::getDatasetCount() const {
    if (group_ <= 0) return 0;
    H5G_info_t info;
    if (H5Gget_info(group_, &info) < 0) detail::throwHdf5Failed();
    std::uint64_t count = 0;
    for (hsize_t i = 0; i < info.nlinks; ++i)
        if (detail::isDatasetLinkByIndex(group_, H5_INDEX_NAME, i)) ++count;
    return count;
}

// ---------------------------------------------------------------------------------------------
// Reading

bool AxFBaseNode::readDataset(const std::string& name, void* buffer, std::uint64_t count, HdfId memType) const {
    if (!hasDataset(name)) return false;
    ScopedId set(H5Dopen2(group_, name.c_str(), H5P_DEFAULT));
    ScopedId space(set ? H5Dget_space(set.get()) : -1);
    // The read below transfers the whole dataset, so the count must match exactly or the caller's
    // buffer could be overrun. The count is in elements of memType, and a scalar matches 1.
    if (!space || pointCount(space.get()) != static_cast<hssize_t>(count)) return false;
    return H5Dread(set.get(), memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer) >= 0;
}

// A dataset marked half already holds the bit patterns, which are copied unchanged. Anything else
// is read as float, with HDF5 converting the stored number type, and then packed value by value.
bool AxFBaseNode::readHalfOrFloat(const std::string& name, std::uint16_t* out, std::uint64_t count) const {
    const auto type = getDatasetDataType(name);
    if (type && *type == EAxFDataTypeBase::half) return readDataset(name, out, count, H5T_NATIVE_UINT16);
    // The count is the caller's; allocate only for a dataset that holds that many values.
    if (getDatasetSize(name) != count) return false;
    std::vector<float> values(count);
    if (!readDataset(name, values.data(), count, H5T_NATIVE_FLOAT)) return false;
    for (std::uint64_t i = 0; i < count; ++i) out[i] = floatToHalf(values[i]);
    return true;
}

namespace {

// The file selection and the strided memory view of a region; false when HDF5 refuses it or
// the caller's rank is not the dataset's.
bool selectRegion(hid_t set, int rank, const std::uint64_t* offsets, const std::uint64_t* counts,
                  const std::uint64_t* strides, std::uint64_t interleave, ScopedId& fileSpace, ScopedId& memSpace) {
    fileSpace.reset(H5Dget_space(set));
    if (!fileSpace) return false;
    const int stored = H5Sget_simple_extent_ndims(fileSpace.get());
    // The rank must agree before the arrays are used, because HDF5 reads as many entries from them
    // as the dataset has dimensions. Scalars are refused here, although getDatasetRank() reports
    // them as rank 1.
    if (stored < 1 || stored != rank) return false;
    std::vector<hsize_t> start(offsets, offsets + rank), count(counts, counts + rank), stride;
    if (strides != nullptr) stride.assign(strides, strides + rank);
    if (H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, start.data(), strides ? stride.data() : nullptr,
                            count.data(), nullptr) < 0)
        return false;
    std::uint64_t product = 1;
    for (int i = 0; i < rank; ++i) {
        // The products are checked before multiplying, since a wrapped length would describe a
        // memory space smaller than the selection. Zero counts are let through and make the
        // product 0.
        if (counts[i] != 0 && product > std::numeric_limits<std::uint64_t>::max() / counts[i]) return false;
        product *= counts[i];
    }
    const std::uint64_t step = interleave > 1 ? interleave : 1;
    if (product != 0 && step > std::numeric_limits<hsize_t>::max() / product) return false;
    // Counts {4, 5} with interleave 3 give 20 values in a memory space of 60. An interleave of 0
    // or 1 means densely packed.
    const hsize_t length = step * product;
    memSpace.reset(H5Screate_simple(1, &length, nullptr));
    if (!memSpace) return false;
    if (step > 1) {
        // The memory selection starts at element 0 and takes every step-th one, here 0, 3, 6 up to
        // 57. To fill another channel, the caller passes a pointer already moved to it.
        const hsize_t zero = 0, memStride = step, memCount = product;
        if (H5Sselect_hyperslab(memSpace.get(), H5S_SELECT_SET, &zero, &memStride, &memCount, nullptr) < 0)
            return false;
    }
    return true;
}

}  // namespace

// Offsets, counts and strides are in dataset elements, one entry per dimension; null strides mean
// adjacent elements. The buffer must span the counts' product times the interleave, which is not
// checked here. A region reaching past the extent fails in the HDF5 transfer and gives false.
bool AxFBaseNode::readDatasetRegion(const std::string& name, void* buffer, HdfId memType, int rank,
                                    const std::uint64_t* offsets, const std::uint64_t* counts,
                                    const std::uint64_t* strides, std::uint64_t interleave) const {
    detail::ensureHdf5();
    ScopedId set(group_ > 0 ? H5Dopen2(group_, name.c_str(), H5P_DEFAULT) : -1);
    if (!set) return false;
    ScopedId fileSpace, memSpace;
    if (!selectRegion(set.get(), rank, offsets, counts, strides, interleave, fileSpace, memSpace)) return false;
    return H5Dread(set.get(), memType, memSpace.get(), fileSpace.get(), H5P_DEFAULT, buffer) >= 0;
}

// The dataset must exist already; it is neither created nor resized. Elements outside the region
// and the data-type markers stay as they are.
bool AxFBaseNode::writeDatasetRegion(const std::string& name, const void* buffer, HdfId memType, int rank,
                                     const std::uint64_t* offsets, const std::uint64_t* counts,
                                     const std::uint64_t* strides, std::uint64_t interleave) {
    detail::ensureHdf5();
    detail::ensureHdf5();
    if (refuseWrite()) return false;
    ScopedId set(group_ > 0 ? H5Dopen2(group_, name.c_str(), H5P_DEFAULT) : -1);
    if (!set) return false;
    ScopedId fileSpace, memSpace;
    if (!selectRegion(set.get(), rank, offsets, counts, strides, interleave, fileSpace, memSpace)) return false;
    return H5Dwrite(set.get(), memType, memSpace.get(), fileSpace.get(), H5P_DEFAULT, buffer) >= 0;
}

bool AxFBaseNode::readStringValue(const std::string& name, EncodedString& value) const {
    // The result is reset first and assigned again only after a complete read, so a failure leaves
    // it empty and never half filled.
    value = EncodedString();
    if (!hasDataset(name)) return false;
    ScopedId set(H5Dopen2(group_, name.c_str(), H5P_DEFAULT));
    ScopedId type(set ? H5Dget_type(set.get()) : -1);
    ScopedId space(set ? H5Dget_space(set.get()) : -1);
    if (!type || !space || H5Tget_class(type.get()) != H5T_STRING || pointCount(space.get()) != 1) return false;
    const H5T_cset_t cset = H5Tget_cset(type.get());
    EncodedString read;
    if (H5Tis_variable_str(type.get()) > 0) {
        ScopedId memType(detail::makeVariableStringType(memoryCset(cset)));
        char* text = nullptr;
        if (!memType || H5Dread(set.get(), memType.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, &text) < 0) return false;
        // HDF5 allocated this text, so it is copied before H5Dvlen_reclaim() frees it. A null
        // pointer is read as an empty string.
        read.text = text != nullptr ? std::string(text) : std::string();
        H5Dvlen_reclaim(memType.get(), space.get(), H5P_DEFAULT, &text);
    } else {
        const std::size_t size = H5Tget_size(type.get());
        // The size comes from the file, so it is checked for plausibility before a buffer of that
        // length is allocated.
        if (size == 0 || !detail::plausibleBufferSize(set.get(), 1, size)) return false;
        ScopedId memType(H5Tcopy(H5T_C_S1));
        if (!memType || H5Tset_size(memType.get(), size) < 0) return false;
        H5Tset_cset(memType.get(), memoryCset(cset));
        std::string buffer(size, '\0');
        if (H5Dread(set.get(), memType.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data()) < 0) return false;
        // Fixed-length text is cut at the first NUL: "abc" stored in 8 bytes gives 3 characters.
        // Without a NUL the whole buffer is kept.
        read.text = buffer.substr(0, buffer.find('\0'));
    }
    read.utf8 = cset == H5T_CSET_UTF8;
    value = std::move(read);
    return true;
}

// Unlike readStringValue(), this leaves the output untouched on failure, so a caller can preset a
// default.
bool AxFBaseNode::readString(const std::string& name, std::string& out) const {
    EncodedString value;
    if (!readStringValue(name, value)) return false;
    out = value.toNarrow();
    return true;
}

bool AxFBaseNode::readWString(const std::string& name, std::wstring& out) const {
    EncodedString value;
    if (!readStringValue(name, value)) return false;
    out = value.toWide();
    return true;
}

// The fallback covers missing and unreadable datasets as well as ones that are not a single
// string. A stored empty string is returned as it is.
std::string AxFBaseNode::readStringOr(const std::string& name, const std::string& fallback) const {
    std::string out;
    return readString(name, out) ? out : fallback;
}

std::wstring AxFBaseNode::readWStringOr(const std::string& name, const std::wstring& fallback) const {
    std::wstring out;
    return readWString(name, out) ? out : fallback;
}

bool AxFBaseNode::readStringArray(const std::string& name, EncodedStringList& list) const {
    list = EncodedStringList();
    if (!hasDataset(name)) return false;
    ScopedId set(H5Dopen2(group_, name.c_str(), H5P_DEFAULT));
    ScopedId type(set ? H5Dget_type(set.get()) : -1);
    ScopedId space(set ? H5Dget_space(set.get()) : -1);
    if (!type || !space || H5Tget_class(type.get()) != H5T_STRING) return false;
    const H5T_cset_t cset = H5Tget_cset(type.get());
    list.utf8 = cset == H5T_CSET_UTF8;
    const hssize_t points = pointCount(space.get());
    // Of the fixed-length datasets only one with a single element is accepted, as a list of one;
    // arrays need variable-length strings.
    if (H5Tis_variable_str(type.get()) <= 0) {
        if (points != 1) return false;
        EncodedString single;
        if (!readStringValue(name, single)) return false;
        list.texts.push_back(single.text);
        return true;
    }
    // The number of points is read from the file, so the pointer array is sized only after the
    // plausibility check.
    if (points < 1 || !detail::plausibleBufferSize(set.get(), static_cast<std::uint64_t>(points), sizeof(char*)))
        return false;
    ScopedId memType(detail::makeVariableStringType(memoryCset(cset)));
    std::vector<char*> texts(static_cast<std::size_t>(points), nullptr);
    if (!memType || H5Dread(set.get(), memType.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, texts.data()) < 0) return false;
    list.texts.reserve(texts.size());
    // Null pointers become empty strings, because building a std::string from null is undefined.
    // The copies must exist before the reclaim below frees the originals.
    for (const char* text : texts) list.texts.emplace_back(text != nullptr ? text : "");
    H5Dvlen_reclaim(memType.get(), space.get(), H5P_DEFAULT, texts.data());
    return true;
}

bool AxFBaseNode::readStringList(const std::string& name, std::vector<std::string>& out) const {
    EncodedStringList list;
    if (!readStringArray(name, list)) return false;
    // The stored bytes are handed over unchanged, whereas readString() passes its text through
    // toNarrow().
    out = std::move(list.texts);
    return true;
}

bool AxFBaseNode::readWStringList(const std::string& name, std::vector<std::wstring>& out) const {
    EncodedStringList list;
    if (!readStringArray(name, list)) return false;
    out = list.toWide();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing

bool AxFBaseNode::writeDataset(const std::string& name, const void* data, HdfId memType, std::uint64_t elementSize,
                               int rank, const std::uint64_t* extent, const std::uint64_t* chunkExtent) {
    if (refuseWrite()) return false;
    // A dataset with the same type and shape is overwritten in place and keeps its attributes. Any
    // difference removes and recreates it, which loses the markers and flags, so callers set those
    // after the write.
    if (hasDataset(name)) {
        ScopedId set(H5Dopen2(group_, name.c_str(), H5P_DEFAULT));
        ScopedId type(set ? H5Dget_type(set.get()) : -1);
        ScopedId space(set ? H5Dget_space(set.get()) : -1);
        bool same = type && space && H5Tequal(type.get(), memType) > 0;
        const int storedRank = space ? H5Sget_simple_extent_ndims(space.get()) : -1;
        // A null extent asks for a scalar, whose stored rank is 0 whatever rank was passed.
        same = same && storedRank == (extent != nullptr ? rank : 0);
        if (same && storedRank > 0) {
            std::vector<hsize_t> dims(static_cast<std::size_t>(storedRank));
            H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr);
            for (int i = 0; i < storedRank; ++i) same = same && dims[i] == extent[i];
        }
        if (same) {
            // Null data only makes sure that a dataset of this type and shape exists; its present
            // values remain.
            if (data == nullptr) return true;
            return H5Dwrite(set.get(), memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, data) >= 0;
        }
        // The handle is closed before the link is deleted, since HDF5 keeps an object's storage
        // for as long as it is open.
        set.reset();
        removeDataset(name);
    }

    const bool simple = rank > 0 && extent != nullptr;
    std::uint64_t bytes = elementSize;
    if (simple)
        for (int i = 0; i < rank; ++i) bytes *= extent[i];
    std::vector<hsize_t> dims;
    if (simple) dims.assign(extent, extent + rank);
    ScopedId space(simple ? H5Screate_simple(rank, dims.data(), nullptr) : H5Screate(H5S_SCALAR));

    ScopedId properties;
    // Small data goes into the object header in compact layout, which has no chunks, so
    // chunkExtent has no effect there. Larger data starts from a copy of the file's creation list,
    // because the chunk settings below must not change the list other datasets use.
    if (bytes / 1024 >= kCompactLimit / 1024) {
        properties.reset(H5Pcopy(file_->getDatasetCreationList()));
        if (simple && chunkExtent != nullptr) {
            std::vector<hsize_t> chunk(chunkExtent, chunkExtent + rank);
            H5Pset_chunk(properties.get(), rank, chunk.data());
        } else if (simple && file_->getCompressionLevel() != 0) {
            // HDF5 filters work only on chunked data, so compression needs a chunk shape even when
            // the caller gave none. An explicit chunkExtent takes precedence.
            const std::vector<hsize_t> chunk = detail::wholeArrayChunk(dims, elementSize);
            H5Pset_chunk(properties.get(), rank, chunk.data());
            H5Pset_fill_time(properties.get(), H5D_FILL_TIME_ALLOC);
        }
    } else {
        properties.reset(H5Pcreate(H5P_DATASET_CREATE));
        H5Pset_layout(properties.get(), H5D_COMPACT);
    }
    ScopedId set(space && properties
                     ? H5Dcreate2(group_, name.c_str(), memType, space.get(), H5P_DEFAULT, properties.get(), H5P_DEFAULT)
                     : -1);
    if (!set) {
        detail::log(detail::kError, L"Cannot create dataset \"" + ov::from_utf8(name) + L"\" in " +
                                        ov::from_utf8(getPath().empty() ? "/" : getPath()));
        return false;
    }
    // Without data the new dataset is left for later writes, for example piecewise through
    // writeDatasetRegion().
    if (data == nullptr) return true;
    return H5Dwrite(set.get(), memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, data) >= 0;
}

void AxFBaseNode::writeHalfDataset(const std::string& name, const std::uint16_t* data, int rank,
                                   const std::uint64_t* extent) {
    // The marker is what tells these patterns from plain integers: without it readHalfOrFloat()
    // would take 0x3C00 for the number 15360 instead of 1.0. It is set after the write, which may
    // have recreated the dataset.
    if (writeDataset(name, data, H5T_NATIVE_UINT16, 2, rank, extent, nullptr))
        setDatasetDataType(name, makeDataType(EAxFDataTypeBase::half));
}

void AxFBaseNode::writeBooleanDataset(const std::string& name, const std::uint8_t* data, int rank,
                                      const std::uint64_t* extent) {
    // Stored as one byte per value; the marker makes getDatasetScalarType() report boolean instead
    // of integer.
    if (writeDataset(name, data, H5T_NATIVE_UINT8, 1, rank, extent, nullptr))
        setDatasetDataType(name, makeDataType(EAxFDataTypeBase::boolean));
}

void AxFBaseNode::writeStringDataset(const std::string& name, const EncodedString& value) {
    detail::ensureHdf5();
    if (refuseWrite()) return;
    // The length is part of a fixed string type, so the dataset is recreated each time and its
    // attributes go with the old one.
    removeDataset(name);
    ScopedId type(H5Tcopy(H5T_C_S1));
    // The extra byte holds the terminating NUL and keeps the size above 0 for empty text, as HDF5
    // does not accept strings of size 0.
    H5Tset_size(type.get(), value.text.size() + 1);
    H5Tset_cset(type.get(), value.utf8 ? H5T_CSET_UTF8 : H5T_CSET_ASCII);
    ScopedId space(H5Screate(H5S_SCALAR));
    ScopedId properties(H5Pcreate(H5P_DATASET_CREATE));
    // Compact storage ends at 64 KiB of object header: long texts are contiguous.
    if (value.text.size() + 1 < kCompactLimit) H5Pset_layout(properties.get(), H5D_COMPACT);
    ScopedId set(H5Dcreate2(group_, name.c_str(), type.get(), space.get(), H5P_DEFAULT, properties.get(), H5P_DEFAULT));
    if (!set) {
        detail::log(detail::kError, L"Cannot create dataset \"" + ov::from_utf8(name) + L"\"");
        return;
    }
    H5Dwrite(set.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, value.text.c_str());
}

void AxFBaseNode::writeStringDataset(const std::string& name, const std::string& text) {
    writeStringDataset(name, EncodedString::fromNarrow(text));
}

void AxFBaseNode::writeWStringDataset(const std::string& name, const std::wstring& text) {
    writeStringDataset(name, EncodedString::fromWide(text));
}

void AxFBaseNode::writeStringArray(const std::string& name, const EncodedStringList& list) {
    detail::ensureHdf5();
    if (refuseWrite()) return;
    removeDataset(name);
    // An empty list is stored as no dataset at all, so readStringArray() later returns false for
    // it and not an empty list.
    if (list.texts.empty()) return;
    const hsize_t length = list.texts.size();
    ScopedId space(H5Screate_simple(1, &length, nullptr));
    ScopedId type(detail::makeVariableStringType(list.utf8 ? H5T_CSET_UTF8 : H5T_CSET_ASCII));
    ScopedId set(H5Dcreate2(group_, name.c_str(), type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    if (!set) {
        detail::log(detail::kError, L"Cannot create dataset \"" + ov::from_utf8(name) + L"\"");
        return;
    }
    std::vector<const char*> texts;
    texts.reserve(list.texts.size());
    // The pointers borrow from the list's strings, which must stay unchanged until H5Dwrite() has
    // copied them.
    for (const auto& t : list.texts) texts.push_back(t.c_str());
    H5Dwrite(set.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, texts.data());
}

void AxFBaseNode::writeStringArray(const std::string& name, const std::vector<std::string>& texts) {
    writeStringArray(name, EncodedStringList::fromNarrow(texts));
}

void AxFBaseNode::writeWStringArray(const std::string& name, const std::vector<std::wstring>& texts) {
    writeStringArray(name, EncodedStringList::fromWide(texts));
}

void AxFBaseNode::writeTimestamp(const std::string& name, TimePoint time) {
    const std::int64_t ticks = time.time_since_epoch().count();
    if (ticks < 0) return;  // nothing before 1970
    // Ten million ticks make a second, and fractions are dropped: 15000000 ticks give
    // 1970-01-01T00:00:01Z.
    const std::time_t seconds = static_cast<std::time_t>(ticks / 10000000);
    std::tm broken{};
    if (gmtime_r(&seconds, &broken) == nullptr) return;
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &broken);
    if (length == 0) return;
    writeWStringDataset(name, ov::from_utf8(std::string(text, length)));
    // Writing the text recreates the dataset, so the timestamp marker can only be attached
    // afterwards.
    setDatasetDataType(name, makeDataType(EAxFDataTypeBase::timestamp));
}

void AxFBaseNode::removeDataset(const std::string& name) {
    if (refuseWrite()) return;
    // The check restricts deletion to datasets; a subgroup with the same name is left alone.
    if (hasDataset(name)) H5Ldelete(group_, name.c_str(), H5P_DEFAULT);
}

// Needs exactly three values, which HDF5 converts to 32-bit integers. The found flag tells a
// stored 0, 0, 0 from a null node, a missing dataset or one of another size.
AxFVersion AxFBaseNode::readVersionDataset(const AxFBaseNode* node, const std::string& name, bool& found) {
    found = false;
    std::int32_t values[3] = {0, 0, 0};
    if (node == nullptr || !node->hasDataset(name)) return {};
    if (!node->readDataset(name, values, 3, H5T_NATIVE_INT32)) return {};
    found = true;
    return {values[0], values[1], values[2]};
}

}  // namespace axf
