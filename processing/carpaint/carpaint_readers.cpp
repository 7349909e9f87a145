// The two readers of a DodAzuze2 representation: the node tree and the resource model's items.
// Neither creates a node, so both work on a file opened read-only.
#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/required_version.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"
#include "processing/carpaint/carpaint_data.h"
#include "processing/scene/progress_counter.h"
#include "processing/carpaint/detail/carpaint_common.h"

namespace KORVELT::cpa2 {
namespace {

// Applied to the representation as a whole and again to its colour table, which carries a version
// of its own.
const axf::AxFVersion kMinimumVersion(1, 1, 0);

// Both readers pass an unset class for a null node or item, so null ends here with the class
// message. That lets them dereference the pointer afterwards without another test.
void requireClassAndVersion(const axf::RepresentationClass& cls, const axf::AxFVersion& version) {
    if (!(cls.isSet() && cls == axf::ERepresentationClassBase::DodAzuze2))
        throw std::runtime_error("Invalid representation class. Should be 'DodAzuze2'");
    if (version < kMinimumVersion) throw std::runtime_error("Invalid representation version. Should be at least 1.1.0");
}

// Never returns, so an `if` that ends in it works as a guard: the code below may use the pointer
// or count just tested.
[[noreturn]] void refuse(const char* text) { throw std::runtime_error(text); }

// Null stands both for a missing node and for a node without a linked colour spec. readFromAxF
// relies on this to try one node after the other.
ColorSpecPtr linkedColorSpec(axf::AxFResourceNode* node) {
    axf::AxFColorSpecNode* spec = node != nullptr ? node->getColorSpec(false) : nullptr;
    return spec != nullptr ? axf::resource::ColorSpec::readFromNode(spec, false) : nullptr;
}

// A rank-3 table {height, width, channels} into the colour table, sized only when the file can
// hold that much.
void readColorTable(axf::AxFBaseNode* node, CarPaintBRDF::ColorTable& table) {
    std::vector<std::uint64_t> dims;
    if (!node->getDatasetDims("Data", dims) || dims.size() != 3) refuse("Corrupt TabulatedBrdfNode");
    const std::uint64_t height = dims[0], width = dims[1], channels = dims[2];
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Divides before multiplying, so the products below cannot wrap. A height and width of 2^33
    // each would multiply to 0 in 64 bits and pass for an empty table; here width exceeds kMax /
    // height and is refused.
    if ((height != 0 && width > kMax / height) || (height * width != 0 && channels > kMax / (height * width)))
        refuse("Corrupt TabulatedBrdfNode");
    const std::uint64_t count = height * width * channels;
    // Must come before the resize, or a damaged size in the file would decide how much memory is
    // allocated.
    if (!axf::isPlausibleValueCount(node, count, sizeof(float))) refuse("Corrupt TabulatedBrdfNode");
    // The file lists height first, the image width first: dims {2, 5, 3} become a 5 x 2 image of
    // depth 1 with 3 channels, 30 floats in all. A count of 0 skips the read.
    table.resize(ov::ImageDimensions(width, height, 1, channels));
    if (count != 0 && !node->readFloatOrHalf("Data", table.data(), count)) refuse("Corrupt TabulatedBrdfNode");
}

// Strict counterpart of readUniformValue: the dataset must hold exactly one value, and failure is
// reported instead of replaced by a fallback. A null node counts as failure, so callers can hand
// on a lookup's result untested.
bool readSingleFloat(axf::AxFBaseNode* node, float& out) {
    return node != nullptr && node->getDatasetSize("Data") == 1 &&
           node->readFloatOrHalf("Data", &out, 1);
}

// Shared by both readers so that a coat gets the same options from either source. A null origin
// becomes a default-constructed one; resolution and size are zero for both.
void applyCoatingOptions(brdf::CoatingLayer& coating, int flags, const axf::ImageOrigin* origin,
                         const ColorSpecPtr& target) {
    const std::uint32_t resolution[2] = {0, 0};
    const double size[2] = {0.0, 0.0};
    coating.setSamplingOptions(flags, origin != nullptr ? *origin : axf::ImageOrigin(), resolution, size, target);
}

void reportProgress(utils::ProgressListener* progress, double fraction) {
    if (progress != nullptr) progress->setProgress(fraction);
}

// Item resources: uniform data with pieces of one mip level each.
const axf::resource::Resource* uniformResource(const axf::resource::AxFRepresentationItem* item, std::int32_t type) {
    const axf::resource::AxFResourceItem* resourceItem = item->findResourceItem(type, false);
    const axf::resource::Resource* resource = resourceItem != nullptr ? resourceItem->getResource().get() : nullptr;
    return resource != nullptr && !resource->isTexture ? resource : nullptr;
}

// Folds each way a piece can lack data into null: index out of range, null piece, no levels, or an
// empty first level. Callers still check the channel count before they index the data.
const utils::Texture<float>* pieceLevel(const axf::resource::Resource& resource, std::size_t piece) {
    if (piece >= resource.pieces.size() || !resource.pieces[piece] || resource.pieces[piece]->empty()) return nullptr;
    const utils::Texture<float>& level = resource.pieces[piece]->front();
    return level.isEmpty() ? nullptr : &level;
}

// The first node of class T depth-first below the node, children in their listed order.
template <class T>
T* findFirstBelow(axf::AxFBaseNode* node) {
    if (node == nullptr) return nullptr;
    const std::uint64_t count = node->getChildCount();
    // A child is tested before its own subtree, and that subtree before the next sibling: a match
    // below the first child wins over a second child that matches itself. The starting node is not
    // tested. A null child fails the cast and ends the recursion at once.
    for (std::uint64_t i = 0; i < count; ++i) {
        axf::AxFBaseNode* child = node->getChildByIndex(i, false);
        if (auto* found = dynamic_cast<T*>(child)) return found;
        if (T* below = findFirstBelow<T>(child)) return below;
    }
    return nullptr;
}

}  // namespace

axf::AxFDiffuseModelNode* findDiffuseModel(axf::AxFBaseNode* node) {
    return findFirstBelow<axf::AxFDiffuseModelNode>(node);
}

axf::AxFSpecularModelNode* findSpecularModel(axf::AxFBaseNode* node) {
    return findFirstBelow<axf::AxFSpecularModelNode>(node);
}

// Resolves an index in two steps, first to a resource location and then to the node there. A null
// lookup or an empty location gives null, so the result of an optional lookup can be passed
// straight in.
axf::AxFUniformNode* getUniformAt(axf::AxFResourceLookupOperatorNode* lookup, std::uint64_t index) {
    if (lookup == nullptr) return nullptr;
    const std::string location = lookup->getResourceLocation(index);
    return location.empty() ? nullptr : lookup->findUniformNode(location);
}

// The fallback is returned by name on failure, so whatever a failed read may have left in `value`
// does not reach the caller.
float readUniformValue(axf::AxFUniformNode* node, float fallback) {
    float value = fallback;
    return node != nullptr && node->readFloatOrHalf("Data", &value, 1) ? value : fallback;
}

// Walks the tree from the outside in: optional coat, outer sum, product, colour table, inner sum
// with diffuse and specular models, then the flakes. Members are written along the way and each
// refusal throws, so after an exception the object may hold a mix of new and earlier values.
void CarPaintData::readFromAxF(axf::AxFRepresentationNode* node, const ColorSpecPtr& target, int flags,
                               const axf::ImageOrigin* origin, utils::ProgressListener* progress) {
    // Five steps in all: one for the colour table, one for the diffuse and specular models, three
    // for the flakes. The fractions 0.2 and 0.4 reported below are 1/5 and 2/5.
    utils::ProgressCounter steps{progress, 5, 0};
    requireClassAndVersion(node != nullptr ? node->getRepresentationClass(true) : axf::RepresentationClass(),
                           node != nullptr ? axf::getRequiredVersion(node) : axf::AxFVersion(-1, -1, -1));
    detail::logInfo(L"get BRDF...");

    axf::AxFSummationOperatorNode* root = nullptr;
    // The representation is either a clear coat filter with the sum as its input, or the sum
    // itself. Anything else leaves root null and is refused after the branches.
    if (auto* clearCoat = dynamic_cast<axf::AxFClearCoatFilterNode*>(node)) {
        // A missing or unreadable dataset counts as no compression; only a nonzero value that was
        // read is refused. The coating model used for evaluation has no solid-angle compression.
        std::uint8_t compression = 0;
        if (clearCoat->hasDataset("UseSolidAngleCompression") &&
            clearCoat->readDataset("UseSolidAngleCompression", &compression, 1,
                                   axf::nativeTypeId(axf::NativeType::uint8)) &&
            compression != 0)
            refuse("Solid angle compression not supported");
        coating.initializeFromNode(clearCoat, axf::resource::ColorSpec::sRgbE());
        // The caller's target colour spec is used only here. The colour table keeps the space it
        // was stored in, which colorTableColorSpec records.
        applyCoatingOptions(coating, flags, origin, target);
        root = clearCoat->getChild<axf::AxFSummationOperatorNode>("com.orvane.Input");
    } else {
        // Clears the coat of an earlier read, which an object reused for an uncoated file would
        // otherwise keep.
        coating.reset();
        root = dynamic_cast<axf::AxFSummationOperatorNode*>(node);
    }
    if (root == nullptr) refuse("Expected a SummationOperatorNode (for now)");

    // The outer sum adds the flakes to a product, and the product multiplies the colour table with
    // an inner sum of diffuse and specular models. Hence the table and the inner sum are looked up
    // below `multiplication`, the flakes below `root`.
    auto* multiplication = axf::findOperandOfClass<axf::AxFMultiplicationOperatorNode>(root);
    if (multiplication == nullptr) refuse("Expected a MultiplicationOperatorNode (for now)");
    auto* table = axf::findOperandOfClass<axf::AxFTabulatedBrdfNode>(multiplication);
    if (table == nullptr || !isThetaFIName(readFlakesParametrization(table).wstring()) ||
        table->getVersion() < kMinimumVersion)
        refuse("Expected a TabulatedBrdfNode with at least AxF Version 1.1.0");

    ColorSpecPtr spec;
    // The table's values sit either in a data node reached through a resource lookup or in the
    // table node itself. Only the first way can supply a colour spec here; the second leaves
    // `spec` null for the diffuse node to fill.
    if (axf::AxFResourceLookupOperatorNode* lookup = axf::getResourceLookup(table, axf::TabulatedBrdfData, false)) {
        axf::AxFDataNode* data = getDataNodeAt(lookup, 0);
        if (data == nullptr) throw std::runtime_error("Cannot look-up the resource data for node " + lookup->getPath());
        readColorTable(data, colorTable);
        spec = linkedColorSpec(data);
    } else {
        readColorTable(table, colorTable);
    }

    steps.count = 1;
    reportProgress(progress, 0.2);
    auto* summation = axf::findOperandOfClass<axf::AxFSummationOperatorNode>(multiplication);
    if (summation == nullptr) refuse("Expected a SummationOperatorNode");
    axf::AxFDiffuseModelNode* diffuseModel = findDiffuseModel(summation);
    if (diffuseModel == nullptr) refuse("Expected a DiffuseModelNode");
    axf::AxFResourceLookupOperatorNode* diffuseLookup = axf::getDiffuseColorLookup(diffuseModel, false);
    axf::AxFUniformNode* diffuseNode = getUniformAt(diffuseLookup, 0);
    if (!readSingleFloat(diffuseNode, diffuse)) refuse("Diffuse color could not be read.");
    // The table's own colour spec takes precedence and the diffuse node's is only a substitute.
    // With neither, the colours could not be interpreted, so the read stops.
    if (!spec) spec = linkedColorSpec(diffuseNode);
    if (!spec) refuse("Expected a non-null ColorSpecNode");
    colorTableColorSpec = spec;

    axf::AxFSpecularModelNode* specular = findSpecularModel(summation);
    if (specular == nullptr) refuse("Expected a CookTorrance- or GGXSpecularModelNode");
    const int lobeCount = specular->getNumLobes();
    // Checked before numLobes is stored, because the loops below index the lobes array up to
    // numLobes - 1.
    if (lobeCount < 1 || lobeCount > kMaxLobes) refuse("Unsupported number of lobes");
    numLobes = lobeCount;
    fresnelVariant = brdf::readFresnelVariant(specular, {});

    const auto modelType = specular->getModel();
    if (modelType == brdf::EBrdfModelTypeBase::CookTorrance) {
        // 0 and 1 are the model codes evalLobes accepts; it throws for others.
        model = 0;
        axf::AxFResourceLookupOperatorNode* lobeLookup = axf::getResourceLookup(specular, axf::SpecularLobes, false);
        if (lobeLookup == nullptr) refuse("Expected specular lobe lookup node");
        // Cook-Torrance keeps a lobe's three values in one resource, with lobe i at location i of
        // the lookup.
        for (int i = 0; i < numLobes; ++i) {
            axf::AxFUniformNode* lobe = getUniformAt(lobeLookup, static_cast<std::uint64_t>(i));
            if (lobe == nullptr || lobe->getDatasetSize("Data") != 3)
                refuse("Expected uniform lobe resource with 3 channels");
            std::vector<float> values;
            if (!lobe->readFloatVector("Data", values) || values.size() != 3) refuse("Corrupt SVBRDF Node");
            // The values go in by position, which ties the order of the struct's members to the
            // channel order in the file.
            lobes[i] = {values[0], values[1], values[2]};
        }
    } else if (modelType == brdf::EBrdfModelTypeBase::GGX) {
        model = 1;
        axf::AxFResourceLookupOperatorNode* lobeLookup = axf::getResourceLookup(specular, axf::SpecularLobes, false);
        axf::AxFResourceLookupOperatorNode* colorLookup = axf::getResourceLookup(specular, axf::SpecularColor, false);
        axf::AxFResourceLookupOperatorNode* fresnelLookup = axf::getResourceLookup(specular, axf::Fresnel, false);
        // GGX spreads a lobe over three lookups instead of one three-channel resource, so all
        // three must exist before any lobe is read.
        if (lobeLookup == nullptr || colorLookup == nullptr || fresnelLookup == nullptr)
            refuse("Expected specular lobe, color and Fresnel lookup node");
        for (int i = 0; i < numLobes; ++i) {
            const auto index = static_cast<std::uint64_t>(i);
            axf::AxFUniformNode* lobe = getUniformAt(lobeLookup, index);
            axf::AxFUniformNode* color = getUniformAt(colorLookup, index);
            axf::AxFUniformNode* fresnel = getUniformAt(fresnelLookup, index);
            if (lobe == nullptr || color == nullptr || fresnel == nullptr || lobe->getDatasetSize("Data") != 1 ||
                color->getDatasetSize("Data") != 1 || fresnel->getDatasetSize("Data") != 1)
                refuse("Expected uniform lobe, color and Fresnel resources with single channel");
            // Colour, lobe and Fresnel value, in that order; readFromItem fills its GGX lobes the
            // same way.
            lobes[i] = {readUniformValue(color, 0.0f), readUniformValue(lobe, 0.0f), readUniformValue(fresnel, 0.0f)};
        }
    } else {
        refuse("Expected a CookTorrance- or GGXSpecularModelNode");
    }
    const auto fileVariant = brdf::readFresnelVariant(specular, {});
    // Stricter than the fit, which also takes Schlick1994Normalized: a file must contain the
    // Fresnel dataset and name plain Schlick1994.
    if (!specular->hasDataset("Fresnel") ||
        !(fileVariant.isSet() && fileVariant == brdf::EFresnelVariantBase::Schlick1994))
        refuse("Fresnel Parameters not compliant with specification");

    steps.count = 2;
    reportProgress(progress, 0.4);
    {
        // The inner scope ends the flakes' sub-progress before its three steps are added to the
        // counter, which then stands at 2 + 3 = 5. The flakes operand is handed on as found, null
        // included.
        utils::SubProgress flakesProgress = utils::makeSubProgress(steps, 3);
        flakes.readFromAxF(axf::findOperandOfClass<axf::AxFFlakesBtfNode>(root), flakesProgress.getListener());
    }
    steps.advance(3);
}

// Follows the same path as readFromAxF over the resource model's items, so a change to the
// accepted structure usually belongs in both. Here too the members are written along the way, and
// a refusal leaves them partly updated.
void CarPaintData::readFromItem(const std::shared_ptr<axf::resource::AxFRepresentationItem>& item,
                                const ColorSpecPtr& target, int flags, const axf::ImageOrigin* origin,
                                utils::ProgressListener* progress) {
    using Kind = axf::AxFRepresentationKind;
    utils::ProgressCounter steps{progress, 5, 0};
    requireClassAndVersion(item ? item->getRepresentationClass(true) : axf::RepresentationClass(),
                           item ? item->version : axf::AxFVersion(-1, -1, -1));

    const axf::resource::AxFRepresentationItem* root = nullptr;
    if (item->kind == Kind::ClearCoatFilter) {
        const std::wstring transmission = item->getParameter<std::wstring>("TransmissionModel", std::wstring());
        const std::wstring variant = item->getParameter<std::wstring>("TransmissionVariant", std::wstring());
        // Only the refracting model has to declare itself free of compression. If it names no
        // variant, the default compares unequal and the file is refused as well.
        if (transmission == L"RefractiveDirac" && variant != L"NoSolidAngleCompression")
            refuse("Solid angle compression not supported");
        coating.initialize(item, axf::resource::ColorSpec::sRgbE());
        applyCoatingOptions(coating, flags, origin, target);
        root = item->findChildOfKind(Kind::AdditionOperator);
    } else if (item->kind == Kind::AdditionOperator) {
        coating.reset();
        root = item.get();
    }
    if (root == nullptr) refuse("Expected a SummationOperatorNode (for now)");

    const axf::resource::AxFRepresentationItem* multiplication = root->findChildOfKind(Kind::MultiplicationOperator);
    if (multiplication == nullptr) refuse("Expected a MultiplicationOperatorNode (for now)");
    const axf::resource::AxFRepresentationItem* table = multiplication->findChildOfKind(Kind::TabulatedBrdf);
    if (table == nullptr) refuse("Expected a TabulatedBrdfNode with at least AxF Version 1.1.0");
    // Unlike the node reader, the item's type is compared exactly and must be present.
    const auto type = table->parameters.find("Type");
    // The presence test must come first, since the iterator is dereferenced next. boost::get
    // throws boost::bad_get when the parameter holds something other than a wide string.
    if (type == table->parameters.end() || boost::get<std::wstring>(type->second) != L"ThetaFI" ||
        table->version < kMinimumVersion)
        refuse("Expected a TabulatedBrdfNode with at least AxF Version 1.1.0");

    const axf::resource::AxFResourceItem* tableItem = table->findResourceItem(axf::TabulatedBrdfData, false);
    const axf::resource::Resource* tableResource = tableItem != nullptr ? tableItem->getResource().get() : nullptr;
    if (tableResource == nullptr) refuse("Corrupt TabulatedBrdfNode");
    const ov::ImageDimensions extent = tableResource->getLevelExtent(0);
    // Tests both the declared extent and the actual data of the first piece, so that colorTable is
    // not resized for a resource without contents.
    if (extent.width == 0 || extent.height == 0 || extent.depth != 1 || pieceLevel(*tableResource, 0) == nullptr)
        refuse("Corrupt TabulatedBrdfNode");
    colorTable.resize(extent);
    // colorTable is offered as the destination, but the returned image may be another one. Its
    // contents are copied only in that case.
    const utils::Texture<float>* image =
        tableResource->toImage(&colorTable, tableResource->textureOrigin, 0, true, nullptr, nullptr, nullptr, true);
    if (image == nullptr) refuse("Corrupt TabulatedBrdfNode");
    if (image != &colorTable) colorTable.assign(*image);
    colorTableColorSpec = tableResource->getColorSpec();

    steps.count = 1;
    reportProgress(progress, 0.2);
    const axf::resource::AxFRepresentationItem* summation = multiplication->findChildOfKind(Kind::AdditionOperator);
    if (summation == nullptr) refuse("Expected a SummationOperatorNode");
    const axf::resource::AxFRepresentationItem* diffuseModel = summation->findChildOfKind(Kind::DiffuseModel);
    if (diffuseModel == nullptr) refuse("Expected a DiffuseModelNode");
    const axf::resource::Resource* diffuseResource = uniformResource(diffuseModel, axf::DiffuseColor);
    // The channel count is tested first because `diffuse` is a single float. The data is uniform,
    // so the centre (0.5, 0.5) stands for any position.
    if (diffuseResource == nullptr || diffuseResource->getChannelCount() != 1 ||
        !diffuseResource->sample(&diffuse, 1, 0.5f, 0.5f, diffuseResource->textureOrigin, 0, false, false, 0))
        refuse("Diffuse color could not be read.");

    const axf::resource::AxFRepresentationItem* specular = summation->findChildOfKind(Kind::SpecularModel);
    if (specular == nullptr) refuse("Expected a CookTorranceSpecularModelNode or GGXSpecularModelNode");
    fresnelVariant = axf::resource::parseParameterKey<brdf::EFresnelVariantBase>(
        specular->getParameter<std::wstring>("FresnelVariant", std::wstring()));
    const std::wstring modelName = specular->getParameter<std::wstring>("Model", std::wstring());
    if (modelName == L"CookTorrance") {
        model = 0;
        const axf::resource::Resource* lobeResource = uniformResource(specular, axf::SpecularLobes);
        if (lobeResource == nullptr) refuse("Expected uniform lobe resource");
        // The number of lobes is the number of pieces, one per lobe. The range check runs on the
        // unsigned count, before it is narrowed to 32 bits.
        const std::size_t count = lobeResource->pieces.size();
        if (count < 1 || count > static_cast<std::size_t>(kMaxLobes)) refuse("Unsupported number of lobes");
        numLobes = static_cast<std::int32_t>(count);
        for (std::size_t i = 0; i < count; ++i) {
            const utils::Texture<float>* level = pieceLevel(*lobeResource, i);
            // Three channels guarantee that the indices 0 to 2 used on the next line exist.
            if (level == nullptr || level->getChannels() != 3) refuse("Expected lobe resource with 3 channels");
            lobes[i] = {level->data()[0], level->data()[1], level->data()[2]};
        }
    } else if (modelName == L"GGX") {
        model = 1;
        const axf::resource::Resource* colorResource = uniformResource(specular, axf::SpecularColor);
        const axf::resource::Resource* lobeResource = uniformResource(specular, axf::SpecularLobes);
        const axf::resource::Resource* fresnelResource = uniformResource(specular, axf::Fresnel);
        if (colorResource == nullptr || lobeResource == nullptr || fresnelResource == nullptr)
            refuse("Expected uniform specular color, lobe and Fresnel resources");
        const std::size_t count = lobeResource->pieces.size();
        if (count < 1 || count > static_cast<std::size_t>(kMaxLobes)) refuse("Unsupported number of lobes");
        // Piece i of each resource describes lobe i, so the counts must agree. Three lobe pieces
        // with two colours would leave the last lobe without a colour.
        if (colorResource->pieces.size() != count || fresnelResource->pieces.size() != count)
            refuse("Corrupted SVBRDF model");
        numLobes = static_cast<std::int32_t>(count);
        for (std::size_t i = 0; i < count; ++i) {
            const utils::Texture<float>* color = pieceLevel(*colorResource, i);
            const utils::Texture<float>* lobe = pieceLevel(*lobeResource, i);
            const utils::Texture<float>* fresnel = pieceLevel(*fresnelResource, i);
            if (color == nullptr || lobe == nullptr || fresnel == nullptr || color->getChannels() != 1 ||
                lobe->getChannels() != 1 || fresnel->getChannels() != 1)
                refuse("Expected 1 channel");
            lobes[i] = {color->data()[0], lobe->data()[0], fresnel->data()[0]};
        }
    } else {
        refuse("Expected a CookTorranceSpecularModelNode or GGXSpecularModelNode");
    }

    // Brings the count from 1 to 2 once the models are read. The flakes get no listener here, so
    // their three steps are added in one go after they are read.
    steps.advance(1);
    flakes.readFromItem(root->findChildOfKind(Kind::FlakesBtf));
    steps.advance(3);
}

}  // namespace KORVELT::cpa2
