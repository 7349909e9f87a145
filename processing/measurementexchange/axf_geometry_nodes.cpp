/*
 * Turns measurement geometries into trees of AxF nodes and builds geometry objects back from them.
 * Writing goes through writePendingGeometryNode: it creates a uniquely named node, adds the
 * pickup, emitter and aperture children, then the descriptive datasets, and sets the version last,
 * because that is derived from the finished children. A guard object holds the new node meanwhile
 * and removes it if a step throws. Reading starts in readGeometryNode, which checks the version,
 * rebuilds the geometry from the children and only then applies illumination and name. Searching
 * for an equal geometry uses that same reading path, so both directions have to agree on dataset
 * names and defaults.
 */
#include "processing/measurementexchange/axf_geometry_nodes.h"

#include <cmath>
#include <stdexcept>

#include <Imath/half.h>

#include "axf/axf_file.h"
#include "axf/nodes/measurement_nodes.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/spectral_projection.h"
#include "libs/measurement/common/detail/smart_enum_impl.h"
#include "libs/measurement/geometry/annular_image_geometry.h"
#include "libs/measurement/geometry/annular_spot_geometry.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_image_geometry.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"
#include "libs/measurement/geometry/diffuse_ortho_image_geometry.h"
#include "libs/measurement/geometry/gloss_geometry.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "processing/measurementexchange/detail/axf_node_values.h"
#include "processing/utils/logging.h"

// Pairs with the extern template declaration at the end of the header: other files that include it
// rely on this one instantiation, and linking would fail without it.
template class ov::SmartEnum<KORVELT::measurement::ESphereModeBase>;

namespace KORVELT::measurement {

using namespace ov::measurement;
using axf::AxFBaseNode;
using Vector3 = ov::MatrixT<double, 3, 1>;

namespace {

using detail::fail;
using detail::writePlainScalar;

// Copies the components into one contiguous array, since the dataset writer takes a plain pointer
// to doubles.
void writeVector(AxFBaseNode* node, const std::string& name, const Vector3& v) {
    const double values[3] = {v[0], v[1], v[2]};
    detail::writePlainDataset(node, name, values, 3, 1);
}

// The child of class T under `name`, replacing a child of another class.
template <class T>
T* getOrCreateComponent(AxFBaseNode* parent, const std::string& name, const char* error) {
    // A null child is turned into an exception here, so callers can use the result without a check
    // of their own.
    T* child = parent->getOrCreateChild<T>(name, true);
    if (child == nullptr) fail(error);
    return child;
}

// Callers run this after they have written the node's datasets. The versions of the emitter,
// pickup and aperture later feed the version of the geometry node above them.
template <class T>
void storeOwnVersion(T* node) {
    node->setVersion(node->getRequiredVersion());
}

// Picks one of three light nodes by the concrete geometry class. The base class cast gives access
// to the angle or direction, while the extra casts admit just the listed spot, image and gloss
// classes; another subclass would fall through to the sphere part at the end.
void writeEmitter(axf::AxFMeasurementGeometryNode* node, const Geometry& geometry) {
    if (const auto* annular = dynamic_cast<const AnnularGeometry*>(&geometry);
        annular != nullptr && (dynamic_cast<const AnnularSpotGeometry*>(&geometry) != nullptr ||
                               dynamic_cast<const AnnularImageGeometry*>(&geometry) != nullptr)) {
        auto* emitter = getOrCreateComponent<axf::AxFAnnularLightNode>(node, "Emitter",
                                                                       "failed to create axf annular light node");
        writePlainScalar(emitter, "InclinationAngle", annular->getLightAngle());
        storeOwnVersion(emitter);
        return;
    }
    // Gloss shares the directional light with the bidirectional kinds, so the emitter node alone
    // cannot tell them apart on reading. The StandardGeometry key does that in readGeometryNode.
    if (const auto* bidirectional = dynamic_cast<const BidirectionalGeometry*>(&geometry);
        bidirectional != nullptr && (dynamic_cast<const BidirectionalSpotGeometry*>(&geometry) != nullptr ||
                                     dynamic_cast<const BidirectionalImageGeometry*>(&geometry) != nullptr ||
                                     dynamic_cast<const GlossGeometry*>(&geometry) != nullptr)) {
        auto* emitter = getOrCreateComponent<axf::AxFDirectionalLightNode>(
            node, "Emitter", "failed to create axf directional light node");
        writeVector(emitter, "Direction", bidirectional->getLightDirection());
        storeOwnVersion(emitter);
        return;
    }
    // With the check in writeGeometrySources done first, what arrives here is a sphere or a
    // diffuse orthographic image.
    auto* emitter = getOrCreateComponent<axf::AxFSphereGeometryNode>(node, "Emitter",
                                                                     "failed to create axf sphere geometry node");
    SphereMode mode;
    if (const auto* sphere = dynamic_cast<const SphereGeometry*>(&geometry)) {
        // Transmission is tested before the specular states, so a transmission sphere is stored as
        // Diffuse whatever those report. A sphere that matches none of the three cases is refused.
        if (sphere->isForTransmission()) {
            mode.assign(ESphereModeBase::Diffuse);
        } else if (sphere->isSpecularExcluded()) {
            mode.assign(ESphereModeBase::SpecularExcluded);
            // The apex angle is stored for this mode alone, and readGeneralGeometry asks for it
            // under the same mode.
            writePlainScalar(emitter, "SpecularExcludedApexAngle", sphere->getSpecularExcludedConeApexAngle());
        } else if (sphere->isSpecularIncluded()) {
            mode.assign(ESphereModeBase::SpecularIncluded);
        } else {
            fail("unsupported sphere geometry");
        }
    } else {
        // A diffuse orthographic image has no sphere mode of its own and gets this fixed one. For
        // image geometries the reader returns before it looks at the mode, so the value does not
        // affect them.
        mode.assign(ESphereModeBase::SpecularIncluded);
    }
    writeSphereMode(emitter, mode);
    storeOwnVersion(emitter);
}

// The last cast is to a reference and throws std::bad_cast for a class not handled above it.
// writeGeometrySources rules that out by calling isStoredKind first.
Vector3 viewDirectionOf(const Geometry& geometry) {
    if (const auto* annular = dynamic_cast<const AnnularGeometry*>(&geometry)) return annular->getViewDirection();
    if (const auto* bidirectional = dynamic_cast<const BidirectionalGeometry*>(&geometry))
        return bidirectional->getViewDirection();
    if (const auto* sphere = dynamic_cast<const SphereGeometry*>(&geometry)) return sphere->getViewDirection();
    return dynamic_cast<const DiffuseOrthoImageGeometry&>(geometry).getViewDirection();
}

// Lists the concrete classes that can be stored. A class added here also needs a branch in
// writeEmitter and viewDirectionOf, and a way back in the reading functions, or it would be
// written as a sphere or fail on the cast.
bool isStoredKind(const Geometry& g) {
    return dynamic_cast<const AnnularSpotGeometry*>(&g) != nullptr ||
           dynamic_cast<const AnnularImageGeometry*>(&g) != nullptr ||
           dynamic_cast<const BidirectionalSpotGeometry*>(&g) != nullptr ||
           dynamic_cast<const BidirectionalImageGeometry*>(&g) != nullptr ||
           dynamic_cast<const GlossGeometry*>(&g) != nullptr || dynamic_cast<const SphereGeometry*>(&g) != nullptr ||
           dynamic_cast<const DiffuseOrthoImageGeometry*>(&g) != nullptr;
}

// The kind is checked before any child is created. If a later step throws, the children written so
// far stay under the node, and it is the caller's pending node that clears them away.
void writeGeometrySources(axf::AxFMeasurementGeometryNode* node, const Geometry& geometry) {
    if (!isStoredKind(geometry)) fail("unsupported geometry");
    auto* pickup = getOrCreateComponent<axf::AxFOrthographicViewNode>(node, "Pickup",
                                                                      "failed to create axf orthographic view node");
    writeVector(pickup, "Direction", viewDirectionOf(geometry));
    storeOwnVersion(pickup);
    writeEmitter(node, geometry);
    writeApertureNode(node, *geometry.getAperture());
}

void writeGeometryProperties(axf::AxFMeasurementGeometryNode* node, const Geometry& geometry) {
    if (const std::wstring name = geometry.getName(); !name.empty()) node->writeWStringDataset("Name", name);
    // Both counts are written as soon as one exceeds 1: a line of 1 row and 64 columns stores Rows
    // 1 and Columns 64. A 1 by 1 geometry stores neither, and readCount then supplies 1 for both.
    if (geometry.getRows() > 1 || geometry.getColumns() > 1) {
        writePlainScalar(node, "Rows", static_cast<std::uint32_t>(geometry.getRows()));
        writePlainScalar(node, "Columns", static_cast<std::uint32_t>(geometry.getColumns()));
    }
    const Illumination illumination = geometry.getIllumination();
    // Illumination is either a standard value or a spectrum. A standard value that is not a known
    // one is left out rather than written as text.
    if (const auto* standard = std::get_if<StandardIllumination>(&illumination)) {
        if (standard->isKnownValue()) node->writeWStringDataset("StandardIllumination", standard->wstring());
    } else {
        // A spectrum is stored in two parts, the key Custom and a child node with the data. On
        // reading, the child takes precedence over the key.
        StandardIllumination custom;
        custom.assign(StandardIlluminationBase::Custom);
        node->writeWStringDataset("StandardIllumination", custom.wstring());
        // Without the child the key would claim a spectrum that is not there.
        axf::AxFSpectrumNode* spectrum = node->getIlluminationSpectrumNode(true);
        if (spectrum == nullptr) fail("failed to create axf illumination spectrum node");
        axf::resource::writeSpectrum(spectrum, std::get<ov::Spectrum>(illumination));
    }
    // This key decides on reading whether the node is taken as a gloss geometry or by its emitter
    // class, so it matters beyond display.
    if (const StandardGeometry standard = geometry.getStandard(); standard.isSet())
        node->writeWStringDataset("StandardGeometry", standard.wstring());
}

// A missing child counts as 1.0.0, the lowest value writePendingGeometryNode starts from, and so
// does not raise the maximum taken there.
template <class T>
axf::AxFVersion effectiveChildVersion(axf::AxFMeasurementGeometryNode* node, const char* name) {
    T* child = node->getChild<T>(name);
    return child != nullptr ? axf::getEffectiveVersion(child) : axf::AxFVersion(1, 0, 0);
}

// The stored version of a node, 1.0.0 when none is stored.
template <class T>
axf::AxFVersion storedVersion(T* node) {
    return node->getVersion();
}

// A count that cannot be read means 1, which makes a node without Rows and Columns a spot
// geometry. The explicit return keeps the default even if a failed read had touched the variable.
std::uint32_t readCount(const AxFBaseNode* node, const char* name) {
    std::uint32_t value = 1;
    if (!node->readDataset(name, &value, 1, axf::nativeTypeId(axf::NativeType::uint32))) return 1;
    return value;
}

// Image geometries take their size in millimetres from a rectangle's width and height. A disc has
// no such pair and is refused.
ov::SizeT<double> imageSize(const geometry::Aperture& aperture) {
    const auto* rectangle = dynamic_cast<const geometry::RectangularAperture*>(&aperture);
    if (rectangle == nullptr) fail("unsupported aperture for image geometry");
    return rectangle->getSizeMM();
}

// Turns a missing node and an unreadable Direction into the same exception, so the result always
// comes from stored values and never from the zeros the array starts with.
Vector3 readVector(const AxFBaseNode* node) {
    double v[3] = {0, 0, 0};
    if (node == nullptr || !readDirectionDataset(node, "Direction", v, 3)) fail("unsupported directions");
    return Vector3(v[0], v[1], v[2]);
}

// Rebuilds a gloss geometry from the light direction alone. The stored view direction is not
// passed to the factory but checked against the result, because in a gloss setup the pickup has to
// sit in the specular direction of the light.
std::shared_ptr<Geometry> readGlossGeometry(axf::AxFMeasurementGeometryNode* node) {
    const auto aperture = readApertureNode(node->getChild("Aperture"));
    auto* pickup = node->getChild<axf::AxFOrthographicViewNode>("Pickup");
    auto* emitter = node->getChild<axf::AxFDirectionalLightNode>("Emitter");
    // Stricter than readCount: an absent count is accepted as 1, but a count that is present and
    // unreadable, or has another value, makes the node invalid.
    const auto isOne = [node](const char* name) {
        std::uint32_t value = 0;
        return !node->hasDataset(name) ||
               (node->readDataset(name, &value, 1, axf::nativeTypeId(axf::NativeType::uint32)) && value == 1);
    };
    if (pickup == nullptr || emitter == nullptr || !isOne("Columns") || !isOne("Rows")) fail("invalid gloss geometry");
    const Vector3 view = readVector(pickup);
    const Vector3 light = readVector(emitter);
    auto gloss = GlossGeometry::fromCartesianCoordinates(light, aperture, L"", StandardIllumination());
    if (!gloss->hasSpecularPickup(view)) fail("invalid pair of view and light directions for gloss geometry");
    return gloss.get();
}

// The class of the emitter node and the pixel counts together select the geometry: directional
// light gives a bidirectional image or spot, annular light an annular image or spot, and a sphere
// a diffuse orthographic image or a sphere geometry. With 1 row and 64 columns the image form is
// chosen, with 1 and 1 the spot or sphere form.
std::shared_ptr<Geometry> readGeneralGeometry(axf::AxFMeasurementGeometryNode* node) {
    const std::uint32_t rows = readCount(node, "Rows");
    const std::uint32_t columns = readCount(node, "Columns");
    // Width comes first, so columns precede rows; swapping them would transpose the image.
    const ov::SizeT<std::size_t> pixels(columns, rows);
    const bool image = rows > 1 || columns > 1;
    const auto aperture = readApertureNode(node->getChild("Aperture"));
    auto* pickup = node->getChild<axf::AxFOrthographicViewNode>("Pickup");
    if (pickup == nullptr) fail("unsupported pickup geometry");
    AxFBaseNode* emitter = node->getChild("Emitter");
    // The factories below get this placeholder and an empty name. readCommonGeometryProperties
    // fills in the stored illumination and name once the object exists.
    const StandardIllumination none;
    if (auto* directional = dynamic_cast<axf::AxFDirectionalLightNode*>(emitter)) {
        const Vector3 view = readVector(pickup);
        const Vector3 light = readVector(directional);
        if (image)
            return BidirectionalImageGeometry::fromCartesianCoordinates(pixels, imageSize(*aperture), light, view, L"", none)
                .get();
        return BidirectionalSpotGeometry::fromCartesianCoordinates(light, view, aperture, L"", none).get();
    }
    if (auto* annular = dynamic_cast<axf::AxFAnnularLightNode*>(emitter)) {
        double lightAngle = 0.0;
        double v[3] = {0, 0, 0};
        // Exactly one float64: anything else would leave the angle undefined.
        if (!readDirectionDataset(pickup, "Direction", v, 3) || annular->getDatasetSize("InclinationAngle") != 1 ||
            !annular->readDataset("InclinationAngle", &lightAngle, 1, axf::nativeTypeId(axf::NativeType::float64)))
            fail("unsupported directions");
        // The view angle is measured from the z axis in degrees and takes the direction as a unit
        // vector. (0, 0, 1) gives acos(1), which is 0 degrees, and a z of 0.7071 gives about 45.
        // The azimuth given by x and y is dropped, as an annular geometry is built from two
        // angles.
        const double viewAngle = std::fmod(std::acos(v[2]) * 180.0 / M_PI, 360.0);
        if (image)
            return AnnularImageGeometry::fromAngles(pixels, imageSize(*aperture), lightAngle, viewAngle, L"", none).get();
        return AnnularSpotGeometry::fromAngles(lightAngle, viewAngle, aperture, L"", none).get();
    }
    if (auto* sphere = dynamic_cast<axf::AxFSphereGeometryNode*>(emitter)) {
        // A zero view direction is no geometry: refuse the node instead.
        const Vector3 view = readVector(pickup);
        // Has to come before the mode is read, since the pixel counts are what separates this
        // image kind from a sphere measurement under the same emitter class.
        if (image) return DiffuseOrthoImageGeometry::fromCartesianCoordinates(pixels, imageSize(*aperture), view, L"", none).get();
        const SphereMode mode = readSphereMode(sphere, SphereMode());
        if (!mode.isKnownValue()) fail("unsupported sphere geometry");
        if (mode == ESphereModeBase::Diffuse) return SphereGeometry::createForTransmission(view, aperture, L"", none).get();
        // SpecularExcluded takes its apex angle from the node, with 0.0 as the default;
        // SpecularIncluded passes 0.0 without looking for the dataset. Diffuse has already
        // returned above.
        const double apex =
            mode == ESphereModeBase::SpecularExcluded ? detail::readFloat64(sphere, "SpecularExcludedApexAngle", 0.0) : 0.0;
        return SphereGeometry::createForReflectance(view, aperture, L"", apex, none).get();
    }
    // A geometry node without an Emitter child ends here too, because each dynamic_cast of a null
    // pointer gives null.
    fail("unsupported emitter geometry");
}

// Runs for gloss and general geometries alike. The text key is read first and then replaced if a
// spectrum child exists.
void readCommonGeometryProperties(axf::AxFMeasurementGeometryNode* node, Geometry& geometry) {
    Illumination illumination = StandardIllumination(node->readWStringOr("StandardIllumination", L""));
    if (axf::AxFSpectrumNode* spectrum = node->findIlluminationSpectrumNode())
        illumination = axf::resource::readSpectrum(spectrum);
    geometry.setIllumination(illumination);
    geometry.setName(node->readWStringOr("Name", L""));
}

// The children in the store's order; the count is taken again before each step.
template <class T, class F>
void walkCollection(AxFBaseNode* collection, const char* what, F&& visit) {
    for (std::uint64_t i = 0; i < collection->getChildCount(); ++i) {
        auto* child = dynamic_cast<T*>(collection->getChildByIndex(i, true));
        // The cast gives null for a child of another class as well as for a missing one; both stop
        // the walk with the index in the message.
        if (child == nullptr)
            throw std::runtime_error("invalid node " + std::to_string(i) + " in " + what + " collection");
        // A visitor returns true to end the walk early, as a search does on its first match, and
        // false to go on.
        if (visit(child)) return;
    }
}

}  // namespace

// Clearing the source leaves exactly one object responsible for the node; otherwise both
// destructors would try to remove it. The parent pointer can stay behind because discard looks at
// the node alone.
AxFPendingNode::AxFPendingNode(AxFPendingNode&& other) noexcept : parent(other.parent), node(other.node) {
    other.node = nullptr;
}

// The node held so far is removed before the new one is taken over, so assigning an empty object
// is a way to trigger removal. Without the self check, assigning an object to itself would delete
// its node.
AxFPendingNode& AxFPendingNode::operator=(AxFPendingNode&& other) noexcept {
    if (this != &other) {
        discard();
        parent = other.parent;
        node = other.node;
        other.node = nullptr;
    }
    return *this;
}

AxFPendingNode::~AxFPendingNode() noexcept { discard(); }

// Gives up responsibility without touching the file. A second call returns null, and the
// destructor then has nothing to do.
axf::AxFBaseNode* AxFPendingNode::release() {
    AxFBaseNode* released = node;
    node = nullptr;
    return released;
}

void AxFPendingNode::discard() noexcept {
    if (node == nullptr) return;
    // The pointer is cleared before the removal starts, so a failed removal is not tried again by
    // the destructor.
    AxFBaseNode* doomed = release();
    bool removed = false;
    try {
        removed = axf::removeNode(doomed);
    } catch (...) {
        removed = false;
    }
    // Usually runs while another error is leaving the write: log, never throw over it.
    if (!removed) {
        // Logging can throw as well, and an exception leaving this noexcept function would end the
        // process.
        try {
            BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(4)) << L"failed to remove node in unwind";
        } catch (...) {
        }
    }
}

AxFMeasurementNodeReader::AxFMeasurementNodeReader(const axf::AxFVersion& version) : supportedVersion(version) {}

std::string makeGeometryNodeName(axf::AxFMeasurementGeometryCollectionNode* collection, const Geometry& geometry) {
    return axf::makeUniqueNameAmong(axf::escapeNodeName(geometry.getName()), collection->getChildNames("", true), "_");
}

// Returns the node still guarded, so a caller with more to write can keep it revocable and release
// it once the whole write has succeeded.
AxFPendingNode writePendingGeometryNode(axf::AxFMeasurementGeometryCollectionNode* collection, const Geometry& geometry) {
    const std::string name = makeGeometryNodeName(collection, geometry);
    // HDF5 refuses an empty link name with an exception of its own; it is a refused creation.
    auto* node = name.empty() ? nullptr : collection->createChild<axf::AxFMeasurementGeometryNode>(name, false);
    if (node == nullptr) fail("failed to create new node");
    // Taken right after creation: an exception from any step below removes the node together with
    // what was written under it.
    AxFPendingNode pending(collection, node);
    writeGeometrySources(node, geometry);
    writeGeometryProperties(node, geometry);
    axf::AxFVersion version(1, 0, 0);
    // The geometry node gets the highest version among its three children, with 1.0.0 as the
    // floor. This must follow writeGeometrySources, as children not yet written would count as
    // 1.0.0.
    version = std::max(version, effectiveChildVersion<axf::AxFEmitterGeometryNode>(node, "Emitter"));
    version = std::max(version, effectiveChildVersion<axf::AxFPickupGeometryNode>(node, "Pickup"));
    version = std::max(version, effectiveChildVersion<axf::AxFMeasurementApertureNode>(node, "Aperture"));
    node->setVersion(version);
    return pending;
}

axf::AxFMeasurementGeometryNode* writeGeometryNode(axf::AxFMeasurementGeometryCollectionNode* collection,
                                                   const Geometry& geometry) {
    AxFPendingNode pending = writePendingGeometryNode(collection, geometry);
    // The cast is valid because the guard holds the node created as this very class. Releasing it
    // makes the node permanent.
    return static_cast<axf::AxFMeasurementGeometryNode*>(pending.release());
}

// Rectangles store size and centre as doubles, discs a single float32 diameter. The node class
// records which shape it is, and readApertureNode tells them apart by that class.
axf::AxFBaseNode* writeApertureNode(axf::AxFMeasurementGeometryNode* geometryNode, const geometry::Aperture& aperture) {
    if (const auto* rectangle = dynamic_cast<const geometry::RectangularAperture*>(&aperture)) {
        auto* node = getOrCreateComponent<axf::AxFRectangularApertureNode>(
            geometryNode, "Aperture", "failed to create axf rectangular aperture node");
        const double size[2] = {rectangle->getWidthMM(), rectangle->getHeightMM()};
        const double center[2] = {rectangle->getCenterMM().x, rectangle->getCenterMM().y};
        detail::writePlainDataset(node, "Size", size, 2, 1);
        detail::writePlainDataset(node, "Center", center, 2, 1);
        node->writeWStringDataset("Name", rectangle->getName());
        storeOwnVersion(node);
        return node;
    }
    if (const auto* disc = dynamic_cast<const geometry::DiscAperture*>(&aperture)) {
        auto* node = getOrCreateComponent<axf::AxFDiscApertureNode>(geometryNode, "Aperture",
                                                                    "failed to create axf disc aperture node");
        writePlainScalar(node, "Diameter", static_cast<float>(disc->getDiameterMM()));
        node->writeWStringDataset("Name", disc->getName());
        storeOwnVersion(node);
        return node;
    }
    fail("unsupported aperture geometry");
}

// A null node, such as a missing Aperture child, fails both casts and ends in the final exception,
// so callers can pass the result of getChild unchecked.
ov::not_null<std::shared_ptr<const geometry::Aperture>> readApertureNode(axf::AxFBaseNode* node) {
    if (auto* disc = dynamic_cast<axf::AxFDiscApertureNode*>(node)) {
        if (!disc->hasDataset("Diameter")) fail("unsupported disc aperture");
        float diameter = 0.0f;
        if (!disc->readDataset("Diameter", &diameter, 1, axf::nativeTypeId(axf::NativeType::float32))) diameter = 0.0f;
        // The file holds the diameter while the aperture is built from half of it: a stored 8.0
        // becomes 4.0.
        return std::make_shared<const geometry::DiscAperture>(diameter * 0.5, disc->readWStringOr("Name", L""));
    }
    if (auto* rectangle = dynamic_cast<axf::AxFRectangularApertureNode*>(node)) {
        std::vector<double> size, center;
        // Two values each: a shorter vector would be read past its end.
        if (!readDoubleVectorDataset(rectangle, "Size", size) || !readDoubleVectorDataset(rectangle, "Center", center) ||
            size.size() < 2 || center.size() < 2)
            fail("unsupported rectangular aperture");
        return std::make_shared<const geometry::RectangularAperture>(
            ov::SizeT<double>(size[0], size[1]), ov::PointT<double>(center[0], center[1]),
            rectangle->readWStringOr("Name", L""));
    }
    fail("unsupported aperture type");
}

GeometryPointer AxFMeasurementNodeReader::readGeometryNode(axf::AxFMeasurementGeometryNode* geometryNode) {
    // Set before anything can throw, so after a failure the member still points at the node that
    // was being read.
    node = geometryNode;
    // A version equal to the supported one is accepted, a higher one refused before its contents
    // are interpreted.
    if (storedVersion(geometryNode) > supportedVersion) fail("unsupported geometry version");
    const StandardGeometry standard(geometryNode->readWStringOr("StandardGeometry", L""));
    std::shared_ptr<Geometry> geometry = standard.isSet() && standard == StandardGeometryBase::ASTM_D523_Gloss
                                             ? readGlossGeometry(geometryNode)
                                             : readGeneralGeometry(geometryNode);
    readCommonGeometryProperties(geometryNode, *geometry);
    return GeometryPointer(std::move(geometry));
}

// One unreadable child makes the whole call throw; no partial list is returned. A null previewNode
// matches no child and leaves the preview empty.
GeometryNodeList AxFMeasurementNodeReader::readGeometryNodes(axf::AxFMeasurementGeometryCollectionNode* collection,
                                                             const axf::AxFBaseNode* previewNode) {
    GeometryNodeList list;
    walkCollection<axf::AxFMeasurementGeometryNode>(collection, "geometry", [&](axf::AxFMeasurementGeometryNode* child) {
        GeometryPointer geometry = readGeometryNode(child);
        // The preview shares ownership with the list entry. It has to be taken before the next
        // line moves the pointer away.
        if (child == previewNode) list.preview = geometry.get();
        list.geometries.push_back(std::move(geometry));
        return false;
    });
    return list;
}

// Compares by rebuilding each stored geometry until one matches, and returns null if none does. A
// child that cannot be read, or has a version above the supported one, throws if it is reached
// before a match.
axf::AxFMeasurementGeometryNode* AxFMeasurementNodeReader::findGeometryNode(
    axf::AxFMeasurementGeometryCollectionNode* collection, const Geometry& geometry) {
    axf::AxFMeasurementGeometryNode* found = nullptr;
    walkCollection<axf::AxFMeasurementGeometryNode>(collection, "geometry", [&](axf::AxFMeasurementGeometryNode* child) {
        if (readGeometryNode(child)->isSameGeometry(geometry)) found = child;
        return found != nullptr;
    });
    return found;
}

bool readDirectionDataset(const axf::AxFBaseNode* node, const std::string& name, double* values, std::size_t count) {
    const auto type = node->getDatasetDataType(name);
    if (type && *type == axf::EAxFDataTypeBase::half) {
        // Halves are fetched as raw 16 bit patterns and decoded here: the bits 0x3C00 become 1.0.
        // The caller's array is not filled until the whole read has succeeded.
        std::vector<std::uint16_t> bits(count);
        if (!node->readDataset(name, bits.data(), count, axf::nativeTypeId(axf::NativeType::uint16))) return false;
        for (std::size_t i = 0; i < count; ++i) {
            Imath::half h;
            h.setBits(bits[i]);
            values[i] = static_cast<double>(static_cast<float>(h));
        }
        return true;
    }
    return node->readDataset(name, values, count, axf::nativeTypeId(axf::NativeType::float64));
}

bool readDoubleVectorDataset(const axf::AxFBaseNode* node, const std::string& name, std::vector<double>& values) {
    if (node->getDatasetRank(name) != 1) return false;
    // The vector takes the stored element count, so callers that need a fixed number of values
    // must check its size afterwards.
    values.resize(node->getDatasetSize(name));
    if (values.empty()) return false;
    return readDirectionDataset(node, name, values.data(), values.size());
}

void writeSphereMode(axf::AxFSphereGeometryNode* node, const SphereMode& mode) {
    node->writeWStringDataset("Geometry", mode.wstring());
}

// The fallback covers just a key that cannot be read. Text that is present is converted as it
// stands, and readGeneralGeometry checks whether it is a known mode.
SphereMode readSphereMode(const axf::AxFSphereGeometryNode* node, const SphereMode& fallback) {
    std::wstring text;
    if (!node->readWString("Geometry", text)) return fallback;
    return SphereMode(text);
}

}  // namespace KORVELT::measurement
