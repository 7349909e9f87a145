/*
 * Makes images repeatable by overlapping their opposite borders and cutting through the overlap
 * where the two copies differ least. MakeTileableFilterMinCut<0>::apply() derives a smaller tile
 * size from the overlap fraction, findSeams() cuts one pair of seams for all eligible resources
 * together, and assembleTile() applies it to each level of each resource, so features stay aligned
 * between maps. Seams are stored as fractions of the strip width, which lets images of different
 * density share them. run() turns exceptions into a status and a stored text, and makeTileable()
 * wraps a single image as a resource for the filter.
 */
#include "processing/carpaint/make_tileable.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/nodes/node_classes.h"
#include "axf/resource/resource.h"
#include "libs/base/string_conversion.h"
#include "processing/carpaint/detail/seam_step.h"
#include "processing/utils/logging.h"

namespace KORVELT::fitting::carpaint::makeseamless {
namespace {

using axf::resource::Texture;

const char* const kEmptyInterval = "set cardinality of closed interval must not be less than 1";

// Cost, step and start-column maps, and the pixel buffers of the multi-resource path: up to 1024
// bytes in a fixed array on the stack (worker stacks are small, so no variable-length array),
// larger ones on the heap.
template <class T>
class MapBuffer {
public:
    // The elements start out uninitialised on both paths. Every cell has to be written before it
    // is read, as findSeams and cutPeriodicSeam do.
    explicit MapBuffer(std::size_t count) {
        if (count > small.size()) large.reset(new T[count]);
    }
    MapBuffer(const MapBuffer&) = delete;
    MapBuffer& operator=(const MapBuffer&) = delete;
    T* data() { return large ? large.get() : small.data(); }
    T& operator[](std::size_t i) { return data()[i]; }

private:
    std::array<T, 1024 / sizeof(T)> small;
    std::unique_ptr<T[]> large;
};

// The pixels the seams are cut through: one resource's level-0 image as stored, or all resources
// sampled at the same normalised positions with their channels side by side.
class SeamPixels {
public:
    // `channels` has to be declared before `buffers`, whose size depends on it. Four pixels fit:
    // two pairs of two, since both pixels of a pair must exist while they are compared. With a
    // single resource, the image is read in place and the buffers stay unused.
    SeamPixels(const ResourceList& list, const axf::ImageOrigin& origin, int width, int height)
        : list(list), origin(origin), width(width), height(height),
          channels(axf::resource::getResourcesChannelCount(list)), buffers(4 * std::max<std::size_t>(channels, 1)) {
        if (list.size() == 1) {
            single = &list.front()->pieces.front()->front();
            channels = single->getChannels();
        } else {
            interpolate = !axf::resource::getResourcesCommonLevelSize(list, 0, nullptr);
        }
    }

    // The distance of pixels (x0, y0) and (x1, y1); `slot` 0 or 1 picks the buffers of one pair.
    float distance(int x0, int y0, int x1, int y1, int slot) {
        return detail::pixelDistance(at(x0, y0, 2 * slot), at(x1, y1, 2 * slot + 1), channels);
    }

private:
    const float* at(int x, int y, int buffer) {
        if (single != nullptr) {
            const std::uint64_t w = single->getWidth();
            return single->data() + (static_cast<std::uint64_t>(y) * w + static_cast<std::uint64_t>(x)) * channels;
        }
        float* out = buffers.data() + static_cast<std::size_t>(buffer) * channels;
        // Pixel centres as fractions of the image, so that resources of different resolution are
        // sampled at the same physical spot.
        const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
        const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
        axf::resource::sampleResources(list, out, channels, u, v, origin, 0, interpolate, true);
        return out;
    }

    const ResourceList& list;
    axf::ImageOrigin origin;
    int width;
    int height;
    std::size_t channels;
    const Texture* single = nullptr;
    bool interpolate = false;
    MapBuffer<float> buffers;
};

struct Seams {
    std::vector<float> vertical;    // one normalised position per row of the vertical strip
    std::vector<float> horizontal;  // one per column of the horizontal strip
};

// Compares each pixel in the overlap with the one a tile size further on and cuts a cheapest path
// through these differences, once per direction. For an image 100 wide and a tile 80 wide, columns
// 0 to 19 are compared with 80 to 99. Where there is no overlap, the seam of that direction stays
// empty.
Seams findSeams(const ResourceList& list, const axf::ImageOrigin& origin, const double newSize[2], int width,
                int height, double fx, double fy) {
    // The tile never gets smaller than half the image, rounded up, so the overlap is at most as
    // wide as the tile and the two strips do not run into each other.
    const int wn = std::max((width + 1) / 2, static_cast<int>(std::floor(newSize[0] * fx + 0.5)));
    const int hn = std::max((height + 1) / 2, static_cast<int>(std::floor(newSize[1] * fy + 0.5)));
    const int ox = width - wn;
    const int oy = height - hn;
    SeamPixels pixels(list, origin, width, height);
    Seams seams;
    // A tile larger than the image gives no seams at all; assembleTile rejects such a level with
    // an exception.
    if (ox < 0 || oy < 0) return seams;

    // Vertical map: rows y = oy .. height - 1, columns 0 .. ox - 1. Its last oy rows also meet the
    // top strip once the tile wraps, and blend towards it.
    const std::size_t vCells = static_cast<std::size_t>(hn) * ox;
    MapBuffer<float> v(vCells);
    MapBuffer<int> vStep(vCells), vStart(vCells);
    for (int r = 0; r < hn; ++r) {
        const int y = oy + r;
        // The weight grows from 1 / (oy + 1) to oy / (oy + 1) over the last rows. The bottom of
        // the map thereby approaches the costs just above its first row, and the seam can close on
        // itself when the tile repeats.
        const float w = y >= hn ? static_cast<float>(y - hn + 1) / static_cast<float>(oy + 1) : 0.0f;
        for (int x = 0; x < ox; ++x) {
            float d = pixels.distance(x, y, x + wn, y, 0);
            if (y >= hn) d = (1.0f - w) * d + w * pixels.distance(x, y - hn, x + wn, y - hn, 1);
            v[static_cast<std::size_t>(r) * ox + x] = d;
        }
    }
    // Horizontal map, one row per image column x = ox .. width - 1, columns y = 0 .. oy - 1.
    const std::size_t hCells = static_cast<std::size_t>(wn) * oy;
    MapBuffer<float> hz(hCells);
    MapBuffer<int> hStep(hCells), hStart(hCells);
    for (int k = 0; k < wn; ++k) {
        const int x = ox + k;
        const float w = x >= wn ? static_cast<float>(x - wn + 1) / static_cast<float>(ox + 1) : 0.0f;
        for (int y = 0; y < oy; ++y) {
            float d = pixels.distance(x, y, x, y + hn, 0);
            if (x >= wn) d = (1.0f - w) * d + w * pixels.distance(x - wn, y, x - wn, y + hn, 1);
            hz[static_cast<std::size_t>(k) * oy + y] = d;
        }
    }
    const float cv = cutPeriodicSeam(v.data(), vStep.data(), vStart.data(), hn, ox, 1, seams.vertical);
    const float ch = cutPeriodicSeam(hz.data(), hStep.data(), hStart.data(), wn, oy, 1, seams.horizontal);

    // The cheaper seam stays; the other is cut again where the strips cross, now on the side of
    // the kept seam that the tile takes.
    if (cv > ch) {
        // The horizontal seam is fixed by now, so each pixel of the crossing shows either the
        // lower copy or the one a tile height above. The blended costs are replaced by plain
        // distances for the copy that is really used.
        for (int x = 0; x < ox; ++x)
            for (int y = hn; y < height; ++y) {
                // Strip entry 0 of the horizontal seam belongs to image column ox, so column x +
                // wn has entry x + wn - ox.
                const int s = seams.horizontal.empty()
                                  ? 0
                                  : static_cast<int>(std::floor(static_cast<float>(oy) *
                                                                seams.horizontal[static_cast<std::size_t>(x + wn - ox)]));
                const int row = y < hn + s ? y : y - hn;
                v[static_cast<std::size_t>(y - oy) * ox + x] = pixels.distance(x, row, x + wn, row, 0);
            }
        // The refilled rows start at hn - oy. Rows above it keep their accumulated costs, steps
        // and start columns from the first cut, so only the crossing is computed again. The start
        // is at least 1 because row 0 has no predecessor.
        cutPeriodicSeam(v.data(), vStep.data(), vStart.data(), hn, ox, std::max(1, hn - oy), seams.vertical);
    } else {
        // The same for the other direction: the vertical seam is kept and the last ox entries of
        // the horizontal map are refilled before that seam is cut again.
        for (int y = 0; y < oy; ++y)
            for (int x = wn; x < width; ++x) {
                const int s = seams.vertical.empty()
                                  ? 0
                                  : static_cast<int>(std::floor(static_cast<float>(ox) *
                                                                seams.vertical[static_cast<std::size_t>(hn - oy + y)]));
                const int column = x < wn + s ? x : x - wn;
                hz[static_cast<std::size_t>(x - ox) * oy + y] = pixels.distance(column, y, column, y + hn, 0);
            }
        cutPeriodicSeam(hz.data(), hStep.data(), hStart.data(), wn, oy, std::max(1, wn - ox), seams.horizontal);
    }
    return seams;
}

// The seam position of strip entry `index` scaled to pixels of a strip `overlap` wide.
int seamOffset(const std::vector<float>& seam, float index, int overlap) {
    // The seam must not be empty, or size() - 1 wraps; hasV and hasH in assembleTile see to that.
    // Column 3 of 20 is stored as 0.175, which gives back 3 in a strip of 20 and 1 in a strip of
    // 10.
    const auto i = std::min(static_cast<std::size_t>(std::max(0.0f, std::floor(index))), seam.size() - 1);
    return static_cast<int>(std::floor(static_cast<float>(overlap) * seam[i]));
}

// One level of one resource cut into its tile along the seams found at full resolution.
void assembleTile(const Texture& level, Texture& tile, std::size_t l, const double newSize[2],
                  const PixelDensity& density, const Seams& seams) {
    const auto wl = static_cast<std::int64_t>(level.getWidth());
    const auto hl = static_cast<std::int64_t>(level.getHeight());
    // The full-resolution tile size is rounded first and then halved per level. A 100 pixel image
    // with an 80 pixel tile thus gives 50 and 40 at level 1, with an overlap of 10.
    const std::int64_t wt =
        std::max((wl + 1) / 2, static_cast<std::int64_t>(std::floor(newSize[0] * density[0] + 0.5)) >> l);
    const std::int64_t ht =
        std::max((hl + 1) / 2, static_cast<std::int64_t>(std::floor(newSize[1] * density[1] + 0.5)) >> l);
    const std::int64_t ox = wl - wt;
    const std::int64_t oy = hl - ht;
    // A tile without interior has nothing between its strips; one larger than the level (a
    // density that does not fit the level) would read past it.
    if (wt == ox || ht == oy || ox < 0 || oy < 0) throw std::invalid_argument(kEmptyInterval);
    const ov::ImageDimensions dims(static_cast<std::uint64_t>(wt), static_cast<std::uint64_t>(ht), level.getDepth(),
                                   level.getChannels());
    tile.resize(dims);
    // The tile is taken from the middle of the overlap, so half of each strip ends up at either
    // edge. With level width 100 and tile width 80, tile column 0 is source column 10, and the
    // block without overlap, source columns 20 to 79, lands at tile column 10.
    const std::int64_t hx = ox / 2;
    const std::int64_t hy = oy / 2;
    tile.copyRegion(static_cast<std::uint64_t>(ox - hx), static_cast<std::uint64_t>(oy - hy), 0, level,
                    static_cast<std::uint64_t>(ox), static_cast<std::uint64_t>(oy), 0,
                    static_cast<std::uint64_t>(wt - ox), static_cast<std::uint64_t>(ht - oy), level.getDepth());

    const std::vector<float>& sv = seams.vertical;
    const std::vector<float>& sh = seams.horizontal;
    const bool hasV = ox > 0 && !sv.empty();
    const bool hasH = oy > 0 && !sh.empty();
    const float scaleV = static_cast<float>(sv.size()) / static_cast<float>(ht);
    const float scaleH = static_cast<float>(sh.size()) / static_cast<float>(wt);
    const std::uint64_t channels = level.getChannels();
    const auto source = [&](std::int64_t x, std::int64_t y) {
        return level.data() + (static_cast<std::uint64_t>(y) * level.getWidth() + static_cast<std::uint64_t>(x)) * channels;
    };
    for (std::int64_t r = 0; r < ht; ++r) {
        const std::int64_t ys = r + hy;
        // The seam is stored for rows oy to oy + ht - 1. A row in the top strip uses the entry of
        // its counterpart one tile further down.
        const std::int64_t ysWrapped = ys < oy ? ys + ht : ys;
        // Adding half a pixel before scaling takes the entry at the row's centre. At level 1, with
        // 40 rows and 80 seam entries, row 0 reads entry 1.
        const std::int64_t b =
            hasV ? seamOffset(sv, (static_cast<float>(ysWrapped - oy) + 0.5f) * scaleV, static_cast<int>(ox)) : 0;
        const bool interiorRow = !hasH || (oy <= ys && ys < ht);
        for (std::int64_t k = 0; k < wt; ++k) {
            // These pixels were filled by copyRegion above; only the strips remain to be
            // assembled.
            if (interiorRow && k >= ox - hx && k < wt - hx) continue;
            const std::int64_t xs = k + hx;
            const std::int64_t xsWrapped = xs < ox ? xs + wt : xs;
            const std::int64_t a =
                interiorRow ? 0
                            : seamOffset(sh, (static_cast<float>(xsWrapped - ox) + 0.5f) * scaleH, static_cast<int>(oy));
            // Left of the seam the copy one tile to the right is taken, and from b + wt on the
            // copy one tile to the left. With wt = 80 and b = 15, source column 10 becomes 90;
            // with b = 5, column 85 becomes 5. The rows work the same way with a.
            const std::int64_t sc = xs < b ? xs + wt : (xs < b + wt ? xs : xs - wt);
            const std::int64_t sr = ys < a ? ys + ht : (ys < a + ht ? ys : ys - ht);
            float* out = tile.data() + (static_cast<std::uint64_t>(r) * tile.getWidth() + static_cast<std::uint64_t>(k)) * channels;
            // A pixel on the seam always has the index inside the first strip, below ox or oy.
            // Adding the tile size therefore stays within the level when the copies are read.
            const bool onV = hasV && sc == b;
            const bool onH = hasH && sr == a;
            const float* p = source(sc, sr);
            // On a seam the two copies (four where both seams pass) are averaged.
            for (std::uint64_t c = 0; c < channels; ++c) {
                if (onV && onH)
                    out[c] = (p[c] + source(sc + wt, sr)[c] + source(sc, sr + ht)[c] + source(sc + wt, sr + ht)[c]) / 4.0f;
                else if (onV)
                    out[c] = (p[c] + source(sc + wt, sr)[c]) / 2.0f;
                else if (onH)
                    out[c] = (p[c] + source(sc, sr + ht)[c]) / 2.0f;
                else
                    out[c] = p[c];
            }
        }
    }
}

bool isEligible(const ResourcePtr& resource) {
    return resource && resource->getFirstPieceDepth() == 1 && resource->physicalWidth * resource->physicalHeight != 0.0;
}

}  // namespace

// Finds the cheapest top-to-bottom path that moves at most one column per row and ends next to
// where it began. `map` is overwritten with accumulated costs, so callers must refill every row
// they want cut again. Returns the path's cost, or 0 with `positions` untouched for an empty map.
float cutPeriodicSeam(float* map, int* step, int* startColumn, int rows, int columns, int startRow,
                      std::vector<float>& positions) {
    if (rows <= 0 || columns <= 0) return 0.0f;
    const auto cell = [columns](int r, int c) { return static_cast<std::size_t>(r) * columns + c; };
    if (startRow <= 1)
        for (int c = 0; c < columns; ++c) {
            step[c] = 0;
            startColumn[c] = c;
        }
    for (int r = std::max(1, startRow); r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // A neighbour outside the strip gets the largest float as its cost, which makes
            // stepping over the edge the dearest choice.
            const float left = c > 0 ? map[cell(r - 1, c - 1)] : FLT_MAX;
            const float right = c + 1 < columns ? map[cell(r - 1, c + 1)] : FLT_MAX;
            float taken = 0.0f;
            const int s = detail::chooseSeamStep(left, map[cell(r - 1, c)], right, taken);
            map[cell(r, c)] += taken;
            step[cell(r, c)] = s;
            // The column where the path began is handed down with each step, so the closing
            // condition can be tested at the last row without tracing every path back.
            startColumn[cell(r, c)] = r == 1 ? c + s : startColumn[cell(r - 1, c + s)];
        }
    positions.resize(static_cast<std::size_t>(rows));
    int end = -1;
    for (int c = 0; c < columns; ++c) {
        // The path has to continue in the next repeat of the tile, so its end may lie at most one
        // column from its start. A single row closes by itself.
        if (rows >= 2 && std::abs(startColumn[cell(rows - 1, c)] - c) > 1) continue;
        if (end < 0 || map[cell(rows - 1, c)] < map[cell(rows - 1, end)]) end = c;
    }
    // When no path closes, the cost is the largest float and the trace starts at column 0, so
    // there is still a position for each row.
    const float cost = end < 0 ? FLT_MAX : map[cell(rows - 1, end)];
    int c = std::max(end, 0);
    for (int r = rows - 1; r >= 0; --r) {
        // Stores the column's centre as a fraction of the strip width, which survives the rounding
        // in seamOffset. The stored step leads to the column in the row above; row 0 has step 0.
        positions[static_cast<std::size_t>(r)] = (static_cast<float>(c) + 0.5f) / static_cast<float>(columns);
        c += step[cell(r, c)];
    }
    return cost;
}

Filter<float>::~Filter() = default;

void Filter<float>::reset() { outputs.clear(); }

bool Filter<float>::checkSettings(std::wstring& text) {
    text.clear();
    return true;
}

// Keeps exceptions derived from std::exception from reaching the caller: the text goes to
// lastError and the log, and the status becomes 1.
int Filter<float>::run(ResourceList& resources, const std::vector<PixelDensity>& densities) {
    try {
        status = apply(resources, densities);
    } catch (const std::exception& e) {
        lastError = e.what();
        BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(base::logging::ESeverityBase::error))
            << ov::from_utf8(lastError);
        status = 1;
    }
    return status;
}

// Only switching from off to on sets the change flag; switching off leaves it alone. run() does
// not consult `enabled` itself.
void Filter<float>::setEnabled(bool on) {
    if (on && !enabled) enabledChanged = true;
    enabled = on;
}

void MakeTileableFilter<float>::setOverlapFraction(float fraction) {
    if (fraction != overlapFraction) settingsChanged = true;
    overlapFraction = fraction;
}

bool MakeTileableFilterMinCut<0>::writeSettings(axf::AxFBaseNode* node) {
    if (node == nullptr) return false;
    auto* preset = node->getChild<axf::AxFPresetNode>("MakeTileableMinCut");
    if (preset == nullptr) preset = node->createChild<axf::AxFPresetNode>("MakeTileableMinCut", true);
    if (preset == nullptr) return false;
    const std::uint8_t on = enabled ? 1 : 0;
    preset->writeBooleanDataset("Enabled", &on, 0, nullptr);
    // The value written is the fraction as it is held, so 0.2 is stored as 0.2 and not as 20.
    preset->writeFloatValue("OverlapPercent", overlapFraction);
    preset->clearDatasetDataType("OverlapPercent");
    return true;
}

// Returns the resource to write the tile into, or null for an ineligible input, which then stays
// in the list unchanged. With keepOutputs the result for each index is held in `outputs` and
// reused by the next run; otherwise every call makes a new one.
ResourcePtr MakeTileableFilterMinCut<0>::getOutputResource(const ResourceList& resources, std::size_t index,
                                                           bool eligible) {
    const auto fresh = [] {
        auto r = boost::make_shared<axf::resource::Resource>();
        r->addPiece(boost::make_shared<axf::resource::Levels>(), {}, {});
        return r;
    };
    ResourcePtr out;
    if (keepOutputs) {
        outputs.resize(resources.size());
        if (!eligible) {
            outputs[index].reset();
            return {};
        }
        if (!outputs[index]) outputs[index] = fresh();
        out = outputs[index];
    } else {
        if (!eligible) return {};
        out = fresh();
    }
    resources[index]->copyPropertiesTo(*out);
    // The tile is one piece, whatever the input was made of.
    out->axisOrders.resize(out->pieces.size());
    out->channelExtents.resize(out->pieces.size());
    return out;
}

// Replaces each eligible resource in the list by its tile. Without a common physical size, or
// without an eligible resource, it returns 0 and changes nothing.
int MakeTileableFilterMinCut<0>::apply(ResourceList& resources, const std::vector<PixelDensity>& densities) {
    ResourceList sized;
    // Null entries and those with a NaN size are left out here because they cannot contribute to a
    // common size.
    for (const auto& r : resources)
        if (r && !std::isnan(r->physicalWidth) && !std::isnan(r->physicalHeight)) sized.push_back(r);
    double size[2] = {0.0, 0.0};
    if (!axf::resource::getResourcesCommonPhysicalSize(sized, size)) return 0;
    const double fraction = std::clamp(static_cast<double>(overlapFraction), 0.0, 0.5);
    const double newSize[2] = {size[0] * (1.0 - fraction), size[1] * (1.0 - fraction)};
    // A missing density counts as zero, so that resource never sets the resolution at which the
    // seams are searched.
    const auto densityOf = [&](std::size_t i) { return i < densities.size() ? densities[i] : PixelDensity{0.0, 0.0}; };

    ResourceList seamList;
    std::vector<bool> eligible(resources.size());
    double fx = 0.0, fy = 0.0;
    int width = 1, height = 1;
    for (std::size_t i = 0; i < resources.size(); ++i) {
        eligible[i] = isEligible(resources[i]);
        if (!eligible[i]) continue;
        seamList.push_back(resources[i]);
        const PixelDensity d = densityOf(i);
        // Each axis takes the pixel count of the resource with the highest density there, so the
        // seams are cut at the finest resolution available. Width and height may come from
        // different resources.
        if (d[0] > fx) {
            fx = d[0];
            width = static_cast<int>(resources[i]->getWidth(0));
        }
        if (d[1] > fy) {
            fy = d[1];
            height = static_cast<int>(resources[i]->getHeight(0));
        }
    }
    if (seamList.empty()) return 0;
    const axf::ImageOrigin origin = seamList.front()->textureOrigin;
    const Seams seams = findSeams(seamList, origin, newSize, width, height, fx, fy);

    for (std::size_t i = 0; i < resources.size(); ++i) {
        const ResourcePtr out = getOutputResource(resources, i, eligible[i]);
        if (!out) continue;
        const ResourcePtr in = resources[i];
        out->textureOrigin = origin;
        out->physicalWidth = newSize[0];
        out->physicalHeight = newSize[1];
        axf::resource::Levels& levels = *out->pieces.front();
        const std::size_t count = in->getLevelCount();
        levels.resize(count);
        for (std::size_t l = 0; l < count; ++l) {
            // A copy only when a second run passes the kept output in again, whose levels the
            // assembly overwrites.
            Texture buffer;
            const Texture* image = in->toImage(&buffer, origin, l, in == out, nullptr, nullptr, nullptr, false);
            if (image == nullptr || image->isEmpty()) continue;
            assembleTile(*image, levels[l], l, newSize, densityOf(i), seams);
        }
        // The entry is replaced only after all its levels are assembled. If a later resource
        // throws, the earlier ones in the list are already tiles.
        resources[i] = out;
    }
    return 0;
}

// Works on a copy, so the caller's image keeps its contents; the other overload consumes its
// input.
int makeTileable(ov::Image<float>& output, const ov::ImageBase& input, std::size_t border, bool subtractMean,
                 std::string* error) {
    ov::Image<float> copy;
    copy.copyFrom(input);
    return makeTileable(output, std::move(copy), border, subtractMean, error);
}

int makeTileable(ov::Image<float>& output, ov::Image<float>&& input, std::size_t border, bool subtractMean,
                 std::string* error) {
    MakeTileableFilterMinCut<0> filter;
    filter.setKeepOutputs(false);
    const auto width = static_cast<float>(input.getWidth());
    // The border counts on both sides: width 300 and border 30 give an overlap of 0.2 and a tile
    // 240 wide. The same fraction is applied to the height, even if the image is not square.
    const float fraction = width > 0.0f ? std::clamp(2.0f * static_cast<float>(border) / width, 0.0f, 0.5f) : 0.0f;
    filter.setEnabled(true);
    filter.setOverlapFraction(fraction);

    axf::ResourceType color;
    color.assign(axf::EResourceTypeBase::Color);
    axf::ImageOrigin topLeft;
    topLeft.assign(axf::EImageOriginBase::TOP_LEFT);
    // The physical size is the pixel count divided by the density passed to run(), so both cancel
    // and the tile size comes out in pixels of the input.
    const double physical[2] = {static_cast<double>(input.getWidth()) / 30.0, static_cast<double>(input.getHeight()) / 30.0};
    auto resource = boost::make_shared<axf::resource::Resource>(1, color, physical, topLeft);
    auto piece = boost::make_shared<axf::resource::Levels>(1);
    Texture& image = piece->front();
    image.swap(input);
    // The mean is taken away per channel before the cut and is not added back, so the output
    // varies around zero.
    if (subtractMean) {
        const ov::ChannelValues means = image.channelMean();
        if (!means.empty()) image.subtractChannelValues(means.data());
    }
    resource->addPiece(piece, {}, {});
    ResourceList list{resource};
    const int status = filter.run(list, {PixelDensity{30.0, 30.0}});
    if (status != 0 && error != nullptr) *error = filter.getLastError();
    // The list is ours alone: its image becomes the output without a copy.
    output.swap(list.front()->pieces.front()->front());
    return status;
}

}  // namespace KORVELT::fitting::carpaint::makeseamless
