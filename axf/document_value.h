// The typed value of an AxF document property: thirteen alternatives from a single Boolean to
// n-dimensional float arrays and string lists, with the conversions that run when a value is
// stored into an existing property, their text forms and equality.
#pragma once

#include <boost/multi_array.hpp>

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace boost::posix_time {
class ptime;
}

namespace axf {

// An n-dimensional float array whose extents may change with every assignment.
class AxFDocFloatArray {
public:
    AxFDocFloatArray() = default;
    AxFDocFloatArray(const AxFDocFloatArray& other);
    AxFDocFloatArray& operator=(const AxFDocFloatArray& other);
    AxFDocFloatArray(AxFDocFloatArray&&) noexcept = default;
    AxFDocFloatArray& operator=(AxFDocFloatArray&&) noexcept = default;

    // Copies the new element count from `data` when it is given.
    void assign(const std::vector<std::uint64_t>& dims, const float* data);
    std::uint64_t elementCount() const { return count_; }

    std::unique_ptr<float[]> data;
    std::vector<std::uint64_t> dims;

private:
    std::uint64_t count_ = 0;
};

// boost::multi_array assigns only between equal shapes; a document value takes any shape.
template <std::size_t N>
class AxFDocMultiArray : public boost::multi_array<float, N> {
public:
    using Base = boost::multi_array<float, N>;
    AxFDocMultiArray() = default;
    explicit AxFDocMultiArray(const std::array<std::size_t, N>& shape) : Base(shape) {}
    AxFDocMultiArray(const AxFDocMultiArray& other) : Base(static_cast<const Base&>(other)) {}
    AxFDocMultiArray& operator=(const AxFDocMultiArray& other) {
        if (this != &other) {
            std::array<std::size_t, N> shape;
            for (std::size_t i = 0; i < N; ++i) shape[i] = other.shape()[i];
            this->resize(shape);
            Base::operator=(static_cast<const Base&>(other));
        }
        return *this;
    }
};

using AxFDocArray2D = AxFDocMultiArray<2>;
using AxFDocArray3D = AxFDocMultiArray<3>;
// Nine floats row by row.
using AxFDocMat33 = std::array<float, 9>;
// Three components although the type key says 2D.
struct AxFDocVec3 {
    float x = 0;
    float y = 0;
    float z = 0;
};
struct AxFDocSizeInt {
    std::int32_t first = 0;
    std::int32_t second = 0;
};

using AxFDocValueBase =
    std::variant<bool, std::int32_t, float, std::vector<std::int32_t>, std::vector<float>, AxFDocArray2D,
                 AxFDocArray3D, AxFDocFloatArray, std::wstring, std::vector<std::wstring>, AxFDocMat33, AxFDocVec3,
                 AxFDocSizeInt>;

class AxFDocValue : public AxFDocValueBase {
public:
    enum Index : std::size_t {
        Boolean,
        Integer,
        Decimal,
        ArrayInt1D,
        ArrayDec1D,
        ArrayDec2D,
        ArrayDec3D,
        MultiDimArrayFloat,
        String,
        ArrayString,
        Mat33,
        Vec2D,
        SizeInt
    };

    using AxFDocValueBase::AxFDocValueBase;
    using AxFDocValueBase::operator=;
    AxFDocValue() : AxFDocValueBase(false) {}
    AxFDocValue(const wchar_t* text) : AxFDocValueBase(std::wstring(text)) {}

    // Throws std::bad_variant_access for a value without alternative.
    std::wstring getTypeKeyName() const;
    static AxFDocValue fromText(const std::wstring& text, const std::wstring& typeKey);
    // False, with `fallback` filled in, for alternatives and texts that give no such value.
    bool toBool(bool& out, bool fallback) const;
    bool toFloat(float& out, float fallback) const;
    bool toText(std::wstring& out) const;

    static std::wostream& print(std::wostream& stream, const AxFDocValue& value);

    friend bool operator==(const AxFDocValue& a, const AxFDocValue& b);
    friend bool operator!=(const AxFDocValue& a, const AxFDocValue& b) { return !(a == b); }
};

// Converts `source` into the alternative `target` holds; warnings name `context`. Throws
// std::runtime_error "type not supported for conversion" for the pairs it does not convert.
void convertDocValue(AxFDocValue& target, const AxFDocValue& source, const std::wstring& context);

// Plain ASCII, leading white space, one '+' not followed by a sign, and nothing after the number.
bool parseDocInt(const std::wstring& text, std::int32_t& out);
std::optional<float> parseDocFloat(const std::wstring& text);
// Only the numbers 0 and 1.
bool parseDocBool(const std::wstring& text, bool& out);
// The date forms documents recognise; `out` is set only when one of them reads the text.
bool parseDocDate(const std::wstring& text, boost::posix_time::ptime& out);

}  // namespace axf
