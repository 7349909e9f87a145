/*
 * Refines a one-pixel item from its neighbours' stored results. The thread class first collects
 * those results as extra starts, hands them to the fitter's single refinement step and then lets
 * the base class do the fit; an item without any such start is written back without a fit. While
 * collecting, it borrows the thread's own pixel list and parameter members, so each thread needs
 * its own context, which the factory function creates.
 */
#include "processing/svbrdffitting/neighbour_starts_step.h"

#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include "processing/fitting/brdffitting/brdf_fitter.h"
#include "processing/fitting/brdffitting/joint_refinement.h"
#include "processing/svbrdffitting/brdf_fitting_thread.h"

namespace KORVELT::fitting::svbrdffitting {

namespace {

class NeighbourStartsThread : public BrdfFittingThread<float> {
public:
    void fit(const std::vector<SampleIndex>& indices, SampleSetInfo* info, int threads) override {
        if (!input) throw std::runtime_error("this fitting thread has not been initialized!");
        std::vector<brdffitting::OtherStart> others = neighboursEnds();
        // The parameters are loaded afresh, because writeResult has to store this item's own
        // values. The error is passed on unchanged, or as -1 where there is no error map.
        if (others.empty()) {  // no run: the item keeps its values (a many-pixel item its means)
            computeInitialParameters();
            const TexturePtr& errors = fittingData->error;
            writeResult(errors ? errors->at(pixels.front().x, pixels.front().y, 0, 0) : -1.0f);
            return;
        }
        // The starts must be in the step before the base class runs the fitter.
        refinement().setOtherStarts(std::move(others));
        BrdfFittingThread<float>::fit(indices, info, threads);
    }

private:
    // The ends of the fitted neighbours of a one-pixel item that has an end of its own to go on
    // from; none otherwise.
    std::vector<brdffitting::OtherStart> neighboursEnds() {
        std::vector<brdffitting::OtherStart> ends;
        const TexturePtr& errors = fittingData->error;
        if (pixels.size() != 1 || !errors) return ends;
        const SpatialIndex self = pixels.front();
        const float own = errors->at(self.x, self.y, 0, 0);
        // An error of 0 or less, NaN or infinity counts as no end of its own, and the list stays
        // empty.
        if (!(own > 0.0f) || !std::isfinite(own)) return ends;
        for (const SpatialIndex& q : surrounding(self)) {
            // Pointing the pixel list at the neighbour makes computeInitialParameters load that
            // pixel's values into the members, which are copied into a start.
            pixels.assign(1, q);
            computeInitialParameters();
            ends.push_back({diffuse, specular, lobeParameters, fresnel, anisotropyAngle, {normal[0], normal[1], normal[2]}});
        }
        // Without this the fit that follows would work on the last neighbour instead of the item's
        // pixel.
        pixels.assign(1, self);
        return ends;
    }

    // The fitted neighbours of p: the 4-neighbours, then the diagonal ones.
    std::vector<SpatialIndex> surrounding(const SpatialIndex& p) const {
        std::vector<SpatialIndex> found;
        const TexturePtr& errors = fittingData->error;
        const std::uint64_t w = errors->getWidth();
        const std::uint64_t h = errors->getHeight();
        const std::pair<int, int> steps[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        for (const auto& [dx, dy] : steps) {
            // Checked before the addition, since coordinates are unsigned and 0 - 1 would wrap
            // around. The far edges are checked after it. Pixel (0, 0) of a larger map is left
            // with (1, 0), (0, 1) and (1, 1), in this order.
            if ((dx < 0 && p.x == 0) || (dy < 0 && p.y == 0)) continue;
            const std::uint64_t x = p.x + dx;
            const std::uint64_t y = p.y + dy;
            if (x >= w || y >= h || fittingData->failed.contains(x, y)) continue;
            // Neighbours with an error of 0 or less, or NaN, offer no start.
            if (errors->at(x, y, 0, 0) > 0.0f) found.push_back(SpatialIndex{x, y, 1.0f});
        }
        return found;
    }

    // The fitter's one step, the last refinement.
    brdffitting::JointRefinementStep& refinement() const {
        const auto& steps = fitter->getSteps().getChildren();
        // Another number of steps or a step of another type both end as null. The exception
        // therefore appears at the first item that has starts, not when the step is built.
        const auto step =
            steps.size() == 1 ? boost::dynamic_pointer_cast<brdffitting::JointRefinementStep>(steps.front()) : nullptr;
        if (!step) throw std::logic_error("the neighbours' starts need a fitter of the last refinement alone");
        return *step;
    }
};

}  // namespace

// One context per thread, since fit changes the members of its object as it goes.
boost::shared_ptr<BrdfFittingStep<float>> makeNeighbourStartsStep(std::size_t numThreads, std::string debugPrefix,
                                                                   std::wstring name) {
    std::vector<boost::shared_ptr<BrdfFittingThread<float>>> contexts;
    contexts.reserve(numThreads);
    for (std::size_t k = 0; k < numThreads; ++k) contexts.push_back(boost::make_shared<NeighbourStartsThread>());
    return boost::make_shared<BrdfFittingStep<float>>(std::move(contexts), std::move(debugPrefix), std::move(name));
}

}  // namespace KORVELT::fitting::svbrdffitting
