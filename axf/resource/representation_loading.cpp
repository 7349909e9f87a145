// Reading representation items from AxF representation nodes: the kind, version and class, the
// parameters each node class stores, its resource operators by texture type and its child
// representations; legacy tabulated and flakes data stored in the node become resources.
#include <cmath>
#include <cstring>
#include <limits>

#include <Imath/half.h>
#include <boost/container_hash/hash.hpp>
#include <boost/smart_ptr/make_shared.hpp>

#include "axf/detail/hdf5.h"
#include "axf/node_names.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/material_item.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"
#include "axf/resource/spectral_projection.h"

namespace axf::resource {
namespace {

// The fallback covers a dataset that doesn't hold exactly one element as well as a failed read, so
// callers needn't test for presence first. A stored value other than zero reads as true.
bool readBool(const AxFBaseNode* node, const std::string& name, bool fallback) {
    std::uint8_t value = 0;
    if (node->getDatasetSize(name) != 1 || !node->readDataset(name, &value, 1, H5T_NATIVE_UINT8)) return fallback;
    return value != 0;
}

std::int32_t readInt(const AxFBaseNode* node, const std::string& name, std::int32_t fallback) {
    std::int32_t value = 0;
    if (node->getDatasetSize(name) != 1 || !node->readDataset(name, &value, 1, H5T_NATIVE_INT32)) return fallback;
    return value;
}

// Accepts a value stored as float or as half. As in the two readers above, an array of several
// values under this name yields the fallback, not its first element.
float readFloat(const AxFBaseNode* node, const std::string& name, float fallback) {
    float value = 0;
    if (node->getDatasetSize(name) != 1 || !node->readFloatOrHalf(name, &value, 1)) return fallback;
    return value;
}

// The operator stored under the name of a texture type in the node's resources collection.
AxFResourceOperatorNode* findResource(AxFRepresentationNode* node, int textureType) {
    // Null passes through at each stage: no node, no sources collection or no entry for the type
    // gives null, which loadResourceItem ignores. That is why callers can nest the two calls for
    // optional resources without a test.
    AxFResourceOperatorCollectionNode* sources = node != nullptr ? node->findSourcesNode() : nullptr;
    return sources != nullptr ? sources->getChild<AxFResourceOperatorNode>(getTextureTypeName(textureType)) : nullptr;
}

template <class E>
std::wstring nameOf(const ov::SmartEnum<E>& value) {
    return value.wstring();
}

// Extents multiplied without overflow and within what one allocation may hold.
// The element count of a dataset with these extents, when the file can hold it.
bool countOf(const AxFBaseNode* node, const char* name, const std::vector<std::uint64_t>& dims,
             std::uint64_t elementSize, std::uint64_t& count) {
    // Starting at 1 keeps the running product valid for the division below; an empty extent list
    // would leave a count of 1, so callers check the rank themselves.
    count = 1;
    for (const std::uint64_t d : dims) {
        if (d == 0) return false;
        // Dividing before multiplying keeps the product from overflowing 64 bits and caps it at
        // 2^31 elements. With count 65536 and d 65536 the limit is 32768, so the extents are
        // refused; with count 32768 the product is exactly 2^31 and passes.
        if (count > (std::uint64_t(1) << 31) / d) return false;
        count *= d;
    }
    return axf::detail::plausibleDatasetBuffer(node->getGroup(), name, count, elementSize);
}

}  // namespace

std::uint64_t hashResourceExpression(AxFResourceOperatorNode* node);

// A null node leaves a default item. The result of loadFromNode is not passed on, so a caller
// recognises an uninterpreted node by its kind None. The local cache lives for this constructor
// only, so separate calls without a cache share no loaded resources through it.
AxFRepresentationItem::AxFRepresentationItem(AxFRepresentationNode* node, Cache* cache) {
    if (node == nullptr) return;
    description = node->getDescription();
    Cache own;
    loadFromNode(node, cache != nullptr ? *cache : own);
    AxFBaseNode* above = node->getParent();
    // Under these two parents the node's name is its entry number, and it becomes storageIndex. A
    // node found elsewhere, such as the input of a filter, keeps -1, the value writeToNode treats
    // as a request for a new entry when given as an index.
    if (dynamic_cast<AxFRepresentationEnumerationNode*>(above) != nullptr ||
        dynamic_cast<AxFRepresentationCollectionNode*>(above) != nullptr) {
        const std::string& name = node->getName();
        std::size_t i = 0;
        while (i < name.size() && std::isspace(static_cast<unsigned char>(name[i]))) ++i;
        // Parses like atoi: leading blanks, one optional sign, then digits, with the rest ignored.
        // "12abc" gives 12, "-7" gives -7, while "abc" and "99999999999" give 0.
        long long value = 0;
        bool negative = false;
        if (i < name.size() && (name[i] == '+' || name[i] == '-')) negative = name[i++] == '-';
        bool digits = false, fits = true;
        for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i) {
            digits = true;
            value = value * 10 + (name[i] - '0');
            // The bound is one above the int32 maximum so that "-2147483648" survives until the
            // sign is applied; a positive 2147483648 is turned into 0 by the range test below.
            // Resetting the value keeps a long run of digits from overflowing, and fits stays
            // false.
            if (value > std::numeric_limits<std::int32_t>::max() + 1LL) fits = false, value = 0;
        }
        if (negative) value = -value;
        storageIndex = digits && fits && value >= std::numeric_limits<std::int32_t>::min() &&
                               value <= std::numeric_limits<std::int32_t>::max()
                           ? static_cast<std::int32_t>(value)
                           : 0;
    }
}

// Sets version, class, kind and processing info first, then offers the node to the readers in
// turn. A reader whose cast gave null returns false, so the chain moves on to the next; the first
// true ends it. Children are read by recursion through addChildFromNode with the same cache, so
// one resource cache serves the whole tree.
bool AxFRepresentationItem::loadFromNode(AxFRepresentationNode* node, Cache& cache) {
    if (node == nullptr) return false;
    version = node->getVersion();
    AxFBaseNode* parentNode = node->getParent();
    AxFBaseNode* grand = parentNode != nullptr ? parentNode->getParent() : nullptr;
    // The class is taken only near the top of a tree: no grandparent, a material or layering
    // operator as grandparent, or an edit node one level higher. Deeper items leave
    // representationClass unset. The null test must come first, since the last test dereferences
    // grand.
    if (grand == nullptr || dynamic_cast<AxFMaterialNode*>(grand) || dynamic_cast<AxFLayeringOperatorNode*>(grand) ||
        dynamic_cast<AxFKorveltEditNode*>(grand->getParent())) {
        const RepresentationClass own = node->getRepresentationClass(true);
        if (own.isSet()) representationClass = own;
    }
    kind = node->getKind();
    readProcessingInfo(node);
    if (loadOperator(dynamic_cast<AxFRepresentationOperatorNode*>(node), cache) ||
        loadFilter(dynamic_cast<AxFRepresentationFilterNode*>(node), cache) ||
        loadDiffuseModel(dynamic_cast<AxFDiffuseModelNode*>(node), cache) ||
        loadSpecularModel(dynamic_cast<AxFSpecularModelNode*>(node), cache) ||
        loadSheenModel(dynamic_cast<AxFSheenModelNode*>(node), cache) ||
        loadLayered(dynamic_cast<AxFLayeredNode*>(node), cache) ||
        loadTabulatedBrdf(dynamic_cast<AxFTabulatedBrdfNode*>(node), cache) ||
        loadFlakesBtf(dynamic_cast<AxFFlakesBtfNode*>(node), cache) ||
        loadVolumetric(dynamic_cast<AxFVolumetricRepresentationNode*>(node), cache) ||
        loadCompensationModel(dynamic_cast<AxFSpecularCompensationModelNode*>(node), cache) ||
        loadCompensationModel(dynamic_cast<AxFDiffuseCompensationModelNode*>(node), cache) ||
        loadSheenCompensationModel(dynamic_cast<AxFSheenCompensationModelNode*>(node), cache) ||
        loadTransmissionModel(dynamic_cast<AxFTransmissionModelNode*>(node), cache))
        return true;
    // Reached also when a matching reader returned false, for instance an operator with an operand
    // that could not be opened. The parameters, resource items and children read so far stay in
    // the item; the type name is kept because the kind no longer tells what the node was.
    kind = AxFRepresentationKind::None;
    uninterpretedTypeName = node->typeName();
    return false;
}

// The result of the child's own load is ignored on purpose of position: an operand of unknown
// class still becomes a child, with kind None, so later operands keep their index. The child is
// attached after loading, so readers that need context must walk the node tree, as
// loadCompensationModel does, and not the items' parents.
AxFRepresentationItem* AxFRepresentationItem::addChildFromNode(AxFRepresentationNode* node, Cache& cache) {
    if (node == nullptr) return nullptr;
    auto child = std::make_unique<AxFRepresentationItem>();
    child->loadFromNode(node, cache);
    return addChild(std::move(child));
}

// A null node returns before setResourceItem, so an absent resource leaves the type without an
// entry and does not replace one that is already there.
AxFResourceItem* AxFRepresentationItem::loadResourceItem(int textureType, AxFResourceOperatorNode* node,
                                                         Cache& cache) {
    if (node == nullptr) return nullptr;
    return setResourceItem(textureType, std::make_unique<AxFResourceItem>(node, cache));
}

void AxFRepresentationItem::readProcessingInfo(AxFRepresentationNode* node) {
    if (node == nullptr) return;
    // A link wins over the node it leads to: its path is stored even if the target cannot be
    // opened. Only without a link is the name of the info node stored, so the parameter may hold a
    // path or a plain name.
    const std::string link = node->getLinkPath("ProcessingInfo", false, "");
    if (!link.empty()) {
        setParameter("ProcessingInfo", link);
    } else if (AxFProcessingInfoNode* info = node->getProcessingInfo()) {
        setParameter("ProcessingInfo", info->getName());
    }
}

bool AxFRepresentationItem::loadOperator(AxFRepresentationOperatorNode* node, Cache& cache) {
    if (node == nullptr) return false;
    if (dynamic_cast<AxFSvbrdfNode*>(node) != nullptr) {
        loadResourceItem(SvbrdfHeight, findResource(node, SvbrdfHeight), cache);
        loadResourceItem(SvbrdfAlpha, findResource(node, SvbrdfAlpha), cache);
    }
    // A failed operand does not stop the loop; the others are still loaded. With three operands of
    // which the second cannot be opened, the item gets two children and the reader returns false,
    // so child indices then differ from operand indices.
    bool complete = true;
    AxFRepresentationEnumerationNode* operands = node->getOperandsNode();
    const std::uint64_t count = operands != nullptr ? operands->getChildCount() : 0;
    for (std::uint64_t i = 0; i < count; ++i)
        if (addChildFromNode(operands->getRepresentationChild(i), cache) == nullptr)
            complete = false;
    return complete;
}

bool AxFRepresentationItem::loadFilter(AxFRepresentationFilterNode* node, Cache& cache) {
    if (node == nullptr) return false;
    // The clear coat is handed over entirely, including its input. Continuing here afterwards
    // would add the input as a child a second time.
    if (auto* clearCoat = dynamic_cast<AxFClearCoatFilterNode*>(node)) return loadClearCoatFilter(clearCoat, cache);
    if (dynamic_cast<AxFDisplacementFilterNode*>(node) != nullptr)
        loadResourceItem(DisplacementHeight, findResource(node, DisplacementHeight), cache);
    if (dynamic_cast<AxFTransparencyFilterNode*>(node) != nullptr)
        loadResourceItem(TransparencyAlpha, findResource(node, TransparencyAlpha), cache);
    AxFRepresentationNode* input = node->findInput();
    // A filter without an input counts as fully read; false is returned only when an input exists
    // but gives no child.
    return input == nullptr || addChildFromNode(input, cache) != nullptr;
}

bool AxFRepresentationItem::loadClearCoatFilter(AxFClearCoatFilterNode* node, Cache& cache) {
    if (node == nullptr) return false;
    bool result = true;
    if (AxFRepresentationNode* input = node->findInput()) result = addChildFromNode(input, cache) != nullptr;
    if (AxFResourceOperatorNode* ior = findResource(node, ClearCoatIOR)) {
        loadResourceItem(ClearCoatIOR, ior, cache);
    } else if (node->hasDataset("BinderIOR")) {
        // An index of refraction stored as a plain number is wrapped as a one-value resource, so
        // later code finds it under ClearCoatIOR just like a stored resource. A BinderIOR that
        // isn't a single readable value becomes 1.0.
        ResourceType type;
        type.assign(EResourceTypeBase::IOR);
        setResourceItem(ClearCoatIOR, std::make_unique<AxFResourceItem>(
                                          std::vector<float>{readFloat(node, "BinderIOR", 1.0f)}, type));
    }
    loadResourceItem(ClearCoatNormal, findResource(node, ClearCoatNormal), cache);
    // The explicit template argument matters: it stores a std::wstring, and getParameter with a
    // different type throws boost::bad_get. Without a NoRefraction dataset the coat counts as
    // refractive.
    setParameter<std::wstring>("TransmissionModel",
                               readBool(node, "NoRefraction", false) ? L"NonRefractiveDirac" : L"RefractiveDirac");
    // A volumetric representation gets an empty variant, which parseParameterKey reads as unset;
    // for other classes the variant comes from the node.
    const RepresentationClass cls = node->getRepresentationClass(true);
    setParameter<std::wstring>("TransmissionVariant", cls == ERepresentationClassBase::Volumetric
                                                          ? std::wstring()
                                                          : nameOf(readTransmissionVariant(node)));
    return result;
}

// Builds the item tree texture * constant for a model whose colour is scaled by its Modulate
// dataset, and stores the product under the texture type. Code that looks up this type therefore
// meets an operator item with two operands, not a plain texture.
void AxFRepresentationItem::loadModulated(int textureType, AxFResourceOperatorNode* resource,
                                          AxFRepresentationNode* model, Cache& cache) {
    LookupMode mul;
    mul.assign(ELookupModeBase::mul);
    auto product = std::make_unique<AxFResourceItem>(mul);
    product->parent = this;
    // The texture has to be loaded before the constant is finished, because the constant takes
    // over its colour spec; otherwise the factors could be read in another colour space than the
    // texture they scale.
    AxFResourceItem* texture = product->addChildFromNode(resource, cache);
    std::vector<float> values;
    model->readFloatVector("Modulate", values);
    ResourceType color;
    color.assign(EResourceTypeBase::Color);
    auto constant = std::make_unique<AxFResourceItem>(values, color);
    // A texture that holds no data gives the constant no colour spec.
    if (texture != nullptr && texture->resource) constant->resource->setColorSpec(texture->resource->getColorSpec());
    product->addChild(std::move(constant));
    setResourceItem(textureType, std::move(product));
}

bool AxFRepresentationItem::loadDiffuseModel(AxFDiffuseModelNode* node, Cache& cache) {
    if (node == nullptr) return false;
    // Modulate is looked at only when a colour resource exists; without one the item gets no
    // DiffuseColor entry, whatever the dataset holds.
    if (AxFResourceOperatorNode* color = findResource(node, DiffuseColor)) {
        if (node->hasDataset("Modulate"))
            loadModulated(DiffuseColor, color, node, cache);
        else
            loadResourceItem(DiffuseColor, color, cache);
    }
    loadResourceItem(DiffuseNormal, findResource(node, DiffuseNormal), cache);
    setParameter<std::wstring>("Model", nameOf(node->getModel()));
    return true;
}

bool AxFRepresentationItem::loadSpecularModel(AxFSpecularModelNode* node, Cache& cache) {
    if (node == nullptr) return false;
    if (AxFResourceOperatorNode* color = findResource(node, SpecularColor)) {
        if (node->hasDataset("Modulate"))
            loadModulated(SpecularColor, color, node, cache);
        else
            loadResourceItem(SpecularColor, color, cache);
    }
    loadResourceItem(SpecularNormal, findResource(node, SpecularNormal), cache);
    loadResourceItem(DiffuseRoughnessThreshold, findResource(node, DiffuseRoughnessThreshold), cache);
    if (AxFResourceOperatorNode* lobes = findResource(node, SpecularLobes)) {
        // Both kinds of lobes are stored under the name SpecularLobes, but Gaussian ones go into
        // the item as SpecularGaussianLobes. A consumer can thus tell by the type which layout the
        // data has, and the angle and count parameters below exist only beside that entry.
        if (dynamic_cast<AxFGaussianSpecularModelNode*>(node) != nullptr) {
            loadResourceItem(SpecularGaussianLobes, lobes, cache);
            setParameter<std::wstring>("OriginalModel", nameOf(KORVELT::brdf::readOriginalSpecularModel(node)));
            std::vector<float> angles;
            node->readFloatVector("Angles", angles);
            setParameter<std::vector<float>>("GaussThetaAngles", angles);
            // The parameter is set only if the dataset exists, so hasParameter tells whether the
            // lobes were stored with phi angles.
            if (node->hasDataset("PhiAngles")) {
                std::vector<float> phi;
                node->readFloatVector("PhiAngles", phi);
                setParameter<std::vector<float>>("GaussPhiAngles", phi);
            }
            setParameter<std::int32_t>("NumGaussLobes", node->getNumLobes());
            setParameter<std::int32_t>("NumGaussParams", readInt(node, "NumParams", 4));
        } else {
            loadResourceItem(SpecularLobes, lobes, cache);
        }
    }
    // The defaults differ: a node without these datasets counts as normalized, but as neither
    // anisotropic nor Fresnel. The three flags are stored even when the dataset is absent, while
    // the variants of the latter two are stored only when their flag is true.
    setParameter<bool>("Normalized", readBool(node, "Normalized", true));
    setParameter<std::wstring>("Variant", nameOf(node->getVariant()));
    setParameter<std::wstring>("Model", nameOf(node->getModel()));
    const RepresentationClass cls = node->getRepresentationClass(true);
    // The amount is loaded for this class alone; in other classes a stored SpecularAmount is left
    // out of the item.
    if (cls == ERepresentationClassBase::EnergyPreservingSVBRDF)
        loadResourceItem(SpecularAmount, findResource(node, SpecularAmount), cache);
    const bool anisotropic = readBool(node, "Anisotropic", false);
    setParameter<bool>("Anisotropic", anisotropic);
    if (anisotropic) {
        setParameter<std::wstring>("AnisotropyVariant", nameOf(KORVELT::brdf::readAnisotropyVariant(node)));
        loadResourceItem(AnisoRotation, findResource(node, AnisoRotation), cache);
    }
    const bool fresnel = readBool(node, "Fresnel", false);
    setParameter<bool>("Fresnel", fresnel);
    if (fresnel) {
        const auto variant = KORVELT::brdf::readFresnelVariant(node);
        setParameter<std::wstring>("FresnelVariant", nameOf(variant));
        // The variant decides which resource belongs to it: unset or SimpleFresnel uses
        // SpecularIOR, Schlick1994ColoredNoSeparateF0 uses neither, and the remaining variants use
        // the Fresnel resource.
        if (!variant.isSet() || variant == KORVELT::brdf::EFresnelVariantBase::SimpleFresnel)
            loadResourceItem(SpecularIOR, findResource(node, SpecularIOR), cache);
        else if (variant != KORVELT::brdf::EFresnelVariantBase::Schlick1994ColoredNoSeparateF0)
            loadResourceItem(Fresnel, findResource(node, Fresnel), cache);
    }
    setParameter<std::int32_t>("NumLobes", node->getNumLobes());
    return true;
}

bool AxFRepresentationItem::loadSheenModel(AxFSheenModelNode* node, Cache& cache) {
    if (node == nullptr) return false;
    for (const int type : {SheenColor, SheenLobes, SheenNormal}) loadResourceItem(type, findResource(node, type), cache);
    setParameter<std::wstring>("Variant", nameOf(KORVELT::brdf::readSheenVariant(node)));
    setParameter<std::wstring>("Model", nameOf(node->getModel()));
    return true;
}

// The layers are references to representations elsewhere. Each child gets just the kind and
// version of its target and the name of the owning material in "target"; the target's contents are
// not loaded, so the cache is not needed.
bool AxFRepresentationItem::loadLayered(AxFLayeredNode* node, Cache& cache) {
    (void)cache;
    if (node == nullptr) return false;
    AxFRepresentationEnumerationNode* operands = node->getOperandsNode();
    const std::uint64_t count = operands != nullptr ? operands->getChildCount() : 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Operands that are no lookup, or lead nowhere, carry no layer.
        auto* lookup = operands->getChild<AxFRepresentationLookupNode>(indexToName(i));
        AxFRepresentationNode* target = lookup != nullptr ? lookup->getDestination() : nullptr;
        // Skipped operands close up the list: if operand 1 of 0, 1, 2 leads nowhere, children 0
        // and 1 stand for operands 0 and 2. Unlike loadOperator this still counts as a complete
        // read.
        if (target == nullptr) continue;
        auto layer = std::make_unique<AxFRepresentationItem>(target->getKind(), target->getVersion());
        AxFMaterialNode* owner = getOwningMaterial(target);
        layer->setParameter("target", owner != nullptr ? owner->getName() : std::string());
        addChild(std::move(layer));
    }
    return true;
}

bool AxFRepresentationItem::loadTabulatedBrdf(AxFTabulatedBrdfNode* node, Cache& cache) {
    if (node == nullptr) return false;
    setParameter<std::wstring>("Type", nameOf(KORVELT::cpa2::readFlakesParametrization(node)));
    if (AxFResourceOperatorNode* data = findResource(node, TabulatedBrdfData)) {
        // A table is {height, width, channels} in a resource as in the node itself. A resource
        // would make a default pixel of a missing one and an image of another rank: such a
        // node holds no table.
        const AxFResourceNode* stored = getResourceNodeAt(data, 0);
        if (stored == nullptr || stored->getDatasetRank("Data") == 3) loadResourceItem(TabulatedBrdfData, data, cache);
        return true;
    }
    // Legacy: the table in the node itself, (width, height, channels).
    std::vector<std::uint64_t> dims;
    std::uint64_t count = 0;
    // A table with a wrong rank or implausible extents leaves the item without data but still
    // returns true, so the kind and the Type parameter survive. The count is checked before the
    // image below is allocated from the same extents.
    if (!node->getDatasetDims("Data", dims) || dims.size() != 3 || !countOf(node, "Data", dims, sizeof(float), count)) return true;
    Texture image(dims[0], dims[1], 1, dims[2]);
    if (!node->readFloatOrHalf("Data", image.data(), count)) return true;
    // Starts without values or a physical size; the table follows as a piece below. It is made
    // afresh and does not enter the cache, so loading the node twice gives two resources.
    const ResourcePtr resource = makeResourceFromValues(1, EResourceTypeBase::Color, nullptr, 0);
    resource->setColorSpec(ColorSpec::sRgbE());
    resource->addPiece(boost::make_shared<Levels>(1, image), {}, {});
    setResourceItem(TabulatedBrdfData, std::make_unique<AxFResourceItem>(resource, 0));
    return true;
}

bool AxFRepresentationItem::loadFlakesBtf(AxFFlakesBtfNode* node, Cache& cache) {
    if (node == nullptr) return false;
    setParameter<std::wstring>("Type", nameOf(KORVELT::cpa2::readFlakesParametrization(node)));
    setParameter<std::int32_t>("NumThetaF", readInt(node, "NumThetaF", 0));
    setParameter<std::int32_t>("NumThetaI", readInt(node, "NumThetaI", 0));
    AxFResourceOperatorNode* data = findResource(node, FlakesData);
    // A node with neither a resource nor its own Data also takes this path, so its lookup table is
    // still read. Slices stored in the node are used only when there is no resource for them.
    if (data != nullptr || !node->hasDataset("Data")) {
        std::vector<std::uint64_t> dims;
        std::uint64_t count = 0;
        // The extents become int32 parameters, so they are bounded separately: {2147483648, 1}
        // passes countOf with 2^31 elements but doesn't fit. The three parameters are set together
        // after a successful read, so a table never appears without its extents.
        if (node->getDatasetDims("PatchesLookupTable", dims) && dims.size() == 2 &&
            countOf(node, "PatchesLookupTable", dims, sizeof(std::int32_t), count) &&
            dims[0] <= std::uint64_t(std::numeric_limits<std::int32_t>::max()) &&
            dims[1] <= std::uint64_t(std::numeric_limits<std::int32_t>::max())) {
            std::vector<std::int32_t> table(count);
            if (node->readDataset("PatchesLookupTable", table.data(), count, H5T_NATIVE_INT32)) {
                setParameter<std::int32_t>("MaxThetaI", static_cast<std::int32_t>(dims[0]));
                setParameter<std::int32_t>("MaxThetaF", static_cast<std::int32_t>(dims[1]));
                setParameter<std::vector<std::int32_t>>("PatchesLookupTable", table);
            }
        }
        // A BTF whose slices were all empty is written with a lookup that names no patch: there is
        // no resource to load, and the table alone says the paint has no flakes.
        auto* lookup = dynamic_cast<AxFResourceLookupOperatorNode*>(data);
        if (data != nullptr && (lookup == nullptr || lookup->getResourceLocationCount() != 0))
            loadResourceItem(FlakesData, data, cache);
        return true;
    }
    // Legacy: half slices (A, B, H, W, C) in the node; extents are checked before allocating.
    std::vector<std::uint64_t> dims;
    std::uint64_t count = 0;
    if (!node->getDatasetDims("Data", dims) || dims.size() != 5 || !countOf(node, "Data", dims, sizeof(std::uint16_t), count) ||
        dims[0] > std::uint64_t(std::numeric_limits<std::int32_t>::max()) ||
        dims[1] > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        return true;
    std::vector<std::uint16_t> halves(count);
    if (!node->readHalfOrFloat("Data", halves.data(), count)) return true;
    const std::uint64_t a = dims[0], b = dims[1], h = dims[2], w = dims[3], c = dims[4];
    const double size[2] = {node->getWidthMM(), node->getHeightMM()};
    const ResourcePtr resource = makeResourceFromValues(1, EResourceTypeBase::Color, size, 0);
    resource->storagePrecision = 2;
    resource->setColorSpec(ColorSpec::sRgbE());
    // The table is row-major over A and B: with a = 2 and b = 3, slice 4 belongs to row 1, column
    // 1. An entry of -1 says that the slice has no patch.
    std::vector<std::int32_t> table(a * b, -1);
    const std::uint64_t sliceSize = h * w * c;
    for (std::uint64_t s = 0; s < a * b; ++s) {
        Texture slice(w, h, 1, c);
        bool nonZero = false;
        // The halves are converted through their bit pattern, slice after slice. The test for
        // content runs on the converted value, so a negative zero counts as empty and a NaN does
        // not.
        for (std::uint64_t k = 0; k < sliceSize; ++k) {
            Imath::half value;
            value.setBits(halves[s * sliceSize + k]);
            slice.data()[k] = float(value);
            nonZero = nonZero || slice.data()[k] != 0.0f;
        }
        if (!nonZero) continue;
        // The size must be read before addPiece, since it is the index the new piece is about to
        // take. With pieces empty at the start and slice 1 of four all zero, the table becomes 0,
        // -1, 1, 2.
        table[s] = static_cast<std::int32_t>(resource->pieces.size());
        resource->addPiece(boost::make_shared<Levels>(1, slice), {}, {});
    }
    setParameter<std::int32_t>("MaxThetaI", static_cast<std::int32_t>(a));
    setParameter<std::int32_t>("MaxThetaF", static_cast<std::int32_t>(b));
    setParameter<std::vector<std::int32_t>>("PatchesLookupTable", table);
    setResourceItem(FlakesData, std::make_unique<AxFResourceItem>(resource, 0));
    return true;
}

bool AxFRepresentationItem::loadVolumetric(AxFVolumetricRepresentationNode* node, Cache& cache) {
    if (node == nullptr) return false;
    setParameter<std::wstring>("PhaseFunction", nameOf(readPhaseFunction(node)));
    for (const int type : {PhaseFuncG, SigmaS, SigmaA, VolumeIOR}) loadResourceItem(type, findResource(node, type), cache);
    return true;
}

// Keeps only what departs from the default. By default the model compensates the specular model in
// the same sum and shares its amount; a link elsewhere or a different amount is recorded, so an
// item without these entries follows its sibling.
bool AxFRepresentationItem::loadCompensationModel(AxFCompensationModelNode* node, Cache& cache) {
    if (node == nullptr) return false;
    AxFSpecularModelNode* sibling = nullptr;
    // The walk ends at the nearest enclosing sum, even when that holds no specular model; an outer
    // sum is not searched.
    for (AxFBaseNode* above = node->getParent(); above != nullptr && sibling == nullptr; above = above->getParent())
        if (dynamic_cast<AxFSummationOperatorNode*>(above) != nullptr) {
            sibling = findOperandOfClass<AxFSpecularModelNode>(above);
            break;
        }
    const std::string linkText = node->getLinkPath("SpecularModel", false, "");
    auto* linked = dynamic_cast<AxFSpecularModelNode*>(node->followLink("SpecularModel", ""));
    AxFResourceOperatorNode* amount = findResource(node, SpecularAmount);
    // A link that cannot be followed is kept as non-default too, so its text isn't lost. Without a
    // sibling the comparison path is empty, and a resolved link then counts as non-default. The
    // amount is loaded without comparison here, because the sibling is no reference for it.
    if (!linkText.empty() && (linked == nullptr || linked->getPath() != (sibling ? sibling->getPath() : ""))) {
        setParameter("NonDefaultSpecularModel", linkText);
        loadResourceItem(SpecularAmount, amount, cache);
    } else if (amount != nullptr) {
        if (AxFResourceOperatorNode* own = sibling != nullptr ? findResource(sibling, SpecularAmount) : nullptr) {
            // Compares the expressions, not the pixel data: two lookups of the same locations hash
            // alike and the amount is dropped, while equal data stored at two locations is kept as
            // a separate amount.
            if (hashResourceExpression(amount) != hashResourceExpression(own))
                loadResourceItem(SpecularAmount, amount, cache);
        } else if (const ResourcePtr data = makeResourceFromNode(amount, false, false);
                   data && data->differsFrom(1.0f, 0)) {
            loadResourceItem(SpecularAmount, amount, cache);
        }
    }
    std::wstring variant;
    // The text is stored as read and not mapped to an enumeration, so a variant with an unknown
    // name keeps that name.
    if (!node->readWString("Variant", variant)) variant = L"Dassault2019";
    setParameter<std::wstring>("Variant", variant);
    return true;
}

// Both parameters describe the linked sheen model, since they are read from it and not from this
// node. If the link leads to no sheen model the reader returns false, and loadFromNode ends with
// kind None.
bool AxFRepresentationItem::loadSheenCompensationModel(AxFSheenCompensationModelNode* node, Cache& cache) {
    (void)cache;
    if (node == nullptr) return false;
    auto* sheen = dynamic_cast<AxFSheenModelNode*>(node->followLink("SheenModel", ""));
    if (sheen == nullptr) return false;
    setParameter<std::wstring>("Model", nameOf(sheen->getModel()));
    setParameter<std::wstring>("Variant", nameOf(KORVELT::brdf::readSheenVariant(sheen)));
    return true;
}

bool AxFRepresentationItem::loadTransmissionModel(AxFTransmissionModelNode* node, Cache& cache) {
    if (node == nullptr) return false;
    // Replaces the kind that loadFromNode took from the node: the transmission classes share one
    // kind in memory and are told apart by the TransmissionModel parameter.
    kind = AxFRepresentationKind::TransmissionModel;
    setParameter<std::wstring>("TransmissionModel", nameOf(node->getModel()));
    setParameter<std::wstring>("TransmissionVariant", nameOf(readTransmissionModelVariant(node)));
    setParameter<std::wstring>("FresnelVariant", nameOf(KORVELT::brdf::readFresnelVariant(node)));
    for (const int type : {TransmissionColor, TransmissionNormal, TransmissionIOR, InternalReflectionAmount})
        loadResourceItem(type, findResource(node, type), cache);
    // These resources and the ones below depend on the concrete node class, so an entry of that
    // name in a node of another class is not loaded.
    if (dynamic_cast<AxFNonRefractiveDiracTransmissionModelNode*>(node) != nullptr)
        for (const int type : {TransmissionSpecularColor, TransmissionSpecularAmount, TransmissionFresnel})
            loadResourceItem(type, findResource(node, type), cache);
    if (dynamic_cast<AxFGGXTransmissionModelNode*>(node) != nullptr) {
        loadResourceItem(TransmissionLobes, findResource(node, TransmissionLobes), cache);
        setParameter<std::wstring>("GeometryTerm", nameOf(readGeometryTerm(node)));
    }
    return true;
}

// Structure of an operator tree: operands and operations of arithmetic nodes, the locations of
// lookups.
std::uint64_t hashResourceExpression(AxFResourceOperatorNode* node) {
    std::size_t seed = 0;
    if (auto* arithmetic = dynamic_cast<AxFArithmeticResourceOperatorNode*>(node)) {
        const std::uint64_t n = arithmetic->getOperandCount();
        if (n == 0) return 0;
        // With one operand nothing is combined, so neither the operation nor brackets enter the
        // hash.
        if (n == 1) {
            boost::hash_combine(seed, hashResourceExpression(arithmetic->getOperand(0)));
            return seed;
        }
        // The brackets make nesting count, so a product inside a sum differs from the same
        // operands in a flat row. For a, b, c the sequence is "(", a, op, b, op, c, ")".
        // hash_combine depends on order, so a * b and b * a give different hashes although their
        // values are equal.
        boost::hash_combine(seed, boost::hash<std::string>()("("));
        boost::hash_combine(seed, hashResourceExpression(arithmetic->getOperand(0)));
        const std::wstring operation = arithmetic->readWStringOr("Operation", L"");
        std::size_t operationHash = 0;
        for (const wchar_t ch : operation) boost::hash_combine(operationHash, ch);
        for (std::uint64_t i = 1; i < n; ++i) {
            boost::hash_combine(seed, operationHash);
            boost::hash_combine(seed, hashResourceExpression(arithmetic->getOperand(i)));
        }
        boost::hash_combine(seed, boost::hash<std::string>()(")"));
        return seed;
    }
    if (auto* lookup = dynamic_cast<AxFResourceLookupOperatorNode*>(node)) {
        // The order of the locations counts. A lookup without locations returns the initial 0, the
        // same value as a node that is no operator of these two classes.
        std::vector<std::string> locations;
        lookup->getResourceLocations(locations);
        for (const std::string& location : locations) boost::hash_combine(seed, boost::hash<std::string>()(location));
        return seed;
    }
    // A null node ends here as well, because both casts give null. An operand that cannot be
    // opened therefore adds 0 to its parent's hash and does not stop it.
    return 0;
}

}  // namespace axf::resource

namespace axf::resource {

// A null material leaves an empty item. One cache serves all representations, so a resource that
// several of them refer to can be shared and need not be read again for each.
AxFMaterialItem::AxFMaterialItem(AxFMaterialNode* material, bool preferEdited) {
    if (material == nullptr) return;
    name = material->getName();
    wideName = unescapeNodeName(name);
    exampleSpectra = readSpectrumArray(material->findExampleSpectraNode());
    AxFRepresentationItem::Cache cache;
    AxFKorveltEditNode* edit = preferEdited ? material->findEditNode() : nullptr;
    // Children follow this order, and each entry adds one, so child k belongs to the k-th index
    // listed. The edited form is chosen per representation: where the edit node has none for an
    // index, the stored one is used.
    for (const std::uint64_t i : material->getRepresentationOrder()) {
        AxFRepresentationNode* node = edit != nullptr ? material->getInputSemantic(i) : nullptr;
        if (node == nullptr) node = material->getRepresentationByIndex(i);
        if (node != nullptr) {
            addChild(std::make_unique<AxFRepresentationItem>(node, &cache));
            continue;
        }
        // A type this system cannot open keeps its place, class and description.
        auto placeholder =
            std::make_unique<AxFRepresentationItem>(AxFRepresentationKind::None, material->getRepresentationVersion(i));
        placeholder->representationClass = material->getRepresentationClass(i);
        placeholder->description = material->getRepresentationDescription(i);
        addChild(std::move(placeholder));
    }
}

// Wraps a single representation, so the item has one child whatever else the material holds. A
// representation outside a material leaves the names and spectra at their defaults, and the null
// cache makes the child use one of its own.
AxFMaterialItem::AxFMaterialItem(AxFRepresentationNode* representation) {
    if (representation == nullptr) return;
    if (AxFMaterialNode* material = getOwningMaterial(representation)) {
        name = material->getName();
        wideName = unescapeNodeName(name);
        exampleSpectra = readSpectrumArray(material->findExampleSpectraNode());
    }
    addChild(std::make_unique<AxFRepresentationItem>(representation, nullptr));
}

}  // namespace axf::resource
