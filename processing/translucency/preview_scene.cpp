/*
 * Renders a preview picture of a translucent chip together with a two-colour backing and returns
 * it as a texture resource. The settings first reduce the material to one channel configuration,
 * from which the backing, light, material and simulator all take their channels. buildScene then
 * fits the chip to the requested picture width and gathers camera, light and objects in a
 * container that has to stay alive while the simulator renders. renderPreview runs these steps in
 * order and converts the simulated channels to the target colour spec last.
 */
#include "processing/translucency/preview_scene.h"

#include <cmath>
#include <stdexcept>

#include <Eigen/Core>
#include <boost/smart_ptr/make_shared.hpp>

#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "libs/color/color_transform.h"
#include "libs/color/spectrum_resampler.h"
#include "processing/translucency/backing.h"
#include "processing/translucency/camera.h"
#include "processing/translucency/halton_sample_generator.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/multi_thickness_chip.h"
#include "processing/translucency/point_light.h"
#include "processing/translucency/scene_object.h"
#include "processing/translucency/simulator_scene.h"
#include "processing/translucency/spectrum_conversions.h"
#include "processing/translucency/translucency_simulator.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/progress.h"
#include "processing/utils/texture.h"

namespace KORVELT::translucency {

namespace {

constexpr double kPiPreview = 3.14159265358979323846;

// The wavelengths of a spectral colour spec; null for any other.
const Eigen::VectorXf* spectralWavelengths(const axf::resource::ColorSpecPtr& spec) {
    // The cast gives null for an empty spec too. The returned address points into the spec, so it
    // is usable only while the spec lives.
    const auto* spectral = dynamic_cast<const axf::resource::SpectralColorSpec*>(spec.get());
    return spectral != nullptr ? &spectral->wavelengthVector() : nullptr;
}

RenderSpectrumT<float> uniformSpectrum(int channelCount, double value) {
    RenderSpectrumT<float> out;
    out.count = channelCount;
    for (int k = 0; k < channelCount; ++k) out.values[k] = static_cast<float>(value);
    return out;
}

}  // namespace

// Keeps only the material's address, so the material has to outlive these settings.
SimulatorSettings::SimulatorSettings(const TranslucentMaterial& material_) : material(&material_) {
    engineSettings.engineType = 2;
    engineSettings.numSamples = 0;
    engineSettings.numSamplesMax = 100000;
    engineSettings.maxRayDepth = 100;
    engineSettings.minRRDepth = 20;
    engineSettings.minVertexProb = 0.001;
    engineSettings.minPathProb = 1e-7;
    engineSettings.accuracy = 0.01;
}

// The type is stored unchecked; an unsupported one throws only once createBacking runs.
void SimulatorSettings::setBacking(int type, double checkerSize_, double white, double black, double rotation) {
    backingType = type;
    checkerSize = checkerSize_;
    whiteReflectance = white;
    blackReflectance = black;
    backingRotation = rotation;
}

void SimulatorSettings::setGeometry(int type, double thickness, double offset) {
    geometryType = type;
    chipThickness = thickness;
    chipOffset = offset;
}

// Replaces the whole set, so the constructor's presets survive only in fields the caller copied
// from engineSettings first.
void SimulatorSettings::setEngineSettings(const EngineSettings& settings) { engineSettings = settings; }

// Spectral simulation needs both coefficients to be spectral and a transmission colour that does
// not object. Otherwise the result is the three-channel tristimulus configuration, whose
// wavelength limits are 0 and carry no meaning.
SpectralConfig SimulatorSettings::determineSpectralConfig() const {
    const Eigen::VectorXf* a = spectralWavelengths(material->sigmaA.getColorSpec());
    const Eigen::VectorXf* s = spectralWavelengths(material->sigmaS.getColorSpec());
    const axf::resource::Resource* color = material->transmissionColor.get();
    // Every non-colour resource and every spectral one passes.
    const bool colorPasses =
        color == nullptr || !(color->type == axf::EResourceTypeBase::Color) || color->isSpectral();
    if (a == nullptr || s == nullptr || !colorPasses) return SpectralConfig{true, 3, 0.0f, 0.0f};

    Eigen::VectorXf common = ov::getCommonWavelengths(*a, *s);
    // A transmission resource without a spectral colour spec leaves the set as the two
    // coefficients determined it.
    if (color != nullptr)
        if (const Eigen::VectorXf* c = spectralWavelengths(color->getColorSpec()))
            common = ov::getCommonWavelengths(common, *c);
    if (common.size() == 0) throw std::runtime_error("Material spectra share no wavelength");
    // Every per-channel record of the simulation holds at most 36 channels.
    checkChannelCapacity(static_cast<int>(common.size()));
    return SpectralConfig{false, static_cast<int>(common.size()), common[0], common[common.size() - 1]};
}

std::shared_ptr<Backing> SimulatorSettings::createBacking(const SpectralConfig& config) const {
    const int n = config.channelCount;
    const RenderSpectrumT<float> white = uniformSpectrum(n, whiteReflectance);
    const RenderSpectrumT<float> black = uniformSpectrum(n, blackReflectance);
    // The angle is in degrees and turns the backing about the z axis: 90 gives the rows (0,-1,0),
    // (1,0,0), (0,0,1), up to rounding.
    const double r = backingRotation * kPiPreview / 180.0;
    const double rotation[9] = {std::cos(r), -std::sin(r), 0.0, std::sin(r), std::cos(r), 0.0, 0.0, 0.0, 1.0};
    switch (backingType) {
        case 0: {
            const double cell[2] = {checkerSize, checkerSize};
            return std::make_shared<CheckerboardBacking>(white, black, cell, rotation);
        }
        case 1:
            return std::make_shared<PlanarDiffuseTwoColorBack>(white, black, rotation);
        default:
            throw std::runtime_error("Unsupported backing type");
    }
}

// Sizes the chip so that its bounding box, seen turned by angle (in radians), is exactly a wide,
// and returns the height of that box as the second value. The absolute sine and cosine make the
// box the same for either turning direction.
std::pair<std::shared_ptr<MultiThicknessChip>, double> SimulatorSettings::createChip(double a, double angle) const {
    const double t = chipThickness;
    const double s = std::abs(std::sin(angle));
    const double c = std::abs(std::cos(angle));
    std::shared_ptr<MultiThicknessChip> chip;
    double extent = 0.0;
    switch (geometryType) {
        case 2: {
            // A square of side L turned by the angle spans L * (s + c) both ways, so the extent
            // equals a again.
            const double L = a / (s + c);
            chip = std::make_shared<MultiThicknessChip>(L);
            chip->setPosition(0.0, 0.0, chipOffset);
            chip->addPiece(t, L);
            extent = c * L + s * L;
            break;
        }
        case 1:
        case 0: {
            // The chip is L long and two thirds of that wide, so its turned box is c * L + s * W
            // across. With a = 3, no turn gives L = 3, W = 2 and extent 2; a quarter turn gives L
            // = 4.5, W = 3 and extent 4.5.
            const double L = a / (s * 2.0 / 3.0 + c);
            const double W = L * 2.0 / 3.0;
            chip = std::make_shared<MultiThicknessChip>(W);
            chip->setPosition(0.0, 0.0, chipOffset);
            if (geometryType == 1) {
                chip->addPiece(t, L / 2.0);
                chip->addPiece(t / 2.0, L / 2.0);
            } else {
                // Three equal lengths step down from the full thickness: t = 3 gives pieces of 3,
                // 2 and 1. The lengths add up to L, which the extent relies on.
                chip->addPiece(t, L / 3.0);
                chip->addPiece(2.0 * t / 3.0, L / 3.0);
                chip->addPiece(t / 3.0, L / 3.0);
            }
            extent = c * W + s * L;
            break;
        }
        default:
            throw std::runtime_error("Unsupported geometry type");
    }
    return {chip, extent};
}

// c is the width of the pictured area and d the turn in degrees. The chip itself is not turned:
// the default camera's up vector is, and createChip only accounts for the turned outline.
// chipMaterial is passed on by address, so the caller has to keep it alive as long as the
// container.
std::shared_ptr<PreviewSceneContainer> SimulatorSettings::buildScene(const SpectralConfig& config, std::uint64_t w,
                                                                     std::uint64_t h, double c, double d,
                                                                     const HomogeneousTranslucentMaterial& chipMaterial,
                                                                     const Camera* camera) const {
    std::shared_ptr<Backing> backing = createBacking(config);
    // Dividing by 1.15 leaves a margin: the pictured width is 15 percent larger than the chip's
    // outline.
    auto [chip, extent] = createChip(c / 1.15, -d * kPiPreview / 180.0);
    // A height of 0 asks for the outline's own proportions. An unturned chip of type 0 or 1 gives
    // about 2/3, so a width of 300 leads to a height of about 200; the square chip gives 1.
    const double f = h != 0 ? static_cast<double>(h) / static_cast<double>(w) : extent / (c / 1.15);
    const auto imageHeight = static_cast<std::uint64_t>(static_cast<double>(w) * f);

    const double deg = kPiPreview / 180.0;
    const double distance = 4.0 * c;
    // The light sits at distance 4 * c from the origin, 30 degrees off the z axis and midway
    // between x and y, so its direction does not depend on the picture's size.
    const Vector3d lightPosition{distance * std::sin(30.0 * deg) * std::cos(45.0 * deg),
                                 distance * std::sin(45.0 * deg) * std::sin(30.0 * deg),
                                 distance * std::cos(30.0 * deg)};

    auto container = std::make_shared<PreviewSceneContainer>();
    // A given camera is copied and used as it is; w and imageHeight then go unused by it, while
    // the chip and the reported size still follow c, d and f. The default view angle spans the
    // width c at the plane z = 0, about 14.25 degrees whatever c is.
    if (camera != nullptr)
        container->camera = std::make_shared<Camera>(*camera);
    else
        container->camera = std::make_shared<Camera>(Vector3d{0.0, 0.0, distance}, Vector3d{0.0, 0.0, -1.0},
                                                     Vector3d{std::sin(d * deg), std::cos(d * deg), 0.0}, w,
                                                     imageHeight, 2.0 * std::atan2(c / 2.0, distance));
    // The point light divides this by the squared distance, so brightness depends on c: at the
    // origin, c = 100 gives 100000 / 160000 = 0.625.
    container->light = std::make_shared<PointLight>(lightPosition, uniformSpectrum(config.channelCount, 100000.0));
    // A backing is its own material and geometry.
    container->backingObject = std::make_shared<SceneObject>(backing.get(), backing.get());
    container->chipObject = std::make_shared<SceneObject>(&chipMaterial, chip.get());
    container->width = c;
    container->height = f * c;
    // The scene objects were built from raw pointers to these two, so the container shares
    // ownership to keep them alive.
    container->backing = backing;
    container->chip = chip;

    container->scene = std::make_shared<SimulatorScene>();
    SimulatorScene& scene = *container->scene;
    scene.clearObjects();
    scene.camera = *container->camera;
    scene.light = container->light.get();
    scene.addObject(container->backingObject.get());
    scene.addObject(container->chipObject.get());
    return container;
}

boost::shared_ptr<axf::resource::Resource> renderPreview(const SimulatorSettings& settings,
                                                         const axf::resource::ColorSpecPtr& targetSpec,
                                                         std::uint64_t width, std::uint64_t height, double size,
                                                         double angle, const utils::Progress* progress,
                                                         const Camera* camera) {
    const SpectralConfig config = settings.determineSpectralConfig();
    axf::resource::ColorTransformPtr conversion;
    // A missing target spec leaves the conversion null and throws just like an impossible one,
    // before any time is spent on rendering.
    if (targetSpec) conversion = config.getColorSpec()->getTransformTo(*targetSpec, 1, 1);
    if (!conversion) throw std::runtime_error("Cannot convert from material color spec to target color spec");

    // Declared before the container, whose chip object is built from its address, so it is
    // destroyed after it.
    const HomogeneousTranslucentMaterial material(*settings.material, config);
    const std::shared_ptr<PreviewSceneContainer> container =
        settings.buildScene(config, width, height, size, angle, material, camera);

    HaltonSampleGenerator generator(true);
    TranslucencySimulator simulator(config);
    simulator.setScene(container->scene.get());
    simulator.setSampleGenerator(&generator);
    simulator.setEngineSettings(settings.engineSettings);
    utils::Texture<float> image;
    const utils::Progress none;
    simulator.renderImage(image, progress != nullptr ? *progress : none);
    // An empty image counts as a cancelled render when the progress says so or when none was
    // passed, and the caller gets null instead of a texture.
    if (image.isEmpty() && (progress == nullptr || progress->wasCanceled())) return nullptr;

    const std::uint64_t outChannels = conversion->getOutputChannelCount();
    utils::Texture<float> converted(image.getWidth(), image.getHeight(), 1, outChannels);
    // Channels lie next to each other per pixel, so the stride is the channel count: 200 by 100
    // pixels with 31 channels are 20000 steps of 31 floats, written as 20000 steps of outChannels.
    const std::size_t pixels = static_cast<std::size_t>(image.getWidth() * image.getHeight());
    const std::size_t stride = static_cast<std::size_t>(image.getChannels());
    if (pixels > 0 && outChannels > 0)
        conversion->apply({image.data(), stride, image.data() + pixels * stride},
                          {converted.data(), static_cast<std::size_t>(outChannels)});

    axf::ImageOrigin topLeft;
    topLeft.assign(axf::EImageOriginBase::TOP_LEFT);
    // The physical size comes from the container, since a height of 0 was resolved only in
    // buildScene.
    return axf::resource::loadTexture(converted, static_cast<float>(container->width),
                                      static_cast<float>(container->height), topLeft, targetSpec);
}

}  // namespace KORVELT::translucency
