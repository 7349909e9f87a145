// What the fitting tests share: a grey backing the flux engine accepts, chips with curves of
// strips across them, materials of a configuration, and a listener that records what it is told.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "processing/translucency/backing.h"
#include "processing/translucency/backing_definition.h"
#include "processing/translucency/fitting_base.h"
#include "processing/translucency/multi_thickness_chip_definition.h"
#include "processing/translucency/sample_geometry_definition.h"
#include "processing/translucency/spectral_config.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/progress.h"

namespace KORVELT::translucency::test_support {

// A diffuse grey plane of reflectance `value` at the pose's height.
class GreyBackingDefinition : public BackingDefinition {
public:
    explicit GreyBackingDefinition(float value_ = 0.5f) : value(value_) {}
    void readXML(const xercesc::DOMElement*) override {}
    void writeXML(xercesc::DOMElement*) const override {}
    std::shared_ptr<Backing> createBacking(const SpectralConfig& config, const Pose& pose) const override {
        const double flat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        RenderSpectrumT<float> grey;
        grey.fill(value, config.channelCount);
        auto back = std::make_shared<PlanarDiffuseTwoColorBack>(grey, grey, flat);
        back->setHeight(pose.translation[2]);
        return back;
    }
    float value;
};

// `count` strips of `step` mm along y from y0, each from x0 to x1 at height z, with the
// values value(strip, channel).
template <class Value>
RegionValues stripCurve(int count, double y0, double step, double x0, double x1, double z, int channels, Value value,
                        std::uint64_t piece = 0) {
    std::vector<DataSetRegion> regions(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double lo = y0 + step * i;
        const double hi = lo + step;
        regions[static_cast<std::size_t>(i)].corners = {x0, lo, x1, lo, x1, hi, x0, hi};
        regions[static_cast<std::size_t>(i)].z = z;
    }
    RegionValues curve;
    curve.assignRegions(regions, static_cast<std::uint64_t>(channels));
    curve.tag2 = piece;
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < channels; ++c)
            curve.valuesOf(static_cast<std::size_t>(i))[c] = static_cast<float>(value(i, c));
    return curve;
}

// A chip of the given width (along y) with pieces of (thickness, length along x).
inline std::shared_ptr<MultiThicknessChipDefinition> chipOf(double width,
                                                            const std::vector<std::pair<double, double>>& pieces) {
    auto chip = std::make_shared<MultiThicknessChipDefinition>(width);
    for (const auto& [thickness, length] : pieces) chip->addPiece(thickness, length);
    chip->update();
    return chip;
}

// A material of the configuration with the same coefficients in every channel.
inline TranslucentMaterial materialOf(const SpectralConfig& config, float sigmaA, float sigmaS) {
    TranslucentMaterial m;
    m.ior = 1.5;
    m.sigmaA = axf::resource::UniformColor(std::vector<float>(static_cast<std::size_t>(config.channelCount), sigmaA),
                                           config.getColorSpec());
    m.sigmaS = axf::resource::UniformColor(std::vector<float>(static_cast<std::size_t>(config.channelCount), sigmaS),
                                           config.getColorSpec());
    return m;
}

// Kubelka-Munk reflectance of a layer over a backing in the textbook hyperbolic form,
// R = (1 - Rg (a - b coth(b S h))) / (a - Rg + b coth(b S h)), b = sqrt(a² - 1), written apart
// from the code's exponential one.
inline double hyperbolicReflectance(double K, double S, double h, double rg) {
    const double a = 1.0 + K / S;
    const double b = std::sqrt(a * a - 1.0);
    const double coth = 1.0 / std::tanh(b * S * h);
    return (1.0 - rg * (a - b * coth)) / (a - rg + b * coth);
}

class RecordingListener : public utils::ProgressListener {
public:
    void log(const std::wstring& text) override { lines.push_back(text); }
    bool wasCanceled() override { return false; }
    void setProgress(double fraction) override { progress.push_back(fraction); }
    void setActionText(const std::wstring& text) override { actions.push_back(text); }
    utils::ThreadCount getThreadCount() override { return utils::ThreadCount::hardware(); }

    std::vector<std::wstring> lines;
    std::vector<std::wstring> actions;
    std::vector<double> progress;
};

}  // namespace KORVELT::translucency::test_support
