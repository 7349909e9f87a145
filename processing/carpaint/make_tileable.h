// Flake textures repeat over a surface, so their opposite edges must meet without a visible
// border. The min-cut filter shrinks each texture by an overlap fraction, treats the strip beyond
// the new right (bottom) edge as a second copy of the strip at the left (top) edge, cuts one
// wrap-around minimum-error seam through each pair of strips and assembles the tile from both
// copies on either side of the seams. All resources of one material are cut along the same
// seams. makeTileable runs it on a single image.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

namespace ov {
class ImageBase;
template <class T>
class Image;
}  // namespace ov
namespace axf {
class AxFBaseNode;
namespace resource {
class Resource;
}
}  // namespace axf

namespace KORVELT::fitting::carpaint::makeseamless {

using ResourcePtr = boost::shared_ptr<axf::resource::Resource>;
using ResourceList = std::vector<ResourcePtr>;
// Pixels per unit of the physical size along x and y, one entry per resource.
using PixelDensity = std::array<double, 2>;

template <class T>
class Filter;

template <>
class Filter<float> {
public:
    virtual ~Filter();
    // Releases the kept outputs.
    virtual void reset();
    // Empties the text and accepts.
    virtual bool checkSettings(std::wstring& text);
    virtual bool writeSettings(axf::AxFBaseNode* node) = 0;
    // Replaces the resources of the list by their filtered forms; the status.
    virtual int apply(ResourceList& resources, const std::vector<PixelDensity>& densities) = 0;

    // apply, with every std::exception logged as an error and turned into status 1. The status.
    int run(ResourceList& resources, const std::vector<PixelDensity>& densities);

    void setEnabled(bool on);
    bool isEnabled() const { return enabled; }
    void setKeepOutputs(bool keep) { keepOutputs = keep; }
    int getStatus() const { return status; }
    // The text of the exception of the last failed run.
    const std::string& getLastError() const { return lastError; }

protected:
    std::vector<ResourcePtr> outputs;
    bool settingsChanged = true;
    bool enabledChanged = true;
    bool enabled = false;
    bool keepOutputs = true;
    int status = 0;
    std::string lastError;
};

template <class T>
class MakeTileableFilter;

template <>
class MakeTileableFilter<float> : public Filter<float> {
public:
    virtual const char* getMethodName() const = 0;

    // A fraction of each texture dimension (0.5 is half), despite the preset's name; only [0, 0.5]
    // takes effect.
    void setOverlapFraction(float fraction);
    float getOverlapFraction() const { return overlapFraction; }

protected:
    float overlapFraction = 1.0f;
};

template <int Variant>
class MakeTileableFilterMinCut;

template <>
class MakeTileableFilterMinCut<0> : public MakeTileableFilter<float> {
public:
    // The preset child "MakeTileableMinCut": "Enabled" (one byte) and "OverlapPercent" (float32,
    // no data-type marker). False when no preset node can be had.
    bool writeSettings(axf::AxFBaseNode* node) override;
    // Resources of different physical sizes are left alone. std::invalid_argument "set
    // cardinality of closed interval must not be less than 1" for a level too small to keep an
    // interior between its strips.
    int apply(ResourceList& resources, const std::vector<PixelDensity>& densities) override;
    const char* getMethodName() const override { return "Min Cut"; }

private:
    ResourcePtr getOutputResource(const ResourceList& resources, std::size_t index, bool eligible);
};

// The wrap-around seam down a map of `rows` x `columns` costs (accumulated in place), recomputed
// from startRow on: earlier rows keep their sums, steps and start columns from the pass before.
// The seam ends in the cheapest column whose path started within one column of it, so that it
// closes on itself when the tile repeats (any column for a single row); ties go to the lowest
// column and the straight step. Writes one position (c + 0.5) / columns per row and returns the
// end cell's cost (FLT_MAX when no column closes, 0 for an empty map, which writes nothing).
float cutPeriodicSeam(float* map, int* step, int* startColumn, int rows, int columns, int startRow,
                      std::vector<float>& positions);

// Shrinks the input by `border` pixels on each side of its width (the same fraction of its
// height) and makes the result tileable; with subtractMean the channel means come off first.
// The output is the tile, or a copy of the (mean-subtracted) input when the run fails. Returns
// the run's status (0 success, 1 failure) and puts the failure's text in `error` when given.
int makeTileable(ov::Image<float>& output, const ov::ImageBase& input, std::size_t border, bool subtractMean,
                 std::string* error = nullptr);
// The same with the input's values taken over instead of copied (the input is left empty).
int makeTileable(ov::Image<float>& output, ov::Image<float>&& input, std::size_t border, bool subtractMean,
                 std::string* error = nullptr);

}  // namespace KORVELT::fitting::carpaint::makeseamless
