// The mesh's entry in the scene-object type registry. Its own object file, linked whole into
// every program that links it, so that the entry exists even where nothing names the mesh.
#include <memory>

#include "processing/scene/triangle_mesh.h"

namespace KORVELT::quenvo {
namespace {

struct TriangleMeshRegistrar {
    TriangleMeshRegistrar() {
        SceneObjectCreator creator = []() -> std::unique_ptr<SceneObject> {
            return std::make_unique<TriangleMeshObject>();
        };
        registerSceneObjectType("TriMesh", L"Triangle Mesh", typeid(TriangleMeshObject), creator);
    }
};

const TriangleMeshRegistrar triangleMeshRegistrar;

}  // namespace
}  // namespace KORVELT::quenvo
