// A light-transport engine: what the simulated instrument measures through one region of the
// chip, per channel.
#pragma once

#include <array>

#include "processing/translucency/engine_settings.h"
#include "processing/translucency/geometry.h"
#include "processing/translucency/spectral_config.h"

namespace KORVELT::translucency {

struct RegionStats;

class Engine {
public:
    Engine(const SpectralConfig& spectralConfig, const EngineSettings& settings);
    virtual ~Engine() = default;

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The mean radiance per channel reaching the camera through the quadrilateral c0 c1 c2 c3
    // (c2 opposite c0) into out[0 ... channelCount - 1]; statistics when asked for.
    virtual void render(const std::array<Vector3d, 4>& corners, float* out, RegionStats* stats) const = 0;

protected:
    EngineSettings settings;
    SpectralConfig spectralConfig;
};

}  // namespace KORVELT::translucency
