// Instantiations: separable Smith GGX models without energy preservation, the multi-lobe models and the two normalised fast-path classes.
#include "processing/brdf/detail/ggx_brdf_model_impl.h"

namespace KORVELT::brdf {

// Compiles the members of the listed GGX specialisations into this translation unit, so that code
// which sees only their declarations can link against them. The arguments of the paired entries
// vary over three 0/1 flags and a final number, while the float scalar, the Trowbridge-Reitz
// distribution, the Smith terms and the GGXNoEnergy policy stay fixed. Entries come in twos:
// GGXBrdfModelBase first, then GGXBrdfModel with the same arguments. A specialisation may have
// only one explicit instantiation definition in the whole program, so a combination listed here
// must not be listed again elsewhere.
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 0, GGXNoEnergy, 1>;
// The model needs its own line because an explicit instantiation covers only the members of the
// class it names, not inherited ones or those of another template. A new combination therefore
// takes two lines with identical arguments; if a flag differed, the lines would name two unrelated
// specialisations.
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 0, GGXNoEnergy, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 1, GGXNoEnergy, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 1, GGXNoEnergy, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 0, GGXNoEnergy, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 0, GGXNoEnergy, 1>;
// The first flag drops to 0 and the same three settings of the other two follow: 0 0, 0 1 and 1 0.
// The second and third flag are not both 1 in this list.
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 0, GGXNoEnergy, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 0, GGXNoEnergy, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 1, GGXNoEnergy, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 1, GGXNoEnergy, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 0, GGXNoEnergy, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 0, GGXNoEnergy, 1>;
// From here the last argument runs from 2 to 4 and the third flag stays 0. Four settings of the
// first two flags times three values give twelve specialisations of each template.
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 0, GGXNoEnergy, 2>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 0, GGXNoEnergy, 2>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 0, GGXNoEnergy, 3>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 0, GGXNoEnergy, 3>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 0, GGXNoEnergy, 4>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 0, GGXNoEnergy, 4>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 0, GGXNoEnergy, 2>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 0, GGXNoEnergy, 2>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 0, GGXNoEnergy, 3>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 0, GGXNoEnergy, 3>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 0, GGXNoEnergy, 4>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 0, GGXNoEnergy, 4>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 0, GGXNoEnergy, 2>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 0, GGXNoEnergy, 2>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 0, GGXNoEnergy, 3>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 0, GGXNoEnergy, 3>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 0, GGXNoEnergy, 4>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 0, GGXNoEnergy, 4>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 0, GGXNoEnergy, 2>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 0, GGXNoEnergy, 2>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 0, GGXNoEnergy, 3>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 0, GGXNoEnergy, 3>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 0, GGXNoEnergy, 4>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 0, GGXNoEnergy, 4>;
// These two templates take only a scalar type and one further argument, so they stand alone and
// have no Base line beside them.
template class GGXBrdfModelSmithFSchlickNormalizedIsotropic<float, 0>;
template class GGXBrdfModelSmithFSchlickNormalizedAnisotropic<float, 0>;

}  // namespace KORVELT::brdf
