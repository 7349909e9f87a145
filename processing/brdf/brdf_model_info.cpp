/*
 * Fills a BRDF model description from AxF nodes, supplying a default for what a node leaves out,
 * and then compares and adjusts such descriptions. The constructor reads the specular node through
 * small helpers that tell a missing dataset from a stored one, and fetches extra table fields when
 * that node is a Gaussian one. A null node leaves its fields at their defaults. Equality skips
 * fields whose flag is off. normalizeFresnelVariant edits the description in place, so a
 * comparison made before it can turn out differently afterwards.
 */
#include "processing/brdf/brdf_model_info.h"

#include <string>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "processing/utils/logging.h"

namespace KORVELT::brdf {
namespace {

// A dataset that cannot be read counts as absent and yields the fallback, so each caller picks the
// meaning of a missing flag; any stored value other than 0 is true.
bool readFlag(const axf::AxFBaseNode* node, const char* name, bool fallback) {
    std::uint8_t value = 0;
    if (!node->readDataset(name, &value, 1, axf::nativeTypeId(axf::NativeType::uint8))) return fallback;
    return value != 0;
}

// A key dataset: `present` is false without the dataset; an empty text is unset.
template <class E>
E readKey(const axf::AxFBaseNode* node, const char* name, bool& present) {
    // Callers apply their default only when `present` is false, so a key stored as empty text
    // stays unset instead of being replaced.
    std::wstring text;
    present = node->hasDataset(name) && node->readWString(name, text);
    return present && !text.empty() ? E(text) : E();
}

template <class E>
E known(typename E::value_type value) {
    E e;
    e.assign(value);
    return e;
}

// Reads the fields that only a Gaussian lobe table has; the constructor reads the shared ones
// afterwards.
void readGaussianTable(BrdfModelInfo& info, axf::AxFGaussianSpecularModelNode* node) {
    bool present = false;
    info.approximatedModel = readKey<ov::SmartEnum<EBrdfModelTypeBase>>(node, "OriginalSpecularModel", present);
    // Only a missing dataset means Ward. A stored but empty name leaves approximatedModel unset,
    // and operator== then skips the table fields.
    if (!present) info.approximatedModel.assign(EBrdfModelTypeBase::Ward);
    info.numGaussLobes = static_cast<std::uint32_t>(node->getNumLobes());
    std::int32_t params = 4;
    // Sets 4 again in case the failed read had already written to params.
    if (!node->readDataset("NumParams", &params, 1, axf::nativeTypeId(axf::NativeType::int32))) params = 4;
    info.numGaussParams = static_cast<std::uint32_t>(params);
    // Clearing after a failure keeps a partly read table out of the description.
    if (!node->readFloatVector("Angles", info.gaussThetaAngles)) info.gaussThetaAngles.clear();
    // Tables over phi are not supported; their angles are dropped.
    std::vector<float> phiAngles;
    // A single phi angle passes silently; any other count, zero included, is logged, and reading
    // goes on.
    if (node->readFloatVector("PhiAngles", phiAngles) && phiAngles.size() != 1)
        BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(3))
            << L"Unsupported Gaussian model with " << phiAngles.size() << L" phi angles encountered.";
}

}  // namespace

BrdfModelInfo::BrdfModelInfo(axf::AxFSpecularModelNode* specular,
                             const ov::SmartEnum<EAnisotropyVariantBase>& defaultAnisotropyVariant,
                             axf::AxFSheenModelNode* sheen) {
    if (specular != nullptr) {
        // For a Gaussian node the lobe count goes into numGaussLobes, and numLobes keeps its
        // default of 1.
        if (auto* gaussian = dynamic_cast<axf::AxFGaussianSpecularModelNode*>(specular))
            readGaussianTable(*this, gaussian);
        else
            numLobes = specular->getNumLobes();
        model = specular->getModel();
        variant = specular->getVariant();
        normalized = readFlag(specular, "Normalized", true);
        anisotropic = readFlag(specular, "Anisotropic", false);
        if (anisotropic) {
            // The order of choice is the stored key, then the caller's default if set, then the
            // node's own lobe parametrisation.
            bool present = false;
            anisotropyVariant = readKey<ov::SmartEnum<EAnisotropyVariantBase>>(specular, "AnisotropyVariant", present);
            if (!present)
                anisotropyVariant =
                    defaultAnisotropyVariant.isSet() ? defaultAnisotropyVariant : specular->getLobeParametrization();
        }
        hasFresnel = readFlag(specular, "Fresnel", false);
        if (hasFresnel) fresnelVariant = readFresnelVariant(specular);
    }
    // Independent of the specular node, so a description may hold a sheen model alone.
    if (sheen != nullptr) {
        hasSheen = true;
        sheenModel = sheen->getModel();
        sheenVariant = readSheenVariant(sheen);
    }
}

// The first test covers the fields that always count, the flags among them. Two descriptions
// without Fresnel are therefore equal even if their fresnelVariant fields differ.
bool BrdfModelInfo::operator==(const BrdfModelInfo& o) const {
    if (model != o.model || variant != o.variant || normalized != o.normalized || anisotropic != o.anisotropic ||
        hasFresnel != o.hasFresnel || numLobes != o.numLobes || energyCompensation != o.energyCompensation ||
        approximatedModel != o.approximatedModel || hasSheen != o.hasSheen || sheenModel != o.sheenModel ||
        sheenVariant != o.sheenVariant)
        return false;
    // The flags are known to match by now, so testing this side's flag is enough; the same holds
    // for approximatedModel below.
    if (anisotropic && anisotropyVariant != o.anisotropyVariant) return false;
    if (hasFresnel && fresnelVariant != o.fresnelVariant) return false;
    if (energyCompensation && (specularCompensationVariant != o.specularCompensationVariant ||
                               diffuseCompensationVariant != o.diffuseCompensationVariant))
        return false;
    // Element-wise float comparison: a NaN angle makes the tables differ.
    if (approximatedModel.isSet() &&
        (numGaussLobes != o.numGaussLobes || numGaussParams != o.numGaussParams ||
         gaussThetaAngles != o.gaussThetaAngles || integralThetaAngles != o.integralThetaAngles))
        return false;
    return true;
}

// Takes the specular variant if it is a known value, then the diffuse one, then a fixed default.
// energyCompensation is not consulted, so a variant comes back even when that flag is off.
ov::SmartEnum<EEnergyCompensationVariantBase> BrdfModelInfo::getEnergyCompensationVariant() const {
    if (specularCompensationVariant.isKnownValue()) {
        // Only a diffuse variant that is set can mismatch; an unset one is accepted without a
        // message.
        if (diffuseCompensationVariant.isSet() && diffuseCompensationVariant != specularCompensationVariant)
            BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(3))
                << L"BRDF model: mismatching specular and diffuse energy compensation variants (ignoring the latter)";
        return specularCompensationVariant;
    }
    if (diffuseCompensationVariant.isKnownValue()) return diffuseCompensationVariant;
    return known<ov::SmartEnum<EEnergyCompensationVariantBase>>(EEnergyCompensationVariantBase::Dassault2019);
}

bool BrdfModelInfo::normalizeFresnelVariant() {
    // A second call stops here and returns true, because the first has already replaced the plain
    // variant. An unset variant is left alone too.
    if (!hasFresnel || fresnelVariant != EFresnelVariantBase::Schlick1994) return true;
    for (const auto kind : {EBrdfModelTypeBase::Ward, EBrdfModelTypeBase::GGX, EBrdfModelTypeBase::CookTorrance}) {
        // Testing approximatedModel as well gives a Gaussian table that stands for Ward the same
        // change as Ward itself.
        if (model == kind || approximatedModel == kind) {
            fresnelVariant.assign(EFresnelVariantBase::Schlick1994Normalized);
            return false;
        }
    }
    return true;
}

}  // namespace KORVELT::brdf
