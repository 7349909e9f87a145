// The names a BRDF model reports and its AxF description stores: model name, variant, Fresnel
// variant and anisotropy variant. Their key tables live with the other program-wide
// enumerations, the anisotropy variant too: it is the lobe parametrisation under a second name,
// so both share one dictionary, and the AxF node readers need it as well.
#pragma once

#include "processing/utils/enumerations.h"
