// The base of every object in a scene: a name, a rigid transform with a uniform scale, saved
// display properties, observers told of each change, the texture that receives precomputed
// visibility, and the versioned record (versions 1 to 4) of scene files. Geometry is the
// subclasses'. Also the process-wide registry into which object types enter themselves at
// start-up. Everything runs on the thread that holds the GL context.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <boost/function.hpp>

#include "processing/scene/gl_texture.h"

namespace KORVELT::utils {
class ProgressListener;
}

namespace KORVELT::quenvo {

class SceneObject;
using SceneObjectList = std::vector<std::shared_ptr<SceneObject>>;
using Vector3 = std::array<float, 3>;
using Matrix3 = std::array<float, 9>;  // row-major

class GeoDefs {};

// What a scene's display code attaches to an object; the only question asked of it here.
class ShadingObject {
public:
    virtual ~ShadingObject() = default;
    // Whether the object is drawn as tessellation patches.
    virtual bool usesTessellation() const = 0;
};

class SceneObjectObserver {
public:
    virtual ~SceneObjectObserver() = default;
    virtual void transformChanged(SceneObject* object) = 0;
    virtual void nameChanged(SceneObject* object, const std::wstring& newName) = 0;
    virtual void propertyChanged(SceneObject* object) = 0;
};

struct Ray {
    Vector3 origin{};
    Vector3 direction{};
};

struct MeshHit {
    float t = 0.0f;
    Vector3 position{};
    Vector3 normal{};
    Vector3 tangent{};
    Vector3 texcoord{};  // u, v, 0
};

// The transform of an object's parent.
struct ParentTransform {
    Matrix3 rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Vector3 translation{};
};

class SceneCamera {
public:
    virtual ~SceneCamera() = default;
    // 16 floats each, row-major (element (r, c) at 4r + c).
    virtual std::array<float, 16> projectionMatrix() const = 0;
    virtual std::array<float, 16> viewMatrix() const = 0;
};

class SceneObject : public GeoDefs {
public:
    SceneObject() = default;
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;
    virtual ~SceneObject();

    virtual const std::wstring& getName() const { return name; }
    // Observers hear only of a real change.
    virtual void setName(const std::wstring& newName);
    virtual std::unique_ptr<SceneObject> clone() const = 0;
    virtual const Vector3& getPosition() const { return translation; }
    virtual void setPosition(const Vector3& position);
    virtual const Matrix3& getRotation() const { return rotation; }
    virtual void setRotation(const Matrix3& newRotation);
    virtual float getScale() const { return scale; }
    virtual void setScale(float newScale);
    virtual float getBaseFactor() const { return baseFactor; }
    virtual void setBaseFactor(float value);
    virtual float getSurfaceToTextureRatio() const { return surfaceToTextureRatio; }
    virtual bool getBaseFlag1() const { return baseFlag1; }
    virtual void setBaseFlag1(bool value);
    virtual bool getBaseFlag2() const { return baseFlag2; }
    virtual void setBaseFlag2(bool value);
    virtual bool getExtFlag1() const { return extFlag1; }
    virtual void setExtFlag1(bool value);
    virtual float getExtFactor() const { return extFactor; }
    virtual void setExtFactor(float value);
    virtual void reservedOperation() = 0;
    // Nearest hit with tMin <= t <= tMax, in the parent's space; `hit` is kept on false.
    virtual bool intersectRay(const Ray& ray, MeshHit& hit, float tMin, float tMax) const = 0;
    virtual bool intersectRay(const Ray& ray, float tMin, float tMax) const;
    // The surface point at hit.texcoord, in object space.
    virtual bool locateSurfacePoint(MeshHit& hit, bool nearest) const = 0;
    virtual void getTexcoordBounds(Vector3& min, Vector3& max) const = 0;
    virtual const std::array<Vector3, 2>& getPositionBounds() const = 0;
    virtual void write(std::ostream& out, utils::ProgressListener* listener) const;
    // std::runtime_error "Unsupported object version in file" above version 4 (object
    // unchanged); a short read is left for the caller to find in the stream's state.
    virtual void read(std::istream& in, utils::ProgressListener* listener);
    virtual void reservedHookA() {}
    // `order`: the spherical-harmonics order of the scene's visibility settings.
    virtual void prepareGL(std::int32_t order, const SceneObjectList& scene, utils::ProgressListener* listener);
    virtual void reservedHookB() {}
    virtual void computeAmbientOcclusion(std::int32_t order, const SceneObjectList& scene,
                                         utils::ProgressListener* listener);
    virtual void releaseVisibilityTexture();
    virtual void drawGL(void* context, bool forceTriangles) = 0;
    virtual void drawSorted(const ParentTransform& parentTransform, const SceneCamera& camera, bool frontToBack);
    virtual void releaseGL() { glPrepared = false; }

    void notifyTransformChanged();
    // Name, saved properties, transform and the shared shading handle; nothing else.
    void copyProperties(SceneObject& target) const;
    // The lowest record version that holds the object's content.
    std::uint32_t recordVersion() const;

    std::shared_ptr<const ShadingObject> shadingHandle;
    std::wstring name;
    float baseFactor = 1.0f;
    float surfaceToTextureRatio = 1.0f;
    float extValue = 0.0f;
    std::array<float, 2> extPair{};
    bool baseFlag1 = false;
    bool baseFlag2 = false;
    bool extFlag1 = false;
    bool extFlag2 = true;
    bool extFlag3 = true;
    Matrix3 rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Vector3 translation{};
    float scale = 1.0f;
    float extFactor = 0.0f;
    bool lateFlag = true;
    GLTexture visibilityTexture;
    std::int32_t cachedVisibilityOrder = -1;
    std::vector<SceneObjectObserver*> observers;  // not owned, told in order
    bool glPrepared = false;

private:
    void notifyPropertyChanged();
};

using SceneObjectCreator = boost::function<std::unique_ptr<SceneObject>()>;

struct SceneObjectType {
    std::string key;
    std::wstring displayName;
    const std::type_info* type = nullptr;
    SceneObjectCreator creator;
    const SceneObjectType* next = nullptr;  // registered before this one
};

// Pushes an entry at the front; takes the creator over (the caller's is left empty). Entries
// stay for the life of the process.
void registerSceneObjectType(const char* key, const std::wstring& displayName, const std::type_info& type,
                             SceneObjectCreator& creator);
// The entry registered last; null before any.
const SceneObjectType* sceneObjectTypes();

// Renders the scene over the hemisphere of each texel of a resolution x resolution grid over the
// object's texture range and fits the visibility with `order` spherical harmonics into the
// object's visibility texture.
void renderVisibilityToSphericalHarmonics(SceneObject& object, const SceneObjectList& scene, std::int32_t order,
                                          std::int32_t resolution, utils::ProgressListener* listener);

}  // namespace KORVELT::quenvo
