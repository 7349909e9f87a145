/*
 * Looks up colour spaces by name or by coordinates and builds the 3x3 matrices that convert and
 * adapt colours. Names and values go through two constant tables, searched from the top, so row
 * order settles ties. Conversion matrices come from the primaries and white alone: chromaticities
 * are lifted to XYZ with Y = 1, then scaled through inverse3x3 until the primaries add up to the
 * white. The reverse conversion and the chromatic adaptation use that same inverse, and so share
 * its zero-matrix result for singular input.
 */
#include "libs/color/color_space.h"

#include "libs/base/ascii.h"
#include "libs/color/detail/cie_tables.h"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace ov {

namespace {

using XY = MatrixT<float, 2, 1>;

constexpr XY xy(detail::Chromaticity c) { return XY(c.x, c.y); }

// defaultWhite is used when a colour-space string names no white point; lookups by value compare
// the primaries alone.
struct PrimariesRow {
    const char* name;
    Primaries primaries;
    detail::Chromaticity defaultWhite;
};

// The order decides which name a lookup by value returns.
const PrimariesRow kPrimaries[] = {
    {"XYZ", {XY(1.0f, 0.0f), XY(0.0f, 1.0f), XY(0.0f, 0.0f)}, detail::chromaticity::E},
    {"sRGB", {XY(0.64f, 0.33f), XY(0.30f, 0.60f), XY(0.15f, 0.06f)}, detail::chromaticity::D65},
    {"Rec709", {XY(0.64f, 0.33f), XY(0.30f, 0.60f), XY(0.15f, 0.06f)}, detail::chromaticity::D65},
    {"AdobeRGB", {XY(0.64f, 0.33f), XY(0.21f, 0.71f), XY(0.15f, 0.06f)}, detail::chromaticity::D65},
    {"WideGamutRGB", {XY(0.7347f, 0.2653f), XY(0.1152f, 0.8264f), XY(0.1566f, 0.0177f)},
     detail::chromaticity::D50},
    {"ProPhotoRGB", {XY(0.7347f, 0.2653f), XY(0.1596f, 0.8404f), XY(0.0366f, 0.0001f)},
     detail::chromaticity::D50},
    {"P3", {XY(0.68f, 0.32f), XY(0.265f, 0.69f), XY(0.15f, 0.06f)}, detail::chromaticity::D65},
    {"Rec2020", {XY(0.708f, 0.292f), XY(0.170f, 0.797f), XY(0.131f, 0.046f)}, detail::chromaticity::D65},
    {"ACEScg", {XY(0.713f, 0.293f), XY(0.165f, 0.830f), XY(0.128f, 0.044f)}, detail::chromaticity::ACES},
};

struct WhiteRow {
    const char* name;
    detail::Chromaticity white;
};

// Several names share one chromaticity. Any of them is accepted as input, but a lookup by value
// returns the earliest row, so equal energy reads back as "E" and the FL spellings win over the F
// ones.
const WhiteRow kWhitePoints[] = {
    {"E", detail::chromaticity::E},     {"EE", detail::chromaticity::E},
    {"EqualEnergy", detail::chromaticity::E},
    {"D65", detail::chromaticity::D65}, {"D55", detail::chromaticity::D55},
    {"D50", detail::chromaticity::D50}, {"D75", detail::chromaticity::D75},
    {"A", detail::chromaticity::A},     {"FL1", detail::chromaticity::F1},
    {"F1", detail::chromaticity::F1},   {"FL2", detail::chromaticity::F2},
    {"F2", detail::chromaticity::F2},   {"FL4", detail::chromaticity::F4},
    {"F4", detail::chromaticity::F4},   {"FL7", detail::chromaticity::F7},
    {"F7", detail::chromaticity::F7},   {"FL8", detail::chromaticity::F8},
    {"F8", detail::chromaticity::F8},   {"FL11", detail::chromaticity::F11},
    {"F11", detail::chromaticity::F11}, {"FL12", detail::chromaticity::F12},
    {"F12", detail::chromaticity::F12}, {"DCI", detail::chromaticity::DCI},
    {"ACES", detail::chromaticity::ACES},
};

// The tolerance is half a unit in the fourth decimal: 0.31272 matches 0.3127, while 0.3128 does
// not. A NaN coordinate matches nothing.
bool near(const XY& a, const XY& b) {
    return std::fabs(a[0] - b[0]) < 5e-5f && std::fabs(a[1] - b[1]) < 5e-5f;
}

bool isEqualEnergy(const XY& w) {
    return std::fabs(w[0] - detail::chromaticity::kOneThird) <= 5e-5f &&
           std::fabs(w[1] - detail::chromaticity::kOneThird) <= 5e-5f;
}

// Scales the colour to Y = 1, so y must not be zero. Red at (0.64, 0.33) becomes about (1.939, 1,
// 0.091).
MatrixT<float, 3, 1> toXYZ(const XY& c) {
    return MatrixT<float, 3, 1>(c[0] / c[1], 1.0f, (1.0f - c[0] - c[1]) / c[1]);
}

MatrixT<float, 3, 3> fromRows(const float (&r)[3][3]) {
    MatrixT<float, 3, 3> m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m(i, j) = r[i][j];
    return m;
}

// Cone-response matrices by ChromaticAdaptation value, rows as applied to a column XYZ vector.
const float kConeResponse[4][3][3] = {
    {{0.8951f, 0.2664f, -0.1614f}, {-0.7502f, 1.7135f, 0.0367f}, {0.0389f, -0.0685f, 1.0296f}},  // Bradford
    {{1.2694f, -0.0988f, -0.1706f}, {-0.8364f, 1.8006f, 0.0357f}, {0.0297f, -0.0315f, 1.0018f}},  // Sharp
    {{0.7982f, 0.3389f, -0.1371f}, {-0.5918f, 1.5512f, 0.0406f}, {0.0008f, 0.0239f, 0.9753f}},  // CMCCAT2000
    {{0.7328f, 0.4296f, -0.1624f}, {-0.7036f, 1.6975f, 0.0061f}, {0.0030f, 0.0136f, 0.9834f}},  // CAT02
};

}  // namespace

namespace primaries {

std::optional<Primaries> from_name(const std::string& name) {
    for (const auto& row : kPrimaries)
        if (ov::equals_ignoring_ascii_case(name, row.name)) return row.primaries;
    return std::nullopt;
}

// All three primaries have to match the same row, in red, green, blue order. Rec709 has the same
// coordinates as sRGB and comes later, so its primaries are reported as "sRGB".
std::optional<std::string> get_name(const Primaries& p) {
    for (const auto& row : kPrimaries)
        if (near(p[0], row.primaries[0]) && near(p[1], row.primaries[1]) && near(p[2], row.primaries[2]))
            return std::string(row.name);
    return std::nullopt;
}

}  // namespace primaries

namespace whitepoint {

std::optional<MatrixT<float, 2, 1>> from_name(const std::string& name) {
    for (const auto& row : kWhitePoints)
        if (ov::equals_ignoring_ascii_case(name, row.name)) return xy(row.white);
    return std::nullopt;
}

std::optional<std::string> get_name(const MatrixT<float, 2, 1>& w) {
    for (const auto& row : kWhitePoints)
        if (near(w, xy(row.white))) return std::string(row.name);
    return std::nullopt;
}

}  // namespace whitepoint

// This factory and the sRGB ones pick their primaries by row index, so the first two rows of
// kPrimaries must keep their places.
ColorSpace ColorSpace::XYZ() { return ColorSpace(kPrimaries[0].primaries, xy(detail::chromaticity::E)); }

ColorSpace ColorSpace::sRGB_D65() { return ColorSpace(kPrimaries[1].primaries, XY(0.3127f, 0.329f)); }

ColorSpace ColorSpace::sRGB_EqualEnergy() {
    return ColorSpace(kPrimaries[1].primaries, xy(detail::chromaticity::E));
}

ColorSpace ColorSpace::fromName(const std::string& name) {
    // Starting with one empty field keeps back() valid from the first character on. Fields are not
    // trimmed: a space after the comma becomes part of the white-point name.
    std::vector<std::string> fields(1);
    for (char c : name) {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    if (fields.empty()) throw std::invalid_argument("Empty color space string");
    const auto p = primaries::from_name(fields[0]);
    if (!p) throw std::runtime_error("Unknown color space \"" + fields[0] + "\"");
    if (fields.size() == 1) {
        for (const auto& row : kPrimaries)
            if (ov::equals_ignoring_ascii_case(fields[0], row.name)) return ColorSpace(*p, xy(row.defaultWhite));
        throw std::runtime_error("Unknown default whitepoint for color space \"" + fields[0] + "\"");
    }
    const auto w = whitepoint::from_name(fields[1]);
    if (!w) throw std::runtime_error("Unknown white point \"" + fields[1] + "\"");
    return ColorSpace(*p, *w);
}

// Column j is the XYZ colour of primary j, and its chromaticity is X and Y over the column's sum.
// For the column (0.4124, 0.2126, 0.0193) the sum is 0.6443, which gives about (0.64, 0.33).
ColorSpace ColorSpace::fromMatrixToXYZ(const MatrixT<float, 3, 3>& m) {
    Primaries p;
    for (int j = 0; j < 3; ++j) {
        const float X = m(0, j);
        const float Y = m(1, j);
        const float Z = m(2, j);
        if (std::fabs(static_cast<double>(Y)) > 1e-6) {
            const float a = X / Y;
            const float c = Z / Y;
            p[static_cast<std::size_t>(j)] = XY(a / (a + 1.0f + c), 1.0f / (a + 1.0f + c));
        } else {
            // Avoids dividing by a Y near zero. With the identity matrix, the first column gives
            // (1, 0) and the last (0, 0), which are the table's XYZ primaries.
            p[static_cast<std::size_t>(j)] = XY(X, 0.0f);
        }
    }
    // RGB (1, 1, 1) maps to the sum of each row, and that colour is the white point.
    const float X = m(0, 0) + m(0, 1) + m(0, 2);
    const float Y = m(1, 0) + m(1, 1) + m(1, 2);
    const float Z = m(2, 0) + m(2, 1) + m(2, 2);
    const float sum = X + Y + Z;
    return ColorSpace(p, XY(X / sum, Y / sum));
}

// The names come from the tables that fromName searches and are joined without a space, so the
// result can be passed back to it.
std::optional<std::string> ColorSpace::getName() const {
    const auto p = primaries::get_name(primaries);
    const auto w = whitepoint::get_name(whitePoint);
    if (!p || !w) return std::nullopt;
    return *p + "," + *w;
}

bool operator==(const ColorSpace& a, const ColorSpace& b) {
    return a.primaries[0] == b.primaries[0] && a.primaries[1] == b.primaries[1] &&
           a.primaries[2] == b.primaries[2] && a.whitePoint == b.whitePoint;
}

// A larger precision is stricter: 1000 allows differences below 0.0005. It has to be positive,
// since a negative one makes the tolerance negative and nothing compares equal.
bool fuzzy_equal(const ColorSpace& a, const ColorSpace& b, float precision) {
    const float tolerance = 0.5f / precision;
    auto close = [tolerance](const XY& u, const XY& v) {
        return std::fabs(u[0] - v[0]) < tolerance && std::fabs(u[1] - v[1]) < tolerance;
    };
    return close(a.primaries[0], b.primaries[0]) && close(a.primaries[1], b.primaries[1]) &&
           close(a.primaries[2], b.primaries[2]) && close(a.whitePoint, b.whitePoint);
}

MatrixT<float, 3, 3> inverse3x3(const MatrixT<float, 3, 3>& m) {
    const float a = m(0, 0), b = m(0, 1), c = m(0, 2);
    const float d = m(1, 0), e = m(1, 1), f = m(1, 2);
    const float g = m(2, 0), h = m(2, 1), i = m(2, 2);
    // A, B and C are the cofactors of the first row; they give the determinant and, divided by it,
    // the first column of the inverse.
    const float A = e * i - f * h;
    const float B = -(d * i - f * g);
    const float C = d * h - e * g;
    const float det = a * A + b * B + c * C;
    MatrixT<float, 3, 3> out;
    // The negated comparison also catches a NaN determinant. The limit is absolute, so small
    // entries count as singular too: a diagonal of 0.001 has determinant 1e-9 and yields zeros.
    if (!(std::fabs(det) > 1.1920929e-7f)) return out;
    out(0, 0) = A / det;
    out(1, 0) = B / det;
    out(2, 0) = C / det;
    out(0, 1) = -(b * i - c * h) / det;
    out(1, 1) = (a * i - c * g) / det;
    out(2, 1) = -(a * h - b * g) / det;
    out(0, 2) = (b * f - c * e) / det;
    out(1, 2) = -(a * f - c * d) / det;
    out(2, 2) = (a * e - b * d) / det;
    return out;
}

MatrixT<float, 3, 3> conversion_to_XYZ(const Primaries& p, const MatrixT<float, 2, 1>& w) {
    const bool equalEnergy = isEqualEnergy(w);
    // The XYZ primaries need this shortcut because two of them have y = 0, which toXYZ would
    // divide by.
    if (equalEnergy && near(p[0], XY(1.0f, 0.0f)) && near(p[1], XY(0.0f, 1.0f)) && near(p[2], XY(0.0f, 0.0f)))
        return MatrixT<float, 3, 3>::identity();
    MatrixT<float, 3, 3> P;
    for (int j = 0; j < 3; ++j) {
        const MatrixT<float, 3, 1> c = toXYZ(p[static_cast<std::size_t>(j)]);
        for (int i = 0; i < 3; ++i) P(i, j) = c[static_cast<std::size_t>(i)];
    }
    const MatrixT<float, 3, 1> W = equalEnergy ? MatrixT<float, 3, 1>(1.0f, 1.0f, 1.0f) : toXYZ(w);
    // S holds the amount of each primary needed to reach the white. Since every column of P has Y
    // = 1, these are also the luminance shares: for sRGB with D65 about 0.2126, 0.7152 and 0.0722,
    // adding up to 1. Primaries on one line make P singular, and the result is then all zeros.
    const MatrixT<float, 3, 1> S = inverse3x3(P) * W;
    MatrixT<float, 3, 3> out;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) out(i, j) = S[static_cast<std::size_t>(j)] * P(i, j);
    return out;
}

MatrixT<float, 3, 3> conversion_from_XYZ(const Primaries& p, const MatrixT<float, 2, 1>& w) {
    return inverse3x3(conversion_to_XYZ(p, w));
}

MatrixT<float, 3, 3> getChromaticAdaptationMatrix(const MatrixT<float, 2, 1>& from,
                                                  const MatrixT<float, 2, 1>& to,
                                                  ChromaticAdaptation method) {
    // None has to be handled before the range check, because its value 4 lies past the last row of
    // kConeResponse.
    if (method == ChromaticAdaptation::None) return MatrixT<float, 3, 3>::identity();
    const int index = static_cast<int>(method);
    if (index < 0 || index > 3) throw std::invalid_argument("Unsupported chromatic adaptation method");
    // Tested after the method, so an unsupported method throws even when both whites are equal.
    if (from == to) return MatrixT<float, 3, 3>::identity();
    const MatrixT<float, 3, 3> M = fromRows(kConeResponse[index]);
    const MatrixT<float, 3, 1> lFrom = M * toXYZ(from);
    const MatrixT<float, 3, 1> lTo = M * toXYZ(to);
    MatrixT<float, 3, 3> scale;
    for (std::size_t i = 0; i < 3; ++i) scale(static_cast<int>(i), static_cast<int>(i)) = lTo[i] / lFrom[i];
    // Applied right to left: XYZ to cone responses, each response scaled by its ratio of target to
    // source white, then back to XYZ. The source white therefore lands on the target white, both
    // at Y = 1.
    return inverse3x3(M) * scale * M;
}

}  // namespace ov
