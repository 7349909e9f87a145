// Opens the input as an AxF file, read-only, loaded in full and on demand, and reads every node,
// attribute and dataset it reaches, follows every link and chain of superseding nodes, and reads
// every compound dataset as a table, and asks every resource and operator its typed questions;
// builds a BRDF model description from every specular-model node and creates its model;
// reads the model description of every item of every material's item tree, and every
// representation item as a coating layer; loads every representation as an SVBRDF record, and
// every material's first representation as layers into one; reads every DodAzuze2 and every
// first-generation car paint and evaluates it;
// reads every device spec and geometry collection as measurement nodes and the record of every
// measurement; then loads the whole file into a document and writes that into a fresh file. Inputs that crash
// inside HDF5 itself are kept in hdf5_crashes/ (see README there) and are not part of the seed
// corpus.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/document.h"
#include "axf/fuzz/fuzz_input_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/required_version.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/item.h"
#include "axf/resource/material_item.h"
#include "axf/resource/representation_item.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/coating_layer.h"
#include "processing/brdf/layered_representation.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/read_specular_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/carpaint/carpaint_base.h"
#include "processing/carpaint/carpaint_eval.h"
#include "processing/carpaint/fuzz/legacy_flakes_fuzz.h"
#include "processing/carpaint/legacy_carpaint_base.h"
#include "processing/carpaint/legacy_carpaint_data.h"
#include "processing/constants/constants.h"
#include "processing/measurementexchange/axf_measurement_nodes.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/texture.h"

namespace {

// Bounds of the walk, so that a file of many small nodes still finishes quickly.
constexpr int kMaxNodes = 2000;
constexpr std::uint64_t kMaxElements = 1 << 20;

void readDatasets(axf::AxFBaseNode* node) {
    std::vector<std::string> names;
    node->getDatasetNames(names, true);
    for (const auto& name : names) {
        try {
            bool utf8 = false;
            const auto type = node->getDatasetScalarType(name, true, &utf8);
            std::vector<std::uint64_t> dims;
            node->getDatasetDims(name, dims);
            (void)node->getDatasetDataType(name);
            (void)node->getDatasetFlags(name);
            const std::uint64_t size = node->getDatasetSize(name);
            if (type == axf::AxFScalarType::string) {
                axf::EncodedString value;
                node->readStringValue(name, value);
                axf::EncodedStringList list;
                node->readStringArray(name, list);
                (void)list.toWide();
                std::string link;
                if (node->readLink(name, link, false)) {
                    (void)node->getLinkPath(name, true, "");
                    if (axf::AxFBaseNode* target = node->followLink(name, ""))
                        (void)node->getReferencePath(target, true, true);
                }
                continue;
            }
            if (type == axf::AxFScalarType::compound) {
                if (size > kMaxElements) continue;
                axf::AxFTable table;
                node->readTable(name, table, {});
                if (!table.empty()) node->readTable(name, table, {table.begin()->first});
                continue;
            }
            if (size == 0 || size > kMaxElements || type == axf::AxFScalarType::compound) continue;
            std::vector<double> values(size);
            node->readDataset(name, values.data(), size, axf::nativeTypeId(axf::NativeType::float64));
            std::vector<std::uint16_t> halves(size);
            node->readHalfOrFloat(name, halves.data(), size);
            if (!dims.empty()) {
                std::vector<std::uint64_t> offsets(dims.size(), 0), counts(dims.size(), 1);
                node->readDatasetRegion(name, values.data(), axf::nativeTypeId(axf::NativeType::float64),
                                        static_cast<int>(dims.size()), offsets.data(), counts.data(), nullptr, 1);
            }
        } catch (const std::exception&) {
            // "HDF5 call failed" and "Unknown scalar type" are the store's answers to a broken file.
        }
    }
}

// Flakes patches and directions, car-paint lobes, BTF tables, and the versions of devices,
// geometries, measurements and samples.
void readMeasuredNodes(axf::AxFBaseNode* node) {
    if (auto* flakes = dynamic_cast<axf::AxFCarpaintFlakesNode*>(node)) {
        std::vector<std::vector<float>> directions;
        if (flakes->getDatasetSize("Lights") <= kMaxElements) (void)flakes->readLights(directions);
        if (flakes->getDatasetSize("Views") <= kMaxElements) (void)flakes->readViews(directions);
        const std::uint64_t h = flakes->getPatchHeight(), w = flakes->getPatchWidth(), c = flakes->getPatchChannels();
        if (h != 0 && w != 0 && c != 0 && h <= kMaxElements / w && h * w <= kMaxElements / c) {
            std::vector<std::uint16_t> patch(h * w * c);
            (void)flakes->readPatches(0, 1, patch.data(), patch.size());
            (void)flakes->readPatches(flakes->getPatchCount(), 1, patch.data(), patch.size());
        }
    }
    if (auto* carpaint = dynamic_cast<axf::AxFCarpaintNode*>(node)) {
        float p[3];
        for (int i = 0, n = carpaint->getLobeCount(); i < n && i < 8; ++i) (void)carpaint->getLobe(i, p[0], p[1], p[2]);
        (void)carpaint->getWidthMM();
        (void)carpaint->getHeightPixel();
    }
    if (auto* btf = dynamic_cast<axf::AxFChunkedDataNode*>(node)) {
        try {
            std::vector<axf::AxFChunkedDataNode::LightEntry> lights;
            (void)btf->getLightCount();
            (void)btf->getLights(lights);
        } catch (const std::exception&) {
        }
        try {
            std::vector<axf::AxFChunkedDataNode::ViewEntry> views;
            (void)btf->getViewCount();
            (void)btf->getViews(views);
        } catch (const std::exception&) {
        }
        (void)btf->getVariant();
        (void)btf->getTextureOrigin();
        (void)btf->getWidthMM();
        (void)btf->getHeightPixel();
        (void)btf->getChannelCount();
    }
    if (auto* spec = dynamic_cast<axf::AxFDeviceSpecNode*>(node)) (void)axf::getEffectiveVersion(spec);
    if (auto* geometry = dynamic_cast<axf::AxFMeasurementGeometryNode*>(node)) (void)axf::getEffectiveVersion(geometry);
    if (auto* measurement = dynamic_cast<axf::AxFMeasurementNode*>(node)) (void)axf::getEffectiveVersion(measurement);
    if (auto* sample = dynamic_cast<axf::AxFMeasurementSampleNode*>(node)) (void)axf::getEffectiveVersion(sample);
    if (auto* info = dynamic_cast<axf::AxFProcessingInfoNode*>(node)) {
        float corners[12];
        (void)info->getDeviceSpec();
        (void)info->readTargetPos3D(corners);
        (void)info->hasTargetPos2D();
    }
}

// The rules of the node types that follow links and operands: orders and required versions of
// materials and representations, and the search of every lookup's locations.
void readNodeTypes(axf::AxFBaseNode* node) {
    try {
        if (auto* material = dynamic_cast<axf::AxFMaterialNode*>(node)) {
            (void)material->getRepresentationOrder();
            (void)material->getRequiredVersion();
            (void)material->getPreferredRepresentation();
            (void)material->isUsedAsLayer();
            std::vector<axf::AxFMaterialNode*> layers;
            material->collectLayerMaterials(layers);
        }
        if (auto* representation = dynamic_cast<axf::AxFRepresentationNode*>(node)) {
            (void)axf::getRequiredVersion(representation);
            (void)representation->getKind();
            (void)representation->getVersion();
            (void)representation->getDescription();
            (void)representation->getRootRepresentationClass();
            representation->forEachPreviewImage([](const axf::AxFResourceNode&, auto) { return true; });
        }
        if (auto* parameters = dynamic_cast<axf::AxFPreviewImageParametersNode*>(node)) {
            (void)parameters->getCreator({});
            (void)parameters->getIllumination({});
            (void)parameters->getTechnique({});
            std::vector<std::int32_t> version;
            (void)parameters->readCreatorVersion(version);
        }
        if (auto* lookup = dynamic_cast<axf::AxFAbstractLookupOperatorNode*>(node)) {
            std::vector<std::string> locations;
            lookup->getResourceLocations(locations);
            for (const auto& location : locations) (void)lookup->findResourceNode(location);
            (void)axf::getResourceTextureType(lookup);
            (void)lookup->isHalfPrecision();
            (void)lookup->getColorSpecNode();
            std::vector<std::wstring> layout;
            (void)lookup->getLayout(layout);
            (void)lookup->getTextureOrigin({}, 0);
            (void)lookup->getResourceType({});
        }
        if (auto* op = dynamic_cast<axf::AxFResourceOperatorNode*>(node)) {
            std::int32_t w = 0, h = 0;
            (void)op->getPixelSize(w, h);
            (void)op->hasSpatialExtent();
            (void)op->supportsSpectral(false);
        }
        readMeasuredNodes(node);
        // Every resource's values and image; levels and items are visited on their own, and
        // data beyond the walk's bound is left unread.
        auto* resource = dynamic_cast<axf::AxFResourceNode*>(node);
        if (resource != nullptr && resource->getDatasetSize("Data") <= kMaxElements) {
            (void)resource->getWidthPixel(0, false);
            (void)resource->getHeightPixel(0, false);
            (void)resource->getWidthMM(0, false);
            (void)resource->getTextureOrigin({}, false);
            (void)resource->getResourceType({}, false);
            (void)resource->isSpectral();
            (void)resource->isHalfPrecision();
            float color[3];
            float scalar = 0;
            (void)resource->getColor3(color);
            (void)resource->getScalar(scalar);
            std::vector<float> values, wavelengths;
            (void)resource->getValues(values);
            (void)resource->getSpectrum(wavelengths, values);
            std::vector<std::uint64_t> order, extents;
            (void)resource->getChannelExtents(order, extents);
            if (!resource->isEnumeration()) {
                axf::FloatTextures images;
                (void)resource->readImages(images, false);
                (void)resource->readImages(images, true);
            }
        }
    } catch (const std::exception&) {
    }
}

// A BRDF model description from every specular-model node, with the first sheen-model node
// among the same operands, and the model the factory makes of it.
void readModelDescription(axf::AxFBaseNode* node) {
    auto* specular = dynamic_cast<axf::AxFSpecularModelNode*>(node);
    if (specular == nullptr) return;
    try {
        axf::AxFSheenModelNode* sheen = nullptr;
        if (axf::AxFBaseNode* operands = specular->getParent()) {
            const std::uint64_t count = operands->getChildCount();
            for (std::uint64_t i = 0; i < count && sheen == nullptr; ++i)
                sheen = dynamic_cast<axf::AxFSheenModelNode*>(operands->getIndexedChild(i));
        }
        const KORVELT::brdf::BrdfModelInfo info(specular, {}, sheen);
        delete info.createModel();
    } catch (const std::exception&) {
    }
}

// A representation item as a coating layer, with the questions its writers ask. The layer holds
// the item without owning it: the tree outlives the layer.
void readCoatingLayer(axf::resource::AxFItem* item) {
    auto* representation = dynamic_cast<axf::resource::AxFRepresentationItem*>(item);
    if (representation == nullptr) return;
    KORVELT::brdf::CoatingLayer layer;
    if (!layer.initialize(std::shared_ptr<axf::resource::AxFRepresentationItem>(std::shared_ptr<void>(), representation),
                          nullptr))
        return;
    (void)layer.getStorageForm(axf::RepresentationClass(std::wstring(L"DodAzuze2")));
    (void)layer.hasNormalMap();
    (void)layer.getUniformIOR();
    (void)layer.getTransmissionColorTexture(true);
    (void)layer.getResolution();
}

// The model description of every item of a material's item tree, the model made of it, and each
// representation item read as a coating layer.
void readItemDescriptions(axf::AxFBaseNode* node) {
    auto* material = dynamic_cast<axf::AxFMaterialNode*>(node);
    if (material == nullptr) return;
    try {
        axf::resource::AxFMaterialItem root(material, false);
        int visited = 0;
        for (axf::resource::AxFItem* item = &root; item != nullptr && visited < kMaxNodes;
             item = axf::resource::getNextItem(item, false), ++visited) {
            try {
                KORVELT::brdf::BrdfModelInfo info;
                if (KORVELT::brdf::readSpecularModel(info, item)) delete info.createModel();
            } catch (const std::exception&) {
            }
            try {
                readCoatingLayer(item);
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
}

// One position through the parameter block and the evaluation, as a decoder samples it.
void evaluateOnePosition(const KORVELT::brdf::svbrdf& record) {
    (void)record.getUsedParameterTypes();
    (void)record.getRequiredVersion();
    const double position[2] = {0.5, 0.5};
    const float up[3] = {0.0f, 0.0f, 1.0f};
    std::vector<float> values(record.targetColorSpec ? record.targetColorSpec->getNumChannels() : 0);
    float alpha = 0.0f;
    record.evaluate(values.data(), values.size(), position, axf::ImageOrigin(), true, true, nullptr, &alpha, up, up,
                    true);
}

// Every representation as an SVBRDF record; refusals are expected. Items whose resources exceed
// the walk's bound are not loaded.
void readSvbrdf(axf::AxFBaseNode* node) {
    auto* representation = dynamic_cast<axf::AxFRepresentationNode*>(node);
    if (representation == nullptr) return;
    try {
        std::vector<axf::AxFResourceNode*> resources;
        axf::AxFRepresentationNode::collectResourceNodes(representation, resources);
        for (axf::AxFResourceNode* resource : resources)
            if (resource->getDatasetSize("Data") > kMaxElements) return;
        KORVELT::brdf::svbrdf record;
        KORVELT::brdf::loadSvbrdfFromMaterial(record, representation, nullptr);
        evaluateOnePosition(record);
    } catch (const std::exception&) {
    }
}

// The first representation of every material as layers, loaded into an SVBRDF record with its
// item rebuilt from the layers; refusals are expected.
void readLayered(axf::AxFBaseNode* node) {
    auto* material = dynamic_cast<axf::AxFMaterialNode*>(node);
    if (material == nullptr) return;
    try {
        KORVELT::brdf::LayeredRepresentation layered;
        layered.readFromMaterial(material, nullptr);
        KORVELT::brdf::svbrdf record;
        KORVELT::brdf::loadLayeredSvbrdf(record, layered, axf::resource::ColorSpec::sRgbE(), true, nullptr);
        evaluateOnePosition(record);
    } catch (const std::exception&) {
    }
}

// Every top-level DodAzuze2 representation through both readers and the decoder loading, and
// one evaluation of what was loaded; refusals are expected. Representations whose resources
// exceed the walk's bound are skipped, as for the SVBRDF records.
void readCarPaint(axf::AxFBaseNode* node) {
    auto* representation = dynamic_cast<axf::AxFRepresentationNode*>(node);
    if (representation == nullptr || representation->getParentRepresentation() != nullptr) return;
    try {
        if (representation->getRepresentationClass(true) != axf::ERepresentationClassBase::DodAzuze2) return;
        std::vector<axf::AxFResourceNode*> resources;
        axf::AxFRepresentationNode::collectResourceNodes(representation, resources);
        for (axf::AxFResourceNode* resource : resources)
            if (resource->getDatasetSize("Data") > kMaxElements) return;
        (void)KORVELT::cpa2::CarPaintBase::supportsRepresentation(representation);
        const auto target = axf::resource::ColorSpec::sRgbE();
        for (int reader = 0; reader < 4; ++reader) {
            try {
                KORVELT::cpa2::CarPaintData data;
                KORVELT::cpa2::CarPaintBase base;
                auto item = std::make_shared<axf::resource::AxFRepresentationItem>(representation, nullptr);
                if (reader == 0) data.readFromAxF(representation, target, 1, nullptr, nullptr);
                if (reader == 1) data.readFromItem(item, target, 1, nullptr, nullptr);
                if (reader == 2) KORVELT::cpa2::validateColorSpecs(base, representation, data, target, 1, nullptr, nullptr);
                if (reader == 3) KORVELT::cpa2::validateColorSpecs(base, item, data, target, 1, nullptr, nullptr);
                std::vector<float> out(std::max<std::uint64_t>(
                    {data.colorTable.getChannels(),
                     data.flakes.patches.empty() ? 0 : data.flakes.patches[0].getChannels(), 1}));
                const KORVELT::cpa2::Vec3 a{0.3f, 0.1f, 0.9f}, b{-0.2f, 0.3f, 0.9f};
                float u = 0.25f, v = 0.75f;
                KORVELT::cpa2::evalBrdf(out.data(), 1.0f, data, nullptr, 1.0f, nullptr, data.colorTable, a, b);
                KORVELT::cpa2::CarpaintBTF::eval(data.flakes, out.data(), a, b, u, v, nullptr, nullptr, 1.0f, nullptr);
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
}

// Every first-generation car paint ("Carpaint") read from the read-only file and prepared, its
// textures built small and its flakes evaluated at directions seeded from the input; refusals
// are expected. Representations whose patches, table or directions exceed the walk's bound are
// skipped.
void readLegacyCarPaint(axf::AxFBaseNode* node, const std::uint8_t* data, std::size_t size) {
    auto* paint = dynamic_cast<axf::AxFCarpaintNode*>(node);
    if (paint == nullptr) return;
    try {
        if (axf::AxFCarpaintFlakesNode* flakes = paint->getFlakes(false)) {
            constexpr std::uint64_t kMaxDirections = 3 * 1024;
            if (flakes->getDatasetSize("Patches") > kMaxElements || flakes->getDatasetSize("SynthMap") > kMaxElements ||
                flakes->getDatasetSize("Views") > kMaxDirections || flakes->getDatasetSize("Lights") > kMaxDirections)
                return;
        }
        if (axf::AxFTabulatedBrdfNode* table = paint->getTabulatedBrdf(false))
            if (table->getDatasetSize("Data") > kMaxElements) return;
        KORVELT::carpaint::CarPaintBase base;
        KORVELT::carpaint::CarPaintData paintData;
        // Built smaller than in use, to keep runs short.
        paintData.btf.lightLut.resolution = 32;
        KORVELT::carpaint::readFromAxF(base, paint, true, paintData, axf::resource::ColorSpec::sRgbE().get());
        KORVELT::carpaint::fuzz::exerciseFlakes(paintData.btf, data, size);
    } catch (const std::exception&) {
    }
}

// Every material as a translucent clear coat over a volume: the search for the representation,
// the layered reader and the checks of the volume's values.
void readTranslucent(axf::AxFBaseNode* node) {
    auto* material = dynamic_cast<axf::AxFMaterialNode*>(node);
    if (material == nullptr) return;
    try {
        KORVELT::translucency::TranslucentMaterial translucent;
        translucent.readFromAxFMaterial(material, nullptr);
    } catch (const std::exception&) {
    }
}

// Collections of device specs and geometries through the measurement reader, and the short
// record of every measurement.
void readMeasurements(axf::AxFBaseNode* node) {
    KORVELT::measurement::AxFMeasurementNodeReader reader(axf::AxFVersion(1, 8, 0));
    if (auto* specs = dynamic_cast<axf::AxFDeviceSpecCollectionNode*>(node)) {
        for (std::uint64_t i = 0; i < specs->getChildCount(); ++i) {
            try {
                (void)reader.readDeviceSpecNode(specs->getChildByIndex(i, true));
            } catch (const std::exception&) {
            }
        }
    }
    try {
        if (auto* geometries = dynamic_cast<axf::AxFMeasurementGeometryCollectionNode*>(node))
            (void)reader.readGeometryNodes(geometries, nullptr);
    } catch (const std::exception&) {
    }
    if (auto* measurement = dynamic_cast<axf::AxFMeasurementNode*>(node))
        (void)KORVELT::measurement::readDeviceRecord(measurement);
}

// Loads a document of the whole file, following links, with and without a filter, and writes
// it into a fresh file.
void documents(axf::AxFFile& file) {
    static const std::string outPath = axf::fuzz::inputFilePath("axf-file-fuzz") + ".out.axf";
    axf::AxFDocReadFilter filter;
    filter.predicate = [](axf::AxFBaseNode* node, const axf::AxFDocReadFilter&) { return node->getName().size() % 2 == 0; };
    const axf::AxFDocReadFilter* const filters[] = {nullptr, &filter};
    for (const axf::AxFDocReadFilter* used : filters) {
        try {
            axf::AxFDocument doc(file.getRootNode(), used, true);
            axf::AxFFile out(std::wstring(outPath.begin(), outPath.end()), true, false, false);
            if (out.isOpen()) (void)doc.writeToNode(out.getRootNode(), true);
            (void)doc.copy();
        } catch (const std::exception&) {
        }
    }
    ::unlink(outPath.c_str());
}

void walk(const std::wstring& path, bool onDemand, const std::uint8_t* data, std::size_t size) {
    axf::AxFFile file(path, false, true, onDemand);
    if (!file.isOpen()) return;
    int visited = 0;
    try {
        (void)file.readVersion();
        (void)file.findMaterialsNode();
        for (axf::AxFBaseNode* node = file.getRootNode(); node != nullptr && visited < kMaxNodes;
             node = axf::nextNodeInTree(node, false), ++visited) {
            (void)node->getComment();
            (void)node->getId();
            (void)node->getChildNames("", true);
            (void)node->getChildNames("com.orvane.Regular", false);
            (void)node->getChildCount();
            (void)axf::getSupersedingNode(node, axf::AxFVersion::current());
            (void)node->getTopRepresentation();
            readDatasets(node);
            readNodeTypes(node);
            readModelDescription(node);
            readItemDescriptions(node);
            readSvbrdf(node);
            readLayered(node);
            readCarPaint(node);
            readLegacyCarPaint(node, data, size);
            readTranslucent(node);
            readMeasurements(node);
        }
    } catch (const std::exception&) {
    }
    documents(file);
}

}  // namespace

// HDF5 1.10 leaks the metadata-cache entry of an object header it fails to decode (allocated in
// H5C_protect; kept as hdf5_crashes/leak-H5Oget_info_by_idx2.axf). HDF5 has no frame pointers,
// so the fast unwinder sees only the library: leaks allocated inside it are suppressed, leaks of
// our own code still end the run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhdf5_serial.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    axf::fuzz::withInputFile("axf-file-fuzz", data, size, [data, size](const std::wstring& path) {
        walk(path, false, data, size);
        walk(path, true, data, size);
    });
    return 0;
}
