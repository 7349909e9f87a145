// The files the store writes, read by independent readers (h5py and h5dump) once closed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <numeric>

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/node_names.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"
#include "libs/base/tests/child_process.h"

namespace axf {
namespace {

// h5py is installed for the system python only.
constexpr const char* kPython = "/usr/bin/python3";

// Fills missing with the reason for the skip only when it returns false.
bool toolsPresent(std::string& missing) {
    if (::access("/usr/bin/h5dump", X_OK) != 0) {
        missing = "h5dump (hdf5-tools) is not installed";
        return false;
    }
    ov::test::ChildProcess probe(kPython, {"-c", "import h5py"});
    // A probe that runs past 30 seconds yields no exit status, which also compares unequal to 0
    // and counts as missing.
    if (!probe.started() || probe.waitForExit(std::chrono::seconds(30)) != 0) {
        missing = "h5py (python3-h5py) is not importable by /usr/bin/python3";
        return false;
    }
    return true;
}

TEST(OutsideCheckTest, IndependentReadersSeeTheFormat) {
    std::string missing;
    if (!toolsPresent(missing)) GTEST_SKIP() << missing;
    ov::test::TempFolder folder;
    const auto path = folder / "outside.axf";
    {
        AxFFile file(test::wide(path), false, false, false);
        ASSERT_TRUE(file.isOpen());
        auto* materials = file.getMaterialsNode(true);
        file.getResourcesNode(true);
        file.getColorSpecsNode(true);
        file.getDeviceSpecsNode(true);
        // The slash would split an HDF5 path if it were not escaped; the other characters cover
        // non-ASCII, a code point beyond 16 bits, control characters and "$(x)".
        materials->createChild(escapeNodeName(L"K\u00F6ln/\u20AC ?.\U0001F600"), AxFMaterialNode::getTypeName(), false)
            ->createChild(escapeNodeName(L"$(x)\x01\x7F"), AxFRegularNode::getTypeName(), false);
        auto* node = file.getRootNode()->createChild("n", AxFRegularNode::getTypeName(), false);
        node->setComment(L"Caf\u00E9");
        node->setId(L"5 \u20AC");
        std::vector<float> values(7680);  // 30720 bytes
        std::iota(values.begin(), values.end(), 0.0f);
        const std::uint64_t n = values.size(), small = 10;
        // Only the first 10 floats, 40 bytes, are written from the shared buffer.
        node->writeDataset("compact", values.data(), H5T_NATIVE_FLOAT, 4, 1, &small, nullptr);
        node->writeDataset("chunked", values.data(), H5T_NATIVE_FLOAT, 4, 1, &n, nullptr);
        // Same data and size as "chunked"; only the compression level differs, so it must change
        // before this write.
        file.setCompressionLevel(0);
        node->writeDataset("contiguous", values.data(), H5T_NATIVE_FLOAT, 4, 1, &n, nullptr);
        file.setCompressionLevel(1);

        node->writeLink("ColorSpec", "$(MATERIAL)/x");
        auto* newer = file.getRootNode()->createChild("newer", AxFRegularNode::getTypeName(), false);
        node->setSupersededBy({1, 8, 0}, newer);
        // The columns are not in alphabetical order and the strings differ in length.
        node->writeTable("table", {{"b", std::vector<float>{1.5f, 2.5f}}, {"a", std::vector<std::string>{"xy", "z"}}});
        node->writeTable("longs", {{"l", std::vector<AxFLong32>{AxFLong32{-5}}},
                                   {"u", std::vector<AxFULong32>{AxFULong32{5}}}});
        // 3840 doubles of 8 bytes are 30720 bytes, as much as the large float datasets.
        node->writeTable("bigtable", {{"v", std::vector<double>(3840, 0.5)}});
    }
    // Without OV_SOURCE_DIR the script is looked up from the working directory, which must then be
    // the source root.
    const std::string script = std::string(std::getenv("OV_SOURCE_DIR") ? std::getenv("OV_SOURCE_DIR") : ".") +
                               "/axf/tests/outside_check.py";
    // Runs after the block above has closed the file; folder is still in scope, so the file exists
    // while the script reads it.
    ov::test::ChildProcess check(kPython, {script, path.string()});
    ASSERT_TRUE(check.started());
    EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
}

}  // namespace
}  // namespace axf
