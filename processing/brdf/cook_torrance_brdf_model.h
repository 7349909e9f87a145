// Cook-Torrance models: Beckmann distribution, V-cavity shadowing and a fixed Fresnel term
// (Schlick, Schlick divided by F0, or the dielectric term of an index of refraction). I = 1
// is isotropic with one roughness m; I = 0 stores (mx, my) but has no lobe evaluation.
#pragma once

#include "libs/color/spectrum.h"
#include "processing/brdf/microfacet_terms.h"

namespace KORVELT::brdf {

// Declares a specular lobe whose distribution, Fresnel term, geometry term and anisotropy are
// template arguments, and names the combinations in use as subclasses. The subclasses fix the
// distribution and geometry and differ in their Fresnel term, so they add no behaviour of their
// own; one double specialisation also carries data. The method bodies are in the source file, so a
// combination can be linked only if it is instantiated there, and the extern declarations at the
// end list those.
template <class T, int A, class D, class FresnelTerm, class G, int I>
class CookTorranceBrdfModel : public MicrofacetBasedBrdfModel<T, FresnelTerm> {
public:
    // Bounds of the Beckmann roughness.
    static constexpr T lowestRoughness = T(0.001f);
    // The source file repeats both limits as literals: the optimiser bounds 0.1 / 0.7 and 0.1 /
    // 0.001, and the float gloss divisor -0.699. Changing a limit here means changing those too,
    // or packing and gloss no longer agree with the clamping.
    static constexpr T highestRoughness = T(0.7f);

    using LambertBasedBrdfModel<T>::getLobeWidth;
    using LambertBasedBrdfModel<T>::evaluateNormalizedSpecularLobe;

    ov::SmartEnum<EBrdfModelTypeBase> getModelName() const override;
    T getSpecularNormalization(const T* lobe) const override;
    T evaluateSpecularLobe(const T* normal, T rotation, const T* lobe, const T* light, const T* view,
                           T cosLight) const override;
    T evaluateNormalizedSpecularLobe(const T* normal, T rotation, const T* lobe, const T* light, const T* view,
                                     T cosLight) const override;
    T getLobeWidth(const T* lobe) const override;
    T lobeParameterFromWidth(T width) const override;
    std::pair<T, T> getLobeWidths(const T* lobe) const override;
    int getNumSpecularLobeParameters() const override;
    bool isAnisotropic() const override;
    void initSpecularLobeParameters(T* lobe, T gloss, T aspect) const override;
    void initDefaultSpecularLobeParameters(T* lobe) const override;
    // Divides by factor, so a factor of 2 halves the roughness, which is then clamped to the
    // limits above.
    void scaleSpecularLobeParameters(T* lobe, T factor, int boundsIndex) const override;
    T lobeParameterFromGloss(T gloss, int index) const override;
    T glossFromLobeParameter(T value, int index) const override;
    T getGlossUpperBound(int index) const override;
    T getGlossLowerBound(int index) const override;
    // Either input pointer may be null; the missing part then takes no slot in optimizerValues.
    void prepareSpecularParametersForBoundedOptimization(const T* lobe, const T* fresnel, T* optimizerValues,
                                                         int boundsIndex) const override;
    // Default arguments follow the static type of the call: the 0 applies to calls through this
    // class, not to those through a base pointer.
    void restoreSpecularParametersFromBoundedOptimization(const T* optimizerValues, T* lobe,
                                                          int boundsIndex = 0) const override;
    void restoreParametersFromBoundedOptimization(const T* optimizerValues, T* lobe, T* fresnel,
                                                  int boundsIndex = 0) const override;
    void canonicalizeAnisotropy(T* lobe, T* rotation) const override;
};

template <class T, int A, int I>
class CookTorranceBrdfModelClassic
    : public CookTorranceBrdfModel<T, A, MicrofacetBeckmann<T>, NormalizedFresnelTerm<T, FresnelTermFull<T>, 1, 0, 0>,
                                   GeometryCookTorrance<T>, I> {};

template <class T, int A, int I>
class CookTorranceBrdfModelFSchlick
    : public CookTorranceBrdfModel<T, A, MicrofacetBeckmann<T>,
                                   NormalizedFresnelTerm<T, FresnelTermSchlick<T>, 1, 0, 0>, GeometryCookTorrance<T>,
                                   I> {};

// The double model describes a measured backing: beside the model it carries the measured
// diffuse and specular spectra with the roughness and F0 of its one lobe.
template <>
class CookTorranceBrdfModelFSchlick<double, 1, 1>
    : public CookTorranceBrdfModel<double, 1, MicrofacetBeckmann<double>,
                                   NormalizedFresnelTerm<double, FresnelTermSchlick<double>, 1, 0, 0>,
                                   GeometryCookTorrance<double>, 1> {
public:
    ov::Spectrum diffuseSpectrum;
    ov::Spectrum specularSpectrum;
    // The inherited lobe evaluation does not read these two; it takes its roughness from the array
    // passed in. An F0 of 1 makes Schlick's term 1 at every angle.
    double spread = 1.0;
    double F0 = 1.0;
};

template <class T, int A, int I>
class CookTorranceBrdfModelFSchlickNormalized
    : public CookTorranceBrdfModel<T, A, MicrofacetBeckmann<T>,
                                   NormalizedFresnelTerm<T, FresnelTermSchlick<T>, 1, 1, 0>, GeometryCookTorrance<T>,
                                   I> {};

// N is fixed to 0 here, unlike in the macro of the source file, which is why the two normalised
// instances below are written out in full.
#define OV_COOK_TORRANCE_INSTANCE(T, Term, I)                                                                  \
    CookTorranceBrdfModel<T, 1, MicrofacetBeckmann<T>, NormalizedFresnelTerm<T, Term<T>, 1, 0, 0>,            \
                          GeometryCookTorrance<T>, I>
// An extern declaration keeps including files from instantiating the methods implicitly and sends
// them to the definitions in the source file. An entry added here needs its counterpart there.
extern template class OV_COOK_TORRANCE_INSTANCE(float, FresnelTermFull, 1);
extern template class OV_COOK_TORRANCE_INSTANCE(float, FresnelTermFull, 0);
extern template class OV_COOK_TORRANCE_INSTANCE(float, FresnelTermSchlick, 1);
extern template class OV_COOK_TORRANCE_INSTANCE(float, FresnelTermSchlick, 0);
extern template class OV_COOK_TORRANCE_INSTANCE(double, FresnelTermSchlick, 1);
extern template class CookTorranceBrdfModel<float, 1, MicrofacetBeckmann<float>,
                                            NormalizedFresnelTerm<float, FresnelTermSchlick<float>, 1, 1, 0>,
                                            GeometryCookTorrance<float>, 1>;
extern template class CookTorranceBrdfModel<float, 1, MicrofacetBeckmann<float>,
                                            NormalizedFresnelTerm<float, FresnelTermSchlick<float>, 1, 1, 0>,
                                            GeometryCookTorrance<float>, 0>;
#undef OV_COOK_TORRANCE_INSTANCE

}  // namespace KORVELT::brdf
