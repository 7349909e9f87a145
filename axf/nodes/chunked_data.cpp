// BTF chunked data: the chunks operator and its first chunk, sizes and origin with their legacy
// places, the encoding variant and the light and view tables.
#include <variant>

#include "axf/detail/hdf5.h"
#include "axf/nodes/node_classes.h"

namespace axf {
namespace {

// The table under its name, else the legacy lower-case name on the node and then on the
// representation info.
bool readDirectionTable(AxFChunkedDataNode* node, const std::string& name, const std::string& legacy,
                        AxFTable& table) {
    if (node->readTable(name, table, {}) || node->readTable(legacy, table, {})) return true;
    AxFRepresentationInfoNode* info = node->getMetaDataNode();
    return info != nullptr && info->readTable(legacy, table, {});
}

// Gets the number of rows from the dataset's extent without loading the table. It looks in the
// same places and order as readDirectionTable. A one-dimensional dataset whose extent can be read
// ends the search, even if that extent is 0.
std::uint64_t directionCount(AxFChunkedDataNode* node, const std::string& name, const std::string& legacy) {
    std::uint64_t extent = 0;
    if (node->getDatasetRank(name) == 1 && node->getDatasetExtent(name, 1, &extent)) return extent;
    if (node->getDatasetRank(legacy) == 1 && node->getDatasetExtent(legacy, 1, &extent)) return extent;
    AxFRepresentationInfoNode* info = node->getMetaDataNode();
    if (info != nullptr && info->getDatasetRank(legacy) == 1 && info->getDatasetExtent(legacy, 1, &extent))
        return extent;
    return 0;
}

// A column of the expected element type; a column of another type throws, as does a missing one
// when it is required.
template <class T>
const std::vector<T>* column(const AxFTable& table, const std::string& name, bool required) {
    // The result points into the table, so the table has to outlive it. Null stands for an
    // optional column that is absent.
    const auto it = table.find(name);
    if (it == table.end()) {
        // This is the exception std::get throws for a column of another type, so callers meet one
        // kind of error in both cases.
        if (required) throw std::bad_variant_access();
        return nullptr;
    }
    return &std::get<std::vector<T>>(it->second);
}

// Gives optional columns a default: a missing column, or one too short for the row, reads as 0.
// With two values stored, row 2 gives 0.
template <class T>
T valueAt(const std::vector<T>* values, std::size_t row) {
    return values != nullptr && row < values->size() ? (*values)[row] : T(0);
}

// "Theta" and "Phi" must cover every identifier: a shorter column would be read past its end.
bool anglesCover(const std::vector<float>* theta, const std::vector<float>* phi, std::size_t rows) {
    return theta != nullptr && phi != nullptr && theta->size() >= rows && phi->size() >= rows;
}

template <class T>
bool readInfoValue(AxFRepresentationInfoNode* info, const char* name, T& value, HdfId type) {
    // The type has to be the HDF5 memory type of T, because one element of that type is read into
    // value. A null info counts as a value that is not there.
    return info != nullptr && info->readDataset(name, &value, 1, type);
}

bool equalsFoldingAscii(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // Folds only A to Z and leaves other bytes as they are, so the result does not depend on the
    // locale. The cast to unsigned char at the call keeps bytes above 127 from turning negative.
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

// Prefers the short name and falls back to the longer one. The result may be any resource
// operator, so the methods below cast it to the chunk lookup and treat a failed cast as having no
// chunks.
AxFResourceOperatorNode* AxFChunkedDataNode::getChunksOperator() {
    AxFResourceOperatorCollectionNode* sources = findSourcesNode();
    if (sources == nullptr) return nullptr;
    if (auto* chunks = sources->getChild<AxFResourceOperatorNode>("Chunks")) return chunks;
    return sources->getChild<AxFResourceOperatorNode>("com.orvane.ChunkedData");
}

// Stands for the whole set: sizes and texture origin are asked of channel 0, chunk 0 first. Null
// when there is no chunk lookup or when it has no such pair.
AxFResourceNode* AxFChunkedDataNode::getFirstChunk() {
    auto* chunks = dynamic_cast<AxFChunkLookupOperatorNode*>(getChunksOperator());
    return chunks != nullptr ? chunks->getChunk(0, 0) : nullptr;
}

std::uint32_t AxFChunkedDataNode::getChannelCount() {
    auto* chunks = dynamic_cast<AxFChunkLookupOperatorNode*>(getChunksOperator());
    return chunks != nullptr ? chunks->getChannelCount() : 0;
}

std::uint32_t AxFChunkedDataNode::getChunkCount(std::int32_t channel) {
    auto* chunks = dynamic_cast<AxFChunkLookupOperatorNode*>(getChunksOperator());
    return chunks != nullptr ? chunks->getChunkCount(channel) : 0;
}

// The four size getters share one scheme: a positive value from the first chunk wins, otherwise
// the representation info is read, and 0 means that neither knows the size. A chunk reporting 0
// beside an info value of 50 therefore gives 50.
float AxFChunkedDataNode::getWidthMM() {
    if (AxFResourceNode* chunk = getFirstChunk())
        if (const float value = chunk->getWidthMM(0, false); value > 0) return value;
    float value = 0;
    // The info's value is returned as stored; the test for a positive number applies to the chunk
    // alone.
    return readInfoValue(getMetaDataNode(), "WidthMM", value, H5T_NATIVE_FLOAT) ? value : 0.0f;
}

float AxFChunkedDataNode::getHeightMM() {
    if (AxFResourceNode* chunk = getFirstChunk())
        if (const float value = chunk->getHeightMM(0, false); value > 0) return value;
    float value = 0;
    return readInfoValue(getMetaDataNode(), "HeightMM", value, H5T_NATIVE_FLOAT) ? value : 0.0f;
}

int AxFChunkedDataNode::getWidthPixel() {
    if (AxFResourceNode* chunk = getFirstChunk())
        if (const int value = chunk->getWidthPixel(0, false); value > 0) return value;
    std::int32_t value = 0;
    return readInfoValue(getMetaDataNode(), "WidthPixel", value, H5T_NATIVE_INT32) ? value : 0;
}

int AxFChunkedDataNode::getHeightPixel() {
    if (AxFResourceNode* chunk = getFirstChunk())
        if (const int value = chunk->getHeightPixel(0, false); value > 0) return value;
    std::int32_t value = 0;
    return readInfoValue(getMetaDataNode(), "HeightPixel", value, H5T_NATIVE_INT32) ? value : 0;
}

// Where a chunk lookup exists its answer is final, even when it is false. The base class is asked
// only when there is none.
bool AxFChunkedDataNode::hasSpatialExtent() {
    if (auto* chunks = dynamic_cast<AxFChunkLookupOperatorNode*>(getChunksOperator())) return chunks->hasSpatialExtent();
    return AxFRepresentationNode::hasSpatialExtent();
}

std::uint64_t AxFChunkedDataNode::getLightCount() { return directionCount(this, "Lights", "lights"); }
std::uint64_t AxFChunkedDataNode::getViewCount() { return directionCount(this, "Views", "views"); }

// There are two ways to fail: false, with an empty list, when no table is found or the angles are
// too short, and an exception when "LampID" is missing or a column has another type.
bool AxFChunkedDataNode::getLights(std::vector<LightEntry>& out) {
    out.clear();
    AxFTable table;
    if (!readDirectionTable(this, "Lights", "lights", table)) return false;
    // The identifier column sets the number of rows. It is asked for as required, which is why it
    // can be used below without a null test.
    const auto* lamp = column<int>(table, "LampID", true);
    // The angles are asked for as optional so that their absence ends in false from anglesCover
    // instead of an exception.
    const auto* theta = column<float>(table, "Theta", false);
    const auto* phi = column<float>(table, "Phi", false);
    const auto* rotation = column<float>(table, "Rotation", false);
    const auto* lls = column<int>(table, "LLSID", false);
    const auto* llsAngle = column<float>(table, "LLSAngle", false);
    if (!anglesCover(theta, phi, lamp->size())) return false;
    out.reserve(lamp->size());
    // The values are handed over by position, so their order has to follow the members of
    // LightEntry. With LampID {3, 5} and a Rotation column holding only 0.5, lamp 3 gets 0.5 and
    // lamp 5 gets 0.
    for (std::size_t i = 0; i < lamp->size(); ++i)
        out.push_back({(*lamp)[i], valueAt(lls, i), valueAt(rotation, i), valueAt(llsAngle, i), (*theta)[i], (*phi)[i]});
    return true;
}

// Follows getLights, with "CameraID" as the required column that sets the row count and "Rotation"
// as the only one that may be missing or short.
bool AxFChunkedDataNode::getViews(std::vector<ViewEntry>& out) {
    out.clear();
    AxFTable table;
    if (!readDirectionTable(this, "Views", "views", table)) return false;
    const auto* camera = column<int>(table, "CameraID", true);
    const auto* theta = column<float>(table, "Theta", false);
    const auto* phi = column<float>(table, "Phi", false);
    const auto* rotation = column<float>(table, "Rotation", false);
    if (!anglesCover(theta, phi, camera->size())) return false;
    out.reserve(camera->size());
    for (std::size_t i = 0; i < camera->size(); ++i)
        out.push_back({(*camera)[i], valueAt(rotation, i), (*theta)[i], (*phi)[i]});
    return true;
}

void AxFChunkedDataNode::setLights(const std::vector<LightEntry>& lights) {
    std::vector<int> lamp, lls;
    std::vector<float> theta, phi, rotation, llsAngle;
    bool rotated = false, withLls = false;
    // A first pass decides which optional columns are stored. One light with a rotation above 0 is
    // enough to store the column for all of them.
    for (const LightEntry& light : lights) {
        rotated = rotated || light.Rotation > 0;
        withLls = withLls || light.LLSID > 0;
    }
    for (const LightEntry& light : lights) {
        lamp.push_back(light.LampID);
        theta.push_back(light.Theta);
        phi.push_back(light.Phi);
        rotation.push_back(light.Rotation);
        lls.push_back(light.LLSID);
        llsAngle.push_back(light.LLSAngle);
    }
    // Every column gets one value per light, so the angles cover all identifiers as getLights
    // demands.
    AxFTable table{{"LampID", lamp}, {"Theta", theta}, {"Phi", phi}};
    if (rotated) table.emplace("Rotation", rotation);
    // "LLSAngle" depends on "LLSID": both are stored or neither is. Without them getLights fills
    // in 0 for both.
    if (withLls) {
        table.emplace("LLSID", lls);
        table.emplace("LLSAngle", llsAngle);
    }
    writeTable("Lights", table);
}

void AxFChunkedDataNode::setViews(const std::vector<ViewEntry>& views) {
    std::vector<int> camera;
    std::vector<float> theta, phi, rotation;
    bool rotated = false;
    for (const ViewEntry& view : views) {
        // Here a single pass is enough: the rotations are collected in any case, and the flag
        // decides afterwards whether their column joins the table.
        rotated = rotated || view.Rotation > 0;
        camera.push_back(view.CameraID);
        theta.push_back(view.Theta);
        phi.push_back(view.Phi);
        rotation.push_back(view.Rotation);
    }
    AxFTable table{{"CameraID", camera}, {"Theta", theta}, {"Phi", phi}};
    if (rotated) table.emplace("Rotation", rotation);
    writeTable("Views", table);
}

// An origin that is set on the first chunk wins. Otherwise the processing info decides: a non-zero
// "RightHanded" gives bottom left, while 0, a failed read or a missing info gives top left.
ImageOrigin AxFChunkedDataNode::getTextureOrigin() {
    if (AxFResourceNode* chunk = getFirstChunk()) {
        const ImageOrigin origin = chunk->getTextureOrigin(ImageOrigin(), true);
        if (origin.isSet()) return origin;
    }
    ImageOrigin origin;
    std::uint8_t rightHanded = 0;
    AxFProcessingInfoNode* info = getProcessingInfo();
    const bool bottomLeft = info != nullptr && info->readDataset("RightHanded", &rightHanded, 1, H5T_NATIVE_UINT8) &&
                            rightHanded != 0;
    origin.assign(bottomLeft ? EImageOriginBase::BOTTOM_LEFT : EImageOriginBase::TOP_LEFT);
    return origin;
}

BtfVariant AxFChunkedDataNode::getVariant() {
    std::wstring text;
    // A "Variant" that can be read settles the matter even when its text is empty: the result is
    // then unset and the colour spec is not consulted. If it is absent or unreadable, the search
    // goes on in the representation info.
    if (hasDataset("Variant") && readWString("Variant", text)) return text.empty() ? BtfVariant() : BtfVariant(text);
    AxFRepresentationInfoNode* info = getMetaDataNode();
    if (info == nullptr) return {};
    // Old files name the colour spec only; its YUVg form means square-rooted luminance.
    if (equalsFoldingAscii(info->readStringOr("RColorSpec", ""), "YUVg")) {
        BtfVariant variant;
        variant.assign(EBtfVariantBase::SqrtY);
        return variant;
    }
    return {};
}

}  // namespace axf
