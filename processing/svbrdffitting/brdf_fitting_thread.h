// The per-worker context of the BRDF fitting step: one single-BRDF fit per work item, started
// from the item's mean parameters and written back, weighted per pixel, into the context's own
// copy of the maps. The step adds the contexts' maps together at the end of an execution.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/svbrdffitting/fitting_data.h"
#include "processing/svbrdffitting/sample_index_provider.h"

namespace KORVELT::fitting::brdffitting {
class BrdfFitter;
class BrdfInputSamples;
template <typename T>
class BrdfInputParameters;
namespace metrics {
template <typename T>
class FitMetric;
}  // namespace metrics
}  // namespace KORVELT::fitting::brdffitting

namespace KORVELT::fitting::svbrdffitting {

template <typename T>
class ColorConverter;

template <typename T>
class BrdfFittingThread {
public:
    // Maps written by default: all but bounds, stats and alpha.
    static constexpr std::uint32_t defaultOutputMask = 0xC7FF;

    BrdfFittingThread();
    virtual ~BrdfFittingThread();
    BrdfFittingThread(const BrdfFittingThread&) = delete;
    BrdfFittingThread& operator=(const BrdfFittingThread&) = delete;

    // Binds the input and the step's maps, copies the maps and zeroes every written one.
    virtual void initialize(const SvbrdfInputData<T>* input, FittingData* fd);
    // Fits the item whose pixels are set. A std::exception marks the pixels' error +infinity and
    // passes on with its text.
    virtual void fit(const std::vector<SampleIndex>& indices, SampleSetInfo* info, int threads);
    virtual void writeResult(float error);
    // The weighted means of the step's current maps over the item's pixels.
    virtual void computeInitialParameters();
    // The per-pixel values that a fitter reading a sample buffer sees with each sample.
    virtual void fillSampleBuffer(brdffitting::BrdfInputParameters<float>& parameters,
                                  const std::vector<SampleIndex>& indices) const;

    void writePixelResult(const SpatialIndex& pixel, float error);
    // std::runtime_error "Texture sizes do not match!" for maps of other sizes.
    void combine(const BrdfFittingThread& other);

    // f(fitter, samples, metric, converter) with the context's own members, for a fitter's
    // set-up to fill.
    template <class F>
    void bindFitObjects(F&& f) {
        f(fitter, samples, metric, converter);
    }
    // The step's bookkeeping of an item before its fit.
    void addPreparationTime(double seconds) {
        totalTime += seconds;
        preparationTime += seconds;
    }
    // The maps are held during an execution only.
    void releaseMaps() { maps = FittingData(); }

    void setFitter(const boost::shared_ptr<brdffitting::BrdfFitter>& f) { fitter = f; }
    void setSamples(const boost::shared_ptr<brdffitting::BrdfInputSamples>& s) { samples = s; }
    void setMetric(const boost::shared_ptr<brdffitting::metrics::FitMetric<T>>& m) { metric = m; }
    void setConverter(const boost::shared_ptr<ColorConverter<T>>& c) { converter = c; }
    void setOutputMask(std::uint32_t mask) { outputMask = mask; }
    void setDebugName(const std::string& name) { debugName = name; }
    void setErrorText(const std::string& text) { errorText = text; }
    std::vector<SpatialIndex>& getPixels() { return pixels; }

    const boost::shared_ptr<brdffitting::BrdfFitter>& getFitter() const { return fitter; }
    FittingData& getMaps() { return maps; }
    const FittingData& getMaps() const { return maps; }
    const std::string& getErrorText() const { return errorText; }
    double getTotalTime() const { return totalTime; }
    double getPreparationTime() const { return preparationTime; }
    double getIntegralUtilization() const { return integralUtilization; }
    double getColorUtilization() const { return colorUtilization; }
    std::uint32_t getOutputMask() const { return outputMask; }

    // The values of the current fit.
    const std::vector<float>& getDiffuse() const { return diffuse; }
    const std::vector<float>& getSpecular() const { return specular; }
    const std::vector<float>& getLobeParameters() const { return lobeParameters; }
    const std::vector<float>& getFresnel() const { return fresnel; }
    const std::vector<float>& getLobeLowerBound() const { return lobeLowerBound; }
    const std::vector<float>& getAuxiliary() const { return auxiliary; }
    const std::vector<float>& getSheenColor() const { return sheenColor; }
    const std::vector<float>& getSheenParameters() const { return sheenParameters; }
    const float (&getNormal() const)[3] { return normal; }
    const float (&getClearCoatNormal() const)[3] { return clearCoatNormal; }
    float getAlpha() const { return alpha; }
    float getAnisotropyAngle() const { return anisotropyAngle; }
    float getClearCoatIor() const { return clearCoatIor; }

protected:
    boost::shared_ptr<brdffitting::BrdfFitter> fitter;
    boost::shared_ptr<brdffitting::BrdfInputSamples> samples;
    boost::shared_ptr<brdffitting::metrics::FitMetric<T>> metric;
    boost::shared_ptr<ColorConverter<T>> converter;
    const SvbrdfInputData<T>* input = nullptr;
    FittingData* fittingData = nullptr;
    FittingData maps;
    double totalTime = 0.0;
    double preparationTime = 0.0;
    std::string errorText;
    std::string debugName;
    double integralUtilization = 0.0;
    double colorUtilization = 0.0;
    std::uint32_t outputMask = defaultOutputMask;
    std::vector<SpatialIndex> pixels;
    std::vector<float> diffuse;
    std::vector<float> specular;
    std::vector<float> lobeParameters;
    std::vector<float> fresnel;
    std::vector<float> lobeLowerBound;
    std::vector<float> auxiliary;
    std::vector<float> sheenColor;
    std::vector<float> sheenParameters;
    float normal[3] = {0.0f, 0.0f, 0.0f};
    float clearCoatNormal[3] = {0.0f, 0.0f, 0.0f};
    float alpha = 0.0f;
    float anisotropyAngle = 0.0f;
    float clearCoatIor = 0.0f;
};

extern template class BrdfFittingThread<float>;

}  // namespace KORVELT::fitting::svbrdffitting
