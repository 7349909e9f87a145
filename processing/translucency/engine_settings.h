// How one simulation runs: the engine kind, the Monte-Carlo sample counts, path depths,
// probability limits and the accuracy aimed at by adaptive sampling.
#pragma once

namespace KORVELT::translucency {

struct EngineSettings {
    // 0 or 2: path tracing; 1: discretised flux.
    int engineType = 2;
    // Samples per region or pixel; 0 or less selects adaptive sampling up to numSamplesMax.
    int numSamples = 32;
    int numSamplesMax = 2000000;
    // A hard bound on the vertices of a path; the paths it cuts are counted (the simulator's
    // stats and warning). In a thick chip that hardly absorbs, over a white back, light lives
    // through hundreds of events; in a lossless white coating (1 mm of scattering optical
    // thickness 1000) the slowest way out takes about a million, and a bound of 100000 cut 1 to
    // 3 % of the paths and of the light. The roulette ends no path that still carries most of
    // its light.
    int maxRayDepth = 10000000;
    // Depth from which Russian roulette may end a path.
    int minRRDepth = 15;
    double minVertexProb = 0.0;
    double minPathProb = 0.0;
    // Relative accuracy aimed at by adaptive sampling.
    double accuracy = 0.001;
};

static_assert(sizeof(EngineSettings) == 48);

}  // namespace KORVELT::translucency
