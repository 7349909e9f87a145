/*
 * Runs the image dump step on 3 x 2 inputs and checks what it leaves on disk: file names, image
 * headers, pixel values and the contents of the AxF file. Each table row works in its own
 * temporary folder, so nothing from another row can show up in its results. AlphaInput gives the
 * step its alpha and filled gives constant maps, while exrheader and a Python script read the
 * files back from outside the program. Without h5py the first test fails, whereas the second
 * leaves out its AxF checks.
 */
#include "processing/svbrdffitting/image_dump_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <boost/smart_ptr/make_shared.hpp>

#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/fitting/tests/fake_svbrdf_input.h"
#include "processing/utils/exr_texture.h"
#include "processing/svbrdffitting/tests/progress_recorder.h"
#include "processing/utils/progress.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using Data = FittingStep<float>::FittingData;

// A 3 x 2 input whose alpha query answers one value everywhere.
class AlphaInput : public testing::FakeSvbrdfInput<float> {
public:
    explicit AlphaInput(float alpha) : alpha(alpha) {}
    std::uint64_t getWidth() const override { return 3; }
    std::uint64_t getHeight() const override { return 2; }
    float getAlpha(std::uint64_t, std::uint64_t) const override { return alpha; }

private:
    float alpha;
};

using ProgressLog = test::ProgressRecorder;

// The 3 x 2 size has to agree with AlphaInput; with 3 channels the image holds 18 values.
TexturePtr filled(std::uint64_t channels, float value) {
    auto image = boost::make_shared<KORVELT::utils::Texture<float>>(3, 2, 1, channels);
    image->fill(value);
    return image;
}

// Every regular file below the folder, relative, sorted.
std::vector<std::string> filesBelow(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) names.push_back(std::filesystem::relative(entry.path(), folder).string());
    // Directory iteration has no defined order, so the expected lists are written in sorted order
    // too. std::string compares bytes as unsigned, which puts "dbg/axf/" before a name that starts
    // with a non-ASCII letter.
    std::sort(names.begin(), names.end());
    return names;
}

// Output of a program, or "" when it cannot run.
std::string outputOf(const std::string& program, const std::vector<std::string>& arguments) {
    // A program that fails to start and one with a nonzero exit code both give "", the same as a
    // program that prints nothing. A probe must therefore print something when it succeeds.
    ov::test::ChildProcess child(program, arguments);
    if (!child.started() || child.waitForExit(std::chrono::seconds(60)) != 0) return "";
    return child.output();
}

// Material names, the texture nodes (below the materials) and the named previews of an AxF
// file, one per line.
const char* kListAxF = R"(
import sys, h5py
with h5py.File(sys.argv[1], "r") as f:
    materials = f["com.orvane.Materials"]
    for name in materials:
        print("material", name)
    def visit(name, obj):
        if isinstance(obj, h5py.Dataset) and "com.orvane.Resources/" in name and name.endswith("/Data"):
            print(name.split("com.orvane.Resources/")[-1])
        if isinstance(obj, h5py.Group) and name.split("/")[-2:-1] == ["com.orvane.PreviewImages"]:
            print("preview", name.split("/")[-1])
    materials.visititems(visit)
)";

std::wstring wide(const std::filesystem::path& path) {
    return KORVELT::utils::decodeString(path.string(), KORVELT::utils::TextEncoding::Utf8);
}

// Built at the first call and kept until the program ends, so the reference can be handed to any
// number of steps.
const KORVELT::brdf::BrdfModelInfo& model() {
    static const KORVELT::brdf::BrdfModelInfo info = KORVELT::brdf::test::describe(L"GGX", L"Ross2005", L"Schlick1994Colored");
    return info;
}

TEST(ImageDumpStep, OnlyAnErrorImageGivesTheErrorFileAndTheAxFFile) {
    struct Row {
        std::string leaf;
        std::uint32_t iteration;
        std::vector<std::string> files;
        std::string material;
    };
    // The iteration is padded to at least two digits: 7 becomes 07, 0 becomes 00 and 123 stays
    // whole. The checks below count on files[0] being the AxF file and files[1] the error image.
    const Row rows[] = {
        {"cl_", 7, {"dbg/axf/cl_iter07.axf", "dbg/cl_iter07_error.exr"}, "cl_iter07.axf"},
        {"cl_", 123, {"dbg/axf/cl_iter123.axf", "dbg/cl_iter123_error.exr"}, "cl_iter123.axf"},
        {"\xC3\xA9t\xC3\xA9\xE2\x82\xAC_", 0,
         {"dbg/axf/\xC3\xA9t\xC3\xA9\xE2\x82\xAC_iter00.axf", "dbg/\xC3\xA9t\xC3\xA9\xE2\x82\xAC_iter00_error.exr"},
         "\xC3\xA9t\xC3\xA9\xE2\x82\xAC_iter00.axf"},
    };
    // The script prints 1 after the import, so empty output means that Python or h5py is not
    // available.
    const bool haveH5py = !outputOf("/usr/bin/python3", {"-c", "import h5py; print(1)"}).empty();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.material);
        ov::test::TempFolder folder;
        // Only dbg is made here; the axf folder below it has to come from the step.
        std::filesystem::create_directories(folder / "dbg");
        AlphaInput input(1.0f);
        Data data;
        data.error = filled(1, 0.5f);
        data.iteration = row.iteration;
        // The first argument is a prefix and not a folder: "iter", the number and the ending are
        // put straight after it, so the separator and the leaf name are joined here.
        ImageDumpStep<float> step(wide(folder / "dbg") + L"/" + wide(row.leaf), model(), {10.0, 5.0}, true, true, false);
        ProgressLog progress;
        step.exec(input, data, &progress);
        EXPECT_EQ(filesBelow(folder.path()), row.files);
        // Progress runs in 15 equal parts although just one image is set: value k is k / 15, so
        // the fourth report is 0.2, and the sixteenth is exactly 1.
        ASSERT_EQ(progress.values.size(), 16u);
        for (std::size_t k = 0; k < 15; ++k) EXPECT_DOUBLE_EQ(progress.values[k], k / 15.0);
        EXPECT_EQ(progress.values[15], 1.0);

        // exrheader prints inclusive corners, so (0 0) - (2 1) is an image of 3 x 2. A single Y
        // channel shows that the error was written as grey and not as RGB.
        const std::string exr = outputOf("/usr/bin/exrheader", {(folder.path() / row.files[1]).string()});
        EXPECT_NE(exr.find("(0 0) - (2 1)"), std::string::npos) << exr;
        EXPECT_NE(exr.find("channels (type chlist):\n    Y, 32-bit floating-point"), std::string::npos) << exr;
        if (haveH5py) {
            const std::string axf = outputOf("/usr/bin/python3", {"-c", kListAxF, (folder.path() / row.files[0]).string()});
            // The whole text is compared, so a texture node in the file would fail the test: with
            // only an error image the file holds the material and its default preview.
            EXPECT_EQ(axf, "material " + row.material + "\npreview default\n");
        } else {
            ADD_FAILURE() << "h5py missing";
        }
    }
}

TEST(ImageDumpStep, AlphaDecidesTransparencyAndTheDiffuseDump) {
    struct Row {
        float alpha;
        bool clampAlpha;
        bool unpremultiply;
        bool transparent;     // the AxF file carries the alpha image
        bool diffuseDivided;  // the diffuse dump is un-premultiplied
    };
    // The last two rows have the same alpha and clamp and differ only in unpremultiply:
    // transparency stays, and just the division of the diffuse dump goes away.
    const Row rows[] = {
        {1.0f, false, true, false, false},
        {0.98f, true, true, false, false},  // clamped to opaque
        {0.98f, false, true, true, true},
        {0.96f, true, true, true, true},    // 0.97 after the clamp
        {0.96f, true, false, true, false},
    };
    const bool haveH5py = !outputOf("/usr/bin/python3", {"-c", "import h5py; print(1)"}).empty();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.alpha) + (row.clampAlpha ? " clamped" : "") +
                     (row.unpremultiply ? " unpremultiplied" : ""));
        ov::test::TempFolder folder;
        AlphaInput input(row.alpha);
        Data data;
        data.diffuse = filled(3, 0.25f);
        data.normal = filled(3, 0.0f);
        data.specular = filled(3, 0.1f);
        data.lobe = filled(1, 0.3f);
        ImageDumpStep<float> step(wide(folder.path()) + L"/d_", model(), {10.0, 5.0}, row.unpremultiply, row.clampAlpha,
                                  false);
        // No progress listener is passed, so the step must also run without one.
        step.exec(input, data, nullptr);
        EXPECT_EQ(data.diffuse->data()[0], 0.25f);  // the fitting data is left alone

        ov::Image<float> dumped;
        ASSERT_TRUE(KORVELT::utils::readTextureOpenEXR(wide(folder / "d_iter00_diffuse.exr"), dumped, nullptr));
        // 3 x 2 pixels with 3 channels make 18 values.
        ASSERT_EQ(dumped.getValueCount(), 18u);
        // 0.25 / 0.98 is about 0.2551 and 0.25 / 0.97 about 0.2577, so the bound 0.255 lies just
        // below both quotients. An undivided 0.25 is exact in binary and can be compared for
        // equality.
        if (row.diffuseDivided)
            EXPECT_GT(dumped.data()[0], 0.255f);
        else
            EXPECT_EQ(dumped.data()[0], 0.25f);
        if (haveH5py) {
            const std::string axf =
                outputOf("/usr/bin/python3", {"-c", kListAxF, (folder.path() / "axf" / "d_iter00.axf").string()});
            EXPECT_NE(axf.find("material d_iter00.axf\n"), std::string::npos) << axf;
            // Compared as a truth value, so an alpha image in an opaque material fails just as a
            // missing one does in a transparent material.
            EXPECT_EQ(axf.find("TransparencyFilter/Alpha/Data") != std::string::npos, row.transparent) << axf;
        }
    }
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
