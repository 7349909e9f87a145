/*
 * Supplies what decoders share whatever their file kind: rendering a whole image for one direction
 * pair, keeping the BRDF sampler in the measurement header, and tabulating luminance for building
 * such a sampler. All of it works through the virtual calls, so a decoder has to be opened first.
 * The table is built in stages: geometry once, then the random texels, then one parallel task per
 * view column.
 */
#include "processing/legacy/decode_wrapper.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "processing/legacy/measurement_header.h"
#include "processing/utils/brdf_sampler.h"
#include "processing/utils/guarded_parallel_for.h"

namespace KORVELT::legacy::btfdecode {

DecodeWrapper::~DecodeWrapper() = default;

// Replaces the image and fills it row by row with interleaved RGB. Mode 2 makes the decoder take
// both directions as angles. A width of 4 samples u at 0, 0.25, 0.5 and 0.75, never at 1.
void DecodeWrapper::renderImage(const Vector2f& view, const Vector2f& light, utils::Texture<float>& image) const {
    const std::uint32_t width = getWidth();
    const std::uint32_t height = getHeight();
    image = utils::Texture<float>(width, height, 1, 3);
    float* out = image.data();
    for (std::uint32_t i = 0; i < height; ++i) {
        for (std::uint32_t j = 0; j < width; ++j) {
            const Vector2f uv{static_cast<float>(j) / static_cast<float>(width),
                              static_cast<float>(i) / static_cast<float>(height)};
            Vector3f rgb{};
            evaluateEncoded(rgb, nullptr, view, light, uv, false, 2);
            for (int c = 0; c < 3; ++c) *out++ = rgb[c];
        }
    }
}

void DecodeWrapper::setBrdfSampler(std::shared_ptr<utils::FactorizedBRDFSampler> sampler) {
    getMeasurementHeader()->brdfSampler = std::move(sampler);
}

std::shared_ptr<utils::FactorizedBRDFSampler> DecodeWrapper::getBrdfSampler() {
    return getMeasurementHeader()->brdfSampler;
}

// Pass an empty table: resize keeps values already there, and the sums below start from them. The
// defaults give 512 rows by 256 columns.
void computeBrdfSamplingTable(const DecodeWrapper& decoder, utils::FactorMatrix& table, int nThetaV, int nPhiV,
                              int nThetaH, int nPhiH) {
    constexpr float pi = 3.14159265358979323846f;
    constexpr float epsilon = 1.1920929e-7f;
    constexpr int rounds = 128;
    std::mt19937 generator(5489u);
    // Scales a 32-bit draw to 0..1; rounding to float can lift the largest draws to exactly 1.
    const auto draw = [&generator] { return static_cast<float>(static_cast<double>(generator()) * 0x1p-32); };

    const int rows = nThetaH * nPhiH;
    const int columns = nThetaV * nPhiV;
    table.rows = rows;
    table.cols = columns;
    table.values.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), 0.0f);

    // The angles do not depend on the round: their sines and cosines are taken once.
    std::vector<float> sinThetaH(static_cast<std::size_t>(nThetaH)), cosThetaH(static_cast<std::size_t>(nThetaH));
    for (int m = 0; m < nThetaH; ++m) {
        // Even steps in the cosine give bands of equal solid angle. The order runs from grazing to
        // the pole: with 32 steps, m = 0 is about 89 degrees and m = 31 about 10.
        const float thetaH = std::acos((static_cast<float>(m) + 0.5f) / static_cast<float>(nThetaH));
        sinThetaH[static_cast<std::size_t>(m)] = std::sin(thetaH);
        cosThetaH[static_cast<std::size_t>(m)] = std::cos(thetaH);
    }
    std::vector<Vector3f> views;
    std::vector<std::array<float, 2>> halfAzimuths;  // (cos, sin) per view azimuth and p
    for (int j = 0; j < nThetaV; ++j) {
        // Views, unlike half vectors, are spaced evenly in the angle itself: with 16 steps, 2.8 to
        // 87.2 degrees.
        const float thetaV = (static_cast<float>(j) + 0.5f) / static_cast<float>(nThetaV) * (pi / 2.0f);
        for (int k = 0; k < nPhiV; ++k) {
            const float phiV = (static_cast<float>(k) + 0.5f) / static_cast<float>(nPhiV) * (2.0f * pi);
            views.push_back({std::sin(thetaV) * std::cos(phiV), std::sin(thetaV) * std::sin(phiV), std::cos(thetaV)});
            // Half azimuths depend on k and p alone, so the first polar step fills them for all.
            if (j != 0) continue;
            for (int p = 0; p < nPhiH; ++p) {
                // Counted from the view's azimuth, so a row means the same relative angle in each
                // column. With 16 steps, k = p = 15 gives 697.5 degrees, wrapped to 337.5.
                float phiH = (static_cast<float>(p) + 0.5f) / static_cast<float>(nPhiH) * (2.0f * pi) + phiV;
                if (phiH > 2.0f * pi) phiH -= 2.0f * pi;
                halfAzimuths.push_back({std::cos(phiH), std::sin(phiH)});
            }
        }
    }

    // The light of every (half vector, view) cell does not depend on the round either.
    std::vector<Vector3f> lights(table.values.size());
    for (int column = 0; column < columns; ++column) {
        const Vector3f& v = views[static_cast<std::size_t>(column)];
        // Undoes the push order of views: with 16 azimuths, column 35 is j = 2, k = 3.
        const int k = column % nPhiV;
        for (int p = 0; p < nPhiH; ++p) {
            const auto& phiH = halfAzimuths[static_cast<std::size_t>(k * nPhiH + p)];
            for (int m = 0; m < nThetaH; ++m) {
                const float st = sinThetaH[static_cast<std::size_t>(m)];
                Vector3f h{st * phiH[0], st * phiH[1], cosThetaH[static_cast<std::size_t>(m)]};
                float d = v[0] * h[0] + v[1] * h[1] + v[2] * h[2];
                if (d < 0.0f) {
                    for (float& x : h) x = -x;
                    d = -d;
                }
                // Mirrors the view at the half vector: v = (0, 0, 1) and h = (0.6, 0, 0.8) give d
                // = 0.8 and l = (0.96, 0, 0.28).
                Vector3f l{2.0f * d * h[0] - v[0], 2.0f * d * h[1] - v[1], 2.0f * d * h[2] - v[2]};
                const float length = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
                if (length != 0.0f)
                    for (float& x : l) x /= length;
                const int row = p * nThetaH + m;
                // Stored column by column, unlike the row-major table, so each parallel task reads
                // one contiguous run.
                lights[static_cast<std::size_t>(column) * static_cast<std::size_t>(rows) +
                       static_cast<std::size_t>(row)] = l;
            }
        }
    }

    // The texels of all rounds are drawn first, in round order, so that the columns can be
    // filled in parallel; every entry still sums its rounds in round order, whatever the thread
    // count.
    std::vector<Vector2f> texels(rounds);
    for (Vector2f& uv : texels) {
        // Two statements fix the order of the draws; swapping them or the components of uv changes
        // the table.
        const float r1 = draw();
        const float r2 = draw();
        uv = {r2, r1};
    }
    // Rounds that read the same stored texel give the same column values: a small texture holds
    // few texels, so each distinct one is evaluated once and its values added at every round
    // that drew it.
    std::vector<int> slotOfRound(rounds);
    std::vector<Vector2f> slotTexels;
    {
        std::vector<std::int64_t> slotKeys;
        for (int round = 0; round < rounds; ++round) {
            const Vector2f& uv = texels[static_cast<std::size_t>(round)];
            const std::int64_t key = decoder.texelOf(uv);
            // A negative key matches nothing, so such a round gets a slot of its own. Keys 7, 3, 7
            // give slots 0, 1, 0.
            const auto found = key < 0 ? slotKeys.end() : std::find(slotKeys.begin(), slotKeys.end(), key);
            if (found != slotKeys.end()) {
                slotOfRound[static_cast<std::size_t>(round)] = static_cast<int>(found - slotKeys.begin());
                continue;
            }
            slotOfRound[static_cast<std::size_t>(round)] = static_cast<int>(slotKeys.size());
            // Pushed even when negative, to keep slotKeys and slotTexels index for index.
            slotKeys.push_back(key);
            slotTexels.push_back(uv);
        }
    }
    // Each task writes its own column alone, so no lock is needed; evaluate has to bear concurrent
    // calls.
    utils::guardedParallelFor(columns, omp_get_max_threads(), "Compute BrdfSampler table", [&](std::int64_t column) {
        const Vector3f& v = views[static_cast<std::size_t>(column)];
        const Vector3f* columnLights = lights.data() + static_cast<std::size_t>(column) * static_cast<std::size_t>(rows);
        // A light below the surface takes epsilon whatever the decoder gives: not evaluated.
        std::vector<float> values(slotTexels.size() * static_cast<std::size_t>(rows), epsilon);
        for (std::size_t slot = 0; slot < slotTexels.size(); ++slot)
            for (int row = 0; row < rows; ++row) {
                const Vector3f& l = columnLights[row];
                // Written as a negation so that a NaN height is skipped too.
                if (!(l[2] > 0.0f)) continue;
                Vector3f rgb{};
                decoder.evaluate(rgb, nullptr, v, l, slotTexels[slot], false);
                const float y = 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
                // max keeps epsilon also for a NaN luminance.
                values[slot * static_cast<std::size_t>(rows) + static_cast<std::size_t>(row)] =
                    std::max(epsilon, l[2] * y);
            }
        std::vector<float> sums(static_cast<std::size_t>(rows));
        for (int row = 0; row < rows; ++row)
            sums[static_cast<std::size_t>(row)] =
                table.values[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                             static_cast<std::size_t>(column)];
        // Adds once per round instead of multiplying by a count, so the float rounding equals that
        // of evaluating each round.
        for (const int slot : slotOfRound) {
            const float* slotValues = values.data() + static_cast<std::size_t>(slot) * static_cast<std::size_t>(rows);
            for (int row = 0; row < rows; ++row) sums[static_cast<std::size_t>(row)] += slotValues[row];
        }
        // The factor is 1 / 128 and has to change together with rounds.
        for (int row = 0; row < rows; ++row)
            table.values[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                         static_cast<std::size_t>(column)] = sums[static_cast<std::size_t>(row)] * 0.0078125f;
    });
}

// An override may give two coordinates the same number if evaluate returns the same for both, as
// the table then evaluates one of them.
std::int64_t DecodeWrapper::texelOf(const Vector2f&) const { return -1; }

}  // namespace KORVELT::legacy::btfdecode
