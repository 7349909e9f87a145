/*
 * Turns the nodes of a factorised BTF representation into checked arrays in memory. MatFac::load
 * comes first: it fills the two direction grids, the view and light counts, the colour transform
 * and the flip flag. The component loaders then read the factor matrices, and the per-view one
 * relies on the view count that load stored. Sizes are tested for overflow and against the data
 * node before memory is allocated for them. Bad input mostly ends in a false result, while a table
 * column of the wrong type or too few components throws.
 */
#include "processing/decode/matfac.h"

#include <algorithm>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

#include "axf/axf_file.h"
#include "axf/node_names.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_space_string.h"
#include "axf/resource/color_spec.h"
#include "libs/base/ascii.h"
#include "libs/base/string_conversion.h"
#include "processing/decode/decoder_base.h"
#include "processing/utils/axf_records.h"
#include "processing/utils/log_severity.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"

namespace KORVELT::decode {

namespace {

// Widens byte by byte without decoding UTF-8, which is enough for ASCII messages.
std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

bool readColumn(const axf::AxFTable& table, const char* name, std::vector<float>& out) {
    const auto it = table.find(name);
    // A missing column leaves out as it was; buildHemisphereLUTFromTable relies on this and sees
    // an empty vector.
    if (it == table.end()) return false;
    out = std::get<std::vector<float>>(it->second);  // another element type throws, as callers expect
    return true;
}

// Rec. 709 luma-chroma to RGB, stored by columns: R = Y + 1.28033 V, G = Y - 0.21482 U - 0.38059 V,
// B = Y + 2.12798 U.
constexpr std::array<float, 9> kYuvToRgb = {1, 1, 1, 0, -0.21482f, 2.12798f, 1.28033f, -0.38059f, 0};

// Copies in the matrix's own storage order, by columns, which is the layout the transform member
// is documented with: entries 0 to 2 belong to Y, 3 to 5 to U, 6 to 8 to V.
void storeMatrix(const ov::MatrixT<float, 3, 3>& m, std::array<float, 9>& out) { std::copy_n(m.data(), 9, out.begin()); }

}  // namespace

// The constant false lets a caller log and fail in a single return statement.
bool refuseCorrupt(const std::string& what) {
    logGlobal(4, L"Corrupt AxF structure: " + widen(what));
    return false;
}

std::wstring wrongTypeKeyText(const std::string& typeName) {
    return L"Corrupt AxF structure: expected TypeKey " + ov::from_utf8(typeName) + L" not found";
}

std::wstring loadingDataText(axf::AxFRepresentationNode* node) {
    return L"Loading data for AxF representation " + node->getNameW() + L": " +
           node->getRepresentationClass(true).wstring() + L" (" + ov::from_utf8(node->typeName()) + L")";
}

// Looks at location 0 only. The result can be null, so callers have to test it.
axf::AxFDataNode* findSynthesisData(axf::AxFRepresentationNode* node) {
    axf::AxFResourceLookupOperatorNode* op = node->getSynthLUTOperator();
    if (op == nullptr) return nullptr;
    const std::string location = op->getResourceLocation(0);
    return location.empty() ? nullptr : op->findDataNode(location);
}

bool readSynthesisMap(axf::AxFDataNode* data, const std::vector<std::uint64_t>& dims, utils::Texture<int>& map) {
    // The order matters: zero extents are refused before the division, the division shows that the
    // product cannot wrap, and only then is the product compared with what the data node can hold.
    // All this happens before the texture is allocated, so a damaged extent cannot ask for a huge
    // block.
    if (dims.size() != 2 || dims[0] == 0 || dims[1] == 0 ||
        dims[0] > std::numeric_limits<std::uint64_t>::max() / dims[1] ||
        !axf::isPlausibleValueCount(data, dims[0] * dims[1], sizeof(std::int32_t)))
        return refuseCorrupt("dataset 'SynthLUT' of impossible size");
    if (map.getWidth() != dims[0] || map.getHeight() != dims[1] || map.getDepth() != 1 || map.getChannels() != 1)
        map = utils::Texture<int>(dims[0], dims[1], 1, 1);
    // On failure the map may already have its new size, and its content should not be used.
    if (!axf::readInt32Array(data, "Data", map.data(), dims[0] * dims[1]))
        return refuseCorrupt("unreadable dataset 'SynthLUT'");
    return true;
}

std::uint64_t readTileValue(axf::AxFRepresentationNode* node, const char* name) {
    std::int32_t value = 0;
    // The value counts only after a successful read. A negative number such as -3 becomes 0 here;
    // cast directly to unsigned it would turn into a huge tile count.
    return node->readDataset(name, &value, 1, axf::nativeTypeId(axf::NativeType::int32)) && value > 0
               ? static_cast<std::uint64_t>(value)
               : std::uint64_t{0};
}

MatFac::MatFac() {
    viewGrid.resolution = 512;
    lightGrid.resolution = 512;
}

// One object for the whole program. The variant member points at it, so the pointer stays valid
// and isSqrtY needs just a null test.
const axf::BtfVariant& MatFac::sqrtY() {
    static const axf::BtfVariant value = [] {
        axf::BtfVariant v;
        v.assign(axf::EBtfVariantBase::SqrtY);
        return v;
    }();
    return value;
}

void buildHemisphereLUTFromTable(axf::AxFRepresentationNode* node, const std::string& name,
                                 utils::HemisphereLerpLUT& grid, utils::ProgressListener* listener) {
    axf::AxFTable table;
    std::string lower = name;
    // Lowers ASCII letters only, so the result does not depend on the locale: "Views" becomes
    // "views".
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    // The lower-case name is tried on the representation itself, while the metadata child is asked
    // for the given spelling alone.
    if (!node->readTable(name, table, {}) && !node->readTable(lower, table, {})) {
        axf::AxFBaseNode* metadata = node->getMetaDataNode();
        if (metadata == nullptr || !metadata->readTable(name, table, {})) return;
    }
    std::vector<float> theta, phi;
    readColumn(table, "Theta", theta);
    readColumn(table, "Phi", phi);
    // Every direction needs both angles: a short "Phi" is a damaged table.
    if (phi.size() < theta.size()) return;
    // Theta sets the number of directions; surplus Phi values are ignored.
    std::vector<utils::Point2f> angles(theta.size());
    for (std::size_t i = 0; i < theta.size(); ++i) angles[i] = {theta[i], phi[i]};
    std::vector<utils::Point2f> points;
    utils::convertDirectionList(angles, 2, points, 1);
    grid.build(points, listener);
}

bool MatFac::load(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                  const axf::ImageOrigin& requestedOrigin, utils::ProgressListener* listener) {
    // A null colour spec fails this cast too. The pointer is borrowed from targetColorSpec and
    // used during this call only. Three channels are required because the transform is a 3 by 3
    // matrix.
    const auto* target = dynamic_cast<const axf::resource::NonSpectralColorSpec*>(targetColorSpec.get());
    if (target == nullptr || target->getNumChannels() != 3) {
        logGlobal(4, L"Only trichromatic target color space supported in this decoder");
        return false;
    }
    auto* chunked = dynamic_cast<axf::AxFChunkedDataNode*>(node);
    if (chunked == nullptr) return refuseCorrupt("expected a chunked data representation");

    axf::AxFHemisphereLUTCollectionNode* luts = node->getHemisphereLUTs(true);
    // Takes the grid from the node's stored collection if it is there. Otherwise it builds the
    // grid from the direction table and writes it back, so that the next load can skip the
    // building; load can therefore change the node tree. Without a collection the grid is built
    // and not stored.
    const auto loadGrid = [&](const char* message, const char* child, const char* table, bool toZero,
                              utils::HemisphereLerpLUT& grid, double start, double end) {
        logGlobal(2, widen(message));
        auto* cached = luts != nullptr ? luts->getChild<axf::AxFHemisphereLUTNode>(child) : nullptr;
        if (cached != nullptr) {
            utils::readLookupTable(cached, grid);
            return;
        }
        // Set before build, so the grid is built and written with this setting.
        grid.interpolationToZero = toZero;
        std::unique_ptr<utils::SubProgressListenerProxy> proxy;
        // A proxy needs a parent listener; without one a null pointer is handed on. The view grid
        // reports in 0 to 0.5, the light grid in 0.5 to 1.
        if (listener != nullptr) proxy = std::make_unique<utils::SubProgressListenerProxy>(listener, start, end, L"", L"");
        buildHemisphereLUTFromTable(node, table, grid, proxy.get());
        if (luts != nullptr)
            if (auto* created = luts->createChild<axf::AxFHemisphereLUTNode>(child, true))
                utils::writeLookupTable(grid, created);
    };
    loadGrid("load HemisphereLerpLUT view", "ViewHemisphere", "Views", false, viewGrid, 0.0, 0.5);
    loadGrid("load HemisphereLerpLUT light", "LightHemisphere", "Lights", true, lightGrid, 0.5, 1.0);

    const axf::BtfVariant stored = chunked->getVariant();
    // The comparison ignores case. On a fresh object any other variant, or none, leaves the
    // pointer null, and isSqrtY is false.
    if (stored.isSet() && ov::equals_ignoring_ascii_case(stored.wstring(), sqrtY().wstring())) variant = &sqrtY();

    // loadDpvfComponents sizes its records with this count, which is why load has to run first.
    viewCount = chunked->getViewCount();
    lightCount = chunked->getLightCount();

    axf::AxFChunkLookupOperatorNode* chunks = axf::getChunkedDataNode(node, false);
    if (chunks == nullptr) {
        logGlobal(4, L"Incompatible AxFChunkLookupOperatorNode");
        return false;
    }

    // The colour spec of the chunk at (0, 0) decides the transform for the whole representation.
    if (axf::AxFResourceNode* first = chunks->getChunk(0, 0)) {
        // A chunk without colour spec is taken as not "YUV".
        axf::AxFColorSpecNode* spec = first->getColorSpec(false);
        if (spec != nullptr && ov::equals_ignoring_ascii_case(spec->getName(), "YUV")) {
            storeMatrix(axf::resource::ColorSpec::getTrichromaticMatrix(spec, *target), transform);
        } else {
            ov::MatrixT<float, 3, 3> toXyz;
            // The stored matrix is used only if it has exactly 9 values and can be read; otherwise
            // the built-in one applies.
            if (node->getDatasetSize("DecorrelatingTransform") != 9 ||
                !node->readFloatOrHalf("DecorrelatingTransform", toXyz.data(), 9)) {
                // Columns are the storage order: the product of the stored forms is S * M0.
                ov::MatrixT<float, 3, 3> yuvToRgb;
                std::copy(kYuvToRgb.begin(), kYuvToRgb.end(), yuvToRgb.data());
                // The right factor acts first: YUV to RGB, then RGB to XYZ. The assignment
                // replaces the whole matrix, including anything a failed read left in it.
                toXyz = axf::resource::sRgbEqualEnergyColorSpace().toXYZ * yuvToRgb;
            }
            // Wrapping the matrix in a colour spec lets this branch use the same conversion to the
            // target as the YUV branch.
            const axf::resource::ColorSpecPtr custom = axf::resource::ColorSpec::fromMatrix(toXyz, false, "custom");
            storeMatrix(axf::resource::ColorSpec::getTrichromaticMatrix(*custom, *target), transform);
        }
    }

    const axf::ImageOrigin origin = chunked->getTextureOrigin();
    // This check comes last, so a false result can leave grids, counts and transform already
    // replaced.
    if (!origin.isSet() || origin.isSetButUnknown()) {
        logGlobal(4, L"Representation has invalid TextureOrigin");
        return false;
    }
    // Rows are flipped only if the stored origin differs from the requested one.
    flipV = !(origin == requestedOrigin);
    return true;
}

bool MatFac::loadDfmfComponents(axf::AxFRepresentationNode* node, std::vector<ComponentMatrices>& records) {
    return loadComponents(node, records, false);
}

bool MatFac::loadDpvfComponents(axf::AxFRepresentationNode* node, std::vector<ComponentMatrices>& records) {
    return loadComponents(node, records, true);
}

// Shared by both component loaders. With perView a chunk is one view of a channel and gets its own
// record; without it the channel alone selects the record.
bool MatFac::loadComponents(axf::AxFRepresentationNode* node, std::vector<ComponentMatrices>& records, bool perView) {
    auto* chunked = dynamic_cast<axf::AxFChunkedDataNode*>(node);
    // A node of another class counts as 0 channels, so one test refuses both cases. It also keeps
    // the division by channelCount below from dividing by zero.
    const std::uint32_t channelCount = chunked != nullptr ? chunked->getChannelCount() : 0;
    if (channelCount == 0) {
        logGlobal(4, perView ? L"AxFDpvfNode corrupt" : L"AxFDfmfNode corrupt");
        return false;
    }
    axf::AxFChunkLookupOperatorNode* chunks = axf::getChunkedDataNode(node, false);
    if (chunks == nullptr) return false;
    std::vector<std::string> locations;
    std::vector<axf::ChannelChunkPair> pairs;
    chunks->getChannelChunkPairs(locations, pairs);
    std::map<std::pair<std::int32_t, std::int32_t>, std::string> paths;
    // The two lists run in parallel, and the loop stops at the shorter. The map makes their order
    // irrelevant; for a repeated pair the later location wins.
    for (std::size_t i = 0; i < pairs.size() && i < locations.size(); ++i)
        paths[{pairs[i].channel, pairs[i].chunk}] = locations[i];

    axf::AxFResourceCollectionNode* resources = chunks->getMaterialResourcesNode(false);
    if (resources == nullptr) return false;

    if (perView && viewCount > std::numeric_limits<std::uint64_t>::max() / channelCount)
        return refuseCorrupt("view count out of range");
    // Every record starts empty. A view for which a channel has no chunk keeps counts of 0, and
    // angularRowsExist then reports its rows as missing.
    records.assign(perView ? channelCount * viewCount : channelCount, ComponentMatrices{});
    for (std::uint32_t i = 0; i < channelCount; ++i) {
        const std::uint32_t chunkCount = chunked->getChunkCount(static_cast<std::int32_t>(i));
        for (std::uint32_t j = 0; j < chunkCount; ++j) {
            const auto found = paths.find({static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)});
            if (found == paths.end()) return false;
            // The chunk number is the view number here. Without this test the index into records
            // could run past the end.
            if (perView && j >= viewCount)
                return refuseCorrupt("chunk " + std::to_string(j) + " of channel " + std::to_string(i) +
                                     " beyond the view count");
            auto* data =
                dynamic_cast<axf::AxFPcaCompressedDataNode*>(axf::AxFResourceNode::findNodeByPath(resources, found->second));
            if (data == nullptr) return refuseCorrupt("expected PCA compressed data at '" + found->second + "'");
            std::uint64_t spatialExtent[2] = {0, 0}, angularExtent[2] = {0, 0};
            if (!data->getDatasetExtent("MatrixSxV", 2, spatialExtent))
                return refuseCorrupt("expected 2D dataset 'MatrixSxV' at '" + found->second + "'");
            if (!data->getDatasetExtent("MatrixU", 2, angularExtent))
                return refuseCorrupt("expected 2D dataset 'MatrixU' at '" + found->second + "'");
            // Both matrices must have k columns, because product multiplies them pairwise along a
            // row.
            const std::uint64_t k = angularExtent[1];
            if (spatialExtent[1] != k)
                return refuseCorrupt("'MatrixSxV' and 'MatrixU' differ in components at '" + found->second + "'");
            // Zero columns pass at once, which also avoids dividing by zero. Otherwise rows times
            // columns must not wrap and must be a count the data node can hold.
            const auto plausible = [data](std::uint64_t rows, std::uint64_t columns) {
                return columns == 0 || (rows <= std::numeric_limits<std::uint64_t>::max() / columns &&
                                        axf::isPlausibleValueCount(data, rows * columns, sizeof(float)));
            };
            if (!plausible(angularExtent[0], k) || !plausible(spatialExtent[0], k))
                return refuseCorrupt("factor matrices too large at '" + found->second + "'");
            // With 3 channels, chunk 2 of channel 1 goes to record 2 * 3 + 1 = 7.
            ComponentMatrices& record = records[perView ? j * channelCount + i : i];
            record.angularCount = angularExtent[0];
            record.spatialCount = spatialExtent[0];
            record.componentCount = k;
            // Rows lie one after another, k values each: with k = 8, row 2 starts at value 16,
            // just where product looks for it.
            record.spatial.assign(record.spatialCount * k, 0.0f);
            record.angular.assign(record.angularCount * k, 0.0f);
            // An empty matrix is not read at all, since its data pointer may be null.
            // getRenderComponentCount later throws for a record with k = 0.
            if ((!record.spatial.empty() && !data->readFloatOrHalf("MatrixSxV", record.spatial.data(), record.spatial.size())) ||
                (!record.angular.empty() && !data->readFloatOrHalf("MatrixU", record.angular.data(), record.angular.size())))
                return refuseCorrupt("unreadable factor matrices at '" + found->second + "'");
        }
    }
    return true;
}

std::uint64_t MatFac::gridIndexBound(const utils::HemisphereLerpLUT& grid) {
    // Starting at 0 makes a grid without entries give at least 1, in line with gridEntry, which
    // falls back to sample 0. A largest index of 150 gives 151.
    std::int64_t largest = 0;
    for (const utils::HemisphereLerpLUT::Entry& entry : grid.entries)
        for (const std::int32_t index : entry.indices) largest = std::max<std::int64_t>(largest, index);
    for (const std::int32_t index : grid.defaultEntry.indices) largest = std::max<std::int64_t>(largest, index);
    return static_cast<std::uint64_t>(largest) + 1;
}

// Angular rows are ordered by view, then light. With 3 views, a lightCount of 100 and 100 lights,
// the last view starts at row 200, so 300 rows must exist.
bool MatFac::angularRowsExist(std::uint64_t views, std::uint64_t lightCount, std::uint64_t lights,
                              std::uint64_t angularCount) {
    if (views == 0 || lights == 0) return true;
    const std::uint64_t v = views - 1;
    // Rearranged so that nothing overflows: if v passes, v * lightCount + lights fits into 64
    // bits. A lightCount of 0 skips the division.
    if (lightCount != 0 && v > (std::numeric_limits<std::uint64_t>::max() - lights) / lightCount) return false;
    return v * lightCount + lights <= angularCount;
}

std::uint64_t MatFac::getRenderComponentCount(const ComponentMatrices& record, std::uint64_t requested) {
    // With 10 stored components and 7 requested, the rounded values are 8 and 4, and 4 is
    // returned. A request for 3 rounds to 0 and throws.
    const std::uint64_t n = std::min(record.componentCount / 4 * 4, requested / 4 * 4);
    if (n == 0) throw std::runtime_error("Less than 4 components not allowed");
    return n;
}

}  // namespace KORVELT::decode
