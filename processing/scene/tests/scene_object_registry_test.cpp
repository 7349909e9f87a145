// Links only the mesh's registrar: the static entry must survive the link all the same.
#include <typeindex>

#include <gtest/gtest.h>

#include "processing/scene/scene_object.h"

namespace KORVELT::quenvo {
namespace {

TEST(SceneObjectRegistry, HoldsTheTriangleMesh) {
    const SceneObjectType* found = nullptr;
    for (const SceneObjectType* entry = sceneObjectTypes(); entry != nullptr; entry = entry->next)
        if (entry->key == "TriMesh") found = entry;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->displayName, L"Triangle Mesh");
    ASSERT_FALSE(found->creator.empty());
    const std::unique_ptr<SceneObject> object = found->creator();
    ASSERT_TRUE(object);
    EXPECT_EQ(std::type_index(typeid(*object)), std::type_index(*found->type));
    EXPECT_EQ(object->getScale(), 1.0f);
}

TEST(SceneObjectRegistry, RegistrationTakesTheCreatorOver) {
    struct Plain {};
    const SceneObjectType* before = sceneObjectTypes();
    SceneObjectCreator creator = [] { return std::unique_ptr<SceneObject>(); };
    registerSceneObjectType("Other", L"Other Type", typeid(Plain), creator);
    EXPECT_TRUE(creator.empty());
    ASSERT_NE(sceneObjectTypes(), nullptr);
    EXPECT_EQ(sceneObjectTypes()->key, "Other");
    EXPECT_EQ(sceneObjectTypes()->next, before);
}

}  // namespace
}  // namespace KORVELT::quenvo
