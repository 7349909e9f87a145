// Tables of named, typed columns, as the store keeps them in one-dimensional compound datasets
// (one member per column, in column-name order, without gaps).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace axf {

// The format's "long" columns are 32 bits wide, as long was where the format was made; these
// keep that column kind apart from int while holding the same four bytes.
enum class AxFLong32 : std::int32_t {};
enum class AxFULong32 : std::uint32_t {};

// The column kinds in their stored order: the index of the alternative is the kind.
using AxFTableColumn =
    std::variant<std::vector<float>, std::vector<double>, std::vector<signed char>, std::vector<short>,
                 std::vector<int>, std::vector<AxFLong32>, std::vector<long long>, std::vector<unsigned char>,
                 std::vector<unsigned short>, std::vector<unsigned int>, std::vector<AxFULong32>,
                 std::vector<unsigned long long>, std::vector<std::string>>;

// Column name (byte order) to column; every column has the same number of rows.
using AxFTable = std::map<std::string, AxFTableColumn>;

}  // namespace axf
