/*
 * Stores copies of both configurations, which derived engines read while rendering.
 */
#include "processing/translucency/engine.h"

namespace KORVELT::translucency {

Engine::Engine(const SpectralConfig& spectralConfig_, const EngineSettings& settings_)
    : settings(settings_), spectralConfig(spectralConfig_) {}

}  // namespace KORVELT::translucency
