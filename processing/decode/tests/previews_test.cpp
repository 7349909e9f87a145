// Preview images of representations written into real AxF files: the loop over a material's
// representations with its progress and failures, the colour spec choice, the CPU path against
// the decoder's own render, translucent materials through the preview scene (kept to a few
// pixels: the scene samples adaptively up to its fixed cap), and the stored record read back
// with h5py.
#include "processing/decode/previews.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/previews.h"
#include "axf/resource/uniform_color.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/color/spectrum.h"
#include "axf/resource/representation_item.h"
#include "processing/brdf/layered_representation.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/decode/decoder_registry.h"
#include "processing/decode/tests/decode_test_support.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"
#include "processing/utils/tests/log_capture.h"
#include "processing/utils/texture.h"

namespace KORVELT::decode {
namespace {

using axf::decoding::v1_9::detail::PixelOutRange;
using axf::resource::ColorSpec;
using brdf::svbrdf;
using brdf::test::constant;
using brdf::test::makeSpec;
using brdf::test::record;
using brdf::test::texture;

// A 4 x 2 texture of a spectral colour over 400-700 nm in 31 samples.
brdf::SvbrdfResourcePtr spectralTexture(float start) {
    // The 31 channels have to match the 31 wavelengths of the colour spec set below, spaced (700 -
    // 400) / 30 = 10 nm apart.
    auto r = texture(31, start);
    r->setColorSpec(
        ColorSpec::createSpectral(ov::getRegularWavelengths(400.0f, 700.0f, ov::SampleCount{31}), "spectral"));
    return r;
}

svbrdf spectralRecord() {
    svbrdf s = record(L"Schlick1994");
    // Both colour slots are replaced, so no RGB colour of the plain record is left beside the
    // spectral ones in these two slots.
    s.parameterResources[axf::DiffuseColor] = spectralTexture(0.2f);
    s.parameterResources[axf::SpecularColor] = spectralTexture(0.1f);
    return s;
}

svbrdf transmissiveRecord() {
    svbrdf s = record(L"Schlick1994");
    // The transmission colour is what sets this record apart from the opaque one; its preview is
    // expected to be composited over a background.
    s.parameterResources[axf::TransmissionColor] = texture(3, 0.5f);
    return s;
}

// Opaque in the first texels, then more and more see-through.
svbrdf alphaRecord() {
    svbrdf s = record(L"Schlick1994");
    auto alpha = texture(1, 0.95f, L"Alpha");
    // Fills the 4 x 2 texels with 1.0, 0.9 and so on down to 0.3. The stored preview is later
    // required to hold an alpha below 0.5, which these last texels make possible.
    for (std::uint64_t i = 0; i < 8; ++i) alpha->pieces[0]->front().data()[i] = 1.0f - 0.1f * static_cast<float>(i);
    s.parameterResources[axf::TransparencyAlpha] = alpha;
    return s;
}

// The GGX record under a rough clear coat: a transmissive layered representation over an SVBRDF.
svbrdf coatedRecord() {
    svbrdf s = record(L"Schlick1994");
    // The class written for this record is TransmissiveLayered, the same as for a coated
    // translucent material, although there is an SVBRDF and no volume under the coat. The tests
    // use it to show that the two are told apart.
    s.setCoating(makeSpec(L"RefractiveDirac", nullptr, L"GGX", L"Ross2005", L"SimpleFresnel"), true);
    auto& slots = s.coatingParameterResources;
    // The chained assignments put one and the same resource into the transmission and the specular
    // slot.
    slots[axf::TransmissionNormal] = slots[axf::SpecularNormal] = constant({0.0f, 0.0f, 1.0f}, L"Normal");
    slots[axf::TransmissionIOR] = slots[axf::SpecularIOR] = constant({1.5f}, L"IOR");
    slots[axf::SpecularLobes] = constant({0.2f}, L"Lobe");
    return s;
}

axf::resource::UniformColor spectral(float value) {
    const Eigen::VectorXf wavelengths = ov::getRegularWavelengths(400.0f, 700.0f, ov::SampleCount{31});
    // A flat spectrum: the same value at all 31 wavelengths from 400 to 700 nm.
    return axf::resource::UniformColor(ov::Spectrum(wavelengths, Eigen::VectorXf::Constant(31, value)));
}

template <class E>
ov::SmartEnum<E> entry(typename E::value_type value) {
    // Goes through assign() on a default-constructed SmartEnum, which keeps the coating settings
    // below to one line each.
    ov::SmartEnum<E> e;
    e.assign(value);
    return e;
}

// A thin, weakly scattering chip (few events per path keep the adaptive render short); its
// rough GGX coat is stored as a layering operator.
translucency::TranslucentMaterial translucentMaterial() {
    translucency::TranslucentMaterial m;
    m.ior = 1.5;
    m.phaseG = 0.3;
    // Scattering is a quarter of the total, 0.1 / (0.3 + 0.1), so absorption ends most paths
    // early. Both spectra use the same wavelengths, which the simulation needs; a later test
    // breaks this on purpose.
    m.sigmaA = spectral(0.3f);
    m.sigmaS = spectral(0.1f);
    m.coating.transmissionModel = entry<brdf::ETransmissionModelBase>(brdf::ETransmissionModelBase::GGX);
    m.coating.reflectionModel = entry<brdf::EBrdfModelTypeBase>(brdf::EBrdfModelTypeBase::GGX);
    m.coating.reflectionVariant = entry<brdf::EBrdfModelVariantBase>(brdf::EBrdfModelVariantBase::Ross2005);
    m.setUniformTransmissionLobe(0.25);
    return m;
}

// Progress values in order; cancels from the first report when asked to.
class Listener : public utils::ProgressListener {
public:
    explicit Listener(bool cancel = false) : cancel(cancel) {}
    void log(const std::wstring&) override {}
    void setActionText(const std::wstring&) override {}
    // Cancels once a report has come in, so the render is already running when it is told to stop.
    bool wasCanceled() override { return cancel && reports > 0; }
    void setProgress(double fraction) override {
        // The counter is atomic, so wasCanceled() may read it from a thread other than the one
        // that reports.
        ++reports;
        values.push_back(fraction);
    }
    utils::ThreadCount getThreadCount() override { return utils::ThreadCount(4, 0); }

    bool cancel;
    std::atomic<int> reports{0};
    std::vector<double> values;
};

class PreviewsTest : public ::testing::Test {
protected:
    using Writer = std::function<void(axf::AxFMaterialNode*)>;

    // The logger call comes first inside the comma expression, so it is done by the time the
    // capture is constructed.
    PreviewsTest() : capture(((void)utils::globalLogger(), L"decode")) {}

    // Takes the record by value and keeps the copy in the lambda, so the writer stays valid after
    // the caller's temporary is gone. The lambda is mutable so that the copy is not const when it
    // is written.
    static Writer svbrdfWriter(svbrdf s) {
        return [s](axf::AxFMaterialNode* m) mutable {
            std::int32_t index = -1;
            ASSERT_TRUE(s.writeRepresentation(m, index, axf::AxFVersion(1, 0, 0), 0));
        };
    }
    enum class Translucent { Layered, Filtered, Bare };
    // The rough coat as a layering operator over the volume, a smooth coat as a clear-coat
    // filter around it, or the volume alone.
    static Writer translucentWriter(Translucent form) {
        return [form](axf::AxFMaterialNode* m) {
            translucency::TranslucentMaterial material = translucentMaterial();
            // Default settings drop the rough coat. What is then written is a clear-coat filter
            // node of class Volumetric, as the test of the translucent materials checks.
            if (form == Translucent::Filtered) material.coating = translucency::CoatingSettings();
            std::int32_t index = -1;
            if (form == Translucent::Bare) {
                // Bypasses writeToAxF() and writes the base layer alone. The temporary layered
                // representation lives until the end of the full expression, so it outlasts the
                // write.
                ASSERT_TRUE(material.toLayeredRepresentation(false)->getBaseLayer()->writeToNode(m, index, 0, false,
                                                                                                 nullptr));
            } else {
                ASSERT_TRUE(material.writeToAxF(m, index, 0, false));
            }
        };
    }

    // Representations 0, 1, ... of material "m" in a new file, opened again for writing.
    void write(const std::vector<Writer>& writers) {
        {
            // The block closes the new file before reopen() opens the same path.
            axf::AxFFile out(ov::from_utf8(path), true, false, false);
            ASSERT_TRUE(out.isOpen());
            auto* m = out.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
            ASSERT_NE(m, nullptr);
            // The writers run in order, and their position becomes the representation index used
            // by the tests.
            for (const Writer& w : writers) w(m);
        }
        reopen();
    }
    void reopen() {
        // The old file is released first. Assigning the new pointer directly would construct the
        // second AxFFile while the first still had the path open.
        file.reset();
        file = std::make_unique<axf::AxFFile>(ov::from_utf8(path), false, false, false);
        ASSERT_TRUE(file->isOpen());
        // Fetched again on each reopen, since the earlier pointer belonged to the file just
        // released.
        material = file->getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m");
        ASSERT_NE(material, nullptr);
    }
    axf::AxFRepresentationNode* representation(std::uint64_t index) {
        return material->getRepresentationByIndex(index);
    }

    // The stored default preview of the representation, empty when there is none.
    ov::Image<float> storedDefault(std::uint64_t index) {
        ov::Image<float> image;
        // Without a stored preview the image stays empty with width 0, so a width above 0 serves
        // the tests as proof that something was stored.
        axf::AxFResourceNode* stored = representation(index)->getDefaultPreviewImage(0);
        if (stored != nullptr) {
            EXPECT_TRUE(stored->readImage(image, 0, false));
        }
        return image;
    }

    // Runs the script on the closed file with the path as its argument; skipped without h5py.
    void checkWithH5py(const std::string& script) {
        // The skip returns from this helper alone; the calling test goes on with its next
        // statement.
        if (!ov::test::systemPythonHas("h5py")) GTEST_SKIP() << "h5py is missing";
        // Closes the file before another process reads it. `material` and the nodes found through
        // it must not be used afterwards, so this call belongs at the end of a test.
        file.reset();
        EXPECT_EQ(brdf::test::h5pyOutput(script.c_str(), path), "ok\n");
    }

    static std::shared_ptr<axf::resource::PreviewImage> renderWith(const PreviewImageParameters& parameters,
                                                                   axf::AxFRepresentationNode* node, bool background) {
        // Builds the reference image straight from the decoder, without the preview code. The
        // origins and the sRGB,E spec have to match what the preview code uses, because the pixels
        // are compared exactly.
        auto decoder = createCPUDecoder(node, ColorSpec::sRgbE(), test::origin(test::kBottomLeft), nullptr);
        // An ASSERT_ macro cannot be used in a function that returns a value, so the failure is
        // recorded here and null is returned below.
        EXPECT_NE(decoder, nullptr);
        if (!decoder) return nullptr;
        utils::Texture<float> image(parameters.width, parameters.height, 1, 3);
        const int size[2] = {static_cast<int>(parameters.width), static_cast<int>(parameters.height)};
        const float sizeMM[2] = {parameters.widthMM, parameters.heightMM};
        // The second output range is empty, so the reference holds three colour channels and no
        // alpha.
        decoder->renderImage(PixelOutRange{image.data(), 3}, PixelOutRange{}, background, size, sizeMM,
                             test::origin(test::kTopLeft));
        // The image is moved after the render has filled it; its data pointer was handed out
        // before that.
        return axf::resource::makePreviewImage(std::move(image), sizeMM, decoder->getTextureOrigin(),
                                               ColorSpec::sRgbE(), std::nullopt);
    }

    const PreviewCreator& creator = constants::previewCreatorStamp();
    // Comes before `path` and `file`, so it is constructed before them and destroyed after them.
    ov::test::TempFolder folder;
    std::string path = (folder / "previews.axf").string();
    std::unique_ptr<axf::AxFFile> file;
    axf::AxFMaterialNode* material = nullptr;
    utils::test::LogCapture capture;
};

TEST(PreviewImageParametersTest, DefaultsAndTheColourSpecChoice) {
    PreviewImageParameters p;
    EXPECT_EQ(p.name, "default");
    EXPECT_EQ(p.width, 256u);
    EXPECT_EQ(p.height, 256u);
    EXPECT_EQ(p.widthMM, 50.0f);
    EXPECT_EQ(p.heightMM, 50.0f);
    EXPECT_FALSE(p.colorSpec);

    // With no preset spec, the flag decides: false gives sRGB,E and true a spectral spec.
    EXPECT_EQ(p.chooseColorSpec(false), ColorSpec::sRgbE());
    const auto spectralSpec = p.chooseColorSpec(true);
    ASSERT_TRUE(spectralSpec);
    EXPECT_EQ(spectralSpec->getName(), "spectral");
    const auto* wavelengths = dynamic_cast<const axf::resource::SpectralColorSpec*>(spectralSpec.get());
    ASSERT_NE(wavelengths, nullptr);
    ASSERT_EQ(wavelengths->wavelengthVector().size(), 31);
    EXPECT_EQ(wavelengths->wavelengthVector()[0], 400.0f);
    // 31 samples over 300 nm leave 30 steps of 10 nm.
    EXPECT_EQ(wavelengths->wavelengthVector()[1], 410.0f);
    EXPECT_EQ(wavelengths->wavelengthVector()[30], 700.0f);

    p.colorSpec = ColorSpec::xyzE();
    EXPECT_EQ(p.chooseColorSpec(true), ColorSpec::xyzE()) << "a preset spec wins";
    EXPECT_EQ(p.chooseColorSpec(false), ColorSpec::xyzE());
}

// Each side is halved with whole-number division and then raised to at least 1: 255 gives 127, 3
// gives 1, and 1 gives 0, which becomes 1.
TEST(PreviewImageParametersTest, TheTranslucentRenderRunsAtHalfSizeAndAtLeastOnePixel) {
    struct Case {
        std::size_t width, height, renderedWidth, renderedHeight;
    };
    const Case cases[] = {
        {256, 256, 128, 128}, {255, 256, 127, 128}, {1, 1, 1, 1}, {3, 1, 1, 1}, {1, 300, 1, 150},
    };
    for (const Case& c : cases) {
        const auto [w, h] = volumetricRenderSize(c.width, c.height);
        EXPECT_EQ(w, c.renderedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(h, c.renderedHeight) << c.width << " x " << c.height;
    }
}

TEST_F(PreviewsTest, NoRepresentationsIsSuccessAndStoresNothing) {
    write({});
    Listener listener;
    // A loop over nothing succeeds, with or without a listener, and reports no progress.
    EXPECT_TRUE(computeMaterialPreviews(PreviewImageParameters(), material, creator, &listener));
    EXPECT_TRUE(computeMaterialPreviews(PreviewImageParameters(), material, creator, nullptr));
    EXPECT_TRUE(listener.values.empty());
    // Asking for previews must not create the representations node as a side effect.
    EXPECT_EQ(material->findRepresentationsNode(), nullptr);
    // Naming one index is stricter than the loop: the missing representation is a failure and
    // leaves a warning.
    EXPECT_FALSE(computeRepresentationPreview(PreviewImageParameters(), material, 0, creator, nullptr));
    EXPECT_TRUE(capture.has(L"warning", L"No representation #0 in material node.")) << capture.dump();
}

TEST_F(PreviewsTest, AFailingRepresentationDoesNotStopTheOthers) {
    write({svbrdfWriter(record(L"Schlick1994")), svbrdfWriter(record(L"Schlick1994")),
           svbrdfWriter(record(L"Schlick1994"))});
    // Overwrites the class of the middle record with an unknown one, so no CPU decoder can be
    // created for it. Its neighbours stay intact, which shows that the loop goes on after a
    // failure.
    representation(1)->writeWStringDataset("RepresentationClass", L"NoSuchClass");

    Listener listener;
    // One failure makes the whole call return false, although the other two previews are stored.
    EXPECT_FALSE(computeMaterialPreviews(PreviewImageParameters(), material, creator, &listener));
    EXPECT_GT(storedDefault(0).getWidth(), 0u);
    EXPECT_EQ(representation(1)->getPreviewImageCount(0), 0u);
    EXPECT_GT(storedDefault(2).getWidth(), 0u);
    // The single failure leaves three warnings: that no decoder was created, that the
    // representation has no preview, and which index it was.
    EXPECT_TRUE(capture.has(L"warning", L"failed to create CPU decoder for representation.")) << capture.dump();
    EXPECT_TRUE(capture.has(L"warning", L"failed to compute preview image for representation."));
    EXPECT_TRUE(capture.has(L"warning", L"Computing preview image for representation #1 failed."));
    EXPECT_EQ(capture.count(L"Computing preview image for representation #0 failed."), 0);

    ASSERT_FALSE(listener.values.empty());
    // Progress reaches 1 even though a representation failed.
    EXPECT_EQ(listener.values.back(), 1.0);
    for (std::size_t i = 1; i < listener.values.size(); ++i)
        EXPECT_LE(listener.values[i - 1], listener.values[i]) << "report " << i;
    // Each of the three representations takes a third of the range, so the borders 1/3 and 2/3
    // must appear as exact values among the reports.
    for (const double third : {1.0 / 3.0, 2.0 / 3.0})
        EXPECT_NE(std::find(listener.values.begin(), listener.values.end(), third), listener.values.end()) << third;
}

TEST_F(PreviewsTest, SpectralDataRendersAllWavelengthsOtherDataSrgb) {
    write({svbrdfWriter(spectralRecord()), svbrdfWriter(record(L"Schlick1994"))});
    // Checks the premise first: the channel counts below mean something only if the two records
    // differ in this respect.
    ASSERT_TRUE(representation(0)->usesSpectralData());
    ASSERT_FALSE(representation(1)->usesSpectralData());
    EXPECT_TRUE(computeMaterialPreviews(PreviewImageParameters(), material, creator, nullptr)) << capture.dump();
    // One channel per wavelength here, against three for the sRGB,E preview of the other record.
    EXPECT_EQ(storedDefault(0).getChannels(), 31u);
    EXPECT_EQ(storedDefault(1).getChannels(), 3u);
    EXPECT_TRUE(capture.has(L"info", L"Compute spectral preview image of size 256x256 pixels at 50x50mm"))
        << capture.dump();
    EXPECT_TRUE(capture.has(L"info", L"Compute sRGB,E preview image of size 256x256 pixels at 50x50mm"));
}

TEST_F(PreviewsTest, StoredPixelsAreTheDecodersRenderAndTheRecordReadsBack) {
    write({svbrdfWriter(record(L"Schlick1994")), svbrdfWriter(transmissiveRecord()), svbrdfWriter(alphaRecord()),
           svbrdfWriter(coatedRecord())});
    PreviewImageParameters parameters;
    parameters.width = 24;
    parameters.height = 16;
    // The height keeps its default of 50 mm. With unequal values in both pixels and mm, swapped
    // sides would show up in the checks.
    parameters.widthMM = 30.0f;
    ASSERT_TRUE(computeMaterialPreviews(parameters, material, creator, nullptr)) << capture.dump();

    struct Case {
        const char* name;
        std::uint64_t index;
        bool composited;
        std::uint64_t channels;
    };
    // `composited` is the background flag for the reference render. Just the alpha record expects
    // a fourth channel; the transmissive one is already blended with its background and stays at
    // three.
    const Case cases[] = {
        {"opaque", 0, false, 3},
        {"transmission over the checkerboard", 1, true, 3},
        {"alpha kept", 2, false, 4},
        {"coated", 3, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ov::Image<float> stored = storedDefault(c.index);
        ASSERT_EQ(stored.getWidth(), 24u);
        ASSERT_EQ(stored.getHeight(), 16u);
        ASSERT_EQ(stored.getChannels(), c.channels);
        const auto expected = renderWith(parameters, representation(c.index), c.composited);
        ASSERT_NE(expected, nullptr);
        std::size_t differing = 0;
        // Compares colours exactly, stepping by the stored channel count on one side and by 3 on
        // the other. With alpha kept, channel 2 of pixel 10 is value 42 in the stored image and 32
        // in the reference. Differences are counted, so a mismatch gives one failure and not up to
        // 24 * 16 * 3 = 1152.
        for (std::uint64_t p = 0; p < 24 * 16; ++p)
            for (std::uint64_t k = 0; k < 3; ++k)
                if (stored.data()[p * c.channels + k] != expected->image.data()[p * 3 + k]) ++differing;
        EXPECT_EQ(differing, 0u);
        if (c.channels == 4) {
            float lowest = 1.0f;
            // Alpha is the fourth value of a pixel. The reference has none, so the test looks for
            // its lowest value: a channel filled with 1 would fail.
            for (std::uint64_t p = 0; p < 24 * 16; ++p) lowest = std::min(lowest, stored.data()[p * 4 + 3]);
            EXPECT_LT(lowest, 0.5f) << "the alpha channel is the decoder's";
        }
    }
    {
        SCOPED_TRACE("the composite differs from the plain render");
        // A control for the transmissive case: if the background changed nothing, the comparison
        // above would pass without proving any compositing. Both images have three channels, so
        // the same index means the same value.
        const auto plain = renderWith(parameters, representation(1), false);
        const ov::Image<float> stored = storedDefault(1);
        bool differs = false;
        for (std::uint64_t i = 0; i < stored.getValueCount(); ++i)
            differs |= stored.data()[i] != plain->image.data()[i];
        EXPECT_TRUE(differs);
    }

    // Reads the record with a separate HDF5 reader, so an error shared by the project's own writer
    // and reader cannot hide. The data shape is rows, columns, channels, hence (16, 24, n). Where
    // an image node names a successor, the script follows it after removing the representation
    // prefix. This comes last because it closes the file.
    checkWithH5py(R"(
import sys, h5py
f = h5py.File(sys.argv[1], 'r')
reps = f['com.orvane.Materials/m/com.orvane.Representations']
channels = {'0': 3, '1': 3, '2': 4, '3': 3}
def text(d):
    v = d[()]
    return v.decode() if isinstance(v, bytes) else str(v)
for name in sorted(reps.keys()):
    rep = reps[name]
    p = rep['com.orvane.PreviewImageParameters/default']
    assert text(p['Illumination']) == 'PointLight', text(p['Illumination'])
    assert text(p['Technique']) == 'CPUDecoder', text(p['Technique'])
    assert text(p['Creator']) == 'Korvelt', text(p['Creator'])
    assert list(p['CreatorVersion'][()]) == [1, 9, 3], p['CreatorVersion'][()]
    assert text(p['CreatorVersionSuffix']) == ' SP1', repr(text(p['CreatorVersionSuffix']))
    assert 'RenderedWithClearCoat' not in p, name
    images = rep['com.orvane.PreviewImages/default']
    if 'NodeSupersededBy' in images:
        images = rep[text(images['NodeSupersededBy']).replace('$(REPRESENTATION)/', '')]
    assert images['0/Data'].shape == (16, 24, channels[name]), (name, images['0/Data'].shape)
    assert float(images['WidthMM'][()]) == 30.0 and float(images['HeightMM'][()]) == 50.0
print('ok')
)");
}

TEST_F(PreviewsTest, TranslucentMaterialsTakeTheVolumetricPath) {
    write({translucentWriter(Translucent::Layered), translucentWriter(Translucent::Filtered),
           translucentWriter(Translucent::Bare), svbrdfWriter(coatedRecord())});
    // Representations 0 and 3 have the same class, yet the first holds a volume and the other an
    // SVBRDF. The log counts below show that they take different paths, so the class alone does
    // not decide.
    EXPECT_EQ(representation(0)->getRepresentationClass(true).wstring(), L"TransmissiveLayered");
    EXPECT_EQ(representation(1)->getRepresentationClass(true).wstring(), L"Volumetric");
    EXPECT_NE(dynamic_cast<axf::AxFClearCoatFilterNode*>(representation(1)), nullptr);
    EXPECT_EQ(representation(2)->getRepresentationClass(true).wstring(), L"Volumetric");
    EXPECT_EQ(representation(3)->getRepresentationClass(true).wstring(), L"TransmissiveLayered");

    struct Case {
        std::size_t width, height;
    };
    // Both sizes are rendered as a single pixel: 3 x 2 halves to 1 x 1, and 1 x 1 cannot get
    // smaller.
    for (const Case& c : {Case{3, 2}, Case{1, 1}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        PreviewImageParameters parameters;
        parameters.width = c.width;
        parameters.height = c.height;
        Listener listener;
        ASSERT_TRUE(computeMaterialPreviews(parameters, material, creator, &listener)) << capture.dump();
        // The second round writes to the same file, so the size check also shows that the new
        // default preview is the one found, not that of the first round.
        for (std::uint64_t index : {0u, 1u, 2u, 3u}) {
            const ov::Image<float> stored = storedDefault(index);
            EXPECT_EQ(stored.getWidth(), c.width) << index;
            EXPECT_EQ(stored.getHeight(), c.height) << index;
        }
        EXPECT_EQ(listener.values.back(), 1.0);
        const std::wstring size = std::to_wstring(c.width) + L"x" + std::to_wstring(c.height);
        // Three of the four representations contain a volume. The capture still holds the lines of
        // the first round, and the size in the text keeps the rounds apart. The words run together
        // here because the text must match the logged line exactly.
        EXPECT_EQ(capture.count(L"Compute spectralpreview image of size " + size +
                                L" pixels at 50x50mm at half resolution for Volumetric representation"),
                  3)
            << capture.dump();
        EXPECT_EQ(capture.count(L"Compute sRGB,E preview image of size " + size + L" pixels at 50x50mm"), 1)
            << "the coat over an SVBRDF renders through its CPU decoder";
    }

    // Half the rows are rendered, one report each, and the image is scaled to the size asked for.
    PreviewImageParameters parameters;
    // 3 x 4 is rendered as 1 x 2, so there are two rows and the reports are 1/2 and 2/2.
    parameters.width = 3;
    parameters.height = 4;
    Listener rows;
    const auto preview =
        renderVolumetricPreview(parameters, translucentMaterial(), parameters.chooseColorSpec(true), &rows);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(rows.values, (std::vector<double>{0.5, 1.0}));
    EXPECT_EQ(preview->image.getWidth(), 3u);
    EXPECT_EQ(preview->image.getHeight(), 4u);
    // The spec chosen for spectral data has 31 wavelengths, and scaling the image up keeps them
    // all.
    EXPECT_EQ(preview->image.getChannels(), 31u);
    EXPECT_EQ(preview->physicalSize[0], 50.0f);
}

TEST_F(PreviewsTest, ACancelledOrFailedTranslucentRenderStoresNothing) {
    write({translucentWriter(Translucent::Layered)});
    PreviewImageParameters parameters;
    parameters.width = 2;
    // 2 x 4 is rendered as 1 x 2. The first row's report arms the listener, which leaves a second
    // row to be cancelled.
    parameters.height = 4;
    Listener cancelling(true);
    EXPECT_FALSE(computeMaterialPreviews(parameters, material, creator, &cancelling));
    // The unfinished image is dropped, so no partial preview ends up in the file.
    EXPECT_EQ(representation(0)->getPreviewImageCount(0), 0u);
    // Cancelling is logged as information by the renderer, while the callers above it treat the
    // missing image like any other failure and warn.
    EXPECT_TRUE(capture.has(L"info", L"Rendering translucent preview image aborted by user")) << capture.dump();
    EXPECT_TRUE(capture.has(L"warning", L"failed to compute preview image for representation."));
    EXPECT_TRUE(capture.has(L"warning", L"Computing preview image for representation #0 failed."));

    // Spectra without a common wavelength cannot be simulated.
    translucency::TranslucentMaterial disjoint = translucentMaterial();
    // Scattering is given for 800 to 900 nm and absorption for 400 to 700 nm, so the two ranges
    // have nothing in common.
    disjoint.sigmaS = axf::resource::UniformColor(ov::Spectrum(
        ov::getRegularWavelengths(800.0f, 900.0f, ov::SampleCount{11}), Eigen::VectorXf::Constant(11, 0.1f)));
    // The failure comes back as a null image with an error in the log; no exception reaches the
    // caller.
    EXPECT_EQ(renderVolumetricPreview(parameters, disjoint, parameters.chooseColorSpec(true), nullptr), nullptr);
    EXPECT_TRUE(
        capture.has(L"error", L"Rendering translucent preview image failed: Material spectra share no wavelength"))
        << capture.dump();
}

}  // namespace
}  // namespace KORVELT::decode
