// Colour-spec nodes: their matrices, chromaticities, tristimulus settings, spectral sub-nodes,
// kind and version, and the file's cached colour spec that every change drops.
#include <vector>

#include "axf/axf_file.h"
#include "axf/detail/hdf5.h"
#include "axf/nodes/node_classes.h"

namespace axf {
namespace {

// The readers and writers below share these names, so both sides address the same child groups.
const std::string kMatrices = "com.orvane.ColorMatrices";
const std::string kChromaticities = "com.orvane.Chromaticities";
const std::string kTristimulus = "com.orvane.TristimulusSpec";

}  // namespace

bool AxFColorSpecNode::setVersion(const AxFVersion& version) {
    return detail::writeNodeVersion(this, getVersionDatasetName(), version);
}

// Setting, testing and reading the version all take the dataset name from here and so stay in
// step.
const std::string& AxFColorSpecNode::getVersionDatasetName() const { return detail::versionDatasetName(); }

bool AxFColorSpecNode::hasVersion() const { return hasDataset(getVersionDatasetName()); }

AxFVersion AxFColorSpecNode::getVersion() const { return detail::readNodeVersion(this, getVersionDatasetName()); }

// The cache entry is found by this node's path. A node without a file has nothing to drop.
void AxFColorSpecNode::notifyChanged() {
    if (getFile() != nullptr) getFile()->uncacheColorSpec(getPath());
}

// Takes nine floats, stored as a 3 by 3 dataset. The result is false when the group cannot be had
// or is read-only, or when the name is taken and overwrite is off. The cached spec is dropped
// ahead of these checks, so a refused write drops it too.
bool AxFColorSpecNode::writeColorMatrix(const std::string& name, const float* matrix, bool overwrite, bool notify) {
    if (notify) notifyChanged();
    AxFRegularNode* matrices = getOrCreateChild<AxFRegularNode>(kMatrices, true);
    if (matrices == nullptr || matrices->isReadOnly()) return false;
    if (matrices->hasDataset(name)) {
        if (!overwrite) return false;
        // The old dataset is removed instead of being filled in, so its shape and element type
        // have no influence on the new one.
        matrices->removeDataset(name);
    }
    const std::uint64_t shape[2] = {3, 3};
    matrices->writeFloatDataset(name, matrix, 2, shape);
    return true;
}

// Entries that cannot be read as nine values are left out without failing the call. The result is
// false only when no matrix at all was read, be it for a missing group or for unreadable entries.
bool AxFColorSpecNode::readColorMatrices(std::map<std::string, std::array<float, 9>>& out) {
    out.clear();
    AxFRegularNode* matrices = getChild<AxFRegularNode>(kMatrices);
    if (matrices == nullptr) return false;
    std::vector<std::string> names;
    matrices->getDatasetNames(names, false);
    for (const std::string& name : names) {
        std::array<float, 9> matrix{};
        if (matrices->readFloatOrHalf(name, matrix.data(), 9)) out[name] = matrix;
    }
    return !out.empty();
}

// The caller provides room for two floats. Without the group nothing is written to them.
bool AxFColorSpecNode::readChromaticity(const std::string& name, float* out) {
    AxFRegularNode* chromaticities = getChild<AxFRegularNode>(kChromaticities);
    return chromaticities != nullptr && chromaticities->readFloatOrHalf(name, out, 2);
}

bool AxFColorSpecNode::readRedPrimary(float* out) { return readChromaticity("RedPrimary", out); }
bool AxFColorSpecNode::readGreenPrimary(float* out) { return readChromaticity("GreenPrimary", out); }
bool AxFColorSpecNode::readBluePrimary(float* out) { return readChromaticity("BluePrimary", out); }
bool AxFColorSpecNode::readWhitePoint(float* out) { return readChromaticity("WhitePoint", out); }

// The list has three entries in the order red, green, blue, whatever the result. Reading stops at
// the first failure, so after false the entries may still hold earlier values and must not be
// used.
bool AxFColorSpecNode::readPrimaries(std::vector<std::array<float, 2>>& out) {
    out.resize(3);
    return readRedPrimary(out[0].data()) && readGreenPrimary(out[1].data()) && readBluePrimary(out[2].data());
}

// Each pointer has to lead to two floats. If the group cannot be created the call ends quietly,
// with the cached spec already dropped.
void AxFColorSpecNode::writePrimaries(const float* red, const float* green, const float* blue, bool notify) {
    if (notify) notifyChanged();
    AxFRegularNode* chromaticities = getOrCreateChild<AxFRegularNode>(kChromaticities, true);
    if (chromaticities == nullptr) return;
    const std::uint64_t two = 2;
    chromaticities->writeFloatDataset("RedPrimary", red, 1, &two);
    chromaticities->writeFloatDataset("GreenPrimary", green, 1, &two);
    chromaticities->writeFloatDataset("BluePrimary", blue, 1, &two);
}

void AxFColorSpecNode::writeWhitePoint(const float* white, bool notify) {
    if (notify) notifyChanged();
    AxFRegularNode* chromaticities = getOrCreateChild<AxFRegularNode>(kChromaticities, true);
    if (chromaticities == nullptr) return;
    const std::uint64_t two = 2;
    chromaticities->writeFloatDataset("WhitePoint", white, 1, &two);
}

// A missing group and a missing dataset both read as empty text, which the getters below turn into
// an unset value.
std::wstring AxFColorSpecNode::readTristimulus(const std::string& name) {
    AxFRegularNode* spec = getChild<AxFRegularNode>(kTristimulus);
    return spec != nullptr ? spec->readWStringOr(name, L"") : std::wstring();
}

void AxFColorSpecNode::writeTristimulus(const std::string& name, const std::wstring& text, bool set, bool notify) {
    if (notify) notifyChanged();
    if (!set) {
        // Clearing a setting only looks the group up, so it does not create an empty group just to
        // remove something from it.
        if (AxFRegularNode* spec = getChild<AxFRegularNode>(kTristimulus)) spec->removeDataset(name);
        return;
    }
    if (AxFRegularNode* spec = getOrCreateChild<AxFRegularNode>(kTristimulus, true)) spec->writeWStringDataset(name, text);
}

// Empty text gives a default-constructed value instead of being passed to the constructor that
// takes text. The method and the observer are read the same way.
Illuminant AxFColorSpecNode::getIlluminant() {
    const std::wstring text = readTristimulus("Illuminant");
    return text.empty() ? Illuminant() : Illuminant(text);
}
TristimulusMethod AxFColorSpecNode::getMethod() {
    const std::wstring text = readTristimulus("Method");
    return text.empty() ? TristimulusMethod() : TristimulusMethod(text);
}
Observer AxFColorSpecNode::getObserver() {
    const std::wstring text = readTristimulus("Observer");
    return text.empty() ? Observer() : Observer(text);
}

// An unset value removes the dataset instead of storing empty text, and getIlluminant then reads
// it back as unset. The next two setters work alike.
void AxFColorSpecNode::setIlluminant(const Illuminant& value, bool notify) {
    writeTristimulus("Illuminant", value.wstring(), value.isSet(), notify);
}
void AxFColorSpecNode::setMethod(const TristimulusMethod& value, bool notify) {
    writeTristimulus("Method", value.wstring(), value.isSet(), notify);
}
void AxFColorSpecNode::setObserver(const Observer& value, bool notify) {
    writeTristimulus("Observer", value.wstring(), value.isSet(), notify);
}

AxFSpectralSpecNode* AxFColorSpecNode::findSpectralSpec() {
    if (auto* spec = getChild<AxFSpectralSpecNode>("com.orvane.SpectralSpec")) return spec;
    return getChild<AxFSpectralSpecNode>("SpectralSpec");
}

// A spec under either name is returned before any is created, so an existing "SpectralSpec" gets
// no second one beside it. The cached spec is dropped when the node is handed out; changes made
// through the returned node later do not drop it again.
AxFSpectralSpecNode* AxFColorSpecNode::getSpectralSpec(bool create, bool notify) {
    if (notify) notifyChanged();
    if (AxFSpectralSpecNode* spec = findSpectralSpec()) return spec;
    return create ? createChild<AxFSpectralSpecNode>("com.orvane.SpectralSpec", true) : nullptr;
}

AxFVersion AxFColorSpecNode::getRequiredVersion() {
    // Goes by the stored "Type" alone, without the version rules of getDataType. A missing type
    // reads as non-spectral and so needs 1.0.0.
    return readType(nullptr) == EColorSpecKindBase::Spectral ? AxFVersion::forFeature(10) : AxFVersion(1, 0, 0);
}

AxFSpectrumArrayNode* AxFColorSpecNode::getToSpectralMatrix(bool create, bool notify) {
    if (notify) notifyChanged();
    return getOrCreateChild<AxFSpectrumArrayNode>("ToSpectralMatrix", create);
}

AxFSpectrumArrayNode* AxFSpectralSpecNode::getSpectrumArrayChild(const std::string& name, bool create) {
    return getOrCreateChild<AxFSpectrumArrayNode>(name, create);
}

AxFSpectrumArrayNode* AxFSpectralSpecNode::getSpectralResponse(bool create) {
    return getSpectrumArrayChild("com.orvane.SpectralResponse", create);
}

AxFSpectrumNode* AxFSpectralSpecNode::getLightSpectrum(bool create) {
    return getOrCreateChild<AxFSpectrumNode>("com.orvane.LightSpectrum", create);
}

AxFSpectrumNode* AxFSpectralSpecNode::findLightSpectrum() { return getLightSpectrum(false); }


// Three cases: text that is present gives its kind, empty text gives an unset kind even if a
// fallback was passed, and only a missing dataset leads to the fallback or, without one, to
// non-spectral.
ColorSpecKind AxFColorSpecNode::readType(const ColorSpecKind* fallback) {
    std::wstring text;
    if (readWString("Type", text)) return text.empty() ? ColorSpecKind() : ColorSpecKind(text);
    if (fallback != nullptr) return *fallback;
    ColorSpecKind kind;
    kind.assign(EColorSpecKindBase::NonSpectral);
    return kind;
}

ColorSpecKind AxFColorSpecNode::getDataType() {
    bool found = false;
    const AxFVersion version = readVersionDataset(this, "Version", found);
    // Below 1.6.1 the stored "Type" is ignored. Version 1.6.0 is spectral if "Wavelengths" holds
    // data, and anything earlier is non-spectral: 1.5.0 with wavelengths still gives non-spectral.
    // From 1.6.1 on, or without a version, readType decides.
    if (found && version < AxFVersion(1, 6, 1)) {
        ColorSpecKind kind;
        const bool spectral = version == AxFVersion(1, 6, 0) && getDatasetSize("Wavelengths") > 0;
        kind.assign(spectral ? EColorSpecKindBase::Spectral : EColorSpecKindBase::NonSpectral);
        return kind;
    }
    return readType(nullptr);
}

// Only looks the node up: unlike getToSpectralMatrix it neither creates it nor drops the cached
// colour spec.
AxFSpectrumArrayNode* AxFColorSpecNode::findToSpectralMatrix() { return getChild<AxFSpectrumArrayNode>("ToSpectralMatrix"); }

}  // namespace axf
