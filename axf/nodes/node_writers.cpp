// Writers of single model datasets that the item writer uses: enumeration values as their wide
// names (the empty text for an unset value), numbers without a data-type marker.
#include <cstdint>
#include <string>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"

namespace axf {

// Rank 0 without an extent stores a single value. The marker is cleared by dataset name, so that
// step has to follow the write.
void AxFBaseNode::writeFloatValue(const std::string& name, float value) {
    writeDataset(name, &value, nativeTypeId(NativeType::float32), 4, 0, nullptr, nullptr);
    clearDatasetDataType(name);
}

// The pixel size, theta count and lobe count setters all go through here, which keeps them free of
// the marker too.
void AxFBaseNode::writeIntValue(const std::string& name, std::int32_t value) {
    writeDataset(name, &value, nativeTypeId(NativeType::int32), 4, 0, nullptr, nullptr);
    clearDatasetDataType(name);
}

void AxFResourceNode::setWidthPixel(std::int32_t value) { writeIntValue("WidthPixel", value); }

void AxFResourceNode::setHeightPixel(std::int32_t value) { writeIntValue("HeightPixel", value); }

// A null colour spec writes nothing, so a link that already exists stays in place.
void AxFResourceNode::setColorSpecLink(const AxFColorSpecNode* colorSpec) {
    if (colorSpec != nullptr) writeLink("ColorSpec", getReferencePath(colorSpec, false, true));
}

void AxFChunkedDataNode::setVariant(const BtfVariant& variant) { writeWStringDataset("Variant", variant.wstring()); }

// Taking the array by reference makes the compiler insist on exactly nine floats, which the 3 x 3
// extent below reads in full.
void AxFChunkedDataNode::setDecorrelatingTransform(const float (&transform)[9]) {
    const std::uint64_t extent[2] = {3, 3};
    writeDataset("DecorrelatingTransform", transform, nativeTypeId(NativeType::float32), 4, 2, extent, nullptr);
    clearDatasetDataType("DecorrelatingTransform");
}

void AxFTabulatedBrdfNode::setType(const ov::SmartEnum<KORVELT::brdf::EFlakesParametrizationBase>& type) {
    writeWStringDataset("Type", type.wstring());
}

void AxFFlakesBtfNode::setType(const ov::SmartEnum<KORVELT::brdf::EFlakesParametrizationBase>& type) {
    writeWStringDataset("Type", type.wstring());
}

void AxFFlakesBtfNode::setNumThetaF(std::int32_t value) { writeIntValue("NumThetaF", value); }

void AxFFlakesBtfNode::setNumThetaI(std::int32_t value) { writeIntValue("NumThetaI", value); }

// data must hold rows * columns values: 2 rows and 3 columns read six integers, row by row.
bool AxFFlakesBtfNode::setPatchesLookupTable(const std::int32_t* data, std::uint64_t rows, std::uint64_t columns) {
    if (data == nullptr || rows == 0 || columns == 0) return false;
    const std::uint64_t extent[2] = {rows, columns};
    // On a failed write the function leaves before the marker is touched, and the caller learns of
    // it from the result.
    if (!writeDataset("PatchesLookupTable", data, nativeTypeId(NativeType::int32), 4, 2, extent, nullptr)) return false;
    clearDatasetDataType("PatchesLookupTable");
    return true;
}

void AxFVolumetricRepresentationNode::setPhaseFunction(const ov::SmartEnum<KORVELT::brdf::EPhaseFunctionBase>& function) {
    writeWStringDataset("PhaseFunction", function.wstring());
}

// An unset value is still written, as an empty text. By the reader's contract in
// representation_nodes.h the legacy flags count only when this dataset is absent, so calling this
// with an unset value also stops them from being used.
void AxFClearCoatFilterNode::setTransmissionVariant(
    const ov::SmartEnum<KORVELT::brdf::ETransmissionVariantBase>& variant) {
    writeWStringDataset("TransmissionVariant", variant.wstring());
}

void AxFClearCoatFilterNode::setUseSolidAngleCompression(bool value) {
    // Stored through a byte of exactly 0 or 1, because the writer takes an address and the size of
    // bool is left to the implementation.
    const std::uint8_t flag = value ? 1 : 0;
    writeBooleanDataset("UseSolidAngleCompression", &flag, 0, nullptr);
}

void AxFCompensationModelNode::setVariant(const ov::SmartEnum<KORVELT::brdf::EEnergyCompensationVariantBase>& variant) {
    writeWStringDataset("Variant", variant.wstring());
}

void AxFTransmissionModelNode::setVariant(const ov::SmartEnum<KORVELT::brdf::ETransmissionVariantBase>& variant) {
    writeWStringDataset("Variant", variant.wstring());
}

void AxFGGXTransmissionModelNode::setGeometryTerm(const ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase>& term) {
    writeWStringDataset("GeometryTerm", term.wstring());
}

}  // namespace axf

namespace KORVELT::brdf {

// A null node is ignored, so callers can pass on the result of a lookup that found nothing; they
// get no sign that nothing was written.
void writeFresnelVariant(axf::AxFBaseNode* node, const ov::SmartEnum<EFresnelVariantBase>& value) {
    if (node != nullptr) node->writeWStringDataset("FresnelVariant", value.wstring());
}

void writeNumLobes(axf::AxFBaseNode* node, std::int32_t count) {
    if (node != nullptr) node->writeIntValue("NumLobes", count);
}

}  // namespace KORVELT::brdf
