// The legacy car-paint block: a clear coat over a multi-lobe Cook-Torrance base tinted by a
// colour table in half/difference angles, plus a flakes BTF assembled from texture patches
// through a synthesis map.
#include "processing/legacy/legacy_shader_texts.h"

namespace KORVELT::legacy::btfdecode::shaders {

namespace {

// After the shared declarations.
constexpr std::string_view carPaintText = R"GLSL(
#ifdef NUM_SH_LEVELS
uniform sampler2D brdf_SH_coeffs;
#endif

#define MIPMAP_PATCHES

uniform sampler3D BRDFcolors;
uniform sampler2D BTFpatches;
uniform sampler2D BTFsynth;
uniform sampler2D BTFLightIndicesAndWeights;

uniform float IOR;
uniform float CT_diffuse;
uniform float CT_coeffs[NUM_LOBES];
uniform float CT_F0s[NUM_LOBES];
uniform float CT_spreads[NUM_LOBES];

uniform int btf_num_light_dirs;
uniform int btf_num_view_dirs;
uniform ivec2 btf_patch_size;
uniform ivec2 btf_patchtex_size;
uniform ivec2 btf_synth_size;
uniform ivec2 btf_synthtex_size;
uniform float btf_view_parab_dist;
uniform float btf_lightsigma_sqr;
uniform int btf_flake_boost;
#ifdef AREA_FORESHORTENING
uniform float btf_view_polar_dist;
#endif

uniform float clearcoat_scale;
uniform float flake_scale;
uniform float brdf_scale;

// Beckmann without the factor 1 / pi.
float CT_D(float c, float m) {
    float c2 = c * c;
    return exp((c2 - 1.0) / (c2 * m * m)) / (m * m * c2 * c2);
}

float CT_F(float hv, float F0) {
    return F0 + (1.0 - F0) * pow(1.0 - hv, 5.0);
}

float CT_G(float nh, float nv, float nl, float hv) {
    return min(1.0, min(2.0 * nh * nv / hv, 2.0 * nh * nl / hv));
}

// The BRDF times the light's cosine; no lobe sharper than the light source.
float CT(vec3 wi, vec3 wo, float lightsize) {
    float Hz = cos(clamp(lightsize / 2.0, 0.0, M_PI_2 - 0.001));
    float min_spread = sqrt((Hz * Hz - 1.0) / (Hz * Hz * log(0.6)));
    vec3 h = normalize(wi + wo);
    float nv = wo.z;
    float nl = wi.z;
    float nh = h.z;
    float hv = dot(wo, h);
    if (nv < 0.00174532836589830883577820272085 && nl < 0.00174532836589830883577820272085) return 0.0;
    float g = CT_G(nh, nv, nl, hv);
    float result = CT_diffuse * nl / M_PI;
    for (int l = 0; l < NUM_LOBES; ++l)
        result += CT_coeffs[l] * CT_D(nh, max(min_spread, CT_spreads[l])) * CT_F(hv, CT_F0s[l]) * g / (M_PI * nv);
    return result;
}

void WiWoToHalfDiff(vec3 wi, vec3 wo, out float theta_h, out float theta_d, out float phi_d) {
    vec3 h = normalize(wi + wo);
    vec3 u;
    vec3 v;
    alignedLocalSys(h, vec3(0.0, 0.0, -1.0), u, v);
    vec3 d = toSystem(u, v, h, wi);
    theta_h = acos(clamp(h.z, -1.0, 1.0));
    vec2 polar = polar_from_cartesian(d);
    theta_d = polar.x;
    phi_d = polar.y < 0.0 ? polar.y + 2.0 * M_PI : polar.y;
}

vec3 colorisotropic(vec3 wi, vec3 wo) {
    float theta_h;
    float theta_d;
    float phi_d;
    WiWoToHalfDiff(wi, wo, theta_h, theta_d, phi_d);
    return texture(BRDFcolors, vec3(theta_h * 2.0 / M_PI, theta_d * 2.0 / M_PI, phi_d / (2.0 * M_PI))).rgb;
}

vec3 refractionDirAndRefl(vec3 L, float n_o, float n_i, out float reflectance) {
    float c_i = L.z;
    float eta = n_o / n_i;
    float c_t = sqrt(clamp(1.0 - eta * eta * (1.0 - c_i * c_i), 0.0, 1.0));
    reflectance = fresnel(c_i, c_t, n_o, n_i);
    return vec3(-eta * L.x, -eta * L.y, c_t);
}

// 1 at x = 1, 0 at x = 0, smooth in between.
float interpw(float x) {
    float y = (exp(-x * x / 2.0) - 0.606530659712633) / (1.0 - 0.606530659712633);
    return 1.0 - y * y * y * y;
}

vec3 boostFlake(vec3 f) {
    return mix(f + 5.0 * f * f, f, lessThan(f, vec3(0.0)));
}

// The texture coordinate in the patch atlas of a view and light at texc.
vec2 CalcPatchLookup(int iView, int iLight, vec2 texc) {
#ifdef AREA_FORESHORTENING
    float cos_theta = cos(float(iView) * btf_view_polar_dist);
#else
    float cos_theta = 1.0;
#endif
    vec2 s = texc * vec2(btf_synth_size);
    vec2 patch_index = floor(s);
    vec2 p = s - patch_index;
    int rows = int(cos_theta * float(btf_synth_size.y));
    int column = int(mod(patch_index.x, float(btf_synth_size.x)));
    int row = int(mod(patch_index.y, float(btf_synth_size.y)));
    int i = row * btf_synth_size.x + column;
    if (i >= btf_synth_size.x * rows) i = btf_synth_size.x * rows - 1;
    i = max(i, 0);
    if (i % 3 == 0) p = p.yx;
    if (i % 2 == 0) p.x = 1.0 - p.x;
    if (i % 4 == 0) p.y = 1.0 - p.y;
    int k = iView * btf_num_light_dirs + iLight;
    int ky = k / btf_synthtex_size.x;
    int kx = k - ky * btf_synthtex_size.x;
    float synthRow = float(i + ky * btf_synth_size.x * btf_synth_size.y) + 0.5;
    vec2 cell = texture(BTFsynth, vec2((float(kx) + 0.5) / float(btf_synthtex_size.x),
                                       synthRow / float(btf_synthtex_size.y))).xy;
    vec2 scale = vec2(btf_patch_size) / vec2(btf_patchtex_size);
    return floor(cell * 255.0 + 0.5) * scale + clamp(p, 0.005, 0.995) * scale;
}

vec3 flake_btf(vec3 wo, vec3 wi, vec2 wo_polar, int view1, float weight1, int view2, float weight2, vec2 texc,
               float lightsize, vec2 dx, vec2 dy) {
#ifdef NO_FLAKES
    return vec3(0.0);
#else
    if (wi.z <= 0.0) return vec3(0.0);
    lightsize *= 0.8;
    float scale = exp(-lightsize * lightsize / (2.0 * btf_lightsigma_sqr));
    // The flakes are isotropic: the light relative to the view's azimuth.
    vec2 q = PMap(rotate(wi, vec3(0.0, 0.0, 1.0), -wo_polar.y));
    ivec3 lights2 = ivec3(texture(BTFLightIndicesAndWeights, vec2(q.x, q.y / 2.0)).xyz + 0.5);
    vec3 lweights2 = texture(BTFLightIndicesAndWeights, vec2(q.x, q.y / 2.0 + 0.5)).xyz;
    ivec3 lights1 = lights2;
    vec3 lweights1 = lweights2;
    if (view1 == 0) {
        float r = length(q - vec2(0.5));
        lights1 = ivec3(texture(BTFLightIndicesAndWeights, vec2(0.5 + r, 0.25)).xyz + 0.5);
        lweights1 = texture(BTFLightIndicesAndWeights, vec2(0.5 + r, 0.75)).xyz;
    }
    vec3 sum = vec3(0.0);
    for (int l = 0; l < 3; ++l) {
        sum += weight1 * lweights1[l] * textureGrad(BTFpatches, CalcPatchLookup(view1, lights1[l], texc), dx, dy).rgb;
        sum += weight2 * lweights2[l] * textureGrad(BTFpatches, CalcPatchLookup(view2, lights2[l], texc), dx, dy).rgb;
    }
    if (btf_flake_boost != 0) sum = boostFlake(sum);
    return flake_scale * scale * sum;
#endif
}

vec3 BRDF(vec3 wo, vec3 wi, vec3 wo_refracted, float lightsize) {
    float R_in;
    vec3 wi_refracted = refractionDirAndRefl(wi, 1.0, IOR, R_in);
    float value = clamp(brdf_scale * CT(wi_refracted, wo_refracted, lightsize) * (1.0 - R_in) * wi.z / wi_refracted.z,
                        0.0, 1000.0);
    return value * colorisotropic(wi, wo);
}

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
    vec3 r = reflect(-v, n);
    vec3 wo = toSystem(t, b, n, v);
    float R_out;
    vec3 wo_refracted = refractionDirAndRefl(wo, 1.0, IOR, R_out);
    vec3 sum = vec3(0.0);
#ifdef USE_CUBE_MAP
    sum = clearcoat_scale * R_out * lightToRSpace(texture(cubeMap, r).rgb);
#endif
    if (wo.z <= 0.0) return vec4(sum, 1.0);

    float f = length(PMap(wo) - vec2(0.5)) / btf_view_parab_dist;
    int view1 = int(f);
    int view2 = view1 + 1;
    float weight2 = fract(f);
    float weight1 = 1.0 - weight2;
    if (view1 >= btf_num_view_dirs) {
        view1 = btf_num_view_dirs - 1;
        view2 = view1;
        weight1 = 0.0;
        weight2 = 0.0;
    } else if (view2 >= btf_num_view_dirs) {
        view2 = view1;
        weight2 = 0.0;
    }
    weight1 = interpw(weight1);
    weight2 = interpw(weight2);
    vec2 wo_polar = polar_from_cartesian(wo);
    vec2 st = texCoord.xy * vec2(btf_synth_size) * vec2(btf_patch_size) / vec2(btf_patchtex_size);
    vec2 dx = dFdx(st);
    vec2 dy = dFdy(st);

#if NUM_POINT_LIGHTS > 0
    for (int i = 0; i < NUM_POINT_LIGHTS; ++i) {
        vec3 wi = toSystem(t, b, n, normalize(v_ptlight_pos[i] - v_pos_world));
        if (wi.z > 0.001)
            sum += multMaterialLight((1.0 - R_out) * BRDF(wo, wi, wo_refracted, f_ptlight_sizes[i]) +
                                         flake_btf(wo, wi, wo_polar, view1, weight1, view2, weight2, texCoord.xy,
                                                   f_ptlight_sizes[i], dx, dy),
                                     v_ptlight_intensities[i]);
    }
#endif
#if NUM_DIR_LIGHTS > 0
    for (int i = 0; i < NUM_DIR_LIGHTS; ++i) {
        vec3 wi = toSystem(t, b, n, normalize(v_dirlight_dirs[i]));
        if (wi.z > 0.001)
            sum += multMaterialLight((1.0 - R_out) * BRDF(wo, wi, wo_refracted, f_dirlight_sizes[i]) +
                                         flake_btf(wo, wi, wo_polar, view1, weight1, view2, weight2, texCoord.xy,
                                                   f_dirlight_sizes[i], dx, dy),
                                     v_dirlight_irradiances[i]);
    }
#endif
#ifdef NUM_SH_LEVELS
    if (brdf_scale > 0.0) {
        vec3 ts;
        vec3 bs;
        alignedLocalSys(n, -v, ts, bs);
        float tv = acos(clamp(wo.z, -1.0, 1.0)) / (2.0 * M_PI) + 0.5 / float(NUM_SH_THETAS);
        vec3 coefficients[NUM_SH_COEFFS];
        for (int i = 0; i < NUM_SH_COEFFS; ++i)
            coefficients[i] = texture(brdf_SH_coeffs, vec2(tv, (float(i) + 0.5) / float(NUM_SH_COEFFS))).rgb;
        sum += brdf_scale * evaluateSHLighting(coefficients, env_SH_coeffs, ts, bs, n);
    }
#endif
    return vec4(sum, 1.0);
}
)GLSL";

}  // namespace

// In the block, shade_btf drives the rest. It turns tangent frame and normal towards the viewer,
// adds the mirrored cube map, and returns early if the view does not lie above the surface. Each
// light then adds BRDF, scaled by 1 - R_out for the way out through the coat, plus flake_btf,
// which is not scaled by it. BRDF evaluates CT on the refracted directions but looks up the colour
// table with the unrefracted ones. For IOR 1.5 and an incoming cosine of 0.5, the refracted cosine
// is sqrt(1 - 0.75 / 2.25), about 0.816.
std::string carPaintBlock() {
    // The shared declarations go first, because GLSL needs a function or macro declared before its
    // use: the block calls toSystem, PMap and fresnel without defining them, and sizes its arrays
    // with NUM_LOBES. In CT, min_spread is the width at which the exponential of CT_D falls to 0.6
    // at half the light's size: a light size of 0.2 gives about 0.14, so a lobe of spread 0.05 is
    // widened to that, while size 0 leaves the spreads alone. The clamp just below a right angle
    // keeps Hz from reaching 0, by which the formula divides.
    std::string text(sceneDeclarations());
    // The block opens with a line break, so its first #ifdef starts a line of its own whatever the
    // declarations end with. CalcPatchLookup numbers the synthesis cells row by row and turns
    // patches by that number: cell 6 is transposed and mirrored in x, cell 12 also in y. View 2
    // and light 3 of 10 give k = 23; with btf_synthtex_size.x = 16 that is column 7 of block 1.
    // The byte read there, times patch size over atlas size, is the patch corner, and the clamp to
    // 0.005..0.995 keeps lookups off the neighbouring patches.
    text += carPaintText;
    // Views are blended between two rings: f = 2.25 takes rings 2 and 3 with weights 0.75 and
    // 0.25, which interpw turns into about 0.98 and 0.28; past the last ring both become 0. Ring 0
    // looks along the normal, where an azimuth means nothing, so flake_btf takes its light from
    // the distance r alone. Light indices lie in the lower half of their texture's y range,
    // weights in the upper. The gradients come from the continuous st, as the patch coordinates
    // jump at cell borders and their own derivatives would pick far too coarse a mip level there.
    return text;
}

}  // namespace KORVELT::legacy::btfdecode::shaders
