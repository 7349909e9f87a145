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
    // A hard bound on the vertices of a path. In a thick chip that hardly absorbs, over a white
    // back, light lives through hundreds of events, and one path in a hundred through more than
    // 10000 (a scattering optical thickness of 100 and an absorption one of 0.01: a bound of
    // 10000 cut 0.5 % of its light); the roulette ends no path that still carries most of it.
    int maxRayDepth = 100000;
    // Depth from which Russian roulette may end a path.
    int minRRDepth = 15;
    double minVertexProb = 0.0;
    double minPathProb = 0.0;
    // Relative accuracy aimed at by adaptive sampling.
    double accuracy = 0.001;
};

static_assert(sizeof(EngineSettings) == 48);

}  // namespace KORVELT::translucency
