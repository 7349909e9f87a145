/*
 * Converts text to numbers, compares names and averages image values. Both failures of parseInt
 * leave through throwWideNumberFormatError, so they share one message format, and the two
 * findNamedIndex forms share one search and differ only in the comparison they pass to it.
 */
#include "processing/import/import_helpers.h"

#include <system_error>
#include <typeinfo>

#include "libs/base/string_conversion.h"
#include "libs/image/image_view.h"
#include "processing/measurementexchange/cxf_adaptor.h"

namespace KORVELT::import {

int parseInt(const std::wstring& text) {
    int value = 0;
    const ov::detail::from_string_result result = ov::from_string(text, value);
    if (result.ec != std::errc{}) throwWideNumberFormatError<int>(static_cast<int>(result.ec), text);
    // Text such as "12x" converts to 12 with no error code; only this test rejects it.
    if (!result.complete) throwWideNumberFormatError<int>(0, text);
    return value;
}

template <class T>
void throwWideNumberFormatError(int error, const std::wstring& text) {
    ov::detail::from_string_result result;
    result.ec = static_cast<std::errc>(error);
    ov::detail::throw_number_error(ov::to_utf8(text), result, typeid(T));
}

// The template body is in this source file, so other units can link only against the types
// instantiated here; another type needs its own line.
template void throwWideNumberFormatError<int>(int, const std::wstring&);
template void throwWideNumberFormatError<float>(int, const std::wstring&);

std::wstring longestCommonSubstring(const std::wstring& first, const std::wstring& second) {
    std::size_t bestStart = 0;
    std::size_t bestLength = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        for (std::size_t j = 0; j < second.size(); ++j) {
            std::size_t k = 0;
            while (i + k < first.size() && j + k < second.size() && first[i + k] == second[j + k]) ++k;
            if (k > bestLength) {
                bestStart = i;
                bestLength = k;
            }
        }
    }
    // For "Red_A1" and "Blue_A1" the "e" at 1 is the best match until i = 3 finds "_A1", giving
    // substr(3, 3). With nothing in common this is substr(0, 0), valid even for an empty `first`.
    return first.substr(bestStart, bestLength);
}

namespace {

template <class Matches>
std::optional<std::uint64_t> findIndex(cxf::CxFReadAdaptor& adaptor, const Matches& matches) {
    const std::uint64_t count = adaptor.getNumMeasurements();
    for (std::uint64_t index = 0; index < count; ++index)
        if (matches(adaptor.getMeasurementName(index))) return index;
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> findNamedIndex(cxf::CxFReadAdaptor& adaptor, const std::wstring& name) {
    return findIndex(adaptor, [&](const std::wstring& candidate) { return candidate == name; });
}

std::optional<std::uint64_t> findNamedIndex(cxf::CxFReadAdaptor& adaptor, const std::string& name) {
    // Only the candidate is converted, so "Gr?n" finds a measurement named "Grün", while a `name`
    // holding non-ASCII bytes matches nothing.
    return findIndex(adaptor,
                     [&](const std::wstring& candidate) { return ov::to_plain_ascii_string(candidate, '?') == name; });
}

}  // namespace KORVELT::import

namespace KORVELT::utils {

double imageMean(const ov::Image<float>& image) {
    const ov::ImageView<double, float> view(image);
    double sum = 0.0;
    for (const double value : view) sum += value;
    return sum / static_cast<double>(image.getValueCount());
}

}  // namespace KORVELT::utils
