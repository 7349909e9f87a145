/*
 * Holds the GLSL source of the decoders' shaders as text pieces and hands them out, joined where a
 * block has variants. A shader takes the common preamble, then one reflectance block (DFMF, DPVF
 * or SVBRDF), then the main block. The blocks meet in three names: the type `viewdata`,
 * `precalcViewData(wo)` and `btf(vd, l, uv)`, which each reflectance block supplies and the main
 * block calls. A change to one of these signatures therefore has to be made in every block.
 * Options are preprocessor macros that must be defined ahead of the text that tests them.
 */
#include "processing/legacy/legacy_shader_texts.h"

namespace KORVELT::legacy::btfdecode::shaders {

namespace {

// PMap sends a direction to the unit square: (0, 0, 1) to (0.5, 0.5) and (1, 0, 0) to (1, 0.5);
// cartesian_from_parabolic inverts it. It divides by 1 + z, so z = -1 has no image.
// YuvNonLinear2Rgb knows modes 1 to 3 and paints other modes plain red. multMaterialLight has one
// body per build: SPECTRAL_CALC wins over USE_HUE_SHIFT, and without both the colours are
// multiplied in the rendering space. A vector stands left of its matrix in the RSpace functions,
// so it is multiplied as a row. The tiny e in the hue code prevents division by zero for grey and
// black.
constexpr std::string_view preambleText = R"GLSL(
#define M_PI 3.14159265358979
#define M_PI_2 1.5707963267948966
#define M_1_PI 0.31830988618379

vec2 PMap(vec3 d) {
    vec2 p = d.xy / (1.0 + d.z);
    return p * 0.5 + 0.5;
}

vec3 cartesian_from_parabolic(vec2 p) {
    vec2 s = 2.0 * (p - 0.5);
    float q = dot(s, s);
    return vec3(2.0 * s.x, 2.0 * s.y, 1.0 - q) / (q + 1.0);
}

vec2 polar_from_cartesian(vec3 v) {
    return vec2(acos(clamp(v.z, -1.0, 1.0)), atan(v.y, v.x));
}

vec3 cartesian_from_polar(vec2 p) {
    return vec3(sin(p.x) * cos(p.y), sin(p.x) * sin(p.y), cos(p.x));
}

vec2 polar_from_parabolic(vec2 p) {
    return polar_from_cartesian(cartesian_from_parabolic(p));
}

vec3 computeEulers(vec3 t, vec3 b, vec3 n) {
    float cosBeta = clamp(n.y, -1.0, 1.0);
    float sinBeta = sqrt(1.0 - cosBeta * cosBeta);
    vec3 e;
    e.y = atan(sinBeta, cosBeta);
    if (sinBeta > 1e-6) {
        e.x = atan(b.y, t.y);
        e.z = atan(n.z, -n.x);
    } else {
        e.x = atan(-t.z, b.z);
        e.z = 0.0;
    }
    return e;
}

vec3 rotate(vec3 v, vec3 axis, float angle) {
    float c = cos(angle);
    return v * c + dot(axis, v) * (1.0 - c) * axis + sin(angle) * cross(axis, v);
}

void alignedLocalSys(vec3 n, vec3 a, out vec3 x, out vec3 y) {
    float f = dot(a, n);
    if (abs(f) > 0.99999) {
        if (abs(n.x) < 0.9)
            x = normalize(vec3(0.0, -n.z, n.y));
        else
            x = normalize(vec3(n.z, 0.0, -n.x));
    } else {
        x = normalize(a - f * n);
    }
    y = cross(n, x);
}

vec3 toSystem(vec3 x, vec3 y, vec3 z, vec3 a) {
    return vec3(dot(x, a), dot(y, a), dot(z, a));
}

vec3 fromSystem(vec3 x, vec3 y, vec3 z, vec3 a) {
    return a.x * x + a.y * y + a.z * z;
}

float fresnel_s(float ci, float ct, float no, float ni) {
    float r = (no * ci - ni * ct) / (no * ci + ni * ct);
    return r * r;
}

float fresnel_d(float ci, float ct, float no, float ni) {
    float r = (no * ct - ni * ci) / (no * ct + ni * ci);
    return r * r;
}

float fresnel(float ci, float ct, float no, float ni) {
    return clamp(0.5 * (fresnel_s(ci, ct, no, ni) + fresnel_d(ci, ct, no, ni)), 0.0, 1.0);
}

vec3 YUV2RGB(vec3 c) {
    return vec3(c.x + 1.13983 * c.z, c.x - 0.39465 * c.y - 0.5806 * c.z, c.x + 2.03211 * c.y);
}

vec3 YuvNonLinear2Rgb(vec3 c, int mode) {
    if (mode == 1) return max(YUV2RGB(c), vec3(0.0));
    if (mode == 2) {
        vec3 r = YUV2RGB(c);
        return r * r;
    }
    if (mode == 3) {
        float y = c.x * c.x;
        return max(YUV2RGB(vec3(y, c.y * y, c.z * y)), vec3(0.0));
    }
    return vec3(1.0, 0.0, 0.0);
}

uniform mat3 m33_mat_to_rspace;
uniform mat3 m33_light_to_rspace;
uniform vec3 v3_tweak_color = vec3(1.0, 1.0, 1.0);

#ifdef SPECTRAL_CALC
uniform mat3 Mspec_X;
uniform mat3 Mspec_Y;
uniform mat3 Mspec_Z;
#endif
#ifdef USE_HUE_SHIFT
uniform float f_hue_shift = 0.0;
uniform float f_contrast_scale = 1.0;
uniform float f_contrast_exp = 1.0;
#endif

vec3 lightToRSpace(vec3 l) {
    return l * m33_light_to_rspace;
}

vec3 materialToRSpace(vec3 m) {
    return (v3_tweak_color * m) * m33_mat_to_rspace;
}

#if defined(SPECTRAL_CALC)
vec3 multMaterialLight(vec3 m, vec3 l) {
    vec3 mt = v3_tweak_color * m;
    return vec3(dot(mt, Mspec_X * l), dot(mt, Mspec_Y * l), dot(mt, Mspec_Z * l));
}
#elif defined(USE_HUE_SHIFT)
vec3 multMaterialLight(vec3 m, vec3 l) {
    vec3 c = max(materialToRSpace(m), vec3(0.0));
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.b, c.g, K.w, K.z), vec4(c.g, c.b, K.x, K.y), step(c.b, c.g));
    vec4 q = mix(vec4(p.x, p.y, p.w, c.r), vec4(c.r, p.y, p.z, p.x), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    float e = 1.0e-10;
    float h = abs(q.z + (q.w - q.y) / (6.0 * d + e));
    float s = d / (q.x + e);
    float v = q.x;
    h = mod(h + f_hue_shift, 1.0);
    v = pow(f_contrast_scale * v, f_contrast_exp);
    vec4 K2 = vec4(1.0, 2.0 / 3.0, 1.0 / 3.0, 3.0);
    vec3 pp = abs(fract(vec3(h) + K2.xyz) * 6.0 - K2.www);
    vec3 rgb = v * mix(K2.xxx, clamp(pp - K2.xxx, 0.0, 1.0), s);
    return rgb * lightToRSpace(l);
}
#else
vec3 multMaterialLight(vec3 m, vec3 l) {
    return materialToRSpace(m) * lightToRSpace(l);
}
#endif

in vec3 v_tangent_world;
in vec3 v_pos_world;
in vec3 v_normal_world;
in vec3 texCoord;
)GLSL";

// The DFMF block: switches, integers and angular textures alike in both variants, then the
// variant's spatial textures, the view data, and the variant's `btf`.
constexpr std::string_view dfmfHeadText = R"GLSL(
#define USE_SPATIAL_MIPMAPPING
#define USE_TEXTURE_ARRAY

uniform int i_num_components;
uniform int i_num_comp_tiles_x;
uniform int i_num_comp_tiles_y;
uniform int i_pmap_resolution;
uniform int i_decorrelation;

uniform sampler3D AngularComponentsY;
uniform sampler3D AngularComponentsU;
uniform sampler3D AngularComponentsV;

// (U, V) at the light's row, then at the next row.
vec4 dfmfChroma(vec3 a0, vec3 a1, vec4 u, vec4 v) {
    return vec4(dot(texture(AngularComponentsU, a0), u), dot(texture(AngularComponentsV, a0), v),
                dot(texture(AngularComponentsU, a1), u), dot(texture(AngularComponentsV, a1), v));
}
)GLSL";

// For both DFMF variants the view data is just the parabolic map position of the view direction.
// Making `viewdata` a macro for vec2 lets the main block declare its variable as it does for the
// blocks where `viewdata` is a struct, and `btf` can take a plain vec2. The position doesn't
// depend on the light, so the main block computes it once per fragment and reuses it for each
// light.
constexpr std::string_view dfmfViewDataText = R"GLSL(
#define viewdata vec2

vec2 precalcViewData(vec3 wo) {
    return PMap(wo);
}
)GLSL";

// Spatial textures for a material mapped directly by uv. Luma needs a layered texture, with four
// components in the channels of each layer, while each chroma channel has four components
// altogether and fits one 2D texture. The head text defines USE_TEXTURE_ARRAY, so the array
// declaration is the one compiled; the sampler type here and the layer stepping in `btf` depend on
// that same macro and must change together.
constexpr std::string_view dfmfPlainSpatialText = R"GLSL(
#ifdef USE_TEXTURE_ARRAY
uniform sampler2DArray SpatialComponentsY;
#else
uniform sampler3D SpatialComponentsY;
#endif
uniform sampler2D SpatialComponentsU;
uniform sampler2D SpatialComponentsV;
)GLSL";

// The third texture coordinate packs both light coordinates: the row of q.y plus q.x, over the
// resolution. With resolution 4 and q = (0.5, 0.375) the row is 1, ly0 = 0.375, ly1 = 0.625 and
// the weight between the rows is 0.5. The weight becomes 0 when the next row would lie past the
// texture. Tiles are visited row by row while the spatial layer advances by one, so tile (i, j)
// pairs with layer j * i_num_comp_tiles_x + i. Chroma is looked up before the loop because the
// loop overwrites a0.xy and a1.xy with tile positions.
constexpr std::string_view dfmfPlainBtfText = R"GLSL(

vec3 btf(vec2 w, vec3 l, vec2 uv) {
    vec2 q = PMap(l);
    float r = 1.0 / float(i_pmap_resolution);
    float tx = 1.0 / float(i_num_comp_tiles_x);
    float ty = 1.0 / float(i_num_comp_tiles_y);
    float c = 1.0 / float(i_num_components / 4);
#ifdef USE_TEXTURE_ARRAY
    vec3 st = vec3(uv, 0.0);
#else
    vec3 st = vec3(uv, c * 0.5);
#endif
    float ly0 = (float(int(q.y * float(i_pmap_resolution))) + q.x) * r;
    float ly1 = ly0 + r;
    vec3 a0 = vec3(w, ly0);
    vec3 a1 = vec3(w, ly1);
    vec4 u = texture(SpatialComponentsU, uv);
    vec4 v = texture(SpatialComponentsV, uv);
    vec4 uv01 = dfmfChroma(a0, a1, u, v);
    float Y0 = 0.0;
    float Y1 = 0.0;
    for (int j = 0; j < i_num_comp_tiles_y; ++j) {
        for (int i = 0; i < i_num_comp_tiles_x; ++i) {
            a0.xy = vec2((float(i) + w.x) * tx, (float(j) + w.y) * ty);
            a1.xy = a0.xy;
            vec4 y = texture(SpatialComponentsY, st);
            Y0 += dot(texture(AngularComponentsY, a0), y);
            Y1 += dot(texture(AngularComponentsY, a1), y);
#ifdef USE_TEXTURE_ARRAY
            st.z += 1.0;
#else
            st.z += c;
#endif
        }
    }
    float weight = ly1 >= 1.0 ? 0.0 : fract(q.y * float(i_pmap_resolution));
    return YuvNonLinear2Rgb(mix(vec3(Y0, uv01.xy), vec3(Y1, uv01.zw), weight), i_decorrelation);
}
)GLSL";

// Spatial textures for a material put together from tiles. SynthMap tells which tile covers a
// place, so chroma needs layers here too, one per tile, where the plain variant has a single 2D
// texture. The names of the spatial samplers are the same as in the plain variant but their types
// differ, so a shader can contain just one of the two texts. The tile count is needed only by the
// 3D texture form, whose depth coordinate is a fraction instead of a layer number.
constexpr std::string_view dfmfSynthSpatialText = R"GLSL(
uniform int i_size_synth_map;

uniform sampler2D SynthMap;
#ifdef USE_TEXTURE_ARRAY
uniform sampler2DArray SpatialComponentsY;
uniform sampler2DArray SpatialComponentsU;
uniform sampler2DArray SpatialComponentsV;
#else
uniform sampler3D SpatialComponentsY;
uniform sampler3D SpatialComponentsU;
uniform sampler3D SpatialComponentsV;
uniform int i_num_synth_tiles;
#endif
)GLSL";

// map2tile reads the tile number and uses the fraction of the scaled uv as position within the
// tile: size 8 and uv.x = 0.3 give 2.4, hence 0.4. The derivatives are taken before fract, because
// its jump at a tile border would look like a huge gradient and select a much too coarse mip
// level; textureGrad then uses them. The chroma lookups take the tile number as layer. After them
// st.z is multiplied by the luma layers per tile, so tile 3 with 32 components starts at layer 24.
// Moving that step ahead of the chroma lookups would read wrong layers.
constexpr std::string_view dfmfSynthBtfText = R"GLSL(

#ifdef USE_TEXTURE_ARRAY
vec3 map2tile(vec2 uv, out vec2 dsdx, out vec2 dsdy) {
    float tile = texture(SynthMap, uv).x;
    vec2 s = uv * float(i_size_synth_map);
    dsdx = dFdx(s);
    dsdy = dFdy(s);
    return vec3(fract(s), tile);
}
#else
vec3 map2tile(vec2 uv) {
    float tile = texture(SynthMap, uv).x;
    vec2 s = uv * float(i_size_synth_map);
    return vec3(fract(s), (tile + 0.125 / float(i_num_components)) / float(i_num_synth_tiles));
}
#endif

vec3 btf(vec2 w, vec3 l, vec2 uv) {
    vec2 q = PMap(l);
    float r = 1.0 / float(i_pmap_resolution);
    float tx = 1.0 / float(i_num_comp_tiles_x);
    float ty = 1.0 / float(i_num_comp_tiles_y);
#ifdef USE_TEXTURE_ARRAY
    vec2 dsdx;
    vec2 dsdy;
    vec3 st = map2tile(uv, dsdx, dsdy);
#else
    float c = 4.0 / (float(i_num_components) * float(i_num_synth_tiles));
    vec3 st = map2tile(uv);
#endif
    float ly0 = (float(int(q.y * float(i_pmap_resolution))) + q.x) * r;
    float ly1 = ly0 + r;
    vec3 a0 = vec3(w, ly0);
    vec3 a1 = vec3(w, ly1);
#ifdef USE_TEXTURE_ARRAY
    vec4 u = textureGrad(SpatialComponentsU, st, dsdx, dsdy);
    vec4 v = textureGrad(SpatialComponentsV, st, dsdx, dsdy);
#else
    vec4 u = texture(SpatialComponentsU, st);
    vec4 v = texture(SpatialComponentsV, st);
#endif
    vec4 uv01 = dfmfChroma(a0, a1, u, v);
#ifdef USE_TEXTURE_ARRAY
    st.z *= float(i_num_components / 4);
#endif
    float Y0 = 0.0;
    float Y1 = 0.0;
    for (int j = 0; j < i_num_comp_tiles_y; ++j) {
        for (int i = 0; i < i_num_comp_tiles_x; ++i) {
            a0.xy = vec2((float(i) + w.x) * tx, (float(j) + w.y) * ty);
            a1.xy = a0.xy;
#ifdef USE_TEXTURE_ARRAY
            vec4 y = textureGrad(SpatialComponentsY, st, dsdx, dsdy);
            st.z += 1.0;
#else
            vec4 y = texture(SpatialComponentsY, st);
            st.z += c;
#endif
            Y0 += dot(texture(AngularComponentsY, a0), y);
            Y1 += dot(texture(AngularComponentsY, a1), y);
        }
    }
    float weight = ly1 >= 1.0 ? 0.0 : fract(q.y * float(i_pmap_resolution));
    return YuvNonLinear2Rgb(mix(vec3(Y0, uv01.xy), vec3(Y1, uv01.zw), weight), i_decorrelation);
}
)GLSL";

// The DPVF block: per-view angular and spatial layers, the view lookup texture, and `btf` over
// the three nearest views.
constexpr std::string_view dpvfText = R"GLSL(
#define USE_TEXTURE_ARRAY

uniform sampler2D AngularIplLookupWeights;
#ifdef USE_TEXTURE_ARRAY
uniform sampler2DArray AngularComponentsY;
uniform sampler2DArray AngularComponentsU;
uniform sampler2DArray AngularComponentsV;
uniform sampler2DArray SpatialComponentsY;
uniform sampler2DArray SpatialComponentsU;
uniform sampler2DArray SpatialComponentsV;
#else
uniform sampler3D AngularComponentsY;
uniform sampler3D AngularComponentsU;
uniform sampler3D AngularComponentsV;
uniform sampler3D SpatialComponentsY;
uniform sampler3D SpatialComponentsU;
uniform sampler3D SpatialComponentsV;
#endif
uniform int i_num_components;
uniform int i_num_view_factors;
uniform int i_decorrelation;

vec3 btf_dpvf_oneview(float viewIndex, vec2 light, vec2 uv) {
    int slices = i_num_components / 4;
    int view = int(viewIndex * float(i_num_view_factors));
#ifdef USE_TEXTURE_ARRAY
    vec3 a = vec3(light, float(view));
    vec3 s = vec3(uv, float(view));
    float U = dot(texture(AngularComponentsU, a), texture(SpatialComponentsU, s));
    float V = dot(texture(AngularComponentsV, a), texture(SpatialComponentsV, s));
    float Y = 0.0;
    for (int s = 0; s < slices; ++s) {
        float layer = float(slices * view + s);
        Y += dot(texture(AngularComponentsY, vec3(light, layer)), texture(SpatialComponentsY, vec3(uv, layer)));
    }
#else
    vec3 a = vec3(light, viewIndex);
    vec3 s = vec3(uv, viewIndex);
    float U = dot(texture(AngularComponentsU, a), texture(SpatialComponentsU, s));
    float V = dot(texture(AngularComponentsV, a), texture(SpatialComponentsV, s));
    float step = 1.0 / float(i_num_view_factors * slices);
    float layer = (float(slices * view) + 0.5) * step;
    float Y = 0.0;
    for (int s = 0; s < slices; ++s) {
        Y += dot(texture(AngularComponentsY, vec3(light, layer)), texture(SpatialComponentsY, vec3(uv, layer)));
        layer += step;
    }
#endif
    return YuvNonLinear2Rgb(vec3(Y, U, V), i_decorrelation);
}

struct viewdata {
    vec3 v3_indices_view;
    vec3 v3_weights_view;
};

void precalcViewData(vec3 wo, out viewdata vd, vec2 uv) {
    vec2 v = PMap(wo);
    vd.v3_indices_view = texture(AngularIplLookupWeights, vec2(v.x, v.y * 0.5)).xyz;
    vd.v3_weights_view = texture(AngularIplLookupWeights, vec2(v.x, v.y * 0.5 + 0.5)).xyz;
}

// The form the main block calls.
viewdata precalcViewData(vec3 wo) {
    viewdata vd;
    precalcViewData(wo, vd, texCoord.xy);
    return vd;
}

vec3 btf(viewdata vd, vec3 l, vec2 uv) {
    vec2 q = PMap(l);
    vec3 sum = vec3(0.0);
    for (int k = 0; k < 3; ++k) sum += vd.v3_weights_view[k] * btf_dpvf_oneview(vd.v3_indices_view[k], q, uv);
    return sum;
}
)GLSL";

// The SVBRDF block: the texel map's layers unpacked in texel order, the legacy models'
// specular terms in the texel's frame and the shadow terms. MODEL, SHADOWMODEL and
// GLOBAL_CHROMA come from the decoder's definitions.
constexpr std::string_view svbrdfText = R"GLSL(#line 1 1
uniform sampler2DArray svbrdfTex;
uniform float normalExaggeration;
#if GLOBAL_CHROMA == 1
uniform float diffuseColor[3];
uniform float specularColor[3];
#endif

#define Phong75 0
#define BlinnPhong77 1
#define PhongNormalized 2
#define BlinnPhongNormalized 3
#define PhongCosineLobe93 4
#define BlinnPhongNormalizedVRay 5
#define IsotropicWard92 6
#define IsotropicWardDuer06 7
#define IsotropicWardBalanced10 8
#define IsotropicWardVRay 9
#define AnisotropicWard92 10
#define AnisotropicWardDuer06 11
#define AnisotropicWardBalanced10 12
#define AnisotropicWardVRay 13
#define BlinnPhongCosineLobeLike 14
#define BlinnPhongNormalizedAS 15
#define AnisotropicBlinnPhongNormalizedAS 16
#define IsotropicCookTorrance 17
#define AnisotropicCookTorrance 18
#define IsotropicCookTorranceFSchlick 19
#define AnisotropicCookTorranceFSchlick 20

#define SM_None 0
#define SM_PTM 1
#define SM_CosLobes 2
#define SM_Explicit_5x5_Diffuse 3
#define SM_Explicit_5x5_Color 4
#define SMDiffuseClamp 0.002

#if SHADOWMODEL == SM_Explicit_5x5_Diffuse || SHADOWMODEL == SM_Explicit_5x5_Color
#define SM_EXPLICIT 1
uniform sampler2D shadowTex;
uniform vec2 textureSize;
#else
#define SM_EXPLICIT 0
#endif

#define SVBRDF_ISO_WARD (MODEL >= IsotropicWard92 && MODEL <= IsotropicWardVRay)
#define SVBRDF_ANISO_WARD (MODEL >= AnisotropicWard92 && MODEL <= AnisotropicWardVRay)
#define SVBRDF_PHONG (MODEL == Phong75 || MODEL == PhongNormalized || MODEL == PhongCosineLobe93)
#define SVBRDF_BLINN (MODEL == BlinnPhong77 || MODEL == BlinnPhongNormalized || MODEL == BlinnPhongNormalizedVRay || \
                      (MODEL >= BlinnPhongCosineLobeLike && MODEL <= AnisotropicBlinnPhongNormalizedAS))

// The texel's values in order, four per layer of svbrdfTex.
vec2 svbrdf_uv;
int svbrdf_next;
vec4 svbrdf_layer;

float svbrdfNextFloat() {
    if (svbrdf_next % 4 == 0) svbrdf_layer = texture(svbrdfTex, vec3(svbrdf_uv, float(svbrdf_next / 4)));
    float value = svbrdf_layer[svbrdf_next % 4];
    svbrdf_next += 1;
    return value;
}
vec2 svbrdfNextVec2() {
    float x = svbrdfNextFloat();
    float y = svbrdfNextFloat();
    return vec2(x, y);
}
vec3 svbrdfNextVec3() {
    vec2 xy = svbrdfNextVec2();
    float z = svbrdfNextFloat();
    return vec3(xy, z);
}
vec4 svbrdfNextVec4() {
    vec2 xy = svbrdfNextVec2();
    vec2 zw = svbrdfNextVec2();
    return vec4(xy, zw);
}
#define NEXT_FLOAT svbrdfNextFloat()
#define NEXT_VEC2 svbrdfNextVec2()
#define NEXT_VEC3 svbrdfNextVec3()
#define NEXT_VEC4 svbrdfNextVec4()

struct viewdata {
    vec3 n;
    vec3 t;
    vec3 b;
    vec3 V;
    vec3 diffuse;
    vec3 specular;
    vec2 lobe;
    mat2 inverseS;
    float inverseSqrtDetS;
    vec4 shadow0;
    vec4 shadow1;
    vec2 shadowOrigin;
};

viewdata precalcViewData(vec3 wo, vec2 uv) {
    viewdata vd;
    svbrdf_uv = uv;
    svbrdf_next = 0;
    vec3 n = NEXT_VEC3;
    if (normalExaggeration != 0.0) {
        float theta = acos(clamp(n.z, -1.0, 1.0));
        float phi = (n.x == 0.0 && n.y == 0.0) ? 0.0 : atan(n.y, n.x);
        float t = pow(theta / M_PI_2, 1.0 - normalExaggeration) * M_PI_2;
        n = vec3(sin(t) * cos(phi), sin(t) * sin(phi), cos(t));
    }
#if GLOBAL_CHROMA == 1
    float kd = NEXT_FLOAT;
    float ks = NEXT_FLOAT;
    vd.diffuse = kd * vec3(diffuseColor[0], diffuseColor[1], diffuseColor[2]);
    vd.specular = ks * vec3(specularColor[0], specularColor[1], specularColor[2]);
#else
    vd.diffuse = NEXT_VEC3;
    vd.specular = NEXT_VEC3;
#endif
    vd.lobe = vec2(0.0);
    vd.inverseS = mat2(1.0);
    vd.inverseSqrtDetS = 1.0;
#if SVBRDF_ANISO_WARD
    vec3 vp = NEXT_VEC3;
    float ax2 = vp.x * vp.x;
    float ay2 = vp.z * vp.z;
    float det = ax2 * ay2 - vp.y * vp.y;
    vd.inverseS = mat2(ay2, -vp.y, -vp.y, ax2) / det;
    vd.inverseSqrtDetS = 1.0 / sqrt(det);
#elif MODEL == AnisotropicBlinnPhongNormalizedAS || MODEL == IsotropicCookTorrance || \
    MODEL == IsotropicCookTorranceFSchlick
    vd.lobe = NEXT_VEC2;
#else
    vd.lobe.x = NEXT_FLOAT;
#endif
    vd.shadow0 = vec4(0.0);
    vd.shadow1 = vec4(0.0);
#if SHADOWMODEL == SM_PTM
    vd.shadow0 = NEXT_VEC4;
    vd.shadow1.xy = NEXT_VEC2;
#elif SHADOWMODEL == SM_CosLobes
    vd.shadow0 = NEXT_VEC4;
    vd.shadow1 = NEXT_VEC4;
#endif
    vd.n = n;
    vd.t = normalize(cross(vec3(0.0, 1.0, 0.0), n));
    vd.b = cross(n, vd.t);
    vd.V = toSystem(vd.t, vd.b, n, wo);
#if SM_EXPLICIT
    vd.shadowOrigin = floor(fract(uv) * textureSize) / textureSize;
#else
    vd.shadowOrigin = vec2(0.0);
#endif
    return vd;
}

// The form the main block calls.
viewdata precalcViewData(vec3 wo) {
    return precalcViewData(wo, texCoord.xy);
}

// The specular BRDF value for L and V in the texel's frame (the normal is z).
float dotNLWeightedSpecularTerm(viewdata vd, vec3 L, float cosL) {
    vec3 V = vd.V;
#if SVBRDF_PHONG
    vec3 R = vec3(-L.x, -L.y, L.z);
    float rv = dot(R, V);
    if (!(rv > 0.0)) return 0.0;
#if MODEL == Phong75
    return pow(rv, vd.lobe.x) * M_1_PI;
#elif MODEL == PhongNormalized
    float e = exp2(vd.lobe.x);
    return pow(rv, e) * (e + 1.0) * (M_1_PI / 2.0);
#else
    float e = exp2(vd.lobe.x);
    return pow(rv, e) * cosL * (e + 2.0) * (M_1_PI / 2.0);
#endif
#elif SVBRDF_BLINN
    vec3 H = L + V;
    float len = length(H);
    vec3 h = len != 0.0 ? H / len : H;
    float nh = h.z;
    if (!(nh > 0.0)) return 0.0;
    float vh = max(dot(V, h), 1e-6);
#if MODEL == BlinnPhong77
    return pow(nh, vd.lobe.x) * M_1_PI;
#elif MODEL == AnisotropicBlinnPhongNormalizedAS
    float ex = exp2(vd.lobe.x);
    float ey = exp2(vd.lobe.y);
    float E = h.z < 1.0 ? (ex * h.x * h.x + ey * h.y * h.y) / (1.0 - h.z * h.z) : 0.0;
    return pow(nh, E) / (max(max(V.z, 1e-6), cosL) * vh) * sqrt((ex + 1.0) * (ey + 1.0)) * (M_1_PI / 8.0);
#else
    float e = exp2(vd.lobe.x);
    float lobe = pow(nh, e);
#if MODEL == BlinnPhongNormalized
    return lobe * (e + 2.0) * (M_1_PI / 8.0);
#elif MODEL == BlinnPhongCosineLobeLike
    return lobe * cosL * (e + 6.0) * (M_1_PI / 8.0);
#elif MODEL == BlinnPhongNormalizedVRay
    return lobe / vh * (e + 1.0) * (M_1_PI / 8.0);
#else
    return lobe / (max(max(V.z, 1e-6), cosL) * vh) * (e + 1.0) * (M_1_PI / 8.0);
#endif
#endif
#elif SVBRDF_ISO_WARD || SVBRDF_ANISO_WARD
    vec3 H = L + V;
    float d = H.z;
    if (!(d > 0.0)) return 0.0;
    float h2 = dot(H, H);
#if SVBRDF_ISO_WARD
    float k = 1.0 / (vd.lobe.x * vd.lobe.x);
    float X = exp(k * (1.0 - h2 / (d * d)));
    float normalization = k * M_1_PI;
#else
    vec2 s = H.xy / d;
    float X = exp(-dot(s, vd.inverseS * s));
    float normalization = M_1_PI * vd.inverseSqrtDetS;
#endif
    if (X == 0.0) return 0.0;
#if MODEL == IsotropicWard92 || MODEL == AnisotropicWard92
    float G = 0.25 * sqrt(cosL / max(V.z, 0.1));
#elif MODEL == IsotropicWardDuer06 || MODEL == AnisotropicWardDuer06
    float G = 0.25 / max(V.z, 0.1);
#elif MODEL == IsotropicWardBalanced10 || MODEL == AnisotropicWardBalanced10
    float G = h2 * cosL / (d * d * d * d);
#else
    float G = 0.25 / max(max(V.z, 1e-6), cosL);
#endif
    return G * X * normalization;
#elif MODEL == IsotropicCookTorrance || MODEL == IsotropicCookTorranceFSchlick
    return 0.0;
#else
#error unknown model
#endif
}

// The shadow term of a light l in the surface frame.
vec3 svbrdfShadow(viewdata vd, vec3 l) {
#if SHADOWMODEL == SM_PTM
    float p = dot(vec3(l.x * l.x, l.y * l.y, l.x * l.y), vd.shadow0.xyz) +
              dot(vec3(l.x, l.y, 1.0), vec3(vd.shadow0.w, vd.shadow1.xy));
    return min(p, 0.0) * max(vd.diffuse * (1.0 - l.z), vec3(SMDiffuseClamp));
#elif SHADOWMODEL == SM_CosLobes
    vec3 c0 = vec3(vd.shadow0.xy, sqrt(1.0 - dot(vd.shadow0.xy, vd.shadow0.xy)));
    vec3 c1 = vec3(vd.shadow1.xy, sqrt(1.0 - dot(vd.shadow1.xy, vd.shadow1.xy)));
    float lobes = vd.shadow0.w * pow(max(0.0, dot(l, c0)), vd.shadow0.z) +
                  vd.shadow1.w * pow(max(0.0, dot(l, c1)), vd.shadow1.z);
    return lobes * max(vd.diffuse * l.z, vec3(SMDiffuseClamp));
#elif SHADOWMODEL == SM_Explicit_5x5_Diffuse
    vec2 cell = clamp(PMap(l) * 5.0, vec2(0.5), vec2(4.5)) / textureSize / 5.0;
    return texture(shadowTex, vd.shadowOrigin + cell).x * max(vd.diffuse * (1.0 - l.z), vec3(SMDiffuseClamp));
#else
    return vec3(0.0);
#endif
}

vec3 btf(viewdata vd, vec3 l, vec2 uv) {
    vec3 L = toSystem(vd.t, vd.b, vd.n, l);
    float cosL = max(0.0, L.z);
    vec3 result = vd.diffuse * cosL * M_1_PI + vd.specular * dotNLWeightedSpecularTerm(vd, L, cosL);
#if SHADOWMODEL != SM_None
    result += svbrdfShadow(vd, l);
#endif
    return result;
}
)GLSL";

// What the main block and the car-paint block declare alike: the output, the lights, the
// spherical-harmonics coefficients of the environment, the camera and the cube map.
constexpr std::string_view sceneText = R"GLSL(
out vec4 FragColor;

#if NUM_DIR_LIGHTS > 0
uniform vec3 v_dirlight_dirs[NUM_DIR_LIGHTS];
uniform vec3 v_dirlight_irradiances[NUM_DIR_LIGHTS];
uniform float f_dirlight_sizes[NUM_DIR_LIGHTS];
#endif
#if NUM_POINT_LIGHTS > 0
uniform vec3 v_ptlight_pos[NUM_POINT_LIGHTS];
uniform vec3 v_ptlight_intensities[NUM_POINT_LIGHTS];
uniform float f_ptlight_sizes[NUM_POINT_LIGHTS];
#endif
#ifdef NUM_SH_LEVELS
uniform vec3 env_SH_coeffs[NUM_SH_COEFFS];
#endif
uniform vec4 v4_center_of_proj;
#ifdef USE_CUBE_MAP
uniform samplerCube cubeMap;
#endif
)GLSL";

// Shades one fragment. The tangent is rebuilt by cross products, since interpolated vectors are
// not exactly perpendicular. The w of v4_center_of_proj selects the projection: with 1 the view
// vector runs to a camera position, with 0 it is the same direction everywhere. Seen from behind,
// the whole frame is negated, so both sides are shaded; an edge-on view that still has wo.z at 0
// returns black. Lights at wi.z of 0.001 or less are skipped. The loops apply no cosine, so `btf`
// has to include it, as the SVBRDF block does with its diffuse term.
constexpr std::string_view mainBodyText = R"GLSL(
vec4 shade_btf() {
    vec3 n = normalize(v_normal_world);
    vec3 v = normalize(v4_center_of_proj.xyz - v_pos_world * v4_center_of_proj.w);
    vec3 t = normalize(v_tangent_world);
    vec3 b = normalize(cross(n, t));
    t = normalize(cross(b, n));
    if (dot(v, n) <= 0.0) {
        t = -t;
        b = -b;
        n = -n;
    }
    vec3 wo = toSystem(t, b, n, v);
    if (wo.z <= 0.0) return vec4(0.0, 0.0, 0.0, 1.0);
    viewdata vd = precalcViewData(wo);
    vec3 sum = vec3(0.0);
#ifdef USE_PREFILTERED_ENVMAPS
    sum += btf_prefiltered(vd, texCoord.xy, n, t, b, v);
#endif
#if NUM_POINT_LIGHTS > 0
    for (int i = 0; i < NUM_POINT_LIGHTS; ++i) {
        vec3 wi = toSystem(t, b, n, normalize(v_ptlight_pos[i] - v_pos_world));
        if (wi.z > 0.001) sum += multMaterialLight(btf(vd, wi, texCoord.xy), v_ptlight_intensities[i]);
    }
#endif
#if NUM_DIR_LIGHTS > 0
    for (int i = 0; i < NUM_DIR_LIGHTS; ++i) {
        vec3 wi = toSystem(t, b, n, normalize(v_dirlight_dirs[i]));
        if (wi.z > 0.001) sum += multMaterialLight(btf(vd, wi, texCoord.xy), v_dirlight_irradiances[i]);
    }
#endif
    return vec4(sum, 1.0);
}
)GLSL";

}  // namespace

// Belongs ahead of the other blocks, which use its PMap, toSystem, M_1_PI, texCoord and
// multMaterialLight. The view refers to a string literal, so it stays valid for the whole run and
// can be kept without copying.
std::string_view commonPreamble() { return preambleText; }

// Joins the pieces in declaration order, since GLSL needs a name declared before its use: `btf`
// reads the uniforms and calls dfmfChroma from the head text and samples the textures of the
// spatial text.
std::string dfmfBlock(bool withSynthMap) {
    std::string text(dfmfHeadText);
    // This choice and the one for `btf` below must follow the same flag: the synth `btf` reads
    // SynthMap and i_size_synth_map, which the plain declarations lack, and the plain one samples
    // chroma with a vec2, which doesn't fit the layered samplers.
    text += withSynthMap ? dfmfSynthSpatialText : dfmfPlainSpatialText;
    text += dfmfViewDataText;
    // Both texts define `btf` with the same parameters, so adding the two together would be a
    // redefinition.
    text += withSynthMap ? dfmfSynthBtfText : dfmfPlainBtfText;
    return text;
}

// The declarations go first because shade_btf reads the light arrays and the camera from them. It
// has to follow a reflectance block, whose `viewdata`, `precalcViewData` and `btf` it calls.
// NUM_POINT_LIGHTS and NUM_DIR_LIGHTS must be defined as numbers beforehand; a count of 0 drops
// both the arrays, which GLSL doesn't allow to be empty, and their loops.
std::string mainBlock() {
    std::string text(sceneText);
    text += mainBodyText;
    return text;
}

// The declarations without shade_btf, for a block that brings its own shading. mainBlock already
// starts with them, so a shader takes one or the other; using both would declare the same names
// twice.
std::string_view sceneDeclarations() { return sceneText; }

// The lookup texture is split in height: for a view mapped to (0.5, 0.5) the three view indices
// are read at y = 0.25 and their weights at y = 0.75. An index is a fraction of the view count, so
// 0.53 with 8 views selects view 4; with 16 components that view owns luma layers 16 to 19 and
// chroma layer 4. Each view is converted to RGB before it is weighted, because decorrelation modes
// 2 and 3 are not linear. The sum isn't divided by the weights, so they must add up to 1 to keep
// the brightness.
std::string_view dpvfBlock() { return dpvfText; }

// The NEXT macros consume the texel's values through a running index, so the order of reads in
// precalcViewData is the storage layout, and a read that is added, dropped or moved shifts
// everything after it. With per-texel colours the normal takes values 0 to 2, diffuse 3 to 5 and
// specular 6 to 8, so the lobe starts at 9: layer 2, second channel. With GLOBAL_CHROMA the two
// scales take 3 and 4 and the lobe starts at 5. The index must be reset to 0 first, since value 0
// also triggers the first layer fetch.
std::string_view svbrdfBlock() { return svbrdfText; }

}  // namespace KORVELT::legacy::btfdecode::shaders
