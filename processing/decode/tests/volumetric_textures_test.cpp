// The volumetric texture decoder on representation items built from translucent materials: the
// multi-flux tables, the extinction basis, the coefficient spectra and what a load produces per
// platform, coat and colour space.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <Eigen/Core>

#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/uniform_color.h"
#include "libs/color/color_transform.h"
#include "processing/brdf/layered_representation.h"
#include "processing/decode/decoder_registry.h"
#include "processing/decode/shader_sources.h"
#include "processing/decode/tests/decode_test_support.h"
#include "processing/decode/volumetric_textures.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/tests/log_capture.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"

namespace KORVELT::decode {
namespace {

using axf::resource::ColorSpec;
using axf::resource::UniformColor;

// Wraps the default construction and the assign in one expression, so a coat setting can be
// written on a single line.
template <class E>
ov::SmartEnum<E> entry(typename E::value_type value) {
    ov::SmartEnum<E> e;
    e.assign(value);
    return e;
}

// The ramp follows the sample index, not the wavelength: sample k holds first + step * k. The same
// step on a finer grid therefore climbs faster per nanometre; a step of 0 gives a flat spectrum.
UniformColor spectral(const Eigen::VectorXf& wavelengths, float first, float step) {
    Eigen::VectorXf values(wavelengths.size());
    for (Eigen::Index k = 0; k < values.size(); ++k) values[k] = first + step * static_cast<float>(k);
    return UniformColor(ov::Spectrum(wavelengths, values));
}

// Both ends belong to the grid: 400 to 700 in steps of 10 gives 31 wavelengths.
Eigen::VectorXf grid(float first, float last, float step) {
    return ov::getRegularWavelengths(first, last, ov::WavelengthInterval{step});
}

// Sample k has absorption 0.1 + 0.01 k and scattering 2.0 - 0.02 k, so the extinction falls from
// 2.1 at 400 nm to 1.8 at 700 nm. Scattering stays the larger part at every sample (1.4 against
// 0.4 at the last), which the comparisons of thin and thick slabs rely on.
translucency::TranslucentMaterial slab() {
    translucency::TranslucentMaterial m;
    m.ior = 1.5;
    m.phaseG = 0.3;
    m.phaseFunction = "HenyeyGreenstein";
    m.sigmaA = spectral(grid(400, 700, 10), 0.1f, 0.01f);
    m.sigmaS = spectral(grid(400, 700, 10), 2.0f, -0.02f);
    return m;
}

std::shared_ptr<axf::resource::AxFRepresentationItem> withCoat(const translucency::TranslucentMaterial& m) {
    return m.toRepresentationItem(false);
}

// Takes the base layer out of the layered form, so the decoder meets the volume with no coat
// around it. The returned shared pointer keeps that layer alive after the temporary layered object
// is gone.
std::shared_ptr<axf::resource::AxFRepresentationItem> withoutCoat(const translucency::TranslucentMaterial& m) {
    return m.toLayeredRepresentation(false)->baseLayer;
}

// Keeps the reported fractions in the order they arrive, so tests can check their number, order
// and last value. It never asks for cancellation, so a run is not cut short by it.
struct Recorder : utils::ProgressListener {
    std::vector<double> values;
    void log(const std::wstring&) override {}
    bool wasCanceled() override { return false; }
    void setProgress(double fraction) override { values.push_back(fraction); }
    void setActionText(const ov::LocalizableString&) override {}
    void setActionText(const std::wstring&) override {}
    utils::ThreadCount getThreadCount() override { return utils::ThreadCount::hardware(); }
};

// The names stay in the decoder's own order, which the tests compare exactly, as they also fetch
// textures by index.
std::vector<std::string> textureNames(const VolumetricTextures& d) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < d.getTextureCount(); ++i) names.push_back(d.getTexture(static_cast<int>(i)).name);
    return names;
}

// The names come in the map's iteration order, so the expected lists have to be written in that
// order, with the capitals ahead of cc_no_refraction.
std::vector<std::string> parameterNames(const VolumetricTextures& d) {
    ShaderParameterMap map;
    d.getParameters(map);
    std::vector<std::string> names;
    for (const auto& [name, value] : map) names.push_back(name);
    return names;
}

TEST(VolumetricMultiflux, ThicknessSamplesAndAngleTable) {
    // Midpoints of 16^(i/15) - 1, worked out apart.
    const std::vector<double> t = multifluxThicknessSamples();
    ASSERT_EQ(t.size(), 15u);
    // The first interval runs from 0 to 16^(1/15) - 1 = 0.20302, with its midpoint at 0.10151; the
    // last from 12.2998 to 15, with its midpoint at 13.6499. The intervals widen with thickness,
    // so thin slabs are sampled most finely.
    EXPECT_NEAR(t.front(), 0.10151, 1e-5);
    EXPECT_NEAR(t.back(), 13.6499, 1e-4);
    for (std::size_t z = 0; z < t.size(); ++z) {
        const double expected = (std::pow(16.0, z / 15.0) + std::pow(16.0, (z + 1) / 15.0)) / 2 - 1;
        EXPECT_NEAR(t[z], expected, 1e-12) << z;
    }

    VolumetricMultifluxData data;
    // The material has to be set before compute, which fills the tables and here leaves valid set.
    // The listener is optional: other tests pass a null pointer.
    data.setFromMaterial(slab());
    Recorder progress;
    data.compute(&progress);
    ASSERT_TRUE(data.valid);
    const auto& angle = data.angleInterpolationTable;
    ASSERT_EQ(angle.getWidth(), 1024u);
    ASSERT_EQ(angle.getChannels(), 4u);
    EXPECT_EQ(angle.at(1023, 0, 0, 0), 0.0f) << "cos 1: bin 0, weight 0";
    EXPECT_EQ(angle.at(0, 0, 0, 0), 12.0f) << "cos 0: the last bin of the first half";
    // Index 0 stands for cosine 0 and index 1023 for cosine 1, so the stored position may only
    // fall or stay level along the table, from 12 down to 0. These are the first and last indices
    // of the 13 entries along each angle axis of the flux tables.
    for (std::size_t i = 1; i < 1024; ++i) {
        EXPECT_LE(angle.at(i, 0, 0, 0), angle.at(i - 1, 0, 0, 0)) << i;
        EXPECT_EQ(angle.at(i, 0, 0, 1), 0.0f);
    }
    // The range matches the outer edges of the 15 thickness intervals, 16^0 - 1 = 0 and 16^1 - 1 =
    // 15, not the first and last midpoints.
    EXPECT_EQ(data.thicknessRange, (std::vector<float>{0.0f, 15.0f}));
    ASSERT_EQ(progress.values.size(), 19u);
    EXPECT_DOUBLE_EQ(progress.values.back(), 1.0);
}

TEST(VolumetricMultiflux, TablesHoldTheSlabWithoutTheDirectPeak) {
    VolumetricMultifluxData data;
    data.setFromMaterial(slab());
    data.compute(nullptr);
    const auto& r = data.reflectionTable;
    const auto& t = data.transmissionTable;
    for (const auto* table : {&r, &t}) {
        EXPECT_EQ(table->getWidth(), 13u);
        EXPECT_EQ(table->getHeight(), 13u);
        EXPECT_EQ(table->getDepth(), 15u);
        EXPECT_EQ(table->getChannels(), 3u);
    }
    for (std::size_t z = 0; z < 15; ++z) {
        for (std::size_t c = 0; c < 3; ++c) {
            // Equal indices are where the direct peak would sit. Each inner diagonal entry of the
            // transmission table must be the mean of its two neighbours along the first index, so
            // entry (5, 5) is half the sum of (4, 5) and (6, 5).
            for (std::size_t k = 1; k + 1 < 13; ++k)
                EXPECT_FLOAT_EQ(t.at(k, k, z, c), (t.at(k - 1, k, z, c) + t.at(k + 1, k, z, c)) / 2) << k;
            // The ends of the diagonal have a neighbour on one side only and take its value
            // unchanged, hence the exact comparison instead of a mean.
            EXPECT_EQ(t.at(0, 0, z, c), t.at(1, 0, z, c));
            EXPECT_EQ(t.at(12, 12, z, c), t.at(11, 12, z, c));
        }
    }
    // A thicker slab reflects more and lets less through (scattering dominates here).
    // (The normal pair holds the far face's mirror reflection, which fades instead.)
    EXPECT_GT(r.at(3, 0, 14, 1), r.at(3, 0, 0, 1));
    EXPECT_LT(r.at(0, 0, 14, 1), r.at(0, 0, 0, 1));
    // Depth index 0 is the thickness sample 0.10 and index 14 is 13.65, so this compares the
    // thinnest slab with the thickest at one pair of angles.
    EXPECT_LT(t.at(3, 0, 14, 1), t.at(3, 0, 0, 1));
    EXPECT_GT(r.at(0, 0, 7, 1), 0.0f);
}

TEST(VolumetricMultiflux, PhaseFunctionsAndRefusals) {
    // g = 0 is isotropic, any other g (negative too) the expansion: the tables differ.
    const auto reflectionAt = [](double g) {
        // Each call builds a new material and computes complete tables, then compares them at a
        // single entry: angle pair (2, 2), the middle thickness and the middle colour channel.
        // Only g differs between the calls, so a different value can come from nothing else.
        translucency::TranslucentMaterial m = slab();
        m.phaseG = g;
        VolumetricMultifluxData data;
        data.setFromMaterial(m);
        data.compute(nullptr);
        return data.reflectionTable.at(2, 2, 7, 1);
    };
    const float isotropic = reflectionAt(0.0), backward = reflectionAt(-0.4), forward = reflectionAt(0.4);
    EXPECT_GT(backward, isotropic) << "back-scattering reflects more";
    EXPECT_LT(forward, isotropic);

    translucency::TranslucentMaterial other = slab();
    other.phaseFunction = "Rayleigh";
    VolumetricMultifluxData data;
    // The refusal comes from setFromMaterial itself, before any computing. ADD_FAILURE marks the
    // case where nothing is thrown, and the handler then pins the exact message.
    try {
        data.setFromMaterial(other);
        ADD_FAILURE() << "accepted another phase function";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Rendering of volumetric materials only supports Henyey Greenstein phase function yet");
    }
}

TEST(VolumetricSpectra, CommonWavelengthsOfTheCoefficients) {
    // The two outputs are reused by the calls below, so every successful call has to replace both
    // the wavelengths and the values of the one before.
    ov::Spectrum a, s;
    // Scattering's grid is a subset: absorption is resampled onto it.
    getCommonSpectra(spectral(grid(380, 780, 5), 1.0f, 0.01f), spectral(grid(400, 700, 10), 2.0f, 0.0f), a, s);
    ASSERT_EQ(a.wavelengths.size(), 31);
    EXPECT_EQ(a.wavelengths, grid(400, 700, 10));
    EXPECT_EQ(s.wavelengths, a.wavelengths);
    EXPECT_NEAR(a.values[0], 1.0f + 0.01f * 4, 1e-5f) << "400 nm is sample 4 of the 5 nm grid";

    // Two trichromatic colours: both spectralized onto 400-700 nm in 31 steps.
    const UniformColor xyz(0.2f, 0.3f, 0.4f, ColorSpec::xyzE());
    getCommonSpectra(xyz, xyz, a, s);
    EXPECT_EQ(a.wavelengths, grid(400, 700, 10));
    // Both inputs are the same colour, so they must go through identical steps and come out equal
    // bit for bit.
    EXPECT_EQ(s.values, a.values);

    // One of each: the trichromatic one on the spectral one's grid.
    getCommonSpectra(xyz, spectral(grid(450, 650, 50), 1.0f, 0.0f), a, s);
    // The grid of the spectral input wins although it is coarser and narrower: five wavelengths
    // from 450 to 650 nm, not the 31 used when both inputs are trichromatic.
    EXPECT_EQ(a.wavelengths, grid(450, 650, 50));

    // Grids that do not overlap leave no wavelength to work on.
    try {
        // One grid ends at 500 nm and the other starts at 600 nm. This has to be an exception,
        // since empty spectra would leave the later steps nothing to sum.
        getCommonSpectra(spectral(grid(400, 500, 10), 1.0f, 0.0f), spectral(grid(600, 700, 10), 1.0f, 0.0f), a, s);
        ADD_FAILURE() << "disjoint grids accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Volumetric coefficients have no common wavelengths");
    }
}

TEST(VolumetricExtinctionBasis, KMeansIsRepeatableAndCountsItsPasses) {
    // Four points but only two distinct values, so two of the four centres can win no point. That
    // forces the handling of empty centres, while the labels stay predictable: 0.0 belongs to
    // centre 0 and 1.0 to centre 3.
    const std::vector<float> points = {0.0f, 0.0f, 1.0f, 1.0f};
    std::vector<float> first(4), second(4);
    // The centres are both input and output, so each run has to start again from the same four
    // values.
    for (auto* centers : {&first, &second}) {
        *centers = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
        std::vector<int> labels(4, 0);
        EXPECT_TRUE(kMeans1D(4, points.data(), 4, centers->data(), labels.data(), 100));
        EXPECT_EQ(labels, (std::vector<int>{0, 0, 3, 3}));
    }
    // Exact equality holds only if the sequence starts afresh with every call. A generator that
    // carried its state from one call to the next could give the second run other centres.
    EXPECT_EQ(first, second) << "the empty centres are re-drawn from the same sequence";
    EXPECT_EQ(first[0], 0.0f);
    EXPECT_EQ(first[3], 1.0f);
    // Two passes are needed to see no change: two iterations allow only one.
    std::vector<float> centers = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
    std::vector<int> labels(4, 0);
    EXPECT_FALSE(kMeans1D(4, points.data(), 4, centers.data(), labels.data(), 2));
    // The third iteration leaves room for the pass that sees no label change. This call goes on
    // from the centres and labels that the shorter run left.
    EXPECT_TRUE(kMeans1D(4, points.data(), 4, centers.data(), labels.data(), 3));
    // Ties go to the lower centre.
    const float middle = 0.5f;
    // 0.5 lies exactly between the centres and is exact in binary, so the two distances really are
    // equal. The label starts at -1 to show that the call wrote it.
    std::vector<float> two = {0.0f, 1.0f};
    int label = -1;
    kMeans1D(1, &middle, 2, two.data(), &label, 100);
    EXPECT_EQ(label, 0);
}

// Row-major n x 3 from-spectral matrix of the colour space, in double.
Eigen::MatrixXd fromSpectral(const ColorSpec& spec, const Eigen::VectorXf& wavelengths) {
    // Usable only for colour spaces whose from-spectral transform is a matrix, as the cast gives a
    // null pointer for any other kind.
    const auto matrix = std::dynamic_pointer_cast<const ov::MatrixColorTransform>(spec.getTransformFromSpectra(wavelengths, 0));
    return matrix->getTransformMatrix().cast<double>();
}

TEST(VolumetricExtinctionBasis, FlatAndTwoLevelExtinctions) {
    const auto srgb = ColorSpec::sRgbE();
    const Eigen::VectorXf wavelengths = grid(400, 700, 10);
    const Eigen::MatrixXd s = fromSpectral(*srgb, wavelengths);
    {
        translucency::TranslucentMaterial m = slab();
        // 0.5 + 1.5 gives an extinction of exactly 2.0 at every wavelength. All samples fall into
        // the first of the four basis values, and the unused ones must be 0 rather than leftovers.
        m.sigmaA = spectral(wavelengths, 0.5f, 0.0f);
        m.sigmaS = spectral(wavelengths, 1.5f, 0.0f);
        VolumetricTextures d;
        d.prepareExtinctionBasis(m, srgb);
        EXPECT_EQ(d.getExtinctionBasis(), (std::vector<float>{2.0f, 0.0f, 0.0f, 0.0f}));
        // Twelve numbers, four basis weights for each of three colour channels: entry c * 4 + i is
        // the weight of basis value i in channel c.
        const std::vector<float>& b = d.getBasisToTarget();
        ASSERT_EQ(b.size(), 12u);
        for (int c = 0; c < 3; ++c) {
            // With a single extinction, exp(-2 d) is a common factor of the whole sum, so what
            // remains for the first basis value is the plain sum of the channel's column.
            EXPECT_NEAR(b[c * 4], s.col(c).sum(), 1e-5) << "row 0 holds the column sums";
            for (int i = 1; i < 4; ++i) EXPECT_EQ(b[c * 4 + i], 0.0f);
        }
    }
    // Two levels: short wavelengths 0.5, long ones 3.0.
    Eigen::VectorXf extinction(wavelengths.size());
    // The first 12 samples, 400 to 510 nm, get 0.5 and the other 19, 520 to 700 nm, get 3.0.
    for (Eigen::Index k = 0; k < extinction.size(); ++k) extinction[k] = k < 12 ? 0.5f : 3.0f;
    translucency::TranslucentMaterial m = slab();
    // The basis depends on the sum of the two coefficients. The split gives 0.125 + 0.375 = 0.5
    // and 0.75 + 2.25 = 3.0, all exact in float, so no rounding creates a third level.
    m.sigmaA = UniformColor(ov::Spectrum(wavelengths, extinction * 0.25f));
    m.sigmaS = UniformColor(ov::Spectrum(wavelengths, extinction * 0.75f));
    VolumetricTextures d, again;
    d.prepareExtinctionBasis(m, srgb);
    again.prepareExtinctionBasis(m, srgb);
    const std::vector<float> basis = d.getExtinctionBasis();
    // The smallest extinction ends up first and the largest last. The two middle values are not
    // pinned here, because the zero weights checked below make them irrelevant to the result.
    EXPECT_FLOAT_EQ(basis[0], 0.5f);
    EXPECT_FLOAT_EQ(basis[3], 3.0f);
    EXPECT_EQ(basis, again.getExtinctionBasis());
    EXPECT_EQ(d.getBasisToTarget(), again.getBasisToTarget());
    const std::vector<float>& b = d.getBasisToTarget();
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(b[c * 4 + 1], 0.0f);
        EXPECT_EQ(b[c * 4 + 2], 0.0f);
    }
    // Against the whole spectrum: exp(-d basis) B is the sum over wavelengths of exp(-d e) S.
    for (const double depth : {0.0, 0.1, 0.7, 2.5}) {
        for (int c = 0; c < 3; ++c) {
            // Four exponentials stand in for 31. At depth 0.7 the two used weights are multiplied
            // by exp(-0.35) = 0.705 and exp(-2.1) = 0.122, the same factors the two groups of
            // wavelengths get in the full sum. At depth 0 every factor is 1 and both sides are the
            // column sum.
            double reduced = 0, full = 0;
            for (int i = 0; i < 4; ++i) reduced += std::exp(-depth * basis[i]) * b[c * 4 + i];
            for (Eigen::Index k = 0; k < extinction.size(); ++k) full += std::exp(-depth * extinction[k]) * s(k, c);
            EXPECT_NEAR(reduced, full, 1e-5 * std::max(1.0, std::abs(full))) << depth << " " << c;
        }
    }
}

TEST(VolumetricTextures, OtherPlatformsGetTheCoefficientsOnly) {
    const auto item = withCoat(slab());
    VolumetricTextures d;
    Recorder progress;
    // Platform 0 asks for neither shader nor tables, so the load has to succeed with the
    // coefficient textures and the refractive index alone.
    ASSERT_TRUE(d.loadFromItem(item, ColorSpec::sRgbE(), test::origin(test::kBottomLeft), 0, &progress));
    EXPECT_EQ(textureNames(d), (std::vector<std::string>{"SigmaS", "SigmaA", "PhaseFuncG"}));
    EXPECT_EQ(parameterNames(d), (std::vector<std::string>{"IOR"}));
    EXPECT_EQ(d.getFragmentShaderSource(), "");
    EXPECT_EQ(d.getWidth(), 1u);
    EXPECT_EQ(d.getHeight(), 1u);
    EXPECT_FALSE(d.getMultifluxData().valid);
    EXPECT_TRUE(d.isVolumetric());
    EXPECT_TRUE(d.getClassFlag());
    // The phase parameter is passed on as a texture holding the material's g unchanged.
    EXPECT_EQ(d.getTexture(2).floatLevels.at(0).data()[0], 0.3f);
    // Quarters on platform 0, the reading's own steps within the first.
    for (const double q : {0.25, 0.5, 0.75, 1.0})
        EXPECT_NE(std::find(progress.values.begin(), progress.values.end(), q), progress.values.end()) << q;
    // The reading's finer steps must be scaled into the first quarter; reported unscaled, they
    // would reach 1 and then drop back to 0.5.
    EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
    EXPECT_DOUBLE_EQ(progress.values.back(), 1.0);
}

TEST(VolumetricTextures, DesktopGlslGetsTablesBasisAndShader) {
    const auto item = withCoat(slab());
    // Goes through the registry instead of constructing the decoder, so the lookup by
    // representation class is tested as well.
    auto made = createTextureDecoder(item, ColorSpec::sRgbE(), test::origin(test::kBottomLeft), ID_KORVELT_GLSL,
                                     nullptr);
    ASSERT_NE(made, nullptr) << "the registry knows \"Volumetric\"";
    const auto& d = dynamic_cast<const VolumetricTextures&>(*made);
    EXPECT_EQ(textureNames(d), (std::vector<std::string>{"SigmaS", "SigmaA", "PhaseFuncG", "MultifluxR", "MultifluxT",
                                                         "MultifluxAngleInterp"}));
    EXPECT_EQ(parameterNames(d),
              (std::vector<std::string>{"AdaptiveBasisToTargetColorSpace", "ExtinctionCoeffInAdaptiveBasis", "IOR",
                                        "MultifluxColorTransform", "MultifluxThicknessRange", "SceneDepthUnitScale",
                                        "cc_no_refraction"}));
    // Index 3 is the reflection table, directly after the three coefficient textures, because a
    // smooth coat adds no texture of its own.
    const utils::TextureStruct& r = d.getTexture(3);
    EXPECT_EQ(r.minFilter, gl::kLinear);
    EXPECT_EQ(r.wrapS, gl::kClampToEdge);
    ASSERT_EQ(r.floatLevels.size(), 1u);
    EXPECT_TRUE(r.halfLevels.empty());
    EXPECT_EQ(r.floatLevels[0].getDepth(), 15u);
    // The uploaded level has to hold the same numbers as the computed table. The three indices
    // differ, so swapped axes would be noticed.
    EXPECT_EQ(r.floatLevels[0].at(4, 5, 6, 1), d.getMultifluxData().reflectionTable.at(4, 5, 6, 1));
    // A smooth coat is uniform; the tables are valid.
    const std::string shader = d.getFragmentShaderSource();
    // The decoder puts only the coat define in front. VOLUMETRIC is not part of the text: the host
    // has to define it, or the shader refuses to compile.
    EXPECT_EQ(shader, "#define UNIFORM_CLEARCOAT\n" + volumetricShaderText() + btfMainShaderText());
    EXPECT_TRUE(d.hasClearcoat());
    EXPECT_TRUE(d.getClearcoatModel() == brdf::ETransmissionModelBase::RefractiveDirac);
    // XYZ to "sRGB,E", column by column: the equal-energy white (1, 1, 1) stays white, and the
    // X column is the larger part of red.
    const std::vector<float>& m = d.getMultifluxColorTransform();
    ASSERT_EQ(m.size(), 9u);
    // Three entries in a row are one output channel's weights for X, Y and Z, so their sum is what
    // that channel gives for (1, 1, 1).
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[c * 3] + m[c * 3 + 1] + m[c * 3 + 2], 1.0f, 1e-4f) << c;
    EXPECT_GT(m[0], 2.0f);

    // Without a coat (and without a volume index the index is 1, which the slab engine cannot
    // take: platform 0 needs no engine).
    VolumetricTextures bare;
    ASSERT_TRUE(bare.loadFromItem(withoutCoat(slab()), ColorSpec::sRgbE(), test::origin(test::kBottomLeft), 0,
                                  nullptr));
    EXPECT_FALSE(bare.hasClearcoat());
    EXPECT_FALSE(bare.getClearcoatModel().isSet());
    // The capture starts after the load that succeeds, so the error found below belongs to the
    // refused one. The item and colour space are the same both times; only the platform changes.
    utils::test::LogCapture capture(L"decode");
    EXPECT_FALSE(bare.loadFromItem(withoutCoat(slab()), ColorSpec::sRgbE(), test::origin(test::kBottomLeft),
                                   ID_KORVELT_GLSL, nullptr));
    EXPECT_TRUE(capture.has(L"error", L"Refractive index out of range")) << capture.dump();
}

TEST(VolumetricTextures, RoughCoatAndUnknownTableIdentifier) {
    translucency::TranslucentMaterial m = slab();
    m.coating.reflectionModel = entry<brdf::EBrdfModelTypeBase>(brdf::EBrdfModelTypeBase::GGX);
    m.coating.reflectionVariant = entry<brdf::EBrdfModelVariantBase>(brdf::EBrdfModelVariantBase::Ross2005);
    m.coating.transmissionModel = entry<brdf::ETransmissionModelBase>(brdf::ETransmissionModelBase::GGX);
    m.setUniformTransmissionLobe(0.25);
    // The copy has to follow the call that sets the transmission lobe, so that reflection and
    // transmission share the roughness of 0.25.
    m.specularLobe = m.transmissionLobe;
    // A reflecting coat is stored as layering; this decoder reads such a tree when it comes
    // under the volumetric class.
    const auto toLayered = m.toLayeredRepresentation(false);
    std::shared_ptr<axf::resource::AxFRepresentationItem> item(toLayered->createRepresentationItem());
    item->representationClass.assign(axf::ERepresentationClassBase::Volumetric);
    VolumetricTextures d;
    utils::test::LogCapture capture(L"decode");
    ASSERT_TRUE(d.loadFromItem(item, ColorSpec::sRgbE(), test::origin(test::kBottomLeft), ID_KORVELT_GLSL,
                               nullptr))
        << capture.dump();
    const std::string shader = d.getFragmentShaderSource();
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. The defines have to come before the shader text that reads them.
    EXPECT_EQ(shader.rfind("#define CLEARCOAT_TEXTURE\n#define CLEARCOAT_ROUGHNESS\n", 0), 0u) << shader.substr(0, 120);
    const std::vector<std::string> names = textureNames(d);
    // The coat's texture goes in right behind the three coefficients and pushes the flux tables
    // back, so their index depends on the coat.
    EXPECT_EQ(names.at(3), "clearcoatTex");
    // The missing Gaussian texture does not stop the load: it is left out of the list and reported
    // as a warning.
    EXPECT_EQ(std::count(names.begin(), names.end(), "cc_gaussianTex"), 0);
    EXPECT_TRUE(capture.has(L"warning", L"Rough coating is missing its Gaussian texture")) << capture.dump();

    utils::TextureStruct texture;
    try {
        // An unknown identifier is reported twice, as an exception for the caller and as an error
        // line in the log, and both texts are pinned.
        d.getTextureFromMultifluxData(3, d.getMultifluxData(), texture);
        ADD_FAILURE() << "identifier 3 accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Multiflux Texture could not be created!");
    }
    EXPECT_TRUE(capture.has(L"error", L"VolumetricTextures::getTextureFromMultifluxData(): Encountered unknown texture ID!"));
}

TEST(VolumetricTextures, ColourSpacesWithoutASuitableMatrixFailTheLoad) {
    struct Case {
        const char* what;
        translucency::TranslucentMaterial material;
        axf::resource::ColorSpecPtr target;
        const wchar_t* message;
    };
    translucency::TranslucentMaterial fourWavelengths = slab();
    // The grid holds 400, 500, 600 and 700 nm. Both coefficients use it, so the common grid keeps
    // four wavelengths and equals the target's own.
    const Eigen::VectorXf four = grid(400, 700, 100);
    fourWavelengths.sigmaA = spectral(four, 0.1f, 0.1f);
    fourWavelengths.sigmaS = spectral(four, 1.0f, 0.1f);
    const Case cases[] = {
        // Resampling onto another grid is no matrix.
        {"another spectral grid", slab(), ColorSpec::createSpectral(grid(400, 700, 20), "spectral"),
         L"Target color space does not provide a from-spectral transform matrix"},
        // The same four wavelengths: an identity of four columns.
        {"four columns", fourWavelengths, ColorSpec::createSpectral(four, "spectral"),
         L"Target color space from-spectral transform matrix has wrong size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VolumetricTextures d;
        utils::test::LogCapture capture(L"decode");
        // The desktop platform is requested because the parameters that need this matrix belong to
        // it; platform 0 gets the refractive index only. The failure must come back as false plus
        // a log line, not as an exception.
        EXPECT_FALSE(d.loadFromItem(withCoat(c.material), c.target, test::origin(test::kBottomLeft), ID_KORVELT_GLSL,
                                    nullptr));
        EXPECT_TRUE(capture.has(L"error", c.message)) << capture.dump();
    }
    // Refused items change nothing and say why.
    VolumetricTextures d;
    utils::test::LogCapture capture(L"decode");
    // A null item makes the load return false without writing a single log line, unlike the colour
    // space failures above.
    EXPECT_FALSE(d.loadFromItem(nullptr, ColorSpec::sRgbE(), test::origin(test::kBottomLeft), 1, nullptr));
    EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace KORVELT::decode
