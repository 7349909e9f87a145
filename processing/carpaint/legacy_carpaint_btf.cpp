/*
 * Holds the flake patches of the car paint and, for each pair of view and light, a table of patch
 * indices that tiles the image. The data comes from the chunks of a legacy stream, from an AxF
 * node, or from a caller through setPatches. For a stream, initialize comes first, then the
 * sampling chunk, because the sizes and direction lists they set are what the later chunks are
 * checked against. prepareDecoding then derives the light lookup, the patch statistics and the mip
 * levels, and writeSynthMap stores the directions, patches and table in the layout that
 * readFromAxF reads.
 */
#include "processing/carpaint/legacy_carpaint_btf.h"

#include <hdf5.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <istream>
#include <limits>
#include <optional>
#include <locale>
#include <stdexcept>
#include <string>

#include "processing/carpaint/detail/legacy_carpaint_common.h"

#include "axf/base_node.h"
#include "axf/nodes/node_classes.h"
#include "libs/base/crash_handling.h"
#include "processing/legacy/little_endian_stream.h"
#include "processing/utils/logging.h"
#include "processing/utils/numeric_routines.h"
#include "processing/utils/progress.h"

namespace KORVELT::carpaint {

namespace {

using detail::fail;
using detail::formatClassic;

constexpr std::uint64_t kPatchRun = 1000;  // patches per AxF read or write
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

void logInfo(const std::wstring& text) {
    BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(base::logging::ESeverityBase::info)) << text;
}

// a * b, or false when it overflows 64 bits.
bool multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    // Dividing instead of multiplying keeps the test itself from overflowing: for a = b = 2^32 the
    // limit is 2^32 - 1, so b is too large. The test for zero guards the division.
    if (a != 0 && b > kU64Max / a) return false;
    out = a * b;
    return true;
}

// Overflow is reported as the largest 64-bit number, a count that the callers' size checks then
// refuse. A zero side or channel count gives 0.
std::uint64_t patchValueCount(std::uint64_t width, std::uint64_t height, std::uint64_t channels) {
    std::uint64_t count = 0;
    if (!multiply(width, height, count) || !multiply(count, channels, count)) return kU64Max;
    return count;
}

void reportProgress(utils::ProgressListener* progress, double fraction) {
    if (progress != nullptr) progress->setProgress(fraction);
}

}  // namespace

// The resolution for the light lookup that prepareDecoding builds; a light grid chunk passes its
// own resolution to setEntries.
CarPaintBTF::CarPaintBTF() { lightLut.resolution = 1024; }

void CarPaintBTF::clear() {
    channels = 0;
    imageWidth = imageHeight = 0;
    synthWidth = synthHeight = 0;
    patchWidth = patchHeight = 0;
    foreshortened = false;
    views.clear();
    lights.clear();
    views2D.clear();
    lights2D.clear();
    viewPolarAngles.clear();
    patches.clear();
    synthTable.clear();
    spatialScale = 1.0f;
    roughScale = 1.0f;
}

// Has to precede the chunks, which are validated against these sizes. Everything loaded before is
// dropped by clear, so views, lights and patches need to be filled again afterwards.
void CarPaintBTF::initialize(std::uint64_t newChannels, const std::uint64_t patchSize[2],
                             const std::uint64_t imageSize[2], float newPixelsPerMm, bool newForeshortened) {
    clear();
    channels = newChannels;
    patchWidth = patchSize[0];
    patchHeight = patchSize[1];
    imageWidth = imageSize[0];
    imageHeight = imageSize[1];
    pixelsPerMm = newPixelsPerMm;
    foreshortened = newForeshortened;
    patchWidthF = static_cast<float>(patchWidth);
    patchHeightF = static_cast<float>(patchHeight);
    // A patch side of 0 would divide by zero: no synthesis grid then.
    if (imageWidth == 0 || patchWidth == 0 || patchHeight == 0) {
        synthWidth = synthHeight = 0;
    } else {
        // Whole patches only: an image 1000 pixels wide with patches of 64 gets 15 columns, and
        // the remaining 40 pixels are not covered.
        synthWidth = imageWidth / patchWidth;
        synthHeight = imageHeight / patchHeight;
    }
}

// Derives how many rows of patches each view has. It depends on `views`, `synthHeight` and
// `foreshortened`, so it has to run again after any of them changes; the table heights in
// readSynthChunk and setPatches rest on it.
void CarPaintBTF::updateViewRows() {
    if (views.empty()) return;
    viewRows.resize(views.size());
    viewScale.resize(views.size());
    for (std::size_t i = 0; i < views.size(); ++i) {
        const float theta = std::acos(std::clamp(views[i][2], -1.0f, 1.0f));
        // A foreshortened image shrinks with the cosine of the view angle: with 10 synthesis rows,
        // a view whose z is 0.55 needs 5.5 rows, rounded up to 6.
        const float scale = foreshortened ? std::cos(theta) : 1.0f;
        viewScale[i] = scale;
        const double rows = std::ceil(static_cast<double>(synthHeight) * static_cast<double>(scale));
        // Truncated to 32 bits as the file's record heights are; a view that is not a direction
        // (a NaN from the file) has no rows, where converting the NaN would be undefined.
        const double bounded = std::isnan(rows) ? 0.0 : std::clamp(rows, 0.0, 4294967295.0);
        viewRows[i] = static_cast<std::uint32_t>(bounded);
    }
}

void CarPaintBTF::readChunk(int kind, std::istream& in, std::uint64_t bodySize) {
    switch (kind) {
        case 1: readSampling(in, bodySize); break;
        case 2: readSynthChunk(in, bodySize); break;
        case 3: readPatchChunk(in, bodySize); break;
        case 4: readLightGrid(in, bodySize); break;
        // An unknown kind consumes nothing, so the stream still stands at the start of that body
        // and the caller has to step over it.
        default: break;
    }
}

void CarPaintBTF::readSampling(std::istream& in, std::uint64_t bodySize) {
    const std::uint32_t viewCount = legacy::detail::readU32(in);
    const std::uint32_t lightCount = legacy::detail::readU32(in);
    const std::uint32_t isotropic = legacy::detail::readU32(in);
    if (isotropic == 0) fail("Cannot read non-isotropic carpaint files");
    // In 64 bits: a sum that wraps at 32 bits would let a short body announce 2^32 directions.
    const std::uint64_t expected = (static_cast<std::uint64_t>(viewCount) + lightCount) * 8 + 12;
    if (bodySize != expected) fail(formatClassic("SMPL chunk has wrong size: %i (%i expected)", bodySize, expected));
    const auto point = [](std::istream& s) {
        const float u = legacy::detail::readF32(s);
        return utils::Point2f{u, legacy::detail::readF32(s)};
    };
    // Read into temporaries first: should a read throw, the present views and lights are still
    // whole.
    std::vector<utils::Point2f> newViews, newLights;
    legacy::detail::readValues(in, viewCount, newViews, point);
    legacy::detail::readValues(in, lightCount, newLights, point);
    views2D = std::move(newViews);
    lights2D = std::move(newLights);
    utils::pointsToDirections(lights2D, 1, lights);
    utils::pointsToDirections(views2D, 1, views);
    // Last, because it works on the directions just derived, and the table chunk compares its
    // record heights with the result.
    updateViewRows();
}

// Reads one record per pair of view and light, views in the outer loop. The body size is followed
// by hand in `consumed`, so that each record is bounded before its cells are read. The table is
// replaced up front, so a failure on the way leaves it partly filled.
void CarPaintBTF::readSynthChunk(std::istream& in, std::uint64_t bodySize) {
    if (patchWidth == 0 || views.empty() || imageWidth == 0) fail("Cannot read SYNT chunk before being initialized");
    const std::uint64_t viewCount = views.size(), lightCount = lights.size();
    const std::uint64_t pairs = viewCount * lightCount;  // both counts come from a bounded SMPL body
    const std::uint32_t count = legacy::detail::readU32(in);
    if (count != pairs) fail(formatClassic("SYNT chunk has %i dirs, SMPL chunk provides %i", count, pairs));
    // Every record takes at least 16 bytes of the body.
    if (bodySize < 4 || pairs > (bodySize - 4) / 16) fail("Synth chunk has wrong size");
    synthTable.assign(pairs, SynthEntry{});
    std::uint64_t consumed = 4;
    for (std::uint64_t v = 0; v < viewCount; ++v)
        for (std::uint64_t l = 0; l < lightCount; ++l) {
            // A record header of four 32-bit numbers, 16 bytes. The indices repeat the position in
            // the loop and the sizes have to agree with what initialize and updateViewRows
            // computed, so records out of order are refused.
            const std::uint32_t viewIndex = legacy::detail::readU32(in);
            const std::uint32_t lightIndex = legacy::detail::readU32(in);
            const std::uint32_t width = legacy::detail::readU32(in);
            const std::uint32_t height = legacy::detail::readU32(in);
            if (viewIndex != v || lightIndex != l) fail("SYNT data broken (view,light index)");
            if (width != synthWidth || v >= viewRows.size() || height != viewRows[v]) fail("SYNT data broken (width,height)");
            const std::uint64_t cells = static_cast<std::uint64_t>(width) * height;
            // The record's cells must lie inside what is left of the body.
            if (consumed > bodySize || bodySize - consumed < 16 || cells > (bodySize - consumed - 16) / 4)
                fail("Synth chunk has wrong size");
            SynthEntry& entry = synthTable[v * lightCount + l];
            entry.width = width;
            entry.height = height;
            legacy::detail::readValues(in, cells, entry.cells, [](std::istream& s) { return legacy::detail::readU32(s); });
            // A record of 15 x 10 cells takes 16 + 4 * 150 = 616 bytes.
            consumed += 16 + 4 * cells;
        }
    // Catches bytes left over behind the last record, which the checks inside the loop do not see.
    if (consumed != bodySize) fail("Synth chunk has wrong size");
}

// The number of patches is not stored; it follows from the body size. Patches of 64 x 64 with 3
// channels hold 12288 halves or 24576 bytes, so a body of 49152 bytes has two of them.
void CarPaintBTF::readPatchChunk(std::istream& in, std::uint64_t bodySize) {
    const std::uint64_t values = patchValueCount(patchWidth, patchHeight, channels);
    if (values == 0) fail("PTCH chunk before META chunk");
    // The first test also refuses the overflow mark of patchValueCount and keeps values * 2 from
    // wrapping in the second one.
    if (values > kU64Max / 2 || bodySize % (values * 2) != 0) fail("PTCH chunk has wrong size");
    const std::uint64_t count = bodySize / (values * 2);
    // Patches are referred to by 32-bit indices, in the table cells as well as in the statistics.
    if (count > std::numeric_limits<std::uint32_t>::max()) fail("PTCH chunk has wrong size");
    std::vector<HalfTexture> read;
    std::vector<std::uint16_t> bits;
    for (std::uint64_t i = 0; i < count; ++i) {
        legacy::detail::readValues(in, values, bits, [](std::istream& s) {
            return static_cast<std::uint16_t>(legacy::detail::readLittleEndian(s, 2));
        });
        HalfTexture patch(patchWidth, patchHeight, 1, channels);
        // The 16 bits are taken over as they are. Going through a number would convert the bit
        // pattern instead of reinterpreting it.
        for (std::uint64_t k = 0; k < values; ++k) patch.data()[k].setBits(bits[k]);
        read.push_back(std::move(patch));
    }
    // Installed only after the whole body has been read, so a failure before this leaves the
    // former patches in place.
    patches = std::move(read);
}

// Takes over a ready-made light lookup. The sampling chunk has to come first, because each entry
// refers to positions in `lights2D`.
void CarPaintBTF::readLightGrid(std::istream& in, std::uint64_t bodySize) {
    if (legacy::detail::readU32(in) != 1) fail("Wrong LIPL version");
    const std::uint32_t resolution = legacy::detail::readU32(in);
    const std::uint64_t entryCount = legacy::detail::readU64(in);
    // An entry is three 32-bit indices and three 32-bit weights, 24 bytes, behind a header of 16.
    // A count whose product would wrap gets the largest number as its expected size instead.
    const std::uint64_t expected = entryCount > (kU64Max - 16) / 24 ? kU64Max : 24 * entryCount + 16;
    if (bodySize != expected) fail(formatClassic("LIPL chunk has wrong size: %i (%i expected)", bodySize, expected));
    // The entries are the inside cells of the grid: checked before any row is built. A grid
    // covers at least half its cells, so the cheap bound comes first.
    const auto n = static_cast<std::uint64_t>(resolution);
    if (resolution > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
        n * n > 2 * entryCount + 4 ||
        utils::HemisphereLerpLUT::countInsideCells(static_cast<std::int32_t>(resolution)) != entryCount)
        fail(formatClassic("LIPL chunk has %i entries, a grid of %i holds others", entryCount, resolution));
    std::vector<utils::HemisphereLerpLUT::Entry> entries;
    legacy::detail::readValues(in, entryCount, entries, [](std::istream& s) {
        utils::HemisphereLerpLUT::Entry entry;
        for (auto& index : entry.indices) index = legacy::detail::readI32(s);
        for (auto& weight : entry.weights) weight = legacy::detail::readF32(s);
        return entry;
    });
    // All three indices are checked, even one whose weight is zero, before the entries are handed
    // to the lookup.
    for (const auto& entry : entries)
        for (const std::int32_t index : entry.indices)
            if (index < 0 || static_cast<std::uint64_t>(index) >= lights2D.size())
                fail(formatClassic("LIPL chunk names light %i of %i", index, lights2D.size()));
    lightLut.samples = lights2D;
    lightLut.setEntries(static_cast<std::int32_t>(resolution), entries);
}

// Installs patches together with their tiling. `indices` is one flat list: for each pair, views in
// the outer loop, synthWidth times viewRows[view] cells. Views, lights and synthesis sizes have to
// be set beforehand. Passing the object's own `patches` keeps them and only rebuilds the table.
void CarPaintBTF::setPatches(const std::vector<HalfTexture>& newPatches, const std::vector<std::uint32_t>& indices) {
    if (&newPatches != &patches) {
        std::vector<HalfTexture> installed(newPatches.size());
        for (std::size_t i = 0; i < newPatches.size(); ++i) {
            const HalfTexture& p = newPatches[i];
            // A patch whose channel count differs is spread out: its channel 0 is copied into
            // every channel, so a grey patch fits a colour set.
            if (p.getChannels() == channels) {
                installed[i] = p;
                continue;
            }
            HalfTexture& replicated = installed[i];
            replicated.resize(ov::ImageDimensions(p.getWidth(), p.getHeight(), 1, channels));
            if (p.isEmpty() || replicated.isEmpty()) continue;
            for (std::uint64_t y = 0; y < p.getHeight(); ++y)
                for (std::uint64_t x = 0; x < p.getWidth(); ++x)
                    for (std::uint64_t c = 0; c < channels; ++c) replicated.at(x, y, 0, c) = p.at(x, y, 0, 0);
        }
        patches = std::move(installed);
    }
    const std::uint64_t lightCount = lights.size();
    synthTable.assign(views.size() * lightCount, SynthEntry{});
    updateViewRows();
    std::uint64_t used = 0;
    for (std::uint64_t e = 0; e < synthTable.size(); ++e) {
        SynthEntry& entry = synthTable[e];
        entry.width = synthWidth;
        // The table is ordered by view and then light, so the quotient is the view. With no lights
        // the table is empty and the division is never reached.
        entry.height = viewRows[e / lightCount];
        const std::uint64_t cells = entry.width * entry.height;
        // A short list must not be read past its end.
        if (cells > indices.size() - used) fail("Wrong synth table size");
        entry.cells.assign(indices.begin() + static_cast<std::ptrdiff_t>(used),
                           indices.begin() + static_cast<std::ptrdiff_t>(used + cells));
        used += cells;
    }
    // Indices left over are refused like missing ones: either means that the list was made for
    // another set of sizes.
    if (used != indices.size()) fail("Wrong synth table size");
}

// Replaces the content by a minimal valid one: a single patch of one texel, seen from straight
// above under a light from straight above.
void CarPaintBTF::finishReading(std::uint64_t newChannels) {
    const float keptPixelsPerMm = pixelsPerMm;
    const std::uint64_t one[2] = {1, 1};
    // Image and patch of 1 x 1 give a synthesis grid of 1 x 1, so the single index passed to
    // setPatches below is exactly what the table needs. The pixel density is saved beforehand
    // because initialize overwrites it.
    initialize(newChannels, one, one, keptPixelsPerMm, false);
    views = {{0.0f, 0.0f, 1.0f}};
    lights = {{0.0f, 0.0f, 1.0f}};
    views2D = {{0.5f, 0.5f}};
    lights2D = {{0.5f, 0.5f}};
    updateViewRows();
    setPatches({HalfTexture(1, 1, 1, newChannels)}, {0});
}

// Besides having no patches, a single patch of one texel with all channels zero counts as empty.
// Two or more patches are never empty, whatever they contain.
bool CarPaintBTF::isEmpty() const {
    if (patches.empty()) return true;
    if (patches.size() != 1) return false;
    const HalfTexture& p = patches.front();
    if (p.getWidth() * p.getHeight() * p.getDepth() != 1) return false;
    for (std::uint64_t c = 0; c < p.getChannels(); ++c)
        if (static_cast<float>(p.data()[c]) != 0.0f) return false;
    return true;
}

// Deviation over all values of the patch, with the channels pooled and the sum divided by n rather
// than n - 1: the values 1 and 3 give 1. An empty patch gives 0. Sums are kept in double because
// half values lose precision quickly when added up.
float patchStdDev(const HalfTexture& patch) {
    const std::uint64_t n = patch.isEmpty() ? 0 : patch.getValueCount();
    if (n == 0) return 0.0f;
    const Imath::half* values = patch.data();
    double sum = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) sum += static_cast<float>(values[i]);
    const double mean = sum / static_cast<double>(n);
    double squares = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const double d = mean - static_cast<float>(values[i]);
        squares += d * d;
    }
    return static_cast<float>(std::sqrt(squares / static_cast<double>(n)));
}

// Averages blocks of 2 x 2 texels per channel. `dst` is resized before `src` is read, so the two
// must not be the same texture.
void downsamplePatch(HalfTexture& dst, const HalfTexture& src) {
    // Halving rounds down: a side of 5 becomes 2 and its last row or column is left out, while a
    // side of 1 becomes 0 and the result is empty.
    const std::uint64_t width = src.getWidth() / 2, height = src.getHeight() / 2, channels = src.getChannels();
    dst.resize(ov::ImageDimensions(width, height, 1, channels));
    dst.fill(Imath::half(0.0f));
    if (dst.isEmpty()) return;
    for (std::uint64_t y = 0; y < height; ++y)
        for (std::uint64_t x = 0; x < width; ++x)
            for (std::uint64_t c = 0; c < channels; ++c) {
                Imath::half& out = dst.at(x, y, 0, c);
                // Rounded to half after every addition, as the texture stores it.
                out = Imath::half(static_cast<float>(out) + 0.25f * static_cast<float>(src.at(2 * x, 2 * y, 0, c)));
                out = Imath::half(static_cast<float>(out) + 0.25f * static_cast<float>(src.at(2 * x + 1, 2 * y, 0, c)));
                out = Imath::half(static_cast<float>(out) + 0.25f * static_cast<float>(src.at(2 * x, 2 * y + 1, 0, c)));
                out = Imath::half(static_cast<float>(out) +
                                  0.25f * static_cast<float>(src.at(2 * x + 1, 2 * y + 1, 0, c)));
            }
}

// Computes what decoding needs from the loaded data, so it runs after reading and again when the
// patches change. Progress is split into fixed parts: the light lookup up to 0.5, the statistics
// up to 0.75, the mip levels up to 1.
void CarPaintBTF::prepareDecoding(bool buildMipLevels, utils::ProgressListener* progress) {
    // A lookup that already has lines is kept, which saves the build.
    if (lightLut.lines.empty()) {
        std::vector<utils::Point2f> points = lights2D;
        if (progress != nullptr) {
            utils::SubProgressListenerProxy range(progress, 0.0, 0.5, L"", L"");
            lightLut.build(points, &range);
        } else {
            lightLut.build(points, nullptr);
        }
    } else {
        reportProgress(progress, 0.5);
    }

    viewPolarAngles.resize(views.size());
    for (std::size_t i = 0; i < views.size(); ++i) viewPolarAngles[i] = std::acos(std::clamp(views[i][2], -1.0f, 1.0f));

    // Sized before the parallel loop: each iteration then writes its own slot, and no lock is
    // needed.
    patchStats.resize(patches.size());
    const auto patchCount = static_cast<std::int64_t>(patches.size());
    std::atomic<bool> failed{false};
    std::vector<std::string> messages;
    std::int64_t counter = 0;  // touched by thread 0 only
    std::optional<utils::SubProgressListenerProxy> statsRange;
    if (progress != nullptr) statsRange.emplace(progress, 0.5, 0.75, L"", L"");
#pragma omp parallel
    {
#pragma omp single
        // One message slot per thread, so threads that fail at the same time do not write to the
        // same string. The barrier at the end of `single` makes the others wait until the slots
        // exist.
        messages.resize(static_cast<std::size_t>(omp_get_num_threads()));
#pragma omp for schedule(static, 10)
        for (std::int64_t i = 0; i < patchCount; ++i) {
            // An OpenMP loop cannot be left early, so after a failure the remaining iterations
            // just pass through.
            if (failed.load()) continue;
            const int thread = omp_get_thread_num();
            try {
                ov::CrashHandling::SafeCall("Precompute Stddev", [&] {
                    patchStats[static_cast<std::size_t>(i)] = {static_cast<std::uint32_t>(i),
                                                               patchStdDev(patches[static_cast<std::size_t>(i)])};
                    if (thread == 0) {
                        if (counter % 10 == 0 && statsRange) statsRange->setProgress(static_cast<double>(i) / patchCount);
                        ++counter;
                    }
                });
            } catch (const std::exception& e) {
                // An exception must not leave an OpenMP region, which would end the program. It is
                // kept as text here and raised again after the region.
                failed = true;
                messages[static_cast<std::size_t>(thread)] = e.what();
            } catch (...) {
                failed = true;
                messages[static_cast<std::size_t>(thread)] = "unknown error";
            }
        }
    }
    if (failed) utils::throwWithItemList(messages, "Precompute Stddev");
    // Equal deviations keep the patch order, so the result does not depend on the threads.
    std::sort(patchStats.begin(), patchStats.end(), [](const PatchStat& a, const PatchStat& b) {
        return a.stdDev != b.stdDev ? a.stdDev > b.stdDev : a.patchIndex < b.patchIndex;
    });

    if (buildMipLevels) {
        mipLevels.clear();
        // logf of a zero side is minus infinity: no levels for an empty patch.
        if (patchWidth != 0 && patchHeight != 0) {
            const auto levelsOf = [](std::uint64_t side) {
                return static_cast<std::int64_t>(std::log(static_cast<float>(side)) / std::log(2.0f));
            };
            // Counts the patches themselves as level 0. A patch of 100 x 100 has a logarithm of
            // 6.64, hence 7 levels, of which 6 are stored with sides 50, 25, 12, 6, 3 and 1.
            const std::int64_t levels = std::max(levelsOf(patchHeight), levelsOf(patchWidth)) + 1;
            std::optional<utils::SubProgressListenerProxy> levelRange;
            if (progress != nullptr) levelRange.emplace(progress, 0.75, 1.0, L"", L"");
            mipLevels.resize(static_cast<std::size_t>(levels - 1));
            // Level k is stored at k - 1 and made from level k - 1, so the levels have to be built
            // in ascending order.
            for (std::int64_t k = 1; k < levels; ++k) {
                std::vector<HalfTexture>& level = mipLevels[static_cast<std::size_t>(k - 1)];
                level.resize(patches.size());
                for (std::size_t j = 0; j < patches.size(); ++j)
                    downsamplePatch(level[j], k == 1 ? patches[j] : mipLevels[static_cast<std::size_t>(k - 2)][j]);
                if (levelRange) levelRange->setProgress(static_cast<double>(k) / levels);
            }
        }
    }
    reportProgress(progress, 1.0);
}

void CarPaintBTF::readFromAxF(axf::AxFCarpaintFlakesNode* node) {
    clear();
    // A direction takes three values, so a dataset of two or fewer cannot hold one. The object
    // then stays cleared and no error is raised.
    if (node == nullptr || node->getDatasetSize("Views") <= 2 || node->getDatasetSize("Lights") <= 2) return;
    std::vector<std::vector<float>> readViews, readLights;
    if (!node->readViews(readViews) || !node->readLights(readLights)) fail("Corrupt CarpaintFlakes node: directions");
    for (const auto& v : readViews) views.push_back({v[0], v[1], v[2]});
    for (const auto& l : readLights) lights.push_back({l[0], l[1], l[2]});
    utils::directionsToPoints(lights, lights2D, 1);
    utils::directionsToPoints(views, views2D, 1);

    logInfo(L"read patches...");
    const std::uint64_t count = node->getPatchCount();
    patchHeight = node->getPatchHeight();
    patchWidth = node->getPatchWidth();
    channels = node->getPatchChannels();
    const std::uint64_t values = patchValueCount(patchWidth, patchHeight, channels);
    std::uint64_t total = 0;
    // Tested before `patches` is resized, so that sizes from a damaged file do not lead to a huge
    // allocation.
    if (count != 0 && (!multiply(values, count, total) || !axf::isPlausibleValueCount(node, total, 2)))
        fail("Corrupt CarpaintFlakes node: patches");
    patches.resize(count);
    if (count != 0) {
        const std::uint64_t run = std::min(count, kPatchRun);
        std::vector<std::uint16_t> buffer(run * values);
        // Runs keep the buffer small: 2500 patches are read as 1000, 1000 and 500 into the same
        // memory.
        for (std::uint64_t first = 0; first < count; first += run) {
            const std::uint64_t now = std::min(run, count - first);
            if (!node->readPatches(first, now, buffer.data(), buffer.size())) fail("Corrupt CarpaintFlakes node: patches");
            for (std::uint64_t p = 0; p < now; ++p) {
                HalfTexture& patch = patches[first + p];
                patch.resize(ov::ImageDimensions(patchWidth, patchHeight, 1, channels));
                for (std::uint64_t k = 0; k < values; ++k) patch.data()[k].setBits(buffer[p * values + k]);
            }
        }
    }

    logInfo(L"read synth...");
    synthWidth = synthHeight = 0;
    const std::uint64_t sizeValues = node->getDatasetSize("SynthSize");
    // The dataset is optional, and up to 16 values fit the local array, of which the first two are
    // used. Without it the synthesis sizes stay 0.
    if (node->getDatasetRank("SynthSize") == 1 && sizeValues >= 1 && sizeValues <= 16) {
        std::uint32_t size[16] = {};
        if (node->readUIntOrHalf("SynthSize", size, sizeValues)) {
            synthWidth = size[0];
            synthHeight = sizeValues >= 2 ? size[1] : 0;
        }
    }
    // The reverse of initialize: here the image size follows from the patches and the grid.
    // `foreshortened` is false after clear, so updateViewRows uses a scale of 1 for all views.
    imageWidth = patchWidth * synthWidth;
    imageHeight = patchHeight * synthHeight;
    updateViewRows();

    // The map comes from the file: every entry needs its two sizes and its cells.
    std::vector<std::int32_t> flat;
    if (node->getDatasetRank("SynthMap") != 1 || !node->readIntVector("SynthMap", flat))
        fail("Corrupt CarpaintFlakes node: no SynthMap");
    const std::uint64_t pairs = views.size() * lights.size();
    // Each entry takes at least its two sizes, which bounds the number of pairs before the table
    // is allocated.
    if (pairs > flat.size() / 2) fail("Corrupt CarpaintFlakes node: SynthMap too short");
    synthTable.assign(pairs, SynthEntry{});
    std::uint64_t pos = 0;
    for (SynthEntry& entry : synthTable) {
        if (flat.size() - pos < 2) fail("Corrupt CarpaintFlakes node: SynthMap too short");
        // Widened to 64 bits so that w * h cannot overflow. The values 2, 2, 5, 6, 7, 8 make one
        // entry of 2 x 2 with the cells 5 to 8 and move `pos` on by 6.
        const std::int64_t w = flat[pos], h = flat[pos + 1];
        pos += 2;
        if (w < 0 || h < 0 || static_cast<std::uint64_t>(w * h) > flat.size() - pos)
            fail("Corrupt CarpaintFlakes node: SynthMap too short");
        entry.width = static_cast<std::uint64_t>(w);
        entry.height = static_cast<std::uint64_t>(h);
        entry.cells.assign(flat.begin() + static_cast<std::ptrdiff_t>(pos),
                           flat.begin() + static_cast<std::ptrdiff_t>(pos + w * h));
        pos += static_cast<std::uint64_t>(w * h);
    }
}

void CarPaintBTF::writeSynthMap(axf::AxFCarpaintFlakesNode* node) const {
    if (node == nullptr) return;
    std::vector<std::vector<float>> directions;
    for (const auto& v : views) directions.push_back({v[0], v[1], v[2]});
    node->writeViews(directions);
    directions.clear();
    for (const auto& l : lights) directions.push_back({l[0], l[1], l[2]});
    node->writeLights(directions);

    const std::uint64_t count = patches.size();
    const std::uint64_t values = patchValueCount(patchWidth, patchHeight, channels);
    std::uint64_t chunk = 0;
    // The overflow mark of patchValueCount is sorted out here as well, since a thousand times the
    // largest number does not fit.
    if (count != 0 && values != 0 && multiply(values, kPatchRun, chunk) &&
        node->allocatePatches(count, patchHeight, patchWidth, channels, chunk)) {
        const std::uint64_t run = std::min(count, kPatchRun);
        std::vector<std::uint16_t> buffer(run * values);
        for (std::uint64_t first = 0; first < count; first += run) {
            const std::uint64_t now = std::min(run, count - first);
            for (std::uint64_t p = 0; p < now; ++p) {
                const HalfTexture& patch = patches[first + p];
                const std::uint64_t have = patch.isEmpty() ? 0 : std::min(values, patch.getValueCount());
                // A patch that holds fewer values than the common size is padded with zeros;
                // otherwise the reused buffer would pass on values of an earlier run.
                for (std::uint64_t k = 0; k < values; ++k) buffer[p * values + k] = k < have ? patch.data()[k].bits() : 0;
            }
            node->writePatches(first, now, buffer.data(), now * values);
        }
    }

    std::vector<std::int32_t> flat;
    // Width, height and then the cells of each entry, in table order, which is the sequence
    // readFromAxF takes apart again.
    for (const SynthEntry& entry : synthTable) {
        flat.push_back(static_cast<std::int32_t>(entry.width));
        flat.push_back(static_cast<std::int32_t>(entry.height));
        for (const std::uint32_t cell : entry.cells) flat.push_back(static_cast<std::int32_t>(cell));
    }
    const std::uint32_t size[2] = {static_cast<std::uint32_t>(synthWidth), static_cast<std::uint32_t>(synthHeight)};
    const std::uint64_t two = 2;
    node->writeDataset("SynthSize", size, H5T_NATIVE_UINT32, 4, 1, &two, nullptr);
    node->clearDatasetDataType("SynthSize");
    const std::uint64_t extent = flat.size();
    node->writeDataset("SynthMap", flat.data(), H5T_NATIVE_INT32, 4, 1, &extent, nullptr);
    node->clearDatasetDataType("SynthMap");
}

}  // namespace KORVELT::carpaint
