// Shared pieces of the DodAzuze2 tests: a file with one material, records filled with small
// known values, and h5dump as the independent reader of what was written.
#pragma once

#include <gtest/gtest.h>
#include <hdf5.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/command_output.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/carpaint/carpaint_data.h"

namespace KORVELT::cpa2::test {

inline brdf::CoatingLayer::Specification smoothCoat() {
    return {brdf::TransmissionModelEntry(std::wstring(L"RefractiveDirac")),
            brdf::TransmissionVariantEntry(std::wstring(L"NoSolidAngleCompression")), brdf::BrdfModelEntry(),
            brdf::BrdfVariantEntry(), brdf::FresnelVariantEntry(std::wstring(L"SimpleFresnel"))};
}

inline void setCoat(CarPaintData& data, float ior = 1.5f) {
    static const float up[3] = {0.0f, 0.0f, 1.0f};
    data.coating.setupFromValues(smoothCoat(), up, ior, 0.0f, 0.0f, nullptr, 0.0f,
                                 axf::resource::ColorSpec::sRgbE());
}

// A flakes BTF of 2 x 2 slices of 2 x 3 pixels (3 channels); slice value = 1 + 10 r + c + x / 100.
inline void fillFlakes(CarpaintBTF& btf, std::uint64_t rows = 2, std::uint64_t columns = 2) {
    btf.initialize(2, 3, 10.0f, 8, 8, columns, rows, axf::resource::ColorSpec::sRgbE());
    for (std::uint64_t r = 0; r < rows; ++r)
        for (std::uint64_t c = 0; c < columns; ++c) {
            ov::Image<Imath::half> slice(ov::ImageDimensions(2, 3, 1, 3));
            for (std::uint64_t i = 0; i < slice.getValueCount(); ++i)
                slice.data()[i] = Imath::half(1.0f + 10.0f * float(r) + float(c) + float(i) / 100.0f);
            btf.patches.setSlice(c, r, slice);
        }
}

// Lobes i = {0.1 (i + 1), 0.2 + 0.1 i, 0.5 + 0.1 i}; a 4 x 3 colour table of 3 channels.
inline void fillRecord(CarPaintData& data, int model, int lobes, bool flakes) {
    data.model = model;
    data.numLobes = lobes;
    data.diffuse = 0.25f;
    for (int i = 0; i < kMaxLobes; ++i) data.lobes[i] = {0.1f * float(i + 1), 0.2f + 0.1f * float(i), 0.5f + 0.1f * float(i)};
    data.colorTable.resize(ov::ImageDimensions(4, 3, 1, 3));
    for (std::uint64_t i = 0; i < data.colorTable.getValueCount(); ++i) data.colorTable.data()[i] = 0.5f + float(i) / 64.0f;
    setCoat(data);
    if (flakes) fillFlakes(data.flakes);
}

// A record as a new representation of the material. No writer makes GGX lobes (no released AxF
// version holds them), but the readers take them: for model 1 the record's Cook-Torrance tree
// gets a GGX specular model in place of its own, laid out as the readers expect it.
inline axf::AxFRepresentationNode* writeRecord(CarPaintData& data, axf::AxFMaterialNode* material) {
    if (data.model != 1) return data.writeToAxF(material, "", nullptr);
    data.model = 0;
    axf::AxFRepresentationNode* node = data.writeToAxF(material, "", nullptr);
    data.model = 1;
    axf::AxFSpecularModelNode* cookTorrance = findSpecularModel(node);
    auto* operands = dynamic_cast<axf::AxFRepresentationEnumerationNode*>(cookTorrance->getParent());
    const std::string name = cookTorrance->getName();
    operands->removeChild(name);
    auto* ggx = operands->createChild<axf::AxFGGXSpecularModelNode>(name, true);
    const std::uint8_t fresnel = 1;
    ggx->writeBooleanDataset("Fresnel", &fresnel, 0, nullptr);
    ov::SmartEnum<brdf::EFresnelVariantBase> schlick;
    schlick.assign(brdf::EFresnelVariantBase::Schlick1994);
    brdf::writeFresnelVariant(ggx, schlick);
    brdf::writeNumLobes(ggx, data.numLobes);
    const LobeWriter writer{ggx, data.numLobes, true};
    for (int i = 0; i < data.numLobes; ++i) {
        writer.writeLobeResource(i, axf::SpecularColor, {data.lobes[i].amount}, "");
        writer.writeLobeResource(i, axf::SpecularLobes, {data.lobes[i].roughness}, "");
        writer.writeLobeResource(i, axf::Fresnel, {data.lobes[i].f0}, "");
    }
    return node;
}

class CarPaintFile : public ::testing::Test {
protected:
    void SetUp() override { open(false); }
    void open(bool readOnly) {
        material = nullptr;
        file = std::make_unique<axf::AxFFile>(ov::from_utf8(path().string()), false, readOnly, false);
        ASSERT_TRUE(file->isOpen());
        if (!readOnly) {
            material = file->getMaterialsNode(true)->getOrCreateChild<axf::AxFMaterialNode>("m", true);
        } else if (axf::AxFMaterialCollectionNode* materials = file->getMaterialsNode(false)) {
            material = materials->getChild<axf::AxFMaterialNode>("m");
        }
    }
    // An empty file again, for the next row of a table.
    void fresh() {
        file.reset();
        std::filesystem::remove(path());
        open(false);
    }
    void reopen(bool readOnly) {
        file.reset();
        open(readOnly);
    }
    axf::AxFRepresentationNode* representation(int index) {
        axf::AxFRepresentationEnumerationNode* list = material->getRepresentationsNode(false);
        return list != nullptr ? list->getRepresentationChild(static_cast<std::uint64_t>(index)) : nullptr;
    }
    std::filesystem::path path() const { return folder / "paint.axf"; }
    // h5dump's output for the arguments (the file is closed first, so it sees every write).
    std::string dump(const std::string& arguments) {
        file.reset();
        material = nullptr;
        return ov::test::commandOutput("h5dump " + arguments + " '" + path().string() + "' 2>&1");
    }

    ov::test::TempFolder folder;
    std::unique_ptr<axf::AxFFile> file;
    axf::AxFMaterialNode* material = nullptr;
};

// Datasets written through the HDF5 C API into a file the store has closed.
class H5File {
public:
    explicit H5File(const std::filesystem::path& path) : id(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT)) {
        EXPECT_GE(id, 0);
    }
    ~H5File() {
        if (id >= 0) H5Fclose(id);
    }
    H5File(const H5File&) = delete;
    H5File& operator=(const H5File&) = delete;
    void writeUInt16(const std::string& name, const std::uint64_t* dims, int rank, const std::uint16_t* data) {
        std::vector<hsize_t> extent(dims, dims + rank);
        write(name, H5T_STD_U16LE, H5T_NATIVE_UINT16, H5Screate_simple(rank, extent.data(), nullptr), data);
    }
    void writeFloat(const std::string& name, float value) {
        write(name, H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, H5Screate(H5S_SCALAR), &value);
    }

    // Chunked, never written: no storage is allocated for it.
    void createChunkedFloat(const std::string& name, const std::uint64_t* dims, int rank) {
        H5Ldelete(id, name.c_str(), H5P_DEFAULT);
        std::vector<hsize_t> extent(dims, dims + rank), chunk(rank, 1);
        const hid_t space = H5Screate_simple(rank, extent.data(), nullptr);
        const hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
        H5Pset_chunk(plist, rank, chunk.data());
        const hid_t set = H5Dcreate2(id, name.c_str(), H5T_IEEE_F32LE, space, H5P_DEFAULT, plist, H5P_DEFAULT);
        EXPECT_GE(set, 0) << name;
        H5Dclose(set);
        H5Pclose(plist);
        H5Sclose(space);
    }

private:
    void write(const std::string& name, hid_t fileType, hid_t memType, hid_t space, const void* data) {
        H5Ldelete(id, name.c_str(), H5P_DEFAULT);
        const hid_t set = H5Dcreate2(id, name.c_str(), fileType, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        EXPECT_GE(set, 0) << name;
        EXPECT_GE(H5Dwrite(set, memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, data), 0) << name;
        H5Dclose(set);
        H5Sclose(space);
    }
    hid_t id;
};

inline const std::string kMaterialPath = "/com.orvane.Materials/m/com.orvane.Representations";

}  // namespace KORVELT::cpa2::test
