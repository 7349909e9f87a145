#line 1 2
// btf_dpvf_axf.fsh: a per-view-factorised BTF for btf_main_axf.fsh. The three sampled views
// nearest the view direction each hold their own factorisation over the lights: per view the
// luminance is the sum of i_num_components / 4 dot products of spatial and angular texels,
// chroma one dot product each, and the views are blended with the lookup grid's weights. The
// decoder defines GAMMA_INV2 (square-rooted luminance) in front of this text; the host supplies
// PMap and multMaterialLight.

#define USE_TEXTURE_ARRAY

// Luminance groups per view a fragment holds.
#define DPVF_MAX_GROUPS 2

// Rows 0 .. N - 1: view indices unitized by the view count; rows N .. 2N - 1: their weights.
uniform sampler2D AngularIplLookupWeights;
uniform sampler2DArray AngularComponentsY;
uniform sampler2DArray AngularComponentsU;
uniform sampler2DArray AngularComponentsV;
uniform sampler2DArray SpatialComponentsY;
uniform sampler2DArray SpatialComponentsU;
uniform sampler2DArray SpatialComponentsV;
uniform int i_num_components;
uniform int i_num_view_factors;
uniform mat3 m33_yuv2rgb;

struct ViewData {
    vec3 wo;
    vec2 uv;
    float opacity;
    float internalReflAmount;
    int groups;
    int views[3];
    float weights[3];
    vec4 spatialY[3 * DPVF_MAX_GROUPS];
    vec4 spatialU[3];
    vec4 spatialV[3];
};

struct LightData {
    vec2 light;  // PMap of the light
};

struct RenderingIntegral {
    vec3 color;
};

void precalcViewData(vec3 wo, inout ViewData vd, vec2 uv) {
    vd.wo = wo;
    vd.uv = uv;
    // Grazing views still find a grid cell.
    vec3 w = normalize(vec3(wo.xy, max(wo.z, 0.01)));
    vec2 p = PMap(w);
    vec3 indices = texture(AngularIplLookupWeights, vec2(p.x, p.y * 0.5)).xyz;
    vec3 weights = texture(AngularIplLookupWeights, vec2(p.x, p.y * 0.5 + 0.5)).xyz;
    int groups = min(i_num_components / 4, DPVF_MAX_GROUPS);
    vd.groups = groups;
    for (int m = 0; m < 3; ++m) {
        int view = int(indices[m] * float(i_num_view_factors));
        vd.views[m] = view;
        vd.weights[m] = weights[m];
        for (int g = 0; g < DPVF_MAX_GROUPS; ++g) {
            if (g >= groups) break;
            vd.spatialY[m * DPVF_MAX_GROUPS + g] =
                texture(SpatialComponentsY, vec3(uv, float((i_num_components / 4) * view + g)));
        }
        vd.spatialU[m] = texture(SpatialComponentsU, vec3(uv, float(view)));
        vd.spatialV[m] = texture(SpatialComponentsV, vec3(uv, float(view)));
    }
}

void precalcLightData(vec3 L, out LightData ld) { ld.light = PMap(L); }

vec3 dpvfEval(ViewData vd, LightData ld) {
    vec3 result = vec3(0.0);
    for (int m = 0; m < 3; ++m) {
        float first = float((i_num_components / 4) * vd.views[m]);
        float y = 0.0;
        for (int g = 0; g < DPVF_MAX_GROUPS; ++g) {
            if (g >= vd.groups) break;
            y += dot(texture(AngularComponentsY, vec3(ld.light, first + float(g))), vd.spatialY[m * DPVF_MAX_GROUPS + g]);
        }
        float u = dot(texture(AngularComponentsU, vec3(ld.light, float(vd.views[m]))), vd.spatialU[m]);
        float v = dot(texture(AngularComponentsV, vec3(ld.light, float(vd.views[m]))), vd.spatialV[m]);
#ifdef GAMMA_INV2
        float y2 = y * y;
        result += vd.weights[m] * vec3(y2, u * y2, v * y2);
#else
        result += vd.weights[m] * vec3(y, u, v);
#endif
    }
    return result;
}

// The surfel's own normal: the BTF holds no normal of its own.
vec3 surfelGetModelNormal(Surfel surfel, ViewData vd, vec3 t, vec3 b, vec3 n) { return normalize(surfel.normal); }

void renderingIntegralInit(inout RenderingIntegral ri) { ri.color = vec3(0.0); }

void renderingIntegralAdd(inout RenderingIntegral ri, ViewData vd, vec3 L, float f, vec3 E, float solidAngle,
                          vec2 uv) {
    if (L.z <= 0.001) return;
    LightData ld;
    precalcLightData(L, ld);
    ri.color += multMaterialLight(m33_yuv2rgb * dpvfEval(vd, ld), f * E);
}

void renderingIntegralAddScaled(inout RenderingIntegral ri, float k, RenderingIntegral other) {
    ri.color += k * other.color;
}

vec3 renderingIntegralGetResult(RenderingIntegral ri, ViewData vd) { return ri.color; }
