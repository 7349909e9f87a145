#include "processing/svbrdffitting/neighbour_starts_step.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <boost/make_shared.hpp>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/brdf_fitter.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/joint_refinement.h"
#include "processing/svbrdffitting/brdf_fitting_thread.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::fitting::svbrdffitting {

namespace {

// The values of a fit that a start sets and a run returns.
struct Material {
    std::vector<float> diffuse, specular, lobe, fresnel, sheen, sheenLobe;
    float normal[3] = {0.0f, 0.0f, 0.0f};
    float rotation = 0.0f;
    float alpha = 1.0f;
};

class NeighbourStartsThread : public BrdfFittingThread<float> {
public:
    NeighbourStartsThread(float suspectRatio, bool everyNeighbour)
        : suspectRatio(suspectRatio), everyNeighbour(everyNeighbour) {}

    void fit(const std::vector<SampleIndex>& indices, SampleSetInfo* info, int threads) override {
        if (!input) throw std::runtime_error("this fitting thread has not been initialized!");
        computeInitialParameters();
        const TexturePtr& errors = fittingData->error;
        if (pixels.size() != 1 || !errors) {  // a one-pixel step: other items keep their means
            writeResult(errors ? errors->at(pixels.front().x, pixels.front().y, 0, 0) : -1.0f);
            return;
        }
        const SpatialIndex self = pixels.front();
        const float own = errors->at(self.x, self.y, 0, 0);
        const std::vector<SpatialIndex> starts = lowerNeighbours(self, own);
        if (starts.empty()) {
            writeResult(own);
            return;
        }
        const Material kept = current();
        samples->setSamples(*input, indices, info ? info->overexposed : false);
        if (!metric || fitter->needsSampleBuffer() || samples->getNumAllSamples() == 0) {
            samples->clear();
            writeResult(own);
            return;
        }
        fitter->setIntegerOption(threads);
        metric->initChannelOrder(*samples);
        // An end that renders the readings within a small part of their size stays (noise-free
        // fits at their truth, whose costs differ by rounding only).
        if (!(double(own) * own > kSuspectResidual * kSuspectResidual * readingsCost())) {
            samples->clear();
            writeResult(own);
            return;
        }
        float best = own;
        Material lowest = kept;
        const auto startFrom = [&](const SpatialIndex& q) {
            pixels.assign(1, SpatialIndex{q.x, q.y, 1.0f});
            computeInitialParameters();
            pixels.assign(1, self);
            std::copy_n(kept.normal, 3, normal);
            const float error = runFromCurrent();
            if (error >= 0.0f && error < best) {
                converter->convertInPlace(diffuse);
                converter->convertInPlace(specular);
                if (!sheenColor.empty()) converter->convertInPlace(sheenColor);
                best = error;
                lowest = current();
            }
        };
        for (const SpatialIndex& q : starts) startFrom(q);
        // Where the end still does not render the readings: the other neighbours too.
        if (everyNeighbour && double(best) * best > kSuspectResidual * kSuspectResidual * readingsCost())
            for (const SpatialIndex& q : surrounding(self))
                if (std::find_if(starts.begin(), starts.end(),
                                 [&](const SpatialIndex& s) { return s.x == q.x && s.y == q.y; }) == starts.end())
                    startFrom(q);
        samples->clear();
        restore(lowest);
        writeResult(best);
    }

private:
    // The fitted neighbours of p, the 4-neighbours first, then the diagonal ones where `diagonal`.
    std::vector<SpatialIndex> surrounding(const SpatialIndex& p, bool diagonal = true) const {
        std::vector<SpatialIndex> found;
        const TexturePtr& errors = fittingData->error;
        const std::uint64_t w = errors->getWidth();
        const std::uint64_t h = errors->getHeight();
        const std::pair<int, int> steps[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        for (const auto& [dx, dy] : steps) {
            if (!diagonal && dx != 0 && dy != 0) break;
            if ((dx < 0 && p.x == 0) || (dy < 0 && p.y == 0)) continue;
            const std::uint64_t x = p.x + dx;
            const std::uint64_t y = p.y + dy;
            if (x >= w || y >= h || fittingData->failed.contains(x, y)) continue;
            if (errors->at(x, y, 0, 0) > 0.0f) found.push_back(SpatialIndex{x, y, 1.0f});
        }
        return found;
    }

    // The 4-neighbours whose ends lie well below the pixel's; none where the pixel is not suspect.
    std::vector<SpatialIndex> lowerNeighbours(const SpatialIndex& p, float own) const {
        std::vector<SpatialIndex> lower;
        if (!(own > 0.0f) || !std::isfinite(own)) return lower;
        for (const SpatialIndex& q : surrounding(p, false)) {
            const float e = fittingData->error->at(q.x, q.y, 0, 0);
            if (own * own > suspectRatio * e * e) lower.push_back(q);
        }
        return lower;
    }

    // The cost of a black material at the pixel's readings: their size under the metric.
    double readingsCost() const {
        brdffitting::data::FittingData record;
        std::copy_n(normal, 3, record.normal);
        std::vector<float> d(diffuse.size(), 0.0f), s(specular.size(), 0.0f), l = lobeParameters, f = fresnel;
        record.diffuseColor = d.data();
        record.specularColor = s.data();
        record.specularLobeParameters = l.data();
        record.fresnelParameters = f.empty() ? nullptr : f.data();
        return brdffitting::jointRefinementCost(*fitter->getModel(), *metric, *samples, record);
    }

    float runFromCurrent() {
        try {
            return fitter->fit(*samples, converter->computeLuminance(diffuse), converter->computeLuminance(specular),
                               -1.0f, alpha, normal, &anisotropyAngle, diffuse.data(), specular.data(),
                               lobeParameters.data(), fresnel.empty() ? nullptr : fresnel.data(),
                               lobeLowerBound.empty() ? nullptr : lobeLowerBound.data(),
                               auxiliary.empty() ? nullptr : auxiliary.data(), clearCoatNormal, &clearCoatIor,
                               std::wstring(), sheenColor.empty() ? 0.0f : converter->computeLuminance(sheenColor),
                               sheenColor.empty() ? nullptr : sheenColor.data(),
                               sheenParameters.empty() ? nullptr : sheenParameters.data());
        } catch (const std::exception&) {
            return -1.0f;  // a start that fails is no candidate; the pixel keeps its own end
        }
    }

    Material current() const {
        Material m{diffuse, specular, lobeParameters, fresnel, sheenColor, sheenParameters};
        std::copy_n(normal, 3, m.normal);
        m.rotation = anisotropyAngle;
        m.alpha = alpha;
        return m;
    }

    void restore(const Material& m) {
        diffuse = m.diffuse;
        specular = m.specular;
        lobeParameters = m.lobe;
        fresnel = m.fresnel;
        sheenColor = m.sheen;
        sheenParameters = m.sheenLobe;
        std::copy_n(m.normal, 3, normal);
        anisotropyAngle = m.rotation;
        alpha = m.alpha;
    }

    float suspectRatio;  // a neighbour's cost times this below the pixel's makes the pixel suspect
    bool everyNeighbour;  // where the lower neighbours lead no lower, the other neighbours too
};

}  // namespace

boost::shared_ptr<BrdfFittingStep<float>> makeNeighbourStartsStep(std::size_t numThreads, std::string debugPrefix,
                                                                   std::wstring name, float suspectRatio,
                                                                   bool everyNeighbour) {
    std::vector<boost::shared_ptr<BrdfFittingThread<float>>> contexts;
    contexts.reserve(numThreads);
    for (std::size_t k = 0; k < numThreads; ++k)
        contexts.push_back(boost::make_shared<NeighbourStartsThread>(suspectRatio, everyNeighbour));
    return boost::make_shared<BrdfFittingStep<float>>(std::move(contexts), std::move(debugPrefix), std::move(name));
}

}  // namespace KORVELT::fitting::svbrdffitting
