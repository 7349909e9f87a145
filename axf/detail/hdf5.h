// The store's own HDF5 helpers: the one place that includes hdf5.h for the store's sources.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "axf/hdf5_id.h"

static_assert(std::is_same_v<axf::HdfId, hid_t>, "axf::HdfId must be HDF5's hid_t");

namespace axf::detail {

// Data of fewer bytes than this is stored in the object header (the compact layout).
inline constexpr std::uint64_t kCompactLimit = 30720;

// Opens the library once and switches HDF5's own error printing off: failures reach callers
// through results and our exceptions only.
void ensureHdf5();

[[noreturn]] void throwHdf5Failed();

// Closes an HDF5 id of any kind when it goes out of scope.
class ScopedId {
public:
    ScopedId() = default;
    explicit ScopedId(hid_t id) : id_(id) {}
    ScopedId(const ScopedId&) = delete;
    ScopedId& operator=(const ScopedId&) = delete;
    ScopedId(ScopedId&& other) noexcept : id_(other.release()) {}
    ScopedId& operator=(ScopedId&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~ScopedId() { reset(); }

    hid_t get() const { return id_; }
    bool valid() const { return id_ >= 0; }
    explicit operator bool() const { return valid(); }
    hid_t release() {
        const hid_t id = id_;
        id_ = -1;
        return id;
    }
    void reset(hid_t id = -1) {
        if (id_ >= 0) H5Idec_ref(id_);
        id_ = id;
    }

private:
    hid_t id_ = -1;
};

// Object info with the fields the store uses (type, address, file number, reference count).
bool objectInfoByName(hid_t location, const char* name, H5O_info_t& info);
bool objectInfo(hid_t object, H5O_info_t& info);
bool objectInfoByIndex(hid_t group, H5_index_t index, hsize_t position, H5O_info_t& info);
// What tells two ids of one object apart from ids of another: the file number and the object
// address.
using ObjectKey = std::pair<unsigned long, haddr_t>;
inline ObjectKey objectKey(const H5O_info_t& info) { return {info.fileno, info.addr}; }

// The link name at a position; empty when it cannot be read.
std::string linkNameByIndex(hid_t group, H5_index_t index, hsize_t position);

// Hard and soft links are followed; external and user-defined links never are, so a writable
// file never writes through one into another file.
bool isFollowedLink(hid_t group, const char* name);

// Whether a link leads to a group: a hard or soft link to a group; false for other objects, a
// dangling soft link and external or user-defined links. Throws "HDF5 call failed" when the
// object of a hard link cannot be read.
bool isGroupLink(hid_t group, const char* name);
bool isGroupLinkByIndex(hid_t group, H5_index_t index, hsize_t position);
// The same for datasets.
bool isDatasetLink(hid_t group, const char* name);
bool isDatasetLinkByIndex(hid_t group, H5_index_t index, hsize_t position);

// The names of the links that lead to groups (as isGroupLink decides), in the order of the
// index, read in one iteration: an indexed lookup per position makes HDF5 build and sort the
// whole link table of a dense group every time.
std::vector<std::string> groupLinkNames(hid_t group, H5_index_t index);
// The names of the hard and soft links, in the order of the index, in one iteration. A failing
// iteration throws "HDF5 call failed", or with `complete` given, answers the names read before
// and sets it false.
std::vector<std::string> followedLinkNames(hid_t group, H5_index_t index, bool* complete = nullptr);

// True when `count` elements of `elementSize` bytes fit in memory and in what a file of that
// size can hold: deflate expands at most 1032 times, so more than that is a damaged header.
bool plausibleBufferSize(hid_t object, std::uint64_t count, std::uint64_t elementSize);
// The same for the dataset `name` of a group; false when it cannot be opened.
bool plausibleDatasetBuffer(hid_t group, const std::string& name, std::uint64_t count, std::uint64_t elementSize);

// The chunk of a dataset stored as one piece: the whole extent, the outer axis split so that a
// chunk stays below HDF5's 4 GiB limit.
std::vector<hsize_t> wholeArrayChunk(const std::vector<hsize_t>& dims, std::uint64_t elementSize);

// A variable-length C string type with a character set.
hid_t makeVariableStringType(H5T_cset_t cset);

}  // namespace axf::detail
