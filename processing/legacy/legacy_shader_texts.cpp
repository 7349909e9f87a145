#include "processing/legacy/legacy_shader_texts.h"

namespace KORVELT::legacy::btfdecode::shaders {

namespace {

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

constexpr std::string_view dfmfViewDataText = R"GLSL(
#define viewdata vec2

vec2 precalcViewData(vec3 wo) {
    return PMap(wo);
}
)GLSL";

constexpr std::string_view dfmfPlainSpatialText = R"GLSL(
#ifdef USE_TEXTURE_ARRAY
uniform sampler2DArray SpatialComponentsY;
#else
uniform sampler3D SpatialComponentsY;
#endif
uniform sampler2D SpatialComponentsU;
uniform sampler2D SpatialComponentsV;
)GLSL";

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
    float U = dot(texture(AngularComponentsU, vec3(light, float(view))), texture(SpatialComponentsU, vec3(uv, float(view))));
    float V = dot(texture(AngularComponentsV, vec3(light, float(view))), texture(SpatialComponentsV, vec3(uv, float(view))));
    float Y = 0.0;
    for (int s = 0; s < slices; ++s) {
        float layer = float(slices * view + s);
        Y += dot(texture(AngularComponentsY, vec3(light, layer)), texture(SpatialComponentsY, vec3(uv, layer)));
    }
#else
    float U = dot(texture(AngularComponentsU, vec3(light, viewIndex)), texture(SpatialComponentsU, vec3(uv, viewIndex)));
    float V = dot(texture(AngularComponentsV, vec3(light, viewIndex)), texture(SpatialComponentsV, vec3(uv, viewIndex)));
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

constexpr std::string_view mainText = R"GLSL(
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

std::string_view commonPreamble() { return preambleText; }

std::string dfmfBlock(bool withSynthMap) {
    std::string text(dfmfHeadText);
    text += withSynthMap ? dfmfSynthSpatialText : dfmfPlainSpatialText;
    text += dfmfViewDataText;
    text += withSynthMap ? dfmfSynthBtfText : dfmfPlainBtfText;
    return text;
}

std::string_view mainBlock() { return mainText; }

std::string_view dpvfBlock() { return dpvfText; }

}  // namespace KORVELT::legacy::btfdecode::shaders
