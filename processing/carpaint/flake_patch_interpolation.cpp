// The blend of two measured flake patch sets for a cell between them: one value range for both,
// a value model per channel and set, and the interpolating synthesis, made tileable when a
// border is asked for.
#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/format.hpp>

#include "libs/image/image_view.h"
#include "processing/carpaint/flake_texture_creator.h"
#include "processing/carpaint/histogram_models.h"
#include "processing/carpaint/make_tileable.h"
#include "processing/carpaint/texture_synthesis.h"
#include "processing/utils/numeric_routines.h"
#include "processing/utils/quantile.h"

namespace KORVELT::fitting::carpaint::v2 {

namespace {

struct BlendLayout {
    int overlap;
    int border;
};

// Resolves the settings for which a negative value means automatic, measuring the first lower
// patch. A width of 32 gives an overlap of 10 and a border of 22; an explicit 0 is kept for
// either. The overlap must stay below the patch width, or a patch would add no new columns beside
// its neighbour.
BlendLayout blendLayout(const CPA2FlakeTextureCreatorHistSimple::Settings& settings, const PatchPointers& lower,
                        const PatchPointers& upper) {
    if (lower.empty() || upper.empty()) throw std::runtime_error("Trying to interpolate between empty patch sets.");
    const int patchWidth = static_cast<int>(lower.front()->getWidth());
    const int overlap = settings.overlap >= 0 ? settings.overlap : std::max(1, patchWidth / 3);
    if (overlap >= patchWidth) throw std::runtime_error("Patch overlap too large");
    const int border = settings.border >= 0 ? settings.border : std::max(1, patchWidth - overlap);
    return {overlap, border};
}

}  // namespace

// Fits and blends in one call. The weight takes no part in the fit, so several cells between the
// same two sets can share one `fitBlendModels` result and call `blendPatchSets` directly.
void CPA2FlakeTextureCreatorHistSimple::interpolatePatchSets(utils::Texture<float>& output, const PatchPointers& lower,
                                                             float weight, const PatchPointers& upper,
                                                             std::mt19937& rng, const std::wstring& debugPrefix) const {
    const BlendModels models = fitBlendModels(lower, upper, output.getChannels(), debugPrefix);
    blendPatchSets(output, lower, weight, upper, models, rng, debugPrefix);
}

CPA2FlakeTextureCreatorHistSimple::BlendModels CPA2FlakeTextureCreatorHistSimple::fitBlendModels(
    const PatchPointers& lower, const PatchPointers& upper, std::uint64_t channels,
    const std::wstring& debugPrefix) const {
    // Called for its checks alone: empty sets or too large an overlap throw here, before any
    // histogram is filled.
    blendLayout(settings, lower, upper);
    const std::array<const PatchPointers*, 2> sources = {&lower, &upper};
    float lo, hi;
    // Both sets get the same range, so that a bin stands for the same values in either model. A
    // fixed range lies symmetrically around zero, which suits residuals whose mean was subtracted.
    if (settings.fixedRange > 0.0f) {
        lo = -settings.fixedRange;
        hi = settings.fixedRange;
    } else {
        lo = std::numeric_limits<float>::infinity();
        hi = -std::numeric_limits<float>::infinity();
        std::vector<float> values;
        for (const PatchPointers* set : sources) {
            values.clear();
            for (const ov::Image<float>* patch : *set) values.insert(values.end(), patch->data(), patch->data() + patch->getValueCount());
            if (values.empty()) continue;
            lo = std::min(lo, *std::min_element(values.begin(), values.end()));
            // The lower end is the true minimum, but the upper end is a quantile, so that a few
            // extreme values need not stretch the bins for all others. The wider of the two sets
            // decides each end.
            hi = std::max(hi, utils::stridedQuantile(settings.rangeQuantile, values.data(), values.size(), 1));
        }
        // Widens both ends by a share of the range: -0.2 to 0.8 with a margin setting of 0.1
        // becomes -0.3 to 0.9.
        const float margin = (hi - lo) * settings.rangeMargin;
        lo -= margin;
        hi += margin;
    }

    // The adjustment dictates the bin count, because its `fitModel` receives the histogram built
    // with it.
    const auto bins = static_cast<std::size_t>(settings.adjustment->getModelSampleCount());
    BlendModels models;
    utils::Histogram1D histogram;
    for (std::size_t s = 0; s < 2; ++s) {
        std::vector<texsynth::HistogramModelPtr>& channelModels = models[s];
        channelModels.assign(channels, nullptr);
        histogram.setRange(bins, lo, hi);
        for (std::uint64_t c = 0; c < channels; ++c) {
            histogram.reset();
            for (const ov::Image<float>* patch : *sources[s]) {
                if (patch->getChannels() != channels) throw std::runtime_error("Channel count mismatch");
                const std::uint64_t pixels = patch->getWidth() * patch->getHeight() * patch->getDepth();
                // Channels are interleaved: starting at offset `c` and stepping by `channels`
                // picks out one channel. The histogram thus collects that channel over all patches
                // of the set before the model is fitted.
                if (pixels > 0) histogram.add(patch->data() + c, pixels, channels);
            }
            channelModels[c] = settings.adjustment->fitModel(histogram);
            if (!debugPrefix.empty()) {
                const auto index = static_cast<int>(c);
                histogram.writeToFile(debugPrefix + (boost::wformat(L"_chan%d_src_histogramm.txt") % index).str());
                channelModels[c]->save(debugPrefix + (boost::wformat(L"_chan%d_src_model.txt") % index).str());
            }
        }
    }
    return models;
}

// Needs models with one entry per output channel for each set, lower first, as `fitBlendModels`
// returns them; another count throws. The random generator is advanced by the synthesis, so the
// result depends on its state on entry.
void CPA2FlakeTextureCreatorHistSimple::blendPatchSets(utils::Texture<float>& output, const PatchPointers& lower,
                                                       float weight, const PatchPointers& upper,
                                                       const BlendModels& models, std::mt19937& rng,
                                                       const std::wstring& debugPrefix) const {
    // Plain names, not a structured binding: the lambda below captures the overlap.
    const BlendLayout layout = blendLayout(settings, lower, upper);
    const int overlap = layout.overlap;
    const int border = layout.border;
    const std::uint64_t channels = output.getChannels();
    std::array<texsynth::PatchSet, 2> sets;
    sets[0].patches = lower;
    sets[1].patches = upper;
    for (std::size_t s = 0; s < 2; ++s) {
        if (models[s].size() != channels) throw std::runtime_error("Channel count mismatch");
        sets[s].channelModels = models[s];
    }

    std::array<texsynth::PatchSet*, 2> setPointers = {&sets[0], &sets[1]};
    // `weight` is the share of the lower set: 0.25 takes 0.25 from the lower and 0.75 from the
    // upper.
    const std::array<float, 2> weights = {weight, 1.0f - weight};
    const auto synthesize = [&](ov::Image<float>& target) {
        texsynth::synthesizeByInterpolation(target, setPointers.data(), weights.data(), 2, *settings.adjustment,
                                            static_cast<std::size_t>(overlap), settings.candidateCount, rng,
                                            debugPrefix);
    };
    // Without a border the synthesis writes straight into the output, and no tiling step follows.
    if (border <= 0) {
        synthesize(output);
        return;
    }
    const auto b = static_cast<std::uint64_t>(border);
    // The synthesis covers an extra rim of `b` pixels on every side, which gives `makeTileable`
    // material for joining opposite edges. An output of 256 x 256 with a border of 22 is
    // synthesized at 300 x 300.
    utils::Texture<float> enlarged(output.getWidth() + 2 * b, output.getHeight() + 2 * b, 1, channels);
    synthesize(enlarged);
    std::string error;
    const ov::ImageView<float, float> view(enlarged);
    // A result other than 0 means failure, with the reason in `error`; it is turned into an
    // exception so that the caller does not go on with an unfinished texture.
    if (makeseamless::makeTileable(output, view, b, false, &error) != 0) throw std::runtime_error(error);
}

}  // namespace KORVELT::fitting::carpaint::v2
