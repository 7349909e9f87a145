// A writable AxF file with a material and one single-angle device spec node, and builders of
// the geometries and instruments the AxF measurement tests store.
#pragma once

#include <cmath>
#include <memory>
#include <string>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/measurement/geometry/aperture.h"

namespace axf_test {

namespace g = ov::measurement::geometry;
using Vector3 = ov::MatrixT<double, 3, 1>;

// Takes a diameter, while the aperture is built from a radius: disc(4) has radius 2.
inline ov::not_null<std::shared_ptr<const g::Aperture>> disc(double diameter, const std::wstring& name = L"") {
    return std::make_shared<const g::DiscAperture>(diameter / 2, name);
}
// The two offsets differ in size and sign, so swapped or dropped coordinates would change the
// stored values.
inline ov::not_null<std::shared_ptr<const g::Aperture>> rectangle(double w, double h) {
    return std::make_shared<const g::RectangularAperture>(ov::SizeT<double>(w, h), ov::PointT<double>(0.5, -0.25),
                                                          L"window");
}
// Gives a unit vector in the x-z plane, tilted from +z towards +x: 0 degrees is (0, 0, 1).
inline Vector3 polar(double degrees) {
    const double a = degrees * M_PI / 180.0;
    return Vector3(std::sin(a), 0.0, std::cos(a));
}

class AxFNodeFixture {
public:
    AxFNodeFixture() { open(false); }
    void open(bool readOnly) {
        // The old file is closed before the same path is opened again.
        file.reset();
        file = std::make_unique<axf::AxFFile>(ov::from_utf8(path.string()), false, readOnly, false);
        // A read-only file cannot take new nodes, so the pointers below keep their old values and
        // the caller must look them up.
        if (readOnly) return;
        specs = file->getDeviceSpecsNode(true);
        auto* materials = file->getMaterialsNode(true);
        // Existing nodes are looked up first, so a second writable open keeps the stored content.
        material = materials->getChild<axf::AxFMaterialNode>("m");
        if (material == nullptr) material = materials->createChild<axf::AxFMaterialNode>("m", false);
        device = specs->getChild<axf::AxFSingleAngleDeviceSpecNode>("dev");
        if (device == nullptr) device = specs->createChild<axf::AxFSingleAngleDeviceSpecNode>("dev", false);
        geometries = device->getGeometriesNode(true);
    }

    // The order matters: path is built from folder, and file is destroyed before the folder that
    // contains it.
    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "measurements.axf";
    std::unique_ptr<axf::AxFFile> file;
    axf::AxFDeviceSpecCollectionNode* specs = nullptr;
    axf::AxFMaterialNode* material = nullptr;
    axf::AxFSingleAngleDeviceSpecNode* device = nullptr;
    axf::AxFMeasurementGeometryCollectionNode* geometries = nullptr;
};

}  // namespace axf_test
