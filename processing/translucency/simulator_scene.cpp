#include "processing/translucency/simulator_scene.h"

namespace KORVELT::translucency {

void SimulatorScene::addObject(const SceneObject* object) { objects.push_back(object); }

// The capacity stays for the next set-up.
void SimulatorScene::clearObjects() { objects.clear(); }

}  // namespace KORVELT::translucency
