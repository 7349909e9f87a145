#line 1 2
// btf_dfmf_axf.fsh: a full-matrix-factorised BTF for btf_main_axf.fsh. The luminance is the sum
// of the dot products of i_num_components / 4 spatial texels with the angular texels of the
// same component groups, chroma one dot product each; the decoder defines USE_PMAP (angular data
// on parabolic-map grids), USE_SYNTH_LOOKUP (tiles shown through a synthesis map) and GAMMA_INV2
// (square-rooted luminance) in front of this text. The host supplies PMap (a direction to its
// parabolic-map point) and multMaterialLight (material colour times light colour, render space).

#define USE_SPATIAL_MIPMAPPING
#define USE_TEXTURE_ARRAY

// Luminance groups a fragment holds: 64 components.
#define DFMF_MAX_GROUPS 16

uniform int i_num_components;
uniform int i_num_synth_tiles = 1;
uniform mat3 m33_yuv2rgb;

#ifdef USE_SYNTH_LOOKUP
uniform int i_size_synth_map;
uniform sampler2D SynthMap;
uniform sampler2DArray SpatialComponentsY;
uniform sampler2DArray SpatialComponentsU;
uniform sampler2DArray SpatialComponentsV;
#else
uniform sampler2DArray SpatialComponentsY;
uniform sampler2D SpatialComponentsU;
uniform sampler2D SpatialComponentsV;
#endif

#ifdef USE_PMAP
uniform sampler3D AngularComponentsY;
uniform sampler3D AngularComponentsU;
uniform sampler3D AngularComponentsV;
uniform int i_num_comp_tiles_x;
uniform int i_num_comp_tiles_y;
uniform int i_pmap_resolution;
#else
uniform sampler2DArray AngularComponentsBdiY;
uniform sampler2D AngularComponentsBdiU;
uniform sampler2D AngularComponentsBdiV;
// Layers: light indices, light weights, view indices, view weights; indices unitized.
uniform sampler2DArray AngularIplIndicesWeightsLightView;
#endif

struct ViewData {
    vec3 wo;
    vec2 uv;
    float opacity;
    float internalReflAmount;
    vec2 view;  // PMap of wo
    int groups;
    vec4 spatialY[DFMF_MAX_GROUPS];
    vec4 spatialU;
    vec4 spatialV;
};

struct LightData {
    vec2 light;  // PMap of the light
#ifdef USE_PMAP
    float row0;  // third coordinates of the two light rows
    float row1;
    float blend;
#endif
};

struct RenderingIntegral {
    vec3 color;
};

// The spatial texels of the fragment, read once.
void dfmfReadSpatial(inout ViewData vd, vec2 uv) {
    int groups = min(i_num_components / 4, DFMF_MAX_GROUPS);
    vd.groups = groups;
#ifdef USE_SYNTH_LOOKUP
    vec2 scaled = uv * float(i_size_synth_map);
    float tile = floor(texture(SynthMap, uv).r + 0.5);
    vec2 inTile = fract(scaled);
    vec2 dx = dFdx(scaled), dy = dFdy(scaled);
    float first = tile * float(i_num_components / 4);
    for (int g = 0; g < DFMF_MAX_GROUPS; ++g) {
        if (g >= groups) break;
        vd.spatialY[g] = textureGrad(SpatialComponentsY, vec3(inTile, first + float(g)), dx, dy);
    }
    vd.spatialU = textureGrad(SpatialComponentsU, vec3(inTile, tile), dx, dy);
    vd.spatialV = textureGrad(SpatialComponentsV, vec3(inTile, tile), dx, dy);
#else
    for (int g = 0; g < DFMF_MAX_GROUPS; ++g) {
        if (g >= groups) break;
        vd.spatialY[g] = texture(SpatialComponentsY, vec3(uv, float(g)));
    }
    vd.spatialU = texture(SpatialComponentsU, uv);
    vd.spatialV = texture(SpatialComponentsV, uv);
#endif
}

void precalcViewData(vec3 wo, inout ViewData vd, vec2 uv) {
    vd.wo = wo;
    vd.uv = uv;
    vd.view = PMap(wo);
    dfmfReadSpatial(vd, uv);
}

void precalcLightData(vec3 L, out LightData ld) {
    ld.light = PMap(L);
#ifdef USE_PMAP
    float R = float(i_pmap_resolution);
    // Light rows are slices of R each: the light's x moves linearly through its row's slices.
    ld.row0 = (floor(ld.light.y * R) + ld.light.x) / R;
    ld.row1 = ld.row0 + 1.0 / R;
    ld.blend = ld.row1 >= 1.0 ? 0.0 : fract(ld.light.y * R);
#endif
}

vec3 dfmfDecode(vec3 yuv) {
#ifdef GAMMA_INV2
    float y2 = yuv.x * yuv.x;
    return vec3(y2, yuv.y * y2, yuv.z * y2);
#else
    return yuv;
#endif
}

#ifdef USE_PMAP
// (Y, U, V) of one light row: the luminance tiles hold the component groups row by row.
vec3 dfmfLightRow(ViewData vd, float row) {
    float y = 0.0;
    for (int ty = 0; ty < i_num_comp_tiles_y; ++ty)
        for (int tx = 0; tx < i_num_comp_tiles_x; ++tx) {
            int g = ty * i_num_comp_tiles_x + tx;
            if (g >= vd.groups) continue;
            vec2 at = vec2((float(tx) + vd.view.x) / float(i_num_comp_tiles_x),
                           (float(ty) + vd.view.y) / float(i_num_comp_tiles_y));
            y += dot(texture(AngularComponentsY, vec3(at, row)), vd.spatialY[g]);
        }
    float u = dot(texture(AngularComponentsU, vec3(vd.view, row)), vd.spatialU);
    float v = dot(texture(AngularComponentsV, vec3(vd.view, row)), vd.spatialV);
    return vec3(y, u, v);
}

vec3 dfmfEval(ViewData vd, LightData ld) {
    vec3 yuv = dfmfLightRow(vd, ld.row0);
    if (ld.blend > 0.0) yuv = mix(yuv, dfmfLightRow(vd, ld.row1), ld.blend);
    return dfmfDecode(yuv);
}
#else
vec3 dfmfEval(ViewData vd, LightData ld) {
    vec3 lightIndices = texture(AngularIplIndicesWeightsLightView, vec3(ld.light, 0.0)).xyz;
    vec3 lightWeights = texture(AngularIplIndicesWeightsLightView, vec3(ld.light, 1.0)).xyz;
    vec3 viewIndices = texture(AngularIplIndicesWeightsLightView, vec3(vd.view, 2.0)).xyz;
    vec3 viewWeights = texture(AngularIplIndicesWeightsLightView, vec3(vd.view, 3.0)).xyz;
    vec3 result = vec3(0.0);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            vec2 at = vec2(lightIndices[b], viewIndices[a]);
            float y = 0.0;
            for (int g = 0; g < DFMF_MAX_GROUPS; ++g) {
                if (g >= vd.groups) break;
                y += dot(texture(AngularComponentsBdiY, vec3(at, float(g))), vd.spatialY[g]);
            }
            float u = dot(texture(AngularComponentsBdiU, at), vd.spatialU);
            float v = dot(texture(AngularComponentsBdiV, at), vd.spatialV);
            result += viewWeights[a] * lightWeights[b] * dfmfDecode(vec3(y, u, v));
        }
    return result;
}
#endif

// The surfel's own normal: the BTF holds no normal of its own.
vec3 surfelGetModelNormal(Surfel surfel, ViewData vd, vec3 t, vec3 b, vec3 n) { return normalize(surfel.normal); }

void renderingIntegralInit(inout RenderingIntegral ri) { ri.color = vec3(0.0); }

void renderingIntegralAdd(inout RenderingIntegral ri, ViewData vd, vec3 L, float f, vec3 E, float solidAngle,
                          vec2 uv) {
    if (L.z <= 0.001) return;
    LightData ld;
    precalcLightData(L, ld);
    ri.color += multMaterialLight(m33_yuv2rgb * dfmfEval(vd, ld), f * E);
}

void renderingIntegralAddScaled(inout RenderingIntegral ri, float k, RenderingIntegral other) {
    ri.color += k * other.color;
}

vec3 renderingIntegralGetResult(RenderingIntegral ri, ViewData vd) { return ri.color; }
