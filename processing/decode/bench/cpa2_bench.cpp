// eval of the DodAzuze2 CPU decoder on a representation of three Cook-Torrance lobes under a
// clear coat of index 1.5, a 32 x 16 colour table and 12 x 12 flake rows of 16 x 16 pixels, at
// 10^6 seeded direction pairs and positions, into XYZ (so both colour transforms are real
// matrices), against the plain loop of what eval is made of called directly: evalBrdf, the
// colour table's transform, the flake term with its boost and scale and the flakes' transform.
// The ratio decoder / plain is the time the decoder takes over the plain loop's (goal: at most
// 1.2); the difference is the decoder's horizon test, coat lookup and buffers.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "libs/base/bench/evaluation_loop.h"
#include "libs/base/bench/ratio_reporter.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/color/color_transform.h"
#include "processing/brdf/clear_coat_models.h"
#include "processing/carpaint/carpaint_eval.h"
#include "processing/decode/cpa2_cpu.h"

namespace {

using axf::resource::ColorSpec;
using KORVELT::decode::Cpa2CPU;
namespace cpa2 = KORVELT::cpa2;

// Length of the query array that fill makes. main strides over the same array up to this bound, so
// the two must stay equal.
constexpr std::size_t kCount = 1000000;

// One input of both loops. fill sets it by position, so the order view, light, uv matters, while
// eval takes the light first and the view second.
struct Query {
    cpa2::Vec3 view, light;
    float uv[2];
};

// All that the timed loops and the final comparison read. Members are destroyed in reverse order,
// so the decoder and the file object go before the temporary folder in which the file was written;
// keep folder first.
struct Setup {
    ov::test::TempFolder folder;
    std::unique_ptr<axf::AxFFile> file;
    Cpa2CPU decoder;
    std::shared_ptr<KORVELT::brdf::ClearCoatTransmissionModel> coat;
    float ior = 1.0f;
    std::vector<Query> queries;
};

// Builds the paint in memory, writes it to an AxF file and loads it back through the decoder. The
// plain loop later reads the decoder's data and not this record, so both loops see values that
// took the same way through the file.
void writePaint(Setup& s) {
    s.file = std::make_unique<axf::AxFFile>(ov::from_utf8((s.folder / "paint.axf").string()), false, false, false);
    auto* material = s.file->getMaterialsNode(true)->getOrCreateChild<axf::AxFMaterialNode>("m", true);
    cpa2::CarPaintData record;
    // A fixed seed keeps the paint the same from run to run. The colour table and the flakes draw
    // from this one generator, so changing the number of table entries changes the flakes too.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0.05f, 1.0f);
    record.model = 0;
    record.numLobes = 3;
    record.diffuse = 0.2f;
    record.lobes[0] = {0.6f, 0.2f, 0.04f};
    record.lobes[1] = {0.3f, 0.05f, 0.5f};
    record.lobes[2] = {0.1f, 0.4f, 0.03f};
    record.colorTable.resize(ov::ImageDimensions(32, 16, 1, 3));
    for (std::uint64_t i = 0; i < record.colorTable.getValueCount(); ++i) record.colorTable.data()[i] = unit(rng);
    // The coat names a transmission model and a Fresnel variant. Its two BRDF entries stay
    // default-constructed, so no reflection lobe of its own is named for it.
    KORVELT::brdf::CoatingLayer::Specification coat{
        KORVELT::brdf::TransmissionModelEntry(std::wstring(L"RefractiveDirac")),
        KORVELT::brdf::TransmissionVariantEntry(std::wstring(L"NoSolidAngleCompression")),
        KORVELT::brdf::BrdfModelEntry(), KORVELT::brdf::BrdfVariantEntry(),
        KORVELT::brdf::FresnelVariantEntry(std::wstring(L"SimpleFresnel"))};
    const float up[3] = {0.0f, 0.0f, 1.0f};
    record.coating.setupFromValues(coat, up, 1.5f, 0.0f, 0.0f, nullptr, 0.0f, ColorSpec::sRgbE());
    record.flakes.initialize(16, 16, 4.0f, 12, 12, 12, 12, ColorSpec::sRgbE());
    // Fills 144 slices, one for each row and column, with 16 * 16 * 3 = 768 values each. The draws
    // lie between 0.025 and 0.5 before they are rounded to half floats. setSlice takes the column
    // before the row.
    for (std::uint64_t r = 0; r < 12; ++r)
        for (std::uint64_t c = 0; c < 12; ++c) {
            ov::Image<Imath::half> slice(ov::ImageDimensions(16, 16, 1, 3));
            for (std::uint64_t i = 0; i < slice.getValueCount(); ++i) slice.data()[i] = Imath::half(0.5f * unit(rng));
            record.flakes.patches.setSlice(c, r, slice);
        }
    axf::AxFRepresentationNode* node = record.writeToAxF(material, "", nullptr);
    axf::ImageOrigin origin;
    origin.assign(static_cast<axf::EImageOriginBase::value_type>(0));
    // The null test comes first, so the decoder is not asked to load from a node that was not
    // written. A failure ends the program here, before there is anything to time.
    if (node == nullptr || !s.decoder.loadFromNode(node, ColorSpec::xyzE(), origin, nullptr)) {
        std::printf("the car paint did not load\n");
        std::exit(1);
    }
    // Both values differ from the ones that would make their step an identity (0 for the boost, 1
    // for the scale), so each step changes a nonzero flake value. plain reads the same two
    // members.
    s.decoder.flakeQuadratic = 2.0f;
    s.decoder.flakeScale = 0.8f;
    // Made once from the coating the decoder loaded, outside the timed loops. plain passes this
    // model and the index to both of its terms.
    s.coat = s.decoder.getData().coating.createTransmissionModel();
    s.ior = s.decoder.getData().coating.getUniformIOR();
}

// The paint comes first. The queries have a generator of their own, so changes to the paint's
// draws leave the directions and positions as they were.
void fill(Setup& s) {
    writePaint(s);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Draws a unit vector on the upper side of the surface. The height z stays at or above 0.05,
    // so no query has a direction below the horizon or exactly on it, and r follows from the unit
    // length: a draw of 0.5 gives z = 0.525 and r = sqrt(1 - 0.2756) = 0.851.
    const auto direction = [&] {
        const float z = 0.05f + 0.95f * unit(rng), r = std::sqrt(1 - z * z);
        const float phi = 6.2831853f * unit(rng);
        return cpa2::Vec3{r * std::cos(phi), r * std::sin(phi), z};
    };
    s.queries.resize(kCount);
    // Elements of a braced list are evaluated from left to right, so the order of the draws is
    // fixed: view, light, u, v.
    for (Query& q : s.queries) q = {direction(), direction(), {unit(rng), unit(rng)}};
}

// Creates the shared state at the first call and returns the same object later. The second static
// runs fill once, on the object already in place, so no Setup is moved or copied.
Setup& setup() {
    static Setup s;
    static const bool filled = (fill(s), true);
    (void)filled;
    return s;
}

// Transforms a single colour. The input range starts at in, steps by 3 and ends at in + 3, which
// is one item of three values. The output range has no end, so the caller must provide room for
// three floats.
void apply(const ov::ColorTransform& transform, const float* in, float* out) {
    transform.apply(ov::StridedRange<const float*>{in, 3, in + 3}, ov::StridedOpenRange<float*>{out, 3});
}

// What eval computes, called directly on the decoder's data.
void plain(const Setup& s, const Query& q, float* out) {
    const Cpa2CPU& d = s.decoder;
    const cpa2::CarPaintData& data = d.getData();
    static const float up[3] = {0.0f, 0.0f, 1.0f};
    float brdf[3], flakes[3], flakeColor[3];
    // The reflection goes through a local buffer, because the colour table's transform belongs to
    // this term alone; the flakes have their own. out holds the first term from the next line on.
    cpa2::evalBrdf(brdf, d.brdfScale, data, s.coat, s.ior, up, data.colorTable, q.view, q.light);
    apply(*d.colorTableTransform, brdf, out);
    // The flake lookup wants the position in the decoder's flake scale, so the raw query position
    // is multiplied per axis first.
    float u = q.uv[0] * d.getFlakeUvScale()[0], v = q.uv[1] * d.getFlakeUvScale()[1];
    const axf::ImageOrigin origin = d.getTextureOrigin();
    // The argument order turns round here: this call takes the light before the view, whereas
    // evalBrdf above takes the view before the light. Both are three-component vectors.
    cpa2::CarpaintBTF::eval(data.flakes, flakes, q.light, q.view, u, v, &origin, s.coat, s.ior, up);
    for (float& f : flakes) {
        // The boost comes before the scale and applies to values from zero up. With the settings
        // of writePaint, 0.5 becomes 0.5 + 2 * 0.25 = 1.0 and then 0.8, while -0.1 skips the boost
        // and becomes -0.08.
        if (f >= 0.0f) f += d.flakeQuadratic * f * f;
        f *= d.flakeScale;
    }
    apply(*d.flakesTransform, flakes, flakeColor);
    // Adds to the reflection already in out, so the first transform must have written it before
    // this loop.
    for (int c = 0; c < 3; ++c) out[c] += flakeColor[c];
}

// setup() is called before the timing helper is entered, so writing and loading the paint are not
// part of the measured time. The optional pointers of eval are passed as null.
void BM_Evaluate(benchmark::State& state) {
    const Cpa2CPU& decoder = setup().decoder;
    ov::bench::timeEvaluations(state, setup().queries, [&](const Query& q, std::array<float, 3>& rgb) {
        decoder.eval(rgb.data(), nullptr, q.light.data(), q.view.data(), q.uv, nullptr);
    });
}

// Runs through the same helper and the same queries as BM_Evaluate, which leaves the body of the
// lambda as the difference between the two times.
void BM_Plain(benchmark::State& state) {
    const Setup& s = setup();
    ov::bench::timeEvaluations(state, s.queries,
                               [&](const Query& q, std::array<float, 3>& rgb) { plain(s, q, rgb.data()); });
}

}  // namespace

// Times both loops, prints their ratio and then compares their results. The exit code depends on
// the comparison and not on the ratio.
int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("Evaluate/Cpa2CPU", BM_Evaluate)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Plain/Cpa2", BM_Plain)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The two names must match the registered ones above, as they are how the reporter is told
    // which times to divide.
    reporter.printRatio("Evaluate/Cpa2CPU", "Plain/Cpa2");
    const Setup& s = setup();
    int mismatches = 0;
    // A step of 997 takes 1004 of the million queries, from index 0 to 999991, and so compares
    // 3012 values.
    for (std::size_t i = 0; i < kCount; i += 997) {
        const Query& q = s.queries[i];
        float decoded[3], reference[3];
        s.decoder.eval(decoded, nullptr, q.light.data(), q.view.data(), q.uv, nullptr);
        plain(s, q, reference);
        // The comparison is exact, with no tolerance. Written as a negated equality it also counts
        // a NaN on either side, since NaN equals nothing. The plain loop therefore has to keep the
        // decoder's order of operations to the last bit.
        for (int c = 0; c < 3; ++c)
            if (!(decoded[c] == reference[c])) ++mismatches;
    }
    if (mismatches != 0) {
        std::printf("decoder and plain loop differ at %d values\n", mismatches);
        return 1;
    }
    return 0;
}
