/*
 * Stores hemisphere lookup grids as flat arrays in a node, reads them back with checks, and reads
 * camera calibrations. Writing flattens cells, rows and samples into separate datasets; reading
 * collects the same arrays, assembles them on a copy of the caller's table and moves the copy over
 * once the checks pass. The order of values within each group of three or two is therefore a
 * contract between writer and reader. Camera vectors take a simpler path, where a failed read
 * gives zeros instead of an error.
 */
#include "processing/utils/axf_records.h"

#include <hdf5.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "axf/base_node.h"
#include "processing/legacy/measurement_camera.h"

namespace KORVELT::utils {

namespace {

// The node store's writer, then the former data-type markers dropped.
void writeInts(axf::AxFBaseNode* node, const std::string& name, const std::vector<std::int32_t>& values) {
    // An empty array is stored as no dataset at all. Removing the old one keeps a previous, longer
    // table from being read back with the new data.
    if (values.empty()) {
        node->removeDataset(name);
        return;
    }
    const std::uint64_t extent = values.size();
    node->writeDataset(name, values.data(), H5T_NATIVE_INT32, 4, 1, &extent, nullptr);
    node->clearDatasetDataType(name);
}

void writeScalarSetting(axf::AxFBaseNode* node, const std::string& name, std::int32_t value) {
    // Rank 0 with no extent makes this a scalar, unlike the one-dimensional arrays of writeInts.
    node->writeDataset(name, &value, H5T_NATIVE_INT32, 4, 0, nullptr, nullptr);
    node->clearDatasetDataType(name);
    node->setDatasetFlags(name, 1);
}

bool readInt(const axf::AxFBaseNode* node, const std::string& name, std::int32_t& value) {
    return node->readDataset(name, &value, 1, H5T_NATIVE_INT32);
}

// A one-dimensional dataset as 32-bit ints; empty when absent, of another rank or unreadable.
std::vector<std::int32_t> readIntArray(const axf::AxFBaseNode* node, const std::string& name) {
    std::vector<std::int32_t> values;
    // The rank is tested before the size is used, so a two-dimensional dataset is not flattened
    // into a list by accident.
    if (node->getDatasetRank(name) != 1) return values;
    values.resize(node->getDatasetSize(name));
    if (values.empty() || !node->readDataset(name, values.data(), values.size(), H5T_NATIVE_INT32)) values.clear();
    return values;
}

std::vector<float> readFloatArray(const axf::AxFBaseNode* node, const std::string& name) {
    std::vector<float> values;
    if (!node->readFloatVector(name, values)) values.clear();
    return values;
}

constexpr std::size_t kMaxLookupLines = 4096;

[[noreturn]] void refuse(const std::string& where, const std::string& what) {
    throw std::runtime_error("Invalid lookup table in " + where + ": " + what);
}

// Everything a lookup reads must lie inside the table: refused before it replaces a good one.
void checkTable(const std::string& where, const HemisphereLerpLUT& table) {
    // Sums are taken in 64 bits, because start and count come from the file and could overflow
    // 32-bit addition before the comparison.
    const auto cellCount = static_cast<std::int64_t>(table.entries.size());
    for (const HemisphereLerpLUT::Line& line : table.lines) {
        // A row without covered cells is stored with first column -1.
        const bool empty = line.count == 0;
        // An empty row may keep its first column of -1, but its start must still lie between 0 and
        // the cell count. With 5 cells, a row of count 0 and start 5 passes; count 1 and start 5
        // is refused below.
        if (line.count < 0 || line.start < 0 || (!empty && line.firstColumn < 0))
            refuse(where, "negative value in \"Lines\"");
        if (static_cast<std::int64_t>(line.start) + line.count > cellCount) refuse(where, "a row beyond the cells");
        if (!empty && static_cast<std::int64_t>(line.firstColumn) + line.count > table.resolution)
            refuse(where, "a row beyond the resolution");
    }
    // With no samples in the table there is no upper bound to test, so the indices are merely
    // required not to be negative.
    const auto sampleCount = static_cast<std::int64_t>(table.samples.size());
    for (const HemisphereLerpLUT::Entry& entry : table.entries)
        for (const std::int32_t index : entry.indices)
            if (index < 0 || (sampleCount != 0 && index >= sampleCount)) refuse(where, "an index beyond the samples");
}

}  // namespace

void writeLookupTable(const HemisphereLerpLUT& table, axf::AxFBaseNode* node) {
    if (node == nullptr) return;
    writeScalarSetting(node, "InterpolationToZero", table.interpolationToZero ? 1 : 0);
    // The resolution is not stored: reading takes it from the number of rows, so the table must
    // have one line per grid row.
    writeScalarSetting(node, "InterpolationType", table.interpolationType);

    std::vector<std::int32_t> indices, lines;
    std::vector<float> weights;
    // Two cells give six indices and six weights, with value c of cell i at position i * 3 + c in
    // both arrays.
    indices.reserve(table.entries.size() * 3);
    weights.reserve(table.entries.size() * 3);
    for (const HemisphereLerpLUT::Entry& entry : table.entries) {
        indices.insert(indices.end(), entry.indices.begin(), entry.indices.end());
        weights.insert(weights.end(), entry.weights.begin(), entry.weights.end());
    }
    lines.reserve(table.lines.size() * 3);
    // First column, count, start is the order in the file. The reader fills a Line by position
    // from the same three values, so changing either side alone, or the order of the members,
    // would mix them up.
    for (const HemisphereLerpLUT::Line& line : table.lines) lines.insert(lines.end(), {line.firstColumn, line.count, line.start});

    writeInts(node, "Indices", indices);
    if (weights.empty()) {
        node->removeDataset("Weights");
    } else {
        const std::uint64_t extent = weights.size();
        node->writeFloatDataset("Weights", weights.data(), 1, &extent);
    }
    writeInts(node, "Lines", lines);

    // Without samples an existing "Samples" dataset stays.
    if (!table.samples.empty()) {
        std::vector<float> samples;
        samples.reserve(table.samples.size() * 2);
        for (const auto& sample : table.samples) samples.insert(samples.end(), sample.begin(), sample.end());
        const std::uint64_t extent = samples.size();
        node->writeFloatDataset("Samples", samples.data(), 1, &extent);
    }
}

namespace detail {

void assembleLookupTable(const std::vector<std::int32_t>& indices, const std::vector<float>& weights,
                         const std::vector<std::int32_t>& lines, const std::vector<float>& samples,
                         const std::string& where, HemisphereLerpLUT& table) {
    // Work happens on a copy, so an exception from a check below leaves the caller's table
    // untouched.
    HemisphereLerpLUT read = table;
    // If an array is missing or the indices and weights differ in length, the stored grid is
    // skipped without an error and the one already in the table stays. Errors are kept for a grid
    // that is complete but inconsistent.
    if (!indices.empty() && !weights.empty() && !lines.empty() && indices.size() == weights.size()) {
        if (lines.size() % 3 != 0) refuse(where, "\"Lines\" not in threes");
        // Lookups and texture baking allocate N^2 cells: keep N from the file bounded.
        if (lines.size() / 3 > kMaxLookupLines) refuse(where, "more than 4096 lines");
        // The division drops an incomplete last cell: 7 indices and 7 weights give 2 cells, and
        // the seventh values are ignored.
        read.entries.resize(indices.size() / 3);
        for (std::size_t i = 0; i < read.entries.size(); ++i)
            for (std::size_t c = 0; c < 3; ++c) {
                read.entries[i].indices[c] = indices[i * 3 + c];
                read.entries[i].weights[c] = weights[i * 3 + c];
            }
        read.lines.resize(lines.size() / 3);
        for (std::size_t i = 0; i < read.lines.size(); ++i) read.lines[i] = {lines[i * 3], lines[i * 3 + 1], lines[i * 3 + 2]};
        read.resolution = static_cast<std::int32_t>(read.lines.size());
    }
    if (samples.size() > 1) {
        read.samples.resize(samples.size() / 2);  // an odd last value has no partner
        for (std::size_t i = 0; i < read.samples.size(); ++i) read.samples[i] = {samples[i * 2], samples[i * 2 + 1]};
    }
    // The check covers the merged result, so new samples are also tested against a grid kept from
    // before, and a new grid against kept samples.
    checkTable(where, read);
    table = std::move(read);
}

}  // namespace detail

void readLookupTable(const axf::AxFBaseNode* node, HemisphereLerpLUT& table) {
    if (node == nullptr) return;
    std::int32_t value = 0;
    const bool toZero = readInt(node, "InterpolationToZero", value) && value > 0;
    // Reset so that the second setting does not start from the first one's value. A setting that
    // cannot be read becomes false or 0 and does not keep the table's old value.
    value = 0;
    const std::int32_t type = readInt(node, "InterpolationType", value) ? value : 0;
    std::vector<float> samples;
    const std::uint64_t sampleValues = node->getDatasetSize("Samples");
    if (sampleValues > 1) {
        samples.resize(sampleValues);
        if (!node->readFloatOrHalf("Samples", samples.data(), sampleValues)) samples.clear();
    }

    // The settings go into a copy too. If the assembly throws, the caller's table keeps its old
    // settings as well as its old grid.
    HemisphereLerpLUT read = table;
    read.interpolationToZero = toZero;
    read.interpolationType = type;
    detail::assembleLookupTable(readIntArray(node, "Indices"), readFloatArray(node, "Weights"),
                                readIntArray(node, "Lines"), samples, node->getPath(), read);
    table = std::move(read);
}

CameraCalibration readCameraCalibrationNode(const axf::AxFBaseNode* node) {
    CameraCalibration calibration;
    if (node == nullptr) return calibration;
    // Each vector is zero unless its dataset is read in full.
    const auto read = [node](const char* name, float* out, std::uint64_t count) {
        // Reading into a buffer of its own means a failed read cannot leave part of a vector in
        // the record.
        std::vector<float> values(count, 0.0f);
        if (!node->readFloatOrHalf(name, values.data(), count)) values.assign(count, 0.0f);
        std::copy(values.begin(), values.end(), out);
    };
    read("Translation", calibration.translation.data(), 3);
    read("Rotation", calibration.rotationVector.data(), 3);
    // The pose is derived from the rotation vector and translation, so both must be read before
    // this call. If either is missing, its zeros go into the computation.
    legacy::computeCameraPose(calibration.rotationVector, calibration.translation, calibration.rotationMatrix,
                              calibration.position);
    read("DistortCoeffs", calibration.distortion.data(), 4);
    read("CalibrationMatrix", calibration.calibrationMatrix.data(), 9);
    float angle = 0.0f;
    calibration.idealPhi = node->readFloatOrHalf("IdealPhi", &angle, 1) ? angle : 0.0f;
    angle = 0.0f;
    calibration.idealTheta = node->readFloatOrHalf("IdealTheta", &angle, 1) ? angle : 0.0f;
    return calibration;
}

}  // namespace KORVELT::utils
