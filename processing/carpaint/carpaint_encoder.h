// The second-generation car-paint encoder: turns a multi-angle measurement into DodAzuze2. Its
// settings begin with the switches that prepare the measurement and weight its samples.
#pragma once

#include <string>

namespace KORVELT::fitting::carpaint::v2 {

class CarPaintEncoder {
public:
    struct SampleFilter {
        bool keepR15ForColorTable = true;
        bool removeHighlightSamples = true;
        bool reduceNearHighlightReliability = true;
        bool fitNormalTilt = true;
        std::wstring targetDevice;  // empty: no reduction to a virtual device
        bool boostR45as45 = true;
        bool excludeR15as80FromColorTable = true;
        bool useVirtualFlakeSample = true;
        bool sparseLobeHeuristic = true;
        float r45Asymmetry = 0.7f;
        float r45WeightScale = 0.5f;
    };
};

}  // namespace KORVELT::fitting::carpaint::v2
