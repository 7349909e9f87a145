/*
 * Wraps the HDF5 C API for link and object lookup, buffer size checks, chunk shapes and string
 * types. The group and dataset tests read the link first and then the object it leads to, so
 * external links and dangling soft links count as neither. Errors surface in different ways: the
 * link type tests throw, the object info lookups return false, and a name lookup by index gives an
 * empty string.
 */
#include "axf/detail/hdf5.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace axf::detail {

void ensureHdf5() {
    static std::once_flag once;
    std::call_once(once, [] { H5open(); });
    // A thread-safe HDF5 build keeps the error stack, and its printing, per thread.
    thread_local bool quiet = false;
    if (!quiet) {
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        quiet = true;
    }
}

void throwHdf5Failed() { throw std::runtime_error("HDF5 call failed"); }

// H5O_INFO_BASIC fills in only the basic fields, such as the type and address; callers must not
// read times or attribute counts from info.
bool objectInfoByName(hid_t location, const char* name, H5O_info_t& info) {
    ensureHdf5();
    return H5Oget_info_by_name2(location, name, &info, H5O_INFO_BASIC, H5P_DEFAULT) >= 0;
}

bool objectInfo(hid_t object, H5O_info_t& info) {
    ensureHdf5();
    return H5Oget_info2(object, &info, H5O_INFO_BASIC) >= 0;
}

bool objectInfoByIndex(hid_t group, H5_index_t index, hsize_t position, H5O_info_t& info) {
    return H5Oget_info_by_idx2(group, ".", index, H5_ITER_INC, position, &info, H5O_INFO_BASIC, H5P_DEFAULT) >= 0;
}

std::string linkNameByIndex(hid_t group, H5_index_t index, hsize_t position) {
    // The first call has no buffer and only returns the length, which excludes the terminator. A
    // name of 4 characters therefore needs a buffer of 5.
    const ssize_t length = H5Lget_name_by_idx(group, ".", index, H5_ITER_INC, position, nullptr, 0, H5P_DEFAULT);
    if (length <= 0) return {};
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, 0);
    if (H5Lget_name_by_idx(group, ".", index, H5_ITER_INC, position, buffer.data(), buffer.size(), H5P_DEFAULT) < 0)
        return {};
    return std::string(buffer.data());
}

namespace {
bool followed(H5L_type_t type) { return type == H5L_TYPE_HARD || type == H5L_TYPE_SOFT; }
}  // namespace

bool isFollowedLink(hid_t group, const char* name) {
    H5L_info_t info;
    return H5Lget_info(group, name, &info, H5P_DEFAULT) >= 0 && followed(info.type);
}

namespace {

H5O_type_t linkedType(hid_t group, const char* name) {
    ensureHdf5();
    H5L_info_t link;
    if (H5Lget_info(group, name, &link, H5P_DEFAULT) < 0) throwHdf5Failed();
    if (!followed(link.type)) return H5O_TYPE_UNKNOWN;
    H5O_info_t info;
    // A hard link always names an existing object, so a failed lookup behind one is a real error
    // and throws.
    if (!objectInfoByName(group, name, info)) {
        if (link.type == H5L_TYPE_SOFT) return H5O_TYPE_UNKNOWN;  // dangling: absent
        throwHdf5Failed();
    }
    return info.type;
}

H5O_type_t linkedTypeByIndex(hid_t group, H5_index_t index, hsize_t position) {
    ensureHdf5();
    H5L_info_t link;
    if (H5Lget_info_by_idx(group, ".", index, H5_ITER_INC, position, &link, H5P_DEFAULT) < 0) throwHdf5Failed();
    if (!followed(link.type)) return H5O_TYPE_UNKNOWN;
    H5O_info_t info;
    if (!objectInfoByIndex(group, index, position, info)) {
        if (link.type == H5L_TYPE_SOFT) return H5O_TYPE_UNKNOWN;
        throwHdf5Failed();
    }
    return info.type;
}

}  // namespace

bool isGroupLink(hid_t group, const char* name) { return linkedType(group, name) == H5O_TYPE_GROUP; }
bool isGroupLinkByIndex(hid_t group, H5_index_t index, hsize_t position) {
    return linkedTypeByIndex(group, index, position) == H5O_TYPE_GROUP;
}
bool isDatasetLink(hid_t group, const char* name) { return linkedType(group, name) == H5O_TYPE_DATASET; }
bool isDatasetLinkByIndex(hid_t group, H5_index_t index, hsize_t position) {
    return linkedTypeByIndex(group, index, position) == H5O_TYPE_DATASET;
}

// With complete given, a failed iteration sets it to false and the names gathered so far are
// returned; without it the failure throws.
std::vector<std::string> followedLinkNames(hid_t group, H5_index_t index, bool* complete) {
    ensureHdf5();
    std::vector<std::string> names;
    // A lambda without captures converts to the C callback type, so the result vector has to
    // travel through the data pointer.
    const auto collect = [](hid_t, const char* name, const H5L_info_t* info, void* data) -> herr_t {
        if (followed(info->type)) static_cast<std::vector<std::string>*>(data)->emplace_back(name);
        return 0;
    };
    hsize_t position = 0;
    const bool failed = H5Literate(group, index, H5_ITER_INC, &position, collect, &names) < 0;
    if (complete != nullptr)
        *complete = !failed;
    else if (failed)
        throwHdf5Failed();
    return names;
}

std::vector<std::string> groupLinkNames(hid_t group, H5_index_t index) {
    // The objects are looked up by name once the iteration is over.
    std::vector<std::string> names;
    for (std::string& name : followedLinkNames(group, index)) {
        H5O_info_t info;
        if (!objectInfoByName(group, name.c_str(), info)) {
            H5L_info_t link;
            if (H5Lget_info(group, name.c_str(), &link, H5P_DEFAULT) >= 0 && link.type == H5L_TYPE_SOFT)
                continue;  // dangling: absent
            throwHdf5Failed();
        }
        if (info.type == H5O_TYPE_GROUP) names.push_back(std::move(name));
    }
    return names;
}

// Also false when the dataset cannot be opened.
bool plausibleDatasetBuffer(hid_t group, const std::string& name, std::uint64_t count, std::uint64_t elementSize) {
    ScopedId set(H5Dopen2(group, name.c_str(), H5P_DEFAULT));
    return set && plausibleBufferSize(set.get(), count, elementSize);
}

bool plausibleBufferSize(hid_t object, std::uint64_t count, std::uint64_t elementSize) {
    // Dividing first avoids a product that wraps round to a small, plausible size.
    if (elementSize != 0 && count > std::numeric_limits<std::size_t>::max() / elementSize) return false;
    const std::uint64_t bytes = count * elementSize;
    ScopedId file(H5Iget_file_id(object));
    hsize_t fileSize = 0;
    if (!file || H5Fget_filesize(file.get(), &fileSize) < 0) return false;
    // Deflate shrinks data by at most about 1032 to 1, so a file of 1,000 bytes can account for no
    // more than 1,032,000 bytes of content.
    constexpr std::uint64_t kDeflateExpansion = 1032;
    // Here the product would exceed 64 bits, so no byte count could be above it.
    if (fileSize > std::numeric_limits<std::uint64_t>::max() / kDeflateExpansion) return true;
    return bytes <= fileSize * kDeflateExpansion;
}

// Keeps the chunk equal to the whole array where it fits below 4 GiB and otherwise cuts only the
// first dimension. For {100000, 4096, 3} with 4-byte elements a row takes 49,152 bytes, 87,381
// rows fit, and the chunk becomes {87381, 4096, 3}.
std::vector<hsize_t> wholeArrayChunk(const std::vector<hsize_t>& dims, std::uint64_t elementSize) {
    constexpr std::uint64_t kChunkLimit = (std::uint64_t{1} << 32) - 1;
    std::vector<hsize_t> chunk = dims;
    if (chunk.empty()) return chunk;
    std::uint64_t rowBytes = elementSize;
    for (std::size_t i = 1; i < dims.size(); ++i) {
        if (dims[i] != 0 && rowBytes > kChunkLimit / dims[i]) {
            chunk[0] = 1;  // one row is too big already: HDF5 refuses it, the writer reports it
            return chunk;
        }
        rowBytes *= dims[i];
    }
    // A zero extent or element size leaves no row size to divide by, so the extents are returned
    // as given.
    if (rowBytes == 0) return chunk;
    const std::uint64_t rows = std::max<std::uint64_t>(1, kChunkLimit / rowBytes);
    if (chunk[0] > rows) chunk[0] = rows;
    return chunk;
}

// The caller owns the returned type and must close it; a negative id means the copy failed.
hid_t makeVariableStringType(H5T_cset_t cset) {
    const hid_t type = H5Tcopy(H5T_C_S1);
    if (type < 0) return type;
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, cset);
    return type;
}

}  // namespace axf::detail
