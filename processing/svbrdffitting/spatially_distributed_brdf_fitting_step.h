// One BRDF for all pixels of a work item while every pixel keeps its own normal and anisotropy
// rotation: each pixel's sample directions are turned into the frame of the item's mean normal
// before the fit, and afterwards every pixel gets the shared fitted values on top of its own
// normal and rotation. The SVBRDF fitters use it for the Fresnel fit over the whole image.
#pragma once

#include <cstddef>
#include <string>

#include "processing/svbrdffitting/brdf_fitting_step.h"
#include "processing/svbrdffitting/brdf_fitting_thread.h"

namespace KORVELT::fitting::svbrdffitting {

template <typename T>
class SpatiallyDistributedBrdfFittingThread : public BrdfFittingThread<T> {
public:
    // Also marks every pixel's error -1 until a work item covers it.
    void initialize(const SvbrdfInputData<T>* input, FittingData* fd) override;
    // Adds only the fitted values: the normal and rotation were pre-filled per pixel.
    void writeResult(float error) override;
    // The item's means, then each pixel's own normal and rotation into the maps and each
    // pixel's samples into the frame of the mean normal; the fit starts from rotation 0.
    void computeInitialParameters() override;
    // Without the rotations: each pixel's samples are turned by its own already.
    void fillSampleBuffer(brdffitting::BrdfInputParameters<float>& parameters,
                          const std::vector<SampleIndex>& indices) const override;
};

template <typename T>
class SpatiallyDistributedBrdfFittingStep : public BrdfFittingStep<T> {
public:
    SpatiallyDistributedBrdfFittingStep(std::size_t numThreads, std::string debugPrefix, std::wstring name);
};

// The rotation that turns the unit normal p into the unit normal m, then by phi about m (row
// order); the identity for p along m or opposite it, before the turn about m.
void pixelFrameRotation(const float (&m)[3], const float (&p)[3], float phi, float (&out)[9]);

extern template class SpatiallyDistributedBrdfFittingThread<float>;
extern template class SpatiallyDistributedBrdfFittingStep<float>;

}  // namespace KORVELT::fitting::svbrdffitting
