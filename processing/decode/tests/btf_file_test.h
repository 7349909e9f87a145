// The DFMF and DPVF representations the matrix-factorised decoders' tests build with the node
// types: a material "m" of one representation whose channel matrices follow simple patterns.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "libs/base/tests/temp_folder.h"

namespace KORVELT::decode::test {

// A DFMF or DPVF representation of W x H texels, three channels, k luminance components and
// chromaK chroma components (k when 0), with `views` x `lights` directions (no tables when either
// is 0) and identity decorrelating transform. The factors are all non-negative when asked.
struct BtfFile {
    // Members are destroyed in reverse order of declaration, so the file object goes before the
    // folder object that holds its path. Keep the folder first.
    ov::test::TempFolder folder;
    std::unique_ptr<axf::AxFFile> file;
    axf::AxFMaterialNode* material = nullptr;
    axf::AxFChunkedDataNode* btf = nullptr;
    axf::AxFResourceCollectionNode* resources = nullptr;

    // Builds the whole file in order: material and representation, direction tables, colour
    // transform, then the factor chunks with the list that ties them to channels. The three node
    // pointers are set on the way and belong to the tree of file, so they must not be used after
    // this object is gone.
    BtfFile(bool perView, int width, int height, std::uint64_t views, std::uint64_t lights, std::uint64_t k,
            std::uint64_t chromaK = 0, bool nonNegative = false) {
        file = std::make_unique<axf::AxFFile>((folder / "btf.axf").wstring(), false, false, false);
        material = file->getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
        auto* representations = material->getRepresentationsNode(true);
        btf = perView ? static_cast<axf::AxFChunkedDataNode*>(representations->appendChild<axf::AxFDpvfNode>())
                      : representations->appendChild<axf::AxFDfmfNode>();
        resources = material->getMaterialResourcesNode(true);
        if (views > 0 && lights > 0) {
            // The third field cycles through five values while the last one goes once round the
            // circle, so directions that share the third field still differ. Six views get 0.2,
            // 0.3, 0.4, 0.5, 0.6 and 0.2 again.
            std::vector<axf::AxFChunkedDataNode::ViewEntry> v;
            for (std::uint64_t i = 0; i < views; ++i)
                v.push_back({static_cast<int>(i + 1), 0, 0.2f + 0.1f * static_cast<float>(i % 5),
                             6.2831853f * static_cast<float>(i) / static_cast<float>(views)});
            btf->setViews(v);
            // The same scheme with a cycle of four, 0.3 to 0.6, so the light table does not repeat
            // the view table.
            std::vector<axf::AxFChunkedDataNode::LightEntry> l;
            for (std::uint64_t i = 0; i < lights; ++i)
                l.push_back({static_cast<int>(i + 1), 0, 0, 0, 0.3f + 0.1f * static_cast<float>(i % 4),
                             6.2831853f * static_cast<float>(i) / static_cast<float>(lights)});
            btf->setLights(l);
        }
        // With the identity the three channels pass through the file's own transform unchanged.
        const std::float_t identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const std::uint64_t nine = 9;
        btf->writeDataset("DecorrelatingTransform", identity, axf::nativeTypeId(axf::NativeType::float32), 4, 1,
                          &nine, nullptr);
        std::vector<std::string> locations;
        std::vector<axf::ChannelChunkPair> pairs;
        // The per-view kind gets one chunk per view and channel, with a row per light; the other
        // kind gets one chunk per channel, with a row per view and light pair. For 4 views and 10
        // lights that is 4 chunks of 10 rows or 1 chunk of 40. The lower bound of 1 keeps the
        // matrices from being empty when there are no tables.
        const std::uint64_t chunksPerChannel = perView ? std::max<std::uint64_t>(views, 1) : 1;
        const std::uint64_t angularRows = perView ? std::max<std::uint64_t>(lights, 1)
                                                  : std::max<std::uint64_t>(views * lights, 1);
        for (int c = 0; c < 3; ++c)
            for (std::uint64_t j = 0; j < chunksPerChannel; ++j) {
                const std::uint64_t columns = c == 0 || chromaK == 0 ? k : chromaK;
                // Channel first, then chunk, as in "c0_3". Tests fetch nodes by this name to
                // damage them.
                const std::string name = "c" + std::to_string(c) + "_" + std::to_string(j);
                auto* data = resources->createChild<axf::AxFPcaCompressedDataNode>(name, true);
                std::vector<float> u(angularRows * columns), s(static_cast<std::uint64_t>(width * height) * columns);
                for (std::size_t i = 0; i < u.size(); ++i) u[i] = angularValue(c, j, i);
                // The pattern runs from -0.1 to 0.22, so adding 0.11 lifts it to 0.01 to 0.33. The
                // angular factors start at 0.1 and need no shift.
                for (std::size_t i = 0; i < s.size(); ++i) s[i] = spatialValue(c, j, i) + (nonNegative ? 0.11f : 0.0f);
                data->writeFloatArray("MatrixU", u.data(), {angularRows, columns});
                data->writeFloatArray("MatrixSxV", s.data(), {static_cast<std::uint64_t>(width * height), columns});
                writeInt(data, "WidthPixel", width);
                writeInt(data, "HeightPixel", height);
                // The two lists grow together: entry n of one describes entry n of the other.
                locations.push_back(name);
                pairs.push_back({c, static_cast<int>(j)});
            }
        axf::getChunkedDataNode(btf, true)->writeChannelChunkPairs(locations, pairs);
    }
    // Values from 0.1 to 0.32. As 7 and 23 share no factor, 23 consecutive indices give 23
    // different values, so a swapped row or component shows up. Channel 1, chunk 2, index 3 gives
    // 28 % 23 = 5, hence 0.15.
    static float angularValue(int c, std::uint64_t j, std::size_t i) {
        return 0.01f * static_cast<float>((i * 7 + j * 3 + static_cast<std::size_t>(c)) % 23) + 0.1f;
    }
    // Channel 1, chunk 1, index 2 gives 13 % 17 = 13, hence 0.16; a remainder below 5 gives a
    // negative value.
    static float spatialValue(int c, std::uint64_t j, std::size_t i) {
        return 0.02f * static_cast<float>((i * 5 + j + static_cast<std::size_t>(c) * 2) % 17) - 0.1f;
    }
    static void writeInt(axf::AxFBaseNode* node, const std::string& name, std::int32_t value) {
        const std::uint64_t one = 1;
        node->writeDataset(name, &value, axf::nativeTypeId(axf::NativeType::int32), 4, 1, &one, nullptr);
    }
    // A tile synthesis map of width x height values over tilesX x tilesY stored tiles.
    void addSynthesisMap(const std::vector<std::int32_t>& values, std::uint64_t mapWidth, std::uint64_t mapHeight,
                         int tilesX, int tilesY, int tileWidth, int tileHeight) {
        // The tile layout goes on the representation node, while the map itself becomes a resource
        // that is reached by name.
        for (const auto& [name, value] : std::vector<std::pair<const char*, int>>{
                 {"NumTilesX", tilesX}, {"NumTilesY", tilesY}, {"TileWidthPixel", tileWidth},
                 {"TileHeightPixel", tileHeight}})
            writeInt(btf, name, value);
        auto* map = resources->getOrCreateChild<axf::AxFDataNode>("synth", true);
        // The write takes its extent from these two numbers alone, so values must hold mapWidth *
        // mapHeight entries.
        const std::uint64_t dims[2] = {mapWidth, mapHeight};
        map->removeDataset("Data");
        map->writeDataset("Data", values.data(), axf::nativeTypeId(axf::NativeType::int32), 4, 2, dims, nullptr);
        // The lookup operator names the resource; this string must equal the node name used above.
        btf->getLookupOperator(axf::SynthLUT, true)->writeStringArray("ResourceLocations", std::vector<std::string>{"synth"});
    }
};

}  // namespace KORVELT::decode::test
