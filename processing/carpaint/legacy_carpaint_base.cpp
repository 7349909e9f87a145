/*
 * Prepares a loaded car paint for decoding, evaluates it for a view and a light, and converts its
 * textures to bytes. Preset values read by readPresetProperty wait in the parameter map until
 * applyEditParameters has built the lookups, and are then written into the base and the data.
 * evaluateCarPaint reads those prepared tables and scales, so it belongs after
 * applyEditParameters. The byte conversions and small helpers work on their arguments alone and
 * share no state.
 */
#include "processing/carpaint/legacy_carpaint_base.h"

#include <hdf5.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "axf/base_node.h"
#include "axf/data_type.h"
#include "axf/nodes/node_classes.h"
#include "libs/base/ascii.h"
#include "processing/carpaint/legacy_carpaint_data.h"
#include "processing/utils/progress.h"

namespace KORVELT::carpaint {

CarPaintBase::~CarPaintBase() = default;

namespace {

float angleBetweenGridPoints(const utils::Point2f& a, const utils::Point2f& b) {
    std::vector<utils::Direction3f> directions;
    utils::pointsToDirections({a, b}, 1, directions);
    const utils::Direction3f& u = directions[0];
    const utils::Direction3f& v = directions[1];
    // Rounding can push the dot product of two equal directions just past 1, where acos would
    // return NaN.
    return std::acos(std::clamp(u[0] * v[0] + u[1] * v[1] + u[2] * v[2], -1.0f, 1.0f));
}

// The mean angle between the three lights the grid blends at the zenith. The indices come from
// the file (LIPL or a stored grid): without the points they name, 0.
float lightSpacingOf(const CarPaintBTF& btf) {
    if (btf.isEmpty()) return 0.0f;
    const utils::HemisphereLerpLUT& grid = btf.lightLut;
    // Without grid entries all three corners name sample 0, so the spacing comes out as the angle
    // of a point with itself, or as 0 if there are no samples.
    std::array<std::int32_t, 3> indices{0, 0, 0};
    if (!grid.entries.empty()) indices = grid.lookup(0.5f, 0.5f).indices;
    for (const std::int32_t index : indices)
        if (index < 0 || static_cast<std::size_t>(index) >= grid.samples.size()) return 0.0f;
    float sum = 0.0f;
    // Goes round the triangle 0-1, 1-2, 2-0; the result is in radians, so angles of 0.1, 0.2 and
    // 0.3 give 0.2.
    for (int k = 0; k < 3; ++k) sum += angleBetweenGridPoints(grid.samples[indices[k]], grid.samples[indices[(k + 1) % 3]]);
    return sum / 3.0f;
}

}  // namespace

namespace {

// The integer part, clamped to 0 to 255 (NaN 0): a float-to-byte conversion out of range is undefined.
unsigned char saturatedByte(float value) {
    if (!(value > 0.0f)) return 0;
    return value >= 255.0f ? 255 : static_cast<unsigned char>(value);
}

}  // namespace

// The product is truncated, not rounded: 1.0 gives 84.99991 and so byte 84.
unsigned char colorByte(float value) { return saturatedByte(value * 84.99991f); }

unsigned char patchByte(float value) {
    // The offset keeps slightly negative flake values apart from black: 0 maps to 0.0196, whose
    // root times 255 is 35.7, so byte 36 stands for no flake contribution. A reader of the texture
    // has to undo the square, the factor and the offset in that order.
    float v = (value + 0.03f) * 0.6535948f;
    // Clamped before the square root, which would give NaN for a negative value; a NaN input fails
    // the comparison and becomes 0.
    v = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
    return saturatedByte(std::floor(std::sqrt(v) * 255.0f + 0.5f));
}

utils::Texture<unsigned char> colorTableBytes(const utils::Texture<Imath::half>& table) {
    const std::uint64_t w = table.getWidth(), h = table.getHeight(), d = table.getDepth(), c = table.getChannels();
    utils::Texture<unsigned char> out(w, h * d, 1, c);
    for (std::uint64_t z = 0; z < d; ++z)
        for (std::uint64_t y = 0; y < h; ++y)
            for (std::uint64_t x = 0; x < w; ++x)
                for (std::uint64_t k = 0; k < c; ++k)
                    out.at(x, z * h + y, 0, k) = colorByte(static_cast<float>(table.at(x, y, z, k)));
    return out;
}

utils::Texture<unsigned char> patchAtlasBytes(const utils::Texture<Imath::half>& atlas) {
    // Channels past the third are dropped; with fewer than three, the loop does not write the
    // remaining output channels.
    const std::uint64_t w = atlas.getWidth(), h = atlas.getHeight(), c = std::min<std::uint64_t>(atlas.getChannels(), 3);
    utils::Texture<unsigned char> out(w, h, 1, 3);
    for (std::uint64_t y = 0; y < h; ++y)
        for (std::uint64_t x = 0; x < w; ++x)
            for (std::uint64_t k = 0; k < c; ++k) out.at(x, y, 0, k) = patchByte(static_cast<float>(atlas.at(x, y, 0, k)));
    return out;
}

std::vector<float> lobeValues(const CarPaintData& data, float CarPaintLobe::*field) {
    std::vector<float> values;
    // The clamp keeps the loop inside the fixed lobe array even for a negative or too large count.
    const auto count = static_cast<std::size_t>(std::clamp(data.lobeCount, 0, CarPaintData::kMaxLobes));
    for (std::size_t i = 0; i < count; ++i) values.push_back(data.lobes[i].*field);
    return values;
}

// A remainder is not counted: 1000 texels with patches of 256 give 3.
int patchesAcross(std::uint64_t size, std::uint64_t patch) { return patch == 0 ? 0 : static_cast<int>(size / patch); }

// Goes to HSV, moves the hue and comes back, in place. Pure red turned by 120 degrees lands in
// sector 2 with f = 0, which gives (0, 1, 0), pure green. The value is not clamped, so colours
// brighter than 1 keep their brightness.
void rotateHue(float* rgb, float degrees) {
    const float r = rgb[0], g = rgb[1], b = rgb[2];
    const float maxValue = std::max({r, g, b});
    const float minValue = std::min({r, g, b});
    const float c = maxValue - minValue;
    float h = 0.0f;
    // A grey has no hue and would divide by zero here; it keeps hue 0 and, with saturation 0,
    // comes back unchanged.
    if (maxValue != minValue) {
        if (maxValue == r) h = 60.0f * (g - b) / c;
        else if (maxValue == g) h = 60.0f * ((b - r) / c + 2.0f);
        else h = 60.0f * ((r - g) / c + 4.0f);
    }
    // Reds with more blue than green come out negative: (1, 0, 0.5) gives -30, which becomes 330.
    if (h < 0.0f) h += 360.0f;
    const float s = maxValue == 0.0f ? 0.0f : c / maxValue;
    const float v = maxValue;
    float turned = std::fmod(degrees + h, 360.0f);
    if (turned < 0.0f) turned += 360.0f;
    const float sector = turned / 60.0f;
    // Converting a NaN sector to int is undefined: it takes the black of no sector.
    const int k = sector >= 0.0f && sector < 6.0f ? static_cast<int>(sector) : -1;
    const float f = sector - static_cast<float>(k);
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    std::array<float, 3> out{0.0f, 0.0f, 0.0f};
    switch (k) {
        case 0: out = {v, t, p}; break;
        case 1: out = {q, v, p}; break;
        case 2: out = {p, v, t}; break;
        case 3: out = {p, q, v}; break;
        case 4: out = {t, p, v}; break;
        case 5: out = {v, p, q}; break;
        default: break;
    }
    std::copy(out.begin(), out.end(), rgb);
}

void evaluateCarPaint(const CarPaintBase& base, const CarPaintData& data, float brdfScale, int origin,
                      const utils::Direction3f& view, const utils::Direction3f& light, const float uv[2], float* rgb) {
    // A negative count must become 0 before the cast, which would otherwise turn it into a huge
    // size. The caller's buffer needs room for this many floats.
    const auto channels = static_cast<std::size_t>(std::max(data.brdf.channels, 0));
    constexpr float minimumZ = static_cast<float>(0.00174532836589830883577820272085);
    if (light[2] < minimumZ || view[2] < minimumZ) {
        std::fill(rgb, rgb + channels, 0.0f);
        return;
    }
    // Writes the base colour that the flakes are added to, so it has to come first. The scale is
    // the caller's argument; base.brdfScale is not consulted in this function.
    CarPaintBRDF::evalColor(rgb, brdfScale, data, data.brdf, view, light);
    if (!data.btf.isEmpty()) {
        // The channel count comes from the file: a fixed buffer, the heap beyond it.
        std::array<float, 16> fixed;
        std::vector<float> large;
        float* flakes = fixed.data();
        if (data.btf.channels > fixed.size()) {
            large.resize(data.btf.channels);
            flakes = large.data();
        }
        data.btf.evalFlakes(flakes, view, light, uv, &origin, data.binderIOR);
        const std::size_t shared = std::min<std::size_t>(channels, data.btf.channels);
        for (std::size_t c = 0; c < shared; ++c) {
            float f = flakes[c];
            // The boost lifts bright flakes more than faint ones: 0.1 becomes 0.15 and 1 becomes 6
            // before scaling. Negative values are scaled but not boosted.
            if (base.flakeBoost) f = (f < 0.0f ? f : f + 5.0f * f * f) * base.flakeScale;
            else if (base.flakeScale != 1.0f) f *= base.flakeScale;
            rgb[c] += f;
        }
    }
    // Runs after the flakes are added, so they turn together with the base colour.
    if (base.hueRotation != 0.0f && channels == 3) rotateHue(rgb, base.hueRotation);
}

void applyEditParameters(CarPaintBase& base, bool buildMipLevels, CarPaintData& data, utils::ProgressListener* progress) {
    data.brdf.buildLookups();
    // Must precede lightSpacingOf below, which reads the light grid that this step builds when
    // none was stored.
    data.btf.prepareDecoding(buildMipLevels, progress);
    for (const auto& [key, value] : data.parameterMap) {
        // Stays null for a key that matches no name, and such an entry is passed over. A field
        // whose key is absent keeps its earlier value.
        float* target = nullptr;
        if (ov::equals_ignoring_ascii_case(key, "Rough_Scale"))
            target = &data.btf.roughScale;
        else if (ov::equals_ignoring_ascii_case(key, "Spatial_Scale"))
            target = &data.btf.spatialScale;
        else if (ov::equals_ignoring_ascii_case(key, "Hue_Rot"))
            target = &base.hueRotation;
        else if (ov::equals_ignoring_ascii_case(key, "BRDF_Scale"))
            target = &base.brdfScale;
        else if (ov::equals_ignoring_ascii_case(key, "Flake_Scale"))
            target = &base.flakeScale;
        // The variant must hold exactly a float: readPresetProperty stores an integer dataset as
        // int, so a scale saved as an integer throws here. Fields assigned before the throw keep
        // their new values, and lightSpacing is not updated.
        if (target != nullptr) *target = std::get<float>(value);
    }
    base.lightSpacing = lightSpacingOf(data.btf);
    if (progress != nullptr) progress->setProgress(1.0);
}

void readPresetProperty(const axf::AxFPresetNode* preset, const std::string& name, VariantType& value) {
    std::vector<std::uint64_t> extents;
    preset->getDatasetDims(name, extents);
    if (extents.size() > 1) throw std::runtime_error("CarpaintBase: property not supported yet");
    const axf::AxFScalarType type = preset->getDatasetScalarType(name, false);
    const bool integer = type == axf::AxFScalarType::integer;
    const bool floating = type == axf::AxFScalarType::floating || type == axf::AxFScalarType::half;
    if (!integer && !floating) throw std::runtime_error("CarpaintBase: scalar type not supported yet");
    // A list of one element is treated as a scalar, so a scale stored with extent 1 still arrives
    // as a plain float. A list of length 0 stays a list.
    if (extents.size() == 1 && extents[0] != 1) {
        if (integer) {
            std::vector<std::int32_t> values;
            // A failed read leaves an empty list, not a partly filled one.
            if (!preset->readIntVector(name, values)) values.clear();
            value = std::vector<int>(values.begin(), values.end());
        } else {
            std::vector<float> values;
            if (!preset->readFloatVector(name, values)) values.clear();
            value = values;
        }
        return;
    }
    if (integer) {
        std::int32_t v = 0;
        preset->readDataset(name, &v, 1, H5T_NATIVE_INT32);
        value = static_cast<int>(v);
    } else {
        // The starting value stands if the read fails, so the property then becomes 0.
        // Half-precision data takes this path too and is stored as float.
        float v = 0.0f;
        preset->readFloatOrHalf(name, &v, 1);
        value = v;
    }
}

}  // namespace KORVELT::carpaint
