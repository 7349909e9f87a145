#line 1 6
// volumetric_glsl_axf.fsh: a homogeneous translucent slab under an optional clear coat for
// btf_main_axf.fsh, drawn from precomputed multi-flux tables of reflected and transmitted light
// per view bin, light bin and slab thickness. Besides the common code listed in btf_main_axf.fsh
// the host supplies VOLUMETRIC, the depth of the transparent back face in
// DepthOfTransparentBackface and
//   vec3 unprojectFragment(vec2 windowPosition, float depth);   // window depth -> view space
#ifndef VOLUMETRIC
#error "volumetric_glsl_axf.fsh: VOLUMETRIC must be defined"
#endif

uniform vec4 ExtinctionCoeffInAdaptiveBasis = vec4(0.0);
uniform mat3x4 AdaptiveBasisToTargetColorSpace = mat3x4(0.0);
uniform float SceneDepthUnitScale = 1.0;
#ifndef DISABLE_MULTIFLUX
uniform sampler3D MultifluxR;
uniform sampler3D MultifluxT;
uniform sampler2D MultifluxAngleInterp;
uniform vec2 MultifluxThicknessRange = vec2(0.0, 15.0);
uniform mat3 MultifluxColorTransform = mat3(1.0);
#endif
uniform sampler2D DepthOfTransparentBackface;

const float WeightReflected = 1.0;
const float WeightTransmitted = 1.0;
const float WeightDirectTransmission = 1.0;
const bool UseMcGuireWeighting = true;

struct ViewData {
    vec3 wo;          // view in the surface frame
    vec3 n;           // shading normal and its tangents in the surface frame
    vec3 t;
    vec3 b;
    float thickness;  // slab thickness along the view, in the tables' unit
    float opacity;
    float internalReflAmount;
    vec2 uv;
};

struct RenderingIntegral {
    vec3 color;       // render colour space
};

// Front-to-back distance through the volume at this fragment, in scene units.
float volumetricFrontToBack() {
    vec2 window = gl_FragCoord.xy;
    float backDepth = texelFetch(DepthOfTransparentBackface, ivec2(window), 0).r;
    vec3 front = unprojectFragment(window, gl_FragCoord.z);
    vec3 back = unprojectFragment(window, backDepth);
    return abs(front.z - back.z) * SceneDepthUnitScale;
}

#ifndef DISABLE_MULTIFLUX
// Bin index and weight of a direction cosine from the interpolation table.
vec2 volumetricAngleLookup(float cosTheta) {
    float width = float(textureSize(MultifluxAngleInterp, 0).x);
    float value = texture(MultifluxAngleInterp, vec2(cosTheta - 0.5 / width, 0.5)).r;
    float index = floor(value);
    return vec2(index, value - index);
}

// Slice index and weight of a thickness, logarithmic like the tables' samples.
vec2 volumetricThicknessLookup(float thickness, float depth) {
    float tmin = MultifluxThicknessRange.x;
    float tmax = MultifluxThicknessRange.y;
    float t = clamp(thickness, tmin, tmax);
    float s = log(t - tmin + 1.0) / log(tmax - tmin + 1.0) * depth;
    s = clamp(s, 0.0, depth - 1.0);
    float index = floor(s);
    return vec2(index, s - index);
}

// The eight texels around (view bin, light bin, slice), blended with the lookups' weights.
vec3 volumetricTable(sampler3D table, float cosView, float cosLight, float thickness) {
    ivec3 size = textureSize(table, 0);
    vec2 v = volumetricAngleLookup(cosView);
    vec2 l = volumetricAngleLookup(cosLight);
    vec2 z = volumetricThicknessLookup(thickness, float(size.z));
    ivec3 base = ivec3(int(v.x), int(l.x), int(z.x));
    ivec3 last = size - ivec3(1);
    vec3 result = vec3(0.0);
    for (int k = 0; k < 8; ++k) {
        ivec3 o = ivec3(k & 1, (k >> 1) & 1, (k >> 2) & 1);
        float w = mix(1.0 - v.y, v.y, float(o.x)) * mix(1.0 - l.y, l.y, float(o.y)) * mix(1.0 - z.y, z.y, float(o.z));
        if (w == 0.0) continue;
        result += w * texelFetch(table, clamp(base + o, ivec3(0), last), 0).rgb;
    }
    return max(result, vec3(0.0));
}
#endif

void precalcViewData(vec3 wo, inout ViewData vd, vec2 uv) {
    vd.wo = wo;
    vd.n = vec3(0.0, 0.0, 1.0);
    vd.t = vec3(1.0, 0.0, 0.0);
    vd.b = vec3(0.0, 1.0, 0.0);
#ifdef VIEWER_NORMAL_CORRECTION
    if (dot(vd.n, wo) < 0.0) {
        vd.n = normalize(vd.n - 1.01 * dot(vd.n, wo) * wo);
        vd.t = normalize(cross(vd.b, vd.n));
        vd.b = cross(vd.n, vd.t);
    }
#endif
    vd.thickness = max(volumetricFrontToBack() * dot(wo, vd.n), 0.0);
    vd.uv = uv;
}

vec3 surfelGetModelNormal(Surfel surfel, ViewData vd, vec3 t, vec3 b, vec3 n) {
    return normalize(vd.n.x * t + vd.n.y * b + vd.n.z * n);
}

void renderingIntegralInit(inout RenderingIntegral ri) { ri.color = vec3(0.0); }

// A light on the viewer's side is reflected by the slab of the current thickness; one on the
// other side comes through it (its direct part is the transparency pass's).
void renderingIntegralAdd(inout RenderingIntegral ri, ViewData vd, vec3 L, float f, vec3 E, float solidAngle,
                          vec2 uv) {
#ifndef DISABLE_MULTIFLUX
    float cosView = dot(vd.wo, vd.n);
    if (cosView <= 0.0) return;
    float cosLight = dot(L, vd.n);
    vec3 value;
    if (cosLight >= 0.0) {
        value = WeightReflected * volumetricTable(MultifluxR, cosView, cosLight, vd.thickness);
    } else {
        value = WeightTransmitted * volumetricTable(MultifluxT, cosView, -cosLight, 0.0);
    }
    ri.color += f * (value * MultifluxColorTransform) * lightToRender(E);
#endif
}

void renderingIntegralAddDiffuse(inout RenderingIntegral ri, float factor, vec3 radiance) {}

void renderingIntegralAddScaled(inout RenderingIntegral ri, float k, RenderingIntegral other) {
    ri.color += k * other.color;
}

vec3 renderingIntegralGetResult(RenderingIntegral ri, ViewData vd) { return ri.color; }

#if defined(USE_PREFILTERED_DIFFUSE_ENVMAP) || defined(USE_PREFILTERED_GAUSS_ENVMAPS)
vec3 btf_prefiltered(ViewData vd, vec2 uv, vec3 n, vec3 t, vec3 b, vec3 v) { return vec3(0.0); }
#endif
