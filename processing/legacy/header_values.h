// The readers of the legacy measurement header's values: vectors, matrices, spectra and
// colour matrices from XML elements, the float matrix of the BRDF sampler tables and the
// case-insensitive maps of meta entries and settings.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "libs/color/spectrum.h"
#include "processing/legacy/vector_utilities.h"
#include "processing/metadata/xml_helpers.h"

namespace KORVELT::utils {

// The one case-insensitive map of the XML readers (meta entries, settings).
using CaseInsensitiveWStringMap = xml::CaseInsensitiveWStringMap;

// The stored value, or `defaultValue` when the key is absent.
std::wstring lookupSetting(const CaseInsensitiveWStringMap& settings, const std::wstring& key,
                           const std::wstring& defaultValue);
bool hasSetting(const CaseInsensitiveWStringMap& settings, const std::wstring& key);

// Counted float storage; resizing does not keep the elements.
class FloatArray {
public:
    std::uint64_t size() const { return count_; }
    float* data() { return values_.get(); }
    const float* data() const { return values_.get(); }
    void resize(std::uint64_t count);

private:
    std::uint64_t count_ = 0;
    std::unique_ptr<float[]> values_;
};

// rows x columns floats, row-major; a new matrix is 0 x 0 without storage.
struct FloatMatrix {
    FloatMatrix() = default;
    float& at(std::uint64_t row, std::uint64_t column) { return values.data()[row * columns + column]; }
    float at(std::uint64_t row, std::uint64_t column) const { return values.data()[row * columns + column]; }

    std::uint64_t rows = 0;
    std::uint64_t columns = 0;
    FloatArray values;
};

}  // namespace KORVELT::utils

namespace KORVELT::legacy {

// Narrow keys ordered byte by byte after upper-casing ASCII letters; keys that differ only in
// case are one key.
struct CaseInsensitiveStringLess {
    bool operator()(const std::string& left, const std::string& right) const;
};
// Colour matrices (3 x 3, row by row) by colour-space name.
using ColorMatrixMap = std::map<std::string, utils::Matrix3f, CaseInsensitiveStringLess>;

// Attributes x, y, z (missing ones 0) when there is an x, else a text of three numbers;
// std::runtime_error "Broken Vec3 in XML" otherwise.
utils::Vector3f readVec3(const xercesc::DOMElement* element);
// The same with x, y, z, w; "Broken Vec4 in XML".
std::array<float, 4> readVec4(const xercesc::DOMElement* element);
// Nine numbers row by row; "Broken 3x3 matrix in XML".
utils::Matrix3f readMatrix3x3(const xercesc::DOMElement* element);
// Every colormatrix child by its "space"; a later equal name replaces an earlier one.
ColorMatrixMap readColorMatrices(const xercesc::DOMElement* element);
// The wavelengths and one row per response child, filled by its "channel"; empty without
// wavelengths or responses. A channel outside the rows is skipped; a short row is zero-filled,
// a long one cut.
ov::SpectrumArray readSpectralResponse(const xercesc::DOMElement* element);
// The wavelengths and one row per `rowName` child in document order; empty without wavelengths.
ov::SpectrumArray readSpectrumArray(const xercesc::DOMElement* element, const std::wstring& rowName);
// "M" x "N" numbers of the element's text, row-major; unread elements are 0. Sizes that are
// no decimal numbers, or whose product overflows or exceeds what the text can hold, raise the
// number-format error before anything is allocated.
void readFloatMatrix(utils::FloatMatrix& matrix, const xercesc::DOMElement* element);

}  // namespace KORVELT::legacy
