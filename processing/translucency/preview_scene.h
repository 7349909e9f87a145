// The preview of a translucent material, which has no texture to show: a stepped chip of the
// material on a black-and-white (or checkerboard) backing under a point light, seen from above
// and rendered by the translucency simulator into an image of the colour spec asked for.
#pragma once

#include <memory>
#include <utility>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/translucency/engine_settings.h"
#include "processing/translucency/spectral_config.h"

namespace axf::resource {
class ColorSpec;
class Resource;
}  // namespace axf::resource

namespace KORVELT::utils {
class Progress;
}

namespace KORVELT::translucency {

class Backing;
struct Camera;
class HomogeneousTranslucentMaterial;
class MultiThicknessChip;
class PointLight;
class SceneObject;
struct SimulatorScene;
class TranslucentMaterial;

// Keeps every object of a preview scene alive while the scene is used.
struct PreviewSceneContainer {
    // Physical size of the image in mm.
    double width = 0.0;
    double height = 0.0;
    std::shared_ptr<SimulatorScene> scene;
    std::shared_ptr<Camera> camera;
    std::shared_ptr<PointLight> light;
    // Left empty by the preview.
    std::shared_ptr<SceneObject> extraObject;
    std::shared_ptr<SceneObject> backingObject;
    std::shared_ptr<SceneObject> chipObject;
    std::shared_ptr<Backing> backing;
    std::shared_ptr<MultiThicknessChip> chip;
};

class SimulatorSettings {
public:
    // The material is not owned; it must outlive every rendering.
    explicit SimulatorSettings(const TranslucentMaterial& material);

    void setBacking(int type, double checkerSize, double white, double black, double rotation);
    void setGeometry(int type, double thickness, double offset);
    void setEngineSettings(const EngineSettings& settings);

    // The wavelengths both coefficient spectra (and a spectral transmission colour texture)
    // share; three tristimulus channels when either coefficient is not spectral.
    // std::runtime_error "Material spectra share no wavelength", and the channel limit's
    // "Too many spectral channels (%d > 36)".
    SpectralConfig determineSpectralConfig() const;
    // std::runtime_error "Unsupported backing type".
    std::shared_ptr<Backing> createBacking(const SpectralConfig& config) const;
    // The chip spanning `size` mm along one image axis when turned by `angle` radians, and its
    // extent; std::runtime_error "Unsupported geometry type".
    std::pair<std::shared_ptr<MultiThicknessChip>, double> createChip(double size, double angle) const;
    // An image of `width` pixels (the height from the chip's aspect when `height` is 0) of a
    // scene `size` mm wide turned by `angle` degrees; a given camera is used as it is.
    std::shared_ptr<PreviewSceneContainer> buildScene(const SpectralConfig& config, std::uint64_t width,
                                                      std::uint64_t height, double size, double angle,
                                                      const HomogeneousTranslucentMaterial& material,
                                                      const Camera* camera = nullptr) const;

    // 0: three steps, 1: two steps, 2: flat.
    int geometryType = 0;
    double chipThickness = 6.0;
    // Height of the chip's base.
    double chipOffset = 0.0;
    // 0: checkerboard, 1: black and white halves.
    int backingType = 1;
    double checkerSize = 0.0;
    double whiteReflectance = 0.8;
    double blackReflectance = 0.04;
    // Degrees about z.
    double backingRotation = 0.0;
    const TranslucentMaterial* material;
    EngineSettings engineSettings;
};

// The preview image as a colour texture of the target spec with the scene's physical size, or
// null when the rendering was cancelled (or came back empty without a progress object).
// std::runtime_error "Cannot convert from material color spec to target color spec".
boost::shared_ptr<axf::resource::Resource> renderPreview(
    const SimulatorSettings& settings, const boost::shared_ptr<const axf::resource::ColorSpec>& targetSpec,
    std::uint64_t width, std::uint64_t height, double size, double angle, const utils::Progress* progress,
    const Camera* camera = nullptr);

}  // namespace KORVELT::translucency
