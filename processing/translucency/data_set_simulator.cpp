#include "processing/translucency/data_set_simulator.h"

#include <cmath>

#include "processing/translucency/backing.h"
#include "processing/translucency/backing_definition.h"
#include "processing/translucency/camera.h"
#include "processing/translucency/light.h"
#include "processing/utils/progress.h"
#include "processing/utils/texture.h"

namespace KORVELT::translucency {

ParameterDataSetSimulatorImpl::ParameterDataSetSimulatorImpl(const std::shared_ptr<FittingBase::DataSet>& dataSet_,
                                                             const SpectralConfig& config,
                                                             const HomogeneousTranslucentMaterial& material_,
                                                             const EngineSettings& settings, unsigned width,
                                                             double margin)
    : simulator(config),
      dataSet(dataSet_),
      chipObject(&material, nullptr),
      sampleGenerator(true),
      material(material_) {
    light = dataSet->lightSource->createLight(config);
    scene.light = light.get();

    geometry = dataSet->geometry->createGeometry(dataSet->samplePose);
    chipObject.geometry = geometry.get();

    const std::array<double, 3>& p = dataSet->cameraPosition;
    const double* bounds = dataSet->geometry->getBounds();
    const double ex = std::abs(bounds[3] - bounds[0]);
    const double ey = std::abs(bounds[4] - bounds[1]);
    const double distance = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    const Vector3d forward{-p[0] / distance, -p[1] / distance, -p[2] / distance};
    const auto height = static_cast<std::uint64_t>(std::round(static_cast<double>(width) / ex * ey));
    scene.camera = Camera({p[0], p[1], p[2]}, forward, {0.0, 1.0, 0.0}, width, height,
                          std::atan2(ex, distance) * margin);

    scene.addObject(&chipObject);

    if (dataSet->backing) {
        backing = dataSet->backing->createBacking(config, dataSet->backingPose);
        auto object = std::make_shared<SceneObject>(backing.get(), backing.get());
        if (!dataSet->backingDetached) chipObject.addNeighbour(*object);
        ownedObjects.push_back(object);
        scene.addObject(object.get());
    }

    for (const std::shared_ptr<SceneObjectCreator>& creator : dataSet->extraObjects) {
        std::shared_ptr<SceneObject> object = creator->create(config);
        ownedObjects.push_back(object);
        scene.addObject(object.get());
        if (!dataSet->extrasDetached) chipObject.addNeighbour(*object);
    }

    // The settings before the scene: with the scene first, the default settings would build a
    // path tracer (and fill the generator's permutation tables) that the settings then replace.
    simulator.setSampleGenerator(&sampleGenerator);
    simulator.setEngineSettings(settings);
    simulator.setScene(&scene);
}

void ParameterDataSetSimulatorImpl::useMaterial(const HomogeneousTranslucentMaterial& given) {
    material = given;
    material.update();
}

void ParameterDataSetSimulatorImpl::renderImage(utils::Texture<float>& image,
                                                const HomogeneousTranslucentMaterial& given,
                                                utils::ProgressListener* listener) {
    useMaterial(given);
    simulator.renderImage(image, utils::Progress(listener));
}

void ParameterDataSetSimulatorImpl::simulate(std::vector<RegionValues>& out,
                                             const HomogeneousTranslucentMaterial& given,
                                             const std::vector<std::vector<DataSetRegion>>& regionLists) {
    useMaterial(given);
    simulator.simulateRegions(out, regionLists);
}

}  // namespace KORVELT::translucency
