// Instantiations: separable Smith GGX models with the Kulla-Conty and the analytic DSPBR compensation.
#include "processing/brdf/detail/ggx_brdf_model_impl.h"

namespace KORVELT::brdf {

// Generates the Smith-based models under two energy policies, GGXKullaConty in the first half and
// GGXDassault in the second, over the full grid of eight flag settings. The policy is a template
// argument, so each choice yields a distinct class, fixed at compile time and not switched on an
// existing object. The cost of one more policy can be read from the list: eight settings times two
// templates make sixteen further lines.
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 0, GGXKullaConty, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 0, GGXKullaConty, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 1, GGXKullaConty, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 1, GGXKullaConty, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 0, GGXKullaConty, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 0, GGXKullaConty, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 1, GGXKullaConty, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 1, GGXKullaConty, 1>;
// Only the first flag differs from the block above; the other two again run through 0 0, 0 1, 1 0
// and 1 1.
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 0, GGXKullaConty, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 0, GGXKullaConty, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 1, GGXKullaConty, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 1, GGXKullaConty, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 0, GGXKullaConty, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 0, GGXKullaConty, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 1, GGXKullaConty, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 1, GGXKullaConty, 1>;
// The second half matches the first entry by entry and differs only in the policy argument. When a
// flag setting is added to or removed from one half, compare the other, because each class is
// emitted only if its own line is present.
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 0, GGXDassault, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 0, GGXDassault, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 1, GGXDassault, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 1, GGXDassault, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 0, GGXDassault, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 0, GGXDassault, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 1, GGXDassault, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 1, GGXDassault, 1>;
// The same Smith and GGXDassault arguments continue with the first flag at 0. The
// height-correlated classes with this policy are separate specialisations and do not clash with
// these.
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 0, GGXDassault, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 0, GGXDassault, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 1, GGXDassault, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 1, GGXDassault, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 0, GGXDassault, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 0, GGXDassault, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 1, GGXDassault, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 1, GGXDassault, 1>;

}  // namespace KORVELT::brdf
