/*
 * Keeps a car paint's flake textures as one half-float image per thetaI row, with the thetaF steps
 * as its depth slices, and moves them to and from a file node or a loaded representation item. An
 * encoder sizes the object with initialize and fills the slices, or makeEmpty leaves one black
 * texel. writeToAxF then stores the non-zero slices as separate data nodes, plus a table that maps
 * row and column to a slice index. Both readers clear the object first and share readTableRows to
 * turn such a table back into patches. A source that names no slice stands for a paint without
 * flakes and gives a cleared object.
 */
#include "processing/carpaint/carpaint_btf.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/variant/get.hpp>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"
#include "processing/carpaint/detail/carpaint_common.h"
#include "processing/utils/progress.h"

namespace KORVELT::cpa2 {
namespace {

// The slice index is appended, so the first two stored slices end in Patch0 and Patch1. The reader
// takes the whole string from the lookup and does not rebuild it from this prefix.
const std::string kPatchPrefix = "DodAzuze2/Flakes/Patch";

// Minus zero counts as zero, and a count of 0 gives true. The older file layout relies on the
// latter: with no values per slice, its rows take no slices.
bool sliceIsEmpty(const Imath::half* values, std::uint64_t count) {
    // A NaN is not zero, so a slice of NaNs is kept.
    for (std::uint64_t i = count; i-- > 0;)
        if (!(static_cast<float>(values[i]) == 0.0f)) return false;
    return true;
}

void reservePatch(ov::Image<Imath::half>& patch, std::uint64_t width, std::uint64_t height, std::uint64_t channels,
                  std::uint64_t depth) {
    // ImageDimensions takes the depth before the channels, the reverse of this function's own
    // parameters. Both are plain integers, so a swap would still compile.
    patch.resize(ov::ImageDimensions(width, height, depth, channels));
}

// A missing or unreadable dataset gives 0 rather than an error, so a node without a physical size
// still loads.
float readNodeFloat(const axf::AxFBaseNode* node, const char* name) {
    float value = 0.0f;
    return node->readDataset(name, &value, 1, axf::nativeTypeId(axf::NativeType::float32)) ? value : 0.0f;
}

// Runs last in both readers, once the maxima are known. A count below its maximum, such as the 0
// left by a missing dataset, becomes twice that maximum: numThetaF 0 with maxThetaF 7 gives 14,
// while 7 with 7 stays 7.
void applyFinalThetaRule(CarpaintBTF& btf) {
    if (btf.numThetaF < btf.maxThetaF) btf.numThetaF = 2 * btf.maxThetaF;
    if (btf.numThetaI < btf.maxThetaI) btf.numThetaI = 2 * btf.maxThetaI;
}

// Stops at the first negative entry: {4, 9, -1, 7} gives 2, and the 7 is not taken. A patch's
// slice index therefore equals its table column.
std::uint64_t leadingNonNegative(const std::int32_t* row, std::uint64_t columns) {
    std::uint64_t n = 0;
    while (n < columns && row[n] >= 0) ++n;
    return n;
}

// Patch r gets the leading non-negative entries of table row r as its slices, each filled by
// fill(entry, slice values). fits(values sized so far) guards the sizes against their source;
// when it fails, std::runtime_error with the given text.
template <class Fits, class Fill>
void readTableRows(CarpaintBTF& btf, const std::vector<std::int32_t>& table, std::uint64_t width, std::uint64_t height,
                   std::uint64_t channels, Fits fits, const char* tooLarge, Fill fill,
                   utils::ProgressListener* progress) {
    const std::uint64_t sliceValues = width * height * channels;
    btf.patches.assign(btf.maxThetaI, ov::Image<Imath::half>());
    std::uint64_t allocated = 0;
    for (std::uint64_t r = 0; r < btf.maxThetaI; ++r) {
        // The table is row-major with maxThetaF entries per row. Both maxima must be set, and the
        // table must hold at least their product, before this function is called.
        const std::int32_t* row = table.data() + r * btf.maxThetaF;
        const std::uint64_t n = leadingNonNegative(row, btf.maxThetaF);
        // The total runs over all rows and is tested before this row's patch is sized, so a table
        // that asks for too much throws before that memory is requested. A row without entries
        // gets a patch of depth 0.
        allocated += n * sliceValues;
        if (n != 0 && !fits(allocated))
            throw std::runtime_error(tooLarge);
        reservePatch(btf.patches[r], width, height, channels, n);
        for (std::uint64_t c = 0; c < n; ++c) fill(row[c], btf.patches[r].data() + c * sliceValues);
        if (progress != nullptr) progress->setProgress(static_cast<double>(r + 1) / static_cast<double>(btf.maxThetaI));
    }
}

// a * b * c without overflow; false when it does not fit.
bool checkedProduct(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t& out) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Dividing the limit finds the overflow without causing it, and the zero test guards the
    // division. The pair a * b must fit on its own, so a zero c does not rescue an overflowing
    // pair.
    if (a != 0 && b > kMax / a) return false;
    const std::uint64_t ab = a * b;
    if (ab != 0 && c > kMax / ab) return false;
    out = ab * c;
    return true;
}

// Both readers refuse a lookup table they cannot take with this text, which names the dataset.
const char* const kMalformedLookupTable =
    "Missing or malformed flakes lookup table \"PatchesLookupTable\" (int32, rank 2)";

// The rank-2 "PatchesLookupTable" of a flakes node; false when it is missing or does not fit the file.
bool readLookupTable(axf::AxFFlakesBtfNode* node, std::vector<std::uint64_t>& dims, std::vector<std::int32_t>& table) {
    std::uint64_t entries = 0;
    // The order matters: the rank is known to be 2 before dims[0] and dims[1] are used, and the
    // entry count, at 4 bytes each, is tested against the file before the table is allocated.
    if (!node->getDatasetDims("PatchesLookupTable", dims) || dims.size() != 2 ||
        !checkedProduct(dims[0], dims[1], 1, entries) || !axf::isPlausibleValueCount(node, entries, 4))
        return false;
    table.assign(entries, 0);
    // A table with no rows or no columns is accepted without a read; it names no patch.
    return entries == 0 || axf::readInt32Array(node, "PatchesLookupTable", table.data(), entries);
}

// A flakes node whose every slice was empty: no patch location, no slices of the older form, and
// a lookup table without a patch index.
bool namesNoPatch(axf::AxFFlakesBtfNode* node, axf::AxFResourceLookupOperatorNode* lookup) {
    // A stored location or a "Data" dataset on the node means there are slices to read, so the
    // table decides only when both are absent. A malformed table gives false, which lets the
    // reader go on and raise its own error.
    if ((lookup != nullptr && lookup->getResourceLocationCount() != 0) || node->hasDataset("Data")) return false;
    std::vector<std::uint64_t> dims;
    std::vector<std::int32_t> table;
    return readLookupTable(node, dims, table) && tableNamesNoPatch(table);
}

}  // namespace

// An empty table gives true as well. The file reader and the item reader both use this test, so
// they agree on what a paint without flakes looks like.
bool tableNamesNoPatch(const std::vector<std::int32_t>& table) {
    return std::all_of(table.begin(), table.end(), [](std::int32_t entry) { return entry < 0; });
}

CarpaintBTF::CarpaintBTF() : colorSpec(axf::resource::ColorSpec::sRgbE()) { textureOrigin.assign(axf::EImageOriginBase::TOP_LEFT); }

// colorSpec is left alone, so a reader that finds no colour spec in its source keeps the one the
// object already had.
void CarpaintBTF::clear() {
    numThetaF = numThetaI = maxThetaF = maxThetaI = 0;
    widthMM = heightMM = 0.0f;
    patches.clear();
    textureOrigin.assign(axf::EImageOriginBase::TOP_LEFT);
}

// The stored counts are clamped so that no maximum exceeds its count and thetaI does not exceed
// thetaF. With nF 12, nI 16, mF 20 and mI 14, numThetaI, maxThetaF and maxThetaI all become 12,
// while 14 patches of depth 20 are made. writeToAxF then visits only the first 12 patches and 12
// slices of each.
void CarpaintBTF::initialize(std::uint64_t width, std::uint64_t height, float pixelsPerMM, std::uint64_t nF,
                             std::uint64_t nI, std::uint64_t mF, std::uint64_t mI, const ColorSpecPtr& spec) {
    numThetaF = nF;
    numThetaI = std::min(nF, nI);
    maxThetaF = std::min(nF, mF);
    maxThetaI = std::min(numThetaI, mI);
    colorSpec = spec;
    // Physical size in millimetres: 512 texels at 10 per mm give 51.2.
    widthMM = static_cast<float>(width) / pixelsPerMM;
    heightMM = static_cast<float>(height) / pixelsPerMM;
    const std::uint64_t channels = spec ? spec->getNumChannels() : 0;
    // Every patch gets the counts as passed: the encoder fills slices by its own indices.
    patches.assign(mI, ov::Image<Imath::half>());
    for (ov::Image<Imath::half>& patch : patches) {
        patch.resize(ov::ImageDimensions(width, height, mF, channels));
        patch.fill(Imath::half(0.0f));
    }
    detail::logInfo(L"Initialized cpa2::CarpaintBTF (Width: " + std::to_wstring(width) + L", Height: " +
                  std::to_wstring(height) + L", NumThetaF: " + std::to_wstring(nF) + L", NumThetaI: " +
                  std::to_wstring(nI) + L", MaxThetaF: " + std::to_wstring(mF) + L" , MaxThetaI: " +
                  std::to_wstring(mI) + L")");
}

// Given at least one channel, the black texel still counts as data, so writeToAxF does not return
// early. It skips the zero slice and writes a 1x1 table holding -1 with no location, which
// readFromAxF turns into a cleared object.
void CarpaintBTF::makeEmpty(std::uint64_t channels) {
    patches.assign(1, ov::Image<Imath::half>(ov::ImageDimensions(1, 1, 1, channels)));
    patches[0].fill(Imath::half(0.0f));
    numThetaF = numThetaI = maxThetaF = maxThetaI = 1;
    widthMM = heightMM = 1.0f;
}

// Accepts any ASCII case, such as thetafi. The lengths are compared first, so one counter can
// index both strings.
bool isThetaFIName(const std::wstring& name) {
    const std::wstring expected = L"ThetaFI";
    if (name.size() != expected.size()) return false;
    // ASCII folding only: the comparison must not depend on a locale.
    auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; };
    for (std::size_t i = 0; i < name.size(); ++i)
        if (fold(name[i]) != fold(expected[i])) return false;
    return true;
}

// Looks only at the first patch, which is also where writeToAxF takes its slice size from.
bool CarpaintBTF::holdsData() const { return !patches.empty() && !patches[0].isEmpty(); }

// Recognises what makeEmpty produces. The holdsData test comes before the first patch is
// inspected, and a NaN makes the result false.
bool CarpaintBTF::isNeutral() const {
    if (patches.size() != 1 || !holdsData()) return false;
    const ov::Image<Imath::half>& patch = patches[0];
    if (patch.getWidth() != 1 || patch.getHeight() != 1 || patch.getDepth() != 1) return false;
    const Imath::half* values = patch.data();
    return std::all_of(values, values + patch.getChannels(), [](Imath::half x) { return float(x) == 0.0f; });
}

axf::AxFResourceLookupOperatorNode* getFlakesLookup(axf::AxFRepresentationNode* node, bool create) {
    return axf::getResourceLookup(node, axf::FlakesData, create);
}

// A missing lookup and an empty location both give null, so callers test one pointer and choose
// their own error text.
axf::AxFDataNode* getDataNodeAt(axf::AxFResourceLookupOperatorNode* lookup, std::uint64_t index) {
    if (lookup == nullptr) return nullptr;
    const std::string location = lookup->getResourceLocation(index);
    return location.empty() ? nullptr : lookup->findDataNode(location);
}

void CarpaintBTF::writeToAxF(axf::AxFFlakesBtfNode* node, utils::ProgressListener* progress, bool reuse) const {
    (void)progress;
    if (node == nullptr) throw std::runtime_error("No valid AxFFlakesBtfNode given");
    if (!holdsData()) return;
    axf::AxFResourceLookupOperatorNode* lookup = getFlakesLookup(node, true);
    if (lookup == nullptr) throw std::runtime_error("Cannot create node " + node->getPath() + "/com.orvane.Resources/Data");
    // The first patch sets the slice size for the whole BTF. The loop passes over patches of
    // another size, because the reader demands equal dimensions from every slice it loads.
    const std::uint64_t width = patches[0].getWidth();
    const std::uint64_t height = patches[0].getHeight();
    const std::uint64_t channels = patches[0].getChannels();
    const std::uint64_t sliceValues = width * height * channels;
    const axf::ResourceLocationType kind = detail::defaultLocationKind();

    // Each cell starts as -1, the mark for no slice, and only a stored slice overwrites its cell.
    std::vector<std::int32_t> table(maxThetaI * maxThetaF, -1);
    std::vector<std::string> locations;
    // The list is written even while empty, so a BTF whose slices are all zero leaves a lookup
    // without locations, which namesNoPatch later looks for.
    lookup->writeStringArray("ResourceLocations", locations);
    for (std::uint64_t r = 0; r < maxThetaI; ++r) {
        for (std::uint64_t c = 0; c < maxThetaF; ++c) {
            const ov::Image<Imath::half>* patch = r < patches.size() ? &patches[r] : nullptr;
            if (patch == nullptr || patch->isEmpty() || c >= patch->getDepth() || patch->getWidth() != width ||
                patch->getHeight() != height || patch->getChannels() != channels)
                continue;
            const Imath::half* slice = patch->data() + c * sliceValues;
            if (sliceIsEmpty(slice, sliceValues)) continue;
            // Indices run on across rows, and a skipped slice uses none. If row 0 holds two filled
            // slices and then an empty one, its cells become 0, 1, -1, and the first filled slice
            // of row 1 gets 2.
            const std::uint64_t k = locations.size();
            locations.push_back(kPatchPrefix + std::to_string(k));
            // The list goes out again with the new entry before createResourceForLocation is
            // called with that entry's index.
            lookup->writeStringArray("ResourceLocations", locations);
            auto* data = lookup->createResourceForLocation<axf::AxFDataNode>(k, !reuse, kind);
            if (data == nullptr) throw std::runtime_error("Cannot create node for location " + locations.back());
            // Height comes before width, as readFromAxF takes dimension 0 as the height. The
            // halves are passed on as raw 16-bit patterns.
            const std::uint64_t extent[3] = {height, width, channels};
            data->writeHalfDataset("Data", reinterpret_cast<const std::uint16_t*>(slice), 3, extent);
            table[r * maxThetaF + c] = static_cast<std::int32_t>(k);
        }
    }

    // Size, origin and colour spec are stored once, on the resource node above the first slice,
    // because readFromAxF asks only slice 0 for them. Without a stored slice the block is skipped,
    // and a missing colour spec is then no error.
    if (axf::AxFDataNode* first = getDataNodeAt(lookup, 0)) {
        const axf::AxFColorSpecNode* specNode =
            colorSpec ? colorSpec->writeToFile(node->getFile(), axf::AxFVersion::forSpectralColorSpecs()) : nullptr;
        if (specNode == nullptr) throw std::runtime_error("Failure writing color spec node to AxF");
        if (auto* shared = dynamic_cast<axf::AxFResourceNode*>(first->getParent())) {
            axf::ResourceType color;
            color.assign(axf::EResourceTypeBase::Color);
            shared->setResourceType(color, true);
            shared->writeLink("ColorSpec", shared->getReferencePath(specNode, false, true));
            shared->setWidthMM(widthMM);
            shared->setHeightMM(heightMM);
            shared->setTextureOrigin(textureOrigin);
        }
    }
    // Written even when every cell is -1: the reader needs the table to tell a paint without
    // flakes from a malformed node.
    node->setPatchesLookupTable(table.data(), maxThetaI, maxThetaF);
    node->clearDatasetDataType("PatchesLookupTable");
    ov::SmartEnum<brdf::EFlakesParametrizationBase> type;
    type.assign(brdf::EFlakesParametrizationBase::ThetaFI);
    node->setType(type);
    node->setNumThetaF(static_cast<std::int32_t>(numThetaF));
    node->setNumThetaI(static_cast<std::int32_t>(numThetaI));
}

void CarpaintBTF::readFromAxF(axf::AxFFlakesBtfNode* node, utils::ProgressListener* progress) {
    clear();
    if (node == nullptr) return;
    const ov::SmartEnum<brdf::EFlakesParametrizationBase> type = readFlakesParametrization(node);
    if (!isThetaFIName(type.wstring())) throw std::runtime_error("Only ThetaFI type supported");
    std::int32_t count = 0;
    // A missing, zero or negative count becomes 0 here, and applyFinalThetaRule later derives a
    // value from the table's size.
    numThetaF = node->readDataset("NumThetaF", &count, 1, axf::nativeTypeId(axf::NativeType::int32)) && count > 0
                    ? static_cast<std::uint64_t>(count)
                    : 0;
    count = 0;
    numThetaI = node->readDataset("NumThetaI", &count, 1, axf::nativeTypeId(axf::NativeType::int32)) && count > 0
                    ? static_cast<std::uint64_t>(count)
                    : 0;

    axf::AxFResourceLookupOperatorNode* lookup = getFlakesLookup(node, false);
    // Has to come before the lookup is used, since one without locations has no slice 0 and would
    // end in "Patch not found!". The clear inside also drops the two counts read above.
    if (namesNoPatch(node, lookup)) {
        // What the writer leaves for a BTF whose slices are all empty: a car paint without flakes.
        clear();
        return;
    }
    if (lookup != nullptr) {
        axf::AxFDataNode* first = getDataNodeAt(lookup, 0);
        if (first == nullptr) throw std::runtime_error("Patch not found!");
        detail::logInfo(L"read flake BTF...");
        widthMM = first->getWidthMM(0.0f, false);
        heightMM = first->getHeightMM(0.0f, false);
        textureOrigin = first->getTextureOrigin(textureOrigin, false);
        if (axf::AxFColorSpecNode* spec = first->getColorSpec(false))
            if (ColorSpecPtr read = axf::resource::ColorSpec::readFromNode(spec, false)) colorSpec = read;
        // The dimensions of slice 0 are the template that every other slice is compared with.
        std::vector<std::uint64_t> patchDims;
        if (!first->getDatasetDims("Data", patchDims) || patchDims.size() != 3)
            throw std::runtime_error("Unexpected dimensions of data property");
        const std::uint64_t height = patchDims[0], width = patchDims[1], channels = patchDims[2];
        std::uint64_t sliceValues = 0;
        // The product is checked for overflow and then, at 2 bytes per half, against the file,
        // before anything is sized from it.
        if (!checkedProduct(height, width, channels, sliceValues) || !axf::isPlausibleValueCount(first, sliceValues, 2))
            throw std::runtime_error("Unexpected dimensions of data property");

        std::vector<std::uint64_t> tableDims;
        std::vector<std::int32_t> table;
        if (!readLookupTable(node, tableDims, table)) throw std::runtime_error(kMalformedLookupTable);
        // readTableRows takes its row count and stride from these two, so they must be set from
        // the table's own dimensions before the call.
        maxThetaI = tableDims[0];
        maxThetaF = tableDims[1];
        // Rows may name one patch many times: what they make must still fit the file.
        readTableRows(
            *this, table, width, height, channels,
            [&](std::uint64_t total) { return axf::isPlausibleValueCount(node, total, 2); },
            "Unexpected dimensions of data property",
            [&](std::int32_t index, Imath::half* target) {
                // The index is not negative here, because readTableRows stops each row at its
                // first negative entry, so the cast keeps its value.
                axf::AxFDataNode* data = getDataNodeAt(lookup, static_cast<std::uint64_t>(index));
                if (data == nullptr) throw std::runtime_error("Missing patch data!");
                std::vector<std::uint64_t> dims;
                // The target has room for sliceValues halves, so a slice with other dimensions is
                // refused before it is read.
                if (!data->getDatasetDims("Data", dims) || dims != patchDims)
                    throw std::runtime_error("Unexpected dimensions of data property");
                if (!data->readHalfOrFloat("Data", reinterpret_cast<std::uint16_t*>(target), sliceValues))
                    throw std::runtime_error("Missing patch data!");
            },
            progress);
    } else {
        // Without a lookup, the slices sit in one rank-5 dataset on the node: thetaI, thetaF,
        // height, width, channels. Dimensions 3, 5, 64, 64, 3 give 12288 values per slice, 15
        // slices and 184320 values in total.
        std::vector<std::uint64_t> dims;
        if (!node->getDatasetDims("Data", dims) || dims.size() != 5)
            throw std::runtime_error("Unexpected dimensions of data property");
        detail::logInfo(L"read flake BTF...");
        const std::uint64_t rows = dims[0], columns = dims[1], height = dims[2], width = dims[3], channels = dims[4];
        std::uint64_t sliceValues = 0, slices = 0, total = 0;
        if (!checkedProduct(height, width, channels, sliceValues) || !checkedProduct(rows, columns, 1, slices) ||
            !checkedProduct(slices, sliceValues, 1, total) || !axf::isPlausibleValueCount(node, total, 2))
            throw std::runtime_error("Unexpected dimensions of data property");
        // Raw 16-bit values, taken bit for bit as halves whatever the dataset is marked.
        std::vector<std::uint16_t> bits(total);
        if (total != 0 && !node->readDataset("Data", bits.data(), total, axf::nativeTypeId(axf::NativeType::uint16)))
            throw std::runtime_error("Unexpected dimensions of data property");
        maxThetaI = rows;
        maxThetaF = columns;
        patches.assign(rows, ov::Image<Imath::half>());
        const auto* values = reinterpret_cast<const Imath::half*>(bits.data());
        for (std::uint64_t r = 0; r < rows; ++r) {
            const Imath::half* row = values + r * columns * sliceValues;
            // An all-zero slice plays the part of a negative table entry: the row ends at the
            // first one. The slices of a row are contiguous, so the kept ones are copied as one
            // block.
            std::uint64_t n = 0;
            while (n < columns && !sliceIsEmpty(row + n * sliceValues, sliceValues)) ++n;
            reservePatch(patches[r], width, height, channels, n);
            if (n != 0) std::copy_n(row, n * sliceValues, patches[r].data());
        }
        // In this layout the size comes from the flakes node itself, while colour spec and texture
        // origin stay as they were after the clear.
        widthMM = readNodeFloat(node, "WidthMM");
        heightMM = readNodeFloat(node, "HeightMM");
    }
    applyFinalThetaRule(*this);
}

// Follows readFromAxF on data already in memory, with a table index selecting a piece of the
// resource instead of a data node. The table is a flat vector here, so its shape comes from the
// MaxThetaI and MaxThetaF parameters.
void CarpaintBTF::readFromItem(const axf::resource::AxFRepresentationItem* item) {
    clear();
    if (item == nullptr) return;
    if (!isThetaFIName(item->getParameter<std::wstring>("Type", std::wstring())))
        throw std::runtime_error("Only ThetaFI type supported");
    auto count = [&](const char* name) {
        const int value = item->getParameter<int>(name, 0);
        return value > 0 ? static_cast<std::uint64_t>(value) : std::uint64_t{0};
    };
    numThetaF = count("NumThetaF");
    numThetaI = count("NumThetaI");
    maxThetaF = count("MaxThetaF");
    maxThetaI = count("MaxThetaI");
    const axf::resource::AxFResourceItem* flakes = item->findResourceItem(axf::FlakesData, false);
    const boost::shared_ptr<axf::resource::Resource> resource = flakes != nullptr ? flakes->getResource() : nullptr;
    const auto found = item->parameters.find("PatchesLookupTable");
    if (!resource) {
        // The item of a node whose slices were all empty holds a table but no resource.
        if (found != item->parameters.end()) {
            // The pointer form of boost::get gives null for another stored type instead of
            // throwing, so such a table ends in the error below.
            const auto* table = boost::get<std::vector<std::int32_t>>(&found->second);
            if (table != nullptr && tableNamesNoPatch(*table)) {
                clear();
                return;
            }
        }
        throw std::runtime_error("Flakes not found!");
    }
    detail::logInfo(L"read flake BTF...");
    widthMM = static_cast<float>(resource->physicalWidth);
    heightMM = static_cast<float>(resource->physicalHeight);
    textureOrigin = resource->textureOrigin;
    if (resource->getColorSpec()) colorSpec = resource->getColorSpec();
    const std::uint64_t width = resource->getWidth(0);
    const std::uint64_t height = resource->getHeight(0);
    const std::uint64_t channels =
        !resource->pieces.empty() && resource->pieces[0] && !resource->pieces[0]->empty()
            ? resource->pieces[0]->front().getChannels()
            : 0;
    const std::uint64_t sliceValues = width * height * channels;

    // The item holds the table only when the node's is of rank 2.
    const auto* table =
        found != item->parameters.end() ? boost::get<std::vector<std::int32_t>>(&found->second) : nullptr;
    std::uint64_t entries = 0;
    // A longer table is accepted and its tail ignored; a shorter one would make readTableRows read
    // past the end.
    if (table == nullptr || !checkedProduct(maxThetaI, maxThetaF, 1, entries) || table->size() < entries)
        throw std::runtime_error(kMalformedLookupTable);
    // Every slice comes from a loaded piece; a table that names pieces over and over must not
    // make more than the pieces hold.
    std::uint64_t available = 0;
    // Only the first level of a piece counts, as only that one is read. Two pieces of 12288 values
    // give 24576, so a table naming three such slices needs 36864 and is refused.
    for (const auto& piece : resource->pieces)
        if (piece && !piece->empty()) available += piece->front().getValueCount();

    readTableRows(
        *this, *table, width, height, channels, [&](std::uint64_t total) { return total <= available; },
        "Missing patch data!",
        [&](std::int32_t index, Imath::half* target) {
            const auto piece = static_cast<std::uint64_t>(index);
            // Bounds, null and empty are tested in this order, so that front() is reached only on
            // a loaded piece.
            if (piece >= resource->pieces.size() || !resource->pieces[piece] || resource->pieces[piece]->empty())
                throw std::runtime_error("Missing patch data!");
            const utils::Texture<float>& level = resource->pieces[piece]->front();
            // The copy below runs over sliceValues values in both buffers, so the level has to
            // match in every dimension and be a single layer.
            if (level.getWidth() != width || level.getHeight() != height || level.getChannels() != channels ||
                level.getDepth() != 1)
                throw std::runtime_error("Unexpected dimensions of data property");
            // Narrowing to half rounds the value, and magnitudes beyond the half range, whose
            // largest finite value is 65504, become infinite.
            for (std::uint64_t i = 0; i < sliceValues; ++i) target[i] = Imath::half(level.data()[i]);
        },
        nullptr);
    applyFinalThetaRule(*this);
}

}  // namespace KORVELT::cpa2
