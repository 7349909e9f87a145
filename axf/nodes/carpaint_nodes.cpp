// The car-paint operand tree, its specular lobes and the flakes node with its patches and
// directions; also the operands child every representation operator shares.
#include <limits>
#include <string>
#include <vector>

#include "axf/detail/hdf5.h"
#include "axf/detail/log.h"
#include "axf/nodes/node_classes.h"

namespace axf {
namespace {

const std::string kOperands = "com.orvane.Operands";
const std::string kLobePrefix = "CarPaint1/Specular/Lobes/";

// The first operand of class T, else with create a new one after the last.
template <class T>
T* findOrAppendOperand(AxFRepresentationOperatorNode* op, bool create, bool* appended = nullptr) {
    // A null operator is accepted so that getters can be nested: when the outer one finds nothing,
    // the null is passed on instead of dereferenced.
    if (op == nullptr) return nullptr;
    if (T* found = findOperandOfClass<T>(op)) return found;
    if (!create) return nullptr;
    AxFRepresentationEnumerationNode* operands = op->getOperands(true);
    if (operands == nullptr) return nullptr;
    T* created = operands->appendChild<T>();
    if (appended != nullptr) *appended = created != nullptr;
    return created;
}

// Only a caller that creates gets the filter and its input made on the way.
AxFMultiplicationOperatorNode* filterInput(AxFCarpaintNode* node, bool create) {
    // The filter is an operand of the car-paint node, and its multiplication input in turn holds
    // the summation and the tabulated BRDF, so both are reached through this helper.
    AxFClearCoatFilterNode* filter = node->getClearCoatFilter(create);
    return filter != nullptr ? filter->getMultiplicationInput(create) : nullptr;
}

bool readSynthSize(AxFCarpaintFlakesNode* flakes, std::uint32_t* size) {
    return flakes->readDataset("SynthSize", size, 2, H5T_NATIVE_UINT32);
}

bool readDirections(const AxFBaseNode* node, const std::string& name, std::vector<std::vector<float>>& out) {
    // Cleared before the first check, so out is empty whenever false is returned.
    out.clear();
    const std::uint64_t count = node->getDatasetSize(name);
    // Anything but whole triples is not a list of directions.
    if (count == 0 || count % 3 != 0) return false;
    // Checked before the vector is allocated, because count comes from the file and sets the
    // allocation size.
    if (!detail::plausibleDatasetBuffer(node->getGroup(), name, count, sizeof(float))) return false;
    std::vector<float> values(count);
    if (!node->readFloatOrHalf(name, values.data(), count)) return false;
    out.resize(count / 3);
    for (std::uint64_t i = 0; i < out.size(); ++i) out[i].assign(values.begin() + 3 * i, values.begin() + 3 * i + 3);
    return true;
}

void writeDirections(AxFBaseNode* node, const std::string& name, const std::vector<std::vector<float>>& directions) {
    // The zero fill supplies missing components, and the loop ignores those past the third: {1, 2}
    // is stored as 1, 2, 0.
    std::vector<float> values(3 * directions.size(), 0.0f);
    for (std::size_t i = 0; i < directions.size(); ++i)
        for (std::size_t k = 0; k < 3 && k < directions[i].size(); ++k) values[3 * i + k] = directions[i][k];
    const std::uint64_t extent[2] = {directions.size(), 3};
    node->writeFloatDataset(name, values.data(), 2, extent);
}

}  // namespace

AxFRepresentationEnumerationNode* AxFRepresentationOperatorNode::getOperands(bool create) {
    return getOrCreateChild<AxFRepresentationEnumerationNode>(kOperands, create);
}

AxFMultiplicationOperatorNode* AxFRepresentationFilterNode::getMultiplicationInput(bool create) {
    return getOrCreateChild<AxFMultiplicationOperatorNode>("com.orvane.Input", create);
}

// ---------------------------------------------------------------------------------------------
// Car-paint tree

AxFClearCoatFilterNode* AxFCarpaintNode::getClearCoatFilter(bool create) {
    bool appended = false;
    AxFClearCoatFilterNode* filter = findOrAppendOperand<AxFClearCoatFilterNode>(this, create, &appended);
    // Only a filter made by this call is stamped; an existing one keeps its version. appended is
    // true only for a non-null new node, which makes the dereference valid.
    if (appended) filter->setVersion(AxFVersion(1, 0, 0), true, true);
    return filter;
}

AxFCarpaintFlakesNode* AxFCarpaintNode::getFlakes(bool create) {
    return findOrAppendOperand<AxFCarpaintFlakesNode>(this, create);
}

AxFCarpaintFlakesNode* AxFCarpaintNode::findFlakes() { return getFlakes(false); }

// With create, the filter, its input and the summation are made in that order as needed; without
// it, the first missing link yields null.
AxFSummationOperatorNode* AxFCarpaintNode::getBaseSummation(bool create) {
    return findOrAppendOperand<AxFSummationOperatorNode>(filterInput(this, create), create);
}

AxFTabulatedBrdfNode* AxFCarpaintNode::getTabulatedBrdf(bool create) {
    return findOrAppendOperand<AxFTabulatedBrdfNode>(filterInput(this, create), create);
}

AxFLambertDiffuseModelNode* AxFCarpaintNode::getDiffuseModel(bool create) {
    return findOrAppendOperand<AxFLambertDiffuseModelNode>(getBaseSummation(create), create);
}

AxFCookTorranceSpecularModelNode* AxFCarpaintNode::getSpecularModel(bool create) {
    return findOrAppendOperand<AxFCookTorranceSpecularModelNode>(getBaseSummation(create), create);
}

// Counts the entries of the location list without opening the lobes, so getLobe can still fail for
// an index below this count.
int AxFCarpaintNode::getLobeCount() {
    AxFCookTorranceSpecularModelNode* model = getSpecularModel(false);
    AxFResourceLookupOperatorNode* lobes = model != nullptr ? getTextureLookupNode(model, false) : nullptr;
    return lobes != nullptr ? static_cast<int>(lobes->getResourceLocationCount()) : 0;
}

bool AxFCarpaintNode::getLobe(int index, float& p0, float& p1, float& p2) {
    AxFCookTorranceSpecularModelNode* model = getSpecularModel(false);
    AxFResourceLookupOperatorNode* lobes = model != nullptr ? getTextureLookupNode(model, false) : nullptr;
    // A negative index must be turned away before the cast below, which would make 2^64 - 1 of -1.
    if (lobes == nullptr || index < 0) return false;
    const std::string location = lobes->getResourceLocation(static_cast<std::uint64_t>(index));
    if (location.empty()) return false;
    AxFUniformNode* lobe = lobes->findUniformNode(location);
    std::vector<float> data;
    // The outputs are assigned only after these checks, so a false return leaves p0, p1 and p2 as
    // they were.
    if (lobe == nullptr || !lobe->readFloatVector("Data", data) || data.size() < 3) return false;
    p0 = data[0];
    p1 = data[1];
    p2 = data[2];
    return true;
}

AxFUniformNode* AxFCarpaintNode::addLobe(float p0, float p1, float p2, bool uniqueName) {
    AxFCookTorranceSpecularModelNode* model = getSpecularModel(true);
    if (model == nullptr) return nullptr;
    // This part runs again for every further lobe: an existing version is kept, while Variant,
    // Fresnel and FresnelVariant are rewritten.
    if (!model->hasVersion()) model->setVersion(AxFVersion(1, 0, 0), true, true);
    model->writeStringDataset("Variant", KORVELT::carpaint::readBrdfModel(this).string());
    const std::uint8_t fresnel = 1;
    model->writeBooleanDataset("Fresnel", &fresnel, 0, nullptr);
    ov::SmartEnum<KORVELT::brdf::EFresnelVariantBase> variant;
    variant.assign(KORVELT::brdf::EFresnelVariantBase::Schlick1994);
    model->writeStringDataset("FresnelVariant", variant.string());

    AxFResourceLookupOperatorNode* lobes = getTextureLookupNode(model, true);
    if (lobes == nullptr) return nullptr;
    std::vector<std::string> locations;
    lobes->getResourceLocations(locations);
    // Taken before the append, so n is both the new lobe's index and the number in its path: with
    // two locations present, n is 2 and the path ends in "Lobes/2".
    const std::uint64_t n = locations.size();
    locations.push_back(kLobePrefix + std::to_string(n));
    lobes->writeStringArray("ResourceLocations", locations);

    ResourceLocationType kind;
    kind.assign(EResourceLocationTypeBase::Default);
    // The call gets the index n and not the path, so the list holding entry n is stored first.
    auto* lobe = lobes->createResourceForLocation<AxFUniformNode>(n, uniqueName, kind);
    if (lobe == nullptr) return nullptr;
    const float data[3] = {p0, p1, p2};
    const std::uint64_t extent = 3;
    lobe->writeFloatDataset("Data", data, 1, &extent);
    return lobe;
}

// Takes the size from the flakes when they have SynthSize and a patch size, else from the metadata
// node. A SynthSize of 4 with patches 25 mm wide gives 100 mm.
float AxFCarpaintNode::synthesisedMM(int axis) {
    const char* patchName = axis == 0 ? "PatchesWidthMM" : "PatchesHeightMM";
    AxFCarpaintFlakesNode* flakes = findFlakes();
    std::uint32_t size[2] = {0, 0};
    if (flakes != nullptr && readSynthSize(flakes, size) && flakes->hasDataset(patchName)) {
        float patch = 0;
        // A patch size that exists but cannot be read gives 0, not the metadata value.
        if (!flakes->readDataset(patchName, &patch, 1, H5T_NATIVE_FLOAT)) return 0;
        return static_cast<float>(size[axis]) * patch;
    }
    float value = 0;
    AxFRepresentationInfoNode* info = getMetaDataNode();
    const char* infoName = axis == 0 ? "WidthMM" : "HeightMM";
    return info != nullptr && info->readDataset(infoName, &value, 1, H5T_NATIVE_FLOAT) ? value : 0.0f;
}

// Multiplies the patches along the axis by the pixels per patch, so 4 patches of 256 pixels give
// 1024. Unlike synthesisedMM it has no metadata fallback: without flakes the result is 0.
int AxFCarpaintNode::synthesisedPixels(int axis) {
    AxFCarpaintFlakesNode* flakes = findFlakes();
    std::uint32_t size[2] = {0, 0};
    if (flakes == nullptr || !readSynthSize(flakes, size)) return 0;
    const std::uint64_t patch = axis == 0 ? flakes->getPatchWidth() : flakes->getPatchHeight();
    // The flake texture is drawn from the file: a product beyond int is no size.
    const std::uint64_t pixels = static_cast<std::uint64_t>(size[axis]) * patch;
    return pixels <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ? static_cast<int>(pixels) : 0;
}

float AxFCarpaintNode::getWidthMM() { return synthesisedMM(0); }
float AxFCarpaintNode::getHeightMM() { return synthesisedMM(1); }
int AxFCarpaintNode::getWidthPixel() { return synthesisedPixels(0); }
int AxFCarpaintNode::getHeightPixel() { return synthesisedPixels(1); }

// ---------------------------------------------------------------------------------------------
// Flakes

bool AxFCarpaintFlakesNode::readLights(std::vector<std::vector<float>>& out) const {
    return readDirections(this, "Lights", out);
}
bool AxFCarpaintFlakesNode::readViews(std::vector<std::vector<float>>& out) const {
    return readDirections(this, "Views", out);
}
void AxFCarpaintFlakesNode::writeLights(const std::vector<std::vector<float>>& directions) {
    writeDirections(this, "Lights", directions);
}
void AxFCarpaintFlakesNode::writeViews(const std::vector<std::vector<float>>& directions) {
    writeDirections(this, "Views", directions);
}

// Creates the Patches dataset in the order patch, row, column, channel, passing no values;
// writePatches fills it afterwards. chunkElements is the upper bound on values in one chunk, and 0
// selects one whole patch per chunk.
bool AxFCarpaintFlakesNode::allocatePatches(std::uint64_t count, std::uint64_t height, std::uint64_t width,
                                            std::uint64_t channels, std::uint64_t chunkElements) {
    // Zero channels would divide the budget by zero, a zero extent leave no chunk size.
    if (count == 0 || height == 0 || width == 0 || channels == 0) return false;
    const std::uint64_t extent[4] = {count, height, width, channels};
    const auto clamp = [](std::uint64_t v, std::uint64_t hi) { return v < 1 ? 1 : (v > hi ? hi : v); };
    std::uint64_t budget = chunkElements;
    if (budget == 0) {
        // Dividing the limit, rather than multiplying the extents, detects a product beyond 64
        // bits before it can wrap.
        if (height > std::numeric_limits<std::uint64_t>::max() / width / channels) return false;
        budget = height * width * channels;
    }
    std::uint64_t chunk[4];
    // The budget is spent from the innermost axis outwards. For 100 patches of 64 x 64 x 3 and a
    // budget of 1000 this gives 3 channels, 64 columns (333 clamped), 1000 / 192 = 5 rows and 1000
    // / 960 = 1 patch, so 960 values per chunk.
    chunk[3] = channels < budget ? channels : budget;
    chunk[2] = clamp(budget / chunk[3], width);
    chunk[1] = clamp(budget / (chunk[3] * chunk[2]), height);
    chunk[0] = clamp(budget / (chunk[3] * chunk[2] * chunk[1]), count);
    return writeDataset("Patches", nullptr, H5T_NATIVE_UINT16, 2, 4, extent, chunk);
}

// axis follows the order set by allocatePatches (0 patches, 1 height, 2 width, 3 channels) and
// must lie in 0 to 3, since it indexes the array directly.
std::uint64_t AxFCarpaintFlakesNode::patchExtent(int axis) const {
    std::uint64_t extent[4] = {0, 0, 0, 0};
    if (getDatasetRank("Patches") != 4 || !getDatasetExtent("Patches", 4, extent)) return 0;
    return extent[axis];
}

// Turns a run of patches into the region that readPatches and writePatches transfer, always whole
// patches. bufferSize counts 16-bit values, not bytes, and offsets and counts are filled only on
// success.
bool AxFCarpaintFlakesNode::patchRegion(std::uint64_t first, std::uint64_t count, std::uint64_t bufferSize,
                                        std::uint64_t* offsets, std::uint64_t* counts) const {
    std::uint64_t extent[4] = {0, 0, 0, 0};
    if (getDatasetRank("Patches") != 4 || !getDatasetExtent("Patches", 4, extent)) return false;
    // The subtraction cannot wrap once first is in range, whereas first + count could. With 10
    // patches, first = 8 allows a count of 2 but not 3.
    if (first > extent[0] || count > extent[0] - first) return false;
    // The patch extents come from the file: their product must fit the caller's buffer.
    std::uint64_t values = count;
    for (int axis = 1; axis < 4; ++axis) {
        if (extent[axis] != 0 && values > std::numeric_limits<std::uint64_t>::max() / extent[axis]) return false;
        values *= extent[axis];
    }
    if (values > bufferSize) return false;
    offsets[0] = first;
    counts[0] = count;
    for (int axis = 1; axis < 4; ++axis) {
        offsets[axis] = 0;
        counts[axis] = extent[axis];
    }
    return true;
}

bool AxFCarpaintFlakesNode::readPatches(std::uint64_t first, std::uint64_t count, std::uint16_t* buffer,
                                        std::uint64_t bufferSize) const {
    std::uint64_t offsets[4], counts[4];
    if (!patchRegion(first, count, bufferSize, offsets, counts)) return false;
    // An empty run within range succeeds without using the buffer.
    if (count == 0) return true;
    return readDatasetRegion("Patches", buffer, H5T_NATIVE_UINT16, 4, offsets, counts, nullptr, 1);
}

bool AxFCarpaintFlakesNode::writePatches(std::uint64_t first, std::uint64_t count, const std::uint16_t* buffer,
                                         std::uint64_t bufferSize) {
    // Writing never creates the dataset: allocatePatches must come first, because patchRegion
    // checks the run against the extents stored there.
    if (!hasDataset("Patches")) {
        detail::log(detail::kWarning, L"Allocate patches first!\n");
        return false;
    }
    std::uint64_t offsets[4], counts[4];
    if (!patchRegion(first, count, bufferSize, offsets, counts)) return false;
    if (count == 0) return true;
    return writeDatasetRegion("Patches", buffer, H5T_NATIVE_UINT16, 4, offsets, counts, nullptr, 1);
}

}  // namespace axf
