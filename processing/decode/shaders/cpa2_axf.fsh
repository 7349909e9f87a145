#line 1 2
// cpa2_axf.fsh: the DodAzuze2 car paint. Cook-Torrance (MODEL_CT) or GGX (MODEL_GGX) lobes
// coloured by the (thetaF, thetaI) table "BRDFcolors", flakes from the slice array "BTFflakes"
// (layer thetaFI_sliceLUT[thetaI index] + thetaF index), under a clear coat of index "IOR" or of
// the coat textures (CLEARCOAT_AXF). The entry is shade_btf; directions are in the tangent frame.

#ifndef NUM_LOBES
#error "NUM_LOBES must be defined"
#endif
#ifndef THETA_FI_SLICE_LUT_SIZE
#define THETA_FI_SLICE_LUT_SIZE 64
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

#define CPA2_PI 3.14159265358979
#define CPA2_MIN_Z 0.00174532836589830883577820272085
#define CPA2_FLT_EPSILON 1.192092896e-07
#define CPA2_FLT_MIN 1.175494351e-38

uniform sampler2D BRDFcolors;
#ifndef NO_FLAKES
uniform sampler2DArray BTFflakes;
#endif
#ifdef CLEARCOAT_AXF
#ifdef CLEARCOAT_AXF_NORMAL_ONLY
uniform sampler2D ClearcoatNormal;
#else
uniform sampler2DArray clearcoatTex;
#endif
#endif
#ifdef USE_CUBE_MAP
uniform samplerCube cubeMap;
#endif
#ifdef NUM_SH_LEVELS
uniform sampler2D brdf_SH_coeffs;
uniform vec3 env_SH_coeffs[NUM_SH_COEFFS];
#endif

uniform float CT_diffuse;
uniform float CT_coeffs[NUM_LOBES];
uniform float CT_F0s[NUM_LOBES];
uniform float CT_spreads[NUM_LOBES];
uniform vec2 flakes_uv_scale = vec2(1.0, 1.0);
uniform int num_thetaF = 1;
uniform int num_thetaI = 1;
uniform int max_thetaI = 0;
uniform int thetaFI_sliceLUT[THETA_FI_SLICE_LUT_SIZE];
uniform float btf_lightsigma_sqr = 1.0;
uniform vec2 cc_uv_scale = vec2(1.0, 1.0);
uniform float IOR = 1.0;
uniform int cc_no_refraction = 0;
uniform float btf_flake_boost = 0.0;
uniform float clearcoat_scale = 1.0;
uniform float flake_scale = 1.0;
uniform float brdf_scale = 1.0;

// The tiling offsets of the virtual thetaI indices, pair i at 2i and 2i + 1; the same numbers
// as the CPU flake lookup, so that both agree.
const float cpa2Offsets[90] = float[90](
    0.233727, 0.882339, 0.484533, 0.079377, 0.674374, 0.081518, 0.510321, 0.749374, 0.676502, 0.585852,
    0.037327, 0.41885, 0.785463, 0.94889, 0.144823, 0.982812, 0.004793, 0.07811, 0.557555, 0.760089,
    0.836582, 0.574357, 0.676352, 0.953567, 0.714428, 0.78092, 0.331638, 0.292166, 0.285888, 0.690158,
    0.805456, 0.06022, 0.09679, 0.574446, 0.702914, 0.361408, 0.610317, 0.40132, 0.486923, 0.34396,
    0.040076, 0.756507, 0.25024, 0.032681, 0.06976, 0.24209, 0.101697, 0.929197, 0.717597, 0.188572,
    0.243395, 0.756065, 0.337981, 0.599758, 0.388764, 0.065332, 0.862175, 0.656976, 0.622241, 0.081512,
    0.833436, 0.266171, 0.537421, 0.558991, 0.228962, 0.038415, 0.976726, 0.328399, 0.38678, 0.44303,
    0.982447, 0.514829, 0.372228, 0.141972, 0.708282, 0.09113, 0.770383, 0.912777, 0.174432, 0.96083,
    0.332883, 0.98787, 0.776757, 0.566394, 0.138712, 0.469612, 0.190668, 0.661429, 0.799699, 0.955898);

// The coat at one fragment: index (1: none), normal in the tangent frame, colour scale.
struct Cpa2Coat {
    float ior;
    vec3 normal;
    vec3 colorScale;
};

// Unpolarised Fresnel reflectance from air into index n, clamped.
float cpa2Fresnel(float n, float ci, float ct) {
    float s = (ci - n * ct) / (ci + n * ct);
    float p = (n * ci - ct) / (n * ci + ct);
    return clamp(0.5 * (s * s + p * p), 0.0, 1.0);
}

// Refracts d (pointing away from the surface) into the coat about the normal; the result points
// away from the surface too. False at total reflection or behind the normal.
bool cpa2Refract(vec3 normal, float n, inout vec3 d, out float reflectance, out float cosRatio) {
    float ci = dot(d, normal);
    float e = 1.0 - (1.0 - ci * ci) / (n * n);
    reflectance = 1.0;
    cosRatio = 1.0;
    if (e < 0.0 || ci <= 0.0) return false;
    float ct = sqrt(e);
    d = d / n + (ct - ci / n) * normal;
    reflectance = cpa2Fresnel(n, ci, ct);
    cosRatio = ci / ct;
    return true;
}

Cpa2Coat cpa2ReadCoat(vec2 texcoord) {
    Cpa2Coat coat;
    coat.ior = IOR;
    coat.normal = vec3(0.0, 0.0, 1.0);
    coat.colorScale = vec3(clearcoat_scale);
#ifdef CLEARCOAT_AXF
    vec2 ccuv = cc_uv_scale * texcoord;
#ifdef CLEARCOAT_AXF_NORMAL_ONLY
    coat.normal = texture(ClearcoatNormal, ccuv).xyz;
#else
    vec4 scale = texture(clearcoatTex, vec3(ccuv, 0.0));
    coat.colorScale = scale.rgb * clearcoat_scale;
    coat.ior = scale.a;
    coat.normal = texture(clearcoatTex, vec3(ccuv, 1.0)).xyz;
#endif
    coat.normal = dot(coat.normal, coat.normal) > 0.0 ? normalize(coat.normal) : vec3(0.0, 0.0, 1.0);
#endif
    return coat;
}

// The smallest lobe width a light of angular size s can show.
float cpa2MinSpread(float s) {
    float hz = cos(clamp(0.5 * s, 0.0, 0.5 * CPA2_PI - 0.001));
    float d = cc_no_refraction != 0 ? 0.8 : 0.6;
    return sqrt(max((hz * hz - 1.0) / (hz * hz * log(d)), 0.0));
}

float cpa2Schlick(float f0, float c) {
    float m = 1.0 - c;
    float m2 = m * m;
    return clamp(f0 + (1.0 - f0) * m2 * m2 * m, 0.0, 1.0);
}

// Diffuse and lobe parts of the BRDF times the light's cosine, for refracted directions.
vec2 cpa2Brightness(vec3 L, vec3 V, float minSpread) {
    if (V.z < CPA2_MIN_Z || L.z < CPA2_MIN_Z) return vec2(0.0);
    vec3 H = normalize(L + V);
    float NH = H.z, NV = V.z, NL = L.z, HV = dot(H, V);
    float lobes = 0.0;
    for (int l = 0; l < NUM_LOBES; ++l) {
#ifdef MODEL_GGX
        float alpha = max(minSpread, CT_spreads[l]);
        float a2 = alpha * alpha;
        if (a2 <= 0.0 || CT_F0s[l] <= 0.0) continue;
        float F = cpa2Schlick(CT_F0s[l], HV);
        float D = 1.0;
        if (NH * NH < 1.0 - CPA2_FLT_EPSILON) {
            float q = a2 / (1.0 + (a2 - 1.0) * NH * NH);
            D = q * q;
        }
        float gv = a2 <= CPA2_FLT_MIN ? 0.5 : NV / (NV + sqrt(mix(NV * NV, 1.0, a2)));
        float gl = a2 <= CPA2_FLT_MIN ? 0.5 : NL / (NL + sqrt(mix(NL * NL, 1.0, a2)));
        lobes += CT_coeffs[l] * F * D * 4.0 * gv * gl * (0.25 / CPA2_PI) / (a2 * NV);
#else
        float m = max(minSpread, CT_spreads[l]);
        float c2 = NH * NH;
        float D = exp((c2 - 1.0) / (c2 * m * m)) / (m * m * c2 * c2);
        float G = min(1.0, min(2.0 * NH * NV / HV, 2.0 * NH * NL / HV));
        float F = cpa2Schlick(CT_F0s[l], HV);
        lobes += CT_coeffs[l] * D * F * G / (CPA2_PI * NV);
#endif
    }
    return vec2(CT_diffuse / CPA2_PI * NL, lobes);
}

void cpa2ThetaFI(vec3 L, vec3 V, out float thetaF, out float thetaI) {
    vec3 H = normalize(L + V);
    thetaF = acos(clamp(H.z, -1.0, 1.0));
    thetaI = acos(clamp(dot(H, L), -1.0, 1.0));
}

vec3 cpa2Color(float thetaF, float thetaI) {
    return texture(BRDFcolors, vec2(thetaF, thetaI) / (0.5 * CPA2_PI)).rgb;
}

#ifndef NO_FLAKES
vec3 cpa2FlakeSample(vec2 uv, vec2 dx, vec2 dy, int t, int f) {
    if (t < 0 || t >= max_thetaI || t + 1 >= THETA_FI_SLICE_LUT_SIZE) return vec3(0.0);
    int layer = thetaFI_sliceLUT[t] + f;
    if (layer >= thetaFI_sliceLUT[t + 1]) return vec3(0.0);
    return textureGrad(BTFflakes, vec3(uv, float(layer)), dx, dy).rgb;
}

// One thetaI index i of the thetaF scale: its uv and patch row.
vec3 cpa2FlakeRow(vec2 uv, vec2 dx, vec2 dy, int i, int fLow, float wF) {
    int t = i;
    if (num_thetaI < num_thetaF) {
        int k = (i % 45) * 2;
        uv += vec2(cpa2Offsets[k], cpa2Offsets[k + 1]);
        if (i % 2 == 1) {
            uv = uv.yx;
            dx = dx.yx;
            dy = dy.yx;
        }
        t = (i * num_thetaI) / num_thetaF;
    }
    return mix(cpa2FlakeSample(uv, dx, dy, t, fLow), cpa2FlakeSample(uv, dx, dy, t, fLow + 1), wF);
}
#endif

vec3 cpa2Flakes(vec2 texcoord, float thetaF, float thetaI, float lightSize) {
#ifdef NO_FLAKES
    return vec3(0.0);
#else
    vec2 uv = flakes_uv_scale * texcoord;
    vec2 dx = dFdx(uv), dy = dFdy(uv);
    // Tile variation: every other row shifted by half a tile, the rows between mirrored.
    if (int(floor(uv.y)) % 2 == 0)
        uv.x += 0.5;
    else if (int(floor(abs(uv.x))) % 3 == 0)
        uv.y = -uv.y;
    else
        uv.x = -uv.x;
    float scale = float(num_thetaF) / (0.5 * CPA2_PI);
    float pF = thetaF * scale, pI = thetaI * scale;
    int fLow = int(floor(pF)), iLow = int(floor(pI));
    float wF = pF - floor(pF), wI = pI - floor(pI);
    vec3 f = mix(cpa2FlakeRow(uv, dx, dy, iLow, fLow, wF), cpa2FlakeRow(uv, dx, dy, iLow + 1, fLow, wF), wI);
    if (btf_flake_boost != 0.0) f = mix(f, f + btf_flake_boost * f * f, step(vec3(0.0), f));
    float s = 0.8 * lightSize;
    return f * flake_scale * exp(-s * s / (2.0 * btf_lightsigma_sqr));
#endif
}

// The light through the coat: the direction inside it and the incoming transmission.
float cpa2LightIn(Cpa2Coat coat, inout vec3 L) {
    if (coat.ior == 1.0) return 1.0;
    vec3 d = L;
    float reflectance, cosRatio;
    if (dot(d, coat.normal) <= 0.0 || !cpa2Refract(coat.normal, coat.ior, d, reflectance, cosRatio)) return 0.0;
    if (cc_no_refraction != 0) return 1.0 - reflectance;
    L = d;
    return (1.0 - reflectance) * cosRatio;
}

// One light (tangent-frame direction toward it, irradiance, angular size).
vec3 cpa2Light(Cpa2Coat coat, vec3 V, vec2 texcoord, vec3 L, vec3 geometricL, vec3 E, float size) {
    if (L.z <= 0.0) return vec3(0.0);
#ifdef GEOMETRIC_NORMAL_TEST
    if (geometricL.z <= 0.0) return vec3(0.0);
#endif
    float transmission = cpa2LightIn(coat, L);
#ifdef GEOMETRIC_NORMAL_TEST
    if (L.z <= 0.0) return vec3(0.0);
#endif
    if (transmission <= 0.0) return vec3(0.0);
    float thetaF, thetaI;
    cpa2ThetaFI(L, V, thetaF, thetaI);
    vec2 b = cpa2Brightness(L, V, cpa2MinSpread(size));
    vec3 brdf = brdf_scale * (b.x + b.y) * cpa2Color(thetaF, thetaI);
    vec3 flakes = cpa2Flakes(texcoord, thetaF, thetaI, size);
    return multMaterialLight(transmission * (brdf + flakes), E);
}

vec4 shade_btf() {
    Surfel surfel = getSurfel();
    vec4 camera = getCameraPosition();
    vec3 v = normalize(camera.w == 0.0 ? camera.xyz : camera.xyz / camera.w - surfel.position);
    vec3 n = normalize(surfel.normal);
    vec3 t = dot(surfel.tangent, surfel.tangent) > 0.0 ? surfel.tangent : vec3(1.0, 0.0, 0.0);
    vec3 b = normalize(cross(n, t));
    t = normalize(cross(b, n)) * surfel.facing;
    mat3 toLocal = transpose(mat3(t, b, n));
    vec2 texcoord = surfel.texCoord;
    vec3 V = toLocal * v;

    Cpa2Coat coat = cpa2ReadCoat(texcoord);
    float reflectance = 0.0, outTransmission = 1.0;
    vec3 Vin = V;
    if (coat.ior != 1.0) {
        vec3 d = V;
        float cosRatio;
        if (dot(V, coat.normal) <= 0.0 || !cpa2Refract(coat.normal, coat.ior, d, reflectance, cosRatio)) {
            reflectance = 1.0;
            outTransmission = 0.0;
        } else {
            outTransmission = 1.0 - reflectance;
            if (cc_no_refraction == 0) Vin = d;
        }
    }
    vec3 color = vec3(0.0);
#ifdef USE_CUBE_MAP
    vec3 mirror = reflect(-V, coat.normal);
    color += reflectance * coat.colorScale * texture(cubeMap, transpose(toLocal) * mirror).rgb;
#endif
    if (V.z <= 0.0 || outTransmission <= 0.0) return vec4(color, 1.0);

    vec3 lit = vec3(0.0);
    vec3 direction, E;
    float size;
    for (int i = 0; i < NUM_POINT_LIGHTS; ++i) {
        getPointLight(i, surfel.position, direction, E, size);
        lit += cpa2Light(coat, Vin, texcoord, toLocal * direction, vec3(0.0, 0.0, dot(direction, surfel.geometricNormal)), E, size);
    }
    for (int i = 0; i < NUM_SPOT_LIGHTS; ++i) {
        getSpotLight(i, surfel.position, direction, E, size);
        lit += cpa2Light(coat, Vin, texcoord, toLocal * direction, vec3(0.0, 0.0, dot(direction, surfel.geometricNormal)), E, size);
    }
    for (int i = 0; i < NUM_SURFEL_LIGHTS; ++i) {
        getSurfelLight(i, surfel.position, direction, E, size);
        lit += cpa2Light(coat, Vin, texcoord, toLocal * direction, vec3(0.0, 0.0, dot(direction, surfel.geometricNormal)), E, size);
    }
    for (int i = 0; i < NUM_DIR_LIGHTS; ++i) {
        getDirLight(i, surfel.position, direction, E, size);
        lit += cpa2Light(coat, Vin, texcoord, toLocal * direction, vec3(0.0, 0.0, dot(direction, surfel.geometricNormal)), E, size);
    }
    // Quad lights: the BRDF part at the corners, weighted by their solid angles and incoming
    // transmissions, scaled to the quad's irradiance; no flakes.
    for (int i = 0; i < NUM_QUAD_LIGHTS; ++i) {
        float Eq = getQuadLightIrradiance(i, surfel.position, n);
        if (Eq <= 0.0) continue;
        vec3 corners[4];
        vec3 radiance;
        getQuadLight(i, corners, radiance);
        vec3 diffuse = vec3(0.0), specular = vec3(0.0);
        float weights = 0.0;
        for (int j = 0; j < 4; ++j) {
            vec3 a = normalize(corners[(j + 3) % 4] - surfel.position);
            vec3 c = normalize(corners[j] - surfel.position);
            vec3 d = normalize(corners[(j + 1) % 4] - surfel.position);
            float w = abs(2.0 * atan(dot(a, cross(c, d)), 1.0 + dot(a, c) + dot(c, d) + dot(d, a)));
            vec3 L = toLocal * c;
            if (L.z <= 0.0) continue;
            weights += w * L.z;
            float transmission = cpa2LightIn(coat, L);
            if (transmission <= 0.0) continue;
            float thetaF, thetaI;
            cpa2ThetaFI(L, Vin, thetaF, thetaI);
            vec2 bright = cpa2Brightness(L, Vin, cpa2MinSpread(0.0));
            vec3 colour = brdf_scale * transmission * w * cpa2Color(thetaF, thetaI);
            diffuse += bright.x * colour;
            specular += bright.y * colour;
        }
        if (weights <= 0.0) continue;
        float factor = Eq / weights;
        float peak = max(specular.r, max(specular.g, specular.b));
        float specularFactor = factor * peak > 1.0 ? 1.0 / peak : factor;
        lit += multMaterialLight(factor * diffuse + specularFactor * specular, radiance);
    }
#ifdef NUM_SH_LEVELS
    if (brdf_scale > 0.0) {
        vec3 sh = vec3(0.0);
        float s = acos(clamp(V.z, -1.0, 1.0)) / (2.0 * CPA2_PI) + 0.5 / float(NUM_SH_THETAS);
        for (int i = 0; i < NUM_SH_COEFFS; ++i)
            sh += env_SH_coeffs[i] * texture(brdf_SH_coeffs, vec2(s, (float(i) + 0.5) / float(NUM_SH_COEFFS))).rgb;
        lit += brdf_scale * sh;
    }
#endif
    color += outTransmission * lit;
    return vec4(color, 1.0);
}
