// Type classification behind Archiver::write and Unarchiver::read, and the little-endian byte
// order of the archive format.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace ov {
// A declaration is enough here, because the traits below only match on the template's name; code
// that creates or dereferences one needs the full definition.
template <class P>
class not_null;
}

namespace ov::serialization::detail {

// Depends on T so that a static_assert on it fires when the enclosing template is instantiated,
// not as soon as the compiler parses it.
template <class T>
inline constexpr bool dependent_false = false;

// Template accepts type parameters only, so templates with a value argument, such as std::array,
// cannot be asked about. The match is exact: const std::vector<int> or a reference to a vector
// gives false.
template <class T, template <class...> class Template>
struct is_specialization : std::false_type {};
template <template <class...> class Template, class... Args>
struct is_specialization<Template<Args...>, Template> : std::true_type {};
template <class T, template <class...> class Template>
inline constexpr bool is_specialization_v = is_specialization<T, Template>::value;

template <class T>
inline constexpr bool is_sequence_v = is_specialization_v<T, std::vector> || is_specialization_v<T, std::list>;

template <class T>
inline constexpr bool is_map_v = is_specialization_v<T, std::map>;

template <class T>
inline constexpr bool is_tuple_like_v = is_specialization_v<T, std::pair> || is_specialization_v<T, std::tuple>;

template <class T>
struct is_owning_pointer : std::false_type {};
template <class E>
struct is_owning_pointer<std::shared_ptr<E>> : std::true_type {};
// Matches the default deleter only; a unique_ptr with a custom deleter is a different type and
// stays false.
template <class E>
struct is_owning_pointer<std::unique_ptr<E>> : std::true_type {};
template <class T>
inline constexpr bool is_owning_pointer_v = is_owning_pointer<T>::value;

template <class T>
struct not_null_traits {
    static constexpr bool value = false;
};
// The pointer alias exists only in this specialization, so test is_not_null_v before naming it.
template <class P>
struct not_null_traits<ov::not_null<P>> {
    static constexpr bool value = true;
    using pointer = P;
};
template <class T>
inline constexpr bool is_not_null_v = not_null_traits<T>::value;

template <class T>
inline constexpr bool is_time_point_v = std::is_same_v<T, std::chrono::system_clock::time_point>;

// Numbers that travel as their raw little-endian bytes. wchar_t has no fixed width across
// platforms and long double no fixed format, so neither is archived directly.
template <class T>
inline constexpr bool is_scalar_number_v =
    std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, wchar_t> &&
    !std::is_same_v<T, long double>;

// T must be trivially copyable for bit_cast. On a big-endian host 0x01020304 lies in memory as 01
// 02 03 04 and comes back stored as 04 03 02 01: a value meant for copying out raw, not for
// arithmetic.
template <class T>
T toLittleEndian(T value) {
    if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
        return value;
    } else {
        auto bytes = std::bit_cast<std::array<std::byte, sizeof(T)>>(value);
        std::reverse(bytes.begin(), bytes.end());
        return std::bit_cast<T>(bytes);
    }
}

// Reversing bytes twice restores them, so one conversion serves both directions.
template <class T>
T fromLittleEndian(T value) {
    return toLittleEndian(value);
}

// Converts in place. On a little-endian host the body is empty and the array is not touched at
// all.
template <class T>
void fromLittleEndian(T* values, std::size_t count) {
    if constexpr (std::endian::native != std::endian::little && sizeof(T) > 1) {
        for (std::size_t i = 0; i < count; ++i) values[i] = fromLittleEndian(values[i]);
    }
}

}  // namespace ov::serialization::detail
