// The AxF store against the same work done directly through the HDF5 C API, with the same
// property lists: one large float dataset written and read, and many small nodes created,
// reopened and walked, and the large dataset as an image of a data node. Prints each store
// time as a ratio to its baseline.
#include <hdf5.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/nodes/node_classes.h"
#include "libs/base/bench/ratio_reporter.h"
#include "libs/base/string_conversion.h"
#include "processing/utils/texture.h"

namespace {

// One image is 4096 * 4096 * 3 = 50,331,648 floats, or 192 MiB. That stays below the 4 GiB HDF5
// allows for one chunk, so the baseline can store the whole array as a single chunk.
constexpr hsize_t kSide = 4096, kChannels = 3;
constexpr int kGroups = 100, kNodesPerGroup = 100;  // 10,000 small nodes

// Creates the folder on each call, so a benchmark can write its file at once. An unset or empty
// TMPDIR falls back to /tmp. main removes the folder with all the files in it at the end.
std::filesystem::path benchFolder() {
    const char* base = std::getenv("TMPDIR");
    auto folder = std::filesystem::path(base != nullptr && *base != 0 ? base : "/tmp") / "axf-store-bench";
    std::filesystem::create_directories(folder);
    return folder;
}

// Built on the first call and shared afterwards. The large-image benchmarks call it before their
// timing loop, so filling the array does not count as store or HDF5 time.
const std::vector<float>& image() {
    static const std::vector<float> values = [] {
        std::vector<float> v(kSide * kSide * kChannels);
        // The modulo repeats the wave every 65,536 values and keeps the index small enough for a
        // float to hold exactly; indices near 50 million would be rounded.
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::sin(static_cast<float>(i % 65536) * 0.001f);
        return v;
    }();
    return values;
}

// The lists the store uses: V18 bounds with strong close, tracked and indexed creation order,
// fill time never with shuffle and deflate 1.
struct Lists {
    hid_t access = H5Pcreate(H5P_FILE_ACCESS);
    hid_t groups = H5Pcreate(H5P_GROUP_CREATE);
    hid_t datasets = H5Pcreate(H5P_DATASET_CREATE);
    // HDF5 takes creation-order indexing only together with tracking, so both flags are set.
    // Filters run in the order they are added: shuffle groups bytes of equal significance first,
    // which gives deflate longer runs to compress.
    Lists() {
        H5Pset_libver_bounds(access, H5F_LIBVER_V18, H5F_LIBVER_V18);
        H5Pset_fclose_degree(access, H5F_CLOSE_STRONG);
        H5Pset_link_creation_order(groups, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED);
        H5Pset_fill_time(datasets, H5D_FILL_TIME_NEVER);
        H5Pset_shuffle(datasets);
        H5Pset_deflate(datasets, 1);
    }
    // The lists belong to this object alone. The baselines declare it inside the timing loop, so
    // making and closing the lists is part of the measured time, and it outlives both openings of
    // the file.
    ~Lists() {
        H5Pclose(access);
        H5Pclose(groups);
        H5Pclose(datasets);
    }
};

// Writes the scalar "axf.type" attribute as a variable-length string. For such a type HDF5 expects
// an array of char pointers, so H5Awrite gets the address of the pointer and not the text itself.
void writeTypeAttribute(hid_t object, const char* text) {
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_ASCII);
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t attribute = H5Acreate2(object, "axf.type", type, space, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(attribute, type, &text);
    H5Aclose(attribute);
    H5Sclose(space);
    H5Tclose(type);
}

// Stores 1, 0 and 0 as three separate scalar integers on the file id, which places them on the
// root group. One scalar dataspace serves all three attributes and is closed after the last.
void writeVersion(hid_t file) {
    const hid_t space = H5Screate(H5S_SCALAR);
    const std::int32_t v[3] = {1, 0, 0};
    const char* names[3] = {"axf.version.major", "axf.version.minor", "axf.version.revision"};
    for (int i = 0; i < 3; ++i) {
        const hid_t a = H5Acreate2(file, names[i], H5T_NATIVE_INT32, space, H5P_DEFAULT, H5P_DEFAULT);
        H5Awrite(a, H5T_NATIVE_INT32, &v[i]);
        H5Aclose(a);
    }
    H5Sclose(space);
}

// ---------------------------------------------------------------------------------------------

void BM_StoreLargeDataset(benchmark::State& state) {
    const auto path = benchFolder() / "large-store.axf";
    const std::uint64_t extent[3] = {kSide, kSide, kChannels};
    // The read buffer is allocated once, outside the loop, and its size comes from image(), which
    // also makes sure the source data exists before timing starts.
    std::vector<float> back(image().size());
    for (auto _ : state) {
        {
            // The inner scope destroys the writing file object before the same path is opened
            // again for reading, so the two never overlap.
            axf::AxFFile file(ov::from_utf8(path.string()), true, false, false);
            auto* node = file.getRootNode()->createChild("n", axf::AxFRegularNode::getTypeName(), false);
            node->writeDataset("Data", image().data(), axf::nativeTypeId(axf::NativeType::float32), 4, 3, extent,
                               nullptr);
        }
        axf::AxFFile file(ov::from_utf8(path.string()), false, true, false);
        file.getRootNode()->getChild("n")->readDataset("Data", back.data(), back.size(),
                                                       axf::nativeTypeId(axf::NativeType::float32));
        // Makes the compiler treat the buffer as used, so the read cannot be dropped as having no
        // effect.
        benchmark::DoNotOptimize(back.data());
    }
}
// The fixed iteration count becomes part of the reported name, as "/iterations:2". main looks the
// results up by that full name, so a new count here must be repeated there.
BENCHMARK(BM_StoreLargeDataset)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same image through a data node's image writer and reader.
void BM_StoreImageNode(benchmark::State& state) {
    const auto path = benchFolder() / "image-store.axf";
    KORVELT::utils::Texture<float> source(kSide, kSide, 1, kChannels);
    // The pixels are copied into the texture before the loop, so an iteration times only the image
    // write and the read back.
    std::copy(image().begin(), image().end(), source.data());
    KORVELT::utils::Texture<float> back;
    for (auto _ : state) {
        {
            axf::AxFFile file(ov::from_utf8(path.string()), true, false, false);
            auto* node = file.getRootNode()->createChild<axf::AxFDataNode>("n", false);
            node->writeImage(source, false, false);
        }
        axf::AxFFile file(ov::from_utf8(path.string()), false, true, false);
        file.getRootNode()->getChild<axf::AxFDataNode>("n")->readImage(back, 0, false);
        benchmark::DoNotOptimize(back.data());
    }
}
BENCHMARK(BM_StoreImageNode)->Unit(benchmark::kMillisecond)->Iterations(2);

// Serves as the yardstick for both large-image store benchmarks. An iteration writes the version
// attributes, a typed group and the compressed array, closes the file, then reopens it and reads
// the array back.
void BM_HdfLargeDatasetBaseline(benchmark::State& state) {
    const auto path = benchFolder() / "large-hdf.h5";
    const hsize_t dims[3] = {kSide, kSide, kChannels};
    std::vector<float> back(image().size());
    for (auto _ : state) {
        Lists lists;
        {
            // Truncation lets the second iteration start from an empty file at the path the first
            // one used.
            const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, lists.access);
            writeVersion(file);
            const hid_t group = H5Gcreate2(file, "n", H5P_DEFAULT, lists.groups, H5P_DEFAULT);
            writeTypeAttribute(group, "com.orvane.Regular");
            // Works on a copy, so the chunk shape and the changed fill time below do not alter the
            // shared list; shuffle and deflate carry over.
            const hid_t list = H5Pcopy(lists.datasets);
            // The chunk equals the full extent, so the array is one filtered block. HDF5 applies
            // filters only to chunked datasets, which makes this call necessary for shuffle and
            // deflate.
            H5Pset_chunk(list, 3, dims);
            H5Pset_fill_time(list, H5D_FILL_TIME_ALLOC);
            const hid_t space = H5Screate_simple(3, dims, nullptr);
            const hid_t set = H5Dcreate2(group, "Data", H5T_NATIVE_FLOAT, space, H5P_DEFAULT, list, H5P_DEFAULT);
            H5Dwrite(set, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, image().data());
            H5Dclose(set);
            H5Sclose(space);
            H5Pclose(list);
            H5Gclose(group);
            H5Fclose(file);
        }
        const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, lists.access);
        const hid_t set = H5Dopen2(file, "n/Data", H5P_DEFAULT);
        H5Dread(set, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, back.data());
        benchmark::DoNotOptimize(back.data());
        H5Dclose(set);
        H5Fclose(file);
    }
}
BENCHMARK(BM_HdfLargeDatasetBaseline)->Unit(benchmark::kMillisecond)->Iterations(2);

// ---------------------------------------------------------------------------------------------

void BM_StoreSmallNodes(benchmark::State& state) {
    const auto path = benchFolder() / "nodes-store.axf";
    // The extents are variables because writeDataset takes them by address; with rank 1 each
    // pointer refers to a single length.
    const std::uint64_t three = 3, four = 4;
    const std::int32_t version[3] = {1, 9, 0};
    const float values[4] = {1, 2, 3, 4};
    for (auto _ : state) {
        {
            // Groups "g0" to "g99" each receive nodes "0" to "99", and a node holds three tiny
            // datasets. The cost measured is therefore mostly object creation and lookup, not data
            // transfer.
            axf::AxFFile file(ov::from_utf8(path.string()), true, false, false);
            for (int g = 0; g < kGroups; ++g) {
                auto* group = file.getRootNode()->createChild("g" + std::to_string(g),
                                                              axf::AxFRegularNode::getTypeName(), false);
                for (int n = 0; n < kNodesPerGroup; ++n) {
                    auto* node = group->createChild(std::to_string(n), axf::AxFRegularNode::getTypeName(), false);
                    node->writeDataset("Version", version, axf::nativeTypeId(axf::NativeType::int32), 4, 1, &three,
                                       nullptr);
                    node->writeDataset("Values", values, axf::nativeTypeId(axf::NativeType::float32), 4, 1, &four,
                                       nullptr);
                    node->writeStringDataset("Name", std::string("node"));
                }
            }
        }
        axf::AxFFile file(ov::from_utf8(path.string()), false, true, false);
        double sum = 0;
        for (const auto& g : file.getRootNode()->getChildNames("", false)) {
            auto* group = file.getRootNode()->getChild(g);
            for (const auto& n : group->getChildNames("", false)) {
                auto* node = group->getChild(n);
                std::int32_t v[3];
                float f[4];
                std::string name;
                node->readDataset("Version", v, 3, axf::nativeTypeId(axf::NativeType::int32));
                node->readDataset("Values", f, 4, axf::nativeTypeId(axf::NativeType::float32));
                node->readString("Name", name);
                // Uses one value from each of the three reads, with the same formula as readNode
                // in the baseline, so both sides consume the data alike.
                sum += v[1] + f[3] + static_cast<double>(name.size());
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_StoreSmallNodes)->Unit(benchmark::kMillisecond)->Iterations(3);

// Compact layout keeps the data inside the object header, which suits values this small and saves
// a separate storage block. A count of 0 selects a scalar dataspace, as used for the name; other
// counts give a one-dimensional array.
void writeSmall(hid_t group, const char* name, hid_t type, hsize_t count, const void* data) {
    const hid_t list = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_layout(list, H5D_COMPACT);
    const hid_t space = count == 0 ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &count, nullptr);
    const hid_t set = H5Dcreate2(group, name, type, space, H5P_DEFAULT, list, H5P_DEFAULT);
    H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data);
    H5Dclose(set);
    H5Sclose(space);
    H5Pclose(list);
}

struct WalkState {
    double sum = 0;
};

// Callback for H5Literate, called once per link of a group, with the WalkState passed through the
// untyped pointer. Returning 0 continues the iteration; a positive value would stop it early and a
// negative one would report failure.
herr_t readNode(hid_t group, const char* name, const H5L_info_t*, void* data) {
    auto& walk = *static_cast<WalkState*>(data);
    const hid_t node = H5Gopen2(group, name, H5P_DEFAULT);
    std::int32_t v[3];
    float f[4];
    // The stored string type is 5 bytes long, so the read fits in these 16 and the zero fill
    // leaves the text terminated.
    char text[16] = {};
    const hid_t version = H5Dopen2(node, "Version", H5P_DEFAULT);
    H5Dread(version, H5T_NATIVE_INT32, H5S_ALL, H5S_ALL, H5P_DEFAULT, v);
    H5Dclose(version);
    const hid_t values = H5Dopen2(node, "Values", H5P_DEFAULT);
    H5Dread(values, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, f);
    H5Dclose(values);
    const hid_t nameSet = H5Dopen2(node, "Name", H5P_DEFAULT);
    // Reading with the dataset's own type takes the fixed-length string as stored, with no
    // conversion.
    const hid_t type = H5Dget_type(nameSet);
    H5Dread(nameSet, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, text);
    H5Tclose(type);
    H5Dclose(nameSet);
    H5Gclose(node);
    // For the values written here a node adds 9 + 4 + 4 = 17, so the full walk over 10,000 nodes
    // comes to 170,000.
    walk.sum += v[1] + f[3] + static_cast<double>(std::string(text).size());
    return 0;
}

// Opens every group and reads its type, as a full load does, keeping the ids open.
herr_t loadGroup(hid_t group, const char* name, const H5L_info_t*, void* data) {
    auto& open = *static_cast<std::vector<hid_t>*>(data);
    const hid_t child = H5Gopen2(group, name, H5P_DEFAULT);
    // The id goes into the caller's vector and is not closed here; the benchmark closes the
    // collected ids after its walk.
    open.push_back(child);
    const hid_t attribute = H5Aopen(child, "axf.type", H5P_DEFAULT);
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, H5T_VARIABLE);
    char* text = nullptr;
    H5Aread(attribute, type, &text);
    // HDF5 allocated the string during the variable-length read, so it must be released through
    // the library's own allocator.
    H5free_memory(text);
    H5Tclose(type);
    H5Aclose(attribute);
    hsize_t index = 0;
    // Recurses with the same vector, so ids from all depths end up in one list. Iterating by
    // creation order works only on groups that track it, which those made with the Lists group
    // list do.
    H5Literate(child, H5_INDEX_CRT_ORDER, H5_ITER_INC, &index, loadGroup, data);
    return 0;
}

void BM_HdfSmallNodesBaseline(benchmark::State& state) {
    const auto path = benchFolder() / "nodes-hdf.h5";
    const std::int32_t version[3] = {1, 9, 0};
    const float values[4] = {1, 2, 3, 4};
    for (auto _ : state) {
        Lists lists;
        {
            const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, lists.access);
            writeVersion(file);
            const hid_t text = H5Tcopy(H5T_C_S1);
            // Four characters of "node" plus the terminating zero.
            H5Tset_size(text, 5);
            for (int g = 0; g < kGroups; ++g) {
                const hid_t group = H5Gcreate2(file, ("g" + std::to_string(g)).c_str(), H5P_DEFAULT, lists.groups,
                                               H5P_DEFAULT);
                writeTypeAttribute(group, "com.orvane.Regular");
                for (int n = 0; n < kNodesPerGroup; ++n) {
                    const hid_t node =
                        H5Gcreate2(group, std::to_string(n).c_str(), H5P_DEFAULT, lists.groups, H5P_DEFAULT);
                    writeTypeAttribute(node, "com.orvane.Regular");
                    writeSmall(node, "Version", H5T_NATIVE_INT32, 3, version);
                    writeSmall(node, "Values", H5T_NATIVE_FLOAT, 4, values);
                    writeSmall(node, "Name", text, 0, "node");
                    H5Gclose(node);
                }
                H5Gclose(group);
            }
            H5Tclose(text);
            H5Fclose(file);
        }
        const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, lists.access);
        std::vector<hid_t> open;
        hsize_t index = 0;
        // The root group comes from default creation properties and does not track creation order,
        // so the top level is iterated by name, unlike the levels below it.
        H5Literate(file, H5_INDEX_NAME, H5_ITER_INC, &index, loadGroup, &open);
        WalkState walk;
        for (int g = 0; g < kGroups; ++g) {
            const hid_t group = H5Gopen2(file, ("g" + std::to_string(g)).c_str(), H5P_DEFAULT);
            // H5Literate advances this position as it goes, so it must start again from 0 for each
            // group.
            hsize_t i = 0;
            H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, &i, readNode, &walk);
            H5Gclose(group);
        }
        benchmark::DoNotOptimize(walk.sum);
        // The ids are closed before the file. With the strong close degree H5Fclose would close
        // them itself, and these calls would then act on stale ids.
        for (const hid_t id : open) H5Gclose(id);
        H5Fclose(file);
    }
}
BENCHMARK(BM_HdfSmallNodesBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Turns off HDF5's automatic error printing, so failing calls do not mix messages into the
    // benchmark output.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered ones, including the iteration suffix. The reporter
    // collects the times during the run, so the ratios can be printed only after it.
    reporter.printRatio("BM_StoreLargeDataset/iterations:2", "BM_HdfLargeDatasetBaseline/iterations:2");
    reporter.printRatio("BM_StoreSmallNodes/iterations:3", "BM_HdfSmallNodesBaseline/iterations:3");
    // The image node has no baseline of its own; it is compared with the same raw write and read
    // as the plain dataset.
    reporter.printRatio("BM_StoreImageNode/iterations:2", "BM_HdfLargeDatasetBaseline/iterations:2");
    std::error_code ignored;
    // The error_code overload does not throw when removal fails, so leftover files do not change
    // the exit status.
    std::filesystem::remove_all(benchFolder(), ignored);
    return 0;
}
