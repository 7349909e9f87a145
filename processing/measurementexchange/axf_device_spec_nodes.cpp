/*
 * Converts between device descriptions and the device spec nodes of an AxF file, for single-angle,
 * multi-angle and sphere devices. Writing picks a unique node name, creates the node type that
 * matches the description, then stores texts, geometries, the preview link and finally a version
 * derived from the geometries. Reading goes the other way and chooses the description type from
 * the node type. The search for an existing node reads the children back one after the other and
 * compares each with the wanted device.
 */
#include "processing/measurementexchange/axf_device_spec_nodes.h"

#include <stdexcept>

#include "axf/axf_file.h"
#include "axf/nodes/measurement_nodes.h"
#include "axf/nodes/node_classes.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/geometry.h"
#include "processing/measurementexchange/detail/axf_node_values.h"

namespace KORVELT::measurement {

using namespace ov::measurement;

namespace {

using detail::fail;

// Gives the three node types one return type, so the choice in writeDeviceSpecNode can assign to a
// single pointer.
template <class T>
axf::AxFBaseNode* createSpecNode(axf::AxFDeviceSpecCollectionNode* collection, const std::string& name) {
    return collection->createChild<T>(name, false);
}

// An empty text leaves no dataset at all; readDeviceSpecNode falls back to an empty text for it
// and then keeps the description's own value.
void writeText(axf::AxFBaseNode* node, const char* name, const std::wstring& text) {
    if (!text.empty()) node->writeWStringDataset(name, text);
}

}  // namespace

std::string makeDeviceSpecNodeName(axf::AxFDeviceSpecCollectionNode* collection, const DeviceDescription& description) {
    // "%s.%s.%s" of the three texts; glibc's swprintf would read %s as narrow text, so join.
    const std::wstring text =
        description.getManufacturer() + L"." + description.getModel() + L"." + description.getSerialNumber();
    // Escaping comes first so that the name is compared in the form in which the children are
    // stored. Texts "Maker", "M1" and "7" join to "Maker.M1.7"; empty texts still leave both dots.
    return axf::makeUniqueNameAmong(axf::escapeNodeName(text), collection->getChildNames("", true), "_");
}

AxFPendingNode writeDeviceSpecNode(axf::AxFDeviceSpecCollectionNode* collection, const DeviceDescription& description) {
    const std::string name = makeDeviceSpecNodeName(collection, description);
    axf::AxFBaseNode* created = nullptr;
    // The dynamic type of the description decides the node type, and the casts below rely on it:
    // only these three fixed-geometry kinds get past this chain.
    if (dynamic_cast<const SingleAngleDeviceDescription*>(&description) != nullptr)
        created = createSpecNode<axf::AxFSingleAngleDeviceSpecNode>(collection, name);
    else if (dynamic_cast<const MultiAngleDeviceDescription*>(&description) != nullptr)
        created = createSpecNode<axf::AxFMultiAngleDeviceSpecNode>(collection, name);
    else if (dynamic_cast<const SphereDeviceDescription*>(&description) != nullptr)
        created = createSpecNode<axf::AxFSphereGeometryDeviceSpecNode>(collection, name);
    else
        fail("unsupported device description type");
    if (created == nullptr) fail("failed to create new node");
    AxFPendingNode pending(collection, created);
    auto* node = static_cast<axf::AxFFixedGeometryDeviceSpecNode*>(created);

    writeText(node, "Manufacturer", description.getManufacturer());
    writeText(node, "Model", description.getModel());
    writeText(node, "SerialNumber", description.getSerialNumber());
    writeText(node, "CalibrationStandard", description.getCalibrationStandard());

    axf::AxFMeasurementGeometryCollectionNode* geometries = node->getGeometriesNode(true);
    if (geometries == nullptr) fail("failed to create geometry collection node");
    const std::shared_ptr<const Geometry> preview = description.getPreviewGeometry();
    axf::AxFMeasurementGeometryNode* previewNode = nullptr;
    const auto& fixed = static_cast<const FixedGeometryDeviceDescription&>(description);
    for (const auto& geometry : fixed.getGeometries()) {
        axf::AxFMeasurementGeometryNode* geometryNode = writeGeometryNode(geometries, *geometry);
        // Compares object identity, not values: a preview that merely equals a listed geometry is
        // not recognised here and is written as a node of its own below.
        if (geometry.get() == preview) previewNode = geometryNode;
    }
    // The link needs a node to point to, so a preview that is not among the device's geometries is
    // added to the same collection.
    if (preview && previewNode == nullptr) {
        previewNode = writeGeometryNode(geometries, *preview);
        if (previewNode == nullptr) fail("failed to create preview geometry node");
    }
    // Written only after the geometries, since the reference path is taken from the preview's
    // finished node. Without a preview there is no link.
    if (preview) node->writeLink("PreviewGeometry", node->getReferencePath(previewNode, true, true));

    if (const auto* sphere = dynamic_cast<const SphereDeviceDescription*>(&description)) {
        detail::writePlainScalar(node, "SphereRadiusMM", sphere->getSphereRadiusMM());
        detail::writePlainScalar(node, "SphereOpeningRadiusMM", sphere->getSphereOpeningRadiusMM());
    }
    // The spec is at least version 1.8.0 and rises to the highest effective version among its
    // geometry nodes: with geometries at 1.8.0 and 1.9.0 it becomes 1.9.0. This has to follow all
    // geometry writes, the added preview included. The reader refuses versions above its
    // supportedVersion.
    axf::AxFVersion version(1, 8, 0);
    for (const std::string& child : geometries->getChildNames("", true))
        if (auto* geometryNode = geometries->getChild<axf::AxFMeasurementGeometryNode>(child))
            version = std::max(version, axf::getEffectiveVersion(geometryNode));
    node->setVersion(version);
    if (pending.node == nullptr) fail("node is already persistent");
    return pending;
}

ov::not_null<std::shared_ptr<DeviceDescription>> AxFMeasurementNodeReader::readDeviceSpecNode(axf::AxFBaseNode* specNode) {
    // Set before any check, so the member also changes when the node is then refused, and
    // findDeviceSpecNode moves it to each child it reads.
    node = specNode;
    auto* spec = dynamic_cast<axf::AxFDeviceSpecNode*>(specNode);
    if (spec == nullptr) fail("unsupported device spec node type");
    if (spec->getVersion() > supportedVersion) fail("unsupported device spec version");
    std::shared_ptr<FixedGeometryDeviceDescription> description;
    if (dynamic_cast<axf::AxFSingleAngleDeviceSpecNode*>(spec) != nullptr) {
        description = std::make_shared<SingleAngleDeviceDescription>();
    } else if (dynamic_cast<axf::AxFMultiAngleDeviceSpecNode*>(spec) != nullptr) {
        description = std::make_shared<MultiAngleDeviceDescription>();
    } else if (dynamic_cast<axf::AxFSphereGeometryDeviceSpecNode*>(spec) != nullptr) {
        auto sphere = std::make_shared<SphereDeviceDescription>();
        // A missing radius reads as 0.
        sphere->setSphereRadiusMM(detail::readFloat64(spec, "SphereRadiusMM", 0.0));
        sphere->setSphereOpeningRadiusMM(detail::readFloat64(spec, "SphereOpeningRadiusMM", 0.0));
        description = sphere;
    } else {
        fail("unsupported device spec node type");
    }
    // Only non-empty texts are set, so a missing dataset leaves whatever the new description
    // starts with.
    if (const auto text = spec->readWStringOr("Manufacturer", L""); !text.empty()) description->setManufacturer(text);
    if (const auto text = spec->readWStringOr("Model", L""); !text.empty()) description->setModel(text);
    if (const auto text = spec->readWStringOr("SerialNumber", L""); !text.empty()) description->setSerialNumber(text);
    if (const auto text = spec->readWStringOr("CalibrationStandard", L""); !text.empty())
        description->setCalibrationStandard(text);

    // Stays null if the link leads to something other than a geometry node; the description then
    // gets a preview only if readGeometryNodes supplies one.
    auto* previewNode = dynamic_cast<axf::AxFMeasurementGeometryNode*>(spec->followLink("PreviewGeometry", ""));
    axf::AxFMeasurementGeometryCollectionNode* geometries = spec->findGeometriesNode();
    if (geometries == nullptr) fail("missing geometry collection node");
    GeometryNodeList list = readGeometryNodes(geometries, previewNode);
    for (const auto& geometry : list.geometries) description->emplaceGeometry(geometry);
    // The preview found along with the geometries is preferred. The linked node is read on its own
    // only if that gave none, and with neither the preview is left unset.
    if (list.preview)
        description->setPreviewGeometry(list.preview);
    else if (previewNode != nullptr)
        description->setPreviewGeometry(readGeometryNode(previewNode).get());
    return ov::not_null<std::shared_ptr<DeviceDescription>>(std::move(description));
}

// Returns the first child that describes the same device, or null if there is none, as in an empty
// collection. Each candidate is read completely, geometries included, so the cost grows with the
// collection.
axf::AxFDeviceSpecNode* AxFMeasurementNodeReader::findDeviceSpecNode(axf::AxFDeviceSpecCollectionNode* collection,
                                                                     const DeviceDescription& description) {
    for (std::uint64_t i = 0; i < collection->getChildCount(); ++i) {
        auto* child = dynamic_cast<axf::AxFDeviceSpecNode*>(collection->getChildByIndex(i, true));
        // A child of another type ends the search with an exception that names its index, rather
        // than being skipped.
        if (child == nullptr)
            throw std::runtime_error("invalid node " + std::to_string(i) + " in device spec collection");
        if (readDeviceSpecNode(child)->isSameDevice(description)) return child;
    }
    return nullptr;
}

}  // namespace KORVELT::measurement
