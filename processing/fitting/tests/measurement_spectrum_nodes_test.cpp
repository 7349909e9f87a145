/*
 * Checks that the spectral samples of a measurement are written as spectrum nodes into an AxF
 * file, and that an independent HDF5 reader finds them there. The test writes the same measurement
 * twice into one resource collection and checks the returned nodes through the AxF classes. It
 * then closes the file and lets a Python script open it with h5py to check names, types, storage
 * and values. The file has to be closed before the script starts.
 */
#include "processing/fitting/measurement_spectrum_nodes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "axf/axf_file.h"
#include "axf/node_names.h"
#include "axf/nodes/node_classes.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/bidirectional_spot_geometry.h"

namespace {

using namespace KORVELT::fitting;
namespace m = ov::measurement;

// The directions are the same for each sample; only the name differs, and the node names come from
// it.
std::shared_ptr<const m::BidirectionalSpotGeometry> spot(const std::wstring& name) {
    const m::SpotGeometry::AperturePtr disc =
        std::shared_ptr<const m::geometry::Aperture>(std::make_shared<m::geometry::DiscAperture>(2.0, L""));
    return m::BidirectionalSpotGeometry::fromPolarCoordinates(15.0, 0.0, 45.0, 180.0, disc, name, {}).get();
}

// Four values rising in steps of 0.25 from first. These are exact in single precision, so the
// script can compare with == and can tell by the first value which sample was written.
m::Measurement::SamplePointer spectral(const std::wstring& name, float first) {
    Eigen::VectorXf wavelengths(4);
    wavelengths << 400.0f, 500.0f, 600.0f, 700.0f;
    Eigen::RowVectorXf values(4);
    values << first, first + 0.25f, first + 0.5f, first + 0.75f;
    return std::make_shared<const m::ReflectanceSample>(values, m::ColorSpecification(wavelengths), spot(name));
}

// Has a colour matrix instead of wavelengths, so there is no spectrum to write for it.
m::Measurement::SamplePointer trichromatic(const std::wstring& name) {
    return std::make_shared<const m::ReflectanceSample>(ov::MatrixT<float, 3, 1>(0.1f, 0.2f, 0.3f),
                                                        ov::MatrixT<float, 3, 3>::identity(), spot(name));
}

TEST(WriteMeasurementSpectra, OneSpectrumNodePerSpectralSampleAsH5pyReadsThem) {
    if (!ov::test::systemPythonHas("h5py")) GTEST_SKIP() << "h5py is missing";

    ov::test::TempFolder folder;
    const std::filesystem::path path = folder / "spectra.axf";
    // "a/b" needs escaping; "dup" comes twice; "rgb" has no wavelengths.
    auto measurement = std::make_shared<m::Measurement>(std::make_shared<const m::MultiAngleDeviceDescription>(L"x", L"m", L"1"),
                                                        L"id", L"Panel/1");
    // The order matters: the two "dup" samples start at 1 and 2, and the script expects 1, so the
    // first of equal names is the one written.
    measurement->addSamples({spectral(L"a/b", 0.0f), spectral(L"dup", 1.0f), spectral(L"dup", 2.0f), trichromatic(L"rgb")});
    {
        // The inner block limits the file's lifetime: it is destroyed at the closing brace, before
        // h5py opens the same path.
        axf::AxFFile file(ov::from_utf8(path.string()), false, false, false);
        ASSERT_TRUE(file.isOpen());
        // The material name "m" is part of the path that the script opens, so both have to change
        // together.
        auto* material = file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
        auto* resources = material->createChild<axf::AxFResourceCollectionNode>("com.orvane.Resources", false);
        ASSERT_NE(resources, nullptr);

        axf::AxFResourceCollectionNode* first = writeMeasurementSpectra(measurement, resources);
        ASSERT_NE(first, nullptr);
        // A slash separates path levels in HDF5, so "Panel/1" cannot be a node name as it stands.
        EXPECT_EQ(first->getName(), axf::escapeNodeName(L"Panel/1"));
        EXPECT_EQ(first->getChildNames("", true),
                  (std::vector<std::string>{axf::escapeNodeName(L"a/b"), "dup"}));
        // The second collection of the same measurement is made unique.
        axf::AxFResourceCollectionNode* second = writeMeasurementSpectra(measurement, resources);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->getName(), axf::escapeNodeName(L"Panel/1") + "_1");
    }

    // Type attributes are compared as bytes and as str, since h5py returns either, depending on
    // how the string is stored. The sorted names put the plain collection before the one with
    // "_1", as a prefix sorts first. Chunks of None mean a contiguous dataset.
    const std::string script = R"(
import sys, h5py, numpy as np
f = h5py.File(sys.argv[1], "r")
resources = f["/com.orvane.Materials/m/com.orvane.Resources"]
names = sorted(resources.keys())
assert len(names) == 2 and names[1] == names[0] + "_1", names
c = resources[names[0]]
assert c.attrs["axf.type"] in (b"com.orvane.ResourceCollection", "com.orvane.ResourceCollection"), c.attrs["axf.type"]
assert len(c.keys()) == 2, list(c.keys())
assert "dup" in c and "rgb" not in c, list(c.keys())
escaped = [k for k in c.keys() if k != "dup"][0]
assert "/" not in escaped, escaped
for name, first in ((escaped, 0.0), ("dup", 1.0)):
    node = c[name]
    t = node.attrs["axf.type"]
    assert t in (b"com.orvane.Spectrum", "com.orvane.Spectrum"), t
    for ds in ("Wavelengths", "Data"):
        d = node[ds]
        assert d.dtype == np.float32 and d.shape == (4,), (name, ds, d.dtype, d.shape)
        assert d.chunks is None, (name, ds, d.chunks)
        assert not any(a.startswith("axf.datatype") for a in d.attrs.keys()), (name, ds, list(d.attrs.keys()))
    assert list(node["Wavelengths"][()]) == [400.0, 500.0, 600.0, 700.0]
    assert list(node["Data"][()]) == [first, first + 0.25, first + 0.5, first + 0.75], (name, node["Data"][()])
)";
    // With -c, sys.argv[1] is the first argument after the script, here the file path. A failed
    // assert ends Python with a non-zero exit code, and its output goes into the test message.
    ov::test::ChildProcess check("/usr/bin/python3", {"-c", script, path.string()});
    ASSERT_TRUE(check.started());
    EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
}

}  // namespace
