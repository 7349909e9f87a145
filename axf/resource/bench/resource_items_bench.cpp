// Building a material item whose 10 representations share 4 textures of 2048 x 2048 x 3 floats,
// against reading the same 4 datasets with H5Dread. The item loads one Resource per location
// list, so its time should stay close to the raw reads. Prints the ratio.
#include <benchmark/benchmark.h>

#include <hdf5.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/material_item.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"
#include "libs/base/bench/ratio_reporter.h"
#include "libs/base/string_conversion.h"

namespace {

using namespace axf::resource;

// One texture is 2048 * 2048 * 3 = 12582912 floats, or 48 MiB, and the four together 192 MiB. The
// baseline sizes its buffers from this constant too.
constexpr std::uint64_t kSize = 2048;
constexpr int kRepresentations = 10;
constexpr int kTextures = 4;

// Links the two benchmarks and main(): the path and dataset names come from writing the file, the
// resource count from the load benchmark.
struct Fixture {
    std::filesystem::path path;
    std::vector<std::string> datasets;  // HDF5 paths of the four "Data" sets
    std::size_t distinctResources = 0;
};

// The seed shifts the pattern, so no two textures have the same contents: their first values are
// 0, 0.007, 0.014 and 0.021.
ResourcePtr makeTexture(int seed) {
    const double size[2] = {50, 50};
    axf::ResourceType color;
    color.assign(axf::EResourceTypeBase::Color);
    auto resource = boost::make_shared<Resource>(1, color, size, axf::ImageOrigin());
    Texture image(kSize, kSize, 1, 3);
    for (std::uint64_t i = 0; i < image.getValueCount(); ++i)
        image.data()[i] = static_cast<float>((i * 31 + static_cast<std::uint64_t>(seed) * 7) % 1000) / 1000.0f;
    resource->addImagePiece(image, {}, {});
    resource->setColorSpec(ColorSpec::sRgbE());
    return resource;
}

// The first call writes the file and later calls return the same record. Both benchmarks call it
// before their loops, which keeps the writing out of the measured time.
const Fixture& fixture() {
    static const Fixture made = [] {
        Fixture f;
        // An unset or empty TMPDIR falls back to /tmp. The process id in the file name keeps runs
        // at the same time apart.
        const char* tmp = std::getenv("TMPDIR");
        f.path = std::filesystem::path(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") /
                 ("resource-items-bench-" + std::to_string(::getpid()) + ".axf");
        {
            // The enclosing braces end the life of this file object before the fixture is
            // returned, so the benchmarks open a file that is no longer held for writing.
            axf::AxFFile file(ov::from_utf8(f.path.string()), true, false, false);
            AxFMaterialItem material;
            std::vector<ResourcePtr> textures;
            for (int t = 0; t < kTextures; ++t) textures.push_back(makeTexture(t));
            for (int r = 0; r < kRepresentations; ++r) {
                auto diffuse = std::make_unique<AxFRepresentationItem>(axf::AxFRepresentationKind::DiffuseModel);
                diffuse->setParameter<std::wstring>("Model", L"Lambert");
                // Sharing is by pointer: representations 0, 4 and 8 get texture 0, while 3 and 7
                // get texture 3.
                diffuse->setResourceItem(axf::DiffuseColor, std::make_unique<AxFResourceItem>(textures[r % kTextures], 0));
                material.addChild(std::move(diffuse));
            }
            if (!material.writeToFile(file, "m", 0, false, nullptr, nullptr)) std::abort();
            std::set<std::string> seen;
            for (int r = 0; r < kRepresentations; ++r) {
                axf::AxFRepresentationNode* node = file.getMaterial("m")->getRepresentationByIndex(r);
                axf::AxFResourceNode* data = getResourceNodeAt(node->getLookupOperator(axf::DiffuseColor, false), 0);
                if (data == nullptr) std::abort();
                // insert() reports true only for a path not met before, so the baseline reads a
                // dataset once however many representations refer to it.
                if (seen.insert(data->getPath()).second) f.datasets.push_back(data->getPath() + "/Data");
            }
        }
        return f;
    }();
    return made;
}

void BM_MaterialItemLoad(benchmark::State& state) {
    const Fixture& f = fixture();
    axf::AxFFile file(ov::from_utf8(f.path.string()), false, true, false);
    for (auto _ : state) {
        // The item is built and destroyed inside the loop body, so its destruction is part of the
        // measured time.
        AxFMaterialItem item(file.getMaterial("m"), false);
        std::set<const Resource*> distinct;
        // Compares addresses, not contents: one Resource per representation would give 10, full
        // sharing gives 4.
        for (const auto& child : item.children) distinct.insert(child->resourceItems.at(axf::DiffuseColor)->resource.get());
        const_cast<Fixture&>(f).distinctResources = distinct.size();
        benchmark::DoNotOptimize(item.children.data());
    }
}
// The fixed iteration count becomes part of the reported name, which is why main() asks for names
// ending in "/iterations:3".
BENCHMARK(BM_MaterialItemLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

// The data alone: the four datasets read whole into float buffers.
void BM_H5DreadBaseline(benchmark::State& state) {
    const Fixture& f = fixture();
    // A failed open needs no check of its own, as H5Dopen2 then fails on the bad handle and the
    // loop aborts.
    const hid_t file = H5Fopen(f.path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    for (auto _ : state) {
        for (const std::string& name : f.datasets) {
            // Allocated anew for each dataset, so allocation and zero filling are timed as well.
            // H5S_ALL reads the whole set, so the buffer must hold all of it.
            std::vector<float> values(kSize * kSize * 3);
            const hid_t set = H5Dopen2(file, name.c_str(), H5P_DEFAULT);
            if (set < 0 || H5Dread(set, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0) std::abort();
            H5Dclose(set);
            benchmark::DoNotOptimize(values.data());
        }
    }
    H5Fclose(file);
}
BENCHMARK(BM_H5DreadBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("resources loaded for %d representations: %zu (textures: %d)\n", kRepresentations,
                fixture().distinctResources, kTextures);
    if (const auto r = reporter.ratio("BM_MaterialItemLoad/iterations:3", "BM_H5DreadBaseline/iterations:3"))
        std::printf("material item load / H5Dread of the same data: %.2f (goal: at most 1.5)\n", *r);
    // Comes last because both benchmarks need the file. If a filter excluded them, the fixture()
    // call in the printf above creates it and this line still removes it.
    std::filesystem::remove(fixture().path);
    return 0;
}
