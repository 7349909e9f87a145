/*
 * Fits one BRDF to the samples of many pixels by first turning each pixel's view and light
 * directions into a common frame. The thread's computeInitialParameters builds one matrix per
 * pixel of the sample set, copies the pixels' own normals and rotations into the result maps, and
 * then rotates the sample records in place. Because the rotations are then part of the directions,
 * fillSampleBuffer withholds the rotation map and the shared angle is set to 0. After the fit,
 * writeResult hands the shared result to each pixel of the work item.
 */
#include "processing/svbrdffitting/spatially_distributed_brdf_fitting_step.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <boost/make_shared.hpp>

#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/brdf_input_parameters.h"
#include "processing/utils/numeric_routines.h"
#include "processing/utils/texture.h"

namespace KORVELT::fitting::svbrdffitting {

namespace {

// Row-major product a * b, so b acts first on a column vector. Elements are written while both
// inputs are still being read, so out must not be the same array as a or b.
void multiply3(const float (&a)[9], const float (&b)[9], float (&out)[9]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
}

// The components are copied out first because v is overwritten row by row.
void rotate(const float* m, float* v) {
    const float x = v[0], y = v[1], z = v[2];
    for (int r = 0; r < 3; ++r) v[r] = m[3 * r] * x + m[3 * r + 1] * y + m[3 * r + 2] * z;
}

void rotateRecords(brdffitting::BrdfSampleRecord* record, std::uint64_t count,
                   const std::vector<std::array<float, 9>>& matrices) {
    // The walk ends at the count or at the end of the list, whichever comes first. Each record
    // names its matrix by positionIndex, and an index without a matrix throws.
    for (std::uint64_t i = 0; i < count && record != nullptr; ++i, record = record->next) {
        const float* m = matrices.at(static_cast<std::size_t>(record->positionIndex)).data();
        rotate(m, record->viewDirection);
        brdffitting::BrdfLightSample* lights = record->lights();
        for (std::uint32_t j = 0; j < record->lightCount; ++j) rotate(m, lights[j].direction);
    }
}

}  // namespace

// Worked example: m = (0,0,1) and p = (1,0,0) give c = 0, axis k = (0,-1,0), s = 1 and t = 1. The
// rows become (0,0,-1), (0,1,0), (1,0,0), which take p to (0,0,1) = m.
void pixelFrameRotation(const float (&m)[3], const float (&p)[3], float phi, float (&out)[9]) {
    const float c = m[0] * p[0] + m[1] * p[1] + m[2] * p[2];
    float a[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    // For parallel or opposite normals the cross product has almost no length, and dividing by it
    // would give a meaningless axis; a stays the identity then.
    if (!(1.0 - std::fabs(static_cast<double>(c)) < 1e-6)) {
        // The axis p x m turns p into m.
        float k[3] = {p[1] * m[2] - p[2] * m[1], p[2] * m[0] - p[0] * m[2], p[0] * m[1] - p[1] * m[0]};
        const float length = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
        for (float& v : k) v /= length;
        const float s = std::sqrt(std::max(1.0f - c * c, 0.0f));
        const float t = 1.0f - c;
        const float rotation[9] = {k[0] * k[0] * t + c,        k[0] * k[1] * t - s * k[2], k[0] * k[2] * t + s * k[1],
                                   k[0] * k[1] * t + s * k[2], k[1] * k[1] * t + c,        k[1] * k[2] * t - s * k[0],
                                   k[0] * k[2] * t - s * k[1], k[1] * k[2] * t + s * k[0], k[2] * k[2] * t + c};
        std::copy(rotation, rotation + 9, a);
    }
    float turn[9];
    // The turn about m stands on the left of the product, so it acts after p has reached m and
    // leaves the normal where it is.
    KORVELT::utils::rotationMatrix(turn, m, std::cos(phi), std::sin(phi));
    multiply3(turn, a, out);
}

template <typename T>
void SpatiallyDistributedBrdfFittingThread<T>::initialize(const SvbrdfInputData<T>* input_, FittingData* fd) {
    BrdfFittingThread<T>::initialize(input_, fd);
    if (this->maps.error) this->maps.error->fill(-1.0f);
}

template <typename T>
void SpatiallyDistributedBrdfFittingThread<T>::computeInitialParameters() {
    // The base call has to come first, since the mean normal read below is the target of every
    // matrix.
    BrdfFittingThread<T>::computeInitialParameters();
    const FittingData& fd = *this->fittingData;
    const float m[3] = {this->normal[0], this->normal[1], this->normal[2]};

    // One matrix per pixel of the sample set, at the pixel number the set gave it.
    const auto& positions = this->samples->getPositions();
    std::vector<std::array<float, 9>> matrices(positions.size());
    for (const auto& entry : positions) {
        const auto x = static_cast<std::uint64_t>(entry.first.first);
        const auto y = static_cast<std::uint64_t>(entry.first.second);
        float p[3] = {0.0f, 0.0f, 0.0f};
        if (fd.normal)
            for (int c = 0; c < 3; ++c) p[c] = fd.normal->at(x, y, 0, c);
        const float phi = fd.anisorot ? fd.anisorot->at(x, y, 0, 0) : 0.0f;
        float out[9];
        pixelFrameRotation(m, p, phi, out);
        std::copy(out, out + 9, matrices.at(static_cast<std::size_t>(entry.second)).begin());
    }

    // Values are added by weight, not assigned: a pixel in two work items with weights 0.25 and
    // 0.75 gets its own normal back in full, provided the map started at 0.
    for (const SpatialIndex& pixel : this->pixels) {
        if (this->maps.normal && fd.normal)
            for (int c = 0; c < 3; ++c)
                this->maps.normal->at(pixel.x, pixel.y, 0, c) += pixel.weight * fd.normal->at(pixel.x, pixel.y, 0, c);
        if (this->maps.anisorot && fd.anisorot)
            this->maps.anisorot->at(pixel.x, pixel.y, 0, 0) += pixel.weight * fd.anisorot->at(pixel.x, pixel.y, 0, 0);
    }

    brdffitting::BrdfInputSamples& set = *this->samples;
    // Both record lists are turned in place, so a second run over the same set would rotate the
    // directions twice.
    rotateRecords(set.getSingleChannelHead(), set.getNumSingleChannelSamples(), matrices);
    rotateRecords(set.getMultiChannelHead(), set.getNumSamples(), matrices);
    this->anisotropyAngle = 0.0f;
}

template <typename T>
void SpatiallyDistributedBrdfFittingThread<T>::fillSampleBuffer(brdffitting::BrdfInputParameters<float>& parameters,
                                                              const std::vector<SampleIndex>& indices) const {
    // A fit that reads the pixels' rotations with their samples turned them twice: an
    // anisotropic lobe crossed its own readings and the cluster's Fresnel fit ended near F0 1.
    FittingData frames = *this->fittingData;
    // Only the copy lets go of the map; the shared fitting data keep theirs for
    // computeInitialParameters and the other threads.
    frames.anisorot.reset();
    parameters.setFromFittingData(frames, this->pixels, indices, this->converter);
}

template <typename T>
void SpatiallyDistributedBrdfFittingThread<T>::writeResult(float error) {
    for (const SpatialIndex& pixel : this->pixels) this->writePixelResult(pixel, error);
}

template <typename T>
SpatiallyDistributedBrdfFittingStep<T>::SpatiallyDistributedBrdfFittingStep(std::size_t numThreads,
                                                                            std::string debugPrefix,
                                                                            std::wstring name)
    : BrdfFittingStep<T>(numThreads, std::move(debugPrefix), std::move(name)) {
    for (auto& thread : this->threads) thread = boost::make_shared<SpatiallyDistributedBrdfFittingThread<T>>();
}

template class SpatiallyDistributedBrdfFittingThread<float>;
template class SpatiallyDistributedBrdfFittingStep<float>;

}  // namespace KORVELT::fitting::svbrdffitting
