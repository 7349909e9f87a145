// The simulated twin of one measured data set: camera, chip, backing, further objects and the
// light of the measurement, built once, through which the estimation turns a material into
// model values for the data set's regions or into an image of the whole view.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "processing/translucency/fitting_base.h"
#include "processing/translucency/halton_sample_generator.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/scene_object.h"
#include "processing/translucency/simulator_scene.h"
#include "processing/translucency/translucency_simulator.h"

namespace KORVELT::utils {
class ProgressListener;
}

namespace KORVELT::translucency {

class Backing;
class Geometry;
class Light;

// Held in std::shared_ptr of the concrete type, so no virtual destructor.
class ParameterDataSetSimulator {
public:
    // The whole camera image of the set-up for the material.
    virtual void renderImage(utils::Texture<float>& image, const HomogeneousTranslucentMaterial& material,
                             utils::ProgressListener* listener) = 0;
    // One model curve per region list.
    virtual void simulate(std::vector<RegionValues>& out, const HomogeneousTranslucentMaterial& material,
                          const std::vector<std::vector<DataSetRegion>>& regionLists) = 0;
    virtual std::shared_ptr<FittingBase::DataSet> getDataSet() const = 0;

protected:
    ~ParameterDataSetSimulator() = default;
};

class ParameterDataSetSimulatorImpl final : public ParameterDataSetSimulator {
public:
    // `width` pixels across the image; the field of view is the chip's times `margin`. The
    // definitions' and the simulator's failures pass through.
    ParameterDataSetSimulatorImpl(const std::shared_ptr<FittingBase::DataSet>& dataSet, const SpectralConfig& config,
                                  const HomogeneousTranslucentMaterial& material, const EngineSettings& settings,
                                  unsigned width, double margin);
    ~ParameterDataSetSimulatorImpl() = default;

    ParameterDataSetSimulatorImpl(const ParameterDataSetSimulatorImpl&) = delete;
    ParameterDataSetSimulatorImpl& operator=(const ParameterDataSetSimulatorImpl&) = delete;

    void renderImage(utils::Texture<float>& image, const HomogeneousTranslucentMaterial& material,
                     utils::ProgressListener* listener) override;
    void simulate(std::vector<RegionValues>& out, const HomogeneousTranslucentMaterial& material,
                  const std::vector<std::vector<DataSetRegion>>& regionLists) override;
    std::shared_ptr<FittingBase::DataSet> getDataSet() const override { return dataSet; }

    // The simulator's path tracers seeded and on a fixed thread count (TranslucencySimulator).
    void setRepeatable(std::uint32_t seed, int threads) { simulator.setRepeatable(seed, threads); }

    const TranslucencySimulator& getSimulator() const { return simulator; }
    const SimulatorScene& getScene() const { return scene; }
    const SceneObject& getChipObject() const { return chipObject; }
    const std::list<std::shared_ptr<SceneObject>>& getOwnedObjects() const { return ownedObjects; }

private:
    void useMaterial(const HomogeneousTranslucentMaterial& given);

    TranslucencySimulator simulator;
    SimulatorScene scene;
    std::shared_ptr<FittingBase::DataSet> dataSet;
    std::shared_ptr<Geometry> geometry;
    std::shared_ptr<Light> light;
    SceneObject chipObject;
    std::shared_ptr<Backing> backing;
    HaltonSampleGenerator sampleGenerator;
    // The backing's scene object first, then the extra objects, in order of creation.
    std::list<std::shared_ptr<SceneObject>> ownedObjects;
    HomogeneousTranslucentMaterial material;
};

}  // namespace KORVELT::translucency
