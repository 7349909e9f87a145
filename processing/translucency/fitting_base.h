// The fitting side of the estimation: the base of its processing objects and the measured data
// set they share, whose set-up descriptions (light source, scene-object creators) are asked for
// simulator objects in the channel layout of a run.
#pragma once

#include <array>
#include <list>
#include <memory>
#include <vector>

#include "processing/translucency/processing_base.h"
#include "processing/translucency/region_values.h"
#include "processing/translucency/sample_geometry_definition.h"

namespace KORVELT::translucency {

class BackingDefinition;
class Light;
class SceneObject;
class SceneObjectCreator;
struct SpectralConfig;

class FittingBase : public ProcessingBase {
public:
    class DataLightSource {
    public:
        virtual ~DataLightSource() = default;

        virtual std::shared_ptr<Light> createLight(const SpectralConfig& config) const = 0;
        // A transmittance set-up: the light lies below the chip.
        virtual bool isBelowSample() const = 0;
    };

    // One measured data set; shared between its users, copied member by member for a working
    // copy.
    struct DataSet {
        std::shared_ptr<SampleGeometryDefinition> geometry;
        Pose samplePose;
        std::vector<RegionValues> curves;
        // What the initializer reads; kept when working copies are cropped or resampled.
        std::vector<RegionValues> simpleModelCurves;
        std::array<double, 3> cameraPosition{};
        std::shared_ptr<DataLightSource> lightSource;
        std::shared_ptr<BackingDefinition> backing;
        Pose backingPose;
        std::list<std::shared_ptr<SceneObjectCreator>> extraObjects;
        // When false, the chip and the backing (or each extra object) touch in the scene.
        bool backingDetached = true;
        bool extrasDetached = true;
    };
};

class SceneObjectCreator {
public:
    virtual ~SceneObjectCreator() = default;

    virtual std::shared_ptr<SceneObject> create(const SpectralConfig& config) const = 0;
};

}  // namespace KORVELT::translucency
