#line 1 7
// transmission_oit.fsh: the direct transmission through a translucent slab for the host's
// order-independent transparency pass, placed after volumetric_glsl_axf.fsh (whose basis
// uniforms and weights it reads). The host calls transmissionOitTint for the tint and
// transmissionOitWeight for the weighted-blended accumulation.
#if !defined(TRANSMISSION_OIT_SHADER) || !defined(VOLUMETRIC)
#error "transmission_oit.fsh: TRANSMISSION_OIT_SHADER and VOLUMETRIC must be defined"
#endif

// Cosine of the view inside the slab, after refraction through a coat of index ior (1: none).
float transmissionOitInnerCosine(float cosView, float ior) {
    float c = clamp(cosView, 0.0, 1.0);
    if (ior == 1.0) return c;
    float s2 = (1.0 - c * c) / (ior * ior);
    return sqrt(max(1.0 - s2, 0.0));
}

// The target-space colour that the volume lets through unscattered along the view.
vec3 transmissionOitTint(float frontToBack, float cosView, float ior) {
    float d = clamp(frontToBack * transmissionOitInnerCosine(cosView, ior), 0.01, 30.0);
    return WeightDirectTransmission * (exp(-d * ExtinctionCoeffInAdaptiveBasis) * AdaptiveBasisToTargetColorSpace);
}

// McGuire and Bavoil's depth weight of weighted blended transparency.
float transmissionOitWeight(float viewDepth, float alpha) {
    if (!UseMcGuireWeighting) return alpha;
    float z = abs(viewDepth);
    return alpha * clamp(10.0 / (1e-5 + pow(z / 5.0, 2.0) + pow(z / 200.0, 6.0)), 1e-2, 3e3);
}
