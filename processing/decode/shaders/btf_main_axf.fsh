#line 1 5
// btf_main_axf.fsh: the representation-independent main part of a material shader. The
// representation part in front of it provides ViewData (with opacity and internalReflAmount),
// precalcViewData, RenderingIntegral with renderingIntegralInit, renderingIntegralAdd,
// renderingIntegralAddDiffuse, renderingIntegralAddScaled and renderingIntegralGetResult,
// surfelGetModelNormal and, with the prefiltered environment switches, btf_prefiltered.
//
// The host's common code, in front of everything, supplies:
//   struct Surfel { vec3 position; vec3 normal; vec3 tangent; vec3 geometricNormal; vec2 texCoord;
//                   float facing; };
//   Surfel getSurfel();
//   vec4 getCameraPosition();                    // the projection centre; w = 0: a direction
//   vec3 materialToRender(vec3), lightToRender(vec3), lightToMaterial(vec3);
//   void getPointLight(int i, vec3 position, out vec3 direction, out vec3 irradiance, out float size);
//   and getSpotLight, getSurfelLight, getDirLight alike (directions toward the light, world space);
//   void getQuadLight(int i, out vec3 corners[4], out vec3 radiance);
//   float getQuadLightIrradiance(int i, vec3 position, vec3 normal);
//   vec3 getPrefilteredGaussEnvironment(vec3 direction, vec4 lobe);   // prefiltered Gaussian maps
//   vec3 getGGXOffsetEnvironment(vec3 direction, float alpha);         // rough-coat offset maps
// and the counts NUM_POINT_LIGHTS, NUM_SPOT_LIGHTS, NUM_SURFEL_LIGHTS, NUM_QUAD_LIGHTS and
// NUM_DIR_LIGHTS (0 when not defined).

#if defined(CLEARCOAT_DSPBR_2020X) && defined(VOLUMETRIC)
#error "Volumetric shader does not support DSPBR_2020X clearcoat variant"
#endif

#ifndef NUM_POINT_LIGHTS
#define NUM_POINT_LIGHTS 0
#endif
#ifndef NUM_SPOT_LIGHTS
#define NUM_SPOT_LIGHTS 0
#endif
#ifndef NUM_SURFEL_LIGHTS
#define NUM_SURFEL_LIGHTS 0
#endif
#ifndef NUM_QUAD_LIGHTS
#define NUM_QUAD_LIGHTS 0
#endif
#ifndef NUM_DIR_LIGHTS
#define NUM_DIR_LIGHTS 0
#endif
#ifndef SHADOWMODEL
#define SHADOWMODEL 0
#endif
#ifndef GGX_OFFSET_ALPHA_MIN
#define GGX_OFFSET_ALPHA_MIN 0.15
#endif
#ifndef GGX_OFFSET_ALPHA_MAX
#define GGX_OFFSET_ALPHA_MAX 0.6
#endif

#if defined(CLEARCOAT_TEXTURE) || defined(UNIFORM_CLEARCOAT)
#define HAS_CLEARCOAT 1
#else
#define HAS_CLEARCOAT 0
#endif

#ifdef CLEARCOAT_TEXTURE
uniform sampler2DArray clearcoatTex;
uniform int cc_no_refraction = 0;
uniform vec2 cc_uv_scale = vec2(1.0, 1.0);
#endif
#ifdef UNIFORM_CLEARCOAT
uniform float IOR = 1.0;
#ifndef CLEARCOAT_TEXTURE
uniform int cc_no_refraction = 0;
#endif
#endif
#ifdef USE_CUBE_MAP
uniform samplerCube cubeMap;
#endif
#ifdef USE_PREFILTERED_GAUSS_ENVMAPS_FOR_ROUGH_CC
uniform sampler2DArray cc_gaussianTex;
#endif

#define BTF_PI 3.14159265358979

// What the coat does to one fragment; ior 1 means there is none.
struct CoatInfo {
    float ior;
    vec3 normal;      // in the surface frame
    vec3 t;           // the coat frame, aligned with the surface tangent
    vec3 b;
    vec3 viewInCoat;  // the view in the coat frame, as it arrived
    float reflectance;
    float transmission;
    vec3 color;
    float roughness;
};

float btfSchlick(float c, float f0) {
    float x = 1.0 - clamp(c, 0.0, 1.0);
    float x2 = x * x;
    return f0 + (1.0 - f0) * x2 * x2 * x;
}

// Unpolarised reflectance entering a medium of index eta at cosine c.
float btfFresnel(float eta, float c) {
    if (c <= 0.0) return 1.0;
    float k = 1.0 - (1.0 - c * c) / (eta * eta);
    if (k <= 0.0) return 1.0;
    float t = sqrt(k);
    float a = (t - eta * c) / (t + eta * c);
    float b = (c - eta * t) / (c + eta * t);
    return 0.5 * (a * a + b * b);
}

// Refraction of a direction (coat frame, z > 0) into the coat: the refracted direction pointing
// back up.
vec3 btfRefractUp(vec3 w, float eta) {
    vec2 xy = w.xy / eta;
    return vec3(xy, sqrt(max(1.0 - dot(xy, xy), 0.0)));
}

vec3 btfToCoat(CoatInfo coat, vec3 w) { return vec3(dot(w, coat.t), dot(w, coat.b), dot(w, coat.normal)); }
vec3 btfFromCoat(CoatInfo coat, vec3 w) { return w.x * coat.t + w.y * coat.b + w.z * coat.normal; }

CoatInfo btfReadCoat(vec2 uv) {
    CoatInfo coat;
    coat.ior = 1.0;
    coat.normal = vec3(0.0, 0.0, 1.0);
    coat.color = vec3(1.0);
    coat.roughness = 0.0;
#if defined(CLEARCOAT_TEXTURE)
    vec2 at = uv * cc_uv_scale;
    vec4 layer0 = texture(clearcoatTex, vec3(at, 0.0));
    coat.normal = dot(layer0.xyz, layer0.xyz) > 0.0 ? normalize(layer0.xyz) : vec3(0.0, 0.0, 1.0);
    coat.ior = layer0.w;
#if defined(CLEARCOAT_ROUGHNESS) || defined(CLEARCOAT_COLOR)
    vec4 layer1 = texture(clearcoatTex, vec3(at, 1.0));
#if defined(CLEARCOAT_ROUGHNESS) && defined(CLEARCOAT_COLOR)
    coat.color = layer1.xyz;
    coat.roughness = layer1.w;
#elif defined(CLEARCOAT_ROUGHNESS)
    coat.roughness = layer1.x;
#else
    coat.color = layer1.xyz;
#endif
#endif
#elif defined(UNIFORM_CLEARCOAT)
    coat.ior = IOR;
#endif
    vec3 t = vec3(1.0, 0.0, 0.0) - coat.normal.x * coat.normal;
    coat.t = dot(t, t) > 1e-12 ? normalize(t) : normalize(cross(vec3(0.0, 1.0, 0.0), coat.normal));
    coat.b = normalize(cross(coat.normal, coat.t));
    coat.reflectance = 0.0;
    coat.transmission = 1.0;
    coat.viewInCoat = vec3(0.0, 0.0, 1.0);
    return coat;
}

// One light (direction in the surface frame) through the coat into the layer below.
void btfAddLight(inout RenderingIntegral ri, ViewData vd, CoatInfo coat, vec3 L, vec3 E, float size, vec2 uv) {
#if HAS_CLEARCOAT
    if (coat.transmission <= 0.0) return;
    float f = 1.0;
    float solidAngle = size;
    float irradianceFactor = coat.transmission;
    if (coat.ior != 1.0) {
#ifdef CLEARCOAT_DSPBR_2020X
        f = 1.0 - max(btfSchlick(max(0.0, dot(coat.normal, L)), 0.04), btfSchlick(max(0.0, coat.viewInCoat.z), 0.04));
#else
        vec3 lc = btfToCoat(coat, L);
#ifdef VOLUMETRIC
        bool below = lc.z < 0.0;
        if (below) lc.z = -lc.z;
#endif
        if (lc.z <= 0.0) {
            f = 0.0;
        } else {
            f = 1.0 - btfFresnel(coat.ior, lc.z);
            if (cc_no_refraction == 0) {
                vec3 lt = btfRefractUp(lc, coat.ior);
                f *= lc.z / max(lt.z, 1e-6);
                solidAngle /= coat.ior * coat.ior;
#ifdef CLEARCOAT_SOLID_ANGLE_COMPRESSION
                irradianceFactor /= coat.ior * coat.ior;
#endif
#ifdef VOLUMETRIC
                if (below) lt.z = -lt.z;
#endif
                L = btfFromCoat(coat, lt);
            }
        }
#endif
    }
    if (f > 0.0) renderingIntegralAdd(ri, vd, L, f, irradianceFactor * E, solidAngle, uv);
#else
    renderingIntegralAdd(ri, vd, L, 1.0, E, size, uv);
#endif
}

// A light given in world space, skipped below the geometric surface with GEOMETRIC_NORMAL_TEST.
void btfAddWorldLight(inout RenderingIntegral ri, ViewData vd, CoatInfo coat, Surfel surfel, vec3 t, vec3 b, vec3 n,
                      vec3 direction, vec3 E, float size, vec2 uv) {
#if defined(GEOMETRIC_NORMAL_TEST) && !defined(VOLUMETRIC)
    if (dot(surfel.geometricNormal, direction) <= 0.0) return;
#endif
    btfAddLight(ri, vd, coat, vec3(dot(direction, t), dot(direction, b), dot(direction, n)), E, size, uv);
}

// The rough coat's own reflection of the point and directional lights: an isotropic GGX lobe.
vec3 btfCoatLobe(CoatInfo coat, vec3 v, vec3 l, vec3 E, float solidAngle, inout float consumed) {
    vec3 V = btfToCoat(coat, v);
    vec3 Lc = btfToCoat(coat, l);
    if (Lc.z <= 0.0 || V.z <= 0.0) return vec3(0.0);
    vec3 H = normalize(V + Lc);
    float a = max(coat.roughness, 1e-4);
    float a2 = a * a;
    float c2 = H.z * H.z;
    float d = a2 / max(pow(c2 * (a2 - 1.0) + 1.0, 2.0), 1e-12);
    float f0 = pow((coat.ior - 1.0) / (coat.ior + 1.0), 2.0);
    float F = btfSchlick(dot(V, H), f0);
    float g1v = 2.0 * V.z / (V.z + sqrt(V.z * V.z * (1.0 - a2) + a2));
    float g1l = 2.0 * Lc.z / (Lc.z + sqrt(Lc.z * Lc.z * (1.0 - a2) + a2));
    float lobe = d * g1v * g1l / (4.0 * BTF_PI * a2 * max(V.z, 1e-4));
    if (solidAngle > 0.0) lobe = min(lobe, 1.0 / solidAngle);
    consumed += lobe * solidAngle;
    return F * lobe * lightToRender(E);
}

vec4 shade_btf(out ViewData vd, out CoatInfo coat) {
    Surfel surfel = getSurfel();
    vec4 camera = getCameraPosition();
    vec3 v = normalize(camera.w == 0.0 ? camera.xyz : camera.xyz / camera.w - surfel.position);
    vec3 n = normalize(surfel.normal);
    vec3 t = dot(surfel.tangent, surfel.tangent) > 0.0 ? surfel.tangent : vec3(1.0, 0.0, 0.0);
    vec3 b = normalize(cross(n, t));
    t = normalize(cross(b, n)) * surfel.facing;
    vec2 uv = surfel.texCoord;
    vec3 wo = vec3(dot(v, t), dot(v, b), max(dot(v, n), 0.0));

    vec3 coatReflection = vec3(0.0);
    coat = btfReadCoat(uv);
#if HAS_CLEARCOAT
#ifdef UNIFORM_CLEARCOAT
    coat = btfReadCoat(vec2(0.0));
#endif
    vec3 mirror = reflect(-v, n);
    if (coat.ior != 1.0) {
        vec3 vc = btfToCoat(coat, wo);
        coat.viewInCoat = vc;
        if (vc.z <= 0.0) {
            coat.reflectance = 1.0;
            coat.transmission = 0.0;
        } else {
            vec3 mc = vec3(-vc.xy, vc.z);
            vec3 m = btfFromCoat(coat, mc);
            mirror = normalize(m.x * t + m.y * b + m.z * n);
            coat.reflectance = btfFresnel(coat.ior, vc.z);
            if (cc_no_refraction == 0) wo = btfFromCoat(coat, btfRefractUp(vc, coat.ior));
#ifdef CLEARCOAT_DSPBR_2020X
            coat.transmission = 1.0;
#else
            coat.transmission = 1.0 - coat.reflectance;
#endif
        }
#if defined(CLEARCOAT_ROUGHNESS) && defined(USE_PREFILTERED_GAUSS_ENVMAPS_FOR_ROUGH_CC)
        {
            vec4 lobe = texture(cc_gaussianTex, vec3(0.5, 0.5, 0.0));
            lobe.x *= coat.roughness;
            float x = clamp(acos(clamp(coat.viewInCoat.z, 0.0, 1.0)) / (0.5 * BTF_PI), 0.0, 1.0) * 18.0;
            float i0 = floor(x);
            vec4 integral = mix(texture(cc_gaussianTex, vec3(0.5, 0.5, 1.0 + i0)),
                                texture(cc_gaussianTex, vec3(0.5, 0.5, 1.0 + min(i0 + 1.0, 18.0))), x - i0);
            float w = clamp((coat.roughness - GGX_OFFSET_ALPHA_MIN) / (GGX_OFFSET_ALPHA_MAX - GGX_OFFSET_ALPHA_MIN), 0.0,
                            1.0);
            vec3 offset = mix(getGGXOffsetEnvironment(mirror, GGX_OFFSET_ALPHA_MIN),
                              getGGXOffsetEnvironment(mirror, GGX_OFFSET_ALPHA_MAX), w);
            vec3 gauss = getPrefilteredGaussEnvironment(mirror, lobe);
#ifdef USE_CUBE_MAP
            if (coat.roughness < 0.0015 || coat.viewInCoat.z <= 0.0)
                coatReflection = coat.reflectance * texture(cubeMap, mirror).rgb;
            else
#endif
                coatReflection = gauss * integral.x + offset * integral.y;
        }
#elif defined(CLEARCOAT_ROUGHNESS)
        {
            float consumed = 0.0;
            vec3 sum = vec3(0.0);
            for (int i = 0; i < NUM_POINT_LIGHTS; ++i) {
                vec3 direction, E;
                float size;
                getPointLight(i, surfel.position, direction, E, size);
                vec3 l = vec3(dot(direction, t), dot(direction, b), dot(direction, n));
                sum += btfCoatLobe(coat, vec3(dot(v, t), dot(v, b), dot(v, n)), l, E, size, consumed);
            }
            for (int i = 0; i < NUM_DIR_LIGHTS; ++i) {
                vec3 direction, E;
                float size;
                getDirLight(i, surfel.position, direction, E, size);
                vec3 l = vec3(dot(direction, t), dot(direction, b), dot(direction, n));
                sum += btfCoatLobe(coat, vec3(dot(v, t), dot(v, b), dot(v, n)), l, E, size, consumed);
            }
#ifdef PBL_FULL_ENV_ENERGY_CONSERVATION
            sum /= max(1.0, consumed);
#endif
            coatReflection = sum;
        }
#elif defined(USE_CUBE_MAP)
        coatReflection = coat.reflectance * texture(cubeMap, mirror).rgb;
#endif
    }
#endif

    vd.opacity = 1.0;
    vd.internalReflAmount = 0.0;
    precalcViewData(wo, vd, uv);

    vec3 color = vec3(0.0);
#if defined(USE_PREFILTERED_DIFFUSE_ENVMAP) || defined(USE_PREFILTERED_GAUSS_ENVMAPS)
    color += btf_prefiltered(vd, uv, n, t, b, v) * coat.transmission;
#endif

#if !(defined(USE_PREFILTERED_DIFFUSE_ENVMAP) && defined(USE_PREFILTERED_GAUSS_ENVMAPS) && SHADOWMODEL == 0)
    RenderingIntegral ri;
    renderingIntegralInit(ri);
    for (int i = 0; i < NUM_POINT_LIGHTS; ++i) {
        vec3 direction, E;
        float size;
        getPointLight(i, surfel.position, direction, E, size);
        btfAddWorldLight(ri, vd, coat, surfel, t, b, n, direction, E, size, uv);
    }
    for (int i = 0; i < NUM_SPOT_LIGHTS; ++i) {
        vec3 direction, E;
        float size;
        getSpotLight(i, surfel.position, direction, E, size);
        btfAddWorldLight(ri, vd, coat, surfel, t, b, n, direction, E, size, uv);
    }
    for (int i = 0; i < NUM_SURFEL_LIGHTS; ++i) {
        vec3 direction, E;
        float size;
        getSurfelLight(i, surfel.position, direction, E, size);
        btfAddWorldLight(ri, vd, coat, surfel, t, b, n, direction, E, size, uv);
    }
    for (int i = 0; i < NUM_QUAD_LIGHTS; ++i) {
        vec3 modelNormal = surfelGetModelNormal(surfel, vd, t, b, n);
        float Eq = getQuadLightIrradiance(i, surfel.position, modelNormal);
        if (Eq <= 0.0) continue;
        vec3 corners[4];
        vec3 radiance;
        getQuadLight(i, corners, radiance);
#if defined(USE_PREFILTERED_GAUSS_ENVMAPS) && SHADOWMODEL == 0 && !HAS_CLEARCOAT
        renderingIntegralAddDiffuse(ri, Eq, radiance);
#else
        RenderingIntegral quad;
        renderingIntegralInit(quad);
        float estimate = 0.0;
        for (int j = 0; j < 4; ++j) {
            vec3 a = normalize(corners[(j + 3) % 4] - surfel.position);
            vec3 c = normalize(corners[j] - surfel.position);
            vec3 d = normalize(corners[(j + 1) % 4] - surfel.position);
            // Signed solid angle of the triangle (a, c, d) (Van Oosterom and Strackee).
            float solidAngle = 2.0 * atan(dot(a, cross(c, d)), 1.0 + dot(a, c) + dot(c, d) + dot(d, a));
            btfAddWorldLight(quad, vd, coat, surfel, t, b, n, c, solidAngle * radiance, abs(solidAngle), uv);
            estimate += max(0.0, dot(modelNormal, c)) * solidAngle;
        }
        if (estimate > 0.0) renderingIntegralAddScaled(ri, Eq / estimate, quad);
#endif
    }
    for (int i = 0; i < NUM_DIR_LIGHTS; ++i) {
        vec3 direction, E;
        float size;
        getDirLight(i, surfel.position, direction, E, size);
        btfAddWorldLight(ri, vd, coat, surfel, t, b, n, direction, E, size, uv);
    }
    color += renderingIntegralGetResult(ri, vd);
#endif

#ifdef CLEARCOAT_COLOR
    color *= materialToRender(coat.color * coat.color);
#endif
#ifdef PARAM_COATING_INTERNALREFLAMOUNT
    color *= 1.0 + vd.internalReflAmount;
#endif
    color += coatReflection;
#ifdef HAS_ALPHA
    float alpha = clamp(vd.opacity, 0.0, 1.0);
#else
    float alpha = 1.0;
#endif
    return vec4(color, alpha);
}

vec4 shade_btf() {
    ViewData vd;
    CoatInfo coat;
    return shade_btf(vd, coat);
}
