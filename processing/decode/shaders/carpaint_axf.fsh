#line 1 2
// carpaint_axf.fsh: the first-generation car paint. A smooth clear coat of index IOR over a
// Lambert term and NUM_LOBES Cook-Torrance lobes coloured by the half-vector table BRDFcolors,
// plus flakes: patches of BTFpatches that the synthesis map BTFsynth spreads over the surface,
// one map per (view, light) pair of the measurement, blended over the light grid
// BTFLightIndicesAndWeights and two neighbouring views. Colours arrive in the target colour
// space. NO_FLAKES drops the flakes; AREA_FORESHORTENING uses fewer synthesis rows for flatter
// views. The host's common code in front supplies the surfel, camera and light queries and
// multMaterialLight.

#define MIPMAP_PATCHES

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

#define CP_PI 3.14159265358979
// The sine of 0.1 degrees: lobes closer to the horizon are black.
#define CP_MIN_Z 0.00174532836589830883577820272085

uniform sampler3D BRDFcolors;
uniform sampler2D BTFpatches;
uniform sampler2D BTFsynth;
uniform sampler2D BTFLightIndicesAndWeights;
#ifdef USE_CUBE_MAP
uniform samplerCube cubeMap;
#endif
#ifdef NUM_SH_LEVELS
uniform sampler2D brdf_SH_coeffs;
uniform vec3 env_SH_coeffs[NUM_SH_COEFFS];
#endif

uniform float IOR = 1.45;
uniform float CT_diffuse;
#if NUM_LOBES > 0
uniform float CT_coeffs[NUM_LOBES];
uniform float CT_F0s[NUM_LOBES];
uniform float CT_spreads[NUM_LOBES];
#endif
uniform int btf_num_light_dirs;
uniform int btf_num_view_dirs;
uniform ivec2 btf_patch_size;
uniform ivec2 btf_patchtex_size;
uniform ivec2 btf_synth_size;
uniform ivec2 btf_synthtex_size;
uniform float btf_view_parab_dist = 1.0;
uniform float btf_lightsigma_sqr = 1.0;
uniform int btf_flake_boost = 0;
uniform float clearcoat_scale = 1.0;
uniform float flake_scale = 1.0;
uniform float brdf_scale = 1.0;
#ifdef AREA_FORESHORTENING
// Polar angle between the first two measured views; the decoder's parameter map fills it.
uniform float btf_view_polar_dist = 1.0;
#endif

// Unpolarised reflectance of light entering index n at cosine c.
float cpFresnel(float n, float c) {
    if (c <= 0.0) return 1.0;
    float k = 1.0 - (1.0 - c * c) / (n * n);
    if (k <= 0.0) return 1.0;
    float t = sqrt(k);
    float a = (t - n * c) / (t + n * c);
    float b = (c - n * t) / (c + n * t);
    return 0.5 * (a * a + b * b);
}

// The direction inside the binder (pointing back up) of a direction above it.
vec3 cpRefract(vec3 w, float n) {
    vec2 xy = w.xy / n;
    return vec3(xy, sqrt(max(1.0 - dot(xy, xy), 0.0)));
}

vec2 cpParabolic(vec3 d) { return vec2(d.x / (1.0 + d.z) * 0.5 + 0.5, d.y / (1.0 + d.z) * 0.5 + 0.5); }

// The narrowest lobe a light of angular size s may light without aliasing.
float cpMinSpread(float s) {
    float hz = cos(clamp(s * 0.5, 0.0, CP_PI * 0.5 - 0.001));
    float hz2 = hz * hz;
    return sqrt((hz2 - 1.0) / (hz2 * log(0.6)));
}

// The Lambert term (x) and the lobes (y) for a light and view inside the binder, each with N.L.
vec2 cpBrightness(vec3 L, vec3 V, float minSpread) {
    if (V.z < CP_MIN_Z || L.z < CP_MIN_Z) return vec2(0.0);
    vec3 H = normalize(L + V);
    float NH = H.z;
    float HV = dot(H, V);
    float specular = 0.0;
#if NUM_LOBES > 0
    float c2 = NH * NH;
    float G = min(1.0, min(2.0 * NH * V.z / HV, 2.0 * NH * L.z / HV));
    float x = 1.0 - HV;
    float x5 = x * x * x * x * x;
    for (int l = 0; l < NUM_LOBES; ++l) {
        float m = max(minSpread, CT_spreads[l]);
        float m2 = m * m;
        float D = exp((c2 - 1.0) / (c2 * m2)) / (m2 * c2 * c2);
        float F = CT_F0s[l] + (1.0 - CT_F0s[l]) * x5;
        specular += CT_coeffs[l] * D * F * G / (CP_PI * V.z);
    }
#endif
    return vec2(CT_diffuse / CP_PI * L.z, specular);
}

// The colour table at the half and difference angles of a light and view above the coat.
vec3 cpTableColor(vec3 L, vec3 V) {
    vec3 H = normalize(L + V);
    float thetaH = acos(clamp(H.z, -1.0, 1.0));
    float phiH = atan(H.y, H.x);
    float cp = cos(-phiH), sp = sin(-phiH);
    vec3 a = vec3(L.x * cp - L.y * sp, L.x * sp + L.y * cp, L.z);
    float ct = cos(-thetaH), st = sin(-thetaH);
    vec3 d = vec3(a.x * ct + a.z * st, a.y, -a.x * st + a.z * ct);
    float thetaD = acos(clamp(d.z, -1.0, 1.0));
    float phiD = atan(d.y, d.x);
    if (phiD < 0.0) phiD += 2.0 * CP_PI;
    return texture(BRDFcolors, vec3(2.0 * thetaH / CP_PI, 2.0 * thetaD / CP_PI, phiD / (2.0 * CP_PI))).rgb;
}

#ifndef NO_FLAKES
// The two measured views around the current one, their weights, the view's azimuth and the
// patch gradients.
struct FlakeView {
    int index0;
    int index1;
    float weight0;
    float weight1;
    float phi;
    vec2 dx;
    vec2 dy;
};

float cpViewWeight(float w) {
    float y = (exp(-w * w * 0.5) - 0.606530659712633) / (1.0 - 0.606530659712633);
    return 1.0 - y * y * y * y;
}

// Called in uniform control flow: it takes the derivatives.
FlakeView cpFlakeView(vec3 V, vec2 texcoord) {
    FlakeView fv;
    vec2 g = texcoord * vec2(btf_synth_size) * vec2(btf_patch_size) / vec2(max(btf_patchtex_size, ivec2(1)));
    fv.dx = dFdx(g);
    fv.dy = dFdy(g);
    fv.phi = atan(V.y, V.x);
    float d = length(cpParabolic(V) - vec2(0.5)) / btf_view_parab_dist;
    int i0 = int(floor(d));
    float f = d - float(i0);
    int i1 = i0 + 1;
    float w0 = 1.0 - f;
    float w1 = f;
    if (i0 >= btf_num_view_dirs) {
        i0 = btf_num_view_dirs - 1;
        i1 = i0;
        w0 = 0.0;
        w1 = 0.0;
    } else if (i1 >= btf_num_view_dirs) {
        i1 = i0;
        w1 = 0.0;
    }
    fv.index0 = i0;
    fv.index1 = i1;
    fv.weight0 = cpViewWeight(w0);
    fv.weight1 = cpViewWeight(w1);
    return fv;
}

int cpPositiveMod(int a, int b) { return ((a % b) + b) % b; }

// The patch texel of one (view, light) synthesis map at the texture coordinate.
vec3 cpPatch(int view, int light, vec2 texcoord, vec2 dx, vec2 dy) {
    int sx = btf_synth_size.x;
    int sy = btf_synth_size.y;
    if (sx <= 0 || sy <= 0 || btf_synthtex_size.x <= 0 || btf_synthtex_size.y <= 0) return vec3(0.0);
    vec2 scaled = texcoord * vec2(btf_synth_size);
    vec2 cellf = floor(scaled);
    vec2 p = scaled - cellf;
    ivec2 cell = ivec2(cellf);
    int rows = sy;
#ifdef AREA_FORESHORTENING
    rows = max(1, int(cos(float(view) * btf_view_polar_dist) * float(sy)));
#endif
    int index = min(cpPositiveMod(cell.y, sy) * sx + cpPositiveMod(cell.x, sx), sx * rows - 1);
    if (index % 3 == 0) p = p.yx;
    if (index % 2 == 0) p.x = 1.0 - p.x;
    if (index % 4 == 0) p.y = 1.0 - p.y;
    int block = view * btf_num_light_dirs + light;
    int column = block % btf_synthtex_size.x;
    int band = block / btf_synthtex_size.x;
    vec2 at = vec2((float(column) + 0.5) / float(btf_synthtex_size.x),
                   (float(index + band * sx * sy) + 0.5) / float(btf_synthtex_size.y));
    vec2 patchPosition = floor(textureLod(BTFsynth, at, 0.0).xy * 255.0 + 0.5);
    vec2 inPatch = clamp(p, 0.005, 0.995);
    vec2 coord = (patchPosition * vec2(btf_patch_size) + inPatch * vec2(btf_patch_size)) / vec2(btf_patchtex_size);
#ifdef MIPMAP_PATCHES
    return textureGrad(BTFpatches, coord, dx, dy).rgb;
#else
    return textureLod(BTFpatches, coord, 0.0).rgb;
#endif
}

// The flakes for a light above the surface, before the light's fall-off.
vec3 cpFlakes(vec3 L, FlakeView fv, vec2 texcoord) {
    if (L.z <= 0.0) return vec3(0.0);
    float c = cos(-fv.phi), s = sin(-fv.phi);
    vec2 pm = cpParabolic(vec3(L.x * c - L.y * s, L.x * s + L.y * c, L.z));
    vec3 sum = vec3(0.0);
    for (int k = 0; k < 2; ++k) {
        int view = k == 0 ? fv.index0 : fv.index1;
        float viewWeight = k == 0 ? fv.weight0 : fv.weight1;
        if (viewWeight <= 0.0 || view < 0) continue;
        // The first view looks straight down: only the light's distance from the centre counts.
        vec2 look = view == 0 ? vec2(0.5 + length(pm - vec2(0.5)), 0.5) : pm;
        vec3 indices = textureLod(BTFLightIndicesAndWeights, vec2(look.x, look.y * 0.5), 0.0).xyz;
        vec3 weights = textureLod(BTFLightIndicesAndWeights, vec2(look.x, look.y * 0.5 + 0.5), 0.0).xyz;
        for (int m = 0; m < 3; ++m)
            sum += weights[m] * viewWeight * cpPatch(view, int(indices[m] + 0.5), texcoord, fv.dx, fv.dy);
    }
    if (btf_flake_boost != 0) {
        for (int i = 0; i < 3; ++i)
            if (sum[i] >= 0.0) sum[i] += 5.0 * sum[i] * sum[i];
    }
    return sum * flake_scale;
}

float cpFlakeFalloff(float size) {
    float s = 0.8 * size;
    return exp(-s * s / (2.0 * btf_lightsigma_sqr));
}
#endif

// What one fragment shares between its lights.
struct CarPaintView {
    vec3 V;           // above the coat, surface frame
    vec3 Vr;          // inside the binder
    float transmission;
    vec2 texcoord;
#ifndef NO_FLAKES
    FlakeView flakes;
#endif
};

// The lobes part of a light: colour x transmissions x the solid-angle change, scaled, as
// Lambert (x) and lobes (y) weights of the colour.
vec2 cpWeightedBrdf(CarPaintView cv, vec3 L, float size) {
    float Rl = cpFresnel(IOR, L.z);
    vec3 Lr = cpRefract(L, IOR);
    return brdf_scale * cpBrightness(Lr, cv.Vr, cpMinSpread(size)) * (1.0 - Rl) * L.z / max(Lr.z, 1e-6);
}

void cpAddLight(inout vec3 color, CarPaintView cv, vec3 L, vec3 E, float size) {
    if (L.z <= 0.001) return;
    vec2 w = cpWeightedBrdf(cv, L, size);
    vec3 contribution = cv.transmission * clamp(w.x + w.y, 0.0, 1000.0) * cpTableColor(L, cv.V);
#ifndef NO_FLAKES
    contribution += cpFlakes(L, cv.flakes, cv.texcoord) * cpFlakeFalloff(size);
#endif
    color += multMaterialLight(contribution, E);
}

void cpAddWorldLight(inout vec3 color, CarPaintView cv, vec3 t, vec3 b, vec3 n, vec3 direction, vec3 E, float size) {
    cpAddLight(color, cv, vec3(dot(direction, t), dot(direction, b), dot(direction, n)), E, size);
}

vec4 shade_btf() {
    Surfel surfel = getSurfel();
    vec4 camera = getCameraPosition();
    vec3 v = normalize(camera.w == 0.0 ? camera.xyz : camera.xyz / camera.w - surfel.position);
    vec3 n = normalize(surfel.normal);
    vec3 t = dot(surfel.tangent, surfel.tangent) > 0.0 ? surfel.tangent : vec3(1.0, 0.0, 0.0);
    vec3 b = normalize(cross(n, t));
    t = normalize(cross(b, n)) * surfel.facing;

    CarPaintView cv;
    cv.V = vec3(dot(v, t), dot(v, b), dot(v, n));
    cv.texcoord = surfel.texCoord;
#ifndef NO_FLAKES
    cv.flakes = cpFlakeView(cv.V, cv.texcoord);
#endif
    float reflectance = cpFresnel(IOR, cv.V.z);
    cv.Vr = cpRefract(cv.V, IOR);
    cv.transmission = 1.0 - reflectance;

    vec3 color = vec3(0.0);
#ifdef USE_CUBE_MAP
    color += clearcoat_scale * reflectance * texture(cubeMap, reflect(-v, n)).rgb;
#endif
    if (cv.V.z <= 0.0) return vec4(color, 1.0);

    for (int i = 0; i < NUM_POINT_LIGHTS; ++i) {
        vec3 direction, E;
        float size;
        getPointLight(i, surfel.position, direction, E, size);
        cpAddWorldLight(color, cv, t, b, n, direction, E, size);
    }
    for (int i = 0; i < NUM_SPOT_LIGHTS; ++i) {
        vec3 direction, E;
        float size;
        getSpotLight(i, surfel.position, direction, E, size);
        cpAddWorldLight(color, cv, t, b, n, direction, E, size);
    }
    for (int i = 0; i < NUM_SURFEL_LIGHTS; ++i) {
        vec3 direction, E;
        float size;
        getSurfelLight(i, surfel.position, direction, E, size);
        cpAddWorldLight(color, cv, t, b, n, direction, E, size);
    }
    for (int i = 0; i < NUM_DIR_LIGHTS; ++i) {
        vec3 direction, E;
        float size;
        getDirLight(i, surfel.position, direction, E, size);
        cpAddWorldLight(color, cv, t, b, n, direction, E, size);
    }
    for (int i = 0; i < NUM_QUAD_LIGHTS; ++i) {
        float Eq = getQuadLightIrradiance(i, surfel.position, n);
        if (Eq <= 0.0) continue;
        vec3 corners[4];
        vec3 radiance;
        getQuadLight(i, corners, radiance);
        vec3 diffuse = vec3(0.0), specular = vec3(0.0);
        float weights = 0.0, specularSum = 0.0;
        vec3 centre = vec3(0.0);
        for (int j = 0; j < 4; ++j) {
            vec3 a = normalize(corners[(j + 3) % 4] - surfel.position);
            vec3 c = normalize(corners[j] - surfel.position);
            vec3 d = normalize(corners[(j + 1) % 4] - surfel.position);
            centre += corners[j];
            // Solid angle of the corner's triangle fan (Van Oosterom and Strackee).
            float solidAngle = abs(2.0 * atan(dot(a, cross(c, d)), 1.0 + dot(a, c) + dot(c, d) + dot(d, a)));
            weights += solidAngle;
            vec3 L = vec3(dot(c, t), dot(c, b), dot(c, n));
            if (L.z <= 0.001) continue;
            vec2 w = cpWeightedBrdf(cv, L, 0.0) * solidAngle;
            vec3 colour = cv.transmission * cpTableColor(L, cv.V);
            diffuse += w.x * colour;
            specular += w.y * colour;
            specularSum += w.y;
        }
        if (weights <= 0.0) continue;
        float diffuseFactor = Eq / weights;
        float specularFactor = diffuseFactor * specularSum > 1.0 ? 1.0 / specularSum : diffuseFactor;
        vec3 quad = diffuseFactor * diffuse + specularFactor * specular;
#ifndef NO_FLAKES
        vec3 toCentre = normalize(centre * 0.25 - surfel.position);
        vec3 Lc = vec3(dot(toCentre, t), dot(toCentre, b), dot(toCentre, n));
        quad += Eq * cpFlakes(Lc, cv.flakes, cv.texcoord) * cpFlakeFalloff(0.0);
#endif
        color += multMaterialLight(quad, radiance);
    }
#ifdef NUM_SH_LEVELS
    if (brdf_scale > 0.0) {
        float x = acos(clamp(cv.V.z, -1.0, 1.0)) / (2.0 * CP_PI) + 0.5 / float(NUM_SH_THETAS);
        vec3 sh = vec3(0.0);
        for (int i = 0; i < NUM_SH_COEFFS; ++i)
            sh += textureLod(brdf_SH_coeffs, vec2(x, (float(i) + 0.5) / float(NUM_SH_COEFFS)), 0.0).r * env_SH_coeffs[i];
        color += brdf_scale * materialToRender(sh);
    }
#endif
    return vec4(color, 1.0);
}
