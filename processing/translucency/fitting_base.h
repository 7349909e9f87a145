// The set-up descriptions a measured data set holds instead of simulator objects: its light
// source and the creators of further scene objects, each asked for its simulator object in the
// channel layout of a run.
#pragma once

#include <memory>

namespace KORVELT::translucency {

class Light;
class SceneObject;
struct SpectralConfig;

class FittingBase {
public:
    class DataLightSource {
    public:
        virtual ~DataLightSource() = default;

        virtual std::shared_ptr<Light> createLight(const SpectralConfig& config) const = 0;
        // A transmittance set-up: the light lies below the chip.
        virtual bool isBelowSample() const = 0;
    };
};

class SceneObjectCreator {
public:
    virtual ~SceneObjectCreator() = default;

    virtual std::shared_ptr<SceneObject> create(const SpectralConfig& config) const = 0;
};

}  // namespace KORVELT::translucency
