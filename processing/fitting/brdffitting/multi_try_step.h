// Runs its children several times on one fit record, each time from another start value of one
// quantity (the normal, the diffuse or specular amount, or the anisotropy rotation), and keeps
// the run with the lowest error. Nonlinear lobe fits depend on where they start.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "processing/fitting/brdffitting/fitting_step.h"

namespace KORVELT::brdf {
template <class T>
class LambertBasedBrdfModel;
}  // namespace KORVELT::brdf

namespace KORVELT::fitting::brdffitting {

class MultiTryStep : public MultiStep {
public:
    enum Mode : std::int32_t { Normal = 0, Diffuse = 1, Specular = 2, Rotation = 3 };

    // The model is borrowed; it sizes the record copies. Mode 0 takes its starts from the
    // start normals (none until set); other modes than 0 to 3 run no try.
    MultiTryStep(const brdf::LambertBasedBrdfModel<float>* model, std::int32_t mode,
                 const std::vector<float>& startValues);

    // The normals of mode 0.
    void setStartNormals(const std::vector<std::array<float, 3>>& normals) { startNormals = normals; }
    // A first try from the record's own value, before the listed ones (off unless set).
    void setOwnStartFirst(bool first) { ownStartFirst = first; }
    // Mode 0: after the listed normals, tries from the record's own normal tilted by each angle
    // (radians) both ways within the plane of incidence, where every light and view direction of
    // the samples lies in one plane (their only determined tilt); none elsewhere.
    void setInPlaneTilts(const std::vector<float>& angles) { inPlaneTilts = angles; }
    // Mode 0: after the listed normals, tries from the record's own normal turned by each angle
    // (radians) both ways about the x and the y axis, where the samples' directions determine
    // both tilts; none elsewhere.
    void setTiltsAbout(const std::vector<float>& angles) { tiltsAbout = angles; }

    std::int32_t getMode() const { return mode; }
    const std::vector<float>& getStartValues() const { return startValues; }

protected:
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

private:
    std::uint64_t countTries() const;
    void setStart(data::FittingData& trial, std::uint64_t i) const;
    // The listed normals and the tilts of `normal` for these samples.
    std::vector<std::array<float, 3>> normalsFor(const BrdfInputSamples& samples, const float* normal) const;

    const brdf::LambertBasedBrdfModel<float>* model;
    std::int32_t mode;
    std::vector<float> startValues;
    std::vector<std::array<float, 3>> startNormals;
    bool ownStartFirst = false;
    std::vector<float> inPlaneTilts;
    std::vector<float> tiltsAbout;
    std::vector<std::array<float, 3>> currentNormals;  // of the current exec
};

// Where a condition on the record holds, runs its children on a copy of the record and keeps the
// copy where their last error lies below the one the record holds, which the steps before
// reported of the same cost: a second route to a fit that the steps before reach only from some
// starts. An alternative that throws is dropped.
class AlternativeRouteStep : public MultiStep {
public:
    using Condition = std::function<bool(const BrdfInputSamples&, const data::FittingData&)>;

    // The model is borrowed; it sizes the record copy.
    AlternativeRouteStep(const brdf::LambertBasedBrdfModel<float>* model, Condition condition);

protected:
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

private:
    const brdf::LambertBasedBrdfModel<float>* model;
    Condition condition;
};

}  // namespace KORVELT::fitting::brdffitting
