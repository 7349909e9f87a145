/*
 * Writes the in-memory car-paint record into an AxF material as a tree of nodes, and resets that
 * record to its defaults. The writer refuses unsupported records first, then makes room among the
 * material's representations and appends a clear-coat node. Below it hangs a sum: the flakes, if
 * there are patches, plus a product of the colour table and a nested sum of the Lambert and
 * specular models. The small helpers turn a null node into an exception, so the writer can chain
 * creations without testing each one. Resource locations have to be written before the resource at
 * that location is created.
 */
#include "processing/carpaint/carpaint_data.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "axf/nodes/material_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "processing/carpaint/detail/carpaint_common.h"
#include "processing/utils/progress.h"

namespace KORVELT::cpa2 {
namespace {

// Starts the locations of the lobes, the diffuse colour and the roughness threshold. The colour
// table's location is the bare texture type label without this prefix.
const std::string kLocationPrefix = "DodAzuze2/";

// Node creation answers null on a read-only file: the writer needs every node it makes.
template <class T>
T* created(T* node, const axf::AxFBaseNode* parent, const std::string& name) {
    // The name serves the error message alone; a node that exists is handed back unchanged, so
    // calls can be nested.
    if (node == nullptr)
        throw std::runtime_error("Cannot create AxF node " + (parent != nullptr ? parent->getPath() : std::string()) +
                                 "/" + name);
    return node;
}

// Operands keep the order of the calls, since each one is appended behind the existing children.
// The operands node itself is made on first use.
template <class T>
T* appendOperand(axf::AxFRepresentationOperatorNode* op) {
    axf::AxFRepresentationEnumerationNode* operands = created(op->getOperands(true), op, "com.orvane.Operands");
    return created(operands->appendChild<T>(), operands, axf::indexToName(operands->getChildCount()));
}

axf::AxFResourceLookupOperatorNode* createdLookup(axf::AxFRepresentationNode* node, std::int32_t textureType) {
    return created(axf::getResourceLookup(node, textureType, true), node,
                   "com.orvane.Resources/" + axf::getTextureTypeName(textureType));
}

// The index refers to the lookup's list of locations, so the caller writes that list first.
template <class T>
T* createdResource(axf::AxFResourceLookupOperatorNode* lookup, std::uint64_t index, bool makeUnique) {
    return created(lookup->createResourceForLocation<T>(index, makeUnique, detail::defaultLocationKind()), lookup,
                   lookup->getResourceLocation(index));
}

// Stored as a one-dimensional dataset whose extent is the vector's length: a lobe's three values
// give the extent {3}.
void writeFloats(axf::AxFBaseNode* node, const std::string& name, const std::vector<float>& values) {
    const std::uint64_t extent = values.size();
    node->writeFloatDataset(name, values.data(), 1, &extent);
    node->clearDatasetDataType(name);
}

// A variant that was never set counts as not normalized, and isSet is tested before the
// comparison.
bool isNormalizedVariant(const ov::SmartEnum<brdf::EFresnelVariantBase>& variant) {
    return variant.isSet() && variant == brdf::EFresnelVariantBase::Schlick1994Normalized;
}

// The file gets plain Schlick1994 whatever variant the record holds. This is why writeToAxF
// rescales the amounts of a normalized record instead of writing its variant.
ov::SmartEnum<brdf::EFresnelVariantBase> fileFresnelVariant() {
    ov::SmartEnum<brdf::EFresnelVariantBase> variant;
    variant.assign(brdf::EFresnelVariantBase::Schlick1994);
    return variant;
}

// Rank 0 with a null extent makes "Fresnel" a scalar rather than an array.
void writeModelHeader(axf::AxFSpecularModelNode* node, std::int32_t numLobes) {
    const std::uint8_t fresnel = 1;
    node->writeBooleanDataset("Fresnel", &fresnel, 0, nullptr);
    brdf::writeFresnelVariant(node, fileFresnelVariant());
    brdf::writeNumLobes(node, numLobes);
}

}  // namespace

CarPaintBrdfParameters::CarPaintBrdfParameters() { fresnelVariant.assign(brdf::EFresnelVariantBase::Schlick1994); }

CarPaintData::CarPaintData() { reset(); }

// The class cannot be copied, so the analytic block is replaced through its base class and the
// remaining members one by one. The flakes go too, so a reset has to come before flakes are made.
void CarPaintData::reset() {
    static_cast<CarPaintBrdfParameters&>(*this) = CarPaintBrdfParameters();
    colorTable = CarPaintBRDF::ColorTable();
    colorTableColorSpec = axf::resource::ColorSpec::sRgbE();
    coating.reset();
    flakes = CarpaintBTF();
    parameters.clear();
}

// Appends one location and fills the resource at index lobe. The two agree only if the lobes are
// written in ascending order from 0 into a lookup that starts without locations. With three lobes,
// lobe 2 named "SpecularModel/Lobes" gets "DodAzuze2/SpecularModel/Lobes/2"; a single lobe gets no
// number at the end.
void LobeWriter::writeLobeResource(int lobe, std::int32_t textureType, const std::vector<float>& values,
                                   const std::string& name) const {
    axf::AxFResourceLookupOperatorNode* lookup = createdLookup(model, textureType);
    std::string location = kLocationPrefix + (name.empty() ? axf::composeTextureTypeLabel(textureType, "") : name);
    if (numLobes > 1) location += "/" + std::to_string(lobe);
    std::vector<std::string> locations;
    lookup->getResourceLocations(locations);
    locations.push_back(location);
    lookup->writeStringArray("ResourceLocations", locations);
    auto* resource = createdResource<axf::AxFUniformNode>(lookup, static_cast<std::uint64_t>(lobe), !reuse);
    // No values means no dataset: one left from an earlier write is removed, so a reused resource
    // does not keep old numbers.
    if (values.empty())
        resource->removeDataset("Data");
    else
        writeFloats(resource, "Data", values);
    resource->setResourceType(axf::getTextureTypeSemantic(textureType), true);
}

axf::AxFDataNode* createColorTableResource(axf::AxFTabulatedBrdfNode* node, bool makeUnique) {
    axf::AxFResourceOperatorCollectionNode* sources = created(node->getSourcesNode(true), node, "com.orvane.Resources");
    const std::string name = axf::getTextureTypeName(axf::TabulatedBrdfData);
    auto* lookup = created(sources->createChild<axf::AxFResourceLookupOperatorNode>(name, true), sources, name);
    // Replaces the whole list by one location, which is why the data node below is asked for at
    // index 0.
    lookup->writeStringArray("ResourceLocations",
                             std::vector<std::string>{axf::composeTextureTypeLabel(axf::TabulatedBrdfData, "")});
    auto* data = createdResource<axf::AxFDataNode>(lookup, 0, makeUnique);
    data->setResourceType(axf::getTextureTypeSemantic(axf::TabulatedBrdfData), true);
    data->setLayout(axf::getTextureTypeAxisLabels(axf::TabulatedBrdfData));
    return data;
}

// With create false this is a pure search. A null node gives null in both cases, which the
// writer's created() would turn into an exception.
axf::AxFSummationOperatorNode* getInputSummation(axf::AxFClearCoatFilterNode* node, bool create) {
    if (node == nullptr) return nullptr;
    return node->getOrCreateChild<axf::AxFSummationOperatorNode>("com.orvane.Input", create);
}

axf::AxFRepresentationNode* CarPaintData::writeToAxF(axf::AxFMaterialNode* material,
                                                     const std::string& processingInfoPath,
                                                     utils::ProgressListener* progress) const {
    if (material == nullptr) return nullptr;
    // Every refusal comes before the first write: the writer replaces the material's
    // representations, and a paint refused half-way would leave it with none that reads.
    // GGX lobes need AxF 1.100.0, which no reader opens, and the file's version is raised with
    // every other material in it.
    if (model == 1) throw std::runtime_error(kGgxNotWritable);
    if (model != 0) throw std::runtime_error("Model not supported for AxF writing");
    // The record holds five lobes; more would read past them.
    if (numLobes > kMaxLobes) throw std::runtime_error("Unsupported number of lobes");
    const utils::Progress report(progress);

    axf::AxFRepresentationEnumerationNode* representations =
        created(material->getRepresentationsNode(true), material, "com.orvane.Representations");
    // A lone first-generation node stays and the new representation becomes the second child. Any
    // other content, for example two children, is removed first.
    if (representations->getChildCount() == 1 &&
        dynamic_cast<axf::AxFCarpaintNode*>(representations->getRepresentationChild(0)) != nullptr) {
        detail::logInfo(L"Found existing CPA1 representation - will create a co-existing CPA2 representation");
    } else if (representations->getChildCount() != 0 || representations->getDatasetCount() != 0) {
        detail::logInfo(L"Replace existing representations");
        representations->removeChildren();
    }
    report.setProgress(0.1);

    auto* representation = created(representations->appendChild<axf::AxFClearCoatFilterNode>(), representations,
                                   axf::indexToName(representations->getChildCount()));
    axf::RepresentationClass dodAzuze2;
    dodAzuze2.assign(axf::ERepresentationClassBase::DodAzuze2);
    // The representation class is handed to the coating here and is also written as a dataset of
    // the node below.
    coating.writeToCarPaintNode(representation, dodAzuze2);
    const std::uint8_t noCompression = 0;
    representation->writeBooleanDataset("UseSolidAngleCompression", &noCompression, 0, nullptr);
    representation->writeLink("ProcessingInfo", processingInfoPath);
    representation->writeWStringDataset("RepresentationClass", L"DodAzuze2");

    // A record without a colour spec for its table is written as sRGB E, the same spec that
    // reset() sets.
    const ColorSpecPtr tableSpec = colorTableColorSpec ? colorTableColorSpec : axf::resource::ColorSpec::sRgbE();
    const axf::AxFColorSpecNode* specNode =
        tableSpec->writeToFile(representation->getFile(), axf::AxFVersion::forSpectralColorSpecs());
    if (specNode == nullptr) throw std::runtime_error("Failure writing color spec node to AxF");

    axf::AxFSummationOperatorNode* input =
        created(getInputSummation(representation, true), representation, "com.orvane.Input");
    input->setVersion(axf::AxFVersion::forFeature(0), true, true);

    // Decides two things: whether a flakes operand precedes the product, and which roughness
    // threshold is written near the end.
    const bool withFlakes = flakes.holdsData();
    if (withFlakes) {
        auto* flakesNode = appendOperand<axf::AxFFlakesBtfNode>(input);
        utils::SubProgress flakesProgress(progress, 0.1, 0.9, std::wstring(), std::wstring());
        flakes.writeToAxF(flakesNode, flakesProgress.getListener(), true);
        flakesNode->setVersion(axf::AxFVersion::forFeature(3), true, true);
    }
    report.setProgress(0.9);

    // The table node needs the higher of two versions: the one for its kind of colour spec,
    // spectral or not, and the one the spec itself asks for.
    axf::AxFVersion tableVersion = axf::AxFVersion::forFeature(tableSpec->isSpectral() ? 22 : 3);
    axf::AxFVersion specVersion;
    if (tableSpec->getRequiredVersion(specVersion) && specVersion > tableVersion) tableVersion = specVersion;

    auto* multiplication = appendOperand<axf::AxFMultiplicationOperatorNode>(input);
    multiplication->setVersion(axf::AxFVersion::forFeature(0), true, true);
    auto* table = appendOperand<axf::AxFTabulatedBrdfNode>(multiplication);
    table->setVersion(tableVersion, true, true);
    ov::SmartEnum<brdf::EFlakesParametrizationBase> thetaFI;
    thetaFI.assign(brdf::EFlakesParametrizationBase::ThetaFI);
    table->setType(thetaFI);
    axf::AxFDataNode* tableData = createColorTableResource(table, false);
    if (!colorTable.isEmpty()) {
        // Slowest index first: θI rows, then θF columns, then channels. A 64 x 64 table with three
        // channels has the extent {64, 64, 3}. An empty table writes no "Data" at all.
        const std::uint64_t extent[3] = {colorTable.getHeight(), colorTable.getWidth(), colorTable.getChannels()};
        tableData->writeFloatDataset("Data", colorTable.data(), 3, extent);
    }
    tableData->clearDatasetDataType("Data");
    tableData->writeLink("ColorSpec", tableData->getReferencePath(specNode, false, true));

    // Second factor of the product: the table multiplies the Lambert and specular terms together,
    // while the flakes operand of the outer sum stays outside the product.
    auto* summation = appendOperand<axf::AxFSummationOperatorNode>(multiplication);
    summation->setVersion(axf::AxFVersion::forFeature(0), true, true);
    auto* lambert = appendOperand<axf::AxFLambertDiffuseModelNode>(summation);
    lambert->setVersion(axf::AxFVersion(1, 0, 0), true, true);
    axf::AxFResourceLookupOperatorNode* diffuseLookup = createdLookup(lambert, axf::DiffuseColor);
    diffuseLookup->writeResourceLocation(kLocationPrefix + "DiffuseModel/Color");
    writeFloats(createdResource<axf::AxFUniformNode>(diffuseLookup, 0, false), "Data", {diffuse});

    auto* specular = appendOperand<axf::AxFCookTorranceSpecularModelNode>(summation);
    specular->setVersion(axf::AxFVersion(1, 0, 0), true, true);
    writeModelHeader(specular, numLobes);
    const bool normalized = isNormalizedVariant(fresnelVariant);
    const LobeWriter writer{specular, numLobes, true};
    for (int i = 0; i < numLobes; ++i) {
        const CarPaintLobe& lobe = lobes[i];
        // Moves the amount of a normalized record to the plain variant named in the file: amount
        // 0.2 with f0 0.05 is written as 4. The lower bound 1e-8 keeps the division finite when f0
        // is 0.
        const float amount = normalized ? lobe.amount / std::max(lobe.f0, 1e-8f) : lobe.amount;
        writer.writeLobeResource(i, axf::SpecularLobes, {amount, lobe.roughness, lobe.f0}, "SpecularModel/Lobes");
    }
    axf::AxFResourceLookupOperatorNode* threshold = createdLookup(specular, axf::DiffuseRoughnessThreshold);
    threshold->writeResourceLocation(kLocationPrefix + "SpecularModel/Compositing/DiffuseRoughnessThreshold");
    createdResource<axf::AxFUniformNode>(threshold, 0, false)->writeFloatValue("Data", withFlakes ? 0.25f : 0.3f);
    // Tilt and attenuation are left out at their defaults of 0 and 1, so a missing dataset stands
    // for the default.
    if (normalTilt != 0.0f) specular->writeFloatValue("NormalTilt", normalTilt);
    if (attenuation != 1.0f) specular->writeFloatValue("Attenuation", attenuation);
    report.setProgress(1.0);
    return representation;
}

}  // namespace KORVELT::cpa2
