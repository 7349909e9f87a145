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
    // A hard bound on the vertices of a path. The default is far beyond what the roulette lets
    // a path reach (at most 0.95 of the paths go on from each vertex past minRRDepth: 1e-200 of
    // them get here), so that by default no path that still carries light is cut.
    int maxRayDepth = 10000;
    // Depth from which Russian roulette may end a path. Its survival chance stops at 0.95, so on
    // a chip that hardly absorbs the survivors' weights grow without bound and a run of some
    // thousand paths comes out low; by this default depth such a chip has spent its light.
    int minRRDepth = 1000;
    double minVertexProb = 0.0;
    double minPathProb = 0.0;
    // Relative accuracy aimed at by adaptive sampling.
    double accuracy = 0.001;
};

static_assert(sizeof(EngineSettings) == 48);

}  // namespace KORVELT::translucency
