#include "axf/document_value.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/log/core/core.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "axf/detail/log.h"
#include "libs/base/ascii.h"
#include "libs/base/string_conversion.h"
#include "libs/base/uostringstream.h"

namespace axf {

// ---------------------------------------------------------------------------------------------
// AxFDocFloatArray

AxFDocFloatArray::AxFDocFloatArray(const AxFDocFloatArray& other) { assign(other.dims, other.data.get()); }

AxFDocFloatArray& AxFDocFloatArray::operator=(const AxFDocFloatArray& other) {
    if (this != &other) assign(other.dims, other.data.get());
    return *this;
}

void AxFDocFloatArray::assign(const std::vector<std::uint64_t>& newDims, const float* values) {
    std::uint64_t count = newDims.empty() ? 0 : 1;
    for (const std::uint64_t extent : newDims) {
        if (extent != 0 && count > std::numeric_limits<std::size_t>::max() / sizeof(float) / extent)
            throw std::length_error("AxFDocFloatArray: extents too large");
        count *= extent;
    }
    if (count != count_ || (count != 0 && !data)) {
        data.reset();
        if (count != 0) data = std::make_unique<float[]>(static_cast<std::size_t>(count));
        count_ = count;
    }
    if (values != nullptr && count != 0) std::memcpy(data.get(), values, static_cast<std::size_t>(count) * sizeof(float));
    dims = newDims;
}

namespace {

const AxFDocValueBase& base(const AxFDocValue& value) { return value; }

// ---------------------------------------------------------------------------------------------
// Warnings

bool loggingEnabled() { return boost::log::core::get()->get_logging_enabled(); }

void warn(const std::wstring& literal, const std::wstring& context) {
    if (loggingEnabled()) detail::log(detail::kWarning, literal + context + L")");
}

void warnString(const std::wstring& text, const std::wstring& what, const std::wstring& context) {
    if (loggingEnabled())
        detail::log(detail::kWarning, L"Conversion of string '" + text + L"' to " + what +
                                          L" failed: possible loss of information (" + context + L")");
}

[[noreturn]] void unsupported() { throw std::runtime_error("type not supported for conversion"); }

// Truncation toward zero; NaN gives 0 and values outside the int32 range saturate.
std::int32_t truncateToInt(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

template <class Vector>
float firstAsFloat(const Vector& values) {
    return values.empty() ? 0.0f : static_cast<float>(values.front());
}

AxFDocValue toBoolean(const AxFDocValue& source, const std::wstring& context) {
    switch (source.index()) {
        case AxFDocValue::Boolean: return std::get<bool>(source);
        case AxFDocValue::Integer:
            warn(L"Convert int to bool value: possible loss of information (", context);
            return std::get<std::int32_t>(source) != 0;
        case AxFDocValue::Decimal:
            warn(L"Convert float to bool value: loss of information (", context);
            return std::get<float>(source) != 0.0f;  // NaN compares unequal, so it gives true
        case AxFDocValue::ArrayInt1D: {
            const auto& values = std::get<std::vector<std::int32_t>>(source);
            if (values.empty()) return false;
            warn(L"Convert int array to single bool value: loss of information (", context);
            return values.front() != 0;
        }
        case AxFDocValue::ArrayDec1D: {
            const auto& values = std::get<std::vector<float>>(source);
            if (values.empty()) return false;
            warn(L"Convert float array to single bool value: loss of information (", context);
            return values.front() != 0.0f;
        }
        case AxFDocValue::String: {
            const auto& text = std::get<std::wstring>(source);
            bool value = false;
            if (parseDocBool(text, value)) return value;
            warnString(text, L"bool", context);
            return false;
        }
        default: unsupported();
    }
}

AxFDocValue toInteger(const AxFDocValue& source, const std::wstring& context) {
    static const std::wstring arrayWarning = L"Convert array to single value: loss of information (";
    switch (source.index()) {
        case AxFDocValue::Boolean: return std::int32_t{std::get<bool>(source) ? 1 : 0};
        case AxFDocValue::Integer: return std::get<std::int32_t>(source);
        case AxFDocValue::Decimal:
            warn(L"Convert float to int: possible loss of information (", context);
            return truncateToInt(std::get<float>(source));
        case AxFDocValue::ArrayInt1D: {
            const auto& values = std::get<std::vector<std::int32_t>>(source);
            if (values.size() > 1) warn(arrayWarning, context);
            return values.empty() ? 0 : values.front();
        }
        case AxFDocValue::ArrayDec1D: {
            const auto& values = std::get<std::vector<float>>(source);
            if (values.size() > 1) warn(arrayWarning, context);
            return values.empty() ? 0 : truncateToInt(values.front());
        }
        case AxFDocValue::String: {
            std::int32_t value = 0;
            if (parseDocInt(std::get<std::wstring>(source), value)) return value;
            warn(L"Conversion of string to int failed: possible loss of information (", context);
            return std::int32_t{0};
        }
        default: unsupported();
    }
}

AxFDocValue toDecimal(const AxFDocValue& source, const std::wstring& context) {
    static const std::wstring arrayWarning = L"Convert array to single value: loss of information (";
    switch (source.index()) {
        case AxFDocValue::Boolean: return std::get<bool>(source) ? 1.0f : 0.0f;
        case AxFDocValue::Integer: return static_cast<float>(std::get<std::int32_t>(source));
        case AxFDocValue::Decimal: return std::get<float>(source);
        case AxFDocValue::ArrayInt1D: {
            const auto& values = std::get<std::vector<std::int32_t>>(source);
            if (values.size() > 1) warn(arrayWarning, context);
            return firstAsFloat(values);
        }
        case AxFDocValue::ArrayDec1D: {
            const auto& values = std::get<std::vector<float>>(source);
            if (values.size() > 1) warn(arrayWarning, context);
            return firstAsFloat(values);
        }
        case AxFDocValue::String: {
            const auto& text = std::get<std::wstring>(source);
            if (const auto value = parseDocFloat(text)) return *value;
            warnString(text, L"float", context);
            return 0.0f;
        }
        default: unsupported();
    }
}

AxFDocValue toDecimalArray(const AxFDocValue& source, const std::wstring& context) {
    switch (source.index()) {
        case AxFDocValue::Integer: return std::vector<float>{static_cast<float>(std::get<std::int32_t>(source))};
        case AxFDocValue::Decimal: return std::vector<float>{std::get<float>(source)};
        case AxFDocValue::ArrayInt1D: {
            const auto& values = std::get<std::vector<std::int32_t>>(source);
            return std::vector<float>(values.begin(), values.end());
        }
        case AxFDocValue::ArrayDec1D: return std::get<std::vector<float>>(source);
        case AxFDocValue::String: {
            const auto& text = std::get<std::wstring>(source);
            if (const auto value = parseDocFloat(text)) return std::vector<float>{*value};
            warnString(text, L"float", context);
            return std::vector<float>{};
        }
        case AxFDocValue::ArrayString: {
            std::vector<float> out;
            for (const auto& text : std::get<std::vector<std::wstring>>(source)) {
                const auto value = parseDocFloat(text);
                if (!value) warnString(text, L"float", context);
                out.push_back(value.value_or(0.0f));
            }
            return out;
        }
        case AxFDocValue::Vec2D: {
            const auto& v = std::get<AxFDocVec3>(source);
            return std::vector<float>{v.x, v.y, v.z};
        }
        case AxFDocValue::SizeInt: {
            const auto& s = std::get<AxFDocSizeInt>(source);
            return std::vector<float>{static_cast<float>(s.first), static_cast<float>(s.second)};
        }
        default: unsupported();
    }
}

template <class Vector>
AxFDocVec3 firstThree(const Vector& values, const std::wstring& context) {
    if (values.size() > 3)
        warn(L"Convert array with more than 3 elements to Vec3f: loss of information (", context);
    else if (values.size() < 3)
        warn(L"Convert array with less than 3 elements to Vec3f: missing values are set to 0 (", context);
    float v[3] = {0, 0, 0};
    for (std::size_t i = 0; i < 3 && i < values.size(); ++i) v[i] = static_cast<float>(values[i]);
    return {v[0], v[1], v[2]};
}

AxFDocValue toVec(const AxFDocValue& source, const std::wstring& context) {
    switch (source.index()) {
        case AxFDocValue::Integer: {
            const auto v = static_cast<float>(std::get<std::int32_t>(source));
            return AxFDocVec3{v, v, v};
        }
        case AxFDocValue::Decimal: {
            const float v = std::get<float>(source);
            return AxFDocVec3{v, v, v};
        }
        case AxFDocValue::ArrayInt1D: return firstThree(std::get<std::vector<std::int32_t>>(source), context);
        case AxFDocValue::ArrayDec1D: return firstThree(std::get<std::vector<float>>(source), context);
        case AxFDocValue::Vec2D: return std::get<AxFDocVec3>(source);
        default: unsupported();
    }
}

// ---------------------------------------------------------------------------------------------
// Printing

template <class Range>
void printList(std::wostream& out, const Range& values) {
    bool first = true;
    for (const auto& v : values) {
        out << (first ? L"[" : L" ") << v;
        first = false;
    }
    if (!first) out << L']';
}

void printRows(std::wostream& out, const boost::const_multi_array_ref<float, 2>& array) {
    if (array.shape()[1] == 0) return;
    for (std::size_t r = 0; r < array.shape()[0]; ++r) {
        out << L'[';
        for (std::size_t c = 0; c < array.shape()[1]; ++c) out << (c ? L" " : L"") << array[r][c];
        out << L']';
    }
}

struct Printer {
    std::wostream& out;
    void operator()(bool v) const { out << (v ? 1 : 0); }
    void operator()(std::int32_t v) const { out << v; }
    void operator()(float v) const { out << v; }
    void operator()(const std::vector<std::int32_t>& v) const { printList(out, v); }
    void operator()(const std::vector<float>& v) const { printList(out, v); }
    void operator()(const std::vector<std::wstring>& v) const { printList(out, v); }
    void operator()(const AxFDocFloatArray& v) const {
        printList(out, std::vector<float>(v.data.get(), v.data.get() + v.elementCount()));
    }
    void operator()(const AxFDocArray2D& v) const { printRows(out, v); }
    void operator()(const AxFDocArray3D& v) const {
        const std::size_t slices = v.shape()[0];
        if (slices == 0) return;
        const std::size_t sliceSize = v.shape()[1] * v.shape()[2];
        const std::array<std::size_t, 2> shape = {v.shape()[1], v.shape()[2]};
        out << L'[';
        for (std::size_t s = 0; s < slices; ++s) {
            if (s) out << L' ';
            printRows(out, boost::const_multi_array_ref<float, 2>(v.data() + s * sliceSize, shape));
        }
        out << L']';
    }
    void operator()(const std::wstring& v) const { out << v; }
    void operator()(const AxFDocMat33& m) const {
        for (int r = 0; r < 3; ++r)
            out << (r ? L"\n" : L"") << m[r * 3] << L' ' << m[r * 3 + 1] << L' ' << m[r * 3 + 2];
    }
    void operator()(const AxFDocVec3& v) const { out << v.x << L' ' << v.y << L' ' << v.z; }
    void operator()(const AxFDocSizeInt& s) const { out << s.first << L" x " << s.second; }
};

std::wstring printed(const AxFDocValue& value) {
    base::UOStringStream stream;
    AxFDocValue::print(stream, value);
    return stream.str();
}

// ---------------------------------------------------------------------------------------------
// Equality

struct Equal {
    template <class A, class B>
    bool operator()(const A&, const B&) const {
        return false;
    }
    template <class A>
    bool operator()(const A& a, const A& b) const {
        return a == b;
    }
    bool operator()(const std::vector<float>& a, const std::vector<float>& b) const {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    template <std::size_t N>
    bool operator()(const AxFDocMultiArray<N>& a, const AxFDocMultiArray<N>& b) const {
        return std::equal(a.shape(), a.shape() + N, b.shape()) &&
               std::equal(a.data(), a.data() + a.num_elements(), b.data());
    }
    bool operator()(const AxFDocFloatArray& a, const AxFDocFloatArray& b) const {
        return a.elementCount() == b.elementCount() &&
               std::equal(a.data.get(), a.data.get() + a.elementCount(), b.data.get());
    }
    bool operator()(const AxFDocMat33& a, const AxFDocMat33& b) const {
        return std::equal(a.begin(), a.end(), b.begin());
    }
    bool operator()(const AxFDocVec3& a, const AxFDocVec3& b) const { return a.x == b.x && a.y == b.y && a.z == b.z; }
    bool operator()(const AxFDocSizeInt& a, const AxFDocSizeInt& b) const {
        return a.first == b.first && a.second == b.second;
    }
};

// ---------------------------------------------------------------------------------------------
// Text

struct DateFormat {
    const wchar_t* format;
    const wchar_t* required;
};

const std::vector<DateFormat>& dateFormats() {
    static const std::vector<DateFormat> formats = {
        {L"%Y-%m-%dT%H:%M:%S", L"-T:"},
        {L"%Y-%m-%d %H:%M:%S", L"-:"},
        {L"%Y/%m/%d %H:%M:%S", L"/:"},
        {L"%d-%m-%Y", L"-"},
    };
    return formats;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void convertDocValue(AxFDocValue& target, const AxFDocValue& source, const std::wstring& context) {
    if (target.valueless_by_exception() || source.valueless_by_exception()) throw std::bad_variant_access();
    if (target.index() == source.index()) {
        target = source;
        return;
    }
    switch (target.index()) {
        case AxFDocValue::Boolean: target = toBoolean(source, context); return;
        case AxFDocValue::Integer: target = toInteger(source, context); return;
        case AxFDocValue::Decimal: target = toDecimal(source, context); return;
        case AxFDocValue::ArrayDec1D: target = toDecimalArray(source, context); return;
        case AxFDocValue::Vec2D: target = toVec(source, context); return;
        case AxFDocValue::String: target = printed(source); return;
        default: unsupported();
    }
}

bool parseDocInt(const std::wstring& text, std::int32_t& out) {
    const auto value = ov::from_string<std::optional<std::int32_t>>(text);
    if (!value) return false;
    out = *value;
    return true;
}

std::optional<float> parseDocFloat(const std::wstring& text) { return ov::from_string<std::optional<float>>(text); }

bool parseDocBool(const std::wstring& text, bool& out) {
    const auto value = ov::from_string<std::optional<std::int8_t>>(text);
    if (!value || (*value != 0 && *value != 1)) return false;
    out = *value == 1;
    return true;
}

bool parseDocDate(const std::wstring& text, boost::posix_time::ptime& out) {
    for (const DateFormat& row : dateFormats()) {
        bool present = true;
        for (const wchar_t* c = row.required; *c != 0; ++c) present = present && text.find(*c) != std::wstring::npos;
        if (!present) continue;
        boost::posix_time::ptime value(boost::date_time::not_a_date_time);
        try {
            // The stream owns the facet through its locale.
            auto* facet = new boost::posix_time::wtime_input_facet(row.format);
            facet->time_duration_format(L"%O:%M:%S%F");
            std::wistringstream stream(text);
            stream.imbue(std::locale(std::locale::classic(), facet));
            stream >> value;
        } catch (const std::exception&) {
            // Boost throws for fields out of range (a 13th month); that is a text that does not read.
            continue;
        }
        if (!value.is_special()) {
            out = value;
            return true;
        }
    }
    return false;
}

std::wstring AxFDocValue::getTypeKeyName() const {
    static const wchar_t* const keys[] = {L"Boolean",     L"Integer",  L"Decimal",           L"ArrayInt1D", L"ArrayDec1D",
                                          L"ArrayDec2D",  L"ArrayDec3D", L"MultiDimArrayFloat", L"String",     L"ArrayString",
                                          L"Mat33",       L"Vec2D",    L"SizeInt"};
    if (valueless_by_exception()) throw std::bad_variant_access();
    return keys[index()];
}

AxFDocValue AxFDocValue::fromText(const std::wstring& text, const std::wstring& typeKey) {
    if (ov::equals_ignoring_ascii_case(typeKey, L"Boolean")) {
        if (ov::equals_ignoring_ascii_case(text, L"yes") || ov::equals_ignoring_ascii_case(text, L"true")) return true;
        if (ov::equals_ignoring_ascii_case(text, L"no") || ov::equals_ignoring_ascii_case(text, L"false")) return false;
        bool value = false;
        return parseDocBool(text, value) && value;
    }
    if (ov::equals_ignoring_ascii_case(typeKey, L"Decimal")) return parseDocFloat(text).value_or(0.0f);
    if (ov::equals_ignoring_ascii_case(typeKey, L"Integer")) {
        std::int32_t value = 0;
        return parseDocInt(text, value) ? value : std::int32_t{0};
    }
    if (ov::equals_ignoring_ascii_case(typeKey, L"String") || ov::equals_ignoring_ascii_case(typeKey, L"Enumeration"))
        return AxFDocValue(text);
    // parseDocFloat reads every text parseDocInt and parseDocBool read, so every number is a Decimal.
    if (const auto number = parseDocFloat(text)) return *number;
    boost::posix_time::ptime date;
    if (parseDocDate(text, date)) {
        const std::wstring iso = boost::posix_time::to_iso_extended_wstring(date);
        detail::log(detail::kInfo, L"recognized " + text + L" as date and converted to iso standard " + iso);
        return iso;
    }
    return AxFDocValue(text);
}

bool AxFDocValue::toBool(bool& out, bool fallback) const {
    switch (index()) {
        case Boolean: out = std::get<bool>(*this); return true;
        case Integer: out = std::get<std::int32_t>(*this) != 0; return true;
        case Decimal: out = std::get<float>(*this) != 0.0f; return true;
        case String:
            if (parseDocBool(std::get<std::wstring>(*this), out)) return true;
            break;
        default: break;
    }
    out = fallback;
    return false;
}

bool AxFDocValue::toFloat(float& out, float fallback) const {
    switch (index()) {
        case Boolean: out = std::get<bool>(*this) ? 1.0f : 0.0f; return true;
        case Integer: out = static_cast<float>(std::get<std::int32_t>(*this)); return true;
        case Decimal: out = std::get<float>(*this); return true;
        case String:
            if (const auto value = parseDocFloat(std::get<std::wstring>(*this))) {
                out = *value;
                return true;
            }
            break;
        default: break;
    }
    out = fallback;
    return false;
}

bool AxFDocValue::toText(std::wstring& out) const {
    out = index() == String ? std::get<std::wstring>(*this) : printed(*this);
    return true;
}

std::wostream& AxFDocValue::print(std::wostream& stream, const AxFDocValue& value) {
    std::visit(Printer{stream}, base(value));
    return stream;
}

bool operator==(const AxFDocValue& a, const AxFDocValue& b) {
    if (a.valueless_by_exception() || b.valueless_by_exception())
        return a.valueless_by_exception() && b.valueless_by_exception();
    return std::visit(Equal{}, base(a), base(b));
}

}  // namespace axf
