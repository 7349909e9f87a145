// The encoder from measurement to AxF file in one process: a synthetic measurement encoded
// with the default and with the importers' effective parameters, through the flakes BTF's
// receiver, written, read back with our reader and checked with h5py and exrheader.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/command_output.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/carpaint/carpaint_btf.h"
#include "processing/carpaint/carpaint_encoder.h"
#include "processing/carpaint/carpaint_eval.h"
#include "processing/carpaint/flake_texture_creator.h"
#include "processing/carpaint/tests/encoder_fixture.h"
#include "processing/utils/progress.h"

namespace {

namespace cp = KORVELT::fitting::carpaint::v2;
namespace fxe = KORVELT::fitting::carpaint::test;
using Encoder = cp::CarPaintEncoder;

// Root mean square of measured - model over the debug file's lines, and the mean measured value.
std::pair<double, double> fitResidual(const std::filesystem::path& file) {
    // Each line is read as eight whitespace-separated numbers, of which only the last two are
    // used: index 6 is the measured value, index 7 the model's. A file that does not open gives no
    // lines and is caught by the check after the loop.
    std::ifstream in(file);
    double sumSquares = 0, sumValues = 0;
    int lines = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        double d[8];
        for (double& x : d) fields >> x;
        // The first line without eight readable numbers ends the sum, so a half-filled d is never
        // used and whatever follows that line is not counted.
        if (!fields) break;
        sumSquares += (d[6] - d[7]) * (d[6] - d[7]);
        sumValues += d[6];
        ++lines;
    }
    // ASSERT needs a void function, so this records the failure and carries on; the divisor of at
    // least 1 then gives {0, 0} instead of 0 / 0.
    EXPECT_GT(lines, 0) << file;
    return {std::sqrt(sumSquares / std::max(lines, 1)), sumValues / std::max(lines, 1)};
}

// Prints one fact per line for the test to search as substrings. visititems names objects by their
// path from the file's root, so the test matches the tail of a name. view reinterprets the stored
// 16-bit words as half floats without converting their values.
std::string h5pyListing(const std::filesystem::path& path) {
    static const char* script = R"(import sys, h5py
f = h5py.File(sys.argv[1], "r")
g = f["com.orvane.Materials"]["m"]["com.orvane.Representations"]["0"]
text = lambda v: v.decode() if isinstance(v, bytes) else str(v)
print("type", text(g.attrs["axf.type"]))
def show(name, obj):
    if isinstance(obj, h5py.Dataset):
        print("dataset", name, obj.dtype, "x".join(str(n) for n in obj.shape))
f.visititems(show)
import numpy
patch = f["com.orvane.Materials/m/com.orvane.Resources/DodAzuze2/Flakes/Patch0/Data"][()].view(numpy.float16)
print("flakes finite", bool(numpy.isfinite(patch).all()), "varying", bool(patch.max() > patch.min()))
)";
    return KORVELT::brdf::test::h5pyOutput(script, path.string());
}

struct EncodingRun {
    const char* name;
    bool effective;
};

}  // namespace

TEST(CarPaintEncoding, MeasurementToAxF) {
    const fxe::SyntheticPaint paint;
    const auto measurement = fxe::syntheticMeasurement(paint, true);
    for (const EncodingRun run : {EncodingRun{"default parameters", false}, EncodingRun{"effective parameters", true}}) {
        SCOPED_TRACE(run.name);
        const ov::test::TempFolder folder;
        // The space in the name is why the shell commands below quote their paths; the accented
        // letters have to survive the conversion to a wide string.
        const std::filesystem::path debug = folder / "débug ü";
        Encoder::Parameters parameters;
        if (run.effective) parameters = cp::effectiveParameters(parameters);
        // Set after effectiveParameters, so both runs end up with these two values whatever it
        // returned.
        parameters.debugDir = ov::from_utf8(debug.string());
        parameters.flakeTextureSize = 32;

        Encoder encoder({}, L"");
        const KORVELT::utils::Progress progress;
        cp::fitBrdfWithColorTable(*measurement, encoder, axf::resource::ColorSpec::sRgbE(), parameters, progress);
        // The adaptor is given the address of the encoder's own flakes, so the synthesized slices
        // land in the carPaintData that writeRepresentation stores later.
        cp::BTFDataAdaptor adaptor(&encoder.carPaintData.flakes);
        cp::synthesizeFlakes({measurement}, encoder, adaptor, axf::resource::ColorSpec::sRgbE(), parameters, progress);
        ASSERT_TRUE(encoder.carPaintData.flakes.holdsData());

        const std::filesystem::path path = folder / "paint.axf";
        {
            // The scope destroys the writing file object before the same path is opened for
            // reading. The material name "m" is shared with the reader and the Python script.
            axf::AxFFile file(ov::from_utf8(path.string()), false, false, false);
            ASSERT_TRUE(file.isOpen());
            auto* material = file.getMaterialsNode(true)->getOrCreateChild<axf::AxFMaterialNode>("m", true);
            ASSERT_NE(encoder.writeRepresentation(material, "", nullptr), nullptr);
        }

        // Declared outside the block because the checks below use it after the file object is
        // gone.
        KORVELT::cpa2::CarPaintData read;
        {
            axf::AxFFile file(ov::from_utf8(path.string()), false, true, false);
            ASSERT_TRUE(file.isOpen());
            auto* material = file.getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m");
            ASSERT_NE(material, nullptr);
            auto* node = material->getRepresentationsNode(false)->getRepresentationChild(0);
            ASSERT_NE(node, nullptr);
            read.readFromAxF(node, axf::resource::ColorSpec::sRgbE(), 0, nullptr, nullptr);
        }
        EXPECT_EQ(read.numLobes, encoder.carPaintData.numLobes);
        EXPECT_FLOAT_EQ(read.coating.getUniformIOR(), 1.5f);
        EXPECT_EQ(read.colorTable.getDimensions(), ov::ImageDimensions(64, 64, 1, 3));
        EXPECT_EQ(read.flakes.numThetaF, 24u);
        EXPECT_EQ(read.flakes.numThetaI, 12u);
        // Stops here when there are no flakes, before patches[0] is indexed.
        ASSERT_TRUE(read.flakes.holdsData());
        EXPECT_EQ(read.flakes.patches[0].getWidth(), 32u);

        // The BRDF read back meets the generating values at the measured geometries, within what
        // the fit itself left over.
        const auto [rms, meanValue] = fitResidual(debug / "brdf_fit.txt");
        // The fit models what an instrument reads of the paint: both runs meet the readings to the
        // minimizer's tolerance, and the importers' one-lobe fit returns the paint that made them.
        EXPECT_LT(rms, 1e-5 * meanValue) << ov::test::commandOutput("cat '" + (debug / "brdf_fit.txt").string() + "'");
        // The default run is not compared parameter by parameter; it is held to the values it
        // produces, by the residual above and the geometries below.
        if (run.effective) {
            EXPECT_NEAR(read.diffuse, paint.diffuse, 1e-3 * paint.diffuse);
            EXPECT_NEAR(read.lobes[0].amount, paint.lobe.amount, 1e-3 * paint.lobe.amount);
            EXPECT_NEAR(read.lobes[0].roughness, paint.lobe.roughness, 1e-3 * paint.lobe.roughness);
        }
        const auto coat = read.coating.createTransmissionModel();
        static const float up[3] = {0.0f, 0.0f, 1.0f};
        for (const std::wstring& name : fxe::syntheticColorGeometries()) {
            SCOPED_TRACE(ov::to_utf8(name));
            const auto [light, view] = fxe::directionsOf(name);
            const double truth = fxe::syntheticValue(paint, light, view);
            // View goes before light here, the reverse of syntheticValue. The coat's transmission
            // is not symmetric in the two, so swapping them would change the result.
            const double model = KORVELT::cpa2::evalBrdfScalar(read, coat, read.coating.getUniformIOR(), up, view, light);
            // The absolute term dominates for small values: with a mean reading of 0.2 the rms
            // limit is 2e-6, so 4 * rms adds at most 8e-6 to 1e-4.
            EXPECT_NEAR(model, truth, 4.0 * rms + 1e-4);
            // The colour table gives the paint's colour, red over blue 1.2 / 0.8.
            float rgb[3];
            // Lobes, coat and scale multiply all channels alike and cancel in the ratio, which
            // leaves the colour table's own: 1.2 / 0.8 = 1.5, accepted from 1.4 to 1.6.
            KORVELT::cpa2::evalBrdf(rgb, 1.0f, read, coat, read.coating.getUniformIOR(), up, read.colorTable, view, light);
            EXPECT_NEAR(rgb[0] / rgb[2], 1.5, 0.1);
        }

        const std::string listing = h5pyListing(path);
        EXPECT_NE(listing.find("type com.orvane.ClearCoatFilter"), std::string::npos) << listing;
        EXPECT_NE(listing.find("PatchesLookupTable int32"), std::string::npos) << listing;
        // Half floats stored as their bits, one dataset per patch.
        EXPECT_NE(listing.find("Flakes/Patch0/Data uint16 32x32x3"), std::string::npos) << listing;
        // Finite rules out NaN and infinity in the first patch, varying rules out a constant one.
        EXPECT_NE(listing.find("flakes finite True varying True"), std::string::npos) << listing;

        const std::string header =
            ov::test::commandOutput("exrheader '" + (debug / "colortable.exr").string() + "' 2>&1");
        // The window's bounds are inclusive, so (0 0) - (63 63) is 64 x 64 pixels, the size of the
        // colour table read back above.
        EXPECT_NE(header.find("16-bit floating-point"), std::string::npos) << header;
        EXPECT_NE(header.find("(0 0) - (63 63)"), std::string::npos) << header;
        EXPECT_TRUE(std::filesystem::is_directory(debug / "color_table"));
    }
}
