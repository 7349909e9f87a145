// The payloads of the three factorised legacy BTF decoders: BWF (clustered blocks per spatial
// and angular cluster), DFMF (one block per colour band over all samples and texels, with an
// optional synth map tiling measured patches) and DPVF (one block per band and view). Each
// loads from a stream and evaluates RGB reflectance by interpolating over the three nearest
// views and the three nearest lights.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include <Imath/half.h>

#include "processing/legacy/btf_file_header.h"
#include "processing/legacy/decode_wrapper.h"
#include "processing/legacy/factor_block.h"
#include "processing/legacy/measurement_header.h"
#include "processing/utils/hemisphere_lerp_lut.h"

namespace KORVELT::legacy::btfdecode {

using HalfBlock = FactorBlock<Imath::half>;

// What the three kinds share: the prologue, the parsed header, the components in use per band
// and the two direction grids.
struct FactorizedBtf {
    FactorizedBtf();

    BtfFileHeader prologue;
    MeasurementHeader header;
    std::array<std::uint32_t, 3> componentCounts{};
    utils::HemisphereLerpLUT viewGrid;
    utils::HemisphereLerpLUT lightGrid;
    std::uint32_t colourModel = 0;

    // Pixel size 0.05615234375 mm in x and y, Phong exponent 0, render quality 0.
    static const MeasurementHeaderDefaults& decoderDefaults();

    std::uint32_t width() const { return prologue.width; }
    std::uint32_t height() const { return prologue.height; }
    // Stores the text and parses it with the decoders' defaults; a failed parse changes nothing.
    void setHeaderXml(const std::string& text);

    // GPU resources: none for BWF ("not implemented"); DFMF and DPVF hide these.
    int getTextureCount(int renderMode) const;
    void getTexture(int id, int renderMode, utils::TextureStruct& texture, ShaderParameterMap& uniforms) const;
    void setUniforms(ShaderParameterMap& uniforms, int renderMode) const;
    std::string getFragmentShaderSource(int renderMode) const;

protected:
    // Refuses what evaluation could not address: W or H of 0, no view, no light.
    void requireSamples() const;
    // Sets `sourceDirectory` and parses the prologue's XML.
    void parseHeader(const std::string& path, bool setSourceDirectory);
    // The view grid (flag false) then the light grid (flag true); with a listener, `middle` and
    // `end` are reported after each, and the builds report into [start, middle] and
    // [middle, end] when `throughProxies` is set.
    void buildGrids(utils::ProgressListener* listener, bool throughProxies, double start, double middle, double end);
    // Caps the counts by the header's render quality (clamped to 0..2) and logs them.
    void capComponents(const std::array<std::uint32_t, 3>& luminanceCaps, const std::array<std::uint32_t, 3>& chromaCaps);
};

struct bwf : FactorizedBtf {
    std::uint32_t spatialClusterCount = 0;
    std::uint32_t angularClusterCount = 0;
    std::vector<std::uint32_t> angularCluster;  // V L entries, view-major
    std::vector<std::uint32_t> angularRow;
    std::vector<std::uint32_t> texelCluster;  // W H entries, row-major
    std::vector<std::uint32_t> texelRow;
    std::array<std::vector<HalfBlock>, 3> bands;  // block s nA + a

    void load(std::istream& in, const std::string& path, utils::ProgressListener* listener, double fraction);
    void evaluateEncoded(Vector3f& rgb, float* alpha, const Vector2f& view, const Vector2f& light, const Vector2f& uv,
                         bool halfComponents, int coordinateMode) const;
};

struct dfmf : FactorizedBtf {
    std::uint32_t outputWidth = 0;
    std::uint32_t outputHeight = 0;
    std::array<std::uint8_t, 12> reserved12{};
    std::array<std::uint8_t, 36> reserved36{};
    std::uint32_t angularResolution = 14;
    HalfBlock yBlock;
    HalfBlock uBlock;
    HalfBlock vBlock;

    void load(std::istream& in, const std::string& path, utils::ProgressListener* listener, double fraction);
    void evaluateEncoded(Vector3f& rgb, float* alpha, const Vector2f& view, const Vector2f& light, const Vector2f& uv,
                         bool halfComponents, int coordinateMode) const;
    // Also re-derives the sizes from a synth map (the measured size becomes the tiles').
    void setHeaderXml(const std::string& text);

    // Three angular and three spatial component textures, plus the synth map where the render
    // mode supports one.
    int getTextureCount(int renderMode) const;
    // Mode 1 only: the preamble, the DFMF block of this file's variant, the main block. Modes
    // without a text give the empty text.
    std::string getFragmentShaderSource(int renderMode) const;
    // Ids 0-2 angular, 3-5 spatial (Y, U, V), 6 the synth map; the GLES modes also get 8-bit
    // atlases with their (minimum, range) uniforms.
    void getTexture(int id, int renderMode, utils::TextureStruct& texture, ShaderParameterMap& uniforms) const;
    void setUniforms(ShaderParameterMap& uniforms, int renderMode) const;

    // (R t) x (R t) x R^2 layers of four components: light cell (lx, ly) is layer ly R + lx,
    // component tile (tr, tc) the view cells at (tc R, tr R); t = trunc(sqrt(n div 4)).
    // std::runtime_error "Less than 4 components not allowed" when the band has fewer than
    // 4 t^2 components.
    void makeDfmfAngularTexture(const HalfBlock& band, std::uint64_t requested, bool cosineCorrection,
                                utils::Texture<Imath::half>& texture) const;
    // W x H x c/4 layers, or with a synth map one tile per c/4 layers.
    void makeDfmfSpatialTexture(const HalfBlock& band, std::uint64_t requested,
                                utils::Texture<Imath::half>& texture) const;
};

struct pvf : FactorizedBtf {
    std::array<std::uint8_t, 12> reserved12{};
    std::array<std::uint8_t, 36> reserved36{};
    std::uint32_t angularResolution = 14;
    std::array<std::vector<HalfBlock>, 3> bands;  // V blocks per band, by view

    void load(std::istream& in, const std::string& path, utils::ProgressListener* listener, double fraction);
    void evaluateEncoded(Vector3f& rgb, float* alpha, const Vector2f& view, const Vector2f& light, const Vector2f& uv,
                         bool halfComponents, int coordinateMode) const;
    int getTextureCount(int) const { return 7; }
    // Id 0 the view lookup, 1-3 angular and 4-6 spatial (Y, U, V) array textures.
    void getTexture(int id, int renderMode, utils::TextureStruct& texture, ShaderParameterMap& uniforms) const;
    void setUniforms(ShaderParameterMap& uniforms, int renderMode) const;
    // Mode 1: the preamble, the DPVF block and the main block; mode 0 throws; others are empty.
    std::string getFragmentShaderSource(int renderMode) const;

    // G x 2G x 3: the view grid's cells' indices as (i + 0.5) / V (their low 8 bits only), then
    // their weights.
    void makeDpvfLookupTexture(utils::Texture<Imath::half>& texture) const;
    // R x R x (V c/4) layers: view v's group g at layer v c/4 + g.
    void makeDpvfAngularTexture(int band, std::uint64_t requested, bool cosineCorrection,
                                utils::Texture<Imath::half>& texture) const;
    // W x H x (V c/4) layers.
    void makeDpvfSpatialTexture(int band, std::uint64_t requested, utils::Texture<Imath::half>& texture) const;
};

namespace detail {

// One info record through the process-wide logger.
void logInfo(const std::wstring& text);

// The component limit of the loaders: trunc(max x fraction), at least 1, at most max.
std::uint32_t componentLimit(std::uint32_t maxComponents, double fraction);

// The texel index of a wrapped coordinate: trunc(frac(x) n + 0.5) mod n. A coordinate that is
// not finite names texel 0 (its conversion to an integer would be undefined).
inline std::uint32_t wrapTexel(float x, std::uint32_t n) {
    float f = x - std::floor(x);
    if (!(f >= 0.0f && f <= 1.0f)) f = 0.0f;
    return static_cast<std::uint32_t>(f * static_cast<float>(n) + 0.5f) % n;
}

// The sum over k < n of a[k] b[k], through Imath's half-to-float table.
inline float dotHalf(const Imath::half* a, const Imath::half* b, std::uint64_t n) {
    float sum = 0.0f;
    for (std::uint64_t k = 0; k < n; ++k)
        sum += imath_half_to_float_table[a[k].bits()].f * imath_half_to_float_table[b[k].bits()].f;
    return sum;
}

// The same with b already converted: a row shared by several products is converted once.
inline float dotHalfFloat(const Imath::half* a, const float* b, std::uint64_t n) {
    float sum = 0.0f;
    for (std::uint64_t k = 0; k < n; ++k) sum += imath_half_to_float_table[a[k].bits()].f * b[k];
    return sum;
}

inline void halfToFloat(const Imath::half* in, std::uint64_t n, float* out) {
    for (std::uint64_t k = 0; k < n; ++k) out[k] = imath_half_to_float_table[in[k].bits()].f;
}

// YUV (BT.601) to RGB.
inline Vector3f yuvToRgb(const Vector3f& yuv) {
    return {yuv[0] + 1.13983f * yuv[2], yuv[0] - 0.39465f * yuv[1] - 0.5806f * yuv[2], yuv[0] + 2.03211f * yuv[1]};
}

// Adds one (view, light) sample's band sums with its weight; colour model 3 stores Y squared
// and U, V scaled by Y squared.
inline void addSample(Vector3f& sum, Vector3f yuv, float weight, std::uint32_t colourModel) {
    if (colourModel == 3) {
        const float y2 = yuv[0] * yuv[0];
        yuv = {y2, yuv[1] * y2, yuv[2] * y2};
    }
    for (int c = 0; c < 3; ++c) sum[c] += weight * yuv[c];
}

// The colour models of DFMF and DPVF: 1 and 3 convert, 2 converts and squares, others keep the
// bands; negative channels become 0. Model 3's squaring of Y happens per sample before this.
// Inline: the decoders call it per evaluation.
inline Vector3f finishColour(const Vector3f& bands, std::uint32_t colourModel) {
    Vector3f rgb = bands;
    if (colourModel == 1 || colourModel == 3) {
        rgb = yuvToRgb(bands);
    } else if (colourModel == 2) {
        rgb = yuvToRgb(bands);
        for (float& c : rgb) c *= c;
    }
    for (float& c : rgb)
        if (c < 0.0f) c = 0.0f;
    return rgb;
}

}  // namespace detail

}  // namespace KORVELT::legacy::btfdecode
