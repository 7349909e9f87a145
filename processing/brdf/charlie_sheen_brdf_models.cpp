// Instantiations: height-correlated GGX models with tabulated albedos and the Charlie sheen models.
#include "processing/brdf/detail/ggx_brdf_model_impl.h"

namespace KORVELT::brdf {

// Generates the compiled members of four class templates for a fixed list of arguments; the bodies
// come from the included implementation header. The list has 24 pairs of lines: 8 join
// GGXBrdfModelBase with GGXBrdfModel, then 16 join SheenBrdfModel with CharlieSheenBrdfModel, and
// both lines of a pair carry the same arguments. Scalar type and microfacet distribution are the
// same throughout, so the pairs differ only in the terms type, the three flags and the energy
// type. Nothing here runs by itself: a source file that sees only the declarations of these
// members links against the code emitted here, and only for an exactly matching argument list.
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 0, GGXTabulated, 1>;
// An explicit instantiation covers the members of the named class but not those of its base
// classes, so neither line of a pair stands in for the other. Add or remove them together.
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 0, GGXTabulated, 1>;
// The last of the three flags changes fastest: 1,0,0 is followed by 1,0,1, then 1,1,0 and 1,1,1.
// Each flag value makes a distinct, unrelated type, so a missing combination is not covered by its
// neighbours.
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 1, GGXTabulated, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 1, GGXTabulated, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 1, 0, GGXTabulated, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 1, 0, GGXTabulated, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 1, 1, GGXTabulated, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 1, 1, GGXTabulated, 1>;
// The same four settings of the second and third flags, now with the first at 0, which completes
// all 2 x 2 x 2 = 8 combinations. A combination may be explicitly instantiated only once in the
// whole program, so none of these may be repeated in another source file.
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 0, GGXTabulated, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 0, GGXTabulated, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 1, GGXTabulated, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 1, GGXTabulated, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 1, 0, GGXTabulated, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 1, 0, GGXTabulated, 1>;
template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 1, 1, GGXTabulated, 1>;
template class GGXBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 1, 1, GGXTabulated, 1>;
// The sheen lists end at the energy type and so have seven arguments, against eight for the GGX
// models above. With GGXTermsSmith and GGXNoEnergy the third flag stays 0, which leaves four pairs
// from the first two flags.
template class SheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 0, GGXNoEnergy>;
template class CharlieSheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 0, 0, GGXNoEnergy>;
template class SheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 0, GGXNoEnergy>;
template class CharlieSheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 1, 1, 0, GGXNoEnergy>;
template class SheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 0, GGXNoEnergy>;
template class CharlieSheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 0, 0, GGXNoEnergy>;
template class SheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 0, GGXNoEnergy>;
template class CharlieSheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsSmith, 0, 1, 0, GGXNoEnergy>;
// From here to the end the terms are height-correlated and the third flag is 1 in every line. Each
// energy type gets four pairs, in the flag order 1,0 then 1,1 then 0,0 then 0,1.
template class SheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 1, GGXKullaConty>;
template class CharlieSheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 1, GGXKullaConty>;
template class SheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 1, 1, GGXKullaConty>;
template class CharlieSheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 1, 1, GGXKullaConty>;
template class SheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 1, GGXKullaConty>;
template class CharlieSheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 1, GGXKullaConty>;
template class SheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 1, 1, GGXKullaConty>;
template class CharlieSheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 1, 1, GGXKullaConty>;
// Same four flag settings as the GGXKullaConty block, with only the energy type exchanged; a new
// energy type needs a block of eight lines like this one.
template class SheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 1, GGXDassault>;
template class CharlieSheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 1, GGXDassault>;
template class SheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 1, 1, GGXDassault>;
template class CharlieSheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 1, 1, GGXDassault>;
template class SheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 1, GGXDassault>;
template class CharlieSheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 1, GGXDassault>;
template class SheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 1, 1, GGXDassault>;
template class CharlieSheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 1, 1, GGXDassault>;
// GGXTabulated also serves the GGX models at the top, but there with the third flag at both 0 and
// 1; the sheen models get it with 1 only.
template class SheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 1, GGXTabulated>;
template class CharlieSheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 0, 1, GGXTabulated>;
template class SheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 1, 1, GGXTabulated>;
template class CharlieSheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 1, 1, 1, GGXTabulated>;
template class SheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 1, GGXTabulated>;
template class CharlieSheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 0, 1, GGXTabulated>;
template class SheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 1, 1, GGXTabulated>;
template class CharlieSheenBrdfModel<float, MicrofacetTrowbridgeReitz<float>, GGXTermsHeightCorrelated, 0, 1, 1, GGXTabulated>;

}  // namespace KORVELT::brdf
