/*
 * Turns the settings and XML elements of a measurement header into typed values: vectors, colour
 * matrices, spectra and float matrices. The readers fetch an element's attributes or text, parse
 * the numbers and check their count before filling the result. Fixed-size values with the wrong
 * count throw, while spectrum rows are cut or padded with zeros. The spectrum readers share
 * fillRow, and readFloatMatrix bounds its sizes by the length of the text before it allocates.
 */
#include "processing/legacy/header_values.h"

#include <algorithm>
#include <cerrno>
#include <list>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "processing/legacy/number_format_error.h"
#include "processing/legacy/number_parsing.h"
#include "processing/utils/float_list.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::utils {

std::wstring lookupSetting(const CaseInsensitiveWStringMap& settings, const std::wstring& key,
                           const std::wstring& defaultValue) {
    const auto found = settings.find(key);
    return found != settings.end() ? found->second : defaultValue;
}

bool hasSetting(const CaseInsensitiveWStringMap& settings, const std::wstring& key) {
    return settings.find(key) != settings.end();
}

void FloatArray::resize(std::uint64_t count) {
    // An unchanged count keeps the buffer and its contents. Any other count discards them, and the
    // new floats are uninitialised, so the caller has to fill them. The count is set last, so a
    // failed allocation leaves the array as it was.
    if (count == count_) return;
    values_.reset(count != 0 ? new float[count] : nullptr);
    count_ = count;
}

}  // namespace KORVELT::utils

namespace KORVELT::legacy {

namespace {

using utils::parseDoubleOrZero;

// ASCII letters only, independent of the locale; bytes above 127 stay as they are.
unsigned char upperAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

std::vector<float> elementFloats(const xercesc::DOMElement* element) {
    std::vector<float> values;
    utils::readFloatList(xml::getText(element, false), values);
    return values;
}

// Components from the attributes named in `names` when the first is there, else from the text.
template <std::size_t N>
std::array<float, N> readVector(const xercesc::DOMElement* element, const wchar_t* const (&names)[N],
                                const char* message) {
    std::array<float, N> v{};
    // The first name alone decides. An element with x but no y still takes this path, and y is
    // parsed from empty text.
    if (xml::hasAttribute(element, names[0])) {
        for (std::size_t i = 0; i < N; ++i)
            v[i] = static_cast<float>(parseDoubleOrZero(xml::getAttribute(element, names[i], L"")));
        return v;
    }
    const std::vector<float> values = elementFloats(element);
    if (values.size() != N) throw std::runtime_error(message);
    std::copy(values.begin(), values.end(), v.begin());
    return v;
}

// The first `n` values of the list into row `row`; the rest of the row 0.
void fillRow(ov::SpectrumArray& array, Eigen::Index row, const std::vector<float>& values) {
    array.values.row(row).setZero();
    const Eigen::Index n = std::min<Eigen::Index>(array.values.cols(), static_cast<Eigen::Index>(values.size()));
    for (Eigen::Index i = 0; i < n; ++i) array.values(row, i) = values[static_cast<std::size_t>(i)];
}

Eigen::VectorXf toVector(const std::vector<float>& values) {
    // The map only views the list; returning a VectorXf copies the values, so a temporary list may
    // be passed.
    return Eigen::Map<const Eigen::VectorXf>(values.data(), static_cast<Eigen::Index>(values.size()));
}

std::uint64_t readMatrixSize(const xercesc::DOMElement* element, const wchar_t* name) {
    const std::wstring text = xml::getAttribute(element, name, L"");
    const utils::UInt64ParseResult size = utils::parseUInt64(text);
    if (size.error != 0) utils::throwNumberFormatError<std::uint64_t>(size.error, text);
    return size.value;
}

}  // namespace

bool CaseInsensitiveStringLess::operator()(const std::string& left, const std::string& right) const {
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
        // Through unsigned char, so that bytes above 127 sort after ASCII whether or not char is
        // signed. Keys such as "sRGB" and "SRGB" count as equal.
        return upperAscii(static_cast<unsigned char>(a)) < upperAscii(static_cast<unsigned char>(b));
    });
}

utils::Vector3f readVec3(const xercesc::DOMElement* element) {
    static const wchar_t* const names[3] = {L"x", L"y", L"z"};
    return readVector(element, names, "Broken Vec3 in XML");
}

std::array<float, 4> readVec4(const xercesc::DOMElement* element) {
    static const wchar_t* const names[4] = {L"x", L"y", L"z", L"w"};
    return readVector(element, names, "Broken Vec4 in XML");
}

utils::Matrix3f readMatrix3x3(const xercesc::DOMElement* element) {
    const std::vector<float> values = elementFloats(element);
    if (values.size() != 9) throw std::runtime_error("Broken 3x3 matrix in XML");
    utils::Matrix3f m;
    std::copy(values.begin(), values.end(), m.begin());
    return m;
}

ColorMatrixMap readColorMatrices(const xercesc::DOMElement* element) {
    ColorMatrixMap matrices;
    std::list<xercesc::DOMElement*> children;
    xml::findChildElements(element, children, L"colormatrix");
    // A later matrix for the same space replaces the earlier one.
    for (const xercesc::DOMElement* child : children)
        matrices[utils::toLatin1String(xml::getAttribute(child, L"space", L""))] = readMatrix3x3(child);
    return matrices;
}

ov::SpectrumArray readSpectralResponse(const xercesc::DOMElement* element) {
    const xercesc::DOMElement* wavelengths = xml::findChildElement(element, L"wavelengths");
    std::list<xercesc::DOMElement*> responses;
    xml::findChildElements(element, responses, L"response");
    if (wavelengths == nullptr || responses.empty()) return {};
    // There are as many rows as response elements, and the channel attribute picks the row. With
    // three responses, channel 5 is skipped; of two responses with the same channel the later one
    // wins.
    ov::SpectrumArray array(toVector(utils::readFloatListOrThrow(wavelengths)), responses.size());
    for (const xercesc::DOMElement* response : responses) {
        const std::int32_t channel = utils::parseInt(xml::getAttribute(response, L"channel", L"0"));
        const std::vector<float> values = utils::readFloatListOrThrow(response);
        if (channel < 0 || channel >= array.values.rows()) continue;
        fillRow(array, channel, values);
    }
    return array;
}

ov::SpectrumArray readSpectrumArray(const xercesc::DOMElement* element, const std::wstring& rowName) {
    const xercesc::DOMElement* wavelengths = xml::findChildElement(element, L"wavelengths");
    if (wavelengths == nullptr) return {};
    std::list<xercesc::DOMElement*> rows;
    xml::findChildElements(element, rows, rowName);
    ov::SpectrumArray array(toVector(utils::readFloatListOrThrow(wavelengths)), rows.size());
    Eigen::Index row = 0;
    // Rows follow document order. Without any row elements the result still carries the
    // wavelengths.
    for (const xercesc::DOMElement* child : rows) fillRow(array, row++, utils::readFloatListOrThrow(child));
    return array;
}

void readFloatMatrix(utils::FloatMatrix& matrix, const xercesc::DOMElement* element) {
    const std::uint64_t rows = readMatrixSize(element, L"M");
    const std::uint64_t columns = readMatrixSize(element, L"N");
    const std::wstring text = xml::getText(element, false);
    // Every number takes a character and a separator, so a text of L characters holds at most
    // (L + 1) / 2 of them: larger sizes come from a damaged file and must not allocate.
    const std::uint64_t capacity = (static_cast<std::uint64_t>(text.size()) + 1) / 2;
    // Dividing avoids a product that could wrap around. A text of 11 characters has capacity 6, so
    // with 2 columns 3 rows pass and 4 throw. Zero columns skip the test and give a count of 0.
    if (columns != 0 && rows > capacity / columns)
        utils::throwNumberFormatError<std::uint64_t>(ERANGE, xml::getAttribute(element, L"N", L""));
    const std::uint64_t count = rows * columns;
    matrix.values.resize(count);
    matrix.rows = rows;
    matrix.columns = columns;
    // resize leaves new memory unset, and the loop below may stop early, so entries without a
    // number must already be 0.
    std::fill_n(matrix.values.data(), count, 0.0f);

    std::wistringstream stream(text);
    // Fixes the decimal point, whatever the global locale says.
    stream.imbue(std::locale::classic());
    // The first token that is not a number ends the reading, and numbers past the count are
    // ignored.
    for (std::uint64_t i = 0; i < count && stream; ++i) {
        float value = 0.0f;
        if (stream >> value) matrix.values.data()[i] = value;
    }
}

}  // namespace KORVELT::legacy
