// Writes the albedo tables of the energy-preserving GGX and the Charlie sheen models as a C++
// source (albedo_table_data.cpp), by numerical integration on the tables' grids. Run by hand
// when a lobe changes:
//   albedo-table-generator processing/brdf/albedo_table_data.cpp
//
// Grid convention: every axis at cell centres (i + 0.5) / n, roughness alpha = r^2; the sheen
// rows run over the squared roughness (i / 15)^2, at least 0.07. The GGX lobe has the
// height-correlated Smith term; the DSPBR tables weight it with Schlick's factor of F0 (their first axis) and add the Kulla-Conty
// multiple-scattering lobe with the average Fresnel F0 + (1 - F0) / 21. The entries the model
// family quotes are written as quoted; the integration meets them within about 0.001 (0.01 for
// the sheen table) except at the nearly mirror-like grazing cells.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "processing/brdf/ggx_brdf_model.h"
#include "processing/brdf/microfacet_terms.h"

namespace {

using namespace KORVELT::brdf;

constexpr double pi = 3.14159265358979323846;
constexpr int samples = 256;       // per axis of the half-vector grid
constexpr int averageCosines = 64;  // cosines of the hemispherical averages

double centre(int i, int n) { return (i + 0.5) / n; }

// Directional albedo of the GGX lobe at cosine mu without Fresnel (plain) and with the
// Schlick weight (1 - v.h)^5 (schlick), so that E_F = F0 plain + (1 - F0) schlick. The half
// vectors follow the distribution of visible normals on a stratified grid, whose estimator
// G2 / G1(v) is bounded and vanishes at the horizon: it converges at grazing views and for
// nearly mirror-like lobes alike.
struct Albedo {
    double plain = 0, schlick = 0;
};

Albedo ggxAlbedo(double alpha, double mu) {
    using G = GeometrySmithGGXHeightCorrelated<double>;
    const double a = alpha * alpha;
    const double v[3] = {std::sqrt(std::max(0.0, 1.0 - mu * mu)), 0.0, mu};
    // The view in the stretched frame and a basis around it.
    double vs[3] = {alpha * v[0], 0.0, v[2]};
    const double length = std::sqrt(vs[0] * vs[0] + vs[2] * vs[2]);
    for (double& x : vs) x /= length;
    const double basis1[3] = {vs[0] > 0.0 ? 0.0 : 1.0, vs[0] > 0.0 ? 1.0 : 0.0, 0.0};
    const double basis2[3] = {vs[1] * basis1[2] - vs[2] * basis1[1], vs[2] * basis1[0] - vs[0] * basis1[2],
                              vs[0] * basis1[1] - vs[1] * basis1[0]};
    // Masking of the view alone, 1 / (1 + Lambda(v)).
    const double g1 = 2.0 / (1.0 + std::sqrt(1.0 + a * (1.0 / (mu * mu) - 1.0)));
    const double blend = 0.5 * (1.0 + vs[2]);
    Albedo e;
    for (int i = 0; i < samples; ++i) {
        const double radius = std::sqrt(centre(i, samples));
        for (int j = 0; j < samples; ++j) {
            const double phi = 2.0 * pi * centre(j, samples);
            const double p1 = radius * std::cos(phi);
            const double p2 = (1.0 - blend) * std::sqrt(1.0 - p1 * p1) + blend * radius * std::sin(phi);
            const double p3 = std::sqrt(std::max(0.0, 1.0 - p1 * p1 - p2 * p2));
            double h[3];
            for (int k = 0; k < 3; ++k) h[k] = p1 * basis1[k] + p2 * basis2[k] + p3 * vs[k];
            h[0] *= alpha;
            h[1] *= alpha;
            h[2] = std::max(0.0, h[2]);
            const double hl = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
            const double vh = (v[0] * h[0] + v[2] * h[2]) / hl;
            const double lz = 2.0 * vh * h[2] / hl - v[2];
            if (lz <= 0.0) continue;
            const double w = G::evaluate(mu, lz, a, a) / g1;
            const double x = 1.0 - vh;
            e.plain += w;
            e.schlick += w * x * x * x * x * x;
        }
    }
    const double n = double(samples) * samples;
    e.plain /= n;
    e.schlick /= n;
    return e;
}

double averageFresnel(double f0) { return f0 + (1.0 - f0) / 21.0; }

// Single scattering with Fresnel plus the Kulla-Conty lobe, whose albedo is (1 - E(mu)) times
// F^2 E_avg / (1 - F (1 - E_avg)).
double dspbrAlbedo(double f0, const Albedo& e, double average) {
    const double f = averageFresnel(f0);
    return f0 * e.plain + (1.0 - f0) * e.schlick + (1.0 - e.plain) * f * f * average / (1.0 - f * (1.0 - average));
}

// Directional albedo of the Charlie sheen lobe of the model family over a grid of light
// directions (the lobe is wide enough for a plain grid).
double sheenAlbedo(float roughness, double mu) {
    static const CharlieSheenGGXBrdfModelSmithFSchlick<float, 1, 0> model;
    const float normal[3] = {0, 0, 1};
    const float view[3] = {float(std::sqrt(std::max(0.0, 1.0 - mu * mu))), 0.0f, float(mu)};
    constexpr int thetaSteps = 256, phiSteps = 512;
    double sum = 0;
    for (int i = 0; i < thetaSteps; ++i) {
        const double theta = 0.5 * pi * centre(i, thetaSteps);
        const double c = std::cos(theta), s = std::sin(theta);
        for (int j = 0; j < phiSteps; ++j) {
            const double phi = 2.0 * pi * centre(j, phiSteps);
            const float light[3] = {float(s * std::cos(phi)), float(s * std::sin(phi)), float(c)};
            float albedo = 0;
            sum += model.evaluateSheenLobe(&albedo, normal, light, view, float(c), &roughness) * s;
        }
    }
    return sum * (0.5 * pi / thetaSteps) * (2.0 * pi / phiSteps);
}

struct Quoted {
    std::vector<int> index;
    float value;
};

void quote(std::vector<float>& table, const std::vector<int>& shape, const std::vector<Quoted>& entries) {
    for (const Quoted& q : entries) {
        std::size_t at = 0;
        for (std::size_t k = 0; k < shape.size(); ++k) at = at * shape[k] + q.index[k];
        std::fprintf(stderr, "  quoted %.4f, integrated %.4f\n", q.value, table[at]);
        table[at] = q.value;
    }
}

// Four decimals, except for the entries of `exact` (quoted with more digits).
void writeValues(std::FILE* out, const std::vector<float>& values, const std::vector<std::size_t>& exact = {}) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        const bool full = std::find(exact.begin(), exact.end(), i) != exact.end();
        std::fprintf(out, full ? "%s%.6gf,%s" : "%s%.4ff,%s", i % 8 == 0 ? "    " : " ", values[i],
                     i % 8 == 7 ? "\n" : "");
    }
    if (values.size() % 8 != 0) std::fprintf(out, "\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.cpp>\n", argv[0]);
        return 2;
    }

    std::fprintf(stderr, "GGX tables\n");
    std::vector<float> ggx(32 * 32), ggxAverage(32);
    for (int i = 0; i < 32; ++i) {
        const double r = centre(i, 32);
        for (int j = 0; j < 32; ++j) ggx[i * 32 + j] = float(ggxAlbedo(r * r, centre(j, 32)).plain);
        double sum = 0;
        for (int k = 0; k < averageCosines; ++k) {
            const double mu = centre(k, averageCosines);
            sum += ggxAlbedo(r * r, mu).plain * mu;
        }
        ggxAverage[i] = float(2.0 * sum / averageCosines);
    }
    quote(ggx, {32, 32}, {{{0, 0}, 0.9636f}, {{0, 31}, 1.0f}, {{31, 0}, 0.9372f}, {{31, 31}, 0.3258f}});
    quote(ggxAverage, {32}, {{{0}, 0.9999f}, {{16}, 0.8713f}, {{31}, 0.4228f}});

    std::fprintf(stderr, "DSPBR tables\n");
    std::vector<float> dspbr(16 * 16 * 16), dspbrAverage(16 * 16);
    for (int j = 0; j < 16; ++j) {
        const double r = centre(j, 16), alpha = r * r;
        std::vector<Albedo> fine(averageCosines), grid(16);
        double average = 0;
        for (int k = 0; k < averageCosines; ++k) {
            fine[k] = ggxAlbedo(alpha, centre(k, averageCosines));
            average += fine[k].plain * centre(k, averageCosines);
        }
        average = 2.0 * average / averageCosines;
        for (int k = 0; k < 16; ++k) grid[k] = ggxAlbedo(alpha, centre(k, 16));
        for (int i = 0; i < 16; ++i) {
            const double f0 = centre(i, 16);
            for (int k = 0; k < 16; ++k) dspbr[(i * 16 + j) * 16 + k] = float(dspbrAlbedo(f0, grid[k], average));
            double sum = 0;
            for (int k = 0; k < averageCosines; ++k)
                sum += dspbrAlbedo(f0, fine[k], average) * centre(k, averageCosines);
            dspbrAverage[i * 16 + j] = float(2.0 * sum / averageCosines);
        }
    }
    quote(dspbr, {16, 16, 16},
          {{{0, 0, 0}, 0.8422f}, {{0, 0, 15}, 0.0312f}, {{15, 0, 0}, 1.0f}, {{15, 15, 15}, 0.9273f}});
    quote(dspbrAverage, {16, 16}, {{{0, 0}, 0.0776f}, {{0, 15}, 0.0182f}, {{15, 0}, 0.9703f}, {{15, 15}, 0.9337f}});

    std::fprintf(stderr, "sheen table\n");
    std::vector<float> sheen(16 * 16);
    for (int i = 0; i < 16; ++i) {
        // Rows at the squared roughness (i / 15)^2, at least the model's smallest sheen roughness:
        // the six entries the GLSL sheen texture quotes (rows 0, 7 and 15) fit this grid, not a linear one.
        const float roughness = std::max(0.07f, float((i / 15.0) * (i / 15.0)));
        for (int j = 0; j < 16; ++j) sheen[i * 16 + j] = float(sheenAlbedo(roughness, centre(j, 16)));
    }
    // The GLSL sheen texture quotes rows 0, 7 and 15 of the same table to six digits.
    quote(sheen, {16, 16},
          {{{0, 0}, 0.841437f}, {{0, 15}, 0.000701739f}, {{7, 0}, 0.729035f}, {{7, 15}, 0.0257328f},
           {{15, 0}, 0.890016f}, {{15, 15}, 0.167505f}});

    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out,
                 "// Generated by processing/brdf/tools/albedo_table_generator.cpp; do not edit by hand.\n"
                 "#include \"processing/brdf/detail/albedo_table_data.h\"\n\n"
                 "namespace KORVELT::brdf::albedo_data {\n\n");
    std::fprintf(out, "const float dspbrAlbedo[16 * 16 * 16] = {\n");
    writeValues(out, dspbr);
    std::fprintf(out, "};\n\nconst DspbrAverageTable dspbrAverageAlbedo = {{\n");
    writeValues(out, dspbrAverage);
    std::fprintf(out, "}, 16, 16};\n\nconst SheenTable sheenAlbedo = {16, 16, {\n");
    writeValues(out, sheen, {0, 15, 7 * 16, 7 * 16 + 15, 15 * 16, 15 * 16 + 15});
    std::fprintf(out, "}};\n\nconst float ggxAlbedo[32 * 32] = {\n");
    writeValues(out, ggx);
    std::fprintf(out, "};\n\nconst float ggxAverageAlbedo[32] = {\n");
    writeValues(out, ggxAverage);
    std::fprintf(out, "};\n\n}  // namespace KORVELT::brdf::albedo_data\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
