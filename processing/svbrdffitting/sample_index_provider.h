// The sources of work items of the SVBRDF fitting steps: a pixel list or a cluster, one pixel
// of it at a time. Only the pixel record lives here so far; the providers' operations come with
// the steps that take work items from them.
#pragma once

#include <cstdint>

namespace KORVELT::fitting::svbrdffitting {

template <typename T>
class SampleIndexProvider {
public:
    // One pixel of a work item; a cluster's single fit is spread over its pixels by weight.
    struct SpatialIndex {
        std::uint64_t x = 0;  // from the left
        std::uint64_t y = 0;  // from the bottom
        float weight = 0.0f;
    };

    virtual ~SampleIndexProvider() = default;
};

}  // namespace KORVELT::fitting::svbrdffitting
