// Car-paint encoding speed, in one run: the whole encode of the synthetic measurement of the
// tests (default parameters, flake textures of 512 pixels) into an AxF file, and, as the
// baseline, the BRDF fit alone on the same samples. Prints seconds per material, the share of
// each stage and encode / fit. Goal: colour table and writing together under 0.1 of the fit, the
// whole encode at most 5 times the fit.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/node_classes.h"
#include "libs/base/string_conversion.h"
#include "processing/carpaint/carpaint_encoder.h"
#include "processing/carpaint/flake_texture_creator.h"
#include "processing/carpaint/sample_preparation.h"
#include "processing/carpaint/tests/encoder_fixture.h"
#include "processing/fitting/measurement_tuples.h"
#include "processing/utils/progress.h"

namespace {

namespace cp = KORVELT::fitting::carpaint::v2;
using Clock = std::chrono::steady_clock;

template <class F>
double seconds(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    const KORVELT::fitting::carpaint::test::SyntheticPaint paint;
    const auto measurement = KORVELT::fitting::carpaint::test::syntheticMeasurement(paint, true);
    const auto target = axf::resource::ColorSpec::sRgbE();
    const cp::CarPaintEncoder::Parameters parameters;  // defaults: flake textures of 512 pixels
    const KORVELT::utils::Progress progress;
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "carpaint-encoder-bench.axf";

    // The encode, stage by stage.
    cp::CarPaintEncoder encoder({}, L"");
    const double fitAndTable =
        seconds([&] { cp::fitBrdfWithColorTable(*measurement, encoder, target, parameters, progress); });
    cp::BTFDataAdaptor adaptor(&encoder.carPaintData.flakes);
    const double flakes =
        seconds([&] { cp::synthesizeFlakes({measurement}, encoder, adaptor, target, parameters, progress); });
    const double writing = seconds([&] {
        std::filesystem::remove(file);
        axf::AxFFile axf(ov::from_utf8(file.string()), false, false, false);
        auto* material = axf.getMaterialsNode(true)->getOrCreateChild<axf::AxFMaterialNode>("m", true);
        encoder.writeRepresentation(material, "", nullptr);
    });
    std::filesystem::remove(file);
    // The colour table once more on its own, from the samples the encode left in the store.
    const double table = seconds([&] { encoder.computeColorTable(nullptr); });

    // The baseline: the BRDF fit alone on the samples the encode fits.
    cp::CarPaintEncoder::Parameters p = parameters;
    ov::measurement::Measurement prepared(*measurement);
    cp::prepareMeasurement(prepared, p.sampleFilter);
    p.sampleFilter.sparseLobeHeuristic = false;  // as the encode does with more than 8 colour samples
    std::vector<std::wstring> names;
    auto samples = KORVELT::fitting::makeTupleSamples(prepared, target, 100.0f, true, false, 1.0f, false, &names);
    cp::adjustWeightsForBrdfFit(samples, p.sampleFilter, cp::measuredWithR15Instrument(prepared), names);
    cp::CarPaintEncoder fitOnly({}, L"");
    cp::configureClearCoat(fitOnly.carPaintData.coating, target, p.ior, p.nonRefractiveCoating);
    cp::addBrdfInputSamples(fitOnly, samples, target);
    const double fit = seconds([&] {
        fitOnly.fitBrdf(p.f0, p.sampleFilter.fitNormalTilt, p.specularModel != 1 ? 1 : 0, p.numLobes,
                        p.fitNorm == 1 ? 2 : 1, nullptr);
    });

    const double encode = fitAndTable + flakes + writing;
    std::printf("encode: %.3f s per material (flake textures %d px)\n", encode, parameters.flakeTextureSize);
    std::printf("  fit and colour table %.1f %%, flakes %.1f %%, writing %.1f %%\n", 100.0 * fitAndTable / encode,
                100.0 * flakes / encode, 100.0 * writing / encode);
    std::printf("fit alone: %.3f s; colour table alone: %.3f s\n", fit, table);
    std::printf("(colour table + writing) / fit: %.3f (goal below 0.1)\n", (table + writing) / fit);
    std::printf("encode / fit: %.2f (goal at most 5)\n", encode / fit);
    return 0;
}
