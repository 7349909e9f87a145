// Instantiations: height-correlated GGX models with the analytic DSPBR compensation and separable ones with tabulated albedos.
#include "processing/brdf/detail/ggx_brdf_model_impl.h"

namespace KORVELT::brdf {

// Emits float specialisations for two pairings of terms and energy policy:
// GGXTermsHeightCorrelated with GGXDassault, then GGXTermsSmith with GGXTabulated. Each pairing
// runs through all eight settings of the three 0/1 flags, with the last argument fixed at 1. That
// makes sixteen argument sets, each given once for GGXBrdfModelBase and once for GGXBrdfModel. The
// lines hold no logic of their own; they make the compiler generate code from the member
// definitions in the implementation header, which must therefore be included above them.
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 0, GGXDassault, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 0, GGXDassault, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 1, GGXDassault, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 1, GGXDassault, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 1, 0, GGXDassault, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 1, 0, GGXDassault, 1>;
// The second and third flag are both 1 here. The GGXNoEnergy lists do not contain this setting,
// while each pairing with a compensation policy does.
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 1, 1, GGXDassault, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 1, 1, GGXDassault, 1>;
// The four settings of the other two flags repeat with the first flag at 0, so each entry has its
// counterpart eight lines further up.
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 0, GGXDassault, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 0, GGXDassault, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 1, GGXDassault, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 1, GGXDassault, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 1, 0, GGXDassault, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 1, 0, GGXDassault, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 1, 1, GGXDassault, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 1, 1, GGXDassault, 1>;
// Terms and policy change together at this point. GGXDassault is also combined with GGXTermsSmith,
// but those specialisations are emitted by the energy-preserving list; repeating them here would
// define them twice, which breaks a language rule that compilers and linkers need not report.
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 0, GGXTabulated, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 0, GGXTabulated, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 1, GGXTabulated, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 1, GGXTabulated, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 0, GGXTabulated, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 0, GGXTabulated, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 1, GGXTabulated, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 1, GGXTabulated, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 0, GGXTabulated, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 0, GGXTabulated, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 1, GGXTabulated, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 1, GGXTabulated, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 0, GGXTabulated, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 0, GGXTabulated, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 1, GGXTabulated, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 1, GGXTabulated, 1>;

}  // namespace KORVELT::brdf
