/*
 * Holds the shared state of scene objects, tells observers about changes, stores the state as a
 * versioned record and keeps the list of registered object types. The setters assign first and
 * then notify, while copyProperties and read write the fields directly and notify nobody. write
 * asks recordVersion for the lowest version that can hold the current values; read accepts
 * versions 0 to 4 and fills what an older record lacks with defaults, so the conditions and
 * defaults in these three must change together.
 */
#include "processing/scene/scene_object.h"

#include <istream>
#include <ostream>
#include <stdexcept>

#include "processing/scene/scene_io.h"
#include "processing/utils/progress.h"

namespace KORVELT::quenvo {
namespace {

// Constant-initialised, so it is already null when static initialisers elsewhere register their
// types.
const SceneObjectType* registryHead = nullptr;

void writeBool(std::ostream& out, bool value) { writeRaw(out, static_cast<std::uint8_t>(value ? 1 : 0)); }
void readBool(std::istream& in, bool& value) {
    std::uint8_t byte = value ? 1 : 0;
    readRaw(in, byte);
    value = byte != 0;
}

}  // namespace

SceneObject::~SceneObject() = default;

void SceneObject::setName(const std::wstring& newName) {
    if (newName == name) return;
    // Observers get a local copy, since newName may refer to a string that one of them changes,
    // for instance by setting yet another name.
    const std::wstring copy = newName;
    name = copy;
    for (SceneObjectObserver* observer : observers) observer->nameChanged(this, copy);
}

void SceneObject::setPosition(const Vector3& position) {
    translation = position;
    notifyTransformChanged();
}

void SceneObject::setRotation(const Matrix3& newRotation) {
    rotation = newRotation;
    notifyTransformChanged();
}

void SceneObject::setScale(float newScale) {
    scale = newScale;
    notifyTransformChanged();
}

void SceneObject::setBaseFactor(float value) {
    baseFactor = value;
    notifyPropertyChanged();
}

void SceneObject::setBaseFlag1(bool value) {
    baseFlag1 = value;
    notifyPropertyChanged();
}

void SceneObject::setBaseFlag2(bool value) {
    baseFlag2 = value;
    notifyPropertyChanged();
}

void SceneObject::setExtFlag1(bool value) {
    extFlag1 = value;
    notifyPropertyChanged();
}

void SceneObject::setExtFactor(float value) {
    extFactor = value;
    notifyPropertyChanged();
}

bool SceneObject::intersectRay(const Ray& ray, float tMin, float tMax) const {
    MeshHit scratch;
    return intersectRay(ray, scratch, tMin, tMax);
}

void SceneObject::notifyTransformChanged() {
    for (SceneObjectObserver* observer : observers) observer->transformChanged(this);
}

void SceneObject::notifyPropertyChanged() {
    for (SceneObjectObserver* observer : observers) observer->propertyChanged(this);
}

// The observers, the cached visibility order and texture, and glPrepared stay the target's own.
void SceneObject::copyProperties(SceneObject& target) const {
    target.name = name;
    target.baseFactor = baseFactor;
    target.extValue = extValue;
    target.extPair = extPair;
    target.baseFlag1 = baseFlag1;
    target.baseFlag2 = baseFlag2;
    target.extFlag1 = extFlag1;
    target.extFlag2 = extFlag2;
    target.extFlag3 = extFlag3;
    target.rotation = rotation;
    target.translation = translation;
    target.scale = scale;
    target.extFactor = extFactor;
    target.shadingHandle = shadingHandle;
    target.lateFlag = lateFlag;
}

// Later tests override earlier ones, so the highest version needed wins. A scale of 2 alone gives
// 2; lateFlag false alone gives 4, and write then stores scale and the ext fields too, though they
// hold defaults.
std::uint32_t SceneObject::recordVersion() const {
    std::uint32_t version = 1;
    if (!(scale == 1.0f)) version = 2;  // a NaN scale differs too
    if (extValue != 0.0f || extPair[0] != 0.0f || extPair[1] != 0.0f || extFlag1 || !extFlag2 || !extFlag3 ||
        extFactor != 0.0f)
        version = 3;
    if (!lateFlag) version = 4;
    return version;
}

void SceneObject::write(std::ostream& out, utils::ProgressListener* listener) const {
    if (listener != nullptr) listener->setActionText(prefixedName("Writing object ", name));
    const std::uint32_t version = recordVersion();
    writeRaw(out, version);
    writeString(out, name);
    writeRaw(out, baseFactor);
    writeBool(out, baseFlag1);
    writeBool(out, baseFlag2);
    // Written in memory form, as is translation below, so a change to the layout of either type
    // changes the file format.
    writeRaw(out, rotation);
    writeRaw(out, translation);
    if (version >= 2) writeRaw(out, scale);
    if (version >= 3) {
        writeRaw(out, extValue);
        writeRaw(out, extPair);
        writeBool(out, extFlag1);
        writeBool(out, extFlag2);
        writeBool(out, extFlag3);
        writeRaw(out, extFactor);
    }
    if (version >= 4) writeBool(out, lateFlag);
    if (listener != nullptr) listener->setProgress(1.0);
}

void SceneObject::read(std::istream& in, utils::ProgressListener* listener) {
    std::uint32_t version = 0;
    readRaw(in, version);
    if (version > 4) throw std::runtime_error("Unsupported object version in file");
    // A version that could not be read also arrives here as 0; readWideString then throws for the
    // failed stream.
    if (version == 0) version = 1;
    name = readWideString(in);
    if (listener != nullptr) listener->setActionText(prefixedName("Reading object ", name));
    readRaw(in, baseFactor);
    readBool(in, baseFlag1);
    readBool(in, baseFlag2);
    readRaw(in, rotation);
    readRaw(in, translation);
    // Reset first, so that an object that is read into again does not keep values its new record
    // leaves out.
    scale = 1.0f;
    if (version >= 2) readRaw(in, scale);
    extValue = 0.0f;
    extPair = {0.0f, 0.0f};
    extFlag1 = false;
    extFlag2 = true;
    extFlag3 = true;
    extFactor = 0.0f;
    if (version >= 3) {
        readRaw(in, extValue);
        readRaw(in, extPair);
        readBool(in, extFlag1);
        readBool(in, extFlag2);
        readBool(in, extFlag3);
        readRaw(in, extFactor);
    }
    lateFlag = true;
    if (version >= 4) readBool(in, lateFlag);
    if (listener != nullptr) listener->setProgress(1.0);
}

void SceneObject::prepareGL(std::int32_t, const SceneObjectList&, utils::ProgressListener*) { glPrepared = true; }

void SceneObject::computeAmbientOcclusion(std::int32_t order, const SceneObjectList& scene,
                                          utils::ProgressListener* listener) {
    // releaseVisibilityTexture sets the cached order to -1, which no positive order equals, so the
    // next request renders again.
    if (order > 0 && order != cachedVisibilityOrder)
        renderVisibilityToSphericalHarmonics(*this, scene, order, 128, listener);
}

void SceneObject::releaseVisibilityTexture() {
    cachedVisibilityOrder = -1;
    visibilityTexture.reset();
}

void SceneObject::drawSorted(const ParentTransform&, const SceneCamera&, bool) { drawGL(nullptr, false); }

void registerSceneObjectType(const char* key, const std::wstring& displayName, const std::type_info& type,
                             SceneObjectCreator& creator) {
    auto* entry = new SceneObjectType;
    entry->key = key;
    entry->displayName = displayName;
    entry->type = &type;
    entry->creator.swap(creator);
    // New entries go to the front, so registering A and then B lists B first. Keys are not
    // compared, and a repeated key gives a second entry.
    entry->next = registryHead;
    registryHead = entry;
}

const SceneObjectType* sceneObjectTypes() { return registryHead; }

}  // namespace KORVELT::quenvo
