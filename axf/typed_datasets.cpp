// Typed helpers over the node store: half-float readers, float and version writers, indexed
// children, the operand list of operator nodes and the location list of lookup operators.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "axf/base_node.h"
#include "axf/detail/hdf5.h"
#include "axf/nodes/node_classes.h"

namespace axf {
namespace {

// Exact: every half value, subnormals, infinities and NaN included, is a float.
float halfToFloat(std::uint16_t h) {
    // The sign moves from bit 15 to bit 31, where a float keeps it; each branch below adds the
    // exponent and mantissa bits.
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1F;
    std::uint32_t mantissa = h & 0x3FF;
    std::uint32_t bits;
    if (exponent == 0x1F) {
        // All exponent bits set mean infinity with a zero mantissa and NaN otherwise. The shift
        // loses no mantissa bit, so a NaN stays a NaN.
        bits = sign | 0x7F800000 | (mantissa << 13);
    } else if (exponent != 0) {
        // A half biases its exponent by 15 and a float by 127, hence the 112: 0x3C00 has exponent
        // 15, which becomes 127 and gives 1.0. The mantissa widens from 10 to 23 bits, hence the
        // shift by 13.
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        // Keeping the sign makes 0x8000 negative zero. Zero has to be split off before the last
        // branch, whose loop would never end on a mantissa without a set bit.
        bits = sign;
    } else {
        // A subnormal half has no implicit leading one, but its value is a normal float. The
        // mantissa is shifted until a one reaches bit 10, and the exponent drops by one per step:
        // 0x0001 takes 10 shifts and gets exponent 103, which is 2 to the power -24.
        int shift = 0;
        while ((mantissa & 0x400) == 0) {
            mantissa <<= 1;
            ++shift;
        }
        bits = sign | (static_cast<std::uint32_t>(113 - shift) << 23) | ((mantissa & 0x3FF) << 13);
    }
    float value;
    // Copying the bytes is a defined way to reinterpret the bits; reading them through a cast
    // pointer would break the aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Truncated toward zero, the low 32 bits kept; NaN gives 0 and infinities saturate, where a
// plain conversion would be undefined.
std::uint32_t halfToUInt(std::uint16_t h) {
    const float value = halfToFloat(h);
    std::int64_t whole;
    if (std::isnan(value))
        whole = 0;
    else if (std::isinf(value))
        whole = value > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    else
        whole = static_cast<std::int64_t>(value);
    // The detour through 64 bits lets negative values wrap: -1.0 gives 0xFFFFFFFF. By the same
    // cut, positive infinity gives 0xFFFFFFFF and negative infinity gives 0.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole));
}

// The signed twin of halfToUInt; every finite half fits, so only infinities saturate.
std::int32_t halfToInt(std::uint16_t h) {
    const float value = halfToFloat(h);
    if (std::isnan(value)) return 0;
    if (std::isinf(value))
        return value > 0 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// Reads the halves as raw 16-bit words and hands each to convert with its index. Conversion starts
// only after the whole read has succeeded, so a false result leaves the caller's output untouched.
template <class Convert>
bool readHalf(const AxFBaseNode& node, const std::string& name, std::uint64_t count, Convert convert) {
    // The count is the caller's: allocate only for a dataset that holds that many values.
    if (node.getDatasetSize(name) != count) return false;
    std::vector<std::uint16_t> halves(count);
    if (!node.readDataset(name, halves.data(), count, H5T_NATIVE_UINT16)) return false;
    for (std::uint64_t i = 0; i < count; ++i) convert(i, halves[i]);
    return true;
}

// Also false when no data type is found for the dataset, which then takes the ordinary read path
// in the callers.
bool isHalf(const AxFBaseNode& node, const std::string& name) {
    const auto type = node.getDatasetDataType(name);
    return type && *type == EAxFDataTypeBase::half;
}

}  // namespace

// The bits of a half are read as an integer, so a plain numeric read would turn 0x3C00 into 15360
// instead of 1.0; that is why the type is checked first.
bool AxFBaseNode::readFloatOrHalf(const std::string& name, float* out, std::uint64_t count) const {
    if (!isHalf(*this, name)) return readDataset(name, out, count, H5T_NATIVE_FLOAT);
    return readHalf(*this, name, count, [out](std::uint64_t i, std::uint16_t h) { out[i] = halfToFloat(h); });
}

// A half of 2.75 arrives as 2, since halfToUInt drops the fraction.
bool AxFBaseNode::readUIntOrHalf(const std::string& name, std::uint32_t* out, std::uint64_t count) const {
    if (!isHalf(*this, name)) return readDataset(name, out, count, H5T_NATIVE_UINT32);
    return readHalf(*this, name, count, [out](std::uint64_t i, std::uint16_t h) { out[i] = halfToUInt(h); });
}

// HDF5 identifiers are negative when invalid, so the group is tested before it is passed on.
bool isPlausibleValueCount(const AxFBaseNode* node, std::uint64_t count, std::uint64_t elementSize) {
    return node != nullptr && node->getGroup() >= 0 && detail::plausibleBufferSize(node->getGroup(), count, elementSize);
}

// values must have room for count elements. A null node counts as a failed read.
bool readInt32Array(const AxFBaseNode* node, const std::string& name, std::int32_t* values, std::uint64_t count) {
    if (node == nullptr) return false;
    if (!isHalf(*node, name)) return node->readDataset(name, values, count, H5T_NATIVE_INT32);
    return readHalf(*node, name, count, [values](std::uint64_t i, std::uint16_t h) { values[i] = halfToInt(h); });
}

namespace {

// The extent of a one-axis dataset, when the file can hold that many elements: the extent comes
// from the file, so nothing is allocated for one it cannot hold.
bool plausibleVectorSize(const AxFBaseNode& node, const std::string& name, std::uint64_t elementSize,
                         std::uint64_t& count) {
    // Scalars and datasets of several axes are refused before count is set.
    if (node.getDatasetRank(name) != 1) return false;
    count = node.getDatasetSize(name);
    // An empty dataset passes, so that the callers can empty their vector before they report
    // failure.
    return count == 0 || detail::plausibleDatasetBuffer(node.getGroup(), name, count, elementSize);
}

}  // namespace

// A wrong rank or an implausible size leaves out as it was. An empty dataset empties it and still
// returns false, and a read that fails after the resize leaves it with count elements, so callers
// must go by the result, not by the size.
bool AxFBaseNode::readFloatVector(const std::string& name, std::vector<float>& out) const {
    std::uint64_t count = 0;
    if (!plausibleVectorSize(*this, name, sizeof(float), count)) return false;
    out.resize(count);
    if (count == 0) return false;
    return readFloatOrHalf(name, out.data(), count);
}

// Treats out on failure as readFloatVector does.
bool AxFBaseNode::readIntVector(const std::string& name, std::vector<std::int32_t>& out) const {
    std::uint64_t count = 0;
    if (!plausibleVectorSize(*this, name, sizeof(std::int32_t), count)) return false;
    out.resize(count);
    if (count == 0) return false;
    return readDataset(name, out.data(), count, H5T_NATIVE_INT32);
}

bool AxFBaseNode::writeFloatArray(const std::string& name, const float* data, const std::vector<std::uint64_t>& extents) {
    const bool written =
        writeDataset(name, data, H5T_NATIVE_FLOAT, 4, static_cast<int>(extents.size()), extents.data(), nullptr);
    // A half type left from earlier contents would make isHalf send later reads of these floats
    // through the half reader. A failed write keeps the recorded type.
    if (written) clearDatasetDataType(name);
    return written;
}

// extent must point to rank values.
void AxFBaseNode::writeFloatDataset(const std::string& name, const float* data, int rank, const std::uint64_t* extent) {
    writeDataset(name, data, H5T_NATIVE_FLOAT, 4, rank, extent, nullptr);
    clearDatasetDataType(name);
}

// Stored along a single axis, the shape that readIntVector accepts.
void AxFBaseNode::writeInt3Dataset(const std::string& name, std::int32_t a, std::int32_t b, std::int32_t c) {
    const std::int32_t values[3] = {a, b, c};
    const std::uint64_t extent = 3;
    writeDataset(name, values, H5T_NATIVE_INT32, 4, 1, &extent, nullptr);
    clearDatasetDataType(name);
}

// The child is looked up by the name made from the index, not by its position among the children.
AxFRegularNode* AxFBaseNode::getIndexedChild(std::uint64_t index) { return getChild<AxFRegularNode>(indexToName(index)); }

AxFRegularNode* AxFBaseNode::getRegularChild(std::uint64_t index) { return getIndexedChild(index); }

// addLambertOperand takes a null result to mean that the operand list has still to be created.
AxFRepresentationEnumerationNode* AxFBaseNode::getOperandsNode() {
    return getChild<AxFRepresentationEnumerationNode>("com.orvane.Operands");
}

AxFRepresentationNode* AxFBaseNode::getRepresentationChild(std::uint64_t index) {
    return getChild<AxFRepresentationNode>(indexToName(index));
}

AxFDataNode* AxFBaseNode::getDataChild(std::uint64_t index) { return getChild<AxFDataNode>(indexToName(index)); }

// Each call appends another Lambert node, even if the list already holds one. The result is null
// when the list can be neither found nor created as an enumeration node.
AxFLambertDiffuseModelNode* AxFBaseNode::addLambertOperand() {
    AxFRepresentationEnumerationNode* operands = getOperandsNode();
    if (operands == nullptr)
        operands = dynamic_cast<AxFRepresentationEnumerationNode*>(
            createChild("com.orvane.Operands", AxFRepresentationEnumerationNode::getTypeName(), true));
    if (operands == nullptr) return nullptr;
    return operands->appendChild<AxFLambertDiffuseModelNode>();
}

void AxFBaseNode::writeResourceLocation(const std::string& path) {
    writeStringArray("ResourceLocations", std::vector<std::string>{path});
}

}  // namespace axf
