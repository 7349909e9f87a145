// The files of the metadata step's tests: a definition set of the material's name, stamps,
// dominant colour and size, and what an AxF file's material holds as h5py reads it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "libs/base/tests/child_process.h"

namespace postprocessing_test {

// The identification group of a material: name, stamps, colour and size.
inline const char* const kMaterialDefinitions =
    "<AxFMetaDataDefinitions ID='M' DisplayName='Material' AxFNode='com.orvane'><properties>"
    "<Group ID='G' AxFNode='MaterialIdentification'>"
    "<Property ID='Name' DataType='String' AxFProperty='MaterialName'/>"
    "<Property ID='Created' DataType='DateTime' AxFProperty='CreationTimeStamp'/>"
    "<Property ID='Encoder' DataType='String' AxFProperty='EncoderVersion'/>"
    "<Property ID='L' DataType='Decimal' AxFProperty='LabL'/>"
    "<Property ID='R' DataType='Integer' AxFProperty='R'/>"
    "<Property ID='Gr' DataType='Integer' AxFProperty='G'/>"
    "<Property ID='B' DataType='Integer' AxFProperty='B'/>"
    "<Property ID='W' DataType='Decimal' AxFProperty='MaterialWidth'/>"
    "<Property ID='H' DataType='Decimal' AxFProperty='MaterialHeight'/>"
    "</Group></properties><DedicatedProperties>"
    "<MaterialName ID='Name'/><CreationTimeStamp ID='Created'/><EncoderVersion ID='Encoder'/>"
    "<MaterialDominantColorLabD65_L ID='L'/><MaterialDominantColorRgbD65_R ID='R'/>"
    "<MaterialDominantColorRgbD65_G ID='Gr'/><MaterialDominantColorRgbD65_B ID='B'/>"
    "<MaterialWidth ID='W'/><MaterialHeight ID='H'/>"
    "</DedicatedProperties></AxFMetaDataDefinitions>";

// Every dataset of the material's metadata groups as "group/name=value", one a line, sorted;
// "no metadata" without the node.
inline const char* const kMetadataScript = R"(
import sys, h5py
with h5py.File(sys.argv[1], 'r') as f:
    materials = f['com.orvane.Materials']
    print('materials=' + ','.join(sorted(materials.keys())))
    material = materials[sys.argv[2]]
    if 'com.orvane.MetaData' not in material:
        print('no metadata')
        sys.exit(0)
    lines = []
    def visit(name, item):
        if isinstance(item, h5py.Dataset):
            value = item[()]
            if isinstance(value, bytes):
                value = value.decode('latin-1')  # the store's single-byte text
            elif hasattr(value, 'tolist'):
                value = value.tolist()
            lines.append(name + '=' + str(value))
    material['com.orvane.MetaData'].visititems(visit)
    for line in sorted(lines):
        print(line)
)";

inline std::string metadataAsRead(const std::filesystem::path& file, const std::string& material) {
    ov::test::ChildProcess check("/usr/bin/python3", {"-c", kMetadataScript, file.string(), material});
    if (!check.started()) return "python3 did not start";
    const std::optional<int> code = check.waitForExit(std::chrono::seconds(60));
    if (!code) return "h5py timed out";
    return *code == 0 ? check.output() : "exit " + std::to_string(*code) + ": " + check.output();
}

}  // namespace postprocessing_test
