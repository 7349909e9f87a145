// An AxF file whose one material holds a GGX SVBRDF of 4 x 2 texels over 10 x 5 mm, written by
// the SVBRDF record's writer: what the metadata step derives its material properties from.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <boost/filesystem/path.hpp>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "libs/base/string_conversion.h"
#include "processing/brdf/tests/svbrdf_test_support.h"

namespace postprocessing_test {

inline void writeSvbrdfMaterial(const boost::filesystem::path& path, const std::string& name) {
    axf::AxFFile file(ov::from_utf8(path.string()), true, false, false);
    if (!file.isOpen()) throw std::runtime_error("cannot create " + path.string());
    auto* material = file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>(name, false);
    KORVELT::brdf::svbrdf record = KORVELT::brdf::test::record(L"Schlick1994");
    std::int32_t index = -1;
    if (material == nullptr || !record.writeRepresentation(material, index, axf::AxFVersion(1, 0, 0), 0))
        throw std::runtime_error("cannot write the SVBRDF of " + path.string());
}

}  // namespace postprocessing_test
