// Colour specs in AxF files: the colour-spec node content, the per-file cache, node naming,
// version limits and the reconciliation of named colour matrices.
#include "axf/resource/color_spec.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"
#include "libs/base/tests/child_process.h"
#include "libs/color/color_transform.h"

namespace axf::resource {
namespace color_spec_io_test {

// Gives every test its own folder and a newly opened file, so node names and cached specs do not
// carry over between tests.
class ColorSpecIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = folder / "specs.axf";
        file = std::make_unique<AxFFile>(test::wide(path), false, false, false);
        ASSERT_TRUE(file->isOpen());
    }
    // Creates a bare node without going through ColorSpec, which lets a test write content that
    // the normal writer would not produce.
    AxFColorSpecNode* makeNode(const std::string& name) {
        return file->getColorSpecsNode(true)->createChild<AxFColorSpecNode>(name, false);
    }
    // Declared before the file: members are destroyed in reverse order, so the file is closed
    // before the folder object goes.
    ov::test::TempFolder folder;
    std::filesystem::path path;
    std::unique_ptr<AxFFile> file;
    const AxFVersion v161{1, 6, 1};
};

TEST_F(ColorSpecIoTest, WritesOneNodePerSpecAndReadsItBack) {
    AxFColorSpecNode* first = ColorSpec::sRgbE()->writeToFile(file.get(), v161);
    ASSERT_NE(first, nullptr);
    // Writing the same spec again has to find the existing node and return it, not add a second
    // one.
    EXPECT_EQ(ColorSpec::sRgbE()->writeToFile(file.get(), v161), first);
    EXPECT_EQ(first->getName(), "sRGB,E");
    EXPECT_FALSE(first->hasDataset("Type"));
    EXPECT_FALSE(first->hasDataset("Version"));
    EXPECT_FALSE(first->hasChild("ToSpectralMatrix"));
    // Compares pointers, not content, so a spec newly built from the node would fail here.
    EXPECT_EQ(ColorSpec::readFromNode(first, false), ColorSpec::sRgbE()) << "the cache holds the written object";

    // Another spec of the same name goes beside it; it reads back under the name before "_".
    const ColorSpecPtr other = ColorSpec::createNonSpectral("sRGB,E", SpectralProjectionSpec::makeFromColorSpace(
                                                                          parseColorSpaceString("sRGB", true), false));
    AxFColorSpecNode* second = other->writeToFile(file.get(), v161);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getName(), "sRGB,E_1");
    // Without this the next read would return the cached object and test nothing about the stored
    // data.
    file->uncacheColorSpec(second->getPath());
    const ColorSpecPtr reread = ColorSpec::readFromNode(second, false);
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->getName(), "sRGB,E");
    EXPECT_TRUE(reread->isEqual(*other));
    EXPECT_EQ(ColorSpec::readFromNode(second, false), reread) << "read once, then cached";
    // The cache now holds the reread object, yet writing the original still has to land on the
    // same node and not create a third.
    EXPECT_EQ(other->writeToFile(file.get(), v161), second);

    // Spectral specs need 1.6.1.
    const ColorSpecPtr spectral = ColorSpec::createSpectral(std::vector<float>{400, 500, 600}, "spectral");
    {
        test::LogCapture log;
        EXPECT_EQ(spectral->writeToFile(file.get(), AxFVersion(1, 5, 0)), nullptr);
        EXPECT_TRUE(log.has(L"warning", L"Color spec 'spectral' not written to AxF file: AxF 1.5.0 does not support "
                                        L"spectral color specs (requires version 1.6.1).")) << log.dump();
    }
    // The refused write must not leave an empty node behind.
    EXPECT_FALSE(file->getColorSpecsNode(false)->hasChild("spectral"));
    AxFColorSpecNode* spectralNode = spectral->writeToFile(file.get(), v161);
    ASSERT_NE(spectralNode, nullptr);
    EXPECT_EQ(spectralNode->getVersion(), v161);
    const ColorSpecPtr spectralBack = ColorSpec::readFromNode(spectralNode, false);
    ASSERT_NE(spectralBack, nullptr);
    EXPECT_TRUE(spectralBack->isSpectral());
    EXPECT_TRUE(spectralBack->isIdentical(*spectral));
    // Closes the file before another process opens it, so that the checker sees the finished
    // content.
    file.reset();

    const char* python = "/usr/bin/python3";
    ov::test::ChildProcess probe(python, {"-c", "import h5py"});
    // Everything above has been checked by now; only the comparison by external tools is skipped
    // when they are absent.
    if (::access("/usr/bin/h5dump", X_OK) != 0 || !probe.started() || probe.waitForExit(std::chrono::seconds(30)) != 0)
        GTEST_SKIP() << "h5py or h5dump missing";
    // The script is looked up under OV_SOURCE_DIR, or under the working directory if that is not
    // set.
    const std::string script = std::string(std::getenv("OV_SOURCE_DIR") ? std::getenv("OV_SOURCE_DIR") : ".") +
                               "/axf/resource/tests/color_spec_io_check.py";
    ov::test::ChildProcess check(python, {script, path.string()});
    ASSERT_TRUE(check.started());
    EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
}

TEST_F(ColorSpecIoTest, NodeKindsAndNames) {
    struct Case {
        const char* name;
        AxFVersion version;
        bool spectral;
    };
    // Neither node has a "Type" dataset, so the kind has to follow from the version: with the same
    // wavelengths, 1.6.0 reads as spectral and 1.5.0 as non-spectral.
    for (const Case c : {Case{"old", {1, 6, 0}, true}, Case{"older", {1, 5, 0}, false}}) {
        AxFColorSpecNode* node = makeNode(c.name);
        node->setVersion(c.version);
        const float wavelengths[3] = {400, 500, 600};
        const std::uint64_t n = 3;
        node->writeFloatDataset("Wavelengths", wavelengths, 1, &n);
        const ColorSpecPtr spec = ColorSpec::readFromNode(node, false);
        ASSERT_NE(spec, nullptr) << c.name;
        EXPECT_EQ(spec->isSpectral(), c.spectral) << c.name;
    }
    AxFColorSpecNode* bare = makeNode("bare");
    // Claims to be spectral but has no wavelengths. The reader answers with a spec of zero
    // channels and a warning, not with a null pointer.
    bare->writeStringDataset("Type", std::string("Spectral"));
    test::LogCapture log;
    const ColorSpecPtr empty = ColorSpec::readFromNode(bare, false);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getNumChannels(), 0u);
    EXPECT_TRUE(log.has(L"warning", L"Invalid spectral color spec 'bare' encountered in AxF file: Missing wavelengths "
                                    L"specification."));

    // The name is written in full, but a read drops everything from the underscore on, as it does
    // for a numbered duplicate. So "my_space" comes back as "my" once the cache entry is gone.
    const ColorSpecPtr mine = ColorSpec::createNonSpectral("my_space", sRgbEProjection());
    AxFColorSpecNode* node = mine->writeToFile(file.get(), v161);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getName(), "my_space");
    file->uncacheColorSpec(node->getPath());
    EXPECT_EQ(ColorSpec::readFromNode(node, false)->getName(), "my");

    // The name is taken by a node of another type, so the write has to give up and return null.
    file->getColorSpecsNode(true)->createChild("blocked", AxFRegularNode::getTypeName(), false);
    EXPECT_EQ(ColorSpec::createNonSpectral("blocked", sRgbEProjection())->writeToFile(file.get(), v161), nullptr);
}

TEST_F(ColorSpecIoTest, CanonicalPartsReadWithDefaults) {
    AxFColorSpecNode* plain = makeNode("plain");
    // An empty node is still a usable spec: three channels over plain XYZ.
    const auto spec = boost::dynamic_pointer_cast<const NonSpectralColorSpec>(ColorSpec::readFromNode(plain, false));
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->getNumChannels(), 3u);
    EXPECT_TRUE(spec->getProjection()->canonical->isPlainXYZ());

    AxFColorSpecNode* martian = makeNode("martian");
    // An observer name that is not known leaves no projection to derive, which again yields a
    // zero-channel spec and a warning.
    martian->setObserver(Observer(L"Martian"), false);
    test::LogCapture log;
    const ColorSpecPtr unknown = ColorSpec::readFromNode(martian, false);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->getNumChannels(), 0u);
    EXPECT_TRUE(log.has(L"warning", L"Invalid or incompatible color spec 'martian' encountered in AxF file: Could not "
                                    L"derive a valid (canonical) spectral projection."));

    // Grids that do not ascend cannot be resampled: the projection fails, nothing throws.
    AxFColorSpecNode* descending = makeNode("descending");
    descending->setIlluminant(Illuminant(L"D65"), false);
    descending->setMethod(TristimulusMethod(L"Default"), false);
    // Four samples at 400, 500, 600 and 700 with three rows; reversing them gives the descending
    // grid under test.
    ov::SpectrumArray response(ov::getRegularWavelengths(400.0f, 700.0f, ov::SampleCount{4}), 3);
    response.wavelengths.reverseInPlace();
    response.values.setOnes();
    writeSpectrumArray(descending->getSpectralSpec(true, false)->getSpectralResponse(true), response);
    descending->setObserver(Observer(), false);
    ColorSpecPtr read;
    EXPECT_NO_THROW(read = ColorSpec::readFromNode(descending, true));
    ASSERT_NE(read, nullptr);
    EXPECT_NO_THROW(read->getTransformTo(*ColorSpec::sRgbE(), 1, 1));
    // The same rule for a spectral spec: 500, 400, 600 is not ascending, so no transform to sRGB
    // is available.
    const ColorSpecPtr unsorted = ColorSpec::createSpectral(std::vector<float>{500, 400, 600}, "spectral");
    EXPECT_EQ(unsorted->getTransformTo(*ColorSpec::sRgbE(), 1, 1), nullptr);
    // Only the absence of an exception is required in this direction; the result itself is not
    // checked.
    EXPECT_NO_THROW(ColorSpec::sRgbE()->adapt(1)->getTransformTo(*unsorted, 1, 1));

    // A light spectrum without "Method" reads as "Default" and writes back without it.
    AxFColorSpecNode* lit = makeNode("lit");
    AxFSpectrumNode* light = lit->getSpectralSpec(true, false)->getLightSpectrum(true);
    // 380 to 780 in steps of 10 makes 41 samples, which has to match the length of the constant
    // vector.
    const ov::Spectrum spectrum(ov::getRegularWavelengths(380.0f, 780.0f, ov::WavelengthInterval{10.0f}),
                                Eigen::VectorXf::Constant(41, 2.0f));
    writeSpectrum(light, spectrum);
    const auto litSpec = boost::dynamic_pointer_cast<const NonSpectralColorSpec>(ColorSpec::readFromNode(lit, false));
    ASSERT_NE(litSpec, nullptr);
    EXPECT_EQ(litSpec->getProjection()->canonical->method, ETristimulusMethodBase::Default);
    // Written to a second node, so that the missing "Method" is a result of writing and not a
    // leftover of the node that was read.
    AxFColorSpecNode* copy = makeNode("copy");
    ASSERT_TRUE(litSpec->writeToNode(copy));
    EXPECT_FALSE(copy->getMethod().isSet());
    EXPECT_EQ(readSpectrum(copy->findSpectralSpec()->findLightSpectrum()), spectrum);
}

// Each case stores named matrices in a node and reads it back. A conflicting or unknown matrix is
// ignored with a warning, while the spec itself still has to load.
TEST_F(ColorSpecIoTest, ColorMatricesAreReconciled) {
    const RgbColorSpace& srgb = sRgbEqualEnergyColorSpace();
    struct Case {
        const char* node;
        std::vector<std::pair<std::string, ov::MatrixT<float, 3, 3>>> matrices;
        std::wstring warning;  // empty: none
    };
    // Twice the identity: a valid matrix that disagrees with the other definition in its case.
    ov::MatrixT<float, 3, 3> twice = ov::MatrixT<float, 3, 3>::identity();
    for (std::size_t i = 0; i < 9; ++i) twice[i] *= 2.0f;
    // In "systems", "cRGB" and "system" name the same matrix, so the second one conflicts with the
    // first. In "clash" the same happens between "XYZ" and "XYZ,E". The case "same" holds two
    // definitions that agree and has to stay silent.
    const Case cases[] = {
        {"same", {{"XYZ", srgb.toXYZ}, {"sRGB,E", ov::MatrixT<float, 3, 3>::identity()}}, L""},
        {"systems",
         {{"cRGB", twice}, {"system", ov::MatrixT<float, 3, 3>::identity()}},
         L"AxF color spec 'systems': Color matrix 'system': Inconsistent redefinition of system color matrix. Ignored."},
        {"sRGB,E", {{"foo", srgb.toXYZ}}, L"AxF color spec 'sRGB,E': Color matrix name 'foo' unknown. Ignored."},
        {"clash",
         {{"XYZ", srgb.toXYZ}, {"XYZ,E", twice}},
         L"AxF color spec 'clash': Color matrix 'XYZ,E': Inconsistent definition w.r.t. XYZ color matrix. Ignored."},
    };
    for (const Case& c : cases) {
        AxFColorSpecNode* node = makeNode(c.node);
        for (const auto& [name, m] : c.matrices) node->writeColorMatrix(name, m.data(), true, false);
        // Opened after the matrices are written, so only messages from reading are counted.
        test::LogCapture log;
        ASSERT_NE(ColorSpec::readFromNode(node, false), nullptr) << c.node;
        if (c.warning.empty())
            EXPECT_TRUE(log.lines().empty()) << c.node << "\n" << log.dump();
        else
            EXPECT_TRUE(log.has(L"warning", c.warning)) << c.node << "\n" << log.dump();
    }
    MatrixTransformPtr xyz, system;
    // Calls the reconciliation directly: an XYZ matrix alone fills the first result and leaves the
    // system matrix null.
    resolveColorMatrices(xyz, system, {{"XYZ", srgb.toXYZ}}, L"");
    ov::MatrixT<float, 3, 3> m;
    ASSERT_TRUE(xyz && xyz->getTrichromaticMatrix(m));
    EXPECT_EQ(m, srgb.toXYZ);
    EXPECT_EQ(system, nullptr);
}

TEST_F(ColorSpecIoTest, SpectrumDatasetsOfMismatchedShapesAreAbsent) {
    AxFColorSpecNode* node = makeNode("shapes");
    AxFSpectrumArrayNode* array = node->getToSpectralMatrix(true, false);
    // One buffer serves all shapes below; each write takes as many leading values as its shape
    // asks for.
    const float values[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct Case {
        std::uint64_t rows, columns, wavelengths;
        bool present;
    };
    // The number of columns has to equal the number of wavelengths. Two rows of 5 with 5
    // wavelengths give two spectra, while 4 or 6 wavelengths make the array read as empty. Both
    // too few and too many are tried.
    for (const Case c : {Case{2, 5, 5, true}, Case{2, 5, 4, false}, Case{1, 5, 6, false}}) {
        const std::uint64_t shape[2] = {c.rows, c.columns};
        array->writeFloatDataset("Data", values, 2, shape);
        array->writeFloatDataset("Wavelengths", values, 1, &c.wavelengths);
        EXPECT_EQ(readSpectrumArray(array).getSpectrumCount(), c.present ? c.rows : 0u) << c.wavelengths;
    }
    AxFSpectrumNode* light = node->getSpectralSpec(true, false)->getLightSpectrum(true);
    const std::uint64_t five = 5, four = 4;
    light->writeFloatDataset("Data", values, 1, &five);
    // Five values against four wavelengths read as empty; the rewrite with five below makes the
    // same node readable.
    light->writeFloatDataset("Wavelengths", values, 1, &four);
    EXPECT_TRUE(readSpectrum(light).isEmpty());
    light->writeFloatDataset("Wavelengths", values, 1, &five);
    EXPECT_EQ(readSpectrum(light).values.size(), 5);
    EXPECT_TRUE(readSpectrum(nullptr).isEmpty());
}

// Removing a path from the cache also has to reach the spec that was written there, or it would go
// on handing out the node.
TEST_F(ColorSpecIoTest, AForgottenPathHasNoNode) {
    const ColorSpecPtr spec = ColorSpec::createNonSpectral("forgotten", sRgbEProjection());
    AxFColorSpecNode* node = spec->writeToFile(file.get(), v161);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(spec->getNode(file.get()), node);
    file->uncacheColorSpec(node->getPath());
    EXPECT_EQ(spec->getReferencedFile(), file.get()) << "the file stays, the path goes";
    EXPECT_EQ(spec->getNode(file.get()), nullptr);
}

TEST_F(ColorSpecIoTest, StoredBasisRoundTrips) {
    // 380 to 730 in steps of 10 gives 36 wavelengths for three example spectra.
    ov::SpectrumArray examples(ov::getRegularWavelengths(380.0f, 730.0f, ov::WavelengthInterval{10.0f}), 3);
    // One spectrum is flat, one rises and one falls, so the three differ in shape. At the last
    // index, 35, the values are 0.2, 0.75 and 0.2, all still between 0 and 1.
    for (Eigen::Index k = 0; k < examples.values.cols(); ++k)
        examples.values.col(k) << 0.2f, 0.4f + 0.01f * static_cast<float>(k), 0.9f - 0.02f * static_cast<float>(k);
    const ColorSpecPtr adapted = ColorSpec::sRgbE()->adaptToSpectra(examples, 1, false);
    ASSERT_TRUE(adapted->hasReconstructionBasis(true));
    AxFColorSpecNode* node = adapted->writeToFile(file.get(), v161);
    ASSERT_NE(node, nullptr);
    // The basis must really be stored in the node; otherwise the comparison below would say
    // nothing about its round trip.
    ASSERT_NE(node->findToSpectralMatrix(), nullptr);
    file->uncacheColorSpec(node->getPath());
    const ColorSpecPtr back = ColorSpec::readFromNode(node, false);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isEqual(*adapted));
}

// The shared defaults are stored by every file, on any thread.
TEST(ColorSpecThreadsTest, SharedDefaultsCachedByFilesOnSeveralThreads) {
    ov::test::TempFolder folder;
    std::vector<std::thread> threads;
    // Atomic because all four threads count into it.
    std::atomic<int> written{0};
    // The index is captured by value since the loop changes it while threads run. The rest is
    // captured by reference and outlives the threads because of the join below.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread has a file of its own, so the shared sRgbE object is the only spec they
            // all touch.
            AxFFile file(test::wide(folder / ("t" + std::to_string(t) + ".axf")), false, false, false);
            for (int i = 0; i < 20; ++i)
                if (ColorSpec::sRgbE()->writeToFile(&file, AxFVersion(1, 6, 1)) != nullptr) ++written;
        });
    // Joined before the count is read and before the folder is destroyed. Four threads with 20
    // successful writes each make 80.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(written.load(), 80);
}

}  // namespace color_spec_io_test
}  // namespace axf::resource
