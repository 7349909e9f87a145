/*
 * Reads a texel map with one BRDF model for the whole map, then evaluates it and draws light
 * directions from it. read unpacks the model word, lets configure fix the models and the number of
 * floats per texel, and only then creates and fills map level 0. Evaluation and sampling both
 * start at lookupTexel and split the texel with texelShading, so they see the same normal and
 * colours. A texel holds the normal, diffuse and specular values, lobe parameters and shadow
 * values in that order, and the offsets derived from channels and brdfFloatCount depend on it.
 */
#include "processing/legacy/svbrdf_decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <istream>
#include <limits>
#include <stdexcept>

#include "axf/beckmann_lobe.h"
#include "processing/legacy/legacy_file.h"
#include "processing/legacy/btf_directions.h"
#include "processing/legacy/factorized_btf.h"
#include "processing/legacy/legacy_brdf_models.h"
#include "processing/legacy/svbrdf_shadow_models.h"
#include "processing/legacy/vector_utilities.h"

namespace KORVELT::legacy::btfdecode {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kInvPi = 0.31830987f;

// Puts the value together byte by byte with the lowest byte first, so the result does not depend
// on the host's byte order. Fewer than four remaining bytes throw.
std::uint32_t readWord(std::istream& in) {
    unsigned char bytes[4];
    if (!in.read(reinterpret_cast<char*>(bytes), 4)) throw std::runtime_error("Unexpected end of file");
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Bytes from the position to the end; the position is kept.
std::uint64_t bytesLeft(std::istream& in) {
    // A stream that cannot report its position gives -1 here, which ends as 0 bytes left, so a
    // caller that needs data rejects the input.
    const std::streampos here = in.tellg();
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    in.seekg(here);
    if (here < 0 || end < here) return 0;
    return static_cast<std::uint64_t>(end - here);
}

float dot(const Vector3f& a, const Vector3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero vector comes back unchanged instead of turning into NaN.
Vector3f normalized(Vector3f v) {
    const float len = std::sqrt(dot(v, v));
    if (len != 0.0f)
        for (float& c : v) c /= len;
    return v;
}

Vector3f cross(const Vector3f& a, const Vector3f& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace

svbrdf::svbrdf() = default;
svbrdf::~svbrdf() = default;

// The option and the listener are not used. All parsing is in read, which reports failure by
// throwing.
bool svbrdf::open(const std::wstring& path, unsigned, utils::ProgressListener*) {
    return readLegacyFile(path, [&](std::istream& in, const std::string&) { read(in); });
}

// The order matters: createMapLevel takes its size from the header and from the texelSize that
// configure computes, so both must be in place before the map is created.
void svbrdf::read(std::istream& in) {
    readBtfHeader(in, "!SVBRDFR", header);
    measurementHeader.parseXml(header.xml, FactorizedBtf::decoderDefaults());
    // After adding 6, the low 12 bits are the model type, the next 4 the shadow type and the upper
    // 16 the channel count. A stored 0x00031002 becomes 0x00031008: model 8, shadow 1, 3 channels.
    const std::uint32_t w = readWord(in) + 6u;
    const std::uint32_t type = w & 0xFFFu;
    if (type >= 22) throw std::runtime_error("unsupported BRDF model!");
    std::uint32_t shadow = (w >> 12) & 0xFu;
    // Shadow type 8 is handled as type 1, and a channel count of 0 below means 3.
    if (shadow == 8) shadow = 1;
    std::uint32_t channelCount = w >> 16;
    if (channelCount == 0) channelCount = 3;
    configure(static_cast<int>(type), static_cast<int>(shadow), static_cast<int>(channelCount), 1);
    // The lookup takes the texel position modulo the map size.
    if (header.width == 0 || header.height == 0) throw std::runtime_error("empty texel map");
    const std::uint64_t texels = std::uint64_t{header.width} * header.height;
    const auto floatsPerTexel = static_cast<std::uint64_t>(texelSize);
    // Dividing the limit instead of multiplying the counts keeps the test itself from overflowing.
    // The product of two 32-bit sizes still fits in 64 bits, so texels needs no such test.
    if (floatsPerTexel != 0 && texels > std::numeric_limits<std::uint64_t>::max() / 4 / floatsPerTexel)
        throw std::runtime_error("texel map too large");
    const std::uint64_t bytes = texels * floatsPerTexel * 4;
    // Compared before the map is allocated, so a short file that declares a huge map fails without
    // claiming the memory.
    if (bytes > bytesLeft(in)) throw std::runtime_error("Unexpected end of file");
    std::shared_ptr<utils::Texture<float>> map = createMapLevel(0);
    if (bytes != 0) {
        const std::uint64_t count = map->getValueCount();
        float* values = map->data();
        if (!in.read(reinterpret_cast<char*>(values), static_cast<std::streamsize>(bytes)))
            throw std::runtime_error("Unexpected end of file");
        // The file stores the floats with the lowest byte first, so a big-endian host reverses the
        // four bytes of each value in place.
        if constexpr (std::endian::native == std::endian::big) {
            for (std::uint64_t i = 0; i < count; ++i) {
                auto* b = reinterpret_cast<unsigned char*>(values + i);
                std::swap(b[0], b[3]);
                std::swap(b[1], b[2]);
            }
        }
    }
    // Stored normals stay as they are. The strength is applied when a texel is shaded or uploaded,
    // so changing this field later takes effect without reading the file again.
    normalExaggeration = shadowType != 0 ? 0.2f : 0.0f;
}

float svbrdf::getPhysicalWidth() const {
    return static_cast<float>(header.width) * measurementHeader.pixelSize[0];
}

float svbrdf::getPhysicalHeight() const {
    return static_cast<float>(header.height) * measurementHeader.pixelSize[1];
}

// Parses into a copy, so a parse that throws leaves both the old header values and the old text in
// place. The texel map is not touched, but the physical size follows the new pixel size.
void svbrdf::setHeaderXml(const std::string& text) {
    MeasurementHeader parsed = measurementHeader;
    parsed.parseXml(text, FactorizedBtf::decoderDefaults());
    measurementHeader = std::move(parsed);
    // A caller may pass back the very string that getHeaderXml points to, and then there is
    // nothing to copy.
    if (&text != &header.xml) header.xml = text;
}

void svbrdf::configure(int newModelType, int newShadowType, int newChannels, int levels) {
    // The initial modelType of 22 is outside the range read accepts, so a new object gets past
    // this test on its first read.
    if (newModelType == modelType && newShadowType == shadowType) return;
    channels = newChannels;
    modelType = newModelType;
    shadowType = newShadowType;
    // Drops the previous levels and leaves empty slots. Until createMapLevel fills slot 0,
    // lookupTexel returns null.
    maps.assign(static_cast<std::size_t>(levels), nullptr);
    model.reset(common::createLegacyBrdfModel(static_cast<std::uint32_t>(modelType)));
    // Three floats for the normal, one diffuse and one specular value per channel, then the lobe
    // parameters. With 3 channels and 2 parameters this is 3 + 6 + 2 = 11.
    brdfFloatCount = model ? 3 + 2 * channels + static_cast<int>(model->getNumSpecularLobeParameters()) : 0;
    texelSize = brdfFloatCount;
    switch (shadowType) {
        case 1: shadowModel = std::make_unique<PTMShadowModel>(); break;
        case 2: shadowModel = std::make_unique<CosLobesShadowModel>(2); break;
        case 3: shadowModel = std::make_unique<ExplicitShadowModelDiffuse>(5); break;
        case 4: shadowModel = std::make_unique<ExplicitShadowModelColor>(5, channels); break;
        default: shadowModel.reset(); break;
    }
    if (shadowModel) texelSize += shadowModel->getNumValues(channels);
    hasShadowTexture = shadowType == 3 || shadowType == 4;
    // The explicit shadow models get their values to the viewer in a texture of their own, so
    // these are left out of the shader floats. The other shadow models' values travel with the
    // BRDF floats.
    shaderFloatCount = hasShadowTexture ? brdfFloatCount : texelSize;
}

std::shared_ptr<utils::Texture<float>> svbrdf::createMapLevel(int level) {
    if (level < 0 || static_cast<std::size_t>(level) >= maps.size()) throw std::runtime_error("invalid map level");
    // Only level 0 carries shadow values; higher levels stop after the BRDF floats. Code that
    // walks a higher level must therefore use that level's own channel count, not texelSize.
    const int floats = level == 0 ? texelSize : brdfFloatCount;
    auto map = std::make_shared<utils::Texture<float>>(header.width >> level, header.height >> level, 1,
                                                       static_cast<std::uint64_t>(floats));
    maps[static_cast<std::size_t>(level)] = map;
    return map;
}

// Tilts the normal away from the z axis by raising its polar angle, scaled to 0..1 over a quarter
// turn, to the power 1 - k. The azimuth is kept, and angles of 0 and 90 degrees stay fixed. With k
// = 0.2 an angle of 0.1 rad becomes about 0.17 rad.
void svbrdf::exaggerateNormal(Vector3f& normal, float k) {
    if (k == 0.0f) return;
    // Rounding can push the z component slightly past 1, where acos would return NaN.
    const float theta = std::acos(std::clamp(normal[2], -1.0f, 1.0f));
    float phi = std::atan2(normal[1], normal[0]);
    if (phi < 0.0f) phi += 2.0f * kPi;
    const float t = std::pow(theta / (kPi / 2.0f), 1.0f - k) * (kPi / 2.0f);
    normal = {std::sin(t) * std::cos(phi), std::sin(t) * std::sin(phi), std::cos(t)};
}

const float* svbrdf::lookupTexel(const Vector2f& uv) const {
    if (!model || maps.empty() || !maps[0] || maps[0]->isEmpty()) return nullptr;
    const utils::Texture<float>& map = *maps[0];
    const auto width = static_cast<std::int64_t>(map.getWidth()), height = static_cast<std::int64_t>(map.getHeight());
    // The vertical coordinate is negated, so rows run against it. With 4 rows, 0.25 becomes -0.25,
    // wraps to 0.75 and selects row 3.
    const float u = uv[0], v = -uv[1];
    // Takes the nearest column without interpolation, and the modulo wraps the last half texel
    // round to the first. With 4 columns, u = 0.9 gives 3.6 + 0.5, cut to 4, which wraps to column
    // 0.
    auto column = static_cast<std::int64_t>((u - std::floor(u)) * static_cast<float>(width) + 0.5f) % width;
    auto row = static_cast<std::int64_t>((v - std::floor(v)) * static_cast<float>(height) + 0.5f) % height;
    // A NaN coordinate converts to anything; keep it inside the map.
    if (column < 0) column = 0;
    if (row < 0) row = 0;
    return &map.at(static_cast<std::uint64_t>(column), static_cast<std::uint64_t>(row), 0, 0);
}

void svbrdf::texelShading(const float* texel, Vector3f& normal, Vector3f& diffuse, Vector3f& specular) const {
    normal = {texel[0], texel[1], texel[2]};
    exaggerateNormal(normal, normalExaggeration);
    // With one channel the texel holds just two scalars, which scale the colours shared by the
    // whole map. The lobe parameters then start at float 5 instead of 9.
    if (channels == 1) {
        diffuse = utils::scaleVector3(diffuseColor, texel[3]);
        specular = utils::scaleVector3(specularColor, texel[4]);
    } else if (channels == 3) {
        diffuse = {texel[3], texel[4], texel[5]};
        specular = {texel[6], texel[7], texel[8]};
    } else {
        throw std::runtime_error("given number of color channels not supported yet");
    }
}

void svbrdf::evaluate(Vector3f& rgb, float* alpha, const Vector3f& view, const Vector3f& light, const Vector2f& uv,
                      bool) const {
    if (alpha != nullptr) *alpha = 1.0f;
    const float* texel = lookupTexel(uv);
    if (texel == nullptr) {
        rgb = {0.0f, 0.0f, 0.0f};
        return;
    }
    Vector3f normal, diffuse, specular;
    texelShading(texel, normal, diffuse, specular);
    const float* params = texel + 3 + 2 * channels;
    model->evaluateRGB(normal.data(), diffuse.data(), specular.data(), params, light.data(), view.data(), rgb.data());
    // Runs last because it works on the finished colour. It gets the shadow values that follow the
    // BRDF floats, and the start of the texel, where the normal is still the stored one, not the
    // exaggerated one.
    if (shadowModel) shadowModel->addShadow(rgb.data(), channels, light.data(), texel + brdfFloatCount, texel);
}

void svbrdf::evaluateEncoded(Vector3f& rgb, float* alpha, const Vector2f& view, const Vector2f& light,
                             const Vector2f& uv, bool halfComponents, int coordinateMode) const {
    const auto decode = [coordinateMode](const Vector2f& code) -> Vector3f {
        // Mode 1 is an inverse stereographic projection of the unit square: (0.5, 0.5) gives (0,
        // 0, 1) and (1, 0.5) gives (1, 0, 0). Other modes read the pair as polar angle and azimuth
        // in radians.
        if (coordinateMode == 1) {
            const float x = 2.0f * (code[0] - 0.5f), y = 2.0f * (code[1] - 0.5f), d = x * x + y * y;
            return {2.0f * x / (1.0f + d), 2.0f * y / (1.0f + d), (1.0f - d) / (1.0f + d)};
        }
        return {std::sin(code[0]) * std::cos(code[1]), std::sin(code[0]) * std::sin(code[1]), std::cos(code[0])};
    };
    evaluate(rgb, alpha, decode(view), decode(light), uv, halfComponents);
}

// Splits by mean colour so that the two results add up to 1. A grey diffuse of 0.3 with a grey
// specular of 0.1 gives 0.75 and 0.25.
void svbrdf::choiceProbabilities(const Vector3f& diffuse, const Vector3f& specular, float& pd, float& ps) const {
    const float md = (diffuse[0] + diffuse[1] + diffuse[2]) / 3.0f;
    const float ms = (specular[0] + specular[1] + specular[2]) / 3.0f;
    // A black texel would give 0/0 for both; draw diffusely then.
    if (md + ms == 0.0f) {
        pd = 1.0f;
        ps = 0.0f;
        return;
    }
    pd = md / (md + ms);
    ps = ms / (md + ms);
}

float svbrdf::sampleDirection(const Vector3f& sample, const Vector3f& view, const Vector2f& uv, Vector3f& light) {
    const float* texel = lookupTexel(uv);
    if (texel == nullptr) {
        light = {0.0f, 0.0f, 1.0f};
        return 0.0f;
    }
    Vector3f n, diffuse, specular;
    texelShading(texel, n, diffuse, specular);
    const float alpha = model->getLobeWidthScaled(texel + 3 + 2 * channels);
    float pd, ps;
    choiceProbabilities(diffuse, specular, pd, ps);
    Vector3f t;
    // Near the x axis the projection used in the other branch shrinks towards zero length, so the
    // tangent is built from two components of the normal instead.
    if (std::fabs(n[0]) > 0.99999f) {
        if (std::fabs(n[0]) > std::fabs(n[1])) {
            const float s = std::sqrt(n[0] * n[0] + n[2] * n[2]);
            t = {-n[2] / s, 0.0f, n[0] / s};
        } else {
            const float s = std::sqrt(n[1] * n[1] + n[2] * n[2]);
            t = {0.0f, n[2] / s, -n[1] / s};
        }
    } else {
        // The x axis with its part along the normal removed, which leaves a vector in the tangent
        // plane.
        t = normalized({1.0f - n[0] * n[0], -n[0] * n[1], -n[0] * n[2]});
    }
    const Vector3f b = normalized(cross(n, t));
    float ks, c;
    if (sample[0] < pd) {
        // The square root spreads points evenly over the disc, and lifting them to the hemisphere
        // gives a density of cosine over pi. For sample[1] = 0.25 the radius is 0.5 and the cosine
        // about 0.87.
        const float r = std::sqrt(sample[1]), phi = 2.0f * kPi * sample[2];
        const float x = r * std::cos(phi), y = r * std::sin(phi);
        const float z = std::sqrt(std::max(0.0f, 1.0f - x * x - y * y));
        for (int i = 0; i < 3; ++i) light[i] = x * t[i] + y * b[i] + z * n[i];
        // The lobe density needs the finished direction, so light has to be filled in first.
        ks = common::beckmannLobePdf(alpha, light, view, n);
        c = z;
    } else {
        ks = common::sampleBeckmannLobe(alpha, sample[1], sample[2], view, light, t, b, n);
        c = dot(n, light);
    }
    // Both densities are mixed whichever branch drew the direction, since either could have
    // produced it. samplePdf uses the same mixture, and the two must be changed together.
    return std::fabs(c) * kInvPi * pd + ks * ps;
}

float svbrdf::samplePdf(const Vector3f& view, const Vector3f& light, const Vector2f& uv) {
    const float* texel = lookupTexel(uv);
    if (texel == nullptr) return 0.0f;
    Vector3f n, diffuse, specular;
    texelShading(texel, n, diffuse, specular);
    const float alpha = model->getLobeWidthScaled(texel + 3 + 2 * channels);
    float pd, ps;
    choiceProbabilities(diffuse, specular, pd, ps);
    return std::fabs(dot(n, light)) * kInvPi * pd + common::beckmannLobePdf(alpha, light, view, n) * ps;
}

}  // namespace KORVELT::legacy::btfdecode
