/*
 * Ties the generic choice handling of MultipleChoiceOption to the two correction modes by
 * supplying the choice list, the labels and the copy.
 */
#include "libs/measurement/data/metadata.h"

namespace ov::measurement::metadata {

namespace {
constexpr const char* correctionContext = "ov::measurement::metadata::CorrectionMode";
}

// The order of this list matters because the selection is stored as a position in it: None is 0
// and ZR98 is 1.
CorrectionMode::CorrectionMode() { setChoices(std::vector<SpectralCorrectionMode>{SpectralCorrectionMode::None, SpectralCorrectionMode::ZR98}); }

// The delegated constructor has to fill the choices first, since setValue searches them; ZR98 is
// found at index 1.
CorrectionMode::CorrectionMode(SpectralCorrectionMode mode) : CorrectionMode() { setValue(mode); }

LocalizableString CorrectionMode::getName() const { return LocalizableString(correctionContext, "Correction Mode"); }

LocalizableString CorrectionMode::getGroup() const { return LocalizableString(correctionContext, "Correction"); }

ov::not_null<std::shared_ptr<ov::options::Option>> CorrectionMode::clone() const {
    return ov::not_null<std::shared_ptr<ov::options::Option>>(std::make_shared<CorrectionMode>(*this));
}

LocalizableString CorrectionMode::getValueString(const SpectralCorrectionMode& mode) const {
    switch (mode) {
        case SpectralCorrectionMode::None:
            return LocalizableString(correctionContext, "None");
        case SpectralCorrectionMode::ZR98:
            return LocalizableString(correctionContext, "ZR98");
    }
    // Reached for a value outside the enumeration, which a cast from an integer can produce.
    return LocalizableString();
}

}  // namespace ov::measurement::metadata
