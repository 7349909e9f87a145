// Instantiations: height-correlated GGX models without energy preservation and with the Kulla-Conty compensation.
#include "processing/brdf/detail/ggx_brdf_model_impl.h"

namespace KORVELT::brdf {

// Generates the height-correlated models for two policies, with the last argument fixed at 1.
// GGXNoEnergy gets six flag settings and GGXKullaConty all eight, which makes fourteen argument
// sets and twenty-eight instantiations. Being a translation unit of its own, the list can be
// compiled in parallel with the other GGX lists, but a change to the shared implementation header
// rebuilds them all.
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 0, GGXNoEnergy, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 0, GGXNoEnergy, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 1, GGXNoEnergy, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 1, GGXNoEnergy, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 1, 0, GGXNoEnergy, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 1, 0, GGXNoEnergy, 1>;
// The GGXNoEnergy block has three settings per value of the first flag, not four, so the step from
// 1 to 0 comes after six lines here and after eight in the GGXKullaConty block below.
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 0, GGXNoEnergy, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 0, GGXNoEnergy, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 1, GGXNoEnergy, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 1, GGXNoEnergy, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 1, 0, GGXNoEnergy, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 1, 0, GGXNoEnergy, 1>;
// The policy changes to GGXKullaConty here while the terms stay height-correlated. The Smith
// variants with the same policy and flags are different types, so both sets can exist in one
// program.
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 0, GGXKullaConty, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 0, GGXKullaConty, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 1, GGXKullaConty, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 1, GGXKullaConty, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 1, 0, GGXKullaConty, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 1, 0, GGXKullaConty, 1>;
// This setting, with the second and third flag both 1, has no GGXNoEnergy counterpart above; the
// two blocks therefore do not line up entry by entry.
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 1, 1, GGXKullaConty, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 1, 1, GGXKullaConty, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 0, GGXKullaConty, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 0, GGXKullaConty, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 1, GGXKullaConty, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 1, GGXKullaConty, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 1, 0, GGXKullaConty, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 1, 0, GGXKullaConty, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 1, 1, GGXKullaConty, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 1, 1, GGXKullaConty, 1>;

}  // namespace KORVELT::brdf
