/*
 * Turns names into colour data: a comma-separated string into primaries, white point and matrix to
 * XYZ, and an illuminant entry into a white point or a spectrum. The parser splits the text, tries
 * the pieces as primaries and as a white point, and uses the named space's own white point if the
 * text gives none. The illuminant functions that return numbers all look up one table by the
 * entry's value. The shared spaces are built on first use and live until the program ends.
 */
#include "axf/resource/color_space_string.h"

#include <cstddef>
#include <stdexcept>

#include "axf/detail/log.h"
#include "axf/detail/widen.h"
#include "libs/base/string_conversion.h"
#include "libs/color/cie.h"
#include "libs/color/spectrum.h"
#include "libs/color/spectrum_resampler.h"

namespace axf::resource {
namespace {

// White space of the classic locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Text between two commas is dropped only if it has no characters at all: "sRGB,,E" gives two
// pieces, "sRGB, ,E" three, the middle one empty after trimming.
std::vector<std::string> splitAndTrim(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) {
            std::size_t first = start, last = end;
            while (first < last && isSpace(text[first])) ++first;
            while (last > first && isSpace(text[last - 1])) --last;
            // A piece of white space only is still a piece: it names nothing and counts as unused.
            pieces.push_back(text.substr(first, last - first));
        }
        start = end + 1;
    }
    return pieces;
}

struct IlluminantRow {
    float x, y;
    int cie;  // the colour library's number; -1 for the flat spectrum
};

// "FL2" keeps the y of the colour library's own F2 entry.
constexpr IlluminantRow kIlluminants[] = {
    {0.4476f, 0.4074f, 0},  {0.3457f, 0.3585f, 2},  {0.3324f, 0.3474f, 10}, {0.3127f, 0.3290f, 1},
    {0.2990f, 0.3149f, 3},  {1.0f / 3.0f, 1.0f / 3.0f, -1}, {0.3131f, 0.3373f, 4},  {0.3721f, 0.3293f, 12},
    {0.4402f, 0.4033f, 5},  {0.3129f, 0.3293f, 16}, {0.3459f, 0.3588f, 6},  {0.3805f, 0.3771f, 19},
    {0.4370f, 0.4044f, 7},
};

// The entry's value is the row number, so the table must keep the order of the enumeration.
// Unknown entries and values beyond the last row give null.
const IlluminantRow* findRow(const Illuminant& entry) {
    if (!entry.isKnownValue()) return nullptr;
    const auto index = static_cast<std::size_t>(entry.value());
    return index < std::size(kIlluminants) ? &kIlluminants[index] : nullptr;
}

[[noreturn]] void throwUnknown(const Illuminant& entry) {
    throw std::runtime_error("Unknown illuminant " + ov::to_plain_ascii_string(entry.wstring(), '?'));
}

}  // namespace

// Leaves `valid` at false, as only the parser sets it. The flag therefore says nothing about
// spaces made here, the shared ones included.
RgbColorSpace makeRgbColorSpace(const ov::ColorSpace& space) {
    RgbColorSpace result;
    result.toXYZ = ov::conversion_to_XYZ(space.primaries, space.whitePoint);
    result.space = space;
    return result;
}

RgbColorSpace parseColorSpaceString(const std::string& text, bool strict) {
    const std::vector<std::string> pieces = splitAndTrim(text);
    std::optional<ov::Primaries> primaries;
    std::optional<ov::MatrixT<float, 2, 1>> white;
    std::string primariesName;
    for (const std::string& piece : pieces) {
        // Only the first piece that names primaries counts. The same piece is still offered to the
        // white point lookup below, and the first white point found wins too.
        if (!primaries) {
            primaries = ov::primaries::from_name(piece);
            if (primaries) primariesName = piece;
        }
        if (!white) white = ov::whitepoint::from_name(piece);
    }
    if (!primaries) return {};
    // One piece is accounted for by the primaries and one by a white point, if found. "sRGB,E,foo"
    // has 3 pieces against 2, so strict parsing fails and lenient parsing logs a warning.
    if (pieces.size() != 1 + (white ? 1u : 0u)) {
        if (strict) return {};
        axf::detail::log(axf::detail::kWarning,
                         L"Unknown/invalid sub-strings in color space string '" + axf::detail::widen(text) + L"' ignored.");
    }
    RgbColorSpace result;
    if (white) {
        result.toXYZ = ov::conversion_to_XYZ(*primaries, *white);
        result.space = ov::ColorSpace(*primaries, *white);
    } else {
        try {
            // Without a white point the name must stand for a complete space. Primaries known by
            // name but not as a space throw here, which becomes an invalid result.
            result = makeRgbColorSpace(ov::ColorSpace::fromName(primariesName));
        } catch (const std::runtime_error&) {
            return {};
        }
    }
    result.valid = true;
    return result;
}

const RgbColorSpace& xyzColorSpace() {
    static const RgbColorSpace space = makeRgbColorSpace(ov::ColorSpace::XYZ());
    return space;
}

const RgbColorSpace& sRgbEqualEnergyColorSpace() {
    static const RgbColorSpace space = makeRgbColorSpace(ov::ColorSpace::sRGB_EqualEnergy());
    return space;
}

const ov::ColorSpace& sRgbD65ColorSpace() {
    static const ov::ColorSpace space = ov::ColorSpace::sRGB_D65();
    return space;
}

ov::MatrixT<float, 2, 1> getIlluminantWhitePoint(const Illuminant& entry) {
    const auto white = findIlluminantWhitePoint(entry);
    if (!white) throwUnknown(entry);
    return *white;
}

// The form without an exception: empty where getIlluminantWhitePoint() throws.
std::optional<ov::MatrixT<float, 2, 1>> findIlluminantWhitePoint(const Illuminant& entry) {
    const IlluminantRow* row = findRow(entry);
    if (row == nullptr) return std::nullopt;
    return ov::MatrixT<float, 2, 1>(row->x, row->y);
}

void getIlluminantSpectrum(const Illuminant& entry, const std::vector<float>& wavelengths, ov::Spectrum& spectrum) {
    const IlluminantRow* row = findRow(entry);
    if (row == nullptr) throwUnknown(entry);
    const Eigen::VectorXf grid = Eigen::Map<const Eigen::VectorXf>(wavelengths.data(), static_cast<Eigen::Index>(wavelengths.size()));
    if (row->cie < 0) {
        // The flat spectrum has no table of its own; without a grid two points are enough to span
        // it.
        spectrum.wavelengths = grid.size() > 0 ? grid : Eigen::VectorXf((Eigen::VectorXf(2) << 360.0f, 830.0f).finished());
        spectrum.values = Eigen::VectorXf::Ones(spectrum.wavelengths.size());
        return;
    }
    spectrum = ov::getCIEIlluminantSpectrum(static_cast<ov::CIEIlluminant>(row->cie));
    // With no wavelengths given, the spectrum stays on the grid the colour library delivers.
    if (grid.size() > 0) ov::resample(spectrum, grid);
}

const std::wstring& getIlluminantName(const Illuminant& entry) { return entry.wstring(); }

}  // namespace axf::resource
