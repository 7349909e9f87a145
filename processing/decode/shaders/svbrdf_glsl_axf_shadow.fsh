#line 1 4
// svbrdf_glsl_axf_shadow.fsh: the shadow pass of an SVBRDF material. It writes zero colour and,
// with HAS_ALPHA, drops the fragments whose opacity is below 0.1.

uniform sampler2DArray svbrdfTex;
uniform vec2 textureSize = vec2(1.0, 1.0);

layout(location = 0) out vec4 shadowColor;

void main() {
#ifdef HAS_ALPHA
    Surfel surfel = getSurfel();
    readBrdfParams(surfel.texCoord);
#ifdef PARAM_TRANSPARENCY_ALPHA
    if (PARAM_TRANSPARENCY_ALPHA < 0.1) discard;
#endif
#endif
    shadowColor = vec4(0.0);
}
