// Loading a spectral volumetric slab for desktop GLSL against the multi-flux solves it cannot
// avoid, in one run: loadFromItem of a 31-wavelength slab on platform 1, and the same engine's
// evaluations alone for the 15 thicknesses and 31 wavelengths, the engine built beforehand.
// Prints both times and their ratio, the set-up's own share (goal: at most 1.2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <Eigen/Core>

#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "libs/base/bench/ratio_reporter.h"
#include "processing/decode/volumetric_textures.h"
#include "processing/radiative_transfer/multiflux_channels.h"
#include "processing/radiative_transfer/multiflux_components.h"
#include "processing/radiative_transfer/multiflux_engine_impl.h"
#include "processing/radiative_transfer/multiflux_phase_function.h"
#include "processing/translucency/translucent_material.h"

namespace {

using namespace KORVELT;

// Origin passed to each load, in the fixture's check as well as in the timed loop.
axf::ImageOrigin bottomLeft() {
    axf::ImageOrigin o;
    o.assign(axf::EImageOriginBase::BOTTOM_LEFT);
    return o;
}

// Describes the slab once and derives both sides from it: the item that the decoder loads, and an
// engine with the same index, phase function and coefficients for the baseline. A change to the
// material must come before both are made, or the two no longer solve the same problem.
struct Fixture {
    translucency::TranslucentMaterial material;
    std::shared_ptr<axf::resource::AxFRepresentationItem> item;
    std::shared_ptr<multiflux::MultiFluxEngine> engine;
    std::vector<double> outputs;

    Fixture() {
        // 31 samples from 400 to 700 in steps of 300 / 30 = 10. Both coefficients below are given
        // on this grid.
        const Eigen::VectorXf wavelengths = Eigen::VectorXf::LinSpaced(31, 400.0f, 700.0f);
        material.ior = 1.5;
        material.phaseG = 0.3;
        // Absorption rises linearly over the grid while scattering falls, so each wavelength has
        // its own pair and needs its own solve. At the middle, index 15 or 550, they are 0.25 and
        // 1.5.
        material.sigmaA = axf::resource::UniformColor(ov::Spectrum(wavelengths, Eigen::VectorXf::LinSpaced(31, 0.1f, 0.4f)));
        material.sigmaS = axf::resource::UniformColor(ov::Spectrum(wavelengths, Eigen::VectorXf::LinSpaced(31, 2.0f, 1.0f)));
        item = material.toRepresentationItem(false);

        // One set of channels, computed from the index, is shared by the boundaries, the pickup,
        // the illuminations and the engine, which must all agree on the same angles.
        const auto channels = std::make_shared<const multiflux::Channels>(material.ior);
        multiflux::MeasurementSetup setup;
        setup.top = std::make_shared<multiflux::SmoothFresnelBoundary>(channels);
        setup.bottom = std::make_shared<multiflux::SmoothFresnelBoundary>(channels);
        const auto pickup = std::make_shared<multiflux::DirectionalPickup>(channels);
        // Adds one measurement for each outer channel, lit at the central angle of that channel.
        // The pickup is shared by all of them, but every measurement needs its own illumination
        // because the angle is stored in it.
        for (std::size_t i = 0; i < channels->outer.size(); ++i) {
            auto illumination = std::make_shared<multiflux::DirectionalIllumination>(channels);
            illumination->setAngle(channels->outer[i].centerAngle);
            setup.measurements.emplace_back(pickup, std::move(illumination));
        }
        // Constructed here and not in the benchmark, which keeps its set-up out of the baseline's
        // time.
        engine = std::make_shared<multiflux::MultiFluxEngineImpl>(
            channels, material.ior,
            std::make_shared<multiflux::LegendrePhaseFunction>(multiflux::PhaseFunctorHenyeyGreenstein(material.phaseG)),
            std::vector<multiflux::MeasurementSetup>{setup});
        // evaluate gets a bare pointer, so the buffer must have the engine's number of outputs
        // before the first call.
        outputs.resize(engine->getNumberOfOutputs());

        // A load that returns true is not enough: the multi-flux data must be valid too, or the
        // timed loop might measure a load without the solves it is compared with.
        decode::VolumetricTextures probe;
        if (!probe.loadFromItem(item, axf::resource::ColorSpec::sRgbE(), bottomLeft(), 1, nullptr) ||
            !probe.getMultifluxData().valid) {
            std::fprintf(stderr, "the slab does not load\n");
            std::abort();
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Times complete loads, each with a new decoder, including the decoder's destruction at the end of
// the pass.
void BM_LoadFromItem(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        decode::VolumetricTextures decoder;
        const bool loaded = decoder.loadFromItem(f.item, axf::resource::ColorSpec::sRgbE(), bottomLeft(), 1, nullptr);
        benchmark::DoNotOptimize(loaded);
    }
}

// Solves for each pair of thickness and wavelength, 15 * 31 = 465 calls in a pass. The thicknesses
// come from the decoder's own function, so the baseline follows if that list changes.
void BM_EngineCallsAlone(benchmark::State& state) {
    Fixture& f = fixture();
    const std::vector<double> thicknesses = decode::multifluxThicknessSamples();
    const Eigen::VectorXf& a = f.material.sigmaA.getValue();
    const Eigen::VectorXf& s = f.material.sigmaS.getValue();
    for (auto _ : state) {
        // All calls write to the same buffer. The results are not kept, as the time of the solves
        // is what counts here.
        for (const double t : thicknesses)
            for (Eigen::Index j = 0; j < a.size(); ++j) f.engine->evaluate(a[j], s[j], t, f.outputs.data());
        benchmark::DoNotOptimize(f.outputs.data());
    }
}

}  // namespace

// Runs both benchmarks and then prints how much longer the load takes than its solves. The result
// is not turned into an exit code.
int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("LoadFromItem", BM_LoadFromItem)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("EngineCallsAlone", BM_EngineCallsAlone)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\ntime(loadFromItem) / time(engine calls alone) (goal: at most 1.2)\n");
    // A ratio of 1.1 would mean that everything around the solves adds a tenth to their time.
    reporter.printRatio("LoadFromItem", "EngineCallsAlone");
    return 0;
}
