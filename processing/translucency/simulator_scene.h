// What a simulation sees: the camera, the one light, the scene objects and the medium around
// them. Nothing here is owned: the scene's builder keeps the light and the objects alive.
#pragma once

#include <vector>

#include "processing/translucency/camera.h"

namespace KORVELT::translucency {

class Light;
class SceneObject;

struct SimulatorScene {
    // Appends an object (not owned).
    void addObject(const SceneObject* object);
    // Empties the object list.
    void clearObjects();

    Camera camera;
    const Light* light = nullptr;
    std::vector<const SceneObject*> objects;
    // Refractive index of the surrounding medium.
    float surroundingIndex = 1.0f;
};

}  // namespace KORVELT::translucency
