/*
 * Turns the legacy car paint parameter text into lobes and a colour table, and evaluates both for
 * pairs of directions. parse reads a header line and then numbered chunks: the first holds the
 * binder and lobe values, the second the table layout, the third the colours. For a table of
 * direction lists, buildLookups has to run after parse and before evalColor, because
 * hemisphereColor falls back to direction 0 of a list whose lookup is empty. evalColor multiplies
 * the interpolated table colour by the value of evalCoatedLobes, and createLobeMatrix samples that
 * same lobe value over two grids of directions.
 */
#include "processing/carpaint/legacy_carpaint_brdf.h"

#include <omp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <numbers>
#include <stdexcept>

#include "processing/carpaint/detail/legacy_carpaint_common.h"

#include "libs/base/ascii.h"
#include "processing/carpaint/legacy_carpaint_data.h"
#include "processing/fitting/uniform_parameter_maps.h"
#include "processing/utils/guarded_parallel_for.h"
#include "processing/utils/numeric_routines.h"

namespace KORVELT::carpaint {

namespace {

using detail::fail;
using detail::formatClassic;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPiF = 6.2831855f;
constexpr float kMatrixFloor = 1.1920929e-7f;  // 2^-23

bool startsWithFolded(const std::string& text, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    return text.size() >= length && ov::equals_ignoring_ascii_case(std::string_view(text).substr(0, length), prefix);
}

// A fixed set of characters, so the parsing does not change with the process locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Leading white space, an optional "+" or "-", digits: the number and the position after it.
template <class T>
bool parseNumberAt(const std::string& text, std::size_t& pos, T& value) {
    std::size_t p = pos;
    while (p < text.size() && isSpace(text[p])) ++p;
    // std::from_chars accepts a minus but no plus, so the plus is stepped over here. A second sign
    // is refused by hand, since "+-5" would otherwise read as -5.
    if (p < text.size() && text[p] == '+') {
        ++p;
        if (p < text.size() && (text[p] == '+' || text[p] == '-')) return false;
    }
    const char* first = text.data() + p;
    const char* last = text.data() + text.size();
    T parsed{};
    const auto result = std::from_chars(first, last, parsed);
    // On failure neither `pos` nor `value` has been touched, so parse can try the next header
    // prefix with its state intact. A number out of range for T counts as a failure too.
    if (result.ec != std::errc{}) return false;
    value = parsed;
    pos = static_cast<std::size_t>(result.ptr - text.data());
    return true;
}

// Assembles the bytes least significant first, whatever the byte order of the machine: the bytes
// 1, 2, 0, 0 give 1 + 2 * 256 = 513. The caller has to make sure that four bytes follow `pos`.
std::uint32_t readU32(const std::string& text, std::size_t pos) {
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(text[pos + k]);
    return value;
}

// Same byte order as readU32, over eight bytes that the caller has checked. The bits are copied
// with memcpy because reading them through a cast pointer would break the aliasing rules.
double readDouble(const std::string& text, std::size_t pos) {
    std::uint64_t bits = 0;
    for (int k = 7; k >= 0; --k) bits = (bits << 8) | static_cast<unsigned char>(text[pos + k]);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The values of one chunk starting at `pos`, which ends after the chunk.
std::vector<float> readChunk(const std::string& text, std::size_t& pos, std::size_t chunk) {
    if (pos < text.size() && text[pos] == 'T') {
        if (text.size() - pos < 5) fail("Error in BRDF parameter chunks");
        pos += 5;  // the tag is not used
    }
    if (pos >= text.size()) fail("Error in BRDF parameter chunks");
    std::vector<float> values;
    // Two encodings are told apart by one character. After "B" come a 32-bit count and that many
    // 8-byte doubles, so 3 values take 1 + 4 + 24 = 29 bytes; otherwise the chunk is a text list
    // such as "(1,2.5,3)".
    if (text[pos] == 'B') {
        ++pos;
        if (text.size() - pos < 4) fail("Error in BRDF parameter chunks");
        const std::uint64_t count = readU32(text, pos);
        pos += 4;
        // The count comes from the text: its doubles must all be there.
        if (count > (text.size() - pos) / 8) fail(formatClassic("Binary BRDF chunk %d announces %d values beyond the text", chunk, count));
        values.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i, pos += 8) values.push_back(static_cast<float>(readDouble(text, pos)));
        return values;
    }
    if (text[pos] != '(') fail("Error in BRDF parameter chunks");
    ++pos;
    // Each round takes one number and the character right after it, which has to be a comma or the
    // closing bracket. A list therefore holds at least one value: "()" fails in parseNumberAt.
    for (;;) {
        float value = 0.0f;
        if (!parseNumberAt(text, pos, value))
            fail(formatClassic("Error parsing BRDF chunk %d, index %d)", chunk, values.size() + 1));
        values.push_back(value);
        if (pos >= text.size())
            fail("Unexpected end of BRDF data" + formatClassic(" (chunk %d, index %d)", chunk, values.size()));
        const char next = text[pos++];
        if (next == ')') return values;
        if (next != ',')
            fail(std::string("Unexpected character ") + next + " in BRDF data" +
                 formatClassic(" (chunk %d, index %d)", chunk, values.size()));
    }
}

// A table count from a float of the layout: a whole 32-bit count, or -1.
std::int64_t layoutCount(float value, bool allowZero) {
    // The test is written as a negated range so that a NaN, for which both comparisons are false,
    // ends as -1 as well. The upper bound is 2^31, which keeps the result within a signed 32-bit
    // integer; a fraction is cut off, so 2.9 counts as 2.
    if (!(value >= (allowZero ? 0.0f : 1.0f) && value < 2147483648.0f)) return -1;
    return static_cast<std::int64_t>(value);
}

Vec3f fromAngles(float theta, float phi) {
    return {std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)};
}

float dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero vector comes back unchanged instead of being divided by its zero length.
Vec3f normalized(const Vec3f& v) {
    const float length = std::sqrt(dot(v, v));
    return length == 0.0f ? v : Vec3f{v[0] / length, v[1] / length, v[2] / length};
}

// Stereographic projection of the upper hemisphere into the unit square: straight up (0, 0, 1)
// lands on (0.5, 0.5) and the horizontal (1, 0, 0) on (1, 0.5). It needs d[2] above -1, where the
// divisor reaches zero.
utils::Point2f projectDirection(const Vec3f& d) {
    return {d[0] / (d[2] + 1.0f) * 0.5f + 0.5f, d[1] / (d[2] + 1.0f) * 0.5f + 0.5f};
}

// Interpolates linearly along the three angles of the grid, blending its eight surrounding
// samples. The result is added to `values`, so the caller has to zero them first, as evalColor
// does.
void gridColor(float* values, const CarPaintBRDF& t, const Vec3f& a, const Vec3f& b) {
    const std::uint64_t cells = static_cast<std::uint64_t>(std::max(t.numThetaH, 0)) *
                                static_cast<std::uint64_t>(std::max(t.strideThetaH, 0));
    // The record is public and may not come from parse, so its sizes are checked against each
    // other and against the colours before any index is formed. On a mismatch `values` stay as
    // they were.
    if (t.numThetaH <= 0 || t.numThetaD <= 0 || t.numPhiD <= 0 || t.strideThetaH != t.numThetaD * t.numPhiD ||
        t.colors.size() < cells * static_cast<std::uint64_t>(t.channels))
        return;
    Vec3f h{}, d{};
    utils::toHalfDiff(a, b, h, d);
    const float thetaH = std::acos(std::clamp(h[2], -1.0f, 1.0f));
    const float thetaD = std::acos(std::clamp(d[2], -1.0f, 1.0f));
    float phiD = std::atan2(d[1], d[0]);
    // atan2 gives -pi to pi while the table runs from 0 to 2 pi, so the negative half is shifted
    // up by a full turn.
    if (phiD < 0.0f) phiD += kTwoPiF;

    // Index and fraction along an axis that ends at its last sample.
    const auto clampedAxis = [](float angle, std::int32_t count, std::int32_t& i0, std::int32_t& i1, float& f) {
        // The first sample sits at 0 and the last at 90 degrees: with 91 samples an angle of 45
        // degrees gives p = 45 exactly in the middle.
        const float p = angle * static_cast<float>(count - 1) / (kPi / 2.0f);
        const float base = std::floor(p);
        f = p - base;
        i0 = std::clamp(static_cast<std::int32_t>(base), 0, count - 1);
        // Beyond the last sample both indices are count - 1. The two weights still add up to 1, so
        // the edge value is held whatever the fraction is.
        i1 = std::min(i0 + 1, count - 1);
    };
    std::int32_t h0, h1, d0, d1;
    float fh, fd;
    clampedAxis(thetaH, t.numThetaH, h0, h1, fh);
    clampedAxis(thetaD, t.numThetaD, d0, d1, fd);
    const float p = phiD * static_cast<float>(t.numPhiD) / kTwoPiF;
    const float pBase = std::floor(p);
    const float fp = p - pBase;
    // This axis wraps, unlike the two above. A tiny negative angle plus 2 pi can round to 2 pi
    // itself, which gives pBase = numPhiD; fmod brings that back to index 0.
    std::int32_t p0 = static_cast<std::int32_t>(std::fmod(pBase, static_cast<float>(t.numPhiD)));
    if (p0 < 0) p0 += t.numPhiD;
    // With 4 samples and an angle of 315 degrees, p is 3.5: samples 3 and 0 are blended half and
    // half across the seam.
    const std::int32_t p1 = (p0 + 1) % t.numPhiD;

    const std::int32_t hs[2] = {h0, h1}, ds[2] = {d0, d1}, ps[2] = {p0, p1};
    const float wh[2] = {1.0f - fh, fh}, wd[2] = {1.0f - fd, fd}, wp[2] = {1.0f - fp, fp};
    for (int ih = 0; ih < 2; ++ih)
        for (int id = 0; id < 2; ++id)
            for (int ip = 0; ip < 2; ++ip) {
                // The weights of each axis add up to 1, so the eight products do too and no
                // division is needed afterwards.
                const float w = wh[ih] * wd[id] * wp[ip];
                const std::uint64_t base = static_cast<std::uint64_t>(t.channels) *
                                           (static_cast<std::uint64_t>(ps[ip]) +
                                            static_cast<std::uint64_t>(ds[id]) * t.numPhiD +
                                            static_cast<std::uint64_t>(hs[ih]) * t.strideThetaH);
                for (std::int32_t c = 0; c < t.channels; ++c) values[c] += w * t.colors[base + c];
            }
}

// Blends up to three directions of list a with up to three of list b, nine table entries at most.
// Like gridColor it adds to `values`, and the final division covers whatever was in them, so they
// have to start at zero.
void hemisphereColor(float* values, const CarPaintBRDF& t, const Vec3f& a, const Vec3f& b) {
    // Stands in for a lookup that is empty: all the weight goes to direction 0, which is the full
    // answer for a list of one direction.
    static const utils::HemisphereLerpLUT::Entry single{{0, 0, 0}, {1.0f, 0.0f, 0.0f}};
    const utils::Point2f pa = projectDirection(a), pb = projectDirection(b);
    const auto& ea = t.lookupA.entries.empty() ? single : t.lookupA.lookup(pa[0], pa[1]);
    const auto& eb = t.lookupB.entries.empty() ? single : t.lookupB.lookup(pb[0], pb[1]);
    const std::uint64_t countA = t.directionsA.size(), countB = t.directionsB.size();
    const auto channels = static_cast<std::uint64_t>(t.channels);
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
            const std::int32_t ia = ea.indices[i], ib = eb.indices[k];
            if (ia < 0 || ib < 0 || static_cast<std::uint64_t>(ia) >= countA || static_cast<std::uint64_t>(ib) >= countB)
                continue;
            // Direction b varies fastest: with 3 channels and 5 directions b, the pair a = 2, b =
            // 1 starts at 3 * (1 + 5 * 2) = 33.
            const std::uint64_t base = channels * (static_cast<std::uint64_t>(ib) + countB * static_cast<std::uint64_t>(ia));
            if (base + channels > t.colors.size()) continue;
            const float w = ea.weights[i] * eb.weights[k];
            sum += w;
            for (std::uint64_t c = 0; c < channels; ++c) values[c] += w * t.colors[base + c];
        }
    // Skipped pairs leave the weights short of 1. Dividing by what was used restores the level, so
    // a sum of 0.8 scales the colour by 1.25; the lower bound avoids dividing by zero when every
    // pair was skipped.
    if (sum > 1e-12f && sum < 1.0f)
        for (std::uint64_t c = 0; c < channels; ++c) values[c] /= sum;
}

}  // namespace

// With `channels` at 0, evalColor writes no values, so a cleared record can still be passed to it.
void CarPaintBRDF::clear() {
    directionsA.clear();
    directionsB.clear();
    colors.clear();
    channels = 0;
    numThetaH = 0;
    numThetaD = 0;
    numPhiD = 0;
}

void CarPaintBRDF::parse(const std::string& text, CarPaintData& lobes, CarPaintBRDF& tables) {
    const std::size_t lineEnd = std::min(text.find('\n'), text.size());
    const std::string firstLine = text.substr(0, lineEnd);
    static const struct {
        const char* prefix;
        std::int32_t model;
    } models[] = {{"CARPAINT(", 0}, {"M.RUMP.V2(", 1}, {"M.ELLENS.V1(", 2}};
    bool matched = false;
    for (const auto& model : models) {
        if (!startsWithFolded(firstLine, model.prefix)) continue;
        std::size_t pos = std::strlen(model.prefix);
        std::int32_t count = 0;
        // The count follows the bracket of the prefix: "CARPAINT(3" selects model 0 with 3 lobes.
        // The rest of that line is not looked at.
        if (!parseNumberAt(firstLine, pos, count)) continue;
        lobes.brdfModel = model.model;
        lobes.lobeCount = count;
        matched = true;
        break;
    }
    if (!matched) fail("Cannot understand carpaint BRDF");
    // The record holds five lobes.
    if (lobes.lobeCount < 0 || lobes.lobeCount > CarPaintData::kMaxLobes)
        fail(formatClassic("Car paint BRDF has %d lobes (at most 5 supported)", lobes.lobeCount));

    std::size_t pos = lineEnd < text.size() ? lineEnd + 1 : text.size();
    std::int64_t chunkCount = 0;
    if (!parseNumberAt(text, pos, chunkCount)) fail("Error in BRDF parameter chunks");
    if (chunkCount < 3) fail("Car paint BRDF needs at least 3 parameter chunks");
    // Exactly one character is stepped over here and after each chunk, whatever it is. Skipping a
    // run of white space instead could swallow the bytes of a binary chunk's neighbour.
    if (pos < text.size()) ++pos;  // the separator

    std::vector<float> chunks[3];
    // Chunks past the third are parsed as well and then dropped, so a malformed one still fails.
    // An exaggerated chunk count ends in readChunk, which fails as soon as the text runs out.
    for (std::int64_t k = 0; k < chunkCount; ++k) {
        std::vector<float> values = readChunk(text, pos, static_cast<std::size_t>(k));
        if (k < 3) chunks[k] = std::move(values);
        if (pos < text.size()) ++pos;
    }

    const std::vector<float>& first = chunks[0];
    // Two leading values and then three per lobe: 3 lobes need 11 values. The check makes the
    // indexing below valid, and it applies to model 2 even though its lobes are not stored.
    if (first.size() != 3 * static_cast<std::size_t>(lobes.lobeCount) + 2)
        fail("First parameter chunk of car paint BRDF has wrong size");
    lobes.binderIOR = first[0];
    lobes.diffuse = first[1];
    if (lobes.brdfModel != 2)
        for (std::int32_t i = 0; i < lobes.lobeCount; ++i)
            lobes.lobes[i] = {first[2 + 3 * i], first[3 + 3 * i], first[4 + 3 * i]};

    const std::vector<float>& layout = chunks[1];
    const std::vector<float>& colors = chunks[2];
    if (layout.empty()) fail("Car paint BRDF has an empty colour table layout");
    // The sign of the first value picks the layout. Negative means a regular grid whose three
    // sizes follow; otherwise it is itself the number of directions in list a.
    if (layout[0] < 0.0f) {
        if (layout.size() < 4) fail("Color table has incorrect size!");
        const std::int64_t h = layoutCount(layout[1], false), d = layoutCount(layout[2], false),
                           p = layoutCount(layout[3], false);
        constexpr std::int64_t limit = std::numeric_limits<std::int32_t>::max();
        // Stepwise, so the product never overflows; it divides the colour count below.
        if (h < 0 || d < 0 || p < 0 || d > limit / p || h > limit / (d * p)) fail("Color table has incorrect size!");
        tables.isGrid = true;
        tables.numThetaH = static_cast<std::int32_t>(h);
        tables.numThetaD = static_cast<std::int32_t>(d);
        tables.numPhiD = static_cast<std::int32_t>(p);
        tables.strideThetaH = static_cast<std::int32_t>(d * p);
        // Channels are not stored but derived: a 2 x 3 x 4 grid has 24 cells, so 72 colour values
        // mean 3 channels, with strideThetaH = 12.
        const std::uint64_t channels = colors.size() / static_cast<std::uint64_t>(h * d * p);
        if (channels == 0 || colors.size() % channels != 0) fail("Color table has incorrect size!");
        tables.channels = static_cast<std::int32_t>(channels);
    } else {
        const std::int64_t countA = layout.size() >= 2 ? layoutCount(layout[0], true) : -1;
        const std::int64_t countB = layout.size() >= 2 ? layoutCount(layout[1], true) : -1;
        // Two counts, then two angles per direction: 2 and 3 directions need 2 + 4 + 6 = 12
        // values. List b starts right behind list a, here at index 6.
        if (countA < 0 || countB < 0 || static_cast<std::int64_t>(layout.size()) != 2 + 2 * countA + 2 * countB)
            fail("hemisphere sampling param table has incorrect size!");
        tables.isGrid = false;
        tables.directionsA.clear();
        tables.directionsB.clear();
        for (std::int64_t i = 0; i < countA; ++i) tables.directionsA.push_back(fromAngles(layout[2 + 2 * i], layout[3 + 2 * i]));
        const std::size_t offsetB = 2 + 2 * static_cast<std::size_t>(countA);
        for (std::int64_t i = 0; i < countB; ++i)
            tables.directionsB.push_back(fromAngles(layout[offsetB + 2 * i], layout[offsetB + 2 * i + 1]));
        // Both lists must be there: their product divides the colour count.
        const auto pairs = static_cast<std::uint64_t>(countA * countB);
        if (pairs == 0) fail("Color table has wrong size");
        const std::uint64_t channels = colors.size() / pairs;
        if (colors.size() != pairs * channels) fail("Color table has wrong size");
        tables.channels = static_cast<std::int32_t>(channels);
    }
    tables.colors = colors;
}

// hemisphereColor queries these lookups with points from projectDirection, so the directions are
// brought into the plane first. Call it again whenever the direction lists change.
void CarPaintBRDF::buildLookups() {
    if (isGrid) return;
    std::vector<utils::Point2f> points;
    utils::directionsToPoints(directionsA, points, 1);
    lookupA.build(points, nullptr);
    utils::directionsToPoints(directionsB, points, 1);
    lookupB.build(points, nullptr);
}

// A diffuse term plus a sum of microfacet lobes in the Cook-Torrance form. The cosine of `v` is
// already part of the result, which is why the lobes divide by u[2] alone. Both directions need a
// positive z, since u[2], the half vector's z and its dot product with `u` serve as divisors.
float evalBinderLobes(const CarPaintData& lobes, const Vec3f& u, const Vec3f& v) {
    const Vec3f h = normalized({u[0] + v[0], u[1] + v[1], u[2] + v[2]});
    const float c = dot(u, h), hz = h[2];
    float value = lobes.diffuse / kPi * v[2];
    // parse has checked the count, but a record filled elsewhere may not have passed through it,
    // and `lobes` is an array of fixed size.
    const std::int32_t count = std::clamp(lobes.lobeCount, 0, CarPaintData::kMaxLobes);
    for (std::int32_t i = 0; i < count; ++i) {
        const CarPaintLobe& lobe = lobes.lobes[i];
        // Schlick's approximation: f0 when looking along the half vector (c = 1), rising to 1 at
        // grazing angles (c = 0).
        const float f = std::pow(1.0f - c, 5.0f) * (1.0f - lobe.f0) + lobe.f0;
        const float a2 = lobe.roughness * lobe.roughness;
        const float hz2 = hz * hz;
        // Beckmann distribution without its 1 / pi, which is applied in the sum below. For u = v =
        // (0, 0, 1) and roughness 0.5 it is 1 / 0.25 = 4, so the lobe adds 4 * weight * f0 / pi.
        const float d = std::exp((hz2 - 1.0f) / (a2 * hz2)) / (a2 * hz2 * hz2);
        const float g = std::min(2.0f * hz * v[2] / c, 2.0f * hz * u[2] / c);
        value += lobe.weight * f * d * std::min(g, 1.0f) / (kPi * u[2]);
    }
    return value;
}

// Both refractions run before any return, so `ra` and `rb` hold clamped reflectances even when the
// lobe value is 0.
float evalCoatedLobes(const CarPaintData& lobes, const Vec3f& a, const Vec3f& b, float& ra, float& rb) {
    utils::Vector3f refractedA{}, refractedB{};
    const bool reflectedB = fitting::computeRefraction(b, 1.0f, lobes.binderIOR, refractedB, rb);
    const bool reflectedA = fitting::computeRefraction(a, 1.0f, lobes.binderIOR, refractedA, ra);
    ra = std::clamp(ra, 0.0f, 1.0f);
    rb = std::clamp(rb, 0.0f, 1.0f);
    // Nothing reaches the binder along a totally reflected direction.
    if (reflectedA || reflectedB || lobes.brdfModel == 2) return 0.0f;
    // The refracted directions point down into the binder. They are negated because
    // evalBinderLobes expects directions above the surface.
    const Vec3f inA{-refractedA[0], -refractedA[1], -refractedA[2]};
    const Vec3f inB{-refractedB[0], -refractedB[1], -refractedB[2]};
    // The binder value carries the cosine of inB. Multiplying by b[2] / inB[2] swaps it for the
    // cosine in air, and each factor 1 - r keeps the share of light that passes the boundary on
    // one of the two ways.
    float value = evalBinderLobes(lobes, inA, inB) * (1.0f - rb) * (1.0f - ra) * b[2] / inB[2];
    // Model 1 alone scales by the squared index of refraction: an index of 1.5 divides the value
    // by 2.25.
    if (lobes.brdfModel == 1) value /= lobes.binderIOR * lobes.binderIOR;
    return value;
}

void CarPaintBRDF::evalColor(float* values, float scale, const CarPaintData& lobes, const CarPaintBRDF& tables,
                             const Vec3f& a, const Vec3f& b) {
    float ra = 0.0f, rb = 0.0f;
    const float lobe = evalCoatedLobes(lobes, a, b, ra, rb);
    const std::int32_t channels = std::max(tables.channels, 0);
    // Both colour functions accumulate, and either may return without adding anything, so this
    // zero is also the result for a table without usable colours.
    std::fill_n(values, channels, 0.0f);
    if (tables.isGrid)
        gridColor(values, tables, a, b);
    else
        hemisphereColor(values, tables, a, b);
    for (std::int32_t c = 0; c < channels; ++c) values[c] *= lobe * scale;
}

void CarPaintBRDF::createColorTexture(const CarPaintBRDF& tables, utils::Texture<Imath::half>& texture, bool flip) {
    const ov::ImageDimensions size(static_cast<std::uint64_t>(std::max(tables.numThetaH, 0)),
                                   static_cast<std::uint64_t>(std::max(tables.numThetaD, 0)),
                                   static_cast<std::uint64_t>(std::max(tables.numPhiD, 0)),
                                   static_cast<std::uint64_t>(std::max(tables.channels, 0)));
    texture.resize(size);
    texture.fill(Imath::half(0.0f));
    const std::uint64_t count = size.width * size.height * size.depth * size.channels;
    // A table with too few colours leaves the texture at its full size but filled with zeros,
    // instead of reading past the end.
    if (count == 0 || tables.colors.size() < count) return;
    for (std::uint64_t x = 0; x < size.width; ++x)
        for (std::uint64_t y = 0; y < size.height; ++y)
            for (std::uint64_t z = 0; z < size.depth; ++z)
                for (std::uint64_t c = 0; c < size.channels; ++c) {
                    const std::uint64_t index =
                        size.channels * (z + y * size.depth + x * static_cast<std::uint64_t>(tables.strideThetaH)) + c;
                    // With `flip` the second angle runs backwards: out of 4 rows, row 0 of the
                    // table lands in row 3 of the texture.
                    texture.at(x, flip ? size.height - 1 - y : y, z, c) = Imath::half(tables.colors[index]);
                }
}

// Columns stand for first directions and rows for second ones, both taken at cell centres. With
// `halfVector` the second grid holds half vectors, measured from the azimuth of the first
// direction, and the second direction follows by reflection.
void CarPaintBRDF::createLobeMatrix(const CarPaintData& lobes, utils::Texture<float>& matrix, std::int32_t t1,
                                    std::int32_t p1, std::int32_t t2, std::int32_t p2, bool halfVector) {
    t1 = std::max(t1, 0);
    p1 = std::max(p1, 0);
    t2 = std::max(t2, 0);
    p2 = std::max(p2, 0);
    matrix.resize(ov::ImageDimensions(static_cast<std::uint64_t>(t1) * p1, static_cast<std::uint64_t>(t2) * p2, 1, 1));
    matrix.fill(0.0f);
    if (matrix.isEmpty()) return;
    // The sines and cosines of the second directions' angles are taken once, not per column.
    struct Angle {
        float sine, cosine;
    };
    std::vector<Angle> elevations(static_cast<std::size_t>(t2));
    std::vector<float> weights(static_cast<std::size_t>(t2), 1.0f);
    for (std::int32_t l = 0; l < t2; ++l) {
        float theta2 = 0.0f;
        if (halfVector) {
            // Equal steps in the cosine cover equal solid angles, so these rows keep the weight 1.
            // With t2 = 2 the cosines are 0.25 and 0.75.
            theta2 = std::acos((static_cast<float>(l) + 0.5f) / static_cast<float>(t2));
        } else {
            theta2 = (static_cast<float>(l) + 0.5f) / static_cast<float>(t2) * kPi / 2.0f;
            // Equal steps in the angle crowd towards the pole, so each row is weighted with the
            // sine that its solid angle is proportional to. With t2 = 2 the angles are 22.5 and
            // 67.5 degrees.
            weights[static_cast<std::size_t>(l)] = std::sin(theta2);
        }
        elevations[static_cast<std::size_t>(l)] = {std::sin(theta2), std::cos(theta2)};
    }
    // Every entry is one evaluation of its own: the columns are filled in parallel.
    const std::int64_t columns = static_cast<std::int64_t>(t1) * p1;
    utils::guardedParallelFor(columns, omp_get_max_threads(), "Create lobe matrix", [&](std::int64_t index) {
        // Undoes column = i * p1 + j. Each index writes to its own column only, so the parallel
        // calls never share an entry.
        const auto i = static_cast<std::int32_t>(index / p1);
        const auto j = static_cast<std::int32_t>(index % p1);
        const float theta1 = (static_cast<float>(i) + 0.5f) / static_cast<float>(t1) * kPi / 2.0f;
        const float phi1 = (static_cast<float>(j) + 0.5f) / static_cast<float>(p1) * kTwoPiF;
        const Vec3f w1 = fromAngles(theta1, phi1);
        const auto column = static_cast<std::uint64_t>(index);
        for (std::int32_t k = 0; k < p2; ++k) {
            float phi2 = (static_cast<float>(k) + 0.5f) / static_cast<float>(p2) * kTwoPiF;
            if (halfVector) {
                phi2 += phi1;
                if (phi2 > kTwoPiF) phi2 -= kTwoPiF;
            }
            const float cosPhi = std::cos(phi2), sinPhi = std::sin(phi2);
            for (std::int32_t l = 0; l < t2; ++l) {
                const Angle& theta2 = elevations[static_cast<std::size_t>(l)];
                // fromAngles(theta2, phi2)
                Vec3f s{cosPhi * theta2.sine, sinPhi * theta2.sine, theta2.cosine};
                Vec3f second = s;
                if (halfVector) {
                    if (dot(w1, s) < 0.0f) s = {-s[0], -s[1], -s[2]};
                    const float ws = 2.0f * dot(w1, s);
                    // Mirrors w1 about the half vector s, 2 (w1 . s) s - w1, and normalises away
                    // the rounding error.
                    second = normalized({ws * s[0] - w1[0], ws * s[1] - w1[1], ws * s[2] - w1[2]});
                }
                float entry = kMatrixFloor;
                // Reflection can send the second direction below the surface, where the lobes are
                // not defined; such entries keep the floor value.
                if (second[2] > 0.0f) {
                    float ra = 0.0f, rb = 0.0f;
                    // The floor is the first argument on purpose to the outcome: std::max returns
                    // it when the comparison fails, so a NaN from the lobes ends as the floor too.
                    entry = std::max(kMatrixFloor,
                                     evalCoatedLobes(lobes, w1, second, ra, rb) * weights[static_cast<std::size_t>(l)]);
                }
                matrix.at(column, static_cast<std::uint64_t>(k) * t2 + l, 0, 0) = entry;
            }
        }
    });
}

}  // namespace KORVELT::carpaint
