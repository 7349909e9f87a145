// Writing and reading tables as compound datasets.
#include "axf/table.h"

#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/detail/hdf5.h"
#include "axf/detail/log.h"

namespace axf {
namespace {

using detail::kCompactLimit;
using detail::ScopedId;

constexpr std::uint64_t kMaxCount = std::numeric_limits<std::int32_t>::max();  // rows and row size are int32

// The member type written for a numeric column kind.
template <class T>
hid_t memberType() {
    // The last branch takes whatever type is left, so a numeric kind added to AxFTableColumn
    // without its own line here would be written as unsigned long long. AxFLong32 becomes a plain
    // 32-bit integer member, which readTable brings back as an int column.
    if constexpr (std::is_same_v<T, float>) return H5T_NATIVE_FLOAT;
    else if constexpr (std::is_same_v<T, double>) return H5T_NATIVE_DOUBLE;
    else if constexpr (std::is_same_v<T, signed char>) return H5T_NATIVE_SCHAR;
    else if constexpr (std::is_same_v<T, short>) return H5T_NATIVE_SHORT;
    else if constexpr (std::is_same_v<T, int>) return H5T_NATIVE_INT;
    else if constexpr (std::is_same_v<T, AxFLong32>) return H5T_NATIVE_INT32;
    else if constexpr (std::is_same_v<T, long long>) return H5T_NATIVE_LLONG;
    else if constexpr (std::is_same_v<T, unsigned char>) return H5T_NATIVE_UCHAR;
    else if constexpr (std::is_same_v<T, unsigned short>) return H5T_NATIVE_USHORT;
    else if constexpr (std::is_same_v<T, unsigned int>) return H5T_NATIVE_UINT;
    else if constexpr (std::is_same_v<T, AxFULong32>) return H5T_NATIVE_UINT32;
    else return H5T_NATIVE_ULLONG;
}

std::uint64_t rowCount(const AxFTableColumn& column) {
    return std::visit([](const auto& values) -> std::uint64_t { return values.size(); }, column);
}

// Member width in bytes; 0 for a string column too wide to count.
std::uint64_t memberWidth(const AxFTableColumn& column) {
    // All texts of a column share one width, the longest text plus a terminating null: "a" and
    // "abcd" give 5, and a column of empty texts gives 1.
    if (const auto* texts = std::get_if<std::vector<std::string>>(&column)) {
        std::uint64_t longest = 0;
        for (const auto& text : *texts) longest = std::max<std::uint64_t>(longest, text.size());
        return longest < kMaxCount ? longest + 1 : 0;
    }
    // sizeof does not evaluate values[0], so this also holds for a column without rows.
    return std::visit([](const auto& values) -> std::uint64_t { return sizeof(values[0]); }, column);
}

// Places the column at `offset` of every row and adds its member; false when HDF5 refuses it.
bool placeColumn(const std::string& name, const AxFTableColumn& column, std::uint64_t offset, std::uint64_t width,
                 std::uint64_t rowSize, unsigned char* buffer, hid_t compound) {
    if (const auto* texts = std::get_if<std::vector<std::string>>(&column)) {
        // The buffer arrives zero-filled, so copying the characters is enough: the zeros left in
        // the width terminate the text and pad the shorter ones.
        for (std::size_t r = 0; r < texts->size(); ++r)
            std::memcpy(buffer + r * rowSize + offset, (*texts)[r].data(), (*texts)[r].size());
        // The predefined H5T_C_S1 is one character wide and cannot be changed, so a copy takes the
        // width. H5Tinsert keeps its own copy of the type, so this one may close on return.
        ScopedId type(H5Tcopy(H5T_C_S1));
        if (!type || H5Tset_size(type.get(), width) < 0) return false;
        return H5Tinsert(compound, name.c_str(), offset, type.get()) >= 0;
    }
    return std::visit(
        [&](const auto& values) {
            using T = std::decay_t<decltype(values[0])>;
            // String columns have returned above, but the visitor is still instantiated for them,
            // and std::string objects must not be copied as raw bytes.
            if constexpr (std::is_same_v<T, std::string>) {
                return false;
            } else {
                // Rows have no padding, so a value may lie at an address unsuitable for its type;
                // memcpy does not mind. A short followed by a double puts the double at offset 2
                // of a 10-byte row.
                for (std::size_t r = 0; r < values.size(); ++r)
                    std::memcpy(buffer + r * rowSize + offset, &values[r], sizeof(T));
                return H5Tinsert(compound, name.c_str(), offset, memberType<T>()) >= 0;
            }
        },
        column);
}

// T decides which alternative the column holds afterwards. The buffer must span rows * rowSize
// bytes, and the member at the offset must be sizeof(T) wide; nothing is checked here.
template <class T>
void fillColumn(AxFTableColumn& column, const unsigned char* buffer, std::uint64_t rows, std::uint64_t rowSize,
                std::uint64_t offset) {
    std::vector<T> values(rows);
    for (std::uint64_t r = 0; r < rows; ++r) std::memcpy(&values[r], buffer + r * rowSize + offset, sizeof(T));
    column = std::move(values);
}

// The numeric column kind of a native member type; false for every other type.
bool fillNumericColumn(hid_t native, AxFTableColumn& column, const unsigned char* buffer, std::uint64_t rows,
                       std::uint64_t rowSize, std::uint64_t offset) {
    // Fixed widths: "long" of the native types is 64 bits here and would shadow long long.
    const auto is = [native](hid_t type) { return H5Tequal(native, type) > 0; };
    // The whole type is compared, so enumerations, nested compounds and strings match no branch,
    // and the column is then left as it was.
    if (is(H5T_NATIVE_FLOAT)) fillColumn<float>(column, buffer, rows, rowSize, offset);
    else if (is(H5T_NATIVE_DOUBLE)) fillColumn<double>(column, buffer, rows, rowSize, offset);
    else if (is(H5T_NATIVE_INT8)) fillColumn<signed char>(column, buffer, rows, rowSize, offset);
    else if (is(H5T_NATIVE_INT16)) fillColumn<short>(column, buffer, rows, rowSize, offset);
    else if (is(H5T_NATIVE_INT32)) fillColumn<int>(column, buffer, rows, rowSize, offset);
    else if (is(H5T_NATIVE_INT64)) fillColumn<long long>(column, buffer, rows, rowSize, offset);
    else if (is(H5T_NATIVE_UINT8)) fillColumn<unsigned char>(column, buffer, rows, rowSize, offset);
    else if (is(H5T_NATIVE_UINT16)) fillColumn<unsigned short>(column, buffer, rows, rowSize, offset);
    else if (is(H5T_NATIVE_UINT32)) fillColumn<unsigned int>(column, buffer, rows, rowSize, offset);
    else if (is(H5T_NATIVE_UINT64)) fillColumn<unsigned long long>(column, buffer, rows, rowSize, offset);
    else return false;
    return true;
}

// A fixed-length, null-terminated ASCII string of exactly `width` bytes.
bool isPlainString(hid_t native, std::uint64_t width) {
    // Character set and padding take part in the comparison, so UTF-8, space-padded and
    // variable-length strings are all refused.
    ScopedId plain(H5Tcopy(H5T_C_S1));
    return plain && H5Tset_size(plain.get(), width) >= 0 && H5Tequal(native, plain.get()) > 0;
}

// Members must follow each other inside the compound: HDF5 reads overlapping or outlying
// members of a damaged file into and past each other.
bool membersInOrder(hid_t compound) {
    const int count = H5Tget_nmembers(compound);
    const std::size_t size = H5Tget_size(compound);
    // HDF5 reports failure as a negative member count or a zero size, so both are caught here
    // together with a compound that has no members.
    if (count <= 0 || size == 0) return false;
    std::uint64_t end = 0;
    for (int i = 0; i < count; ++i) {
        ScopedId type(H5Tget_member_type(compound, static_cast<unsigned>(i)));
        const std::size_t memberSize = type ? H5Tget_size(type.get()) : 0;
        const std::uint64_t offset = H5Tget_member_offset(compound, static_cast<unsigned>(i));
        // Gaps are allowed, overlaps are not. In a 12-byte compound, 4 bytes at 0 and 8 bytes at 4
        // pass; with the second at 2 the check fails, because 2 < 4. Testing offset > size first
        // keeps size - offset from wrapping.
        if (memberSize == 0 || offset < end || offset > size || memberSize > size - offset) return false;
        end = offset + memberSize;
    }
    return true;
}

std::string memberName(hid_t compound, unsigned index) {
    // HDF5 allocates the name, so it must be released with H5free_memory once it has been copied.
    char* name = H5Tget_member_name(compound, index);
    if (name == nullptr) return {};
    std::string out(name);
    H5free_memory(name);
    return out;
}

}  // namespace

// Sizes are settled first, then one packed buffer and its matching compound type are filled column
// by column, and the dataset is created last. For three rows of an int column "id" and a string
// column "label" whose longest text has 4 characters, the widths are 4 and 5, a row is 9 bytes,
// the buffer 27, and "label" starts at offset 4.
bool AxFBaseNode::writeTable(const std::string& name, const AxFTable& table) {
    detail::ensureHdf5();
    if (refuseWrite()) return false;
    // An existing dataset of this name goes before the table is checked, so a table refused below
    // leaves none under the name.
    removeDataset(name);
    if (table.empty()) return false;
    // The first column sets the row count that the others must match.
    const std::uint64_t rows = rowCount(table.begin()->second);
    if (rows == 0 || rows > kMaxCount) return false;
    std::vector<std::uint64_t> widths;
    std::uint64_t rowSize = 0;
    for (const auto& [column, values] : table) {
        const std::uint64_t width = memberWidth(values);
        if (rowCount(values) != rows || width == 0) return false;
        widths.push_back(width);
        rowSize += width;
        // Checked after each addition, so the sum stays far from wrapping however many columns
        // there are.
        if (rowSize > kMaxCount) return false;
    }
    // Both factors are below 2^31, so the product cannot wrap in 64 bits.
    const std::uint64_t bytes = rows * rowSize;
    if (bytes > std::numeric_limits<std::size_t>::max()) return false;

    std::vector<unsigned char> buffer(bytes, 0);
    ScopedId compound(H5Tcreate(H5T_COMPOUND, rowSize));
    if (!compound) return false;
    std::uint64_t offset = 0;
    std::size_t i = 0;
    // The map iterates in the same order as in the loop above, which is what lets widths[i] belong
    // to this column.
    for (const auto& [column, values] : table) {
        if (!placeColumn(column, values, offset, widths[i], rowSize, buffer.data(), compound.get())) return false;
        offset += widths[i++];
    }

    ScopedId properties;
    // Both sides are rounded down to whole KiB, so 2047 bytes count as 1. Smaller tables use the
    // compact layout, which keeps the data in the object header, where HDF5 allows only little
    // space.
    if (bytes / 1024 >= kCompactLimit / 1024) {
        // The list is copied because the chunk shape set below belongs to this dataset alone and
        // must not reach the file's own list.
        properties.reset(H5Pcopy(file_->getDatasetCreationList()));
        // HDF5 runs filters such as compression only on chunked datasets.
        if (properties && file_->getCompressionLevel() != 0) {
            const std::vector<hsize_t> chunk = detail::wholeArrayChunk({rows}, rowSize);
            H5Pset_chunk(properties.get(), 1, chunk.data());
        }
    } else {
        properties.reset(H5Pcreate(H5P_DATASET_CREATE));
        if (properties) H5Pset_layout(properties.get(), H5D_COMPACT);
    }
    // Without maximum dimensions the extent is fixed, so rows cannot be appended later.
    const hsize_t extent = rows;
    ScopedId space(H5Screate_simple(1, &extent, nullptr));
    if (!properties || !space) return false;
    ScopedId set(H5Dcreate2(group_, name.c_str(), compound.get(), space.get(), H5P_DEFAULT, properties.get(),
                            H5P_DEFAULT));
    if (!set) return false;
    return H5Dwrite(set.get(), compound.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data()) >= 0;
}

// An empty wanted set selects every member; names in it that the dataset lacks are ignored, but if
// none matches, the result is false. The table is cleared first, so nothing from an earlier read
// survives.
bool AxFBaseNode::readTable(const std::string& name, AxFTable& table, const std::set<std::string>& wanted) const {
    table.clear();
    if (!hasDataset(name)) return false;
    ScopedId set(H5Dopen2(group_, name.c_str(), H5P_DEFAULT));
    ScopedId fileType(set ? H5Dget_type(set.get()) : -1);
    ScopedId space(set ? H5Dget_space(set.get()) : -1);
    // Rank 1 only: a read of more axes would fill a buffer sized for the first one.
    if (!fileType || !space || H5Tget_class(fileType.get()) != H5T_COMPOUND ||
        H5Sget_simple_extent_ndims(space.get()) != 1 || !membersInOrder(fileType.get()))
        return false;

    // The memory type holds the wanted members at consecutive offsets in their native form,
    // so values arrive in this machine's byte order.
    const unsigned count = static_cast<unsigned>(H5Tget_nmembers(fileType.get()));
    std::vector<std::pair<std::string, ScopedId>> members;
    std::uint64_t memorySize = 0;
    for (unsigned i = 0; i < count; ++i) {
        std::string member = memberName(fileType.get(), i);
        if (!wanted.empty() && wanted.count(member) == 0) continue;
        ScopedId type(H5Tget_member_type(fileType.get(), i));
        ScopedId native(type ? H5Tget_native_type(type.get(), H5T_DIR_ASCEND) : -1);
        if (!native) return false;
        memorySize += H5Tget_size(native.get());
        members.emplace_back(std::move(member), std::move(native));
    }
    // The compound's full size is needed before members can be inserted, so the sizes are summed
    // in one pass and the offsets assigned in the next.
    if (memorySize == 0) return false;
    ScopedId memoryType(H5Tcreate(H5T_COMPOUND, memorySize));
    if (!memoryType) return false;
    std::vector<std::uint64_t> offsets;
    std::uint64_t offset = 0;
    for (const auto& [member, native] : members) {
        if (H5Tinsert(memoryType.get(), member.c_str(), offset, native.get()) < 0) return false;
        offsets.push_back(offset);
        offset += H5Tget_size(native.get());
    }

    hsize_t rows = 0;
    if (H5Sget_simple_extent_dims(space.get(), &rows, nullptr) != 1) return false;
    // The row count comes from the file, so it is checked against the row size before memory is
    // allocated from it.
    if (!detail::plausibleBufferSize(set.get(), rows, memorySize)) return false;
    std::vector<unsigned char> buffer(rows * memorySize);
    // HDF5 matches compound members by name, which is why a memory type with only some of them, at
    // other offsets, reads correctly.
    if (H5Dread(set.get(), memoryType.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data()) < 0) return false;
    // Variable-length members are refused below, but HDF5 has allocated them.
    struct Reclaim {
        // This guard must stay declared after the buffer and the ids it refers to: it is then
        // destroyed before them, on each way out below. HDF5 classes variable-length strings as
        // H5T_STRING and not H5T_VLEN, hence the two tests.
        hid_t type, space;
        void* data;
        ~Reclaim() {
            if (H5Tdetect_class(type, H5T_VLEN) > 0 || H5Tdetect_class(type, H5T_STRING) > 0)
                H5Dvlen_reclaim(type, space, H5P_DEFAULT, data);
        }
    } reclaim{memoryType.get(), space.get(), buffer.data()};

    for (std::size_t i = 0; i < members.size(); ++i) {
        const hid_t native = members[i].second.get();
        // A member reaches to the next offset, the last one to the end of the row: offsets 0 and 4
        // in a 14-byte row give widths 4 and 10.
        const std::uint64_t width = (i + 1 < members.size() ? offsets[i + 1] : memorySize) - offsets[i];
        AxFTableColumn column;
        if (fillNumericColumn(native, column, buffer.data(), rows, memorySize, offsets[i])) {
        } else if (isPlainString(native, width)) {
            std::vector<std::string> texts(rows);
            for (std::uint64_t r = 0; r < rows; ++r) {
                const char* start = reinterpret_cast<const char*>(buffer.data() + r * memorySize + offsets[i]);
                // The width bounds the search, since text from a file may fill its member without
                // a terminating null.
                texts[r].assign(start, strnlen(start, width));
            }
            column = std::move(texts);
        } else {
            // One member of an unsupported type fails the whole read; columns stored before it
            // stay in the table.
            return false;
        }
        table[members[i].first] = std::move(column);
    }
    return true;
}

}  // namespace axf
