// The short display name of an AxF representation class ("SVBRDF", "CPA2", ...) as a
// translatable text, with deprecated classes marked on request.
#pragma once

#include <optional>

#include "libs/base/localizable_string.h"
#include "processing/utils/enumerations.h"

namespace Libraries::Materials::Descriptor {

// A null class gives an empty text; a class outside the list gives its name, shown unchanged.
ov::LocalizableString MaterialRepresentationTypeText(const axf::RepresentationClass* representationClass,
                                                     bool markDeprecated, std::optional<bool> spatiallyVarying);
ov::LocalizableString materialRepresentationTypeTextFor(const axf::RepresentationClass* representationClass,
                                                        bool markDeprecated, std::optional<bool> spatiallyVarying);

}  // namespace Libraries::Materials::Descriptor
