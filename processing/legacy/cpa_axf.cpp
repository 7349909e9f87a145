// Storing a legacy car-paint file's data as a "com.orvane.Carpaint" representation with the
// measurement description of its XML header.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/representation_nodes.h"
#include "axf/resource/color_spec.h"
#include "processing/legacy/axf_node_guard.h"
#include "processing/legacy/cpa_decoder.h"
#include "processing/metadata/measurement_xml_import.h"
#include "processing/utils/axf_records.h"
#include "processing/utils/enumerations.h"
#include "processing/utils/progress.h"

namespace KORVELT::legacy::btfdecode {
namespace {

// Rank 0 with no extents marks a single value, unlike the one-element array written for the
// diffuse colour further down.
void writeScalar(axf::AxFBaseNode* node, const std::string& name, float value) {
    node->writeFloatDataset(name, &value, 0, nullptr);
    node->clearDatasetDataType(name);
}

// Only model kind 2 selects CpaEllens; every other value, including 0 and 1, ends up as
// CookTorrance_FSchlick.
std::string brdfModelName(std::int32_t modelKind) {
    using Variant = ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase>;
    Variant variant;
    if (modelKind == 2)
        variant.assign(KORVELT::brdf::EBrdfModelVariantBase::CpaEllens);
    else
        variant.assign(std::wstring(L"CookTorrance_FSchlick"));
    return variant.string();
}

}  // namespace

axf::AxFCarpaintNode* cpa::writeToAxF(axf::AxFFile& file, const carpaint::CarPaintData& data,
                                      const std::string& materialName, bool overwrite,
                                      utils::ProgressListener* listener) {
    // Tested before the file is touched, because the XML import below provides the processing info
    // path, the colour specs and the pixel size that later steps depend on.
    if (data.xmlHeader.empty()) throw std::runtime_error("Cannot save to AxF without having XML infos");
    std::string name = materialName.empty() ? xml::materialNameFromXml(data.xmlHeader) : materialName;
    if (name.empty()) name = "UnnamedMaterial";

    axf::AxFMaterialCollectionNode* materials = needNode(file.getMaterialsNode(true));
    // This has to precede getOrCreateChild, after which the name would exist in any case. With
    // `overwrite` set, an existing material is reused and its representations are removed below.
    if (materials->hasChild(name) && !overwrite) throw std::runtime_error("Materialname already exists");
    auto* material = needNode(materials->getOrCreateChild<axf::AxFMaterialNode>(name, true));
    axf::AxFRepresentationEnumerationNode* representations = needNode(material->getRepresentationsNode(true));
    // From here on the earlier representations are gone, even if a later step throws.
    representations->removeChildren();

    std::string procInfoPath;
    xml::InputColorSpecs colorSpecs;
    float pixelSize[2] = {0.0f, 0.0f};
    // Fills procInfoPath, colorSpecs and pixelSize. The path is linked from the car paint node,
    // the specs are searched by channel count, and the pixel size turns pixel counts into
    // millimetres.
    if (!xml::importMeasurementXml(data.xmlHeader, &file, name, procInfoPath, &colorSpecs, true, pixelSize, false))
        throw std::runtime_error("import of xml part failed");
    const utils::Progress report(listener);
    report.setProgress(0.1);

    // The child is named after the current number of children, so a count of 0 gives "0".
    auto* paint = needNode(representations->createChild<axf::AxFCarpaintNode>(
        std::to_string(representations->getChildCount()), false));
    paint->setVersion(axf::AxFVersion(1, 0, 0), false, false);
    paint->writeLink("ProcessingInfo", procInfoPath);
    // The link is written first so that the processing info can be found through the node itself.
    // Missing info or a missing device specification stops the export before any flake or BRDF
    // data is written.
    axf::AxFProcessingInfoNode* procInfo = paint->getProcessingInfo();
    if (procInfo == nullptr) throw std::runtime_error("Processing info not found!");
    if (procInfo->getDeviceSpec() == nullptr) throw std::runtime_error("Device specification not found!");

    const carpaint::CarPaintBTF& btf = data.btf;
    // Decides three things that must agree: whether the flakes node is written, whether the
    // collection gets a real size or 0, and whether the light lookup table is stored.
    const bool withFlakes = !btf.isEmpty();
    if (withFlakes) {
        axf::AxFCarpaintFlakesNode* flakes = needNode(paint->getFlakes(true));
        // Pixels times millimetres per pixel, with element 0 for the width and element 1 for the
        // height: a patch 64 pixels wide at 0.05 mm is stored as 3.2.
        writeScalar(flakes, "PatchesWidthMM", static_cast<float>(btf.patchWidth) * pixelSize[0]);
        writeScalar(flakes, "PatchesHeightMM", static_cast<float>(btf.patchHeight) * pixelSize[1]);
        btf.writeSynthMap(flakes);
    }
    report.setProgress(0.9);

    axf::AxFClearCoatFilterNode* coat = needNode(paint->getClearCoatFilter(true));
    writeScalar(coat, "BinderIOR", data.binderIOR);
    // Set for BRDF model 1 only. The flag is held in a byte because the dataset is written through
    // a pointer to it.
    const std::uint8_t compression = data.brdfModel == 1 ? 1 : 0;
    coat->writeBooleanDataset("UseSolidAngleCompression", &compression, 0, nullptr);

    axf::AxFTabulatedBrdfNode* table = needNode(paint->getTabulatedBrdf(true));
    table->setVersion(axf::AxFVersion(1, 0, 0), false, false);
    ov::SmartEnum<KORVELT::brdf::EFlakesParametrizationBase> type;
    type.assign(KORVELT::brdf::EFlakesParametrizationBase::HalfDiffIsotropicNonreciprocal);
    table->writeStringDataset("Type", type.string());
    const carpaint::CarPaintBRDF& brdf = data.brdf;
    // The product of the four extents is the number of floats taken from `colors`, so the table
    // must be filled to match: 90 x 90 x 180 angles with 3 channels make 4374000 values.
    const std::uint64_t extent[4] = {static_cast<std::uint64_t>(brdf.numThetaH), static_cast<std::uint64_t>(brdf.numThetaD),
                                     static_cast<std::uint64_t>(brdf.numPhiD), static_cast<std::uint64_t>(brdf.channels)};
    table->writeFloatDataset("Data", brdf.colors.data(), 4, extent);
    table->clearDatasetDataType("Data");

    // The colour spec is chosen by the channel count of the BRDF table, so a table with 3 channels
    // needs an entry under key 3. An entry may also hold a null pointer, hence the second test.
    const auto spec = colorSpecs.find(static_cast<std::size_t>(brdf.channels));
    if (spec == colorSpecs.end() || !spec->second) throw std::runtime_error("No suitable input color space found in XML");
    const axf::AxFColorSpecNode* specNode = spec->second->writeToFile(&file, axf::AxFVersion(1, 0, 0));
    if (specNode == nullptr) throw std::runtime_error("Failure writing color spec node to AxF");

    paint->writeStringDataset("BrdfModel", brdfModelName(data.brdfModel));

    axf::AxFLambertDiffuseModelNode* diffuse = needNode(paint->getDiffuseModel(true));
    diffuse->setVersion(axf::AxFVersion(1, 0, 0), false, false);
    axf::AxFResourceLookupOperatorNode* colour = needNode(axf::getDiffuseColorLookup(diffuse, true));
    // Written before createResourceForLocation is called with index 0, the position of this only
    // entry.
    colour->writeStringArray("ResourceLocations", std::vector<std::string>{"CarPaint1/Diffuse/Color"});
    axf::ResourceLocationType kind;
    kind.assign(axf::EResourceLocationTypeBase::Default);
    auto* uniform = needNode(colour->createResourceForLocation<axf::AxFUniformNode>(0, !overwrite, kind));
    const std::uint64_t one = 1;
    uniform->writeFloatDataset("Data", &data.diffuse, 1, &one);
    uniform->clearDatasetDataType("Data");
    // The spec node was written to the same file above; the uniform refers to it by path instead
    // of holding a copy.
    uniform->writeLink("ColorSpec", uniform->getReferencePath(specNode, false, true));

    // The sizes belong to the node two levels above the uniform. The conditional avoids calling
    // through a null parent and leaves the null result to needNode.
    axf::AxFBaseNode* collection = uniform->getParent() != nullptr ? uniform->getParent()->getParent() : nullptr;
    needNode(collection);
    // This is the extent of the whole synthesised flake area, while the flakes node above holds
    // the extent of one patch.
    writeScalar(collection, "WidthMM", withFlakes ? static_cast<float>(btf.synthWidth) * pixelSize[0] : 0.0f);
    writeScalar(collection, "HeightMM", withFlakes ? static_cast<float>(btf.synthHeight) * pixelSize[1] : 0.0f);

    // The cap keeps the index inside the fixed number of lobes that CarPaintData can hold; a count
    // of 0 or less writes none.
    const int lobes = std::min(data.lobeCount, carpaint::CarPaintData::kMaxLobes);
    for (int i = 0; i < lobes; ++i) {
        const carpaint::CarPaintLobe& lobe = data.lobes[static_cast<std::size_t>(i)];
        needNode(paint->addLobe(lobe.weight, lobe.roughness, lobe.f0, !overwrite))->clearDatasetDataType("Data");
    }

    if (withFlakes) {
        axf::AxFHemisphereLUTCollectionNode* grids = needNode(paint->getHemisphereLUTs(true));
        auto* grid = needNode(grids->createChild<axf::AxFHemisphereLUTNode>("FlakesLightInterp", false));
        utils::writeLookupTable(btf.lightLut, grid);
    }
    report.setProgress(1.0);
    return paint;
}

}  // namespace KORVELT::legacy::btfdecode
